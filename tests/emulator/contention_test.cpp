// Write contention: commits into the account hold its namespace lock for the commit time; one
// that cannot get the lock within its wait is answered 429 too_many_write_operations, a batch of
// moves, copies or deletes fails such entries alone, and a batch finish of sessions holds the lock
// once for all its entries. Tests see the lock taken through commits_pending(), never by timing.
#include "tests/emulator/control_fixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace wftest {
namespace {

// Compared byte for byte with the whole answer, so the single dot after the slash depends on
// options() setting summary_dots to 1.
const std::string kRefused = "{\"error_summary\": \"too_many_write_operations/.\", \"error\": "
                             "{\"reason\": {\".tag\": \"too_many_write_operations\"}}}";

// Most tests here follow one pattern: set() fixes how long the lock is held and waited for, a call
// on another thread takes it, pending() confirms that it is taken, and only then do the competing
// calls go out from the test thread.
class EmuContention : public EmulatorControlTest {
protected:
    // Starts from the base class's options, which keep the control listener on for ctl(). With the
    // number of dots fixed, expect_refused() can compare the status line and the body exactly.
    wfemu::Options options() const override {
        wfemu::Options o = EmulatorControlTest::options();
        o.summary_dots = 1;
        return o;
    }
    // Both values are in milliseconds. A wait of 0 refuses a commit at once when the lock is
    // taken; -1 derives the wait as twice the commit time.
    void set(int commit_ms, int wait_ms) {
        m_emu->set_commit(wfemu::CommitSettings{commit_ms, wait_ms});
    }
    HttpAnswer call(const std::string &route, const std::string &json) {
        return rpc(api(), route, ca(), m_tokens.access_token, json);
    }
    HttpAnswer up(const std::string &route, const std::string &arg, const std::string &body) {
        return content_call(content(), route, ca(), m_tokens.access_token, arg, body);
    }
    HttpAnswer upload(const std::string &path, const std::string &body) {
        return up("/2/files/upload", "{\"path\": \"" + path + "\"}", body);
    }
    // Path and body are captured by value, as the caller's temporaries are gone before the thread
    // uses them. The returned future blocks in its destructor, so it must be kept: dropping it
    // would make the upload synchronous. It also means a test that leaves early through an ASSERT
    // still waits for its upload.
    std::future<HttpAnswer> upload_async(const std::string &path, const std::string &body) {
        return std::async(std::launch::async, [this, path, body] { return upload(path, body); });
    }
    // Waits (bounded) until n commits hold the account's lock or wait for it.
    bool pending(int n) {
        // The 60 seconds only keep a broken test from hanging; no test expects anything to take
        // that long.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The count must equal n at the moment of a poll. A hold that begins and ends between two
        // polls is missed, and the loop then runs to its deadline, so commit times have to be well
        // above the 1 ms sleep.
        while (m_emu->commits_pending() != n) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void expect_refused(const HttpAnswer &a, const std::string &what) {
        EXPECT_EQ(a.status, 429) << what << " " << a.body;
        // The reason text after the code exists in HTTP/1.1 but not in HTTP/2, so this check needs
        // calls made over HTTP/1.1.
        EXPECT_EQ(a.status_line, "HTTP/1.1 429 too_many_write_operations/.") << what;
        EXPECT_EQ(a.header("Retry-After"), "1") << what;
        EXPECT_EQ(a.header("Content-Type"), "application/json") << what;
        EXPECT_EQ(a.body, kRefused) << what;
    }
    // A closed session holding body, ready for a finish.
    std::string closed_session(const std::string &body) {
        // Closing at the start means no append is needed: the finish can follow with an offset
        // equal to the body's size.
        HttpAnswer a = up("/2/files/upload_session/start", "{\"close\": true}", body);
        EXPECT_EQ(a.status, 200) << a.body;
        return jfield(a.body, "session_id");
    }
    // The size must be the number of bytes the session holds, such as 7 for "session". The result
    // serves both as one element of a finish batch and as the whole argument of a single finish.
    // Nothing is escaped, so ids and paths must be plain text.
    std::string batch_entry(const std::string &id, size_t size, const std::string &path) {
        return "{\"cursor\": {\"session_id\": \"" + id + "\", \"offset\": " + std::to_string(size) +
               "}, \"commit\": {\"path\": \"" + path + "\"}}";
    }
};

TEST_F(EmuContention, TwoOverlappingUploadsGiveOne429AndOneSuccess) {
    set(200, 0);
    auto first = upload_async("/a.txt", "first");
    // Without this check the second upload could reach the lock first, and the wrong one would be
    // refused.
    ASSERT_TRUE(pending(1));
    HttpAnswer second = upload("/b.txt", "second");
    expect_refused(second, "the second upload");
    HttpAnswer a = first.get();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(m_emu->read_file("/a.txt").value_or(""), "first");
    EXPECT_FALSE(m_emu->exists("/b.txt"));
    // The lock went with the first commit: sent again, the second goes through.
    EXPECT_EQ(m_emu->commits_pending(), 0);
    EXPECT_EQ(upload("/b.txt", "second").status, 200);
    // The first upload, the refused one and the repeat make three: a refused request is logged as
    // well.
    EXPECT_EQ(m_emu->log_for("/2/files/upload").size(), 3u);
}

TEST_F(EmuContention, ACommitWaitsForTheLockUpToItsBound) {
    // By default a commit waits up to twice the commit time: the second gets the lock when the
    // first lets it go.
    set(200, -1);
    // With a commit time of 200 and a wait of -1 the second commit may wait 400 ms, which covers
    // the at most 200 ms left of the first one's hold.
    auto first = upload_async("/a.txt", "first");
    ASSERT_TRUE(pending(1));
    auto second = upload_async("/b.txt", "second");
    ASSERT_TRUE(pending(2));
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    EXPECT_TRUE(m_emu->exists("/a.txt") && m_emu->exists("/b.txt"));
    // A wait shorter than what is left of the other's hold ends in the 429.
    set(400, 100);
    // This hold lasts 400 ms and the wait only 100, so the next upload gives up while the first
    // still has the lock, provided it arrives within roughly the first 300 ms.
    first = upload_async("/c.txt", "first");
    ASSERT_TRUE(pending(1));
    expect_refused(upload("/d.txt", "second"), "after waiting");
    EXPECT_EQ(first.get().status, 200);
    EXPECT_FALSE(m_emu->exists("/d.txt"));
}

TEST_F(EmuContention, AFinishBatchOf100EntriesHoldsTheLockOnce) {
    set(200, 0);
    HttpAnswer a = call("/2/files/upload_session/start_batch", "{\"num_sessions\": 100}");
    ASSERT_EQ(a.status, 200) << a.body;
    std::string entries;
    std::vector<std::string> ids;
    // Each id runs from its prefix up to the closing quote. Searching on from at + 1 steps past
    // the current match.
    for (size_t at = a.body.find("pid_upload_session:"); at != std::string::npos;
         at = a.body.find("pid_upload_session:", at + 1))
        ids.push_back(a.body.substr(at, a.body.find('"', at) - at));
    ASSERT_EQ(ids.size(), 100u);
    // Each session gets its own content and is closed by its only append. The bodies differ in
    // length, "file 0" having 6 bytes and "file 99" 7, so every offset comes from body.size().
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string body = "file " + std::to_string(i);
        HttpAnswer ap =
            up("/2/files/upload_session/append_v2",
               "{\"cursor\": {\"session_id\": \"" + ids[i] + "\", \"offset\": 0}, \"close\": true}",
               body);
        ASSERT_EQ(ap.status, 200) << ap.body;
        entries +=
            (i ? ", " : "") + batch_entry(ids[i], body.size(), "/batch/f" + std::to_string(i));
    }
    // The lambda captures entries by reference, so entries must stay unchanged until batch.get().
    // Being declared later, the future is destroyed first and joins its thread before entries goes
    // away.
    auto batch = std::async(std::launch::async, [&] {
        return call("/2/files/upload_session/finish_batch_v2", "{\"entries\": [" + entries + "]}");
    });
    // The count is 1, not 100: the whole batch is a single pending commit.
    ASSERT_TRUE(pending(1));
    // The batch holds the lock over all its entries: a single upload meanwhile is refused.
    expect_refused(upload("/single.txt", "x"), "an upload during the batch");
    a = batch.get();
    ASSERT_EQ(a.status, 200) << a.body;
    size_t successes = 0;
    for (size_t at = a.body.find("{\".tag\": \"success\""); at != std::string::npos;
         at = a.body.find("{\".tag\": \"success\"", at + 1))
        ++successes;
    EXPECT_EQ(successes, 100u);
    EXPECT_EQ(a.body.find("failure"), std::string::npos) << a.body;
    EXPECT_EQ(m_emu->list("/batch").size(), 100u);
    EXPECT_EQ(m_emu->read_file("/batch/f99").value_or(""), "file 99");
}

TEST_F(EmuContention, EveryWriteWaitsForTheLockAndReadsDoNot) {
    m_emu->put_file("/k/keep.txt", "keep");
    m_emu->put_folder("/k/dir");
    // Both sessions are filled and closed before the lock is taken, so that the finish calls below
    // have nothing wrong with them but the lock.
    const std::string finish_id = closed_session("session");
    const std::string batch_id = closed_session("batched");
    set(3000, 0);
    // The 3000 ms hold has to outlast every call down to the last batch check. The
    // commits_pending() check after the batches fails if it did not.
    auto held = upload_async("/held.txt", "held");
    ASSERT_TRUE(pending(1));
    struct Case {
        std::string route, arg, body; // a body (even empty) makes it a content call
        // Chooses the kind of call: with true, arg travels in a header and body is the payload;
        // with false, arg is itself the JSON body and the body member is ignored.
        bool content;
        bool write;
    } cases[] = {
        {"/2/files/upload", "{\"path\": \"/k/new.txt\"}", "new", true, true},
        {"/2/files/upload_session/finish", batch_entry(finish_id, 7, "/k/finished.txt"), "", true,
         true},
        {"/2/files/upload_session/finish_batch_v2",
         "{\"entries\": [" + batch_entry(batch_id, 7, "/k/batched.txt") + "]}", "", false, true},
        {"/2/files/create_folder_v2", "{\"path\": \"/k/made\"}", "", false, true},
        {"/2/files/delete_v2", "{\"path\": \"/k/keep.txt\"}", "", false, true},
        {"/2/files/move_v2", "{\"from_path\": \"/k/keep.txt\", \"to_path\": \"/k/moved.txt\"}", "",
         false, true},
        {"/2/files/copy_v2", "{\"from_path\": \"/k/keep.txt\", \"to_path\": \"/k/copied.txt\"}", "",
         false, true},
        // Reads, session starts and appends are served while the lock is taken.
        {"/2/files/list_folder", "{\"path\": \"/k\"}", "", false, false},
        {"/2/files/list_folder/get_latest_cursor", "{\"path\": \"/k\"}", "", false, false},
        {"/2/files/get_metadata", "{\"path\": \"/k/keep.txt\"}", "", false, false},
        {"/2/files/search_v2", "{\"query\": \"keep\"}", "", false, false},
        {"/2/files/download", "{\"path\": \"/k/keep.txt\"}", "", true, false},
        {"/2/files/upload_session/start", "{}", "part", true, false},
        {"/2/files/upload_session/start_batch", "{\"num_sessions\": 2}", "", false, false},
        {"/2/users/get_space_usage", "null", "", false, false},
    };
    // With a wait of 0 each write is refused at once, so the loop uses up little of the hold.
    for (const auto &c : cases) {
        HttpAnswer a = c.content ? up(c.route, c.arg, c.body) : call(c.route, c.arg);
        if (c.write)
            expect_refused(a, c.route);
        else
            EXPECT_EQ(a.status, 200) << c.route << " " << a.body;
    }
    // The appends of a session started now.
    HttpAnswer s = up("/2/files/upload_session/start", "{}", "");
    // This append stands outside the table because its session id is known only at run time.
    EXPECT_EQ(up("/2/files/upload_session/append_v2",
                 "{\"cursor\": {\"session_id\": \"" + jfield(s.body, "session_id") +
                     "\", \"offset\": 0}}",
                 "more")
                  .status,
              200);
    // The batches of moves, copies and deletes answer with a job whose entries failed alone.
    const std::string failed = "{\".tag\": \"complete\", \"entries\": [{\".tag\": \"failure\", "
                               "\"failure\": {\".tag\": \"too_many_write_operations\"}}]}";
    // The route starts the job and check is the matching route that reports on it. Each arg has
    // exactly one entry, so the one failure in the expected text is the entire list.
    struct Batch {
        std::string route, check, arg;
    } batches[] = {
        {"/2/files/copy_batch_v2", "/2/files/copy_batch/check_v2",
         "{\"entries\": [{\"from_path\": \"/k/keep.txt\", \"to_path\": \"/k/c.txt\"}]}"},
        {"/2/files/move_batch_v2", "/2/files/move_batch/check_v2",
         "{\"entries\": [{\"from_path\": \"/k/keep.txt\", \"to_path\": \"/k/m.txt\"}]}"},
        {"/2/files/delete_batch", "/2/files/delete_batch/check",
         "{\"entries\": [{\"path\": \"/k/keep.txt\"}]}"},
    };
    for (const auto &b : batches) {
        HttpAnswer a = call(b.route, b.arg);
        // The batch call itself succeeds even though the lock is taken; the refusal shows only in
        // the job's entries.
        ASSERT_EQ(a.status, 200) << b.route << " " << a.body;
        // The job is asked about once, without polling, so it must already be complete by this
        // call.
        a = call(b.check, "{\"async_job_id\": \"" + jfield(a.body, "async_job_id") + "\"}");
        EXPECT_EQ(a.body, failed) << b.route;
    }
    // All of that within the one hold, which changed nothing but the held upload's file.
    EXPECT_EQ(m_emu->commits_pending(), 1);
    EXPECT_EQ(held.get().status, 200);
    std::vector<std::string> names;
    for (const auto &m : m_emu->list("/k"))
        names.push_back(m.name);
    // No new, finished, batched, made, moved or copied name may appear, and keep.txt must have
    // survived the delete and the move. The comparison also fixes the order of the listing.
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "keep.txt"}));
    EXPECT_EQ(m_emu->read_file("/held.txt").value_or(""), "held");
}

TEST_F(EmuContention, EachEntryOfARelocationBatchCommitsOnItsOwn) {
    m_emu->put_file("/k/a.txt", "a");
    m_emu->put_file("/k/b.txt", "b");
    set(200, -1);
    HttpAnswer a = call("/2/files/copy_batch_v2",
                        "{\"entries\": [{\"from_path\": \"/k/a.txt\", \"to_path\": \"/c/a.txt\"}, "
                        "{\"from_path\": \"/k/b.txt\", \"to_path\": \"/c/b.txt\"}]}");
    ASSERT_EQ(a.status, 200) << a.body;
    a = call("/2/files/copy_batch/check_v2",
             "{\"async_job_id\": \"" + jfield(a.body, "async_job_id") + "\"}");
    // Searching backwards from position 0 is a "starts with" test. Only the beginning is fixed,
    // since the first entry's own data follows the tag.
    EXPECT_EQ(a.body.rfind("{\".tag\": \"complete\", \"entries\": [{\".tag\": \"success\"", 0), 0u)
        << a.body;
    EXPECT_EQ(a.body.find("failure"), std::string::npos) << a.body;
    EXPECT_TRUE(m_emu->exists("/c/a.txt") && m_emu->exists("/c/b.txt"));
    EXPECT_EQ(m_emu->commits_pending(), 0);
}

TEST_F(EmuContention, TheControlRouteSetsTheCommitTime) {
    // The cases run in order against one emulator, so each answer depends on the ones before. An
    // unset wait is reported as twice the commit time: 30 gives 60. A set wait of 45 stays when
    // the commit time becomes 50, and null unsets it again, giving 100. Inserting or moving a case
    // changes the answers expected after it.
    struct Case {
        std::string body;
        long status;
        std::string answer;
    } cases[] = {
        {"{\"commit_ms\": 30}", 200, "{\"commit_ms\": 30, \"wait_ms\": 60}"},
        {"{\"wait_ms\": 45}", 200, "{\"commit_ms\": 30, \"wait_ms\": 45}"},
        {"{}", 200, "{\"commit_ms\": 30, \"wait_ms\": 45}"}, // members left out keep their value
        {"{\"commit_ms\": 50}", 200, "{\"commit_ms\": 50, \"wait_ms\": 45}"},
        {"{\"wait_ms\": null}", 200, "{\"commit_ms\": 50, \"wait_ms\": 100}"},
        {"{\"commit_ms\": 60001}", 400, ""},
        {"{\"wait_ms\": 60001}", 400, ""},
        {"{\"commit_ms\": -1}", 400, ""},
        {"{\"commit_ms\": \"30\"}", 400, ""},
        {"{\"commit\": 30}", 400, ""},
        {"{\"commit_ms\": 0}", 200, "{\"commit_ms\": 0, \"wait_ms\": 0}"},
    };
    for (const auto &c : cases) {
        HttpAnswer a = ctl("/control/commit", c.body);
        EXPECT_EQ(a.status, c.status) << c.body << " " << a.body;
        if (c.status == 200)
            EXPECT_EQ(a.body, c.answer) << c.body;
        else
            EXPECT_FALSE(jfield(a.body, "error").empty()) << c.body << " " << a.body;
    }
    EXPECT_EQ(m_emu->commit().commit_ms, 0);
    // The route reports the resulting wait, 0, while the stored setting is still -1, meaning
    // "derive it from the commit time".
    EXPECT_EQ(m_emu->commit().wait_ms, -1);
}

TEST_F(EmuContention, StoppingTheEmulatorEndsHeldAndWaitingCommits) {
    set(60000, 60000);
    auto first = upload_async("/a.txt", "a");
    ASSERT_TRUE(pending(1));
    auto second = upload_async("/b.txt", "b");
    ASSERT_TRUE(pending(2));
    auto t0 = std::chrono::steady_clock::now();
    m_emu->stop();
    // The limit lies well below the 60 second hold and wait, so a stop() that sat out either of
    // them would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    // The calls only have to return; what they answer when the emulator stops under them is not
    // checked.
    first.get();
    second.get();
}

} // namespace
} // namespace wftest
