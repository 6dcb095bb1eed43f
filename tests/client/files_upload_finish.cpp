// How a session upload ends when its last requests do not simply succeed:
// finish answers that are settled by a lookup, a 401 on an append or on the
// finish, and a finish whose answer was lost.
#include "tests/client/files_common.h"

#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::FilesTest;
using wftest::pattern;
using wftest::ProgressLog;

using wftest::kAppend;
using wftest::kFinish;
using wftest::MiB16;

const char *kLookup = "/2/files/get_metadata";
const char *kNotFound =
    R"({"error_summary": "path/not_found/..", "error": {".tag": "path", "path": {".tag": "not_found"}}})";

class FilesFinishTest : public FilesTest {
protected:
    static Fault unauthorized(const char *route, int nth, int count) {
        Fault f = Fault::http_status(route, 401);
        f.nth = nth;
        f.count = count;
        f.body =
            R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})";
        return f;
    }
};

TEST_F(FilesFinishTest, RefusedFinishIsSettledByALookup) {
    // What is at the path when the finish is refused: nothing, this very
    // file, or another one.
    enum There { kNothing, kSame, kOther };
    struct Case {
        const char *label;
        int mode;
        const char *body;
        There there;
        int code;
        const char *message; // nullptr: not checked
        size_t lookups;      // before the session and after the finish
    };
    const char *lost_session =
        R"({"error_summary": "lookup_failed/not_found/.", "error": {".tag": "lookup_failed", "lookup_failed": {".tag": "not_found"}}})";
    const char *closed_session =
        R"({"error_summary": "lookup_failed/closed/...", "error": {".tag": "lookup_failed", "lookup_failed": {".tag": "closed"}}})";
    const char *wrong_offset =
        R"({"error_summary": "lookup_failed/incorrect_offset/..", "error": {".tag": "lookup_failed", "lookup_failed": {".tag": "incorrect_offset", "correct_offset": 6}}})";
    const char *taken =
        R"({"error_summary": "path/conflict/file/..", "error": {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "file"}}}})";
    const char *busy =
        R"({"error_summary": "too_many_write_operations/", "error": {".tag": "too_many_write_operations"}})";
    const Case cases[] = {
        {"session lost, nothing there: the refusal stands", DBX_CONFLICT_FAIL, lost_session,
         kNothing, DBX_ERR_CONFLICT, "lookup_failed/not_found/.", 2},
        {"session closed, the file is there: done", DBX_CONFLICT_FAIL, closed_session, kSame,
         DBX_OK, "", 2},
        {"wrong offset, another file there", DBX_CONFLICT_REPLACE, wrong_offset, kOther,
         DBX_ERR_UNCONFIRMED, nullptr, 2},
        {"name taken by another file", DBX_CONFLICT_FAIL, taken, kOther, DBX_ERR_EXISTS, nullptr,
         2},
        {"name taken, replace mode", DBX_CONFLICT_REPLACE, taken, kOther, DBX_ERR_CONFLICT,
         "フォルダなど、入れ替えられない項目です", 2},
        {"name taken by this very file (keep both)", DBX_CONFLICT_KEEP_BOTH, taken, kSame, DBX_OK,
         "", 1},
        {"any other refusal: no lookup", DBX_CONFLICT_FAIL, busy, kSame, DBX_ERR_CONFLICT,
         "too_many_write_operations/", 1},
    };
    const std::string data = pattern(MiB16 + 1, 31);
    const std::string local = m_tmp.write("f", data);
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->remove("/f");
        m_emu->add_fault(wfcore::respond(kFinish, 409, c.body));
        // What the service holds when it refuses the finish. The check before
        // the session is told that nothing is there yet, as it would have
        // been a moment before.
        if (c.there != kNothing) {
            ASSERT_TRUE(m_emu->put_file("/f", c.there == kSame ? data : std::string("other")));
        }
        if (c.mode != DBX_CONFLICT_KEEP_BOTH)
            m_emu->add_fault(wfcore::respond(kLookup, 409, kNotFound));
        EXPECT_EQ(upload(local, "/f", c.mode), c.code) << c.label << ": " << m_resp.message;
        if (c.message) {
            EXPECT_STREQ(m_resp.message, c.message) << c.label;
        }
        EXPECT_EQ(count(kFinish), 1u) << c.label;
        EXPECT_EQ(count(kLookup), c.lookups) << c.label;
        if (c.code == DBX_OK) {
            EXPECT_STREQ(m_meta.content_hash, wfemu::content_hash(data).c_str()) << c.label;
        }
    }
}

TEST_F(FilesFinishTest, A401RefreshesOnceAndSendsTheSameRequestAgain) {
    struct Case {
        const char *label;
        Fault fault;
        Fault second; // route "" for none
        int code;
        size_t appends, finishes, refreshes;
    };
    Fault none;
    none.route = "";
    const Case cases[] = {
        {"an append", unauthorized(kAppend, 1, 1), none, DBX_OK, 3, 1, 1},
        {"the finish", unauthorized(kFinish, 1, 1), none, DBX_OK, 2, 2, 1},
        // Every chunk that got through earns a fresh refresh.
        {"an append, and the next one", unauthorized(kAppend, 1, 1), unauthorized(kAppend, 3, 1),
         DBX_OK, 4, 1, 2},
        {"an append, twice in a row", unauthorized(kAppend, 1, 2), none, DBX_ERR_AUTH, 2, 0, 1},
        {"the finish, twice in a row", unauthorized(kFinish, 1, 2), none, DBX_ERR_AUTH, 2, 2, 1},
    };
    const std::string data = pattern(MiB16 + 7, 33);
    const std::string local = m_tmp.write("f", data);
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->remove("/f");
        m_emu->add_fault(c.fault);
        if (!c.second.route.empty())
            m_emu->add_fault(c.second);
        EXPECT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL), c.code)
            << c.label << ": " << m_resp.message;
        EXPECT_EQ(count(kAppend), c.appends) << c.label;
        EXPECT_EQ(count(kFinish), c.finishes) << c.label;
        EXPECT_EQ(count("/oauth2/token"), c.refreshes) << c.label;
        EXPECT_EQ(m_emu->read_file("/f").value_or("") == data, c.code == DBX_OK) << c.label;
        EXPECT_TRUE(m_sleeps.waits().empty()) << c.label << ": a refresh is no reason to wait";
    }
}

TEST_F(FilesFinishTest, LostFinishLookedUpAsNotFoundIsSentAgain) {
    const std::string data = pattern(MiB16 + 3, 35);
    const std::string local = m_tmp.write("f", data);
    // The connection closes before the finish is carried out (twice, so that
    // libcurl's own resend on a reused connection is dropped too).
    Fault drop = Fault::make(kFinish, FaultAction::drop_before);
    drop.count = 2;
    m_emu->add_fault(drop);
    ProgressLog progress;
    ASSERT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_emu->read_file("/f").value_or(""), data);
    EXPECT_STREQ(m_meta.content_hash, wfemu::content_hash(data).c_str());
    EXPECT_FALSE(progress.wait_runs(-1).empty()) << "a back-off before the lookup";
    // Every finish that failed is followed by a lookup that finds nothing,
    // and that by the next finish; the last finish is answered.
    std::vector<wfemu::LoggedRequest> calls;
    for (const wfemu::LoggedRequest &r : m_emu->log())
        if (r.path == kFinish || r.path == kLookup)
            calls.push_back(r);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front().path, kLookup) << "the check before the session";
    EXPECT_EQ(calls.back().path, kFinish);
    EXPECT_EQ(calls.back().status, 200);
    size_t lookups_between = 0;
    for (size_t i = 1; i + 1 < calls.size(); i++) {
        if (calls[i].path != kLookup)
            continue;
        lookups_between++;
        EXPECT_EQ(calls[i].status, 409) << "looked up as not found";
        EXPECT_EQ(calls[i - 1].path, kFinish);
        EXPECT_EQ(calls[i + 1].path, kFinish) << "sent again after the lookup";
    }
    EXPECT_GE(lookups_between, 1u);
}

} // namespace
