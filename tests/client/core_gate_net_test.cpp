// The rate-limit gate shared by contexts, and the announced waits, against
// the emulator. The gate's clock is the test's: it moves only by the waits
// the sleep seam records, so every wait is counted, never slept.
#include "tests/client/core_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace wfcore {
namespace {

using wfemu::Fault;

// What a context's wait hook heard: (seconds, reason) per call.
struct Heard {
    std::vector<std::pair<int, int>> calls;
    static void fn(void *user, int seconds, int reason) {
        static_cast<Heard *>(user)->calls.emplace_back(seconds, reason);
    }
};

std::vector<std::pair<int, int>> countdown(int from, int reason) {
    std::vector<std::pair<int, int>> out;
    for (int s = from; s > 0; --s)
        out.emplace_back(s, reason);
    return out;
}

class CoreGate : public CoreNet {
protected:
    void SetUp() override {
        CoreNet::SetUp();
        if (HasFatalFailure() || !m_ctx)
            return;
        ASSERT_TRUE(m_emu->put_file("/a.txt", "hello"));
        m_gate = dbx_gate_new();
        ASSERT_NE(m_gate, nullptr);
        dbx_set_gate(m_ctx, m_gate);
        m_other = dbx_new(m_tokens.access_token.c_str(), ca().c_str());
        ASSERT_NE(m_other, nullptr);
        dbx_set_gate(m_other, m_gate);
        // Every recorded wait moves the gate's clock on by as much.
        m_sleeps.on_sleep = [this](double seconds) { m_clock.advance(seconds); };
    }
    void TearDown() override {
        dbx_free(m_other);
        m_other = nullptr;
        dbx_free(m_ctx); // before the gate it points at
        m_ctx = nullptr;
        dbx_gate_free(m_gate);
        CoreNet::TearDown();
    }
    int lookup(dbx_ctx *c, int retry) {
        dbx_resp_free(&m_resp);
        return dbx_rpc(c, "/2/files/get_metadata", "{\"path\":\"/a.txt\"}", retry, &m_resp);
    }
    size_t lookups() const { return m_emu->log_for("/2/files/get_metadata").size(); }

    DbxTestClock m_clock;
    DbxSleepRecorder m_sleeps;
    DbxNoticeRecorder m_notices;
    dbx_gate *m_gate = nullptr;
    dbx_ctx *m_other = nullptr;
};

TEST_F(CoreGate, ARateLimitOnOneContextHoldsTheOthersNextRequest) {
    m_emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 5));
    EXPECT_EQ(lookup(m_ctx, 0), DBX_ERR_RATE_LIMIT);
    EXPECT_DOUBLE_EQ(dbx_gate_left(m_gate), 5.0);
    Heard heard;
    dbx_set_wait_fn(m_other, Heard::fn, &heard);
    // The other context waits out the five seconds before it sends anything.
    size_t asked = 0;
    m_sleeps.on_sleep = [&](double seconds) {
        asked = std::max(asked, lookups());
        m_clock.advance(seconds);
    };
    EXPECT_EQ(lookup(m_other, 0), DBX_OK) << m_resp.message;
    EXPECT_EQ(asked, 1u) << "nothing was sent while the gate was closed";
    EXPECT_EQ(lookups(), 2u);
    EXPECT_EQ(m_sleeps.waits(), std::vector<double>(5, 1.0));
    EXPECT_EQ(heard.calls, countdown(5, DBX_WAIT_RATE_LIMIT));
    EXPECT_DOUBLE_EQ(dbx_gate_left(m_gate), 0.0);
}

TEST_F(CoreGate, TheRefusedRequestsOwnRetryWaitsAtTheGateOnce) {
    m_emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 3));
    Heard heard;
    dbx_set_wait_fn(m_ctx, Heard::fn, &heard);
    EXPECT_EQ(lookup(m_ctx, 1), DBX_OK) << m_resp.message;
    // Three seconds in all, not three of its own and three more at the gate.
    EXPECT_EQ(m_sleeps.waits(), std::vector<double>(3, 1.0));
    EXPECT_EQ(heard.calls, countdown(3, DBX_WAIT_RATE_LIMIT));
    EXPECT_EQ(m_notices.lines().size(), 1u);
    EXPECT_EQ(lookups(), 2u);
}

TEST_F(CoreGate, ALaterShorterWaitKeepsTheLongerAndTooLongAWaitClosesNothing) {
    m_emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 20));
    EXPECT_EQ(lookup(m_ctx, 0), DBX_ERR_RATE_LIMIT);
    m_emu->clear_faults();
    dbx_gate_close(m_gate, 2);
    EXPECT_DOUBLE_EQ(dbx_gate_left(m_gate), 20.0);
    m_clock.advance(20);

    // Beyond five minutes the call gives up, and the others are not held.
    m_emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 301));
    EXPECT_EQ(lookup(m_ctx, 1), DBX_ERR_RATE_LIMIT);
    EXPECT_DOUBLE_EQ(dbx_gate_left(m_gate), 0.0);
    EXPECT_EQ(lookup(m_other, 0), DBX_OK);
    EXPECT_TRUE(m_sleeps.waits().empty());
}

TEST_F(CoreGate, AnAbortDuringTheWaitSendsNothing) {
    m_emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 30));
    EXPECT_EQ(lookup(m_ctx, 0), DBX_ERR_RATE_LIMIT);
    dbx_abort *abort = dbx_abort_new();
    dbx_set_abort(m_other, abort);
    m_sleeps.on_sleep = [&](double seconds) {
        m_clock.advance(seconds);
        if (m_clock.now() >= 1002) // the third second
            dbx_abort_raise(abort);
    };
    EXPECT_EQ(lookup(m_other, 0), DBX_ERR_CANCELLED);
    EXPECT_EQ(lookups(), 1u);
    EXPECT_EQ(m_sleeps.waits().size(), 2u);
    dbx_free(m_other);
    m_other = nullptr;
    dbx_abort_free(abort);
}

TEST_F(CoreGate, WithoutAGateAWatchedRetryCountsDownItsOwnWait) {
    dbx_set_gate(m_ctx, nullptr);
    m_emu->add_fault(Fault::http_status("/2/files/get_metadata", 503, 3));
    Heard heard;
    dbx_set_wait_fn(m_ctx, Heard::fn, &heard);
    EXPECT_EQ(lookup(m_ctx, 1), DBX_OK);
    EXPECT_EQ(heard.calls, countdown(3, DBX_WAIT_RETRY));
    EXPECT_EQ(m_sleeps.waits(), std::vector<double>(3, 1.0));
    EXPECT_DOUBLE_EQ(dbx_gate_left(m_gate), 0.0) << "a 503 is no rate limit";
}

} // namespace
} // namespace wfcore
