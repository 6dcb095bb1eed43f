// The emulator's HTTP layer: malformed requests, keep-alive, and a slow reader not holding up
// other connections.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace wftest {
namespace {

// Sends raw bytes over a TLS connection and collects what comes back until the server closes
// the connection or `wait_ms` pass without data.
std::string raw_exchange(const wfemu::Emulator &emu, const std::string &bytes, int wait_ms = 1500) {
    // With CONNECT_ONLY libcurl does just the connection and the TLS handshake, and curl_easy_send
    // then passes the bytes on unchanged. That makes it possible to send requests libcurl would
    // never build itself.
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, emu.api_origin().c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, emu.ca_path().c_str());
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    std::string out;
    // If the connection or the handshake fails, the result is empty, just as when the server
    // closes without a word.
    if (curl_easy_perform(c) == CURLE_OK) {
        size_t sent = 0;
        curl_easy_send(c, bytes.data(), bytes.size(), &sent);
        // The deadline is set once after the send and is not moved on by data that arrives, so
        // wait_ms bounds the whole reading phase.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (std::chrono::steady_clock::now() < until) {
            char buf[4096];
            size_t n = 0;
            CURLcode rc = curl_easy_recv(c, buf, sizeof buf, &n);
            // The socket does not block, so CURLE_AGAIN only means that nothing has arrived yet.
            // The short sleep keeps the loop from spinning.
            if (rc == CURLE_AGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // Success with zero bytes is how curl_easy_recv reports that the other side has closed
            // the connection.
            if (rc != CURLE_OK || n == 0)
                break;
            out.append(buf, n);
        }
    }
    curl_easy_cleanup(c);
    return out;
}

TEST(EmuTransport, MalformedRequestsCloseTheConnectionAndServingGoesOn) {
    auto emu = start_emulator();
    ASSERT_TRUE(emu);
    std::string token = emu->mint_access_token();
    // Without a Connection header an HTTP/1.1 connection stays open, so a second request can
    // follow on it.
    const std::string good = "POST /2/users/get_space_usage HTTP/1.1\r\nHost: x\r\n"
                             "Authorization: Bearer " +
                             token + "\r\nContent-Length: 0\r\n\r\n";
    // Asks the server to close after this answer, which lets raw_exchange return at once instead
    // of waiting for its deadline.
    const std::string last = "POST /2/users/get_space_usage HTTP/1.1\r\nHost: x\r\n"
                             "Authorization: Bearer " +
                             token + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    // The flag says whether the server sends anything before it closes. Input that cannot be read
    // as a request gets silence. A readable head that announces far too large a body is answered,
    // although none of that body is ever sent.
    struct Case {
        const char *what;
        std::string bytes;
        bool answers;
    } cases[] = {
        {"garbage", "\x16\x03garbage\r\n\r\n", false},
        {"no version", "GET /\r\n\r\n", false},
        {"header without colon", "POST / HTTP/1.1\r\nBroken\r\n\r\n", false},
        {"bad chunk size",
         "POST /2/files/upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false},
        {"huge head", "POST / HTTP/1.1\r\nX: " + std::string(70000, 'a'), false},
        {"body too large", "POST /2/files/upload HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n",
         true},
        {"two requests in one write", good + last, true},
    };
    // Each case opens a new connection to the same emulator, so every one also shows that it
    // outlived the bad input before it.
    for (const auto &c : cases) {
        std::string answer = raw_exchange(*emu, c.bytes);
        // rfind with position 0 can match only at the very start, which makes this a check that
        // the answer begins with a status line.
        if (c.answers)
            EXPECT_EQ(answer.rfind("HTTP/1.1 ", 0), 0u) << c.what;
        else
            EXPECT_EQ(answer, "") << c.what;
    }
    // The second search starts one character after the first hit. If there is no hit at all, npos
    // + 1 wraps round to 0, the search runs again from the start and finds nothing, so the check
    // still fails as it should.
    std::string two = raw_exchange(*emu, good + last);
    EXPECT_NE(two.find("HTTP/1.1 200", two.find("HTTP/1.1 200") + 1), std::string::npos)
        << "both pipelined requests are answered";
    // An ordinary call at the end shows that the server goes on serving after all the broken
    // connections.
    HttpAnswer a =
        rpc(emu->api_origin(), "/2/users/get_space_usage", emu->ca_path(), token, "null");
    EXPECT_EQ(a.status, 200);
}

// Shared between the download thread and the test thread, hence the atomics: one side counts the
// bytes, the other asks for the end.
struct SlowSink {
    std::atomic<size_t> got{0};
    std::atomic<bool> stop{false};
};

// Write callback for libcurl. Returning fewer bytes than it was handed makes libcurl abort the
// transfer, so 0 ends it; returning s * n lets it go on.
size_t slow_sink(char *, size_t s, size_t n, void *ud) {
    auto *sink = static_cast<SlowSink *>(ud);
    if (sink->stop)
        return 0; // ends the download
    sink->got += s * n;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return s * n;
}

TEST(EmuTransport, ASlowReaderDoesNotHoldUpOtherCalls) {
    auto emu = start_emulator();
    ASSERT_TRUE(emu);
    std::string token = emu->mint_access_token();
    // This is 64 MiB. At the limit of 4 MiB per second set below, the download takes about 16
    // seconds, longer than the five timed calls at their limit of 3 seconds each.
    emu->put_zero_file("/big.bin", 64ull << 20);
    SlowSink sink;
    std::atomic<bool> finished{false};
    // The thread uses the emulator, the token, the sink and the flag by reference, so it must be
    // joined before the test returns.
    std::thread reader([&] {
        CURL *c = curl_easy_init();
        std::string url = emu->content_origin() + "/2/files/download";
        curl_slist *h = nullptr;
        std::string auth = "Authorization: Bearer " + token;
        h = curl_slist_append(h, auth.c_str());
        h = curl_slist_append(h, "Dropbox-API-Arg: {\"path\": \"/big.bin\"}");
        // A header with a colon and no value tells libcurl to leave out the Content-Type it would
        // otherwise add to a form post.
        h = curl_slist_append(h, "Content-Type:");
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_CAINFO, emu->ca_path().c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
        // Empty post fields turn the request into a POST with an empty body.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, slow_sink);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(4 << 20));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
        // The result is not looked at, since the transfer is expected to end in a write error once
        // the sink stops it.
        curl_easy_perform(c);
        curl_slist_free_all(h);
        curl_easy_cleanup(c);
        // Set however the transfer ended, so that the wait below cannot hang on a download that
        // failed early.
        finished = true;
    });
    // Waits until about 100 KB have arrived, which proves that the download is under way before
    // the timed calls begin.
    while (sink.got < 100000 && !finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // While the download crawls, other calls are answered at once.
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        HttpAnswer a = rpc(emu->api_origin(), "/2/files/get_metadata", emu->ca_path(), token,
                           "{\"path\": \"/big.bin\"}");
        // Until the join only EXPECT checks may be used. A failed ASSERT would return with the
        // thread still joinable, and its destructor would then end the whole program.
        EXPECT_EQ(a.status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000));
    }
    EXPECT_FALSE(finished) << "the download should still be running";
    // The flag has to be set before the join, otherwise the join would wait for the rest of the
    // download.
    sink.stop = true;
    reader.join();
}

} // namespace
} // namespace wftest

namespace wftest {
namespace {

// Odd arguments on every route never crash the emulator or make it answer 5xx.
TEST(EmuTransport, OddArgumentsGetClientErrorsOnly) {
    auto emu = start_emulator();
    ASSERT_TRUE(emu);
    std::string token = emu->mint_access_token();
    emu->put_file("/f", "f");
    // These routes are served from the API origin and the next list from the content origin, so
    // the two are called through different helpers.
    const char *rpc_routes[] = {"/2/files/list_folder",  "/2/files/list_folder/continue",
                                "/2/files/get_metadata", "/2/files/create_folder_v2",
                                "/2/files/delete_v2",    "/2/files/move_v2",
                                "/2/files/copy_v2",      "/2/files/upload_session/finish_batch_v2"};
    const char *content_routes[] = {
        "/2/files/download", "/2/files/upload", "/2/files/upload_session/start",
        "/2/files/upload_session/append_v2", "/2/files/upload_session/finish"};
    // Every argument goes to every route of both lists. They cover numbers beyond any integer
    // type, wrong JSON types, a lone surrogate, an embedded null character, a path of 5001
    // characters, an impossible date and deep nesting.
    const std::string args[] = {
        "{\"path\": 1e30}",
        "{\"path\": \"/f\", \"limit\": -1}",
        "{\"path\": \"/f\", \"limit\": 1e300}",
        "{\"cursor\": {\"session_id\": \"x\", \"offset\": 1e30}, \"commit\": {\"path\": \"/g\"}}",
        "{\"cursor\": \"eyJlIjogMWUzMDAsICJvIjogMWUzMDAsICJsIjogMWUzMDB9\"}",
        "{\"path\": \"/\\ud800\"}",
        "{\"path\": \"/a\\u0000b\"}",
        "{\"path\": \"/" + std::string(5000, 'x') + "\"}",
        "{\"from_path\": \"/f\", \"to_path\": \"/f/../g\"}",
        "{\"entries\": [{\"cursor\": 1, \"commit\": 2}]}",
        "{\"path\": \"/f\", \"mode\": {\".tag\": \"update\", \"update\": 5}}",
        "{\"path\": \"/f\", \"mode\": [\"add\"]}",
        "{\"path\": \"/f\", \"client_modified\": \"2024-13-45T99:99:99Z\"}",
        "[[[[[[[[[[]]]]]]]]]]",
        "\"just a string\"",
        "{\"path\": {\"path\": {\"path\": null}}}",
    };
    // A 200 is allowed because an argument that is odd for one route may be fine for another. The
    // calls also share one emulator, so earlier ones can change what later ones find. Any other
    // status fails, 401 and 5xx included.
    auto acceptable = [](long s) { return s == 200 || s == 400 || s == 409; };
    for (const char *r : rpc_routes)
        for (const auto &a : args) {
            HttpAnswer h = rpc(emu->api_origin(), r, emu->ca_path(), token, a);
            EXPECT_TRUE(acceptable(h.status)) << r << " " << a << " -> " << h.status << h.body;
        }
    for (const char *r : content_routes)
        for (const auto &a : args) {
            HttpAnswer h = content_call(emu->content_origin(), r, emu->ca_path(), token, a, "x");
            EXPECT_TRUE(acceptable(h.status)) << r << " " << a << " -> " << h.status << h.body;
        }
    // A plain call that must succeed shows that the emulator is still working after all of them.
    EXPECT_EQ(
        rpc(emu->api_origin(), "/2/users/get_space_usage", emu->ca_path(), token, "null").status,
        200);
}

} // namespace
} // namespace wftest
