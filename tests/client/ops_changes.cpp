// Listings with options, cursors, change reports and the long poll against
// the emulator (whose polls wait a hundredth of their timeout).
#include "tests/client/ops_common.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::OpsTest;
using wftest::SeenEntries;

// The client hands a cursor back as heap text through a char **, and the caller has to free it.
// Tests pass &cursor.text and leave the freeing to the destructor, which also runs when a failed
// ASSERT returns early. Freeing null does nothing, so calls that hand out no cursor need no
// special case. Don't copy one of these: both copies would free the same text.
struct Cursor {
    char *text = nullptr;
    ~Cursor() { free(text); }
    void take(char *next) {
        free(text);
        text = next;
    }
};

class ChangesTest : public OpsTest {};

// Covers the life of a cursor: the listing hands it out, the first changes call reports two
// changes and hands out a second one, and asking with that one reports nothing. /other.txt and
// /other2.txt lie outside /T and must not show up at any step.
TEST_F(ChangesTest, RecursiveListingHandsOutTheWholeTreeAndItsCursor) {
    ASSERT_TRUE(m_emu->put_file("/T/a.txt", "a"));
    ASSERT_TRUE(m_emu->put_file("/T/sub/b.txt", "b"));
    ASSERT_TRUE(m_emu->put_file("/other.txt", "o"));
    dbx_list_opts opts{};
    opts.recursive = 1;
    opts.page_size = 2; // two pages for four items
    SeenEntries seen;
    Cursor cursor;
    // Starts at -1 so that the later 0 proves the call wrote it.
    int stopped = -1;
    ASSERT_EQ(dbx_list_folder_opts(m_ctx, "/T", &opts, SeenEntries::fn, SeenEntries::stop, &seen,
                                   &cursor.text, &stopped, &m_resp),
              DBX_OK)
        << m_resp.message;
    // Compared without sorting, so the order counts too: the listed folder itself comes first, and
    // a folder comes before what it holds.
    EXPECT_EQ(seen.paths(), (std::vector<std::string>{"/T", "/T/a.txt", "/T/sub", "/T/sub/b.txt"}));
    EXPECT_EQ(seen.stop_asked, 1); // before the further page
    EXPECT_EQ(stopped, 0);
    ASSERT_NE(cursor.text, nullptr);
    // The log is looked up by exact route. The second page was fetched from list_folder/continue,
    // so one entry is right here although two pages were read.
    auto first = m_emu->log_for("/2/files/list_folder");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].arg, R"({"path":"/T","recursive":true,"include_deleted":false,"limit":2})");

    // The kept cursor reports what changed since, removals included.
    ASSERT_TRUE(m_emu->put_file("/T/sub/new.txt", "n"));
    // A removal comes back as an entry tagged DBX_TAG_DELETED that still carries its path, which
    // is how a caller learns what to drop.
    ASSERT_TRUE(m_emu->remove("/T/a.txt"));
    ASSERT_TRUE(m_emu->put_file("/other2.txt", "not under /T"));
    SeenEntries changes;
    Cursor next;
    ASSERT_EQ(dbx_list_changes(m_ctx, cursor.text, nullptr, SeenEntries::fn, nullptr, &changes,
                               &next.text, nullptr, &m_resp),
              DBX_OK)
        << m_resp.message;
    // Three things changed after the cursor was made, but /other2.txt is out of scope. The
    // remaining two arrive in the order they happened: the new file, then the removal.
    ASSERT_EQ(changes.all.size(), 2u);
    EXPECT_EQ(changes.all[0].path, "/T/sub/new.txt");
    EXPECT_EQ(changes.all[0].tag, DBX_TAG_FILE);
    EXPECT_EQ(changes.all[1].path, "/T/a.txt");
    EXPECT_EQ(changes.all[1].tag, DBX_TAG_DELETED);
    ASSERT_NE(next.text, nullptr);

    // The second cursor stands behind both changes, so a call with it succeeds with no entries. If
    // it still stood at the old place, they would be reported twice.
    SeenEntries none;
    Cursor after;
    ASSERT_EQ(dbx_list_changes(m_ctx, next.text, nullptr, SeenEntries::fn, nullptr, &none,
                               &after.text, nullptr, &m_resp),
              DBX_OK);
    EXPECT_TRUE(none.all.empty());
}

// Five files in pages of 2 would take three pages. The stop check runs after the first page and
// ends the listing there: the call is still DBX_OK with stopped set, two entries were delivered
// and no continue request went out. The cursor stays null, so a listing read in part can't pass
// for a finished one.
TEST_F(ChangesTest, AStopLeavesNoCursor) {
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(m_emu->put_file("/S/f" + std::to_string(i), "x"));
    dbx_list_opts opts{};
    opts.page_size = 2;
    SeenEntries seen;
    // Makes SeenEntries::stop answer non-zero the first time it is asked.
    seen.stop_now = true;
    Cursor cursor;
    int stopped = 0;
    ASSERT_EQ(dbx_list_folder_opts(m_ctx, "/S", &opts, SeenEntries::fn, SeenEntries::stop, &seen,
                                   &cursor.text, &stopped, &m_resp),
              DBX_OK);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(seen.all.size(), 2u);
    EXPECT_EQ(cursor.text, nullptr);
    EXPECT_TRUE(m_emu->log_for("/2/files/list_folder/continue").empty());
}

// A latest cursor marks the present state without listing it, so old.txt, which was there before,
// is never reported. Without the recursive option, just the direct children of /W count: writing
// /W/deep/inner.txt reports the folder /W/deep, not the file inside it.
TEST_F(ChangesTest, LatestCursorSkipsTheListingAndOnlyOwnEntriesAreReported) {
    ASSERT_TRUE(m_emu->put_file("/W/old.txt", "o"));
    Cursor cursor;
    ASSERT_EQ(dbx_latest_cursor(m_ctx, "/W", nullptr, &cursor.text, &m_resp), DBX_OK)
        << m_resp.message;
    ASSERT_NE(cursor.text, nullptr);
    // A successful call leaves the response clear, not holding the 200 of its answer.
    EXPECT_EQ(m_resp.status, 0);
    ASSERT_TRUE(m_emu->put_file("/W/deep/inner.txt", "i")); // makes /W/deep, an own entry
    ASSERT_TRUE(m_emu->put_file("/W/new.txt", "n"));
    ASSERT_TRUE(m_emu->put_file("/elsewhere.txt", "e"));
    SeenEntries seen;
    Cursor next;
    ASSERT_EQ(dbx_list_changes(m_ctx, cursor.text, nullptr, SeenEntries::fn, nullptr, &seen,
                               &next.text, nullptr, &m_resp),
              DBX_OK);
    EXPECT_EQ(seen.paths(), (std::vector<std::string>{"/W/deep", "/W/new.txt"}));

    dbx_resp_free(&m_resp);
    // A missing folder and a stale cursor both come back as DBX_ERR_CONFLICT. The caller tells
    // them apart with dbx_folder_gone and dbx_is_reset; this is the first kind,
    // AStaleCursorIsAReset has the second.
    Cursor missing;
    EXPECT_EQ(dbx_latest_cursor(m_ctx, "/missing", nullptr, &missing.text, &m_resp),
              DBX_ERR_CONFLICT);
    EXPECT_EQ(missing.text, nullptr);
    EXPECT_NE(std::string(m_resp.message).find("path/not_found"), std::string::npos);
    EXPECT_EQ(dbx_folder_gone(&m_resp), 1);
    EXPECT_EQ(dbx_is_reset(&m_resp), 0);
}

TEST_F(ChangesTest, AStaleCursorIsAReset) {
    ASSERT_TRUE(m_emu->put_folder("/W"));
    Cursor cursor;
    ASSERT_EQ(dbx_latest_cursor(m_ctx, "/W", nullptr, &cursor.text, &m_resp), DBX_OK);
    // Every cursor given out before this is now refused, although /W itself still exists. That is
    // why the folder must not be taken for gone below.
    m_emu->invalidate_cursors();
    Cursor next;
    EXPECT_EQ(dbx_list_changes(m_ctx, cursor.text, nullptr, nullptr, nullptr, nullptr, &next.text,
                               nullptr, &m_resp),
              DBX_ERR_CONFLICT);
    EXPECT_EQ(dbx_is_reset(&m_resp), 1);
    EXPECT_EQ(dbx_folder_gone(&m_resp), 0);
    EXPECT_EQ(next.text, nullptr);
    dbx_resp_free(&m_resp);

    // Left uninitialised, so the check of reset also shows that dbx_longpoll fills the struct when
    // it fails.
    dbx_poll poll;
    EXPECT_EQ(dbx_longpoll(m_ctx, cursor.text, 30, nullptr, nullptr, &poll, &m_resp),
              DBX_ERR_CONFLICT);
    EXPECT_EQ(poll.reset, 1);
}

TEST_F(ChangesTest, NoRetryMeansOneRequest) {
    ASSERT_TRUE(m_emu->put_folder("/W"));
    Fault f = Fault::http_status("/2/files/list_folder/get_latest_cursor", 503);
    // -1 keeps the fault in force for all further requests, so no attempt can get through and the
    // log counts how many were made.
    f.count = -1;
    m_emu->add_fault(f);
    dbx_list_opts opts{};
    opts.no_retry = 1;
    Cursor cursor;
    EXPECT_EQ(dbx_latest_cursor(m_ctx, "/W", &opts, &cursor.text, &m_resp), DBX_ERR_SERVER);
    EXPECT_EQ(m_emu->log_for("/2/files/list_folder/get_latest_cursor").size(), 1u);
    // The single attempt is also not followed by a wait.
    EXPECT_TRUE(m_sleeps.waits().empty());
    dbx_resp_free(&m_resp);
    opts.no_retry = 0;
    EXPECT_EQ(dbx_latest_cursor(m_ctx, "/W", &opts, &cursor.text, &m_resp), DBX_ERR_SERVER);
    // The log was not cleared in between: 1 request from the call with no_retry and 4 from this
    // one, the first attempt and three retries.
    EXPECT_EQ(m_emu->log_for("/2/files/list_folder/get_latest_cursor").size(), 5u);
}

// A page answered with status 200 can still be unusable. Then the whole call fails with
// DBX_ERR_BAD_RESPONSE, no entry reaches the callback and no cursor is handed out.
TEST_F(ChangesTest, MalformedPagesAreRefusedByTheListingsRules) {
    ASSERT_TRUE(m_emu->put_file("/W/a.txt", "a"));
    struct Case {
        const char *label;
        const char *body;
        const char *message;
    };
    const Case cases[] = {
        {"fractional size",
         R"({"entries": [{".tag": "file", "name": "a", "size": 1.5}], "cursor": "c",)"
         R"( "has_more": false})",
         "項目の大きさが不正です"},
        {"negative size",
         R"({"entries": [{".tag": "file", "name": "a", "size": -1}], "cursor": "c",)"
         R"( "has_more": false})",
         "項目の大きさが不正です"},
        {"name cut by an escaped NUL",
         R"({"entries": [{".tag": "file", "name": "a\u0000.exe"}], "cursor": "c",)"
         R"( "has_more": false})",
         "保存できないファイル名です"},
        {"no cursor on the last page", R"({"entries": [], "has_more": false})", ""},
    };
    for (const Case &c : cases) {
        // Drops the answer of the case before, so that it can't be served in place of this one.
        m_emu->clear_faults();
        m_emu->add_fault(wfcore::respond("/2/files/list_folder", 200, c.body));
        SeenEntries seen;
        Cursor cursor;
        EXPECT_EQ(dbx_list_folder_opts(m_ctx, "/W", nullptr, SeenEntries::fn, nullptr, &seen,
                                       &cursor.text, nullptr, &m_resp),
                  DBX_ERR_BAD_RESPONSE)
            << c.label;
        EXPECT_STREQ(m_resp.message, c.message) << c.label;
        EXPECT_TRUE(seen.all.empty()) << c.label;
        EXPECT_EQ(cursor.text, nullptr) << c.label;
        dbx_resp_free(&m_resp);
    }
    // An escaped backslash before "u0000" is no NUL.
    m_emu->clear_faults();
    m_emu->add_fault(wfcore::respond(
        "/2/files/list_folder", 200,
        R"({"entries": [{".tag": "file", "name": "a\\u0000"}], "cursor": "c", "has_more": false})"));
    SeenEntries seen;
    Cursor cursor;
    ASSERT_EQ(dbx_list_folder_opts(m_ctx, "/W", nullptr, SeenEntries::fn, nullptr, &seen,
                                   &cursor.text, nullptr, &m_resp),
              DBX_OK);
    ASSERT_EQ(seen.all.size(), 1u);
    EXPECT_EQ(seen.all[0].name, "a\\u0000");
}

// Pages that hold nothing but promise more could keep a listing going forever. The client gives up
// after 100 of them, and until then the stop check can end the run.
TEST_F(ChangesTest, ARunOfEmptyPagesEndsAndCanBeStopped) {
    ASSERT_TRUE(m_emu->put_file("/W/a.txt", "a"));
    Cursor cursor;
    ASSERT_EQ(dbx_latest_cursor(m_ctx, "/W", nullptr, &cursor.text, &m_resp), DBX_OK);
    wfemu::Fault f = wfemu::Fault::make("/2/files/list_folder/continue", FaultAction::empty_page);
    // All continue requests get an empty page, so nothing but the client's own bound or a stop
    // ends the loop.
    f.count = -1;
    m_emu->add_fault(f);
    SeenEntries seen;
    Cursor next;
    EXPECT_EQ(dbx_list_changes(m_ctx, cursor.text, nullptr, SeenEntries::fn, SeenEntries::stop,
                               &seen, &next.text, nullptr, &m_resp),
              DBX_ERR_BAD_RESPONSE);
    EXPECT_STREQ(m_resp.message, "空のページが続いたため一覧の取得を打ち切りました");
    EXPECT_EQ(m_emu->log_for("/2/files/list_folder/continue").size(), 100u);
    // The check runs between pages, not before the first: 100 pages have 99 gaps.
    EXPECT_EQ(seen.stop_asked, 99);
    dbx_resp_free(&m_resp);

    SeenEntries stopping;
    stopping.stop_now = true;
    int stopped = 0;
    EXPECT_EQ(dbx_list_changes(m_ctx, cursor.text, nullptr, SeenEntries::fn, SeenEntries::stop,
                               &stopping, &next.text, &stopped, &m_resp),
              DBX_OK);
    EXPECT_EQ(stopped, 1);
    // Asked once, after the first empty page. A stop is a success, unlike running into the bound.
    EXPECT_EQ(stopping.stop_asked, 1);
}

class LongpollTest : public OpsTest {
protected:
    // Gives the cursor as a string that outlives the client's buffer, and leaves m_resp free for
    // the test. It uses EXPECT because ASSERT can't be used in a function that returns a value. If
    // no cursor came, the result is "", which dbx_longpoll refuses with DBX_ERR_INTERNAL, so the
    // test fails there as well.
    std::string cursor_of(const char *path) {
        Cursor c;
        EXPECT_EQ(dbx_latest_cursor(m_ctx, path, nullptr, &c.text, &m_resp), DBX_OK);
        std::string s = c.text ? c.text : "";
        dbx_resp_free(&m_resp);
        return s;
    }
};

TEST_F(LongpollTest, GoesToTheNotifyHostWithoutAToken) {
    ASSERT_TRUE(m_emu->put_folder("/W"));
    const std::string cursor = cursor_of("/W");
    dbx_poll poll;
    ASSERT_EQ(dbx_longpoll(m_ctx, cursor.c_str(), 30, nullptr, nullptr, &poll, &m_resp), DBX_OK)
        << m_resp.message;
    EXPECT_EQ(poll.changes, 0);
    EXPECT_EQ(poll.backoff, 0);
    auto calls = m_emu->log_for("/2/files/list_folder/longpoll");
    ASSERT_EQ(calls.size(), 1u);
    // The long poll has a listener of its own, and the request must reach that one without the
    // sign-in header.
    EXPECT_EQ(calls[0].listener, wfemu::Listener::notify);
    EXPECT_FALSE(calls[0].has_header("Authorization"));
    const std::string sent = "{\"cursor\":\"" + cursor + "\",\"timeout\":30}";
    // The check goes by size, so sent has to match the body in every character, with no spaces and
    // the keys spelled out.
    EXPECT_EQ(calls[0].body_size, sent.size());
    // A context without any token can poll, and a timeout below the service's
    // least is raised to it (the service refuses it otherwise).
    dbx_ctx *bare = dbx_new(nullptr, ca().c_str());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(dbx_longpoll(bare, cursor.c_str(), 10, nullptr, nullptr, &poll, &m_resp), DBX_OK);
    // The call before is an EXPECT, so this line is reached and the context freed even if the poll
    // failed.
    dbx_free(bare);
    calls = m_emu->log_for("/2/files/list_folder/longpoll");
    ASSERT_EQ(calls.size(), 2u);
    // The timeouts 10 and 30 both have two digits, so the size shows no more than the same form of
    // body. That the timeout was raised shows in the DBX_OK above.
    EXPECT_EQ(calls[1].body_size, sent.size());
}

TEST_F(LongpollTest, AnswersChangesAndBackoff) {
    ASSERT_TRUE(m_emu->put_folder("/W"));
    const std::string cursor = cursor_of("/W");
    // Writes the file once a poll is really waiting. Written earlier, the change would be answered
    // at once and the test would not show that a waiting poll is woken.
    std::thread change([this] {
        while (m_emu->longpolls_waiting() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_emu->put_file("/W/x.txt", "x");
    });
    dbx_poll poll;
    // 480 s would be 4.8 s here: the change must end the poll long before.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(dbx_longpoll(m_ctx, cursor.c_str(), 480, nullptr, nullptr, &poll, &m_resp), DBX_OK);
    change.join();
    EXPECT_EQ(poll.changes, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    wfemu::LongpollSettings s;
    s.backoff = 60;
    m_emu->set_longpoll(s);
    // A fresh cursor is needed: the first one stands before x.txt and would report that change at
    // once. From here nothing changes, so the poll runs out its scaled 0.3 s and brings just the
    // backoff.
    const std::string later = cursor_of("/W");
    ASSERT_EQ(dbx_longpoll(m_ctx, later.c_str(), 30, nullptr, nullptr, &poll, &m_resp), DBX_OK);
    EXPECT_EQ(poll.changes, 0);
    EXPECT_EQ(poll.backoff, 60);
}

TEST_F(LongpollTest, MalformedAnswersAndMissingArguments) {
    ASSERT_TRUE(m_emu->put_folder("/W"));
    const std::string cursor = cursor_of("/W");
    dbx_poll poll;
    // "changes" must be a boolean; the string "yes" makes the answer malformed. The answer serves
    // one request, so the next call gets the 409 added after it.
    m_emu->add_fault(
        wfcore::respond("/2/files/list_folder/longpoll", 200, R"({"changes": "yes"})"));
    EXPECT_EQ(dbx_longpoll(m_ctx, cursor.c_str(), 30, nullptr, nullptr, &poll, &m_resp),
              DBX_ERR_BAD_RESPONSE);
    m_emu->add_fault(wfcore::respond("/2/files/list_folder/longpoll", 409,
                                     R"({"error_summary": "other/", "error": {".tag": "other"}})"));
    EXPECT_EQ(dbx_longpoll(m_ctx, cursor.c_str(), 30, nullptr, nullptr, &poll, &m_resp),
              DBX_ERR_CONFLICT);
    // Not every conflict means the cursor is stale: the tag here is "other", so the caller is not
    // told to start over.
    EXPECT_EQ(poll.reset, 0);
    dbx_resp_free(&m_resp);
    // An empty cursor or a missing result struct is the caller's mistake, reported as
    // DBX_ERR_INTERNAL.
    EXPECT_EQ(dbx_longpoll(m_ctx, "", 30, nullptr, nullptr, &poll, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_longpoll(m_ctx, cursor.c_str(), 30, nullptr, nullptr, nullptr, &m_resp),
              DBX_ERR_INTERNAL);
}

TEST_F(LongpollTest, TheCancelCallbackEndsAWaitingPollPromptly) {
    ASSERT_TRUE(m_emu->put_folder("/W"));
    const std::string cursor = cursor_of("/W");
    // Atomic because the trigger thread sets it while the poll's callback reads it.
    std::atomic<bool> cancel{false};
    std::thread trigger([&] {
        while (m_emu->longpolls_waiting() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel = true;
    });
    // The lambda captures nothing, so it converts to the plain function pointer the client takes;
    // the flag travels through user. Non-zero asks for the cancel.
    auto fn = [](void *user, double, double) {
        return static_cast<std::atomic<bool> *>(user)->load() ? 1 : 0;
    };
    dbx_poll poll;
    const auto start = std::chrono::steady_clock::now();
    // 480 s scaled is 4.8 s; the cancel must not wait for it.
    EXPECT_EQ(dbx_longpoll(m_ctx, cursor.c_str(), 480, fn, &cancel, &poll, &m_resp),
              DBX_ERR_CANCELLED);
    trigger.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

// The limit is the client's own bound on the whole poll and must lie beyond the longest wait the
// service may take: the timeout in use plus the jitter. For 0 the timeout used is 30, so the limit
// must exceed 120; for 10000 it is 480, so it must exceed 570.
TEST(LongpollLimit, OutlastsTheTimeoutAndTheJitter) {
    for (int timeout : {0, 30, 100, 480, 10000}) {
        // The same clamping to 30 to 480 that the client is expected to apply, so the bound is
        // checked against the timeout in use and not the one asked for.
        const int used = timeout < 30 ? 30 : timeout > 480 ? 480 : timeout;
        EXPECT_GT(dbx_longpoll_limit(timeout), used + DBX_LONGPOLL_JITTER) << timeout;
        // The engine's 60-second silence rule must not be what ends a poll.
        EXPECT_GT(dbx_longpoll_limit(timeout), 60) << timeout;
    }
    EXPECT_EQ(DBX_LONGPOLL_JITTER, 90);
}

} // namespace

namespace {

TEST(NotifyOrigin, DefaultsToHttpsAndTakesTheTestOverride) {
    // Kept as a string, so the comparison at the end doesn't depend on what the returned pointer
    // shows after the override.
    const std::string effective = dbx_notify_origin();
    // rfind with position 0 matches at the start or not at all, which makes it a prefix check.
    EXPECT_EQ(effective.rfind("https://", 0), 0u);
    dbx_test_set_notify_origin("https://127.0.0.1:4");
    EXPECT_STREQ(dbx_notify_origin(), "https://127.0.0.1:4");
    EXPECT_NE(std::string(dbx_api_origin()), "https://127.0.0.1:4");
    // Null takes the override back. It is global to the process, so leaving it set would send the
    // polls of later tests to the wrong place.
    dbx_test_set_notify_origin(nullptr);
    EXPECT_EQ(std::string(dbx_notify_origin()), effective);
}

} // namespace
