// Transfers: results, the folder-upload refusal, cancelling, the progress
// throttle with its clock, and empty files.
#include "tests/worker/worker_fixture.h"

#include "model/WFText.h"
#include "worker/WFIdleInhibitor.h"

#include <QDir>

#include <atomic>
#include <vector>

namespace wftest {
namespace {

// Drives single uploads and downloads through the worker against an emulated service and checks
// what the recorder and both file stores hold afterwards. A test signs in, describes one transfer
// with item(), and lets run() start it and wait for its transferDone. An empty result map means
// success; a failed one carries a status and, where checked, an error text. The two throttle tests
// also swap the worker's clock for a scripted one, whose times and read count are shared globals
// that must be set before the transfer starts.
class TransferTest : public WorkerTest {
protected:
    QVariantMap item(const std::string &src, const std::string &dst, int conflict = 0) {
        QVariantMap m;
        m.insert(QStringLiteral("src"), QString::fromStdString(src));
        m.insert(QStringLiteral("dst"), QString::fromStdString(dst));
        m.insert(QStringLiteral("name"), QStringLiteral("n"));
        // Zero leaves the key out altogether, so the worker's own default applies: a taken name
        // then fails.
        if (conflict)
            m.insert(QStringLiteral("conflict"), conflict);
        return m;
    }
    QVariantMap run(const QVariantMap &it, bool upload) {
        m_worker->transfer(it, upload, m_rec.get(), m_rec.get());
        return waitEvent("transferDone").map();
    }
};

TEST_F(TransferTest, UploadAndDownload) {
    signIn();
    const std::string local = m_tmp.write("up.txt", "hello");
    EXPECT_TRUE(run(item(local, "/"), true).isEmpty());
    EXPECT_EQ(m_emu->read_file("/up.txt").value_or(""), "hello");
    // Drops the upload's transferDone, so the wait in the next run() cannot be met by it.
    m_rec->events.clear();
    const std::string down = m_tmp.file("down");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(down)));
    // The destination is a local folder; the file in it takes its name from the remote path, not
    // from the "n" in the item.
    EXPECT_TRUE(run(item("/up.txt", down), false).isEmpty());
    EXPECT_EQ(m_tmp.read("down/up.txt"), "hello");
}

TEST_F(TransferTest, NameTakenIsExists) {
    m_emu->put_file("/up.txt", "old");
    signIn();
    const std::string local = m_tmp.write("up.txt", "new");
    const QVariantMap r = run(item(local, "/"), true);
    EXPECT_EQ(r.value(WFStatusKey).toInt(), DBX_ERR_EXISTS);
    m_rec->events.clear();
    EXPECT_TRUE(run(item(local, "/", 2), true).isEmpty()); // replace
    EXPECT_EQ(m_emu->read_file("/up.txt").value_or(""), "new");
}

TEST_F(TransferTest, FolderUploadIsRefusedWithoutARequest) {
    signIn();
    const std::string folder = m_tmp.file("afolder");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // Forgets whatever signing in logged, so an empty log at the end means that the refused upload
    // sent nothing.
    m_emu->clear_log();
    const QVariantMap r = run(item(folder, "/"), true);
    EXPECT_EQ(r.value(WFStatusKey).toInt(), DBX_ERR_FILE_IO);
    EXPECT_EQ(r.value(WFErrorKey).toString(), WFText("transfer.nofolder"));
    EXPECT_TRUE(m_emu->log().empty());
}

TEST_F(TransferTest, SignedOutIsAuth) {
    // The file exists and is readable, which leaves the missing sign-in as the cause of the
    // failure.
    const std::string local = m_tmp.write("up.txt", "x");
    const QVariantMap r = run(item(local, "/"), true);
    EXPECT_EQ(r.value(WFStatusKey).toInt(), DBX_ERR_AUTH);
    EXPECT_EQ(r.value(WFErrorKey).toString(), WFText("err.5"));
}

TEST_F(TransferTest, CancelFlagAbortsTheTransfer) {
    // 8 MiB, so that the download is still running when the cancel arrives.
    m_emu->put_zero_file("/big.bin", 8u << 20);
    signIn();
    const std::string down = m_tmp.file("down");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(down)));
    m_worker->transfer(item("/big.bin", down), false, m_rec.get(), m_rec.get());
    m_worker->cancelTransfer(); // after the transfer cleared the flag
    const QVariantMap r = waitEvent("transferDone").map();
    EXPECT_EQ(r.value(WFStatusKey).toInt(), DBX_ERR_CANCELLED);
    EXPECT_TRUE(QDir(QString::fromStdString(down)).isEmpty()); // no partial file left
}

// A scripted wall clock: each read takes the next value, the last one stays.
std::vector<double> g_times;
std::atomic<size_t> g_reads{0};
// The times must not be empty, or the index has nothing to clamp to. With four times, the fifth
// read has i = 4 and gets index 3, the last one.
double scriptedClock() {
    const size_t i = g_reads.fetch_add(1);
    return g_times[std::min(i, g_times.size() - 1)];
}

TEST_F(TransferTest, ClockSetBackReportsAndPostponesSleepAtOnce) {
    m_emu->put_zero_file("/big.bin", 8u << 20);
    signIn();
    g_times = {1000.0, 1000.1, 1000.2, 990.0};
    g_reads = 0;
    WFWorker::setClockForTesting(scriptedClock);
    // The counter is not reset here, so the test compares the difference.
    const int pulses = WFIdleInhibitor::pulsesForTesting();
    const std::string down = m_tmp.file("down");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(down)));
    const QVariantMap r = run(item("/big.bin", down), false);
    // Removed before the ASSERT below, which would leave the test early with the scripted clock
    // still installed.
    WFWorker::setClockForTesting(nullptr);
    EXPECT_TRUE(r.isEmpty());
    // With fewer than four reads 990.0 was never served, and the counts below would prove nothing.
    ASSERT_GE(g_reads.load(), 4u);
    // 1000.0 reports (and keeps awake), 1000.1 and 1000.2 are throttled,
    // 990.0 went back: it reports and keeps awake; then the clock stands.
    EXPECT_EQ(m_rec->count("transferProgress"), 2);
    EXPECT_EQ(WFIdleInhibitor::pulsesForTesting() - pulses, 2);
    EXPECT_EQ(m_rec->events.back().name, "transferDone");
}

TEST_F(TransferTest, ThrottleSpacesReportsByAThirdOfASecond) {
    m_emu->put_zero_file("/big.bin", 8u << 20);
    signIn();
    g_times.clear();
    for (int i = 0; i < 100; ++i)
        g_times.push_back(2000.0 + 0.1 * i); // ten reads a second
    g_reads = 0;
    WFWorker::setClockForTesting(scriptedClock);
    const std::string down = m_tmp.file("down");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(down)));
    run(item("/big.bin", down), false);
    WFWorker::setClockForTesting(nullptr);
    // Reads past the hundredth all get 2009.9, only 0.3 after the report at 2009.6, so they add no
    // report and are not counted.
    const size_t reads = std::min(g_reads.load(), g_times.size());
    const auto progress = m_rec->named("transferProgress");
    // One report per four reads (0.0, 0.4, 0.8, ...), the first at once.
    EXPECT_EQ(progress.size(), (reads + 3) / 4);
    ASSERT_FALSE(progress.empty());
    // The first report already carries the full size, 8388608, at index 1.
    EXPECT_EQ(progress.front().value.toList().at(1).toDouble(), double(8u << 20));
}

TEST_F(TransferTest, ZeroByteFilesSendNoProgress) {
    signIn();
    const std::string local = m_tmp.write("empty.txt", "");
    EXPECT_TRUE(run(item(local, "/"), true).isEmpty());
    EXPECT_TRUE(m_emu->exists("/empty.txt"));
    const std::string down = m_tmp.file("down");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(down)));
    // From here only the download's events are recorded, so the zero count below is about the
    // download.
    m_rec->events.clear();
    EXPECT_TRUE(run(item("/empty.txt", down), false).isEmpty());
    EXPECT_EQ(m_rec->count("transferProgress"), 0);
}

} // namespace
} // namespace wftest
