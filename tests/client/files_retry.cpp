// The two retry rules of the transfers, the message writer and the
// no-overwrite placement, without a network where none is needed.
#include "tests/client/files_common.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using wftest::ProgressLog;

// One row for dbx_transfer_backoff. An answer of 1 means send again and 0 means give up. seconds
// is checked against the recorded sleeps and against the number of progress calls.
struct BackoffCase {
    const char *label;
    dbx_code code;
    int counter_before;
    int retry_after;
    int answer;
    int counter_after;
    int seconds; // one-second sleeps taken
};

// The counter is raised first and the wait is 2 to the new counter, capped at 30: from 3 it
// becomes 4 and waits 16 seconds, from 5 it becomes 6 and 64 is cut to 30. The ninth failure gives
// up. A Retry-After up to 300 replaces the computed wait; at 301 the failure is still counted but
// nothing is slept. Codes that are not transient leave the counter alone.
TEST(FilesBackoff, Table) {
    const BackoffCase cases[] = {
        {"first network failure waits 2", DBX_ERR_NETWORK, 0, 0, 1, 1, 2},
        {"time-out, fourth", DBX_ERR_TIMEOUT, 3, 0, 1, 4, 16},
        {"capped at 30", DBX_ERR_SERVER, 5, 0, 1, 6, 30},
        {"eighth still waits", DBX_ERR_RATE_LIMIT, 7, 0, 1, 8, 30},
        {"ninth gives up", DBX_ERR_NETWORK, 8, 0, 0, 9, 0},
        {"Retry-After takes the place", DBX_ERR_RATE_LIMIT, 0, 7, 1, 1, 7},
        {"Retry-After above 300 gives up", DBX_ERR_SERVER, 0, 301, 0, 1, 0},
        {"Retry-After of 300 is waited", DBX_ERR_SERVER, 0, 300, 1, 1, 300},
        {"not transient", DBX_ERR_CONFLICT, 0, 0, 0, 0, 0},
        {"cancelled is not transient", DBX_ERR_CANCELLED, 2, 0, 0, 2, 0},
    };
    for (const BackoffCase &c : cases) {
        DbxSleepRecorder sleeps;
        dbx_resp r;
        memset(&r, 0, sizeof(r));
        r.retry_after = c.retry_after;
        int counter = c.counter_before;
        ProgressLog progress;
        EXPECT_EQ(
            dbx_transfer_backoff(nullptr, c.code, &r, &counter, 1234, ProgressLog::fn, &progress),
            c.answer)
            << c.label;
        EXPECT_EQ(counter, c.counter_after) << c.label;
        EXPECT_EQ(sleeps.waits().size(), static_cast<size_t>(c.seconds)) << c.label;
        // The callback is asked before every second, with the position and -1.
        ASSERT_EQ(progress.calls.size(), static_cast<size_t>(c.seconds)) << c.label;
        for (const auto &call : progress.calls) {
            EXPECT_EQ(call.done, 1234);
            EXPECT_EQ(call.total, -1);
        }
    }
}

// The wait is made of one-second sleeps so that a raised hook can end it early. Counter 1 becomes
// 2, which asks for four seconds; one is slept and the answer is -1, which tells a cancel from
// giving up (0).
TEST(FilesBackoff, RaisedAbortHookEndsTheWait) {
    DbxSleepRecorder sleeps;
    dbx_ctx *ctx = dbx_new(nullptr, "/nonexistent/ca.pem");
    ASSERT_NE(ctx, nullptr);
    dbx_abort *abort = dbx_abort_new();
    dbx_set_abort(ctx, abort);
    // Raised during the second of four seconds.
    sleeps.on_sleep = [&](double) { dbx_abort_raise(abort); };
    dbx_resp r;
    memset(&r, 0, sizeof(r));
    int counter = 1;
    EXPECT_EQ(dbx_transfer_backoff(ctx, DBX_ERR_SERVER, &r, &counter, 0, nullptr, nullptr), -1);
    EXPECT_EQ(sleeps.waits().size(), 1u);
    // The hook is still raised, so the other rule must leave before its first second although
    // Retry-After asks for five. It answers a cancel with 0, not -1.
    r.retry_after = 5;
    int refreshed = 0;
    EXPECT_EQ(dbx_transfer_retry(ctx, DBX_ERR_RATE_LIMIT, &r, 0, &refreshed, nullptr, nullptr), 0);
    EXPECT_EQ(sleeps.waits().size(), 1u) << "a raised hook is not waited on";
    dbx_free(ctx);
    dbx_abort_free(abort);
}

TEST(FilesBackoff, CancelDuringTheWait) {
    DbxSleepRecorder sleeps;
    dbx_resp r;
    memset(&r, 0, sizeof(r));
    int counter = 2; // the next wait is 8 seconds
    ProgressLog progress;
    // The call is logged before this condition is asked, so the size is 4 during the fourth call.
    // That call comes before the fourth second: three have been slept and the other five are
    // skipped.
    progress.cancel_if = [&](double, double) { return progress.calls.size() == 4; };
    EXPECT_EQ(
        dbx_transfer_backoff(nullptr, DBX_ERR_NETWORK, &r, &counter, 0, ProgressLog::fn, &progress),
        -1);
    EXPECT_EQ(sleeps.waits().size(), 3u);
}

// Here the caller counts the attempts from 0 and the wait is 2 to the attempt: attempt 0 waits 1
// second, attempt 2 waits 4, attempt 3 gives up. Retry-After takes over as in the back-off, with
// the same limit of 300. A network failure gets 0 at once, because dbx_transfer_backoff deals with
// it.
TEST(FilesRetry, RateLimitAndOtherCodes) {
    struct Case {
        const char *label;
        dbx_code code;
        int attempt;
        int retry_after;
        int answer;
        int seconds;
    };
    const Case cases[] = {
        {"first rate limit waits 1", DBX_ERR_RATE_LIMIT, 0, 0, 1, 1},
        {"third waits 4", DBX_ERR_RATE_LIMIT, 2, 0, 1, 4},
        {"fourth gives up", DBX_ERR_RATE_LIMIT, 3, 0, 0, 0},
        {"Retry-After", DBX_ERR_RATE_LIMIT, 1, 5, 1, 5},
        {"Retry-After above 300", DBX_ERR_RATE_LIMIT, 0, 301, 0, 0},
        {"network is not this rule's", DBX_ERR_NETWORK, 0, 0, 0, 0},
        {"conflict", DBX_ERR_CONFLICT, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        DbxSleepRecorder sleeps;
        dbx_resp r;
        memset(&r, 0, sizeof(r));
        r.retry_after = c.retry_after;
        int refreshed = 0;
        ProgressLog progress;
        EXPECT_EQ(dbx_transfer_retry(nullptr, c.code, &r, c.attempt, &refreshed, ProgressLog::fn,
                                     &progress),
                  c.answer)
            << c.label;
        EXPECT_EQ(sleeps.waits().size(), static_cast<size_t>(c.seconds)) << c.label;
        // These waits report 0 and 0, not the position and -1 of the back-off, so a callback can
        // tell the two kinds apart.
        for (const auto &call : progress.calls) {
            EXPECT_EQ(call.done, 0) << c.label;
            EXPECT_EQ(call.total, 0) << c.label;
        }
    }
    // A cancel ends the wait with "do not send again".
    DbxSleepRecorder sleeps;
    dbx_resp r;
    memset(&r, 0, sizeof(r));
    r.retry_after = 10;
    int refreshed = 0;
    ProgressLog cancelling;
    cancelling.cancel_if = [](double, double) { return true; };
    EXPECT_EQ(dbx_transfer_retry(nullptr, DBX_ERR_RATE_LIMIT, &r, 0, &refreshed, ProgressLog::fn,
                                 &cancelling),
              0);
    EXPECT_TRUE(sleeps.waits().empty());
}

class FilesRetryAuth : public wftest::FilesTest {};

// The flag belongs to the caller and limits the refresh to one: the first 401 fetches a token,
// sets the flag and answers 1; the next finds it set and answers 0 without another token request.
TEST_F(FilesRetryAuth, OneRefreshAfterA401) {
    dbx_resp r;
    memset(&r, 0, sizeof(r));
    r.status = 401;
    int refreshed = 0;
    EXPECT_EQ(dbx_transfer_retry(m_ctx, DBX_ERR_AUTH, &r, 0, &refreshed, nullptr, nullptr), 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(count("/oauth2/token"), 1u);
    EXPECT_EQ(dbx_transfer_retry(m_ctx, DBX_ERR_AUTH, &r, 0, &refreshed, nullptr, nullptr), 0);
    EXPECT_EQ(count("/oauth2/token"), 1u) << "a refresh is tried once until the flag is cleared";
    // DBX_ERR_AUTH without a 401 (no refresh token held, for instance) is final.
    refreshed = 0;
    // The flag was cleared just above, so the 0 expected here comes from the missing 401 and not
    // from the earlier refresh.
    r.status = 0;
    EXPECT_EQ(dbx_transfer_retry(m_ctx, DBX_ERR_AUTH, &r, 0, &refreshed, nullptr, nullptr), 0);
    // A refresh token that is no longer valid: no resend.
    m_emu->revoke_all();
    r.status = 401;
    refreshed = 0;
    EXPECT_EQ(dbx_transfer_retry(m_ctx, DBX_ERR_AUTH, &r, 0, &refreshed, nullptr, nullptr), 0);
}

TEST(FilesMessage, TextAloneOrWithTheSystemError) {
    dbx_resp r;
    memset(&r, 0, sizeof(r));
    dbx_resp_set_message(&r, "一時ファイルを作れません", 0);
    EXPECT_STREQ(r.message, "一時ファイルを作れません");
    dbx_resp_set_message(&r, "一時ファイルを作れません", ENOSPC);
    EXPECT_EQ(std::string(r.message),
              std::string("一時ファイルを作れません: ") + wftest::errno_text(ENOSPC));
    dbx_resp_set_message(&r, std::string(400, 'x').c_str(), 0);
    EXPECT_EQ(strlen(r.message), 255u);
}

// A file system without hard links, such as a FAT drive.
int no_link(int, const char *, int, const char *, int) {
    // Fails the way linkat does, with -1 and the reason in errno. The placement has to go another
    // way on EPERM, since the same results are expected with and without links.
    errno = EPERM;
    return -1;
}

// The parameter is true when linking must fail. The replaced operations outlive a single test, so
// TearDown resets them for the tests that follow.
class FilesPlace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        dbx_file_ops ops{};
        if (GetParam())
            ops.link_at = no_link;
        dbx_test_set_file_ops(&ops);
    }
    void TearDown() override { dbx_test_set_file_ops(nullptr); }
    wftest::TempDir m_tmp;
};

// One temporary file serves three attempts in turn. The two refusals must leave it in place, or
// the third, to a free name, would have nothing to move.
TEST_P(FilesPlace, NeverOverwrites) {
    m_tmp.write(".wfdpart-abc123", "new");
    const char *tmp = ".wfdpart-abc123";
    const int dir = open(m_tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    m_tmp.write("taken", "old");
    EXPECT_EQ(dbx_place_file_at(dir, tmp, "taken"), EEXIST);
    EXPECT_EQ(m_tmp.read("taken"), "old");
    // A link to nothing counts as taken too. A check that follows links would find no file there
    // and treat the name as free.
    ASSERT_EQ(symlink("nowhere", m_tmp.file("link").c_str()), 0);
    EXPECT_EQ(dbx_place_file_at(dir, tmp, "link"), EEXIST);
    char target[PATH_MAX];
    EXPECT_EQ(readlink(m_tmp.file("link").c_str(), target, sizeof(target)), 7) << "link untouched";
    EXPECT_EQ(dbx_place_file_at(dir, tmp, "free"), 0);
    EXPECT_EQ(m_tmp.read("free"), "new");
    bool ok = true;
    m_tmp.read(".wfdpart-abc123", &ok);
    EXPECT_FALSE(ok) << "nothing is left under the temporary name";
    EXPECT_EQ(dbx_place_file_at(dir, "gone", "x"), ENOENT);
    m_tmp.read("x", &ok);
    EXPECT_FALSE(ok) << "no placeholder is left behind";
    EXPECT_EQ(close(dir), 0);
}

INSTANTIATE_TEST_SUITE_P(HardLinks, FilesPlace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "Unavailable" : "Available";
                         });

} // namespace
