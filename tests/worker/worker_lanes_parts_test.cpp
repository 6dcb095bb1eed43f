// Big files over several lanes: a download above the threshold goes as
// ranged parts written in place, a part that fails is fetched again alone and
// the file is verified and placed; an upload goes as pieces of a concurrent
// session, a piece that fails is sent again alone and the closing piece comes
// last; a cancel stops every part and leaves no temporary file.
#include "tests/worker/worker_lanes_fixture.h"

#include "client/dbx_parts.h"

#include <map>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

// Bytes that differ from block to block, so that a part written at the wrong
// place or hashed out of order shows.
std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

constexpr size_t kBig = (72u << 20) + 5; // above the 64 MiB threshold, not whole blocks

bool waitedToResend(const LanesRecorder &rec, quint64 job) {
    for (const auto &e : rec.eventsOf(job))
        if (e.name == "waiting" && e.b == qint64(WFLaneWait::Retry))
            return true;
    return false;
}

TEST_F(LanesTest, ABigDownloadGoesInPartsAndAPartThatFailsIsFetchedAgainAlone) {
    const std::string bytes = patterned(kBig);
    m_emu->put_file("/big.bin", bytes);
    // The third part asked for breaks off after its first byte (the parts
    // come in any order, and one of them is 5 bytes long).
    Fault broken = Fault::make("/2/files/download", FaultAction::drop_after_bytes);
    broken.nth = 3;
    broken.bytes = 1;
    m_emu->add_fault(broken);
    signIn();
    startLanes(8);
    const QString down = localFolder("down");
    const quint64 id = m_lanes->enqueue(downloadJob("/big.bin", down));
    ASSERT_TRUE(waitAll({id}, 120000));
    ASSERT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    EXPECT_TRUE(m_lrec->orderIsSound(id));

    const WFDownloadResult r = m_lrec->result<WFDownloadResult>(id);
    EXPECT_EQ(r.localPath, down + QStringLiteral("/big.bin"));
    EXPECT_EQ(r.size, qint64(kBig));
    EXPECT_EQ(r.contentHash.toStdString(), wfemu::content_hash(bytes));
    EXPECT_TRUE(m_tmp.read(down.toStdString() + "/big.bin") == bytes);
    EXPECT_EQ(partFiles(down), 0);
    const auto progress = m_lrec->progressOf(id);
    ASSERT_FALSE(progress.empty());
    for (const auto &p : progress)
        EXPECT_EQ(p.second, qint64(kBig)) << "the whole file's size, not a part's";

    // Each part once in its own range, and the broken one once more.
    dbx_part plan[DBX_PARTS_MAX];
    const int parts = dbx_parts_plan(double(kBig), 8, plan);
    ASSERT_GE(parts, 4);
    std::map<std::string, int> ranges;
    for (const auto &req : m_emu->log_for("/2/files/download"))
        ++ranges[req.header("Range")];
    EXPECT_EQ(int(ranges.size()), parts);
    int twice = 0;
    for (const auto &[range, n] : ranges) {
        EXPECT_FALSE(range.empty());
        EXPECT_LE(n, 2) << range;
        twice += n == 2 ? 1 : 0;
    }
    EXPECT_EQ(twice, 1);
    EXPECT_TRUE(waitedToResend(*m_lrec, id));
}

TEST_F(LanesTest, ABigDownloadWhosePartsDoNotAddUpIsNotPlaced) {
    m_emu->put_file("/big.bin", patterned(kBig));
    // One part's bytes are flipped on their way: only the joined hash can tell.
    Fault corrupt = Fault::make("/2/files/download", FaultAction::corrupt_byte);
    corrupt.nth = 2;
    corrupt.offset = 0; // the first byte: the parts come in any order, and one is 5 bytes long
    m_emu->add_fault(corrupt);
    signIn();
    startLanes(8);
    const QString down = localFolder("down");
    const quint64 id = m_lanes->enqueue(downloadJob("/big.bin", down));
    ASSERT_TRUE(waitAll({id}, 120000));
    EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_HASH_MISMATCH)) << m_lrec->error(id);
    EXPECT_TRUE(QDir(down).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(LanesTest, ACancelMidPartsStopsEveryPartAndLeavesNoTemporaryFile) {
    m_emu->put_zero_file("/big.bin", kBig);
    Fault held = Fault::make("/2/files/download", FaultAction::stall);
    held.count = -1;
    const int stall = m_emu->add_fault(held);
    signIn();
    startLanes(8);
    const QString down = localFolder("down");
    const quint64 id = m_lanes->enqueue(downloadJob("/big.bin", down));
    dbx_part plan[DBX_PARTS_MAX];
    const int parts = dbx_parts_plan(double(kBig), 8, plan);
    // Every part in the service at once, one file on several lanes.
    ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(stall) == parts; }));
    EXPECT_EQ(partFiles(down), 1);
    EXPECT_EQ(m_lanes->runningCount(), 1);
    m_lanes->cancel(id);
    ASSERT_TRUE(waitAll({id}));
    EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_CANCELLED));
    EXPECT_EQ(partFiles(down), 0);
    EXPECT_TRUE(waitFor([&] { return m_lanes->runningCount() == 0; }));

    // The lanes go on with fresh hooks.
    m_emu->clear_faults();
    m_emu->put_file("/small.txt", "s");
    const quint64 next = m_lanes->enqueue(downloadJob("/small.txt", down));
    ASSERT_TRUE(waitAll({next}));
    EXPECT_FALSE(m_lrec->failed(next)) << m_lrec->error(next);
}

TEST_F(LanesTest, ABigUploadGoesInPiecesOfAConcurrentSessionTheClosingOneLast) {
    const std::string bytes = patterned(kBig);
    const std::string local = m_tmp.write("big.bin", bytes);
    // The second piece is refused once before anything is carried out.
    Fault dropped = Fault::make("/2/files/upload_session/append_v2", FaultAction::drop_before);
    dropped.nth = 2;
    m_emu->add_fault(dropped);
    m_emu->put_folder("/Up");
    signIn();
    startLanes(8);
    const quint64 id =
        m_lanes->enqueue(uploadJob(QString::fromStdString(local), QStringLiteral("/Up/")));
    ASSERT_TRUE(waitAll({id}, 120000));
    ASSERT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
    const WFUploadResult r = m_lrec->result<WFUploadResult>(id);
    EXPECT_EQ(qint64(r.entry.size()), qint64(kBig));
    const auto there = m_emu->metadata("/Up/big.bin");
    ASSERT_TRUE(there);
    EXPECT_EQ(there->content_hash, wfemu::content_hash(bytes));

    const auto starts = m_emu->log_for("/2/files/upload_session/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NE(starts[0].arg.find("concurrent"), std::string::npos) << starts[0].arg;
    // 72 MiB of whole blocks in 16 MiB pieces (five), the 5-byte tail closing,
    // and the refused piece once more.
    const auto appends = m_emu->log_for("/2/files/upload_session/append_v2");
    ASSERT_EQ(appends.size(), 7u);
    std::map<std::string, int> sent;
    for (size_t i = 0; i < appends.size(); ++i) {
        const bool closing = appends[i].arg.find("\"close\":true") != std::string::npos;
        EXPECT_EQ(closing, i + 1 == appends.size()) << i << ": " << appends[i].arg;
        ++sent[appends[i].arg];
    }
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_EQ(appends.back().body_size, 5u);
    EXPECT_EQ(m_emu->log_for("/2/files/upload_session/finish_batch_v2").size(), 1u);
    EXPECT_EQ(m_emu->log_for("/2/files/upload_session/finish").size(), 0u);
}

} // namespace
} // namespace wftest
