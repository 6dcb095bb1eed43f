// Listing, lookup, folder creation, deletion and form-C normalization
// against the emulator.
#include "tests/client/files_common.h"
#include "tests/client/meta_compare.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::FilesTest;

// Collects what a listing delivers, with the object itself passed as the callback's user pointer.
// Each call appends once to both vectors, so names[i] and entries[i] describe the same item.
struct Seen {
    std::vector<dbx_entry> entries;
    std::vector<std::string> names;
    int stop_at = 0; // answer non-zero on this item (1-based); 0 never
    static int fn(const dbx_entry *e, void *user) {
        auto *self = static_cast<Seen *>(user);
        self->names.push_back(e->name);
        // The strings are kept only through names, which holds its own copy. The pointers in the
        // stored entry are cleared so that no test can read them after the callback has returned.
        // Tests may use only the plain values, such as tag and size.
        dbx_entry copy = *e;
        copy.name = copy.path_display = copy.server_modified = copy.content_hash = copy.rev =
            nullptr;
        self->entries.push_back(copy);
        // The name was pushed above, so names.size() is the 1-based number of this item. With
        // stop_at 3 the first two calls return 0 and the third returns 1.
        return self->stop_at && static_cast<int>(self->names.size()) == self->stop_at ? 1 : 0;
    }
};

// Gives the tests their suite name. The members they use (m_emu, m_ctx, m_resp, m_meta) come from
// FilesTest.
class FilesListTest : public FilesTest {};

TEST_F(FilesListTest, RootIsSentAsEmptyPathAndItemsArriveWithTheirFields) {
    ASSERT_TRUE(m_emu->put_file("/a.txt", "hello world"));
    ASSERT_TRUE(m_emu->put_folder("/Docs"));
    Seen seen;
    // Starting at -1, a value no successful call reports, shows whether the call really wrote both
    // results.
    int pages = -1, stopped = -1;
    ASSERT_EQ(dbx_list_folder(m_ctx, nullptr, 0, Seen::fn, &seen, &pages, &stopped, &m_resp),
              DBX_OK)
        << m_resp.message;
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(stopped, 0);
    auto calls = m_emu->log_for("/2/files/list_folder");
    ASSERT_EQ(calls.size(), 1u);
    // A null path goes out as the empty string, and the limit 0 passed above turns into 200 in the
    // request.
    EXPECT_EQ(calls[0].arg, "{\"path\":\"\",\"limit\":200}");
    ASSERT_EQ(seen.names.size(), 2u);
    // The order of the two items is not assumed: each is recognized by its name and then checked
    // against its own kind.
    for (size_t i = 0; i < seen.names.size(); i++) {
        if (seen.names[i] == "a.txt") {
            EXPECT_EQ(seen.entries[i].tag, DBX_TAG_FILE);
            // "hello world" is 11 bytes long.
            EXPECT_EQ(seen.entries[i].size, 11);
        } else {
            EXPECT_EQ(seen.names[i], "Docs");
            EXPECT_EQ(seen.entries[i].tag, DBX_TAG_FOLDER);
            EXPECT_EQ(seen.entries[i].size, 0);
        }
    }
}

TEST_F(FilesListTest, CallbackStopsOnTheThirdItemOfTheFirstPage) {
    for (int i = 0; i < 12; i++)
        ASSERT_TRUE(m_emu->put_file("/f" + std::to_string(i), "x"));
    Seen seen;
    seen.stop_at = 3;
    int pages = -1, stopped = -1;
    // With a limit of 5 the stop falls inside the first page, so its remaining items are dropped
    // and no continue request follows. Stopping is a normal end: the code is still DBX_OK and only
    // stopped tells it apart.
    ASSERT_EQ(dbx_list_folder(m_ctx, "", 5, Seen::fn, &seen, &pages, &stopped, &m_resp), DBX_OK);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(seen.names.size(), 3u);
    EXPECT_EQ(count("/2/files/list_folder/continue"), 0u);
}

TEST_F(FilesListTest, PagesFollowUntilHasMoreIsFalse) {
    for (int i = 0; i < 12; i++)
        ASSERT_TRUE(m_emu->put_file("/f" + std::to_string(i), "x"));
    Seen seen;
    int pages = 0, stopped = 0;
    ASSERT_EQ(dbx_list_folder(m_ctx, "", 5, Seen::fn, &seen, &pages, &stopped, &m_resp), DBX_OK);
    EXPECT_EQ(seen.names.size(), 12u);
    // One page comes from the first request and one from each continue, so the reported number
    // must match the emulator's log.
    EXPECT_EQ(pages, static_cast<int>(1 + count("/2/files/list_folder/continue")));
    // Twelve items at no more than five a page need at least three pages (5 + 5 + 2). Only the
    // lower bound is checked, so smaller pages would pass too.
    EXPECT_GE(pages, 3);
}

// One canned first page and what the listing must make of it. delivered counts the items that
// reached the callback, including those handed on before a failure. Leaving message out demands an
// empty message rather than skipping the check.
struct PageCase {
    const char *label;
    const char *first_page;
    int code;
    size_t delivered;
    int pages;
    const char *message = ""; // nullptr: not checked
};

TEST_F(FilesListTest, MalformedAndUnusualPages) {
    const char *bad_size = "項目の大きさが不正です";
    const char *bad_name = "保存できないファイル名です";
    // Sizes are checked item by item, so a bad second item still lets the first through (delivered
    // 1). An escaped U+0000 refuses the whole page before its first item, hence 0 although "ok"
    // precedes it. Entries without a usable name are skipped without an error. 9223372036854774784
    // is 2^63 - 1024, the largest double below 2^63, and so the largest size that a number parsed
    // as a double can carry into a signed 64-bit value.
    const PageCase cases[] = {
        {"has_more without cursor", R"({"entries":[{".tag":"file","name":"x"}],"has_more":true})",
         DBX_ERR_BAD_RESPONSE, 1, 1},
        {"entries not an array", R"({"entries":{},"has_more":false})", DBX_ERR_BAD_RESPONSE, 0, 1},
        {"not JSON", "<html>", DBX_ERR_BAD_RESPONSE, 0, 1},
        {"deleted tag and nameless entries",
         R"({"entries":[{".tag":"deleted","name":"gone"},{".tag":"file"},{"name":7}],"has_more":false})",
         DBX_OK, 1, 1},
        {"negative size",
         R"({"entries":[{".tag":"file","name":"a","size":1},{".tag":"file","name":"b","size":-99}],"has_more":false})",
         DBX_ERR_BAD_RESPONSE, 1, 1, bad_size},
        {"fractional size",
         R"({"entries":[{".tag":"file","name":"a","size":0.5}],"has_more":false})",
         DBX_ERR_BAD_RESPONSE, 0, 1, bad_size},
        {"size of 2^63",
         R"({"entries":[{".tag":"file","name":"a","size":9223372036854775808}],"has_more":false})",
         DBX_ERR_BAD_RESPONSE, 0, 1, bad_size},
        {"size beyond any number",
         R"({"entries":[{".tag":"file","name":"a","size":1e999}],"has_more":false})",
         DBX_ERR_BAD_RESPONSE, 0, 1, bad_size},
        {"largest size below 2^63",
         R"({"entries":[{".tag":"file","name":"a","size":9223372036854774784}],"has_more":false})",
         DBX_OK, 1, 1},
        {"size that is not a number counts as none",
         R"({"entries":[{".tag":"file","name":"a","size":"12"}],"has_more":false})", DBX_OK, 1, 1},
        // cJSON would end the name at the U+0000 and hand on "a" instead.
        {"escaped U+0000 in a name",
         R"({"entries":[{".tag":"file","name":"ok"},{".tag":"file","name":"a\u0000b"}],"has_more":false})",
         DBX_ERR_BAD_RESPONSE, 0, 1, bad_name},
        {"escaped U+0000 in a path",
         R"({"entries":[{".tag":"file","name":"a","path_display":"/a\u0000/a"}],"has_more":false})",
         DBX_ERR_BAD_RESPONSE, 0, 1, bad_name},
        {"escaped backslash before u0000",
         R"({"entries":[{".tag":"file","name":"a\\u0000"}],"has_more":false})", DBX_OK, 1, 1},
    };
    ASSERT_TRUE(m_emu->put_file("/only.txt", "x"));
    for (const PageCase &c : cases) {
        // Each case must be answered by its own page, so faults left over from the previous round
        // are removed first.
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->add_fault(wfcore::respond("/2/files/list_folder", 200, c.first_page));
        Seen seen;
        int pages = -1, stopped = -1;
        int rc = dbx_list_folder(m_ctx, "", 0, Seen::fn, &seen, &pages, &stopped, &m_resp);
        EXPECT_EQ(rc, c.code) << c.label << ": " << m_resp.message;
        EXPECT_EQ(seen.names.size(), c.delivered) << c.label;
        // A page counts as soon as its answer has arrived, even when its content is then refused:
        // "not JSON" still gives 1.
        EXPECT_EQ(pages, c.pages) << c.label;
        if (c.message) {
            EXPECT_STREQ(m_resp.message, c.message) << c.label;
        }
        // rfind with position 0 can match only at the very start, which makes this a prefix test
        // on the label. The entry must arrive under its name, with the tag "deleted" mapped to
        // DBX_TAG_OTHER.
        if (std::string(c.label).rfind("deleted", 0) == 0 && !seen.entries.empty()) {
            EXPECT_EQ(seen.names[0], "gone");
            EXPECT_EQ(seen.entries[0].tag, DBX_TAG_OTHER);
        }
        // m_resp serves every case, so its answer is released before the next round fills it
        // again.
        dbx_resp_free(&m_resp);
    }
}

TEST_F(FilesListTest, HasMoreWithEmptyEntriesIsFollowed) {
    // A real cursor first (the final cursor of a listing gives the changes
    // since), then one more item for the continue to find.
    ASSERT_TRUE(m_emu->put_file("/old.txt", "x"));
    dbx_resp first;
    ASSERT_EQ(dbx_rpc(m_ctx, "/2/files/list_folder", "{\"path\":\"\"}", 0, &first), DBX_OK);
    const char *at = strstr(first.body, "\"cursor\"");
    ASSERT_NE(at, nullptr);
    // Cuts the value out by hand. Adding 8 skips the key with its quotes, the next quote opens the
    // value and the one after closes it: from "cursor":"abc" first :"abc" remains, then abc", then
    // abc. This relies on a cursor that contains no quote.
    std::string cursor(at + 8);
    cursor = cursor.substr(cursor.find('"') + 1);
    cursor = cursor.substr(0, cursor.find('"'));
    // Only now may the answer go, because at points into its body; cursor is a copy of its own.
    dbx_resp_free(&first);
    ASSERT_TRUE(m_emu->put_file("/new.txt", "y"));
    m_emu->add_fault(
        wfcore::respond("/2/files/list_folder", 200,
                        "{\"entries\":[],\"cursor\":\"" + cursor + "\",\"has_more\":true}"));
    Seen seen;
    int pages = -1, stopped = -1;
    ASSERT_EQ(dbx_list_folder(m_ctx, "", 0, Seen::fn, &seen, &pages, &stopped, &m_resp), DBX_OK)
        << m_resp.message;
    EXPECT_EQ(pages, 2);
    // old.txt was stored before the cursor was taken, so it is not among the changes. Seeing
    // new.txt alone shows that the continue request used this cursor and that no second full
    // listing was made.
    EXPECT_EQ(seen.names, std::vector<std::string>{"new.txt"});
    auto calls = m_emu->log_for("/2/files/list_folder/continue");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg, "{\"cursor\":\"" + cursor + "\"}");
}

TEST_F(FilesListTest, EmptyPagesAreFollowedButNotForever) {
    ASSERT_TRUE(m_emu->put_file("/only.txt", "x"));
    struct Case {
        const char *label;
        int empty_pages; // -1: every page
        int code;
        size_t delivered;
        const char *message;
    };
    // The two cases sit on either side of the limit: 99 empty pages are tolerated when items
    // follow, while the hundredth in a row ends the listing with an error.
    const Case cases[] = {
        {"99 empty pages, then the items", 99, DBX_OK, 1, ""},
        {"empty pages without end", -1, DBX_ERR_BAD_RESPONSE, 0,
         "空のページが続いたため一覧の取得を打ち切りました"},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        // The trailing asterisk makes the fault cover the continue endpoint as well as the first
        // request. Without it only the first page could come back empty.
        Fault empty = Fault::make("/2/files/list_folder*", FaultAction::empty_page);
        empty.count = c.empty_pages;
        m_emu->add_fault(empty);
        Seen seen;
        int pages = -1, stopped = -1;
        const int rc = dbx_list_folder(m_ctx, "", 0, Seen::fn, &seen, &pages, &stopped, &m_resp);
        EXPECT_EQ(rc, c.code) << c.label << ": " << m_resp.message;
        EXPECT_STREQ(m_resp.message, c.message) << c.label;
        EXPECT_EQ(seen.names.size(), c.delivered) << c.label;
        if (c.empty_pages < 0) {
            // It gives up after the hundredth empty page, without asking for more.
            EXPECT_EQ(pages, 100) << c.label;
            // That is one list_folder request and 99 continues. Counting in the log proves that no
            // request was sent beyond the pages reported.
            EXPECT_EQ(count("/2/files/list_folder") + count("/2/files/list_folder/continue"), 100u)
                << c.label;
        }
        dbx_resp_free(&m_resp);
    }
}

// Answers 1 (stop) on its n-th call.
struct PageStop {
    int calls = 0;
    int stop_at = 0;
    static int fn(void *user) {
        auto *self = static_cast<PageStop *>(user);
        // The call is counted before the comparison, so stop_at 2 gives 0 and then 1. A stop_at of
        // 0 never stops, as calls is at least 1 here.
        return ++self->calls == self->stop_at ? 1 : 0;
    }
};

TEST_F(FilesListTest, PageCallbackIsAskedBetweenPagesAndCanStop) {
    for (int i = 0; i < 12; i++)
        ASSERT_TRUE(m_emu->put_file("/f" + std::to_string(i), "x"));
    struct Case {
        const char *label;
        bool empty_pages;
    };
    // The check must also run after pages that deliver nothing; otherwise a caller could not
    // cancel a long run of empty pages.
    const Case cases[] = {{"pages with items", false}, {"pages without items", true}};
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        if (c.empty_pages) {
            Fault empty = Fault::make("/2/files/list_folder*", FaultAction::empty_page);
            empty.count = -1;
            m_emu->add_fault(empty);
        }
        // Entries and page checks share the user pointer: here only pages stop.
        PageStop stop;
        stop.stop_at = 2;
        int pages = -1, stopped = -1;
        // The item callback may be null; items are then passed over and only the page callback
        // decides.
        ASSERT_EQ(dbx_list_folder_paged(m_ctx, "", 5, nullptr, PageStop::fn, &stop, &pages,
                                        &stopped, &m_resp),
                  DBX_OK)
            << c.label << ": " << m_resp.message;
        EXPECT_EQ(stopped, 1) << c.label;
        EXPECT_EQ(pages, 2) << c.label;
        // Two calls for two pages mean that the callback is asked after each page, not before it.
        // The first answer lets one continue through, the second prevents another.
        EXPECT_EQ(stop.calls, 2) << c.label;
        EXPECT_EQ(count("/2/files/list_folder/continue"), 1u) << c.label;
    }
}

TEST_F(FilesListTest, FailureHandsTheAnswerToTheCaller) {
    int pages = -1, stopped = -1;
    // Without an item callback a failure is reported just the same. The refused request yields no
    // page, so pages becomes 0, and the 409 answer stays in m_resp with its body for the caller to
    // examine.
    EXPECT_EQ(dbx_list_folder(m_ctx, "/missing", 0, nullptr, nullptr, &pages, &stopped, &m_resp),
              DBX_ERR_CONFLICT);
    EXPECT_EQ(m_resp.status, 409);
    EXPECT_NE(strstr(m_resp.message, "not_found"), nullptr);
    EXPECT_NE(m_resp.body, nullptr);
    EXPECT_EQ(pages, 0);
}

TEST(FilesMetaParse, Table) {
    struct Case {
        const char *label;
        const char *json;
        int result;
        int tag;
        const char *name;
    };
    // Without a tag, a content_hash is enough to make the item a file; otherwise it is
    // DBX_TAG_OTHER. A "metadata" object, as in a creation answer, is looked into for the members.
    // A result of -1 does not mean empty fields: after a bad size the tag and name are still
    // filled in, while unparsable or null input leaves tag 0 and an empty name.
    const Case cases[] = {
        {"file", R"({".tag":"file","name":"a","size":5,"content_hash":"ab"})", 0, DBX_TAG_FILE,
         "a"},
        {"folder", R"({".tag":"folder","name":"d"})", 0, DBX_TAG_FOLDER, "d"},
        {"no tag, hash", R"({"name":"a","content_hash":"ab"})", 0, DBX_TAG_FILE, "a"},
        {"no tag, no hash", R"({"name":"a"})", 0, DBX_TAG_OTHER, "a"},
        {"deleted", R"({".tag":"deleted","name":"a"})", 0, DBX_TAG_OTHER, "a"},
        {"creation answer", R"({"metadata":{"name":"new","path_display":"/new"}})", 0,
         DBX_TAG_OTHER, "new"},
        {"no name", R"({".tag":"file","size":1})", -1, DBX_TAG_FILE, ""},
        {"not JSON", "nope", -1, 0, ""},
        {"none", nullptr, -1, 0, ""},
        {"negative size", R"({".tag":"file","name":"a","size":-1})", -1, DBX_TAG_FILE, "a"},
        {"fractional size", R"({".tag":"file","name":"a","size":1.5})", -1, DBX_TAG_FILE, "a"},
        {"size of 2^63", R"({".tag":"file","name":"a","size":9.3e18})", -1, DBX_TAG_FILE, "a"},
        {"escaped U+0000 cuts the name", R"({".tag":"file","name":"a\u0000b"})", -1, DBX_TAG_FILE,
         "a"},
        {"escaped backslash before u0000", R"({".tag":"file","name":"a\\u0000"})", 0, DBX_TAG_FILE,
         "a\\u0000"},
    };
    for (const Case &c : cases) {
        dbx_meta m;
        // Filling the struct with a non-zero byte exposes any field the parser leaves unwritten.
        // The null and non-JSON cases pass only if tag and name are reset before the failure is
        // returned.
        memset(&m, 0x55, sizeof(m));
        EXPECT_EQ(dbx_meta_parse(c.json, &m), c.result) << c.label;
        EXPECT_EQ(m.tag, c.tag) << c.label;
        EXPECT_STREQ(m.name, c.name) << c.label;
    }
    // The members the window keeps besides the name: the service's own lower-case path, the id
    // that follows the item across moves, and the file's own time.
    dbx_meta full;
    // The line breaks inside the raw string are part of the JSON, where they count as plain
    // whitespace between members.
    ASSERT_EQ(dbx_meta_parse(R"({".tag":"file","name":"Ä.txt","path_display":"/D/Ä.txt",
        "path_lower":"/d/ä.txt","id":"id:a4ayc_80_OEAAAAAAAAAXw","size":3,
        "client_modified":"2024-05-06T07:08:09Z","server_modified":"2024-05-06T08:00:00Z"})",
                             &full),
              0);
    EXPECT_STREQ(full.path_lower, "/d/\xc3\xa4.txt");
    EXPECT_STREQ(full.id, "id:a4ayc_80_OEAAAAAAAAAXw");
    EXPECT_STREQ(full.client_modified, "2024-05-06T07:08:09Z");
    EXPECT_STREQ(full.server_modified, "2024-05-06T08:00:00Z");
    dbx_meta m;
    std::string long_name(2000, 'n');
    ASSERT_EQ(dbx_meta_parse(("{\"name\":\"" + long_name + "\",\"size\":\"7\"}").c_str(), &m), 0);
    // An overlong name is shortened to 1023 bytes and still counts as success, so callers cannot
    // detect the cut from the result.
    EXPECT_EQ(strlen(m.name), 1023u);
    EXPECT_EQ(m.size, 0) << "a size that is not a number counts as missing";
    // A cut never splits a character: 600 two-byte characters keep 511.
    std::string accented;
    for (int i = 0; i < 600; i++)
        accented += "\xc3\xa9";
    ASSERT_EQ(dbx_meta_parse(("{\"name\":\"" + accented + "\"}").c_str(), &m), 0);
    // The 600 characters take 1200 bytes. A plain cut at 1023 would keep the first byte of the
    // 512th character, so the name ends one byte earlier, at 511 * 2 = 1022.
    EXPECT_EQ(strlen(m.name), 1022u);
    std::string expected;
    for (int i = 0; i < 511; i++)
        expected += "\xc3\xa9";
    EXPECT_EQ(std::string(m.name), expected);
}

// Service answers are outside input: every prefix and many damaged copies
// of a real answer parse or fail cleanly (the sanitizers watch).
TEST(FilesMetaParse, DamagedAnswers) {
    const std::string good =
        R"({".tag": "file", "name": "Prime_Numbers.txt", "path_display": "/Homework/math/Prime_Numbers.txt", "size": 7212, "content_hash": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "metadata": {"name": "x"}})";
    dbx_meta m;
    // Runs from the empty string up to and including the whole answer. The results are ignored,
    // since some prefixes may parse; what counts is that each call returns without a memory error.
    for (size_t n = 0; n <= good.size(); n++)
        dbx_meta_parse(good.substr(0, n).c_str(), &m);
    // A fixed start value damages the same places on every run, so a failure can be reproduced.
    // The unsigned arithmetic below wraps by definition.
    uint32_t x = 99;
    for (int i = 0; i < 2000; i++) {
        std::string bad = good;
        for (int k = 0; k < 3; k++) {
            x = x * 1103515245 + 12345;
            // The position comes from bits 8 and up and the new byte from the top eight, because
            // the lowest bits of such a generator repeat after short periods. Two of the three
            // rounds may hit the same place, and a zero byte ends the text early for c_str().
            bad[(x >> 8) % bad.size()] = static_cast<char>(x >> 24);
        }
        // Damaged text may still be valid JSON. Success then promises a non-empty name and a
        // content_hash that is terminated within its array.
        if (dbx_meta_parse(bad.c_str(), &m) == 0) {
            EXPECT_NE(m.name[0], '\0');
            EXPECT_LT(strlen(m.content_hash), sizeof(m.content_hash));
        }
    }
}

TEST_F(FilesListTest, LookupFillsMetaOrLeavesItUntouched) {
    auto stored = m_emu->put_file("/Docs/Report.PDF", "content");
    ASSERT_TRUE(stored);
    // The path is written in lower case on purpose: the lookup ignores case, while the name comes
    // back as it was stored.
    ASSERT_EQ(dbx_get_metadata(m_ctx, "/docs/report.pdf", &m_meta, &m_resp), DBX_OK);
    // On success the response is handed back blank, with status 0 instead of 200, and the result
    // is in m_meta alone.
    EXPECT_EQ(m_resp.status, 0);
    EXPECT_STREQ(m_resp.message, "");
    EXPECT_EQ(m_meta.tag, DBX_TAG_FILE);
    EXPECT_STREQ(m_meta.name, "Report.PDF");
    EXPECT_EQ(m_meta.content_hash, stored->content_hash);
    EXPECT_EQ(m_meta.size, 7);

    dbx_meta untouched;
    // The pattern stands in for metadata the caller already holds. The comparison with the copy
    // below shows that a failed lookup does not write even one byte of it.
    memset(&untouched, 0x33, sizeof(untouched));
    dbx_meta copy = untouched;
    EXPECT_EQ(dbx_get_metadata(m_ctx, "/nothing", &untouched, &m_resp), DBX_ERR_CONFLICT);
    EXPECT_EQ(dbx_is_not_found(&m_resp), 1);
    EXPECT_TRUE(wftest::same_meta_bytes(copy, untouched));
}

TEST_F(FilesListTest, CreateFolderReturnsItsNameAndReportsATakenName) {
    ASSERT_EQ(dbx_create_folder(m_ctx, "/New", &m_meta, &m_resp), DBX_OK) << m_resp.message;
    EXPECT_STREQ(m_meta.name, "New");
    EXPECT_EQ(count("/2/files/create_folder_v2"), 1u);
    // With autorename false the service refuses a taken name instead of creating the folder under
    // another one.
    EXPECT_EQ(m_emu->log_for("/2/files/create_folder_v2")[0].arg,
              "{\"path\":\"/New\",\"autorename\":false}");
    // Taken by a folder (names differ in case only) or by a file: the
    // service's path/conflict, said as the code, without the service's text.
    ASSERT_TRUE(m_emu->put_file("/file", "x"));
    for (const char *taken : {"/new", "/file"}) {
        dbx_resp_free(&m_resp);
        EXPECT_EQ(dbx_create_folder(m_ctx, taken, &m_meta, &m_resp), DBX_ERR_EXISTS) << taken;
        EXPECT_STREQ(m_resp.message, "") << taken;
        // The message is blank for a taken name, but the error tags stay in the response, so the
        // cause can still be queried.
        EXPECT_TRUE(dbx_resp_error_is(&m_resp, "path/conflict")) << m_resp.error_tags;
    }
    // Any other refusal keeps its code and the service's summary.
    m_emu->add_fault(wfcore::respond(
        "/2/files/create_folder_v2", 409,
        R"({"error_summary": "path/disallowed_name/.", "error": {".tag": "path", "path": {".tag": "disallowed_name"}}})"));
    dbx_resp_free(&m_resp);
    EXPECT_EQ(dbx_create_folder(m_ctx, "/desktop.ini", &m_meta, &m_resp), DBX_ERR_CONFLICT);
    EXPECT_STREQ(m_resp.message, "path/disallowed_name/.");
}

TEST_F(FilesListTest, DeleteRefusesRootAndMissingRevisionWithoutARequest) {
    // The root in both spellings, a path without its leading slash, and null are all refused, even
    // with a revision given.
    const char *paths[] = {"/", "", "x", nullptr};
    for (const char *p : paths)
        EXPECT_EQ(dbx_delete_file(m_ctx, p, "0123", &m_resp), DBX_ERR_INTERNAL)
            << (p ? p : "(null)");
    EXPECT_EQ(dbx_delete_file(m_ctx, "/a", "", &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_delete_file(m_ctx, "/a", nullptr, &m_resp), DBX_ERR_INTERNAL);
    // The error code alone would not show where the refusal came from. An empty log proves that it
    // was decided locally, before anything was sent.
    EXPECT_TRUE(m_emu->log().empty());
}

TEST_F(FilesListTest, DeleteWithTheListedRevision) {
    auto stored = m_emu->put_file("/a.txt", "x");
    ASSERT_TRUE(stored);
    ASSERT_EQ(dbx_delete_file(m_ctx, "/a.txt", stored->rev.c_str(), &m_resp), DBX_OK)
        << m_resp.message;
    EXPECT_FALSE(m_emu->exists("/a.txt"));
    // The revision travels as parent_rev, which ties the deletion to the state that was listed.
    EXPECT_EQ(m_emu->log_for("/2/files/delete_v2")[0].arg,
              "{\"path\":\"/a.txt\",\"parent_rev\":\"" + stored->rev + "\"}");
    // Already gone counts as deleted.
    EXPECT_EQ(dbx_delete_file(m_ctx, "/a.txt", stored->rev.c_str(), &m_resp), DBX_OK);
    EXPECT_STREQ(m_resp.message, "");
    // A newer revision is not deleted.
    auto v1 = m_emu->put_file("/b.txt", "1");
    auto v2 = m_emu->put_file("/b.txt", "2");
    ASSERT_TRUE(v1 && v2);
    // The second put_file gave the path a new revision, so v1 is out of date and the service
    // refuses.
    EXPECT_EQ(dbx_delete_file(m_ctx, "/b.txt", v1->rev.c_str(), &m_resp), DBX_ERR_CONFLICT);
    EXPECT_TRUE(dbx_delete_changed(&m_resp)) << m_resp.error_tags;
    EXPECT_TRUE(m_emu->exists("/b.txt"));
    // Another refusal of the service is no change of the file, whatever its
    // summary says in words.
    dbx_resp_free(&m_resp);
    // The raw string needs its own delimiter because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    m_emu->add_fault(wfcore::respond(
        "/2/files/delete_v2", 409,
        R"js({"error_summary": "too_many_files/.. (conflict)", "error": {".tag": "too_many_files"}})js"));
    // v2 is the current revision, so this refusal comes from the canned answer alone. The code is
    // the same as for a changed file; only dbx_delete_changed, going by the error tags, separates
    // the two.
    EXPECT_EQ(dbx_delete_file(m_ctx, "/b.txt", v2->rev.c_str(), &m_resp), DBX_ERR_CONFLICT);
    EXPECT_FALSE(dbx_delete_changed(&m_resp));
    EXPECT_TRUE(m_emu->exists("/b.txt"));
}

TEST_F(FilesListTest, DeleteWithALostAnswerIsSettledByALookup) {
    struct Case {
        const char *label;
        FaultAction delete_fault;
        bool lookup_fails; // every lookup answers 500
        int expected;
        bool exists_after;
    };
    // drop_response loses the answer after the deletion was carried out, drop_before loses the
    // request itself. If the lookup finds nothing, the deletion counts as done; if it fails, the
    // outcome stays open as DBX_ERR_UNCONFIRMED; if it finds the file, the original network error
    // is returned.
    const Case cases[] = {
        {"done, answer lost, lookup says gone", FaultAction::drop_response, false, DBX_OK, false},
        {"done, answer lost, lookup fails", FaultAction::drop_response, true, DBX_ERR_UNCONFIRMED,
         false},
        {"not done, lookup finds it", FaultAction::drop_before, false, DBX_ERR_NETWORK, true},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        // Stored anew for each case, because the earlier ones really delete it, and each time with
        // the revision that the call below must send.
        auto stored = m_emu->put_file("/a.txt", "x");
        ASSERT_TRUE(stored);
        // Twice: libcurl sends a request once more by itself when a reused
        // connection closes before any answer byte.
        Fault drop = Fault::make("/2/files/delete_v2", c.delete_fault);
        drop.count = 2;
        m_emu->add_fault(drop);
        if (c.lookup_fails) {
            Fault f = Fault::http_status("/2/files/get_metadata", 500);
            // -1 keeps the fault active for every lookup, so repeated attempts cannot succeed
            // either.
            f.count = -1;
            m_emu->add_fault(f);
        }
        int rc = dbx_delete_file(m_ctx, "/a.txt", stored->rev.c_str(), &m_resp);
        EXPECT_EQ(rc, c.expected) << c.label << ": " << m_resp.message;
        // Only the network error may carry a text of its own; for the other outcomes the code says
        // everything and the message must be blank.
        if (rc != DBX_ERR_NETWORK) {
            EXPECT_STREQ(m_resp.message, "") << c.label;
        }
        EXPECT_EQ(m_emu->exists("/a.txt"), c.exists_after) << c.label;
        dbx_resp_free(&m_resp);
    }
}

TEST(FilesToNfc, Table) {
    struct Case {
        const char *label;
        const char *in;
        const char *out; // nullptr: none
    };
    // The letter e with U+0301 becomes U+00E9, and the jamo U+1100 and U+1161 join into the
    // syllable U+AC00. The byte ff never occurs in UTF-8 and c3 needs a second byte, so both give
    // null. Empty input is valid and gives an empty string, not null.
    const Case cases[] = {
        {"decomposed e acute", "e\xcc\x81", "\xc3\xa9"},
        {"already composed", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"Hangul jamo", "\xe1\x84\x80\xe1\x85\xa1", "\xea\xb0\x80"},
        {"empty", "", ""},
        {"ascii path", "/Docs/a.txt", "/Docs/a.txt"},
        {"invalid byte", "a\xff", nullptr},
        {"truncated sequence", "\xc3", nullptr},
        {"none", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        char *got = dbx_to_nfc(c.in);
        if (!c.out) {
            EXPECT_EQ(got, nullptr) << c.label;
        } else {
            EXPECT_STREQ(got, c.out) << c.label;
        }
        // The result is a heap string that belongs to the caller, even when nothing had to be
        // changed. For the null results free does nothing.
        free(got);
    }
}

} // namespace
