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
        if (HasFatalFailure() || !ctx)
            return;
        ASSERT_TRUE(emu->put_file("/a.txt", "hello"));
        gate = dbx_gate_new();
        ASSERT_NE(gate, nullptr);
        dbx_set_gate(ctx, gate);
        other = dbx_new(tokens.access_token.c_str(), ca().c_str());
        ASSERT_NE(other, nullptr);
        dbx_set_gate(other, gate);
        // Every recorded wait moves the gate's clock on by as much.
        sleeps.on_sleep = [this](double seconds) { clock.advance(seconds); };
    }
    void TearDown() override {
        dbx_free(other);
        other = nullptr;
        dbx_free(ctx); // before the gate it points at
        ctx = nullptr;
        dbx_gate_free(gate);
        CoreNet::TearDown();
    }
    int lookup(dbx_ctx *c, int retry) {
        dbx_resp_free(&resp);
        return dbx_rpc(c, "/2/files/get_metadata", "{\"path\":\"/a.txt\"}", retry, &resp);
    }
    size_t lookups() const { return emu->log_for("/2/files/get_metadata").size(); }

    DbxTestClock clock;
    DbxSleepRecorder sleeps;
    DbxNoticeRecorder notices;
    dbx_gate *gate = nullptr;
    dbx_ctx *other = nullptr;
};

TEST_F(CoreGate, ARateLimitOnOneContextHoldsTheOthersNextRequest) {
    emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 5));
    EXPECT_EQ(lookup(ctx, 0), DBX_ERR_RATE_LIMIT);
    EXPECT_DOUBLE_EQ(dbx_gate_left(gate), 5.0);
    Heard heard;
    dbx_set_wait_fn(other, Heard::fn, &heard);
    // The other context waits out the five seconds before it sends anything.
    size_t asked = 0;
    sleeps.on_sleep = [&](double seconds) {
        asked = std::max(asked, lookups());
        clock.advance(seconds);
    };
    EXPECT_EQ(lookup(other, 0), DBX_OK) << resp.message;
    EXPECT_EQ(asked, 1u) << "nothing was sent while the gate was closed";
    EXPECT_EQ(lookups(), 2u);
    EXPECT_EQ(sleeps.waits(), std::vector<double>(5, 1.0));
    EXPECT_EQ(heard.calls, countdown(5, DBX_WAIT_RATE_LIMIT));
    EXPECT_DOUBLE_EQ(dbx_gate_left(gate), 0.0);
}

TEST_F(CoreGate, TheRefusedRequestsOwnRetryWaitsAtTheGateOnce) {
    emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 3));
    Heard heard;
    dbx_set_wait_fn(ctx, Heard::fn, &heard);
    EXPECT_EQ(lookup(ctx, 1), DBX_OK) << resp.message;
    // Three seconds in all, not three of its own and three more at the gate.
    EXPECT_EQ(sleeps.waits(), std::vector<double>(3, 1.0));
    EXPECT_EQ(heard.calls, countdown(3, DBX_WAIT_RATE_LIMIT));
    EXPECT_EQ(notices.lines().size(), 1u);
    EXPECT_EQ(lookups(), 2u);
}

TEST_F(CoreGate, ALaterShorterWaitKeepsTheLongerAndTooLongAWaitClosesNothing) {
    emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 20));
    EXPECT_EQ(lookup(ctx, 0), DBX_ERR_RATE_LIMIT);
    emu->clear_faults();
    dbx_gate_close(gate, 2);
    EXPECT_DOUBLE_EQ(dbx_gate_left(gate), 20.0);
    clock.advance(20);

    // Beyond five minutes the call gives up, and the others are not held.
    emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 301));
    EXPECT_EQ(lookup(ctx, 1), DBX_ERR_RATE_LIMIT);
    EXPECT_DOUBLE_EQ(dbx_gate_left(gate), 0.0);
    EXPECT_EQ(lookup(other, 0), DBX_OK);
    EXPECT_TRUE(sleeps.waits().empty());
}

TEST_F(CoreGate, AnAbortDuringTheWaitSendsNothing) {
    emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 30));
    EXPECT_EQ(lookup(ctx, 0), DBX_ERR_RATE_LIMIT);
    dbx_abort *abort = dbx_abort_new();
    dbx_set_abort(other, abort);
    sleeps.on_sleep = [&](double seconds) {
        clock.advance(seconds);
        if (clock.now() >= 1002) // the third second
            dbx_abort_raise(abort);
    };
    EXPECT_EQ(lookup(other, 0), DBX_ERR_CANCELLED);
    EXPECT_EQ(lookups(), 1u);
    EXPECT_EQ(sleeps.waits().size(), 2u);
    dbx_free(other);
    other = nullptr;
    dbx_abort_free(abort);
}

TEST_F(CoreGate, WithoutAGateAWatchedRetryCountsDownItsOwnWait) {
    dbx_set_gate(ctx, nullptr);
    emu->add_fault(Fault::http_status("/2/files/get_metadata", 503, 3));
    Heard heard;
    dbx_set_wait_fn(ctx, Heard::fn, &heard);
    EXPECT_EQ(lookup(ctx, 1), DBX_OK);
    EXPECT_EQ(heard.calls, countdown(3, DBX_WAIT_RETRY));
    EXPECT_EQ(sleeps.waits(), std::vector<double>(3, 1.0));
    EXPECT_DOUBLE_EQ(dbx_gate_left(gate), 0.0) << "a 503 is no rate limit";
}

} // namespace
} // namespace wfcore
