// The request engine against the emulator: outcome mapping, messages, body
// limit, redirects, certificates, ranged downloads, and the exact requests.
#include "tests/client/core_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace wfcore {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

// Runs the request engine against a local emulator and checks both what the caller gets back and
// what went over the wire. The fixture gives each test a signed-in context, a fresh emulator and
// one response record. A test usually stores a file or adds a fault, makes a call, then compares
// the return code, the record and the emulator's log. A call clears the record without freeing it,
// so tests that make several calls free it in between, and teardown frees the last one. The
// table-driven tests also clear the faults before each case, so that an earlier rule cannot answer
// a later call.
class CoreEngine : public CoreNet {};

TEST_F(CoreEngine, BodyLimitIs16MiBMinusOne) {
    // The limit itself is already too much: 16777215 bytes pass and 16777216 are refused.
    const size_t limit = 16u * 1024u * 1024u;
    struct Case {
        size_t size;
        int rc;
    } cases[] = {{limit - 1, DBX_OK}, {limit, DBX_ERR_BAD_RESPONSE}};
    for (const Case &c : cases) {
        m_emu->clear_faults();
        // A body of spaces is not a JSON document, yet the smaller case must succeed: the engine
        // judges status and size here and leaves parsing to its caller.
        m_emu->add_fault(respond("/2/files/get_metadata", 200, std::string(c.size, ' ')));
        EXPECT_EQ(get_metadata("/a"), c.rc) << c.size;
        if (c.rc == DBX_OK) {
            EXPECT_EQ(m_resp.body_len, c.size);
        }
        dbx_resp_free(&m_resp);
    }
}

// 201 shows that success is not tied to 200 alone. 404 and 418 have no code of their own and fall
// to DBX_ERR_BAD_RESPONSE, while 500, 503 and 599 share DBX_ERR_SERVER.
TEST_F(CoreEngine, StatusTable) {
    struct Case {
        int status;
        int rc;
    } cases[] = {
        {201, DBX_OK},
        {400, DBX_ERR_BAD_REQUEST},
        {401, DBX_ERR_AUTH},
        {403, DBX_ERR_FORBIDDEN},
        {404, DBX_ERR_BAD_RESPONSE},
        {409, DBX_ERR_CONFLICT},
        {418, DBX_ERR_BAD_RESPONSE},
        {429, DBX_ERR_RATE_LIMIT},
        {500, DBX_ERR_SERVER},
        {503, DBX_ERR_SERVER},
        {599, DBX_ERR_SERVER},
    };
    drop_refresh_token(); // a 401 must come back as it is
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->add_fault(respond("/2/files/get_metadata", c.status, "{}"));
        EXPECT_EQ(get_metadata("/a"), c.rc) << c.status;
        EXPECT_EQ(m_resp.status, c.status);
        if (c.rc == DBX_OK) {
            EXPECT_STREQ(m_resp.message, "") << c.status;
        }
        dbx_resp_free(&m_resp);
    }
}

TEST_F(CoreEngine, Html404KeepsFirst200Bytes) {
    std::string html = "<!DOCTYPE html><html><head><title>Not Found</title></head><body>" +
                       std::string(300, 'x') + "</body></html>";
    m_emu->add_fault(respond("/2/files/get_metadata", 404, html, "text/html"));
    EXPECT_EQ(get_metadata("/a"), DBX_ERR_BAD_RESPONSE);
    EXPECT_EQ(m_resp.status, 404);
    // The markup before the filler is 64 characters long, so the message ends after 136 of the 300
    // x's. Only the message is cut; the body stays whole.
    EXPECT_EQ(std::string(m_resp.message), html.substr(0, 200));
    EXPECT_EQ(body(), html);
}

TEST_F(CoreEngine, ConflictCarriesErrorSummary) {
    EXPECT_EQ(get_metadata("/missing.txt"), DBX_ERR_CONFLICT);
    EXPECT_EQ(m_resp.status, 409);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The rest of
    // the summary is left open.
    EXPECT_EQ(std::string(m_resp.message).rfind("path/not_found/", 0), 0u) << m_resp.message;
}

TEST_F(CoreEngine, LongSummaryCutTo255) {
    std::string summary(400, 's');
    m_emu->add_fault(respond("/2/files/get_metadata", 409,
                             "{\"error_summary\": \"" + summary + "\", \"error\": {}}"));
    EXPECT_EQ(get_metadata("/a"), DBX_ERR_CONFLICT);
    EXPECT_EQ(std::string(m_resp.message), summary.substr(0, 255));
}

TEST_F(CoreEngine, MessagesThatHoldATokenAreWithheld) {
    const std::string rt = m_tokens.refresh_token;
    const std::string at = m_tokens.access_token;
    struct Case {
        const char *what;
        std::string body;
        std::string type;
    } cases[] = {
        {"summary repeats the refresh token",
         "{\"error_summary\": \"bad/" + rt + "/\", \"error\": {}}", "application/json"},
        {"text body repeats the access token", "token " + at + " is bad", "text/plain"},
        // The token starts past byte 200 of the body: cut first, it would never be seen.
        {"token past the cut", std::string(195, '-') + rt, "text/plain"},
        // The token straddles byte 255 of the summary.
        {"summary token past the cut",
         "{\"error_summary\": \"" + std::string(240, 'p') + at + "\"}", "application/json"},
    };
    // The search for tokens has to run on the full text, before the cut. After 195 dashes, a
    // 200-byte cut would still show the first five characters of the token, and after 240 p's a
    // 255-byte cut would show fifteen, neither of which matches a whole token.
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->add_fault(respond("/2/files/get_metadata", 409, c.body, c.type));
        EXPECT_EQ(get_metadata("/a"), DBX_ERR_CONFLICT) << c.what;
        EXPECT_STREQ(m_resp.message, "(秘密情報を含むため省略)") << c.what;
        dbx_resp_free(&m_resp);
    }
}

TEST_F(CoreEngine, RedirectIsNotFollowed) {
    Fault f = Fault::make("/2/files/get_metadata", FaultAction::redirect);
    // The target is a real route on the same emulator, so a followed redirect would leave an entry
    // in the log.
    f.location = api() + "/2/users/get_space_usage";
    m_emu->add_fault(f);
    EXPECT_EQ(get_metadata("/a"), DBX_ERR_BAD_RESPONSE);
    EXPECT_EQ(m_resp.status, 302);
    EXPECT_TRUE(m_emu->log_for("/2/users/get_space_usage").empty());
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 1u);
}

TEST_F(CoreEngine, CertificateOfAnotherAuthorityFails) {
    // A second emulator has its own authority; ours does not vouch for it.
    auto other = wftest::start_emulator();
    ASSERT_TRUE(other);
    // This context trusts only the second emulator's authority, while the origins set by the
    // fixture still lead to the first one.
    dbx_ctx *stranger = dbx_new(m_tokens.access_token.c_str(), other->ca_path().c_str());
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(dbx_rpc(stranger, "/2/users/get_space_usage", nullptr, 0, &m_resp), DBX_ERR_TLS);
    // The handshake fails before any HTTP answer exists, so there is no status to report.
    EXPECT_EQ(m_resp.status, 0);
    EXPECT_STREQ(m_resp.message, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    dbx_free(stranger);
}

TEST_F(CoreEngine, MissingBundleIsTls) {
    dbx_ctx *lost = dbx_new(m_tokens.access_token.c_str(), m_tmp.file("none.pem").c_str());
    // A bundle path that leads nowhere does not make dbx_new fail; the error appears at the first
    // call.
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(dbx_rpc(lost, "/2/users/get_space_usage", nullptr, 0, &m_resp), DBX_ERR_TLS);
    dbx_free(lost);
}

TEST_F(CoreEngine, PlainHttpOriginIsRefused) {
    // The port is the one the emulator really listens on, so the refusal comes from the scheme and
    // not from a missing server.
    std::string plain = "http://127.0.0.1:" + std::to_string(m_emu->port(wfemu::Listener::api));
    dbx_test_set_origins(plain.c_str(), nullptr, nullptr);
    EXPECT_EQ(dbx_rpc(m_ctx, "/2/users/get_space_usage", nullptr, 0, &m_resp), DBX_ERR_NETWORK);
    EXPECT_STREQ(m_resp.message, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
    EXPECT_TRUE(m_emu->log().empty());
}

TEST_F(CoreEngine, DroppedConnectionIsNetwork) {
    m_emu->add_fault(Fault::make("/2/files/get_metadata", FaultAction::drop_before));
    EXPECT_EQ(get_metadata("/a"), DBX_ERR_NETWORK);
    EXPECT_EQ(m_resp.status, 0);
    // The exact wording is left open; the caller just needs some text to show.
    EXPECT_NE(m_resp.message[0], '\0');
}

TEST_F(CoreEngine, RpcRequestAsSent) {
    ASSERT_TRUE(m_emu->put_file("/a.txt", "hello"));
    // Starts the log afresh, so that the count of two below covers just the calls made here.
    m_emu->clear_log();
    EXPECT_EQ(get_metadata("/a.txt"), DBX_OK);
    EXPECT_EQ(m_resp.message[0], '\0');
    EXPECT_NE(body().find("\"a.txt\""), std::string::npos);
    dbx_resp_free(&m_resp); // the next call clears the record without freeing it
    EXPECT_EQ(dbx_rpc(m_ctx, "/2/users/get_space_usage", nullptr, 0, &m_resp), DBX_OK);
    auto log = m_emu->log();
    ASSERT_EQ(log.size(), 2u);
    const auto &meta = log[0];
    EXPECT_EQ(meta.listener, wfemu::Listener::api);
    EXPECT_EQ(meta.method, "POST");
    EXPECT_EQ(meta.path, "/2/files/get_metadata");
    // On the api host the argument travels as the request body, which is why the Dropbox-API-Arg
    // header must be absent further down.
    EXPECT_EQ(meta.arg, "{\"path\":\"/a.txt\"}");
    EXPECT_EQ(meta.header("Authorization"), "Bearer " + m_tokens.access_token);
    EXPECT_EQ(meta.header("Content-Type"), "application/json");
    EXPECT_EQ(meta.header("User-Agent"), wfcore::expected_user_agent());
    EXPECT_FALSE(meta.has_header("Expect"));
    EXPECT_FALSE(meta.has_header("Dropbox-API-Arg"));
    // No argument: the body is the JSON literal null.
    EXPECT_EQ(log[1].path, "/2/users/get_space_usage");
    EXPECT_EQ(log[1].arg, "null");
    EXPECT_EQ(log[1].body_size, 4u);
}

// Builds the argument by plain concatenation, so the path must not hold quotes, backslashes or
// anything else JSON would need escaped.
int download(CoreNet &t, dbx_ctx *ctx, const std::string &path, double offset, Collect &out,
             dbx_resp *resp) {
    (void)t;
    std::string arg = "{\"path\":\"" + path + "\"}";
    return dbx_content_download(ctx, "/2/files/download", arg.c_str(), offset, Collect::sink, &out,
                                nullptr, nullptr, resp);
}

TEST_F(CoreEngine, RangedDownloads) {
    // The digits repeat every ten bytes, so an answer shifted by 10 begins with the same bytes as
    // the right one. The data alone cannot give the shift away; the engine has to check the
    // position the answer states.
    const std::string file = digits(1000);
    ASSERT_TRUE(m_emu->put_file("/d.bin", file));
    struct Case {
        const char *what;
        double offset;
        int fault; // -1 none, else a FaultAction
        int64_t shift;
        int rc;
        std::string got;
    } cases[] = {
        {"whole file", 0, -1, 0, DBX_OK, file},
        {"partial answer from the offset", 400, -1, 0, DBX_OK, file.substr(400)},
        {"full answer to a ranged request", 400, static_cast<int>(FaultAction::range_ignore), 0,
         DBX_OK, file.substr(400)},
        {"partial answer elsewhere", 400, static_cast<int>(FaultAction::range_shift), 10,
         DBX_ERR_BAD_RESPONSE, ""},
        {"partial answer before the offset", 400, static_cast<int>(FaultAction::range_shift), -10,
         DBX_ERR_BAD_RESPONSE, ""},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        if (c.fault >= 0) {
            Fault f = Fault::make("/2/files/download", static_cast<FaultAction>(c.fault));
            f.shift = c.shift;
            m_emu->add_fault(f);
        }
        Collect out;
        EXPECT_EQ(download(*this, m_ctx, "/d.bin", c.offset, out, &m_resp), c.rc) << c.what;
        // When the service ignores the range, the engine must drop the first 400 of the 1000 bytes
        // itself and pass on 600. When the range is wrong, the sink must get nothing, or misplaced
        // data would already be in the caller's file.
        EXPECT_EQ(out.bytes, c.got) << c.what;
        if (c.rc == DBX_OK) {
            EXPECT_NE(api_result().find("\"d.bin\""), std::string::npos) << c.what;
        }
        dbx_resp_free(&m_resp);
    }
}

TEST_F(CoreEngine, PartialAnswerWithoutRangeIsRefused) {
    ASSERT_TRUE(m_emu->put_file("/d.bin", digits(100)));
    Fault f = respond("/2/files/download", 206, digits(100), "application/octet-stream");
    // The range covers the whole file and the bytes are right, but a download from offset 0 sends
    // no Range header, so a 206 answers something that was not asked.
    f.headers.push_back({"Content-Range", "bytes 0-99/100"});
    m_emu->add_fault(f);
    Collect out;
    EXPECT_EQ(download(*this, m_ctx, "/d.bin", 0, out, &m_resp), DBX_ERR_BAD_RESPONSE);
    EXPECT_EQ(out.bytes, "");
}

TEST_F(CoreEngine, DownloadErrorBodyIsNotSunk) {
    Collect out;
    EXPECT_EQ(download(*this, m_ctx, "/nope.bin", 0, out, &m_resp), DBX_ERR_CONFLICT);
    // The error text belongs in the response record. If it reached the sink, a caller would save
    // it as file content.
    EXPECT_EQ(out.bytes, "");
    EXPECT_NE(body().find("not_found"), std::string::npos);
    EXPECT_EQ(std::string(m_resp.message).rfind("path/not_found/", 0), 0u);
}

TEST_F(CoreEngine, SinkTakingLessIsFileError) {
    ASSERT_TRUE(m_emu->put_file("/d.bin", digits(100000)));
    Collect out;
    // Once a chunk would go past 10 bytes, the sink reports only half of it as taken. That short
    // count must come back as a file error, not as a network one.
    out.limit = 10;
    EXPECT_EQ(download(*this, m_ctx, "/d.bin", 0, out, &m_resp), DBX_ERR_FILE_IO);
}

TEST_F(CoreEngine, DownloadRequestAsSent) {
    ASSERT_TRUE(m_emu->put_file("/caf\xc3\xa9.txt", digits(50)));
    m_emu->clear_log();
    char *arg = dbx_json_ascii("{\"path\":\"/caf\xc3\xa9.txt\"}");
    ASSERT_NE(arg, nullptr);
    for (double offset : {0.0, 20.0}) {
        Collect out;
        EXPECT_EQ(dbx_content_download(m_ctx, "/2/files/download", arg, offset, Collect::sink, &out,
                                       nullptr, nullptr, &m_resp),
                  DBX_OK);
        EXPECT_EQ(out.bytes, digits(50).substr(static_cast<size_t>(offset)));
        dbx_resp_free(&m_resp);
    }
    auto log = m_emu->log_for("/2/files/download");
    ASSERT_EQ(log.size(), 2u);
    for (const auto &r : log) {
        EXPECT_EQ(r.listener, wfemu::Listener::content);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Dropbox-API-Arg"), "{\"path\":\"/caf\\u00e9.txt\"}");
        EXPECT_EQ(r.header("Authorization"), "Bearer " + m_tokens.access_token);
        // curl gives a POST a form content type by default, so the engine has to suppress that
        // header on downloads.
        EXPECT_EQ(r.header("Content-Type"), "");
        EXPECT_FALSE(r.has_header("Expect"));
        EXPECT_EQ(r.body_size, 0u);
    }
    EXPECT_FALSE(log[0].has_header("Range"));
    EXPECT_EQ(log[1].header("Range"), "bytes=20-");
    free(arg);
}

TEST_F(CoreEngine, UploadRequestAsSentAndStored) {
    Feed feed;
    feed.bytes = digits(70000);
    const char *arg = "{\"path\":\"/up.bin\",\"mode\":\"add\",\"autorename\":false}";
    std::vector<std::pair<double, double>> seen;
    // A lambda without captures converts to the plain function pointer the client takes, so the
    // vector has to come in through the user pointer. Returning 0 lets the transfer go on.
    auto progress = [](void *user, double done, double total) -> int {
        static_cast<std::vector<std::pair<double, double>> *>(user)->push_back({done, total});
        return 0;
    };
    EXPECT_EQ(dbx_content_upload(m_ctx, "/2/files/upload", arg, Feed::source, &feed,
                                 static_cast<int64_t>(feed.bytes.size()), progress, &seen, &m_resp),
              DBX_OK)
        << m_resp.message;
    EXPECT_EQ(m_emu->read_file("/up.bin").value_or("<none>"), feed.bytes);
    ASSERT_FALSE(seen.empty());
    // Just the final report is fixed, with done equal to total; how many come before it depends on
    // the transfer.
    EXPECT_EQ(seen.back().first, 70000.0);
    EXPECT_EQ(seen.back().second, 70000.0);
    auto log = m_emu->log_for("/2/files/upload");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(log[0].header("Dropbox-API-Arg"), arg);
    EXPECT_EQ(log[0].body_size, 70000u);
    // curl can add "Expect: 100-continue" to larger uploads by itself and then hold the body back
    // while it waits for an answer.
    EXPECT_FALSE(log[0].has_header("Expect"));
}

TEST_F(CoreEngine, UploadSourceAbortIsFileError) {
    Feed feed;
    feed.bytes = digits(200000);
    // The feed hands out exactly 65536 of the announced 200000 bytes and then returns the abort
    // value, so the failure comes in mid-transfer. The check below shows that the partial file is
    // not stored.
    feed.abort_at = 65536;
    EXPECT_EQ(dbx_content_upload(m_ctx, "/2/files/upload", "{\"path\":\"/x.bin\"}", Feed::source,
                                 &feed, static_cast<int64_t>(feed.bytes.size()), nullptr, nullptr,
                                 &m_resp),
              DBX_ERR_FILE_IO);
    EXPECT_FALSE(m_emu->exists("/x.bin"));
}

TEST_F(CoreEngine, ProgressCancelsDownload) {
    ASSERT_TRUE(m_emu->put_zero_file("/big.bin", 64u * 1024u * 1024u));
    int calls = 0;
    auto progress = [](void *user, double done, double) -> int {
        int *n = static_cast<int *>(user);
        ++*n;
        // Reports with nothing received yet pass, so the cancel falls in a transfer that has
        // already begun.
        return done > 0 ? 1 : 0;
    };
    // Counts the bytes without keeping them, so the test need not hold a file of up to 64 MiB in
    // memory.
    struct Count {
        size_t n = 0;
        static size_t sink(const char *, size_t len, void *user) {
            static_cast<Count *>(user)->n += len;
            return len;
        }
    } count;
    EXPECT_EQ(dbx_content_download(m_ctx, "/2/files/download", "{\"path\":\"/big.bin\"}", 0,
                                   Count::sink, &count, progress, &calls, &m_resp),
              DBX_ERR_CANCELLED);
    EXPECT_GT(calls, 0);
    EXPECT_LT(count.n, 64u * 1024u * 1024u);
}

TEST_F(CoreEngine, ConnectionIsKept) {
    ASSERT_TRUE(m_emu->put_file("/a.txt", "x"));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(get_metadata("/a.txt"), DBX_OK);
        dbx_resp_free(&m_resp);
    }
    // CURLINFO_NUM_CONNECTS covers the last transfer alone, so the connection opened by the first
    // request does not count. Starting at -1 keeps a failed query from passing as 0.
    long opened = -1;
    curl_easy_getinfo(m_ctx->handle, CURLINFO_NUM_CONNECTS, &opened);
    EXPECT_EQ(opened, 0); // the last request reused an open connection
}

} // namespace
} // namespace wfcore
