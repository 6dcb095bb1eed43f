// Search against the emulator: matches, scope, paging, the bounds and stops.
#include "tests/client/ops_common.h"

#include <algorithm>
#include <string>

namespace {

using wftest::OpsTest;
using wftest::SeenEntries;

// Gives the tests a small tree in which "rep" matches two files at different depths and one
// folder, while /Home/notes.txt matches nothing they look for.
class SearchTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        ASSERT_TRUE(m_emu->put_file("/Work/report 2024.txt", "r"));
        ASSERT_TRUE(m_emu->put_file("/Work/Old/report draft.txt", "rd"));
        ASSERT_TRUE(m_emu->put_folder("/Reports"));
        ASSERT_TRUE(m_emu->put_file("/Home/notes.txt", "n"));
    }
    // For comparing matches where their order is not part of what is tested.
    std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The argument keeps the pointers and copies nothing, so the strings must live until the
    // search is done. The zeroed rest leaves page size and bound at their defaults.
    dbx_search_arg arg(const char *query, const char *path = nullptr) {
        dbx_search_arg a;
        memset(&a, 0, sizeof a);
        a.query = query;
        a.path = path;
        return a;
    }
};

TEST_F(SearchTest, FilesAndFoldersArriveWithTheirFullPaths) {
    SeenEntries seen;
    // The -1 values show that the call writes all three results, zeros included.
    int count = -1, more = -1, stopped = -1;
    dbx_search_arg a = arg("rep");
    ASSERT_EQ(
        dbx_search(m_ctx, &a, SeenEntries::fn, nullptr, &seen, &count, &more, &stopped, &m_resp),
        DBX_OK)
        << m_resp.message;
    EXPECT_EQ(sorted(seen.paths()),
              (std::vector<std::string>{"/Reports", "/Work/Old/report draft.txt",
                                        "/Work/report 2024.txt"}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(stopped, 0);
    // Files must bring a revision along; for the folder just its kind is checked.
    for (const auto &e : seen.all) {
        if (e.path == "/Reports") {
            EXPECT_EQ(e.tag, DBX_TAG_FOLDER);
        } else {
            EXPECT_EQ(e.tag, DBX_TAG_FILE);
            EXPECT_FALSE(e.rev.empty());
        }
    }
    auto calls = m_emu->log_for("/2/files/search_v2");
    ASSERT_EQ(calls.size(), 1u);
    // What the defaults turn into: no path is sent as "", which searches everything, and a page
    // size of 0 becomes 100.
    EXPECT_EQ(calls[0].arg, R"({"query":"rep","options":{"path":"","max_results":100,)"
                            R"("file_status":"active","filename_only":false}})");
}

// The same word also occurs in /Work and /Reports, so a single match shows that the scope was
// applied. A scope that doesn't exist is an error, not an empty result, and counts as a gone
// folder.
TEST_F(SearchTest, ScopeLimitsTheMatchesAndAMissingScopeIsNotFound) {
    SeenEntries seen;
    dbx_search_arg a = arg("report", "/Work/Old");
    ASSERT_EQ(
        dbx_search(m_ctx, &a, SeenEntries::fn, nullptr, &seen, nullptr, nullptr, nullptr, &m_resp),
        DBX_OK);
    EXPECT_EQ(seen.paths(), (std::vector<std::string>{"/Work/Old/report draft.txt"}));

    a = arg("report", "/Nowhere");
    EXPECT_EQ(
        dbx_search(m_ctx, &a, SeenEntries::fn, nullptr, &seen, nullptr, nullptr, nullptr, &m_resp),
        DBX_ERR_CONFLICT);
    EXPECT_NE(std::string(m_resp.message).find("path/not_found"), std::string::npos);
    EXPECT_EQ(dbx_folder_gone(&m_resp), 1);
}

TEST_F(SearchTest, PagesFollowTheCursorUpToTheBound) {
    for (int i = 0; i < 7; i++)
        ASSERT_TRUE(m_emu->put_file("/many/item " + std::to_string(i) + ".txt", "x"));
    struct Case {
        const char *label;
        int page_size, max_matches;
        int count, more, requests;
    };
    // With 7 items in pages of 3, no bound (0) takes 3 + 3 + 1. A bound of 5 uses two entries of
    // the second page and drops the third. A bound of 6 is reached as that page ends; the page
    // says there is more, so more is 1 without a third request. A bound of 7 on a page of 7 leaves
    // nothing over, so more is 0.
    const Case cases[] = {
        {"all in pages of 3", 3, 0, 7, 0, 3},
        {"bound inside a page", 3, 5, 5, 1, 2},
        {"bound at a page's end", 3, 6, 6, 1, 2},
        {"bound equal to all", 7, 7, 7, 0, 1},
    };
    for (const Case &c : cases) {
        // Requests are counted per row.
        m_emu->clear_log();
        SeenEntries seen;
        dbx_search_arg a = arg("item", "/many");
        a.page_size = c.page_size;
        a.max_matches = c.max_matches;
        int count = 0, more = 0;
        ASSERT_EQ(
            dbx_search(m_ctx, &a, SeenEntries::fn, nullptr, &seen, &count, &more, nullptr, &m_resp),
            DBX_OK)
            << c.label;
        EXPECT_EQ(count, c.count) << c.label;
        EXPECT_EQ(int(seen.all.size()), c.count) << c.label;
        EXPECT_EQ(more, c.more) << c.label;
        // The first page and the further ones have different routes, so both are added up.
        const size_t requests = m_emu->log_for("/2/files/search_v2").size() +
                                m_emu->log_for("/2/files/search/continue_v2").size();
        EXPECT_EQ(requests, size_t(c.requests)) << c.label;
    }
}

// A search can end in two places: the stop check ends it between pages, the entry callback in the
// middle of one. Both are successes with stopped set.
TEST_F(SearchTest, StopsOnTheCallbackOrBeforeTheNextPage) {
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(m_emu->put_file("/many/item " + std::to_string(i) + ".txt", "x"));
    SeenEntries seen;
    seen.stop_now = true;
    dbx_search_arg a = arg("item");
    a.page_size = 2;
    int stopped = 0;
    ASSERT_EQ(dbx_search(m_ctx, &a, SeenEntries::fn, SeenEntries::stop, &seen, nullptr, nullptr,
                         &stopped, &m_resp),
              DBX_OK);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(seen.all.size(), 2u); // the first page only
    EXPECT_EQ(seen.stop_asked, 1);
    EXPECT_TRUE(m_emu->log_for("/2/files/search/continue_v2").empty());

    SeenEntries first;
    // The callback answers non-zero at its first entry, so the second match of the same page is no
    // longer delivered.
    first.stop_after = 1;
    ASSERT_EQ(dbx_search(m_ctx, &a, SeenEntries::fn, nullptr, &first, nullptr, nullptr, &stopped,
                         &m_resp),
              DBX_OK);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(first.all.size(), 1u);
}

// Of the three matches one is deleted and one is of a kind the client doesn't know. Both are
// passed over without failing the search, so that new kinds in the service don't break it, and
// they are left out of count.
TEST_F(SearchTest, SkipsDeletedAndUnknownKindsAndRefusesAnEmptyQuery) {
    m_emu->add_fault(wfcore::respond(
        "/2/files/search_v2", 200,
        R"({"matches": [)"
        R"({"metadata": {".tag": "metadata", "metadata": {".tag": "deleted", "name": "gone",)"
        R"( "path_display": "/gone"}}},)"
        R"({"metadata": {".tag": "future_kind", "future_kind": {}}},)"
        R"({"metadata": {".tag": "metadata", "metadata": {".tag": "file", "name": "a",)"
        R"( "path_display": "/a", "size": 3}}}], "has_more": false})"));
    SeenEntries seen;
    dbx_search_arg a = arg("a");
    int count = 0;
    ASSERT_EQ(
        dbx_search(m_ctx, &a, SeenEntries::fn, nullptr, &seen, &count, nullptr, nullptr, &m_resp),
        DBX_OK);
    EXPECT_EQ(seen.paths(), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(count, 1);

    // The first search left an entry in the log, which would spoil the check that the empty query
    // sends nothing.
    m_emu->clear_log();
    a = arg("");
    EXPECT_EQ(
        dbx_search(m_ctx, &a, SeenEntries::fn, nullptr, &seen, nullptr, nullptr, nullptr, &m_resp),
        DBX_ERR_INTERNAL);
    EXPECT_TRUE(m_emu->log_for("/2/files/search_v2").empty());
}

// The page promises more but gives nothing to ask for it with. Taking it as the end would hide
// matches, so the search fails. The callbacks and result pointers may all be null.
TEST_F(SearchTest, AMorePageWithoutACursorIsMalformed) {
    m_emu->add_fault(
        wfcore::respond("/2/files/search_v2", 200, R"({"matches": [], "has_more": true})"));
    dbx_search_arg a = arg("a");
    EXPECT_EQ(dbx_search(m_ctx, &a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &m_resp),
              DBX_ERR_BAD_RESPONSE);
}

} // namespace
