// The lanes as a busy engine: many requests in the service at once on
// connections that stay open, uploads committed in batches (one
// finish_batch_v2 for a hundred files under write contention, a lost answer
// settled entry by entry, a cancel or a stop of an upload waiting for its
// batch), and speed limits shared by every request in flight and followed
// when they change.
#include "tests/support/held_waits.h"
#include "tests/worker/worker_lanes_fixture.h"

#include <QScopeGuard>

#include <mutex>
#include <set>
#include <thread>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

TEST_F(LanesTest, EightRequestsAreInTheServiceAtOnceAndEachLaneKeepsItsConnection) {
    constexpr int kFiles = 72;
    for (int i = 0; i < kFiles; ++i)
        m_emu->put_file("/f" + std::to_string(i) + ".txt", std::string(100 + size_t(i), 'x'));
    int stall = stallDownloads(8);
    signIn();
    startLanesWith(WFLanesOptions()); // the defaults
    EXPECT_EQ(m_lanes->laneCount(), WFTransferLanes::kDefaultLanes);
    EXPECT_EQ(WFTransferLanes::kDefaultLanes, 8);
    const QString down = localFolder("down");
    std::vector<quint64> ids;
    for (int i = 0; i < 24; ++i)
        ids.push_back(m_lanes->enqueue(downloadJob("/f" + std::to_string(i) + ".txt", down)));
    // Eight requests held in the service together, none of them answered.
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 8; }));
    int open = 0;
    for (const auto &r : m_emu->log_for("/2/files/download"))
        open += r.status == 0 ? 1 : 0;
    EXPECT_EQ(open, 8);
    EXPECT_EQ(m_lanes->runningCount(), 8);
    EXPECT_EQ(m_lanes->queuedCount(), 16);

    // Sixteen at the most.
    m_lanes->setLaneCount(16);
    m_emu->clear_faults();
    stall = stallDownloads(8);
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 8; }));
    EXPECT_EQ(m_lanes->runningCount(), 16);
    EXPECT_EQ(m_lanes->threadCountForTesting(), 16);
    m_lanes->cancelAll();
    ASSERT_TRUE(waitAll(ids));

    // Once every lane has a connection, the next files open none.
    m_lanes->setLaneCount(8);
    std::vector<quint64> first, next;
    for (int i = 24; i < 40; ++i)
        first.push_back(m_lanes->enqueue(downloadJob("/f" + std::to_string(i) + ".txt", down)));
    ASSERT_TRUE(waitAll(first));
    const quint64 opened = m_lanes->connectionsForTesting();
    for (int i = 40; i < kFiles; ++i)
        next.push_back(m_lanes->enqueue(downloadJob("/f" + std::to_string(i) + ".txt", down)));
    ASSERT_TRUE(waitAll(next));
    for (quint64 id : next)
        EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    EXPECT_LE(m_lanes->connectionsForTesting() - opened, 8u)
        << "no lane opens a second connection for 32 files";
    EXPECT_EQ(m_tmp.read(down.toStdString() + "/f71.txt"), std::string(171, 'x'));
}

class LanesBatchTest : public LanesTest {
protected:
    // Local files of 1 to 64 KiB.
    // queued together, as the queue queues one command's files.
    std::vector<quint64> uploadMany(int n, const QString &dst = QStringLiteral("/Up/")) {
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            const std::string name = "u" + std::to_string(i) + ".bin";
            const size_t size = 1024 + size_t(i) * 640;
            paths.push_back(m_tmp.write(name, std::string(size, char('a' + i % 26))));
        }
        std::vector<quint64> ids;
        m_lanes->holdBatches();
        for (const std::string &path : paths)
            ids.push_back(m_lanes->enqueue(uploadJob(QString::fromStdString(path), dst)));
        m_lanes->releaseBatches();
        return ids;
    }
    // Batches wait for every upload on its way, however long the sending takes.
    void startBatchingLanes(int lanes = 8) {
        WFLanesOptions o;
        o.lanes = lanes;
        o.commitWait = 3600;
        startLanesWith(o);
    }
};

TEST_F(LanesBatchTest, AHundredSmallUploadsCommitInOneBatchUnderWriteContention) {
    wfemu::CommitSettings contention;
    contention.commit_ms = 30;
    m_emu->set_commit(contention);
    m_emu->put_folder("/Up");
    signIn();
    startBatchingLanes();
    const std::vector<quint64> ids = uploadMany(100);
    ASSERT_TRUE(waitAll(ids));
    for (quint64 id : ids) {
        ASSERT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
        EXPECT_TRUE(m_lrec->orderIsSound(id));
    }
    EXPECT_EQ(m_emu->log_for("/2/files/upload_session/start").size(), 100u);
    EXPECT_EQ(m_emu->log_for("/2/files/upload").size(), 0u);
    const auto batches = m_emu->log_for("/2/files/upload_session/finish_batch_v2");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].status, 200);
    EXPECT_EQ(occurrences(batches[0].arg, "\"session_id\""), 100u);
    const WFUploadResult last = m_lrec->result<WFUploadResult>(ids.back());
    EXPECT_EQ(last.entry.path(), QStringLiteral("/Up/u99.bin"));
    EXPECT_EQ(m_emu->read_file("/Up/u99.bin").value_or(""),
              std::string(1024 + 99 * 640, char('a' + 99 % 26)));
}

TEST_F(LanesBatchTest, ALoneUploadCommitsAtOnceWithoutWaitingForOthers) {
    signIn();
    startBatchingLanes(); // an hour's wait would show
    const std::vector<quint64> ids = uploadMany(1);
    ASSERT_TRUE(waitAll(ids));
    EXPECT_FALSE(m_lrec->failed(ids[0])) << m_lrec->error(ids[0]);
    EXPECT_EQ(m_emu->log_for("/2/files/upload_session/finish_batch_v2").size(), 1u);
}

TEST_F(LanesBatchTest, ABatchWhoseAnswerIsLostIsSettledEntryByEntry) {
    Fault lost = Fault::make("/2/files/upload_session/finish_batch_v2", FaultAction::drop_response);
    m_emu->add_fault(lost);
    m_emu->put_folder("/Up");
    signIn();
    startBatchingLanes();
    const std::vector<quint64> ids = uploadMany(5);
    ASSERT_TRUE(waitAll(ids));
    for (quint64 id : ids)
        EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    // libcurl sends a request again once when a kept connection dies before
    // any answer, so the batch may go twice: the second finds its sessions
    // used. Either way each entry is looked up, once.
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 5u);
    EXPECT_TRUE(m_emu->exists("/Up/u4.bin"));
}

TEST_F(LanesBatchTest, AnUploadWaitingForItsBatchIsCancelledAtOnce) {
    m_emu->put_folder("/Up");
    // One lane: the first file's content goes up, then the second's is held,
    // and the first waits for it to join its batch.
    Fault held = Fault::make("/2/files/upload_session/start", FaultAction::stall);
    held.nth = 2;
    const int stall = m_emu->add_fault(held);
    signIn();
    startBatchingLanes(1);
    const std::vector<quint64> ids = uploadMany(2);
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 1; }));
    m_lanes->cancel(ids[0]);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(ids[0]); }));
    EXPECT_EQ(m_lrec->status(ids[0]), int(DBX_ERR_CANCELLED));
    EXPECT_FALSE(m_lrec->done(ids[1])) << "the other goes on";
    m_lanes->cancel(ids[1]);
    ASSERT_TRUE(waitAll(ids));
    EXPECT_EQ(m_lrec->status(ids[1]), int(DBX_ERR_CANCELLED));
    EXPECT_EQ(m_emu->log_for("/2/files/upload_session/finish_batch_v2").size(), 0u);
    EXPECT_FALSE(m_emu->exists("/Up/u0.bin"));
}

TEST_F(LanesBatchTest, StopDuringABatchEndsItsUploadsWithoutClaimingThem) {
    m_emu->put_folder("/Up");
    const int stall = m_emu->add_fault(
        Fault::make("/2/files/upload_session/finish_batch_v2", FaultAction::stall));
    signIn();
    startBatchingLanes();
    const std::vector<quint64> ids = uploadMany(3);
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 1; }));
    // A cancel of one leaves the batch on its way; stop ends it.
    m_lanes->cancel(ids[0]);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_lrec->done(ids[0]));
    m_lanes->stop();
    ASSERT_TRUE(waitAll(ids));
    for (quint64 id : ids) {
        const WFOptionalFailure f = m_lrec->failure(id);
        ASSERT_TRUE(f) << id;
        EXPECT_TRUE(f->cancelled() || f->unconfirmed()) << f->text.toStdString();
    }
    EXPECT_EQ(m_lanes->threadCountForTesting(), 0);
}

TEST_F(LanesTest, TheSpeedLimitHoldsForEveryRequestInFlightTogether) {
    constexpr qint64 kSize = 1 << 20;
    m_emu->put_file("/a.bin", std::string(size_t(kSize), 'a'));
    m_emu->put_file("/b.bin", std::string(size_t(kSize), 'b'));
    DbxTestClock clock;
    std::mutex lock;
    double waited = 0;
    std::set<std::thread::id> threads;
    const auto done = qScopeGuard([this] {
        m_lanes.reset();
        m_sleeps->on_sleep = nullptr;
    });
    // Each wait passes on the limits' clock as it is recorded.
    m_sleeps->on_sleep = [&](double seconds) {
        std::lock_guard<std::mutex> guard(lock);
        waited += seconds;
        threads.insert(std::this_thread::get_id());
        clock.advance(seconds);
    };
    signIn();
    WFLanesOptions o;
    o.lanes = 2;
    o.downloadLimit = 256;
    startLanesWith(o);
    EXPECT_EQ(m_lanes->downloadLimit(), 256);
    EXPECT_EQ(m_lanes->uploadLimit(), 0);
    const QString down = localFolder("down");
    const std::vector<quint64> ids = {m_lanes->enqueue(downloadJob("/a.bin", down)),
                                      m_lanes->enqueue(downloadJob("/b.bin", down))};
    ASSERT_TRUE(waitAll(ids));
    for (quint64 id : ids)
        EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    std::lock_guard<std::mutex> guard(lock);
    // 2 MiB at 256 KiB/s together take 8 s (less the allowance at the start);
    // a limit each would let them through in half that.
    EXPECT_GE(waited, 7.0);
    EXPECT_EQ(threads.size(), 2u) << "both lanes were held";
}

TEST_F(LanesTest, AChangedSpeedLimitHoldsForTransfersUnderWay) {
    m_emu->put_file("/a.bin", std::string(2u << 20, 'a'));
    const std::string up = m_tmp.write("up.bin", std::string(2u << 20, 'u'));
    DbxTestClock clock; // stands still: a wait ends only when the test lets it
    HeldWaits held(*m_sleeps);
    const auto done = qScopeGuard([this] { m_lanes.reset(); }); // before what the waits use
    signIn();
    WFLanesOptions o;
    o.lanes = 2;
    o.downloadLimit = 64;
    o.uploadLimit = 64;
    startLanesWith(o);
    const quint64 d = m_lanes->enqueue(downloadJob("/a.bin", localFolder("down")));
    const quint64 u = m_lanes->enqueue(uploadJob(QString::fromStdString(up)));
    // Both wait on their limit (2 MiB at 64 KiB/s would take 32 s each);
    // lifted while they wait, they go on at once.
    ASSERT_TRUE(waitOffTheLoop([&] { return m_sleeps->waits().size() >= 2; }));
    m_lanes->setDownloadLimit(0);
    m_lanes->setUploadLimit(0);
    EXPECT_EQ(m_lanes->downloadLimit(), 0);
    held.release();
    ASSERT_TRUE(waitAll({d, u}));
    EXPECT_FALSE(m_lrec->failed(d)) << m_lrec->error(d);
    EXPECT_FALSE(m_lrec->failed(u)) << m_lrec->error(u);
    EXPECT_LT(held.total(), 2.0) << "seconds waited of the 64 the old limits asked";
}

} // namespace
} // namespace wftest
