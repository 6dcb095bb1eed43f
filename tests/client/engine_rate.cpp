// The speed limits shared by the transfers in flight, in the test's time:
// the limiter's clock is the test clock, and its waits are recorded and move
// that clock, so that no test waits for real.
#include "tests/client/engine_common.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace wftest {
namespace {

// Time for threads that wait through the sleep seam: each recorded wait
// blocks its thread until the test clock reaches its end, and the clock
// moves on to the next end only once every running thread waits, as time
// would pass for threads that all sleep.
class VirtualTime {
public:
    VirtualTime(DbxSleepRecorder &sleeps, DbxTestClock &clock, int threads)
        : m_clock(clock), m_running(threads) {
        sleeps.on_sleep = [this](double seconds) { wait(seconds); };
    }
    // A thread that will not wait again.
    void done() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running--;
        step();
    }

private:
    void wait(double seconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const double until = m_clock.now() + seconds;
        m_ends.insert(until);
        step();
        m_moved.wait(lock, [&] { return m_clock.now() >= until; });
        m_ends.erase(m_ends.find(until));
    }
    void step() {
        if (m_running > 0 && static_cast<int>(m_ends.size()) == m_running &&
            *m_ends.begin() > m_clock.now()) {
            m_clock.advance(*m_ends.begin() - m_clock.now());
            m_moved.notify_all();
        }
    }
    DbxTestClock &m_clock;
    std::mutex m_mutex;
    std::condition_variable m_moved;
    std::multiset<double> m_ends;
    int m_running;
};

TEST(EngineRate, TwoTransfersSharingAMebibytePerSecondMoveTwoMebibytesInTwoSeconds) {
    DbxTestClock clock;
    DbxSleepRecorder sleeps;
    VirtualTime time(sleeps, clock, 2);
    dbx_rate *rate = dbx_rate_new();
    ASSERT_NE(rate, nullptr);
    dbx_rate_set(rate, DBX_RATE_DOWN, 1024);
    const double start = clock.now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&] {
            // A mebibyte each, in the 16 KiB pieces libcurl hands over.
            for (int i = 0; i < 64; i++)
                EXPECT_EQ(dbx_rate_take(rate, DBX_RATE_DOWN, 16384, nullptr), 0);
            time.done();
        });
    for (std::thread &t : threads)
        t.join();
    // The first piece goes at once; the rest are paid for at the limit.
    EXPECT_NEAR(clock.now() - start, 2.0, 0.05);
    // The other direction has no limit.
    const size_t waits = sleeps.waits().size();
    EXPECT_EQ(dbx_rate_take(rate, DBX_RATE_UP, 1 << 20, nullptr), 0);
    EXPECT_EQ(dbx_rate_take(rate, DBX_RATE_UP, 1 << 20, nullptr), 0);
    EXPECT_EQ(sleeps.waits().size(), waits);
    dbx_rate_free(rate);
}

TEST(EngineRate, ALimitChangedWhileTransfersWaitTakesEffectWithinAQuarterSecond) {
    DbxTestClock clock;
    DbxSleepRecorder sleeps;
    dbx_rate *rate = dbx_rate_new();
    dbx_rate_set(rate, DBX_RATE_UP, 16); // a mebibyte would take a minute
    EXPECT_DOUBLE_EQ(dbx_rate_get(rate, DBX_RATE_UP), 16);
    sleeps.on_sleep = [&](double seconds) {
        EXPECT_LE(seconds, 0.25);
        clock.advance(seconds);
        if (clock.now() - 1000 >= 1.0)
            dbx_rate_set(rate, DBX_RATE_UP, 0); // turned off after a second
    };
    EXPECT_EQ(dbx_rate_take(rate, DBX_RATE_UP, 1 << 20, nullptr), 0);
    EXPECT_EQ(dbx_rate_take(rate, DBX_RATE_UP, 1 << 20, nullptr), 0);
    EXPECT_DOUBLE_EQ(clock.now() - 1000, 1.0);
    EXPECT_DOUBLE_EQ(dbx_rate_get(rate, DBX_RATE_UP), 0);
    dbx_rate_free(rate);
}

class EngineRateNet : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure())
            return;
        m_rate = dbx_rate_new();
        ASSERT_NE(m_rate, nullptr);
        dbx_set_rate(m_ctx, m_rate);
        m_sleeps.on_sleep = [this](double seconds) { m_clock.advance(seconds); };
    }
    void TearDown() override {
        dbx_resp_free(&m_resp);
        dbx_free(m_ctx); // before the limits it points at
        m_ctx = nullptr;
        dbx_rate_free(m_rate);
        EngineTest::TearDown();
    }
    double waited() const {
        const std::vector<double> w = m_sleeps.waits();
        return std::accumulate(w.begin(), w.end(), 0.0);
    }

    DbxTestClock m_clock;
    dbx_rate *m_rate = nullptr;
};

TEST_F(EngineRateNet, DownloadsAndUploadsKeepToTheirOwnLimit) {
    const std::string bytes = pattern(512 * 1024, 3);
    ASSERT_TRUE(m_emu->put_file("/down.bin", bytes));
    const std::string local = m_tmp.path() + "/up.bin";
    std::ofstream(local, std::ios::binary) << bytes;
    dbx_rate_set(m_rate, DBX_RATE_DOWN, 256);

    char out[DBX_LOCAL_PATH_SIZE];
    ASSERT_EQ(dbx_download_file(m_ctx, "/down.bin", m_tmp.path().c_str(), DBX_CONFLICT_FAIL,
                                nullptr, nullptr, out, &m_meta, &m_resp),
              DBX_OK)
        << m_resp.message;
    // Two seconds at 256 KiB/s, but for the first piece, which goes at once.
    EXPECT_NEAR(waited(), 2.0, 0.07);
    const double after_download = waited();
    dbx_rate_set(m_rate, DBX_RATE_UP, 128);
    dbx_resp_free(&m_resp);
    ASSERT_EQ(dbx_upload_file(m_ctx, local.c_str(), "/up.bin", DBX_CONFLICT_FAIL, nullptr, nullptr,
                              &m_meta, &m_resp),
              DBX_OK)
        << m_resp.message;
    // Four seconds at 128 KiB/s, less the quarter second of the first piece.
    EXPECT_NEAR(waited() - after_download, 3.75, 0.07);
    EXPECT_EQ(m_emu->read_file("/up.bin"), bytes);

    // Requests that are no transfers are not held.
    const size_t waits = m_sleeps.waits().size();
    dbx_resp_free(&m_resp);
    int pages = 0, stopped = 0;
    EXPECT_EQ(dbx_list_folder(m_ctx, "", 0, nullptr, nullptr, &pages, &stopped, &m_resp), DBX_OK);
    EXPECT_EQ(m_sleeps.waits().size(), waits);
}

TEST_F(EngineRateNet, AnAbortEndsTheWaitOfTheLimit) {
    ASSERT_TRUE(m_emu->put_file("/down.bin", pattern(256 * 1024, 4)));
    dbx_rate_set(m_rate, DBX_RATE_DOWN, 16);
    dbx_abort *abort = dbx_abort_new();
    dbx_set_abort(m_ctx, abort);
    m_sleeps.on_sleep = [&](double seconds) {
        m_clock.advance(seconds);
        if (waited() >= 1.0)
            dbx_abort_raise(abort);
    };
    char out[DBX_LOCAL_PATH_SIZE];
    EXPECT_EQ(dbx_download_file(m_ctx, "/down.bin", m_tmp.path().c_str(), DBX_CONFLICT_FAIL,
                                nullptr, nullptr, out, &m_meta, &m_resp),
              DBX_ERR_CANCELLED);
    EXPECT_GE(waited(), 1.0);
    EXPECT_LE(waited(), 1.25) << "no wait after the abort";
    EXPECT_FALSE(has_temp_file(m_tmp.path()));
    dbx_resp_free(&m_resp);
    dbx_free(m_ctx);
    m_ctx = nullptr;
    dbx_abort_free(abort);
}

} // namespace
} // namespace wftest
