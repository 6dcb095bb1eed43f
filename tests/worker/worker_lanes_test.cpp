// The transfer lanes against the emulator: jobs really run side by side (seen
// as requests held in the service at the same time), each can be cancelled on
// its own, the lane count follows the setting, tokens are each lane's own,
// stop() is quick and leaves nothing, a cancel mid-body leaves no partial
// file, empty files move without progress, and the job kinds answer what the
// window needs.
#include "tests/worker/worker_lanes_fixture.h"
#include "tests/support/quick.h"

#include "worker/WFLanesImpl.h"

#include "model/WFText.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using Clock = std::chrono::steady_clock;

// The stall makes the counts certain: a request held in the service keeps its lane busy until the
// job is cancelled, so three lanes with four jobs must show three running, one queued and three
// temporary files. Without it the small files could finish before anything was counted.
TEST_F(LanesTest, JobsOnSeveralLanesAreInTheServiceAtOnceAndCancelOneByOne) {
    for (int i = 1; i <= 4; ++i)
        m_emu->put_file("/f" + std::to_string(i) + ".txt", std::string(1000 + i, 'x'));
    // Four stalls are needed for three lanes: the first three jobs use three, and the fourth job
    // uses the last when it takes over the cancelled job's lane.
    const int stall = stallDownloads(4);
    signIn();
    startLanes(3);
    const QString down = localFolder("down");
    quint64 ids[4];
    for (int i = 0; i < 4; ++i)
        ids[i] = m_lanes->enqueue(downloadJob("/f" + std::to_string(i + 1) + ".txt", down));
    // Three requests held in the service together: three lanes at work.
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 3; }));
    EXPECT_EQ(m_lanes->runningCount(), 3);
    EXPECT_EQ(m_lanes->queuedCount(), 1);
    EXPECT_EQ(partFiles(down), 3);
    EXPECT_TRUE(m_lanes->inhibitingForTesting());

    // Cancelling the second ends it alone, and its temporary file goes; the
    // fourth takes its lane.
    m_lanes->cancel(ids[1]);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(ids[1]); }));
    EXPECT_EQ(m_lrec->status(ids[1]), int(DBX_ERR_CANCELLED));
    // The hit count only grows, so four means that the fourth job's request has now arrived, not
    // that four are held at once. The cancelled job's file is gone and the fourth's has been made,
    // which brings the temporary files back to three.
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 4; }));
    EXPECT_FALSE(m_lrec->done(ids[0]));
    EXPECT_FALSE(m_lrec->done(ids[2]));
    EXPECT_EQ(partFiles(down), 3);

    m_lanes->cancelAll();
    ASSERT_TRUE(waitFor([&] { return m_lrec->doneCount() == 4; }));
    for (quint64 id : ids) {
        EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_CANCELLED));
        EXPECT_TRUE(m_lrec->orderIsSound(id));
    }
    EXPECT_EQ(partFiles(down), 0);
    // This is polled, because the last done event does not promise that the inhibition has been
    // released by the same moment.
    EXPECT_TRUE(waitFor([&] { return !m_lanes->inhibitingForTesting(); }));

    // The lanes go on after cancels, with fresh hooks.
    m_emu->clear_faults();
    const quint64 again = m_lanes->enqueue(downloadJob("/f1.txt", down));
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(again); }));
    EXPECT_FALSE(m_lrec->failed(again)) << m_lrec->error(again);
    // The loop at the top gave /f1.txt 1000 + 1 bytes, so a whole file of 1001 is expected and no
    // remainder of the cancelled attempt.
    EXPECT_EQ(m_tmp.read(down.toStdString() + "/f1.txt"), std::string(1001, 'x'));
}

TEST_F(LanesTest, AQueuedJobCancelledIsDoneAtOnceAndNeverSent) {
    m_emu->put_file("/a.txt", "a");
    // The first job is held on the only lane, so the second is certain to be still queued when its
    // cancel arrives.
    const int stall = stallDownloads(1);
    signIn();
    startLanes(1);
    const QString down = localFolder("down");
    const quint64 first = m_lanes->enqueue(downloadJob("/a.txt", down));
    const quint64 second = m_lanes->enqueue(downloadJob("/a.txt", down));
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 1; }));
    m_lanes->cancel(second);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(second); }));
    // A job cancelled in the queue gets a done event without a started one, so code that pairs the
    // two must accept a done that comes alone.
    EXPECT_FALSE(m_lrec->started(second));
    EXPECT_EQ(m_lrec->status(second), int(DBX_ERR_CANCELLED));
    m_lanes->cancel(first);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(first); }));
    // The log is counted after the first job has ended and freed the lane, when a second job left
    // in the queue by mistake could have been taken up. Both jobs ask for the same path, so the
    // count is what tells them apart.
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), 1u);
}

TEST_F(LanesTest, AJobCanTakeTheQueuePlaceOfAnEarlierOne) {
    for (const char *name :
         {"/held.txt", "/a.txt", "/b.txt", "/c.txt", "/x.txt", "/y.txt", "/z.txt"})
        m_emu->put_file(name, name);
    // Only the first download is stalled. Once it is cancelled, the other jobs run through one
    // after another on the single lane, and the service's log shows the queue order.
    const int stall = stallDownloads(1);
    signIn();
    startLanes(1);
    const QString down = localFolder("down");
    const quint64 held = m_lanes->enqueue(downloadJob("/held.txt", down));
    m_lanes->enqueue(downloadJob("/a.txt", down));
    const quint64 b = m_lanes->enqueue(downloadJob("/b.txt", down));
    const quint64 c = m_lanes->enqueue(downloadJob("/c.txt", down));
    // The held job must be running before its id is used as a place below, or y would be put
    // behind a job that is still queued.
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 1; }));
    // x and z take b's place (behind b, in the order they come), y the one
    // of the job running (ahead of every queued job); a place not yet given
    // is no place.
    m_lanes->enqueue(downloadJob("/x.txt", down), b);
    // The queue goes from a, b, c to a, b, x, c with x. Then y goes to the front, giving y, a, b,
    // x, c, and z goes behind x, giving y, a, b, x, z, c. Later arrivals at one place therefore
    // stand behind earlier ones.
    m_lanes->enqueue(downloadJob("/y.txt", down), held);
    m_lanes->enqueue(downloadJob("/z.txt", down), b);
    // No job here has the id 999, so this one goes to the end of the queue. It fetches /c.txt a
    // second time and needs its own folder, as the name is already taken in the first one by then.
    const quint64 last = m_lanes->enqueue(downloadJob("/c.txt", localFolder("other")), 999);
    m_lanes->cancel(held);
    // One lane works through the queue in order, so when the last job is done all the earlier ones
    // are done too and the log is complete.
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(last); }));
    EXPECT_TRUE(m_lrec->done(c));
    std::vector<std::string> order;
    for (const auto &r : m_emu->log_for("/2/files/download"))
        for (const char *name : {"held", "a.", "b.", "c.", "x.", "y.", "z."})
            if (r.arg.find(std::string("/") + name) != std::string::npos)
                order.push_back(name);
    // The two "c." at the end are job c and the one with the unknown place.
    EXPECT_EQ(order, (std::vector<std::string>{"held", "y.", "a.", "b.", "x.", "z.", "c.", "c."}));
}

// The lane count is a setting that takes effect at different times: growing starts queued jobs at
// once, while shrinking lets a surplus lane finish its job before its thread goes. Stalled
// downloads keep the jobs in place while the setting changes.
TEST_F(LanesTest, TheLaneCountGrowsAtOnceAndShrinksAfterTheRunningJobs) {
    for (int i = 1; i <= 3; ++i)
        m_emu->put_file("/f" + std::to_string(i) + ".txt", "content");
    int stall = stallDownloads(3);
    signIn();
    startLanes(1);
    const QString down = localFolder("down");
    std::vector<quint64> ids;
    for (int i = 1; i <= 3; ++i)
        ids.push_back(m_lanes->enqueue(downloadJob("/f" + std::to_string(i) + ".txt", down)));
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 1; }));
    EXPECT_EQ(m_lanes->queuedCount(), 2);

    m_lanes->setLaneCount(3); // the queued jobs start without waiting for the first
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 3; }));
    EXPECT_EQ(m_lanes->threadCountForTesting(), 3);

    // Shrunk while all three run: none of them is interrupted.
    m_lanes->setLaneCount(1);
    // The getter gives the new setting straight away, although three jobs are still running. It
    // must not be read as the number of lanes at work; runningCount() and the thread count tell
    // that.
    EXPECT_EQ(m_lanes->laneCount(), 1);
    // Pending events are delivered first, so that a done event from a job interrupted by the
    // shrinking would be seen by the check for zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_lrec->doneCount(), 0);
    EXPECT_EQ(m_lanes->runningCount(), 3);
    m_lanes->cancelAll();
    ASSERT_TRUE(waitFor([&] { return m_lrec->doneCount() == 3; }));
    // The surplus threads end some time after their jobs' done events, so the thread count has to
    // be waited for.
    ASSERT_TRUE(waitFor([&] { return m_lanes->threadCountForTesting() == 1; }));

    // One lane now: two stalled jobs, one request.
    m_emu->clear_faults();
    stall = stallDownloads(2);
    const quint64 a = m_lanes->enqueue(downloadJob("/f1.txt", down));
    const quint64 b = m_lanes->enqueue(downloadJob("/f2.txt", down));
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 1; }));
    EXPECT_EQ(m_lanes->queuedCount(), 1);
    // Zero becomes one, so the second job still has to wait. The 99 that follows becomes 16, which
    // gives it a lane, and its request brings the stall to its second hit.
    m_lanes->setLaneCount(0); // clamped to one
    EXPECT_EQ(m_lanes->laneCount(), 1);
    m_lanes->setLaneCount(99);
    EXPECT_EQ(m_lanes->laneCount(), WFTransferLanes::kMaxLanes);
    EXPECT_EQ(WFTransferLanes::kMaxLanes, 16);
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == 2; }));
    m_lanes->cancel(a);
    m_lanes->cancel(b);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(a) && m_lrec->done(b); }));
}

// Each lane works with its own context, yet the lanes have to share one access token fetch. The
// test runs the same eight downloads twice, first with no access token fetched yet and then with
// the token expired, and counts the token requests in both rounds.
TEST_F(LanesTest, ATokenExpiringUnderParallelLanesIsRefreshedOnceForAll) {
    constexpr int kLanes = 8;
    for (int i = 1; i <= kLanes; ++i)
        m_emu->put_file("/f" + std::to_string(i) + ".txt", std::string(size_t(i) * 100, 'y'));
    signIn();
    startLanes(kLanes);
    const QString down = localFolder("down");
    // The first round leaves its files in the folder, so the second has to pass 2, which replaces
    // them. With 0 its jobs would fail on the taken names instead of testing the refresh.
    auto downloadAll = [&](int conflict) {
        std::vector<quint64> ids;
        for (int i = 1; i <= kLanes; ++i) {
            WFLaneJob job = downloadJob("/f" + std::to_string(i) + ".txt", down);
            job.conflict = conflict;
            ids.push_back(m_lanes->enqueue(job));
        }
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(ids.begin(), ids.end(),
                               [&](quint64 id) { return m_lrec->done(id); });
        }));
        for (quint64 id : ids)
            EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    };
    // Eight lanes starting at once fetch one access token between them.
    downloadAll(0);
    const size_t before = m_emu->log_for("/oauth2/token").size();
    EXPECT_EQ(before, 1u) << "one access token for every lane";

    // Every token runs out; the refusals are held in the service, so that
    // every lane sends with the old token before the first hears of it.
    m_emu->expire_access_tokens();
    // The log is emptied so that the token request of the first round is not counted with the
    // second.
    m_emu->clear_log();
    Fault slow = Fault::make("/2/files/download", FaultAction::delay);
    slow.ms = 2000;
    // The delay covers one request for each lane, so the eight that carry the old token are held,
    // and the ones sent again with the new token are not slowed.
    slow.count = kLanes;
    m_emu->add_fault(slow);
    downloadAll(2);
    EXPECT_EQ(m_emu->log_for("/oauth2/token").size(), 1u) << "one refresh for all";
    int refused = 0;
    for (const auto &r : m_emu->log_for("/2/files/download"))
        refused += r.status == 401;
    // With a single refusal, one refresh would prove nothing, so at least two lanes must have met
    // the old token. All eight are not demanded, because a lane that starts late may already send
    // the new one.
    EXPECT_GE(refused, 2) << "several lanes met the expired token at once";
}

TEST_F(LanesTest, StopMidTransferIsQuickLeavesNoTemporaryFileAndEndsEveryJob) {
    m_emu->put_zero_file("/big.bin", 64u << 20);
    m_emu->put_file("/small.txt", "s");
    signIn();
    // Two lanes take the big download and the upload, which leaves the small download in the
    // queue. So stop() meets a job of each sort: receiving, sending and not yet started.
    startLanes(2);
    // Slow enough that the big file is still on its way.
    wfemu::NetworkShape slow;
    slow.rate_kib = 512;
    m_emu->set_network(slow);
    const QString down = localFolder("down");
    const std::string up = m_tmp.write("up.bin", std::string(8u << 20, 'u'));
    const quint64 big = m_lanes->enqueue(downloadJob("/big.bin", down));
    WFLaneJob upload = uploadJob(QString::fromStdString(up));
    const quint64 sending = m_lanes->enqueue(upload);
    const quint64 queued = m_lanes->enqueue(downloadJob("/small.txt", down));
    // Progress on both jobs shows that their bodies are on the way, so stop() has to break off
    // real transfers and not just connections being opened.
    ASSERT_TRUE(waitFor([&] { return m_lrec->progressed(big) && m_lrec->progressed(sending); }));
    const auto t0 = Clock::now();
    m_lanes->stop();
    EXPECT_LT(seconds_since(t0), kQuick);
    // These checks need no waiting: when stop() returns, the threads have ended, the inhibition is
    // released and the temporary files are removed. The done events may still be on their way to
    // the recorder, so they alone are waited for.
    EXPECT_EQ(m_lanes->threadCountForTesting(), 0);
    EXPECT_FALSE(m_lanes->inhibitingForTesting());
    EXPECT_EQ(partFiles(down), 0);
    ASSERT_TRUE(waitFor([&] { return m_lrec->doneCount() == 3; }));
    for (quint64 id : {big, sending, queued})
        EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_CANCELLED)) << id;
    EXPECT_FALSE(m_lrec->started(queued));
    EXPECT_FALSE(m_emu->exists("/up.bin"));

    // Lanes start anew afterwards.
    m_emu->set_network({});
    // No startLanes() is needed after stop(): the next job put in the queue brings the lanes back.
    const quint64 later = m_lanes->enqueue(downloadJob("/small.txt", down));
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(later); }));
    EXPECT_FALSE(m_lrec->failed(later)) << m_lrec->error(later);
    m_lanes->stop();
    m_lanes->stop(); // twice is harmless
}

TEST_F(LanesTest, AnUploadCancelledAfterItsLastByteIsLookedUpNotAbandoned) {
    // The service commits the file, then its answer is slow to come: a cancel
    // meanwhile must not abandon what the service took.
    const std::string local = m_tmp.write("big.bin", std::string((16u << 20) + 5, 'b'));
    Fault slow = Fault::make("/2/files/upload_session/finish_batch_v2", FaultAction::delay);
    // Five seconds leave ample time for the cancel to arrive between the request reaching the
    // service and its answer.
    slow.ms = 5000;
    const int finish = m_emu->add_fault(slow);
    signIn();
    startLanes(1);
    WFLaneJob up = uploadJob(QString::fromStdString(local));
    const quint64 id = m_lanes->enqueue(up);
    // The hit shows that the finishing request has reached the service. A cancel before this point
    // could end the upload as cancelled, which is a different case.
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(finish) == 1; }));
    m_lanes->cancel(id);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    // The job ends as a success in spite of the cancel, since the file is in the service.
    // Reporting it as cancelled would tell the user that nothing was uploaded.
    EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 1u)
        << "the check before; the batch's own answer settles it";
    EXPECT_TRUE(m_emu->exists("/big.bin"));
}

TEST_F(LanesTest, SignedOutJobsFailAndANewSessionGetsNewContexts) {
    m_emu->put_file("/a.txt", "a");
    startLanes(1); // one lane: every job meets the context of the one before
    const QString down = localFolder("down");
    // Nobody has signed in yet, so the job ends with an authentication error instead of waiting in
    // the queue for a session.
    const quint64 out = m_lanes->enqueue(downloadJob("/a.txt", down));
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(out); }));
    EXPECT_EQ(m_lrec->status(out), int(DBX_ERR_AUTH));

    signIn();
    const quint64 first = m_lanes->enqueue(downloadJob("/a.txt", down));
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(first); }));
    EXPECT_FALSE(m_lrec->failed(first)) << m_lrec->error(first);

    // Signed in anew (the old grant revoked): the lane drops its context.
    m_emu->revoke_all();
    // New tokens are minted after the revoking, which would otherwise take them too, and before
    // signIn(), which has to hand the lanes the new grant. If the lane kept the context of the job
    // before, the second download would fail with the revoked one.
    m_tokens = m_emu->mint_tokens();
    signIn();
    WFLaneJob job = downloadJob("/a.txt", down);
    // The first download left a.txt in the folder, so this one has to replace it.
    job.conflict = 2;
    const quint64 second = m_lanes->enqueue(job);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(second); }));
    EXPECT_FALSE(m_lrec->failed(second)) << m_lrec->error(second);
}

// A job refused over a taken name still fills its result: the failure comes together with an entry
// for what is in the way, the local file for a download and the remote one for an upload.
TEST_F(LanesTest, TakenNamesTellWhatIsInTheWay) {
    m_emu->put_file("/a.txt", "remote");
    signIn();
    startLanes(2);
    const QString down = localFolder("down");
    m_tmp.write("down/a.txt", "local!");
    const quint64 d = m_lanes->enqueue(downloadJob("/a.txt", down));
    WFLaneJob up = uploadJob(QString::fromStdString(m_tmp.write("a.txt", "other content")));
    const quint64 u = m_lanes->enqueue(up);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(d) && m_lrec->done(u); }));

    const WFDownloadResult dr = m_lrec->result<WFDownloadResult>(d);
    EXPECT_EQ(m_lrec->status(d), int(DBX_ERR_EXISTS));
    EXPECT_EQ(dr.localPath, down + QStringLiteral("/a.txt"));
    ASSERT_TRUE(dr.existing);
    const WFEntry local = *dr.existing;
    EXPECT_EQ(local.name(), QStringLiteral("a.txt"));
    // The six bytes are those of "local!", the file already in the folder.
    EXPECT_EQ(local.size(), 6.0);
    EXPECT_TRUE(local.hasModified());

    const WFUploadResult ur = m_lrec->result<WFUploadResult>(u);
    EXPECT_EQ(m_lrec->status(u), int(DBX_ERR_EXISTS));
    ASSERT_TRUE(ur.existing);
    const WFEntry remote = *ur.existing;
    EXPECT_EQ(remote.path(), QStringLiteral("/a.txt"));
    // Six is the size of "remote", the file in the service. The refused upload has 13 bytes, so
    // the entry cannot have been made from the local file.
    EXPECT_EQ(remote.size(), 6.0);
}

TEST_F(LanesTest, AnUploadAnswersTheFileAsTheServiceHoldsIt) {
    m_emu->put_file("/Docs/r.txt", "old");
    signIn();
    startLanes(1);
    WFLaneJob up = uploadJob(QString::fromStdString(m_tmp.write("r.txt", "new text")),
                             QStringLiteral("/Docs/"));
    up.conflict = 1; // keep both: the service picks the name
    const quint64 id = m_lanes->enqueue(up);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    ASSERT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    // The entry describes the file under the name the service chose, so a caller must take name,
    // path and revision from here and not from what it asked for. The size of 8 is that of "new
    // text"; the old file has 3 bytes.
    const WFEntry e = m_lrec->result<WFUploadResult>(id).entry;
    EXPECT_EQ(e.name(), QStringLiteral("r (1).txt"));
    EXPECT_EQ(e.path(), QStringLiteral("/Docs/r (1).txt"));
    EXPECT_EQ(e.size(), 8.0);
    EXPECT_EQ(e.rev(), QString::fromStdString(m_emu->metadata("/Docs/r (1).txt")->rev));
    EXPECT_TRUE(e.hasModified());
    EXPECT_EQ(m_emu->read_file("/Docs/r (1).txt"), std::string("new text"));
}

TEST_F(LanesTest, MakeFolderCreatesMergesIntoAFolderAndRefusesAFile) {
    m_emu->put_folder("/Have");
    m_emu->put_file("/File", "f");
    signIn();
    startLanes(2);
    const struct {
        const char *path;
        int status;
        bool existed;
    } cases[] = {
        {"/New/Deeper", DBX_OK, false},
        {"/have", DBX_OK, true},
        {"/File", DBX_ERR_EXISTS, false},
    };
    // Each case is waited for before the next is queued, so the jobs get the ids 1, 2 and 3 in the
    // order of the table, and the checks after the loop rely on that.
    for (const auto &c : cases) {
        WFLaneJob job;
        job.kind = WFLaneJobKind::MakeFolder;
        job.src = QString::fromUtf8(c.path);
        const quint64 id = m_lanes->enqueue(job);
        ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
        const WFFolderMade r = m_lrec->result<WFFolderMade>(id);
        EXPECT_EQ(m_lrec->status(id), c.status) << c.path << m_lrec->error(id);
        if (c.status == DBX_OK) {
            EXPECT_EQ(r.existed, c.existed) << c.path;
            EXPECT_TRUE(m_emu->metadata(c.path)->folder) << c.path;
        } else {
            // An empty entry stands in when nothing was reported, so the comparison fails in the
            // normal way instead of reading an empty optional.
            EXPECT_EQ(r.existing.value_or(WFEntry()).path(), QStringLiteral("/File"));
        }
    }
    // The second case asked for "/have", but the answer carries the name as it is stored.
    EXPECT_EQ(m_lrec->result<WFFolderMade>(2).entry.name(), QStringLiteral("Have"));
    EXPECT_EQ(m_lrec->result<WFFolderMade>(1).entry.path(), QStringLiteral("/New/Deeper"));
}

TEST_F(LanesTest, ATreeOfThreeLevelsListsEveryFolderBeforeItsContent) {
    m_emu->put_folder("/Top/Empty");
    m_emu->put_file("/Top/a.txt", "a");
    m_emu->put_file("/Top/Mid/b.txt", "bb");
    m_emu->put_folder("/Top/Mid/Low/EmptyToo");
    m_emu->put_file("/Top/Mid/Low/c.txt", "ccc");
    m_emu->put_file("/Outside.txt", "o");
    signIn();
    startLanes(1);
    WFLaneJob job;
    job.kind = WFLaneJobKind::ListTree;
    job.src = QStringLiteral("/top"); // as a user may type it
    const quint64 id = m_lanes->enqueue(job);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    ASSERT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    const WFTreeListing r = m_lrec->result<WFTreeListing>(id);
    const WFEntryList entries = r.entries;
    const QStringList rel = r.relative;
    ASSERT_EQ(entries.size(), rel.size());
    QStringList want;
    for (const char *p : {"Top", "Top/a.txt", "Top/Empty", "Top/Mid", "Top/Mid/b.txt",
                          "Top/Mid/Low", "Top/Mid/Low/c.txt", "Top/Mid/Low/EmptyToo"})
        want << QString::fromUtf8(p);
    // Compared as sets, because siblings may come in any order. The only order required is that a
    // folder comes before its content, which the loop checks.
    EXPECT_EQ(QSet<QString>(rel.begin(), rel.end()), QSet<QString>(want.begin(), want.end()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The last section is cut off: "Top/Mid/b.txt" gives "Top/Mid", and "Top" gives an empty
        // string, as the listed folder has no parent in the list. A folder missing from the list
        // would have index -1 and pass the comparison, but the sets above would already differ.
        const QString parent = rel[i].section(u'/', 0, -2);
        if (!parent.isEmpty()) {
            EXPECT_LT(rel.indexOf(parent), i) << rel[i].toStdString() << " after its folder";
        }
        EXPECT_EQ(entries[i].isFolder(), !rel[i].endsWith(QLatin1String(".txt")));
    }
    EXPECT_EQ(entries[rel.indexOf(QStringLiteral("Top/Mid/Low/c.txt"))].size(), 3.0);
    EXPECT_TRUE(entries[rel.indexOf(QStringLiteral("Top/Mid/b.txt"))].hasRev());

    // The root: everything, relative to the root.
    job.src = QString();
    const quint64 all = m_lanes->enqueue(job);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(all); }));
    const QStringList everything = m_lrec->result<WFTreeListing>(all).relative;
    // The eight entries under Top and Outside.txt make nine; the root itself is not listed.
    EXPECT_EQ(everything.size(), want.size() + 1);
    EXPECT_TRUE(everything.contains(QStringLiteral("Outside.txt")));
    EXPECT_TRUE(everything.contains(QStringLiteral("Top/Mid/Low/EmptyToo")));
}

TEST_F(LanesTest, ProgressCarriesTheWholeSizeAndComesBeforeTheEnd) {
    m_emu->put_zero_file("/z.bin", 3u << 20);
    signIn();
    startLanes(1);
    const QString down = localFolder("down");
    const quint64 id = m_lanes->enqueue(downloadJob("/z.bin", down));
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    ASSERT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    const WFDownloadResult r = m_lrec->result<WFDownloadResult>(id);
    EXPECT_EQ(r.localPath, down + QStringLiteral("/z.bin"));
    EXPECT_EQ(r.size, qint64(3) << 20);
    EXPECT_TRUE(m_lrec->orderIsSound(id));
    for (const auto &p : m_lrec->progressOf(id)) {
        // The second number is the whole size from the first report on, so a percentage can be
        // worked out at once: 3 << 20 is 3145728 bytes.
        EXPECT_EQ(p.second, qint64(3) << 20);
        EXPECT_LE(p.first, p.second);
    }
    EXPECT_EQ(QFileInfo(r.localPath).size(), qint64(3) << 20);
}

TEST_F(LanesTest, ADownloadCancelledWhileItsBodyArrivesLeavesNothing) {
    m_emu->put_zero_file("/big.bin", 8u << 20);
    signIn();
    startLanes(1);
    m_emu->set_network({0, 512}); // slow: the cancel comes with the body on its way
    const QString down = localFolder("down");
    const quint64 id = m_lanes->enqueue(downloadJob("/big.bin", down));
    ASSERT_TRUE(waitFor([&] { return m_lrec->progressed(id); }));
    m_lanes->cancel(id);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    // This has to stop the test on failure, because the next line dereferences the failure.
    ASSERT_TRUE(m_lrec->failed(id));
    EXPECT_TRUE(m_lrec->failure(id)->cancelled());
    EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_CANCELLED));
    EXPECT_TRUE(m_lrec->orderIsSound(id));
    // No partial file left, hidden or not.
    EXPECT_TRUE(QDir(down).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(LanesTest, EmptyFilesMoveBothWaysWithoutProgress) {
    signIn();
    startLanes(1);
    WFLaneJob up = uploadJob(QString::fromStdString(m_tmp.write("empty.txt", "")));
    const quint64 sent = m_lanes->enqueue(up);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(sent); }));
    ASSERT_FALSE(m_lrec->failed(sent)) << m_lrec->error(sent);
    EXPECT_TRUE(m_emu->exists("/empty.txt"));
    EXPECT_EQ(m_lrec->result<WFUploadResult>(sent).entry.size(), 0.0);
    EXPECT_TRUE(m_lrec->progressOf(sent).empty());
    // As the table knows the file (one request), and looked up first.
    for (const bool known : {true, false}) {
        const QString down = localFolder(known ? "known" : "lookedup");
        WFLaneJob job = downloadJob("/empty.txt", down);
        if (!known)
            job.size = -1;
        const quint64 got = m_lanes->enqueue(job);
        ASSERT_TRUE(waitFor([&] { return m_lrec->done(got); }));
        ASSERT_FALSE(m_lrec->failed(got)) << m_lrec->error(got);
        const WFDownloadResult r = m_lrec->result<WFDownloadResult>(got);
        EXPECT_EQ(r.size, 0);
        EXPECT_TRUE(QFileInfo(r.localPath).isFile()) << known;
        EXPECT_EQ(QFileInfo(r.localPath).size(), 0);
        EXPECT_TRUE(m_lrec->progressOf(got).empty()) << known;
    }
}

TEST_F(LanesTest, AFolderGivenAsAnUploadIsRefusedWithoutARequest) {
    signIn();
    startLanes(1);
    // The log is emptied after signing in, so that any request made by then does not count against
    // the job.
    m_emu->clear_log();
    WFLaneJob up = uploadJob(localFolder("afolder"));
    const quint64 id = m_lanes->enqueue(up);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_FILE_IO));
    EXPECT_EQ(QString::fromStdString(m_lrec->error(id)), WFText("transfer.nofolder"));
    EXPECT_TRUE(m_emu->log().empty());
}

TEST_F(LanesTest, AnUploadOverATakenNameFailsUnlessToldToReplace) {
    m_emu->put_file("/up.txt", "old");
    signIn();
    startLanes(1);
    WFLaneJob up = uploadJob(QString::fromStdString(m_tmp.write("up.txt", "new")));
    const quint64 taken = m_lanes->enqueue(up);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(taken); }));
    ASSERT_TRUE(m_lrec->failed(taken));
    EXPECT_TRUE(m_lrec->failure(taken)->nameTaken());
    EXPECT_EQ(m_emu->read_file("/up.txt").value_or(""), "old");
    // The same job is queued again with only this changed, so the different outcome comes from the
    // conflict setting alone.
    up.conflict = 2; // replace
    const quint64 replaced = m_lanes->enqueue(up);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(replaced); }));
    EXPECT_FALSE(m_lrec->failed(replaced)) << m_lrec->error(replaced);
    EXPECT_EQ(m_emu->read_file("/up.txt").value_or(""), "new");
}

TEST(LaneResult, EachKindCarriesItsFailureAndThePredicatesNameTheirCodes) {
    const struct {
        WFLaneJobKind kind;
        size_t index; // in WFLaneResult
    } kinds[] = {{WFLaneJobKind::Download, 0},
                 {WFLaneJobKind::Upload, 1},
                 {WFLaneJobKind::MakeFolder, 2},
                 {WFLaneJobKind::ListTree, 3}};
    for (const auto &k : kinds) {
        // The failure is put into the result type of the job's kind, so a receiver can still tell
        // from the index which sort of job failed. WFLaneFailure() gets it back without knowing
        // the kind.
        const WFLaneResult r = WFLaneFailed(k.kind, WFFailure::of(DBX_ERR_CANCELLED));
        EXPECT_EQ(r.index(), k.index);
        ASSERT_TRUE(WFLaneFailure(r));
        EXPECT_TRUE(WFLaneFailure(r)->cancelled());
        EXPECT_EQ(WFLaneFailure(r)->text, WFText("err.11"));
    }
    EXPECT_FALSE(WFLaneFailure(WFLaneResult(WFUploadResult())));
    const struct {
        int code;
        bool cancelled, nameTaken, unconfirmed, refused;
    } codes[] = {
        {DBX_ERR_CANCELLED, true, false, false, false},
        {DBX_ERR_EXISTS, false, true, false, false},
        {DBX_ERR_UNCONFIRMED, false, false, true, false},
        {DBX_ERR_AUTH, false, false, false, true},
        {DBX_ERR_CONFLICT, false, false, false, false},
    };
    // At most one predicate holds for a code. DBX_ERR_CONFLICT has none, so it must not be handled
    // like a taken name.
    for (const auto &c : codes) {
        const WFFailure f = WFFailure::of(c.code);
        EXPECT_EQ(f.cancelled(), c.cancelled) << c.code;
        EXPECT_EQ(f.nameTaken(), c.nameTaken) << c.code;
        EXPECT_EQ(f.unconfirmed(), c.unconfirmed) << c.code;
        EXPECT_EQ(f.refusedCredentials(), c.refused) << c.code;
    }
}

TEST(LaneJob, ATableEntryBringsItsSizeAndRevision) {
    WFEntryRecord file;
    file.name = "a.txt";
    file.pathDisplay = "/Docs/a.txt";
    file.size = 5000000000.0; // past 32 bits
    file.rev = "015f8ab1e2c4";
    const WFLaneJob job = WFLaneJob::download(WFEntry::fromRecord(file), QStringLiteral("/tmp"), 1);
    EXPECT_EQ(job.kind, WFLaneJobKind::Download);
    EXPECT_EQ(job.src, QStringLiteral("/Docs/a.txt"));
    EXPECT_EQ(job.dst, QStringLiteral("/tmp"));
    EXPECT_EQ(job.conflict, 1);
    EXPECT_EQ(job.size, qint64(5000000000));
    EXPECT_EQ(job.rev, QStringLiteral("015f8ab1e2c4"));
    file.rev = nullptr; // without a revision the download looks the file up first
    // The record still holds its size of 5000000000, but without a revision the job drops it and
    // carries -1, the mark for a file to be looked up.
    EXPECT_EQ(WFLaneJob::download(WFEntry::fromRecord(file), QStringLiteral("/tmp")).size, -1);
}

} // namespace
} // namespace wftest
