// The emulator's listing routes: recursive listings, pages that keep their place while the folder
// changes, later changes and deleted entries, get_latest_cursor, and their errors.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <cjson/cJSON.h>

#include <string>
#include <vector>

namespace wftest {
namespace {

// One page of a listing as "<tag> <path_lower>" lines.
struct Page {
    long status = 0;
    std::string body;
    std::vector<std::string> entries;
    std::string cursor;
    bool has_more = false;
};

// An answer that is not JSON still gives a usable page. The cJSON lookups and type checks accept
// null, so the entries and the cursor stay empty, has_more stays false, and status and body are
// left for the caller's failure message.
Page parse_page(const HttpAnswer &a) {
    Page p;
    p.status = a.status;
    p.body = a.body;
    cJSON *j = cJSON_Parse(a.body.c_str());
    const cJSON *e;
    cJSON_ArrayForEach(e, cJSON_GetObjectItem(j, "entries")) {
        p.entries.push_back(std::string(cJSON_GetObjectItem(e, ".tag")->valuestring) + " " +
                            cJSON_GetObjectItem(e, "path_lower")->valuestring);
    }
    const cJSON *c = cJSON_GetObjectItem(j, "cursor");
    p.cursor = cJSON_IsString(c) ? c->valuestring : "";
    p.has_more = cJSON_IsTrue(cJSON_GetObjectItem(j, "has_more"));
    // Everything taken from the tree is already copied into the strings of p, so it can be freed
    // here.
    cJSON_Delete(j);
    return p;
}

class EmuList : public EmulatorTest {
protected:
    HttpAnswer call(const std::string &route, const std::string &json) {
        return rpc(api(), route, ca(), m_tokens.access_token, json);
    }
    Page first(const std::string &arg) { return parse_page(call("/2/files/list_folder", arg)); }
    // The cursor goes into the JSON text unescaped, so it must hold no quote or backslash. No
    // limit is sent: the page size of the first request has to travel in the cursor.
    Page next(const std::string &cursor) {
        return parse_page(
            call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}"));
    }
    // Every entry from the page p on until has_more is false; *cursor gets the last cursor.
    std::vector<std::string> drain(Page p, std::string *cursor = nullptr, int *pages = nullptr) {
        // p is a copy that moves from page to page. The count starts at 1 because the caller has
        // already fetched the first page.
        std::vector<std::string> all;
        int n = 1;
        for (;;) {
            // ASSERT_EQ returns without a value and so cannot be used in a function that returns a
            // list. The failure is recorded here and the loop left by hand, which hands back what
            // was gathered so far.
            EXPECT_EQ(p.status, 200) << p.body;
            if (p.status != 200)
                break;
            all.insert(all.end(), p.entries.begin(), p.entries.end());
            if (!p.has_more)
                break;
            p = next(p.cursor);
            ++n;
        }
        if (cursor)
            *cursor = p.cursor;
        if (pages)
            *pages = n;
        return all;
    }
    // Five calls make eight items, because the parents /A, /A/B and /Z come into being with the
    // files put below them. The mixed case lets the tests see that entries carry the lower-case
    // path.
    void make_tree() {
        m_emu->put_file("/A/b.txt", "1");
        m_emu->put_file("/A/B/c.txt", "2");
        m_emu->put_folder("/A/B/D");
        m_emu->put_file("/a2.txt", "3");
        m_emu->put_file("/Z/y", "4");
    }
};

using Lines = std::vector<std::string>;

TEST_F(EmuList, RecursiveListsEveryDescendantParentsFirst) {
    make_tree();
    // A folder's whole subtree follows it before its next sibling. Plain sorting of the path
    // strings would differ: '.' sorts before '/', so /a/b.txt would land ahead of /a/b/c.txt.
    const Lines everything = {"folder /a",     "folder /a/b",  "file /a/b/c.txt", "folder /a/b/d",
                              "file /a/b.txt", "file /a2.txt", "folder /z",       "file /z/y"};
    // Whatever the page size, the same entries in the same order.
    for (int limit : {1, 2, 3, 2000}) {
        int pages = 0;
        Lines got = drain(first("{\"path\": \"\", \"recursive\": true, \"limit\": " +
                                std::to_string(limit) + "}"),
                          nullptr, &pages);
        EXPECT_EQ(got, everything) << "limit " << limit;
        // Eight entries divided by the limit, rounded up: 8, 4, 3 and 1 pages. Limits 1 and 2
        // divide evenly, so this also checks that a full last page says has_more false instead of
        // leading to an empty extra page.
        EXPECT_EQ(pages, limit >= 8 ? 1 : (8 + limit - 1) / limit) << "limit " << limit;
    }
    // Below the root the folder itself comes first.
    Lines got = drain(first("{\"path\": \"/A/B\", \"recursive\": true, \"limit\": 1}"));
    EXPECT_EQ(got, (Lines{"folder /a/b", "file /a/b/c.txt", "folder /a/b/d"}));
    // Without recursion neither the folder itself nor anything below its children is listed, so
    // /a/b/c.txt is absent.
    got = drain(first("{\"path\": \"/a\"}"));
    EXPECT_EQ(got, (Lines{"folder /a/b", "file /a/b.txt"}));
}

TEST_F(EmuList, RecursiveOnAFileOrAMissingPathIsALookupError) {
    make_tree();
    struct Case {
        std::string arg, summary;
    } cases[] = {
        {"{\"path\": \"/a2.txt\", \"recursive\": true}", "path/not_folder/"},
        {"{\"path\": \"/nothing\", \"recursive\": true}", "path/not_found/"},
        {"{\"path\": \"/A/\", \"recursive\": true}", "path/malformed_path/"},
    };
    for (const auto &c : cases) {
        HttpAnswer a = call("/2/files/list_folder", c.arg);
        EXPECT_EQ(a.status, 409) << c.arg;
        EXPECT_EQ(a.header("Content-Type"), "application/json");
        // The summary spells the nested error tags as a path; its dots vary, so summary_of takes
        // them off before the comparison.
        EXPECT_EQ(summary_of(a.body), c.summary) << a.body;
    }
    // The summary alone does not show the structured error, so one case is repeated to check the
    // nesting. A search is enough, since the error_summary in the same body varies.
    HttpAnswer a = call("/2/files/list_folder", "{\"path\": \"/a2.txt\", \"recursive\": true}");
    EXPECT_NE(a.body.find("\"error\": {\".tag\": \"path\", \"path\": {\".tag\": \"not_folder\"}}"),
              std::string::npos)
        << a.body;
}

// The page after a position whose item went away starts at the next name; nothing handed out
// before is handed out again, and what changed meanwhile is reported by the later changes.
TEST_F(EmuList, PagesKeepTheirPlaceWhileTheFolderChanges) {
    for (int i = 0; i < 8; ++i)
        m_emu->put_file("/L/f" + std::to_string(i), "x");
    Page p = first("{\"path\": \"/l\", \"limit\": 3}");
    // The steps below rest on f2 being the last entry handed out, so a different first page ends
    // the test.
    ASSERT_EQ(p.entries, (Lines{"file /l/f0", "file /l/f1", "file /l/f2"}));
    m_emu->remove("/L/f2"); // the position itself
    m_emu->remove("/L/f3");
    m_emu->put_file("/L/f0b", "x"); // before the position: not in this phase
    m_emu->put_file("/L/f5b", "x"); // after it: listed in order
    std::string cursor;
    // next reads the old cursor before drain stores the new one, so the same variable can serve
    // both.
    Lines rest = drain(next(p.cursor), &cursor);
    // f3 was removed before its turn and is left out without a deleted entry here. f5b takes its
    // place by name between f5 and f6.
    EXPECT_EQ(rest, (Lines{"file /l/f4", "file /l/f5", "file /l/f5b", "file /l/f6", "file /l/f7"}));
    Lines changes = drain(next(cursor), &cursor);
    // The later changes count from the first page, not from the end of the listing. So f5b is
    // reported a second time, and f3 as deleted though it was never handed out. The order is that
    // of the changes, not of the names.
    EXPECT_EQ(changes, (Lines{"deleted /l/f2", "deleted /l/f3", "file /l/f0b", "file /l/f5b"}));
    // Reported changes are used up: the cursor that follows them has nothing more to give.
    EXPECT_TRUE(next(cursor).entries.empty());
}

TEST_F(EmuList, ARecursivePageGoesOnAfterItsPositionOrItsFolderIsGone) {
    // With the folders made on the way these are nine entries: /r, /r/a, /r/a/1, /r/b, /r/b/1,
    // /r/b/2, /r/b/sub, /r/b/sub/3 and /r/c. At two a page, each page below ends at a chosen
    // position.
    for (const char *f : {"/R/a/1", "/R/b/1", "/R/b/2", "/R/b/sub/3", "/R/c"})
        m_emu->put_file(f, "x");
    Page p = first("{\"path\": \"/r\", \"recursive\": true, \"limit\": 2}");
    EXPECT_EQ(p.entries, (Lines{"folder /r", "folder /r/a"}));
    p = next(p.cursor);
    EXPECT_EQ(p.entries, (Lines{"file /r/a/1", "folder /r/b"}));
    p = next(p.cursor);
    EXPECT_EQ(p.entries, (Lines{"file /r/b/1", "file /r/b/2"}));
    m_emu->remove("/R/b/2"); // the position
    p = next(p.cursor);
    EXPECT_EQ(p.entries, (Lines{"folder /r/b/sub", "file /r/b/sub/3"}));
    // This takes away the last entry, /r/b/sub/3, along with both folders above it up to /r/b. The
    // listing must climb to /r and go on with the next name there, /r/c.
    m_emu->remove("/R/b"); // the folder the position is in
    p = next(p.cursor);
    EXPECT_EQ(p.entries, (Lines{"file /r/c"}));
    // The removals made meanwhile do not keep has_more true; it speaks of the listing only.
    EXPECT_FALSE(p.has_more);
}

TEST_F(EmuList, DeletedEntriesOfRecursiveListings) {
    m_emu->put_file("/D/keep", "k");
    m_emu->put_file("/D/gone/x", "x");
    m_emu->put_file("/D/gone/deeper/y", "y");
    m_emu->put_file("/D/back", "1");
    m_emu->put_file("/Other/z", "z");
    // Removing the folder removes four items: gone, gone/x, gone/deeper and gone/deeper/y. Each
    // must show up as a deleted entry of its own.
    m_emu->remove("/D/gone");
    m_emu->remove("/D/back");
    m_emu->put_file("/D/back", "2"); // came back: not deleted
    m_emu->remove("/Other");
    Lines got = drain(first("{\"path\": \"/d\", \"recursive\": true, \"include_deleted\": true}"));
    // The live items first; each gone item once, the subtree's too; nothing from elsewhere.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 3),
              (Lines{"folder /d", "file /d/back", "file /d/keep"}));
    Lines deleted(got.begin() + 3, got.end());
    // The order among the deleted entries is left open here, so they are sorted before the
    // comparison.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (Lines{"deleted /d/gone", "deleted /d/gone/deeper",
                              "deleted /d/gone/deeper/y", "deleted /d/gone/x"}));
    // Not recursive: only the folder's own children.
    got = drain(first("{\"path\": \"/d\", \"include_deleted\": true}"));
    EXPECT_EQ(got, (Lines{"file /d/back", "file /d/keep", "deleted /d/gone"}));
    // Without include_deleted the first listing has none.
    got = drain(first("{\"path\": \"/d\", \"recursive\": true}"));
    EXPECT_EQ(got, (Lines{"folder /d", "file /d/back", "file /d/keep"}));

    // Later removals reach a kept recursive cursor as deleted entries of the whole subtree.
    std::string cursor;
    // Only the cursor matters here; the entries were checked just above.
    drain(first("{\"path\": \"/d\", \"recursive\": true}"), &cursor);
    m_emu->put_file("/D/sub/inner/f", "f");
    m_emu->remove("/D/sub");
    Page changes = next(cursor);
    // Made and removed since: only the deleted entries remain to report.
    EXPECT_EQ(changes.entries,
              (Lines{"deleted /d/sub", "deleted /d/sub/inner", "deleted /d/sub/inner/f"}))
        << changes.body;
    HttpAnswer a =
        call("/2/files/list_folder/continue", "{\"cursor\": \"" + changes.cursor + "\"}");
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // cursor after that prefix varies and is left out.
    EXPECT_EQ(a.body.rfind("{\"entries\": [], \"cursor\": \"", 0), 0u) << a.body;
}

TEST_F(EmuList, LaterChangesComeInPagesOfTheLimitInTheOrderMade) {
    m_emu->put_file("/P/a", "a");
    m_emu->put_file("/P/b", "b");
    std::string cursor;
    // Both files fit in one page of two; the cursor carries that limit on to the changes.
    drain(first("{\"path\": \"/p\", \"limit\": 2}"), &cursor);
    m_emu->put_file("/P/c", "c");
    m_emu->put_file("/P/a", "changed");
    m_emu->remove("/P/b");
    m_emu->put_file("/Elsewhere/x", "x"); // not under the folder: never reported
    m_emu->put_file("/P/d", "d");
    m_emu->put_file("/P/e", "e");
    int pages = 0;
    Lines got = drain(next(cursor), &cursor, &pages);
    // Overwriting /P/a yields a plain file entry, placed after c because it was made later.
    EXPECT_EQ(got, (Lines{"file /p/c", "file /p/a", "deleted /p/b", "file /p/d", "file /p/e"}));
    // Five changes at two a page: 2, 2 and 1.
    EXPECT_EQ(pages, 3);
    EXPECT_TRUE(next(cursor).entries.empty());
}

TEST_F(EmuList, GetLatestCursorAnswersOnlyACursorForLaterChanges) {
    make_tree();
    HttpAnswer a = call("/2/files/list_folder/get_latest_cursor",
                        "{\"path\": \"/A\", \"recursive\": true, \"include_deleted\": false, "
                        "\"include_media_info\": false, \"limit\": 100}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    std::string cursor = jfield(a.body, "cursor");
    ASSERT_FALSE(cursor.empty());
    // The body is rebuilt around the cursor just read from it, which proves that it has no other
    // member.
    EXPECT_EQ(a.body, "{\"cursor\": \"" + cursor + "\"}");
    Page p = next(cursor);
    // The tree that was there before the cursor is not reported.
    EXPECT_TRUE(p.entries.empty()) << p.body;
    EXPECT_FALSE(p.has_more);
    m_emu->put_file("/A/B/new.txt", "n");
    m_emu->put_file("/Z/not-here", "n");
    p = next(p.cursor);
    // new.txt lies two levels below /A, so its entry shows that the cursor kept the recursive
    // setting; the file under /Z is outside the folder.
    EXPECT_EQ(p.entries, (Lines{"file /a/b/new.txt"}));

    struct Case {
        std::string arg;
        long status;
        std::string text; // 400: the body after the route prefix; 409: the summary
    } cases[] = {
        {"{\"path\": \"/nothing\"}", 409, "path/not_found/"},
        {"{\"path\": \"/a2.txt\"}", 409, "path/not_folder/"},
        {"{\"path\": \"/A/\"}", 409, "path/malformed_path/"},
        {"{\"path\": \"/\"}", 400,
         "request body: path: Specify the root folder as an empty string rather than as \"/\"."},
        {"{\"path\": \"\", \"cursor\": \"x\"}", 400, "request body: unknown field 'cursor'"},
        {"{\"path\": \"\", \"limit\": 2001}", 400,
         "request body: limit: 2001 is not within range [1, 2000]"},
    };
    for (const auto &c : cases) {
        a = call("/2/files/list_folder/get_latest_cursor", c.arg);
        EXPECT_EQ(a.status, c.status) << c.arg;
        // A 400 is plain text and is compared whole, while a 409 is JSON and is compared by its
        // summary.
        if (c.status == 400)
            EXPECT_EQ(a.body, "Error in call to API function "
                              "\"files/list_folder/get_latest_cursor\": " +
                                  c.text);
        else
            EXPECT_EQ(summary_of(a.body), c.text) << a.body;
    }
}

TEST_F(EmuList, ContinueErrors) {
    m_emu->put_file("/Gone/f", "f");
    std::string cursor;
    // The cursor is taken at the end of the listing, so that it stays usable for the two folder
    // checks further down.
    drain(first("{\"path\": \"/gone\"}"), &cursor);
    const std::string pre = "Error in call to API function \"files/list_folder/continue\": ";
    HttpAnswer a = call("/2/files/list_folder/continue", "{\"cursor\": \"%%%\"}");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, pre + "Invalid \"cursor\" parameter: \"%%%\"");
    a = call("/2/files/list_folder/continue", "{\"cursor\": \"\"}");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, pre + "request body: cursor: '' must be at least 1 characters, got 0");
    a = call("/2/files/list_folder/continue", "{\"cursor\": 7}");
    EXPECT_EQ(a.body, pre + "request body: cursor: expected string, got integer");
    // The listed folder went away.
    m_emu->remove("/Gone");
    // The cursor itself is still good; it is the lookup of its folder that fails, hence a path
    // error.
    a = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}");
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(summary_of(a.body), "path/not_found/");
    // A cursor made stale answers reset, in the service's form.
    m_emu->invalidate_cursors();
    // The folder is still missing, yet the answer is reset and not path/not_found: staleness is
    // checked before the folder is looked up.
    a = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}");
    EXPECT_EQ(a.status, 409);
    std::string s = jfield(a.body, "error_summary");
    EXPECT_EQ(a.body, "{\"error_summary\": \"" + s + "\", \"error\": {\".tag\": \"reset\"}}");
    EXPECT_EQ(summary_of(a.body), "reset/");
}

} // namespace
} // namespace wftest
