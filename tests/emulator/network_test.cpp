// The emulator's network shaper: latency per new connection and per answer, a rate per connection
// each way, set in process or through the control listener. Only lower bounds are checked: a slow
// machine makes calls slower, never faster.
#include "tests/emulator/control_fixture.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace wftest {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

size_t discard(char *, size_t s, size_t n, void *) {
    return s * n;
}

class EmuNetwork : public EmulatorControlTest {};

TEST_F(EmuNetwork, LatencyCostsARoundTripPerConnectionAndPerAnswer) {
    wfemu::NetworkShape shape;
    shape.latency_ms = 150;
    m_emu->set_network(shape);
    // Two calls over one kept connection: the first pays for the connection too.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    curl_slist *hl =
        curl_slist_append(nullptr, ("Authorization: Bearer " + m_tokens.access_token).c_str());
    hl = curl_slist_append(hl, "Content-Type:");
    std::string url = api() + "/2/users/get_space_usage";
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_CAINFO, ca().c_str());
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, hl);
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, discard);
    double took[2];
    for (double &t : took) {
        auto t0 = Clock::now();
        ASSERT_EQ(curl_easy_perform(h.get()), CURLE_OK);
        t = ms_since(t0);
        long status = 0;
        curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
        EXPECT_EQ(status, 200);
    }
    long connects = 0;
    curl_easy_getinfo(h.get(), CURLINFO_NUM_CONNECTS, &connects);
    EXPECT_EQ(connects, 0) << "the second call reused the connection";
    curl_slist_free_all(hl);
    EXPECT_GE(took[0], 2 * 150 - 5);
    EXPECT_GE(took[1], 150 - 5);
    EXPECT_EQ(m_emu->network().latency_ms, 150);
}

TEST_F(EmuNetwork, TheRateHoldsBothWays) {
    wfemu::NetworkShape shape;
    shape.rate_kib = 2048;
    m_emu->set_network(shape);
    const std::string mib(1 << 20, 'r');
    m_emu->put_file("/down.bin", mib);
    auto t0 = Clock::now();
    HttpAnswer a = content_call(content(), "/2/files/download", ca(), m_tokens.access_token,
                                "{\"path\": \"/down.bin\"}", "", {"Content-Type:"});
    double down = ms_since(t0);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body.size(), mib.size());
    t0 = Clock::now();
    a = content_call(content(), "/2/files/upload", ca(), m_tokens.access_token,
                     "{\"path\": \"/up.bin\"}", mib);
    double up = ms_since(t0);
    ASSERT_EQ(a.status, 200) << a.body;
    // 1 MiB at 2 MiB/s is 500 ms, less the first burst of about 40 KiB.
    EXPECT_GE(down, 450);
    EXPECT_GE(up, 450);
}

TEST_F(EmuNetwork, TheControlListenerSetsItAndItIsOffByDefault) {
    EXPECT_EQ(m_emu->network().latency_ms, 0);
    EXPECT_EQ(m_emu->network().rate_kib, 0u);
    HttpAnswer a = ctl("/control/network", "{\"latency_ms\": 120, \"rate_kib\": 12800}");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"latency_ms\": 120, \"rate_kib\": 12800}");
    EXPECT_EQ(m_emu->network().rate_kib, 12800u);
    // Every listener: here the notify host's.
    auto t0 = Clock::now();
    HttpCall c;
    c.url = notify() + "/2/files/list_folder/longpoll";
    c.ca_path = ca();
    c.headers = {"Content-Type: application/json"};
    c.body = "{\"cursor\": \"%%%\"}";
    EXPECT_EQ(perform(c).status, 400);
    EXPECT_GE(ms_since(t0), 2 * 120 - 5);
    a = ctl("/control/network", "{\"latency_ms\": 60001}");
    EXPECT_EQ(a.status, 400);
    a = ctl("/control/network", "{}");
    EXPECT_EQ(a.body, "{\"latency_ms\": 0, \"rate_kib\": 0}");
    EXPECT_EQ(m_emu->network().latency_ms, 0);
}

TEST_F(EmuNetwork, StoppingEndsShapedTransfersPromptly) {
    wfemu::NetworkShape shape;
    shape.rate_kib = 16; // a 4 MiB download would take minutes
    m_emu->set_network(shape);
    m_emu->put_zero_file("/big.bin", 4u << 20);
    auto answer = std::async(std::launch::async, [&] {
        HttpCall c;
        c.url = content() + "/2/files/download";
        c.ca_path = ca();
        c.headers = {"Authorization: Bearer " + m_tokens.access_token,
                     "Dropbox-API-Arg: {\"path\": \"/big.bin\"}", "Content-Type:"};
        c.timeout_ms = 240000;
        return perform(c);
    });
    // Until the answer has begun to flow.
    auto until = Clock::now() + std::chrono::seconds(60);
    while (m_emu->log_for("/2/files/download").empty() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto t0 = Clock::now();
    m_emu->stop();
    EXPECT_LT(ms_since(t0), 60000);
    EXPECT_NE(answer.get().code, CURLE_OK);
}

} // namespace
} // namespace wftest
