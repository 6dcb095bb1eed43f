// The lanes and the service's limits: a rate limit on one lane holds every
// lane (seen on the gate's test clock, with the waits held in the sleep seam
// until the test lets them go), waits count down with their reason, a table
// entry downloads in one request and a changed file says so, and files past
// 2^31 and 2^32 bytes move both ways.
#include "tests/support/held_waits.h"
#include "tests/worker/worker_lanes_fixture.h"

#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

bool waitedFor(const LanesRecorder &rec, quint64 job, int seconds, WFLaneWait reason) {
    for (const auto &e : rec.eventsOf(job))
        if (e.name == "waiting" && e.a == seconds && e.b == qint64(reason))
            return true;
    return false;
}

TEST_F(LanesTest, ARateLimitOnOneLaneHoldsEveryLaneForItsWait) {
    for (int i = 1; i <= 3; ++i)
        m_emu->put_file("/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    DbxTestClock clock;
    HeldWaits held(*m_sleeps);
    m_emu->add_fault(Fault::rate_limit("/2/files/download", 30));
    signIn();
    startLanes(3);
    const QString down = localFolder("down");
    const quint64 first = m_lanes->enqueue(downloadJob("/f1.txt", down));
    ASSERT_TRUE(waitFor([&] { return waitedFor(*m_lrec, first, 30, WFLaneWait::RateLimit); }));

    // The other lanes take their jobs, and send nothing while the gate is closed.
    const quint64 second = m_lanes->enqueue(downloadJob("/f2.txt", down));
    const quint64 third = m_lanes->enqueue(downloadJob("/f3.txt", down));
    ASSERT_TRUE(waitFor([&] {
        return waitedFor(*m_lrec, second, 30, WFLaneWait::RateLimit) &&
               waitedFor(*m_lrec, third, 30, WFLaneWait::RateLimit);
    }));
    EXPECT_EQ(m_lanes->runningCount(), 3);
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), 1u);

    clock.advance(30);
    held.release();
    ASSERT_TRUE(waitFor([&] { return m_lrec->doneCount() == 3; }));
    for (quint64 id : {first, second, third}) {
        EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
        EXPECT_TRUE(m_lrec->orderIsSound(id));
    }
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), 4u);
}

TEST_F(LanesTest, AWaitToResendCountsDownWithItsReason) {
    m_emu->put_file("/a.txt", std::string(5000, 'a'));
    m_emu->add_fault(Fault::make("/2/files/download", FaultAction::drop_before));
    signIn();
    startLanes(1);
    const quint64 id = m_lanes->enqueue(downloadJob("/a.txt", localFolder("down")));
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    std::vector<std::pair<qint64, qint64>> waits;
    for (const auto &e : m_lrec->eventsOf(id))
        if (e.name == "waiting")
            waits.emplace_back(e.a, e.b);
    const qint64 retry = qint64(WFLaneWait::Retry);
    EXPECT_EQ(waits, (std::vector<std::pair<qint64, qint64>>{{2, retry}, {1, retry}}));
}

TEST_F(LanesTest, ATableEntryDownloadsInOneRequestAndAChangedFileSaysSo) {
    m_emu->put_file("/a.txt", "listed");
    m_emu->put_file("/b.txt", "listed too");
    signIn();
    startLanes(2);
    const QString down = localFolder("down");
    const WFLaneJob a = downloadJob("/a.txt", down);
    const WFLaneJob b = downloadJob("/b.txt", down);
    m_emu->put_file("/b.txt", "changed since"); // a new revision after the listing
    m_emu->clear_log();
    const quint64 ia = m_lanes->enqueue(a);
    const quint64 ib = m_lanes->enqueue(b);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(ia) && m_lrec->done(ib); }));
    ASSERT_FALSE(m_lrec->failed(ia)) << m_lrec->error(ia);
    EXPECT_EQ(m_lrec->result<WFDownloadResult>(ia).rev, a.rev);
    EXPECT_FALSE(m_lrec->result<WFDownloadResult>(ia).changed);
    EXPECT_EQ(m_lrec->status(ib), int(DBX_ERR_CONFLICT));
    EXPECT_TRUE(m_lrec->result<WFDownloadResult>(ib).changed);
    EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral("/b.txt")));
    EXPECT_EQ(partFiles(down), 0);
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 0u);
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), 2u);
}

// The process's peak resident memory, in KiB.
long peakKb() {
    FILE *f = std::fopen("/proc/self/status", "re");
    long kb = -1;
    char line[256];
    static const char kField[] = "VmHWM:";
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, kField, sizeof kField - 1) == 0) {
            char *end = nullptr;
            const long value = std::strtol(line + sizeof kField - 1, &end, 10);
            if (end != line + sizeof kField - 1)
                kb = value;
            break;
        }
    }
    if (f)
        (void)std::fclose(f); // read only
    return kb;
}

class BigFileTest : public LanesTest {
protected:
    void moveBothWays(qint64 size);
};

// A download of an emulator file of zeros and an upload of a sparse local
// file of zeros, both of `size` bytes, on two lanes at once.
void BigFileTest::moveBothWays(qint64 size) {
    struct statvfs sv;
    if (::statvfs(m_tmp.path().c_str(), &sv) == 0 &&
        double(sv.f_bavail) * double(sv.f_frsize) < double(size) * 1.5)
        GTEST_SKIP() << "not enough room for the downloaded file";
    signIn();
    startLanes(2);
    const QString down = localFolder("down");
    const long before = peakKb();
    const std::string name = "/z" + std::to_string(size);
    ASSERT_TRUE(m_emu->put_zero_file(name, uint64_t(size)));
    const quint64 got = m_lanes->enqueue(downloadJob(name, down));
    // A sparse local file: its size costs no disk.
    const std::string local = m_tmp.file("up" + std::to_string(size));
    const int fd = ::open(local.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ASSERT_EQ(::close(fd), 0);
    WFLaneJob up = uploadJob(QString::fromStdString(local), QStringLiteral("/up/"));
    const quint64 sent = m_lanes->enqueue(up);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(got) && m_lrec->done(sent); }, 280000));

    ASSERT_FALSE(m_lrec->failed(got)) << m_lrec->error(got);
    const WFDownloadResult down_result = m_lrec->result<WFDownloadResult>(got);
    EXPECT_EQ(down_result.size, size);
    EXPECT_EQ(QFileInfo(down_result.localPath).size(), size);
    const auto progress = m_lrec->progressOf(got);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().second, size) << "the whole size, past 32 bits";
    EXPECT_EQ(partFiles(down), 0);

    ASSERT_FALSE(m_lrec->failed(sent)) << m_lrec->error(sent);
    EXPECT_EQ(qint64(m_lrec->result<WFUploadResult>(sent).entry.size()), size);
    const auto there = m_emu->metadata("/up/up" + std::to_string(size));
    ASSERT_TRUE(there);
    EXPECT_EQ(there->content_hash, m_emu->metadata(name)->content_hash);
    // Neither side holds a file in memory: the emulator keeps zeros as a count.
    EXPECT_LT(peakKb() - before, 512L * 1024) << "KiB more at the peak";
}

TEST_F(BigFileTest, AFileJustPastTwoGibibytesMovesBothWays) {
    moveBothWays((qint64(1) << 31) + 1);
}

TEST_F(BigFileTest, AFileJustPastFourGibibytesMovesBothWays) {
    moveBothWays((qint64(1) << 32) + 1);
}

} // namespace
} // namespace wftest
