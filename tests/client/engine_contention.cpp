// The two reasons of a 429: the account's rate limit holds every request at
// the shared gate, a collision of writes at the account's lock holds only
// the write that met it, which is sent again after a growing back-off.
#include "tests/client/engine_common.h"

#include "client/dbx_ops.h"

#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace wftest {
namespace {

using wfemu::Fault;

// Adds a gate and a test clock to the engine fixture. Recorded sleeps move the clock forward, so
// waiting takes no real time yet still lets the gate's closing time run out.
class EngineContention : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A fatal assertion in the base's SetUp only returns from that function, so this one has
        // to check before it uses m_ctx.
        if (HasFatalFailure())
            return;
        m_gate = dbx_gate_new();
        ASSERT_NE(m_gate, nullptr);
        dbx_set_gate(m_ctx, m_gate);
        // Without this hook a recorded sleep would leave the test clock where it is.
        m_sleeps.on_sleep = [this](double seconds) { m_clock.advance(seconds); };
    }
    void TearDown() override {
        // The contexts go before the gate they point at.
        release_contexts();
        dbx_gate_free(m_gate);
        // The base releases the contexts again, but by then m_ctx is null and m_others is empty.
        EngineTest::TearDown();
    }
    std::string local_file(const std::string &name, const std::string &bytes) {
        const std::string path = m_tmp.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Adds up the recorded sleeps, so the total does not depend on whether a wait was taken at
    // once or in pieces.
    double waited() const {
        const std::vector<double> w = m_sleeps.waits();
        return std::accumulate(w.begin(), w.end(), 0.0);
    }

    DbxTestClock m_clock;
    dbx_gate *m_gate = nullptr;
};

// The wait is Retry-After, taken as at least 1, doubled for each further try and capped at 30; a
// Retry-After above the cap is kept as it is. So 3 seconds at the second try give 6, the sixth try
// after 1 second gives 30 instead of 32, and 60 stays 60. Forty tries check that the doubling does
// not overflow.
TEST(WriteWait, StartsAtTheRetryAfterAndDoubles) {
    struct Case {
        int tries;
        int32_t retry_after;
        int32_t wait;
    } const cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 4}, {5, 1, 16},  {6, 1, 30}, {40, 1, 30},
                       {1, 0, 1}, {2, 0, 2}, {2, 3, 6}, {1, 60, 60}, {3, 60, 60}};
    for (const Case &c : cases)
        EXPECT_EQ(dbx_write_wait(c.tries, c.retry_after), c.wait)
            << c.tries << " tries after Retry-After " << c.retry_after;
}

TEST_F(EngineContention, OnlyTheAccountsRateLimitClosesTheGate) {
    ASSERT_TRUE(m_emu->put_file("/a.txt", "hello"));
    // A reading route serves for all three cases: the kind of 429 is decided by the answer, not by
    // the route that received it.
    const char *route = "/2/files/get_metadata";
    // This answer has no JSON and so no error tags; it must fall on the side of the rate limit,
    // which holds every request.
    Fault plain = wfcore::respond(route, 429, "Too many requests\n", "text/plain; charset=utf-8");
    plain.headers.emplace_back("Retry-After", "3");
    struct Case {
        const char *label;
        Fault fault;
        bool write;
        double closed_for;
    } const cases[] = {
        {"writes colliding", Fault::rate_limit(route, 1, true), true, 0},
        {"the account's rate limit", Fault::rate_limit(route, 4), false, 4},
        {"a plain-text 429 is the account's rate limit", plain, false, 3},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->add_fault(c.fault);
        dbx_resp_free(&m_resp);
        // All three cases return the same code, so a caller needs dbx_is_write_contention to tell
        // them apart.
        EXPECT_EQ(dbx_rpc(m_ctx, route, "{\"path\":\"/a.txt\"}", 0, &m_resp), DBX_ERR_RATE_LIMIT)
            << c.label;
        EXPECT_EQ(dbx_is_write_contention(&m_resp), c.write ? 1 : 0) << c.label;
        // For a rate limit the gate closes for exactly the Retry-After of the answer; for a
        // collision it stays open.
        EXPECT_DOUBLE_EQ(dbx_gate_left(m_gate), c.closed_for) << c.label;
        m_clock.advance(10); // the gate is open again for the next case
    }
}

// One context holds the account's lock with an upload, the fixture's context is refused while
// creating a folder, and a third one reads during that back-off.
TEST_F(EngineContention, ReadsGoOnWhileWritesCollide) {
    ASSERT_TRUE(m_emu->put_file("/r.txt", "read me"));
    m_emu->set_commit(wfemu::CommitSettings{400, 0});
    dbx_ctx *holder = other_context();
    dbx_ctx *reader = other_context();
    ASSERT_TRUE(holder && reader);
    // All three contexts share one gate. With separate gates the reads would pass in any case and
    // the test would prove nothing.
    dbx_set_gate(holder, m_gate);
    dbx_set_gate(reader, m_gate);
    const std::string held = local_file("held.txt", "holds the lock");
    int held_rc = -1;
    std::thread writer([&] {
        dbx_meta meta;
        dbx_resp_guard r;
        held_rc = dbx_upload_file(holder, held.c_str(), "/held.txt", DBX_CONFLICT_FAIL, nullptr,
                                  nullptr, &meta, &r.resp);
    });
    // The folder is created only once the upload's commit is pending; before that the creation
    // might succeed at the first try.
    ASSERT_TRUE(pending(1));

    // While the refused write waits out its back-off, another context reads.
    bool first = true;
    size_t waits_at_read = 0, waits_after_read = 0;
    int download_rc = -1, list_rc = -1;
    // Replaces the fixture's hook, so it must advance the clock itself. It runs inside
    // dbx_create_folder, between the refused request and the repeated one.
    m_sleeps.on_sleep = [&](double seconds) {
        if (!first) {
            m_clock.advance(seconds);
            return;
        }
        // Cleared before the reads, because a read that slept would enter this hook again.
        first = false;
        EXPECT_DOUBLE_EQ(dbx_gate_left(m_gate), 0.0) << "a collision closes no gate";
        // The number of recorded sleeps is taken before and after the reads; equal numbers mean
        // that neither of them waited.
        waits_at_read = m_sleeps.waits().size();
        char out[DBX_LOCAL_PATH_SIZE];
        dbx_meta meta;
        dbx_resp_guard r;
        download_rc = dbx_download_file(reader, "/r.txt", m_tmp.path().c_str(), DBX_CONFLICT_FAIL,
                                        nullptr, nullptr, out, &meta, &r.resp);
        int pages = 0, stopped = 0;
        dbx_resp_guard listed;
        list_rc = dbx_list_folder(reader, "", 0, nullptr, nullptr, &pages, &stopped, &listed.resp);
        waits_after_read = m_sleeps.waits().size();
        writer.join(); // the lock is free before the write is sent again
        m_clock.advance(seconds);
    };
    EXPECT_EQ(dbx_create_folder(m_ctx, "/made", &m_meta, &m_resp), DBX_OK) << m_resp.message;
    // Needed when the hook did not run: destroying a thread that is still joinable would end the
    // whole process.
    if (writer.joinable())
        writer.join();
    EXPECT_EQ(held_rc, DBX_OK);
    EXPECT_EQ(download_rc, DBX_OK);
    EXPECT_EQ(list_rc, DBX_OK);
    EXPECT_EQ(waits_after_read, waits_at_read) << "neither read waited";
    EXPECT_EQ(statuses("/2/files/create_folder_v2"), (std::vector<int>{429, 200}));
    EXPECT_EQ(m_sleeps.waits(), std::vector<double>{1.0}) << "the service's Retry-After";
    EXPECT_TRUE(m_emu->exists("/made"));
}

// Each route is refused twice and then let through, so the operation must succeed with waits of 1
// and 2 seconds. The cases run in order and depend on it: the copy takes the file that the move
// has just created.
TEST_F(EngineContention, EveryWriteMeetingTheLockIsSentAgainAfterAGrowingBackOff) {
    ASSERT_TRUE(m_emu->put_file("/move-me.txt", "m"));
    // Keeps the revision of the file, which the delete passes along.
    const auto gone = m_emu->put_file("/delete-me.txt", "d");
    ASSERT_TRUE(gone);
    const std::string up = local_file("up.txt", "up");
    struct Case {
        const char *route;
        std::function<int()> call;
        std::vector<double> waits; // one sleep per second where the wait is counted down
    } const cases[] = {
        {"/2/files/create_folder_v2",
         [&] { return dbx_create_folder(m_ctx, "/new", &m_meta, &m_resp); },
         {1, 2}},
        {"/2/files/delete_v2",
         [&] { return dbx_delete_file(m_ctx, "/delete-me.txt", gone->rev.c_str(), &m_resp); },
         {1, 2}},
        {"/2/files/move_v2",
         [&] { return dbx_relocate(m_ctx, 0, "/move-me.txt", "/moved.txt", 0, &m_meta, &m_resp); },
         {1, 2}},
        {"/2/files/copy_v2",
         [&] { return dbx_relocate(m_ctx, 1, "/moved.txt", "/copied.txt", 0, &m_meta, &m_resp); },
         {1, 2}},
        {"/2/files/upload",
         [&] {
             // An upload counts its wait down in sleeps of one second, so 1 and 2 seconds are
             // recorded as three sleeps of 1.
             return dbx_upload_file(m_ctx, up.c_str(), "/up.txt", DBX_CONFLICT_FAIL, nullptr,
                                    nullptr, &m_meta, &m_resp);
         },
         {1, 1, 1}},
    };
    for (const Case &c : cases) {
        // A recorder made anew for each case holds only that case's waits.
        DbxSleepRecorder sleeps;
        m_emu->clear_faults();
        Fault refused = Fault::rate_limit(c.route, 1, true);
        // Two refusals are enough to show the doubling, and the third call reaches the emulator's
        // real handler.
        refused.count = 2;
        m_emu->add_fault(refused);
        dbx_resp_free(&m_resp);
        EXPECT_EQ(c.call(), DBX_OK) << c.route << ": " << m_resp.message;
        EXPECT_EQ(statuses(c.route), (std::vector<int>{429, 429, 200})) << c.route;
        EXPECT_EQ(sleeps.waits(), c.waits) << c.route;
        // Even repeated collisions leave the gate open for other requests.
        EXPECT_DOUBLE_EQ(dbx_gate_left(m_gate), 0.0) << c.route;
    }
    // A final look at the emulator's files shows that the repeated requests took effect and did
    // not merely return success.
    EXPECT_FALSE(m_emu->exists("/delete-me.txt"));
    EXPECT_TRUE(m_emu->exists("/copied.txt"));
    EXPECT_TRUE(m_emu->exists("/up.txt"));
}

TEST_F(EngineContention, AWriteStillRefusedAfterItsTriesGivesUp) {
    Fault refused = Fault::rate_limit("/2/files/create_folder_v2", 1, true);
    // The fault does not run out, so the client's own limit has to end the loop.
    refused.count = -1;
    m_emu->add_fault(refused);
    EXPECT_EQ(dbx_create_folder(m_ctx, "/never", &m_meta, &m_resp), DBX_ERR_RATE_LIMIT);
    // One first request plus the retries, after which the rate-limit code reaches the caller.
    EXPECT_EQ(statuses("/2/files/create_folder_v2").size(), 1u + kDbxWriteRetries);
    // Five doubled waits make 31 seconds; none of them reaches the cap of 30.
    EXPECT_DOUBLE_EQ(waited(), 1 + 2 + 4 + 8 + 16);
}

} // namespace
} // namespace wftest
