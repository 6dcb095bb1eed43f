// The lanes at their edges: stop() ends a stalled download or upload, a wait
// to resend, a lane retired while its job runs and a wait at the shared
// rate-limit gate at once, progress reports are spaced by the
// wall clock and a clock set back reports at once, and a folder listing whose
// pages come round again fails instead of growing.
#include "tests/worker/worker_lanes_fixture.h"
#include "tests/support/quick.h"

#include "model/WFText.h"

#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

TEST_F(LanesTest, StopEndsAStalledTransferOrAWaitToResendAtOnce) {
    m_emu->put_file("/a.txt", "hello");
    const QString up = QString::fromStdString(m_tmp.write("up.txt", "data"));
    Fault dropped = Fault::make("/2/files/download", FaultAction::drop_before);
    dropped.count = -1;
    const struct {
        const char *label;
        Fault fault;
        bool realWaits; // sleep for real instead of recording the waits
        bool upload;
    } cases[] = {
        {"download", Fault::make("/2/files/download", FaultAction::stall), false, false},
        {"upload", Fault::make("/2/files/upload_session/start", FaultAction::stall), false, true},
        {"download waits to resend", dropped, true, false},
    };
    signIn();
    const QString down = localFolder("down");
    for (const auto &c : cases) {
        m_sleeps.reset(); // before a new recorder: the old one removes the hook when it goes
        if (!c.realWaits)
            m_sleeps = std::make_unique<DbxSleepRecorder>();
        startLanes(1);
        m_emu->clear_faults();
        const int id = m_emu->add_fault(c.fault);
        const quint64 sent =
            m_lanes->enqueue(c.upload ? uploadJob(up) : downloadJob("/a.txt", down));
        ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(id) >= 1; })) << c.label;
        const auto t0 = std::chrono::steady_clock::now();
        m_lanes->stop();
        EXPECT_LT(seconds_since(t0), kQuick) << c.label;
        ASSERT_TRUE(waitFor([&] { return m_lrec->done(sent); })) << c.label;
        // An upload stopped in its one request may not be able to tell
        // whether the service took it.
        const WFOptionalFailure failure = m_lrec->failure(sent);
        ASSERT_TRUE(failure) << c.label;
        EXPECT_TRUE(failure->cancelled() || (c.upload && failure->unconfirmed()))
            << c.label << ": " << failure->text.toStdString();
        EXPECT_EQ(partFiles(down), 0) << c.label;
        m_emu->clear_faults();
    }
    EXPECT_FALSE(m_emu->exists("/up.txt"));
    EXPECT_TRUE(QDir(down).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "no temporary file is left";
}

TEST_F(LanesTest, StopEndsALaneRetiredWhileItsJobRuns) {
    m_emu->put_file("/a.txt", "a");
    m_emu->put_file("/b.txt", "b");
    const int stall = stallDownloads(2);
    signIn();
    startLanes(2);
    const QString down = localFolder("down");
    const quint64 a = m_lanes->enqueue(downloadJob("/a.txt", down));
    const quint64 b = m_lanes->enqueue(downloadJob("/b.txt", down));
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 2; }));
    // One of the two lanes retires, its stalled job still running.
    m_lanes->setLaneCount(1);
    EXPECT_EQ(m_lanes->threadCountForTesting(), 2);
    m_lanes->stop();
    EXPECT_EQ(m_lanes->threadCountForTesting(), 0);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(a) && m_lrec->done(b); }));
    for (quint64 id : {a, b})
        EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_CANCELLED)) << id;
    m_lanes.reset(); // a lane left joinable would end the process here
}

TEST_F(LanesTest, StopDuringASharedRateLimitWaitEndsTheWaitAtOnce) {
    m_emu->put_file("/a.txt", "a");
    m_emu->put_file("/b.txt", "b");
    DbxTestClock clock;
    m_emu->add_fault(Fault::rate_limit("/2/files/download", 60));
    signIn();
    startLanes(1);
    std::mutex lock;
    double waited = 0;
    // The lanes go before what their waits use, also when the test ends early.
    const auto done = qScopeGuard([this] {
        m_lanes.reset();
        m_sleeps->on_sleep = nullptr;
    });
    // Each second of the wait passes on the gate's clock, but only once
    // stop() has emptied the queue, which it does in the same step as it
    // raises every lane's abort hook.
    WFTransferLanes *lanes = m_lanes.get(); // alive until its destructor's stop() is through
    m_sleeps->on_sleep = [&, lanes](double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (lanes->queuedCount() > 0 && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(1);
        std::lock_guard<std::mutex> guard(lock);
        waited += seconds;
        clock.advance(seconds);
    };
    const QString down = localFolder("down");
    const quint64 first = m_lanes->enqueue(downloadJob("/a.txt", down));
    const quint64 queued = m_lanes->enqueue(downloadJob("/b.txt", down));
    ASSERT_TRUE(waitFor([&] {
        for (const auto &e : m_lrec->eventsOf(first))
            if (e.name == "waiting" && e.b == qint64(WFLaneWait::RateLimit))
                return true;
        return false;
    }));
    m_lanes->stop();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_LE(waited, 1.0) << "seconds of the 60 waited out after stop()";
    }
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(first) && m_lrec->done(queued); }));
    EXPECT_EQ(m_lrec->status(first), int(DBX_ERR_CANCELLED));
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), 1u);
}

// A scripted wall clock: each read takes the next value, the last one stays.
std::vector<double> g_times;
std::atomic<size_t> g_reads{0};
double scriptedClock() {
    const size_t i = g_reads.fetch_add(1);
    return g_times[std::min(i, g_times.size() - 1)];
}

class LaneThrottleTest : public LanesTest {
protected:
    void TearDown() override {
        WFTransferLanes::setClockForTesting(nullptr);
        LanesTest::TearDown();
    }
    // Downloads 8 MiB on one lane with the scripted clock; returns the job.
    quint64 download(std::vector<double> times) {
        m_emu->put_zero_file("/big.bin", 8u << 20);
        signIn();
        startLanes(1);
        g_times = std::move(times);
        g_reads = 0;
        WFTransferLanes::setClockForTesting(scriptedClock);
        const quint64 id = m_lanes->enqueue(downloadJob("/big.bin", localFolder("down")));
        EXPECT_TRUE(waitFor([&] { return m_lrec->done(id); }));
        WFTransferLanes::setClockForTesting(nullptr);
        EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
        return id;
    }
};

TEST_F(LaneThrottleTest, ReportsAreSpacedByAThirdOfASecond) {
    std::vector<double> times;
    for (int i = 0; i < 100; ++i)
        times.push_back(2000.0 + 0.1 * i); // ten reads a second
    const quint64 id = download(times);
    const size_t reads = std::min(g_reads.load(), times.size());
    ASSERT_GE(reads, 8u);
    // One report per four reads (0.0, 0.4, 0.8, ...), the first at once.
    EXPECT_EQ(m_lrec->progressOf(id).size(), (reads + 3) / 4);
    EXPECT_TRUE(m_lrec->orderIsSound(id));
}

TEST_F(LaneThrottleTest, AClockSetBackReportsAtOnce) {
    const quint64 id = download({1000.0, 1000.1, 1000.2, 990.0});
    ASSERT_GE(g_reads.load(), 4u);
    // 1000.0 reports, 1000.1 and 1000.2 are throttled, 990.0 went back and
    // reports; then the clock stands.
    EXPECT_EQ(m_lrec->progressOf(id).size(), 2u);
}

TEST_F(LanesTest, AFolderListingWhosePagesComeRoundAgainFails) {
    m_emu->put_folder("/Top");
    const std::string page = R"({"entries": [{".tag": "file", "name": "a.txt", "path_display": )"
                             R"("/Top/a.txt", "rev": "0001", "size": 1}], "cursor": "k", )"
                             R"("has_more": true})";
    for (const char *route : {"/2/files/list_folder", "/2/files/list_folder/continue"}) {
        Fault f = Fault::make(route, FaultAction::respond);
        f.status = 200;
        f.body = page;
        f.count = 300; // far more than the listing may take
        m_emu->add_fault(f);
    }
    signIn();
    startLanes(1);
    WFLaneJob job;
    job.kind = WFLaneJobKind::ListTree;
    job.src = QStringLiteral("/Top");
    const quint64 id = m_lanes->enqueue(job);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_BAD_RESPONSE));
    EXPECT_TRUE(QString::fromStdString(m_lrec->error(id))
                    .contains(WFText("同じ項目が繰り返し返されたため一覧の取得を打ち切りました")))
        << m_lrec->error(id);
    EXPECT_TRUE(m_lrec->result<WFTreeListing>(id).entries.isEmpty());
    EXPECT_EQ(m_emu->log_for("/2/files/list_folder/continue").size(), 1u);
}

} // namespace
} // namespace wftest
