// The abort hook against the emulator: a stalled request of every kind ends
// at once when the hook is raised from another thread, a raised hook sends
// nothing more, and waits between retries end with it.
#include "tests/client/core_fixture.h"
#include "tests/support/quick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace wfcore {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::kQuick;
using wftest::seconds_since;
using Clock = std::chrono::steady_clock;

class CoreAbort : public CoreNet {
protected:
    void SetUp() override {
        CoreNet::SetUp();
        if (!m_ctx)
            return;
        m_abort = dbx_abort_new();
        ASSERT_NE(m_abort, nullptr);
        dbx_set_abort(m_ctx, m_abort);
        ASSERT_TRUE(m_emu->put_file("/a.txt", "hello"));
    }
    void TearDown() override {
        if (m_raiser.joinable())
            m_raiser.join();
        // The context's cached connections close through the hook.
        dbx_resp_free(&m_resp);
        dbx_free(m_ctx);
        m_ctx = nullptr;
        dbx_abort_free(m_abort);
        CoreNet::TearDown();
    }
    // Raises the hook from another thread once `ready` holds.
    void raise_when(std::function<bool()> ready) {
        m_raiser = std::thread([this, ready] {
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (!ready() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            dbx_abort_raise(m_abort);
        });
    }
    // ... once the rule has met its call, that is while the request is in flight.
    void raise_when_hit(int fault_id) {
        raise_when([this, fault_id] { return m_emu->fault_hits(fault_id) >= 1; });
    }

    dbx_abort *m_abort = nullptr;
    std::thread m_raiser;
};

TEST_F(CoreAbort, StalledRequestsEndAtOnce) {
    Feed feed;
    Collect sink;
    feed.bytes = "body";
    struct Case {
        const char *route;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"/2/files/get_metadata", [this] { return get_metadata("/a.txt", 1); }},
        {"/oauth2/token", [this] { return dbx_refresh(m_ctx, &m_resp); }},
        {"/2/files/download",
         [this, &sink] {
             return dbx_content_download(m_ctx, "/2/files/download", "{\"path\":\"/a.txt\"}", 0,
                                         Collect::sink, &sink, nullptr, nullptr, &m_resp);
         }},
        {"/2/files/upload",
         [this, &feed] {
             return dbx_content_upload(m_ctx, "/2/files/upload", "{\"path\":\"/b.txt\"}",
                                       Feed::source, &feed, 4, nullptr, nullptr, &m_resp);
         }},
    };
    for (const Case &c : cases) {
        // Each case needs a lowered hook: a fresh one, and a fresh context.
        dbx_resp_free(&m_resp);
        dbx_free(m_ctx);
        dbx_abort_free(m_abort);
        m_abort = dbx_abort_new();
        m_ctx = dbx_new(nullptr, ca().c_str());
        ASSERT_NE(m_ctx, nullptr);
        ASSERT_EQ(dbx_set_refresh(m_ctx, app_key().c_str(), m_tokens.refresh_token.c_str()), 0);
        ASSERT_EQ(dbx_set_access_token(m_ctx, m_tokens.access_token.c_str(), m_tokens.expires_in),
                  0);
        dbx_set_abort(m_ctx, m_abort);
        m_emu->clear_faults();
        feed.pos = 0;
        raise_when_hit(m_emu->add_fault(Fault::make(c.route, FaultAction::stall)));
        const auto t0 = Clock::now();
        EXPECT_EQ(c.call(), DBX_ERR_CANCELLED) << c.route << ": " << m_resp.message;
        EXPECT_LT(seconds_since(t0), kQuick) << c.route;
        EXPECT_STREQ(m_resp.message, "") << c.route;
        m_raiser.join();
    }
}

TEST_F(CoreAbort, RaisedHookSendsNothing) {
    dbx_abort_raise(m_abort);
    EXPECT_EQ(dbx_abort_raised(m_abort), 1);
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_CANCELLED);
    EXPECT_EQ(dbx_refresh(m_ctx, &m_resp), DBX_ERR_CANCELLED);
    EXPECT_TRUE(m_emu->log().empty());
    // Other contexts are not concerned.
    EXPECT_EQ(dbx_abort_raised(nullptr), 0);
}

TEST_F(CoreAbort, EverySocketIsForgottenWhenItCloses) {
    // A shut-down of a descriptor number that was closed and handed out again
    // would hit some other file: every socket opened through the hook must
    // also close through it.
    Collect sink;
    ASSERT_EQ(get_metadata("/a.txt"), DBX_OK);
    dbx_resp_free(&m_resp); // each call clears the record without freeing it
    ASSERT_EQ(dbx_content_download(m_ctx, "/2/files/download", "{\"path\":\"/a.txt\"}", 0,
                                   Collect::sink, &sink, nullptr, nullptr, &m_resp),
              DBX_OK);
    EXPECT_EQ(dbx_abort_socket_count(m_abort), 2u) << "the kept connections to both hosts";
    // A connection the service closes, and one that cannot be made.
    dbx_resp_free(&m_resp);
    m_emu->add_fault(Fault::make("/2/files/get_metadata", FaultAction::drop_before));
    get_metadata("/a.txt");
    dbx_resp_free(&m_resp);
    dbx_test_set_origins("https://127.0.0.1:1", content().c_str(), auth().c_str());
    EXPECT_EQ(get_metadata("/a.txt"), DBX_ERR_NETWORK);
    dbx_test_set_origins(api().c_str(), content().c_str(), auth().c_str());
    EXPECT_LE(dbx_abort_socket_count(m_abort), 2u);
    dbx_free(m_ctx);
    m_ctx = nullptr;
    EXPECT_EQ(dbx_abort_socket_count(m_abort), 0u);
}

TEST_F(CoreAbort, RetryWaitEndsWithTheHook) {
    // A five-minute wait the service asks for, slept for real: the hook
    // cuts it short and the call ends without sending again.
    m_emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 300));
    // The notice comes right before the wait.
    std::atomic<bool> noticed{false};
    dbx_set_notice_fn(
        [](const char *, void *user) { static_cast<std::atomic<bool> *>(user)->store(true); },
        &noticed);
    raise_when([&noticed] { return noticed.load(); });
    const auto t0 = Clock::now();
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_CANCELLED);
    EXPECT_LT(seconds_since(t0), kQuick);
    m_raiser.join();
    dbx_set_notice_fn(nullptr, nullptr);
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 1u);
}

TEST_F(CoreAbort, RecordedWaitThatRaisesTheHookEndsTheCall) {
    DbxSleepRecorder sleeps;
    DbxNoticeRecorder notices;
    sleeps.on_sleep = [this](double) { dbx_abort_raise(m_abort); };
    Fault busy = Fault::http_status("/2/files/get_metadata", 500);
    busy.count = -1;
    m_emu->add_fault(busy);
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_CANCELLED);
    EXPECT_EQ(sleeps.waits(), std::vector<double>{1});
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 1u);
}

} // namespace
} // namespace wfcore
