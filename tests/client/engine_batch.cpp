// Small uploads in batches: whole files in closed sessions sent in
// parallel, one finish_batch_v2 for their commits, answered per entry.
#include "tests/client/engine_common.h"

#include "client/dbx_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

// Used both to aim faults at the route and to count its calls in the emulator's log, so it has to
// equal the path the client requests.
constexpr const char *kBatch = "/2/files/upload_session/finish_batch_v2";
constexpr const char *kStart = "/2/files/upload_session/start";

// A file sent and ready for the batch; owns the texts an entry points at.
struct Sent {
    // Batch entries hold pointers into these members, so a Sent must stay in place and unchanged
    // until the batch is finished.
    std::string remote, bytes;
    char session[DBX_SESSION_ID_SIZE] = "";
    char computed[DBX_HASH_HEX_SIZE] = "";
    // Starts at a value other than DBX_OK, so a file whose send was never reached fails the check
    // after the threads are joined.
    int code = -1;
};

// The callback's answer for one entry, with the name copied into a string; it stays empty when the
// entry came without metadata.
struct Outcome {
    size_t index;
    int code;
    std::string name;
};

// Collects answers in the order of the callbacks, which lets a test check that they follow the
// order of the entries.
struct Outcomes {
    std::vector<Outcome> got;
    // Static, so that it can be passed as a plain function pointer; the collecting object travels
    // through `user`.
    static void fn(void *user, size_t index, dbx_code code, const dbx_meta *meta, const char *) {
        static_cast<Outcomes *>(user)->got.push_back(
            {index, code, meta ? std::string(meta->name) : std::string()});
    }
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const Outcome &o : got)
            out.push_back(o.code);
        return out;
    }
};

// The usual path is files() to make contents, send() to upload each one, entries() to describe
// them, then finish() to commit them through the fixture's context.
class EngineBatch : public EngineTest {
protected:
    // Sends the file through ctx as a whole closed session.
    void send(dbx_ctx *ctx, Sent *s) {
        // The counter gives each local file its own name, even when several threads call send() at
        // the same moment.
        const std::string local = m_tmp.path() + "/" + std::to_string(m_serial++);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading.
        std::ofstream(local, std::ios::binary) << s->bytes;
        const int fd = open(local.c_str(), O_RDONLY | O_CLOEXEC);
        // A failure here leaves only this function; the code stays at -1, which the caller
        // notices.
        ASSERT_GE(fd, 0);
        dbx_resp_guard r;
        s->code = dbx_batch_send(ctx, fd, static_cast<double>(s->bytes.size()), s->session,
                                 s->computed, nullptr, nullptr, &r.resp);
        (void)close(fd); // opened for reading only
    }
    // The entries borrow the session, hash and path of each Sent. The vector passed in must
    // outlive them and must not be resized in between.
    std::vector<dbx_batch_entry> entries(std::vector<Sent> &files, int mode = DBX_CONFLICT_FAIL) {
        std::vector<dbx_batch_entry> out;
        for (Sent &s : files)
            out.push_back({s.session, static_cast<double>(s.bytes.size()), s.computed,
                           s.remote.c_str(), mode, 1700000000});
        return out;
    }
    dbx_code finish(const std::vector<dbx_batch_entry> &e, Outcomes *out) {
        // Drops what an earlier call left in the shared response before it is filled again.
        dbx_resp_free(&m_resp);
        return dbx_batch_finish(m_ctx, e.data(), e.size(), Outcomes::fn, out, &m_resp);
    }
    // Lengths grow by 37 bytes and the contents differ by seed: file 0 has 1000 bytes, file 39 has
    // 2443. Mixed-up sessions or sizes would therefore show in the contents.
    std::vector<Sent> files(int n, const std::string &prefix) {
        std::vector<Sent> out(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            out[i].remote = prefix + std::to_string(i) + ".txt";
            out[i].bytes = pattern(1000 + static_cast<size_t>(i) * 37, static_cast<unsigned>(i));
        }
        return out;
    }

    // Files are sent from several threads at once.
    std::atomic<int> m_serial{0};
};

TEST_F(EngineBatch, SmallFilesGoUpWholeInParallelAndCommitInOneBatch) {
    m_emu->set_commit(wfemu::CommitSettings{30, -1});
    std::vector<Sent> all = files(40, "/small/f");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // Contexts are made on the main thread because other_context() appends to m_others without
        // a lock; each worker then uses a context of its own.
        dbx_ctx *c = other_context();
        // The loop variables are captured by value since they change while the thread runs. The
        // vector is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t, c] {
            // A stride of four gives each file to exactly one thread: thread 1 takes files 1, 5, 9
            // and so on up to 37, ten in total.
            for (size_t i = static_cast<size_t>(t); i < all.size(); i += 4)
                send(c, &all[i]);
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (const Sent &s : all) {
        ASSERT_EQ(s.code, DBX_OK) << s.remote;
        EXPECT_EQ(s.computed, wfemu::content_hash(s.bytes));
    }
    Outcomes out;
    EXPECT_EQ(finish(entries(all), &out), DBX_OK) << m_resp.message;
    ASSERT_EQ(out.got.size(), all.size());
    for (size_t i = 0; i < all.size(); i++) {
        // Answers must come back in the order of the entries, although the files were sent in a
        // mixed order.
        EXPECT_EQ(out.got[i].index, i);
        EXPECT_EQ(out.got[i].code, DBX_OK);
        EXPECT_EQ(m_emu->read_file(all[i].remote), all[i].bytes);
    }
    const auto starts = m_emu->log_for(kStart);
    ASSERT_EQ(starts.size(), all.size());
    EXPECT_NE(starts[0].arg.find("\"close\":true"), std::string::npos);
    EXPECT_EQ(m_emu->log_for(kBatch).size(), 1u) << "one commit for all";
    EXPECT_TRUE(m_emu->log_for("/2/files/upload").empty());
}

// Each file meets a different situation at its path, and one refused entry must not affect its
// neighbours.
TEST_F(EngineBatch, EveryEntryIsAnsweredAsASingleFinishWouldBe) {
    std::vector<Sent> all = files(5, "/e");
    all[1].remote = "/taken.txt"; // another file is there
    all[2].remote = "/same.txt";  // the same content is there already
    all[4].remote = "/folder";    // a folder is there, replace asked
    ASSERT_TRUE(m_emu->put_file("/taken.txt", "someone else's"));
    ASSERT_TRUE(m_emu->put_file("/same.txt", all[2].bytes));
    ASSERT_TRUE(m_emu->put_folder("/folder"));
    for (Sent &s : all)
        send(m_ctx, &s);
    std::vector<dbx_batch_entry> e = entries(all);
    // Replaced after sending, so the batch names a session the emulator does not know; entry 3
    // must then fail with a conflict.
    e[3].session_id = "pid_upload_session:unknown"; // a lost session, nothing at its path
    e[4].mode = DBX_CONFLICT_REPLACE;
    Outcomes out;
    // The call as a whole succeeds although three entries fail: their errors are reported only
    // through the callback.
    EXPECT_EQ(finish(e, &out), DBX_OK);
    EXPECT_EQ(out.codes(), (std::vector<int>{DBX_OK, DBX_ERR_EXISTS, DBX_OK, DBX_ERR_CONFLICT,
                                             DBX_ERR_CONFLICT}));
    EXPECT_EQ(out.got[0].name, "e0.txt");
    // Identical content already at the path counts as success and still comes with metadata.
    EXPECT_EQ(out.got[2].name, "same.txt");
    EXPECT_EQ(m_emu->read_file("/taken.txt"), "someone else's");
    EXPECT_FALSE(m_emu->exists("/e3.txt"));
}

TEST_F(EngineBatch, EntriesMeetingTheLockGoAgainAfterTheBackOff) {
    std::vector<Sent> all = files(1, "/c");
    send(m_ctx, &all[0]);
    // The whole batch is refused once, then its entry alone.
    m_emu->add_fault(Fault::rate_limit(kBatch, 1, true));
    Fault entry = wfcore::respond(kBatch, 200,
                                  "{\"entries\": [{\".tag\": \"failure\", \"failure\": {\".tag\": "
                                  "\"too_many_write_operations\"}}]}");
    // The first call of the route is taken by the rate limit above, so this answer is given to the
    // second.
    entry.nth = 2;
    m_emu->add_fault(entry);
    Outcomes out;
    EXPECT_EQ(finish(entries(all), &out), DBX_OK) << m_resp.message;
    EXPECT_EQ(out.codes(), std::vector<int>{DBX_OK});
    EXPECT_EQ(m_emu->read_file("/c0.txt"), all[0].bytes);
    // The first call is refused as a whole, the second is answered with 200 but refuses its entry
    // inside the body, and the third commits it.
    EXPECT_EQ(statuses(kBatch), (std::vector<int>{429, 200, 200}));
    // The wait after the entry's own refusal is again one second, not two.
    EXPECT_EQ(m_sleeps.waits(), (std::vector<double>{1.0, 1.0}));
}

// The client can't tell the two cases apart from the failed call alone. It looks each path up and
// commits again only what is not there, so the batch route is called once in the first case and
// twice in the second.
TEST_F(EngineBatch, ALostAnswerOfTheWholeBatchIsSettledEntryByEntry) {
    struct Case {
        const char *label;
        FaultAction action;
        size_t batches; // calls of the batch route in all
    } const cases[] = {
        {"committed, answer lost", FaultAction::drop_response, 1},
        {"never arrived", FaultAction::drop_before, 2},
    };
    // Gives each case its own paths; files left by the first case would otherwise be found by the
    // lookups of the second.
    int round = 0;
    for (const Case &c : cases) {
        std::vector<Sent> all = files(3, "/lost" + std::to_string(round++) + "-");
        for (Sent &s : all)
            send(m_ctx, &s);
        m_emu->clear_faults();
        // The calls counted below must be those of this case's finish, without the ones from an
        // earlier round.
        m_emu->clear_log();
        m_emu->add_fault(Fault::make(kBatch, c.action));
        // A new connection: libcurl would send again by itself on a reused
        // one that closed without answering.
        fresh_context();
        Outcomes out;
        EXPECT_EQ(finish(entries(all), &out), DBX_OK) << c.label << ": " << m_resp.message;
        EXPECT_EQ(out.codes(), std::vector<int>(3, DBX_OK)) << c.label;
        EXPECT_EQ(m_emu->log_for(kBatch).size(), c.batches) << c.label;
        // One lookup for each of the three entries, whether or not the batch had arrived.
        EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 3u) << c.label;
        for (const Sent &s : all)
            EXPECT_EQ(m_emu->read_file(s.remote), s.bytes) << c.label;
    }
}

} // namespace
} // namespace wftest
