// Big files over several connections: ranged parts of a download written in
// place and hashed per block, and the pieces of a concurrent upload session.
#include "tests/client/engine_common.h"

#include "client/dbx_parts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

// A double because the part functions take sizes and offsets as double, which holds whole numbers
// of bytes exactly far beyond these sizes.
constexpr double MiB = 1048576.0;
constexpr double kBlock = DBX_PART_BLOCK;

// Room for one digest per block, where a shorter last block counts as one: a length of kBlock + 5
// needs two digests.
std::vector<unsigned char> digest_room(double length) {
    return std::vector<unsigned char>(dbx_part_blocks(length) * DBX_DIGEST_SIZE);
}

// Concatenates the digests in the order of the parts in the file, not in the order they finished,
// and hashes them into one. This equals the content hash only if each part begins on a block
// boundary.
std::string join(const std::vector<std::vector<unsigned char>> &parts) {
    std::vector<unsigned char> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    char out[DBX_HASH_HEX_SIZE];
    EXPECT_EQ(dbx_hash_join(all.data(), all.size() / DBX_DIGEST_SIZE, out), 0);
    return out;
}

// Reads through a path of its own and not through the descriptor the parts were written to, whose
// position does not matter here.
std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A result of 0 parts means that the file is not split, either because it is no larger than 64 MiB
// or because only one slot is free. Sixteen slots still give eight parts.
TEST(EngineParts, APlanCutsWholeBlocksIntoAtMostEightPartsWithinTheFreeSlots) {
    struct Case {
        double size;
        int slots;
        int parts;
    } const cases[] = {
        {64 * MiB, 8, 0},    {64 * MiB + 1, 8, 6},   {64 * MiB + 1, 1, 0},
        {100 * MiB, 3, 3},   {100 * MiB, 4, 4},      {1024 * MiB, 8, 8},
        {1024 * MiB, 16, 8}, {1024 * MiB + 7, 8, 8}, {200 * MiB + 3, 5, 5},
    };
    for (const Case &c : cases) {
        // Sized for the largest plan, since the function gets no capacity to check against.
        dbx_part parts[DBX_PARTS_MAX];
        const int n = dbx_parts_plan(c.size, c.slots, parts);
        EXPECT_EQ(n, c.parts) << c.size << " bytes, " << c.slots << " slots";
        // The running end of the parts seen so far; each part must start exactly there, which
        // rules out gaps and overlaps.
        double at = 0;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(parts[i].offset, at);
            EXPECT_EQ(std::fmod(parts[i].offset, kBlock), 0);
            // Only the last part may end inside a block. For 64 MiB + 1 the odd byte has to land
            // there.
            if (i + 1 < n) {
                EXPECT_EQ(std::fmod(parts[i].length, kBlock), 0);
            }
            at += parts[i].length;
        }
        // With no parts there is nothing to add up, and the sum would be 0 instead of the size.
        if (n > 0) {
            EXPECT_EQ(at, c.size) << "the parts cover the file";
        }
    }
}

TEST(EngineParts, BlockDigestsJoinIntoTheContentHash) {
    // The service's published vector: the digests of three blocks.
    const char *hex[] = {"2a846fa617c3361fc117e1c5c1e1838c336b6a5cef982c1a2d9bdf68f2f1992a",
                         "c68469027410ea393eba6551b9fa1e26db775f00eae70a0c3c129a0011a39cf9",
                         "7376192de020925ce6c5ef5a8a0405e931b0a9a8c75517aacd9ca24a8a56818b"};
    // The function takes raw digests of 32 bytes, so each pair of hex digits is turned into one
    // byte.
    std::vector<unsigned char> raw;
    for (const char *h : hex)
        for (int i = 0; i < 32; i++)
            raw.push_back(
                static_cast<unsigned char>(std::stoi(std::string(h + 2 * i, 2), nullptr, 16)));
    char out[DBX_HASH_HEX_SIZE];
    ASSERT_EQ(dbx_hash_join(raw.data(), 3, out), 0);
    EXPECT_STREQ(out, "485291fa0ee50c016982abbfa943957bcd231aae0492ccbaa22c58e3997b35e0");
    // With no digests a null pointer is accepted, and the result is still a complete hash.
    ASSERT_EQ(dbx_hash_join(nullptr, 0, out), 0);
    EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Downloads single parts into a local file through one descriptor, with the digests of their
// blocks kept apart for join().
class EnginePartsNet : public EngineTest {
protected:
    int temp_fd() {
        m_file = m_tmp.path() + "/.wfdpart-test";
        // Truncation matters because the same path is opened again for each case, and bytes of an
        // earlier one could hide a part that was not written.
        const int fd = open(m_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // ASSERT can't be used in a function that returns a value, so the check is an EXPECT.
        EXPECT_GE(fd, 0);
        return fd;
    }
    // Fetches one part and sizes its digests to fit. It may run on several threads at once if each
    // has its own context and its own digests vector; the descriptor is shared.
    dbx_code part(dbx_ctx *ctx, const dbx_known_file &known, const dbx_part &p, int fd,
                  std::vector<unsigned char> *digests) {
        *digests = digest_room(p.length);
        dbx_resp_guard r;
        const dbx_code rc =
            dbx_download_part(ctx, "/big.bin", &known, &p, fd, digests->data(),
                              digests->size() / DBX_DIGEST_SIZE, nullptr, nullptr, &r.resp);
        // Parts are fetched from several threads at once.
        const std::lock_guard<std::mutex> hold(m_lastLock);
        // Copied before the guard releases the response at the end of the function.
        m_last = r.resp.message;
        return rc;
    }
    std::string m_file;
    std::mutex m_lastLock;
    std::string m_last; // the last part's message
};

// 72 MiB + 5 bytes are eighteen whole blocks and a short one, so the last part carries the odd
// bytes.
TEST_F(EnginePartsNet, PartsFetchedInParallelMakeTheFileAndItsContentHash) {
    const double size = 72 * MiB + 5;
    const auto meta = m_emu->put_zero_file("/big.bin", static_cast<uint64_t>(size));
    ASSERT_TRUE(meta);
    dbx_part plan[DBX_PARTS_MAX];
    const int n = dbx_parts_plan(size, 4, plan);
    // Fatal, because the thread count and the number of expected requests below follow from it.
    ASSERT_EQ(n, 4);
    const int fd = temp_fd();
    const dbx_known_file known{size, meta->rev.c_str(), nullptr};
    // Both vectors get their full size before the threads start. Each thread then writes only its
    // own element, which needs no lock; growing them meanwhile would move the elements.
    std::vector<std::vector<unsigned char>> digests(n);
    std::vector<int> codes(n, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++) {
        // Created here and not in the thread, since the list of contexts is not guarded.
        dbx_ctx *c = other_context();
        // All threads write through the same descriptor, each at its part's own offsets. The index
        // and the context are captured by value because they change with the loop.
        threads.emplace_back([&, i, c] { codes[i] = part(c, known, plan[i], fd, &digests[i]); });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(codes, std::vector<int>(n, DBX_OK));
    // The joined digests must equal the service's hash without the file being read again.
    EXPECT_EQ(join(digests), meta->content_hash);
    // The end of the file shows that no part wrote beyond the planned size.
    EXPECT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>(size));
    (void)close(fd); // what it holds is checked next
    const auto downloads = m_emu->log_for("/2/files/download");
    ASSERT_EQ(downloads.size(), 4u);
    for (const auto &r : downloads)
        EXPECT_EQ(r.status, 206);
}

// Five kinds of bad answer hit the second part while the first is already on disk. The first must
// stay valid, so that only the second has to be fetched again.
TEST_F(EnginePartsNet, AWrongAnswerToOnePartIsRefusedAndThatPartFetchedAgainAlone) {
    const std::string bytes = pattern(static_cast<size_t>(3 * kBlock + 5), 7);
    const auto meta = m_emu->put_file("/big.bin", bytes);
    ASSERT_TRUE(meta);
    const dbx_known_file known{static_cast<double>(bytes.size()), meta->rev.c_str(), nullptr};
    // The second part covers one whole block and the 5 bytes after it, so it has two digests and a
    // short end.
    const dbx_part parts[] = {{0, 2 * kBlock}, {2 * kBlock, kBlock + 5}};

    Fault shifted = Fault::make("/2/files/download", FaultAction::range_shift);
    shifted.shift = 4096;
    Fault padded = Fault::make("/2/files/download", FaultAction::pad_body);
    // The part asks for kBlock + 5 bytes, so this body is 495 bytes too long.
    padded.size = static_cast<uint64_t>(kBlock + 500);
    Fault dropped = Fault::make("/2/files/download", FaultAction::drop_after_bytes);
    // The connection breaks inside the part's first block, after some data has already arrived.
    dropped.bytes = 100000;
    Fault other_rev = Fault::make("/2/files/download", FaultAction::set_field);
    other_rev.field = "rev";
    // The value is JSON text, so the quotes belong to it.
    other_rev.value = "\"0123456789abcdef\"";
    struct Case {
        const char *label;
        Fault fault;
        dbx_code code;
        const char *message;
    } const cases[] = {
        {"the whole file", Fault::make("/2/files/download", FaultAction::range_ignore),
         DBX_ERR_BAD_RESPONSE, "サービスがファイルの別の部分を送ってきました"},
        {"another range", shifted, DBX_ERR_BAD_RESPONSE,
         "サービスがファイルの別の部分を送ってきました"},
        {"a longer body", padded, DBX_ERR_BAD_RESPONSE,
         "受信したデータが要求した範囲を超えています"},
        {"a dropped connection", dropped, DBX_ERR_NETWORK, nullptr},
        {"another revision", other_rev, DBX_ERR_CONFLICT, DBX_MSG_CHANGED},
    };
    for (const Case &c : cases) {
        const int fd = temp_fd();
        std::vector<std::vector<unsigned char>> digests(2);
        m_emu->clear_faults();
        // The table is const, so the position of the fault is set on a copy.
        Fault f = c.fault;
        // The count begins with the first part's request, which therefore passes; the repeated
        // request is the third and gets a normal answer.
        f.nth = 2; // the second part's first answer
        m_emu->add_fault(f);
        EXPECT_EQ(part(m_ctx, known, parts[0], fd, &digests[0]), DBX_OK) << c.label;
        EXPECT_EQ(part(m_ctx, known, parts[1], fd, &digests[1]), c.code) << c.label;
        // A null message means that the text is not compared: for a broken connection only the
        // code is fixed.
        if (c.message) {
            EXPECT_EQ(m_last, c.message) << c.label;
        }
        // Sent again alone, the part overwrites what came of the refused one.
        EXPECT_EQ(part(m_ctx, known, parts[1], fd, &digests[1]), DBX_OK) << c.label;
        (void)close(fd); // what it holds is checked next
        // part() replaces the digests at each call, so those of the refused attempt do not enter
        // the joined hash.
        EXPECT_EQ(join(digests), meta->content_hash) << c.label;
        EXPECT_EQ(read_all(m_file), bytes) << c.label;
    }
}

// Keeps a local file of three blocks and 5 bytes open for the whole test. send_pieces() brings it
// into a session and finish() commits that session under a name.
class EngineConcurrentNet : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure())
            return;
        m_bytes = pattern(static_cast<size_t>(3 * kBlock + 5), 9);
        m_local = m_tmp.path() + "/up.bin";
        std::ofstream(m_local, std::ios::binary) << m_bytes;
        // One descriptor serves all pieces, so reading must not depend on a shared file position.
        m_fd = open(m_local.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override {
        // Still -1 if SetUp stopped before the file was opened.
        if (m_fd >= 0)
            (void)close(m_fd); // opened for reading only
        EngineTest::TearDown();
    }
    // Start, the two whole-block pieces in parallel, the closing piece last;
    // the joined hash of every piece in `computed`.
    dbx_code send_pieces(char *session, std::string *computed) {
        dbx_resp_guard r;
        // Fills in the session id that the appends and the finish refer to, so it has to come
        // first.
        dbx_code rc = dbx_concurrent_start(m_ctx, session, &r.resp);
        if (rc != DBX_OK)
            return rc;
        // The first two pieces consist of whole blocks, two and one. The 5 bytes left over can
        // only go into the closing piece.
        const dbx_part pieces[] = {{0, 2 * kBlock}, {2 * kBlock, kBlock}, {3 * kBlock, 5}};
        std::vector<std::vector<unsigned char>> digests(3);
        // Only the two parallel pieces report here; the closing one returns its code through `rc`.
        std::vector<int> codes(2, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; i++) {
            dbx_ctx *c = other_context();
            // Allocated before the thread starts, because the thread writes through a raw pointer
            // into it.
            digests[i] = digest_room(pieces[i].length);
            threads.emplace_back([&, i, c] {
                dbx_resp_guard pr;
                codes[i] =
                    dbx_concurrent_append(c, session, m_fd, &pieces[i], 0, digests[i].data(),
                                          digests[i].size() / 32, nullptr, nullptr, &pr.resp);
            });
        }
        // Both pieces must have been answered before the closing one is sent, since nothing can be
        // appended to a closed session.
        for (std::thread &t : threads)
            t.join();
        // A failed piece ends the attempt before the session is closed around a gap; `computed` is
        // left untouched then.
        for (int code : codes)
            if (code != DBX_OK)
                return static_cast<dbx_code>(code);
        digests[2] = digest_room(5);
        // At most two attempts, the second only after a network error. The first may have arrived
        // although its answer was lost, so repeating it must also count as success.
        for (int attempt = 0; attempt < 2; attempt++) {
            dbx_resp_free(&r.resp);
            rc = dbx_concurrent_append(m_ctx, session, m_fd, &pieces[2], 1, digests[2].data(), 1,
                                       nullptr, nullptr, &r.resp);
            if (rc != DBX_ERR_NETWORK)
                break; // a lost answer of the closing piece is sent again
        }
        *computed = join(digests);
        // The code of the last closing attempt; `computed` is set even if that attempt failed.
        return rc;
    }
    // Commits the session with the full size and the expected hash. It can be called again with
    // other arguments, since the earlier response is released first.
    dbx_code finish(const char *session, const std::string &computed,
                    int mode = DBX_CONFLICT_FAIL) {
        dbx_resp_free(&m_resp);
        return dbx_concurrent_finish(m_ctx, session, "/up.bin", mode, 1700000000,
                                     static_cast<double>(m_bytes.size()), computed.c_str(), &m_meta,
                                     &m_resp);
    }

    std::string m_bytes, m_local;
    int m_fd = -1;
};

// Checks both the resulting file and the shape of the requests: an empty start marked as
// concurrent, and a finish that carries no data.
TEST_F(EngineConcurrentNet, PiecesSentInParallelAndTheClosingOneLastMakeTheFile) {
    char session[DBX_SESSION_ID_SIZE];
    std::string computed;
    ASSERT_EQ(send_pieces(session, &computed), DBX_OK);
    EXPECT_EQ(computed, wfemu::content_hash(m_bytes));
    EXPECT_EQ(finish(session, computed), DBX_OK) << m_resp.message;
    // The hash in the answer must equal the one computed from the pieces while sending.
    EXPECT_STREQ(m_meta.content_hash, computed.c_str());
    EXPECT_EQ(m_emu->read_file("/up.bin"), m_bytes);
    const auto start = m_emu->log_for("/2/files/upload_session/start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NE(start[0].arg.find("concurrent"), std::string::npos);
    EXPECT_EQ(start[0].body_size, 0u);
    const auto finishes = m_emu->log_for(kFinish);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].body_size, 0u);
    // The offset is the full length of the file: three blocks of 4194304 bytes and 5 more make
    // 12582917.
    EXPECT_NE(finishes[0].arg.find("\"offset\":12582917"), std::string::npos) << finishes[0].arg;
}

// Losing an answer must not turn finished work into an error, and a hash that differs must not be
// taken for success.
TEST_F(EngineConcurrentNet, LostAnswersAreSettledAndAWrongHashIsNotAccepted) {
    // The closing piece's answer and the finish's answer are lost.
    Fault closing = Fault::make(kAppend, FaultAction::drop_response);
    // The two parallel pieces are the first and second appends, in whichever order they arrive, so
    // the third is the closing one.
    closing.nth = 3;
    m_emu->add_fault(closing);
    m_emu->add_fault(Fault::make(kFinish, FaultAction::drop_response));
    char session[DBX_SESSION_ID_SIZE];
    std::string computed;
    ASSERT_EQ(send_pieces(session, &computed), DBX_OK);
    // Two parallel pieces and the closing piece sent twice.
    EXPECT_EQ(m_emu->log_for(kAppend).size(), 4u);
    // The commit happened but its answer was lost, and the call must still find out that the file
    // is there.
    EXPECT_EQ(finish(session, computed), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_emu->read_file("/up.bin"), m_bytes);

    // Another file holds the name: the session is refused there, and a hash
    // that is not the service's is not accepted.
    m_emu->clear_faults();
    ASSERT_TRUE(m_emu->put_file("/up.bin", "another file"));
    // A new session is needed, as the earlier one has been committed.
    ASSERT_EQ(send_pieces(session, &computed), DBX_OK);
    EXPECT_EQ(finish(session, computed), DBX_ERR_EXISTS);
    EXPECT_EQ(m_emu->read_file("/up.bin"), "another file");
    // As long as a real hash, so it is refused for its value and not for its form.
    const std::string wrong(64, 'a');
    // Uses the same session again after the refused finish, this time with replace, so that the
    // name in use no longer stands in the way and the hash decides.
    EXPECT_EQ(finish(session, wrong, DBX_CONFLICT_REPLACE), DBX_ERR_HASH_MISMATCH);
}

} // namespace
} // namespace wftest
