// Listings whose pages come round again end with a bad response and hand out
// each item once; listings of many pages, and change feeds that name a path
// again in another state, still go to their end.
#include "tests/client/ops_common.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::OpsTest;
using wftest::SeenEntries;

const char *kList = "/2/files/list_folder";
const char *kContinue = "/2/files/list_folder/continue";
const char *kSearch = "/2/files/search_v2";
const char *kSearchOn = "/2/files/search/continue_v2";
const char *kRepeatedItems = "同じ項目が繰り返し返されたため一覧の取得を打ち切りました";

struct Cursor {
    char *text = nullptr;
    ~Cursor() { free(text); }
};

// A page of a listing: files at `paths`, each of revision "0001", and its cursor.
std::string page(const std::vector<std::string> &paths, const std::string &cursor,
                 bool more = true) {
    std::string entries;
    for (const std::string &p : paths) {
        const std::string name = p.substr(p.rfind('/') + 1);
        entries += std::string(entries.empty() ? "" : ",") + R"({".tag":"file","name":")" + name +
                   R"(","path_display":")" + p + R"(","rev":"0001","size":1})";
    }
    return R"({"entries":[)" + entries + R"(],"cursor":")" + cursor + R"(","has_more":)" +
           (more ? "true" : "false") + "}";
}

// The same for a search.
std::string matches(const std::vector<std::string> &paths, const std::string &cursor) {
    std::string out;
    for (const std::string &p : paths) {
        const std::string name = p.substr(p.rfind('/') + 1);
        out += std::string(out.empty() ? "" : ",") +
               R"({"metadata":{".tag":"metadata","metadata":{".tag":"file","name":")" + name +
               R"(","path_display":")" + p + R"(","size":1}}})";
    }
    return R"({"matches":[)" + out + R"(],"has_more":true,"cursor":")" + cursor + R"("})";
}

// A rule that answers the n-th call of a route with a page (times calls in all).
Fault answer(const char *route, const std::string &body, int nth = 1, int times = 1) {
    Fault f = wfcore::respond(route, 200, body);
    f.nth = nth;
    f.count = times;
    return f;
}

class ListLoopTest : public OpsTest {
protected:
    enum class Kind { plain, recursive, feed };
    // Runs a listing of /W of that kind; the feed starts from a cursor of now.
    int list(Kind kind, SeenEntries &seen, int page_size = 0) {
        dbx_resp_free(&m_resp);
        dbx_list_opts opts{};
        opts.page_size = page_size;
        opts.recursive = kind == Kind::recursive ? 1 : 0;
        Cursor out;
        if (kind == Kind::plain)
            return dbx_list_folder(m_ctx, "/W", page_size, SeenEntries::fn, &seen, nullptr, nullptr,
                                   &m_resp);
        if (kind == Kind::recursive)
            return dbx_list_folder_opts(m_ctx, "/W", &opts, SeenEntries::fn, nullptr, &seen,
                                        &out.text, nullptr, &m_resp);
        return dbx_list_changes(m_ctx, m_feed.c_str(), nullptr, SeenEntries::fn, nullptr, &seen,
                                &out.text, nullptr, &m_resp);
    }
    // A cursor of /W as it is now, for the feed.
    void keepCursor(int page_size = 0) {
        dbx_list_opts opts{};
        opts.page_size = page_size;
        Cursor c;
        ASSERT_EQ(dbx_latest_cursor(m_ctx, "/W", &opts, &c.text, &m_resp), DBX_OK);
        m_feed = c.text;
    }
    static const char *firstRoute(Kind kind) { return kind == Kind::feed ? kContinue : kList; }

    std::string m_feed;
};

TEST_F(ListLoopTest, PagesThatComeRoundAgainEndTheListing) {
    struct Case {
        const char *label;
        // Rules after the first page, which names /W/a under the cursor "k1".
        std::vector<Fault> then;
        size_t delivered;
    };
    const Case cases[] = {
        // Far more than a listing would ever take: a listing that kept going
        // would meet the emulator's refusal of the made-up cursor only then.
        {"pages with new items under the cursor they were asked with",
         {answer(kContinue, page({"/W/b"}, "k1"), 1, 300)},
         2},
        {"the first page again under a new cursor",
         {answer(kContinue, page({"/W/a"}, "k2"), 1), answer(kContinue, page({"/W/a"}, "k3"), 2)},
         1},
        {"the first page again under the same cursor",
         {answer(kContinue, page({"/W/a"}, "k1"), 1, 300)},
         1},
    };
    ASSERT_TRUE(m_emu->put_folder("/W"));
    for (Kind kind : {Kind::plain, Kind::recursive, Kind::feed}) {
        keepCursor();
        for (const Case &c : cases) {
            const std::string label = std::string(c.label) + ", kind " + std::to_string(int(kind));
            m_emu->clear_faults();
            m_emu->clear_log();
            // The feed's first page is a continue too.
            const int shift = kind == Kind::feed ? 1 : 0;
            m_emu->add_fault(answer(firstRoute(kind), page({"/W/a"}, "k1")));
            for (Fault f : c.then) {
                f.nth += shift;
                m_emu->add_fault(f);
            }
            SeenEntries seen;
            EXPECT_EQ(list(kind, seen), DBX_ERR_BAD_RESPONSE) << label << ": " << m_resp.message;
            EXPECT_STREQ(m_resp.message, kRepeatedItems) << label;
            EXPECT_EQ(m_emu->log_for(kList).size() + m_emu->log_for(kContinue).size(), 2u) << label;
            // The feed hands a page on before it can tell that nothing was new.
            const size_t delivered = kind == Kind::feed ? 2 : c.delivered;
            EXPECT_EQ(seen.all.size(), delivered) << label;
        }
    }
}

TEST_F(ListLoopTest, ListingsOfManyPagesGoToTheirEnd) {
    std::vector<std::string> want;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "/W/" + std::string(i % 2 ? "Sub/" : "") + "f" + std::to_string(i);
        ASSERT_TRUE(m_emu->put_file(path, "x"));
        want.push_back(path);
    }
    for (Kind kind : {Kind::plain, Kind::recursive}) {
        m_emu->clear_log();
        SeenEntries seen;
        ASSERT_EQ(list(kind, seen, 3), DBX_OK) << m_resp.message;
        EXPECT_GE(m_emu->log_for(kContinue).size(), 6u);
        std::vector<std::string> got = seen.paths();
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
        EXPECT_EQ(got.size(), kind == Kind::plain ? 21u : 42u); // 20 files, Sub; then /W too
    }
}

TEST_F(ListLoopTest, AFeedMayNameAPathAgainInAnotherState) {
    ASSERT_TRUE(m_emu->put_folder("/W/B"));
    keepCursor(1); // a page for every entry
    // Removed twice with the file between never reported, then made a folder.
    ASSERT_TRUE(m_emu->put_file("/W/a.txt", "1"));
    ASSERT_TRUE(m_emu->remove("/W/a.txt"));
    ASSERT_TRUE(m_emu->put_file("/W/a.txt", "2"));
    ASSERT_TRUE(m_emu->remove("/W/a.txt"));
    ASSERT_TRUE(m_emu->put_folder("/W/a.txt"));
    // Renamed away and back.
    dbx_meta moved;
    ASSERT_EQ(dbx_relocate(m_ctx, 0, "/W/B", "/W/C", 0, &moved, &m_resp), DBX_OK);
    ASSERT_EQ(dbx_relocate(m_ctx, 0, "/W/C", "/W/B", 0, &moved, &m_resp), DBX_OK);
    m_emu->clear_log();
    SeenEntries seen;
    ASSERT_EQ(list(Kind::feed, seen), DBX_OK) << m_resp.message;
    std::vector<std::string> removed, live;
    for (const auto &e : seen.all)
        (e.tag == DBX_TAG_DELETED ? removed : live).push_back(e.path);
    EXPECT_EQ(removed, (std::vector<std::string>{"/W/a.txt", "/W/a.txt", "/W/B", "/W/C"}));
    EXPECT_EQ(std::set<std::string>(live.begin(), live.end()),
              (std::set<std::string>{"/W/a.txt", "/W/B"}));
    EXPECT_EQ(m_emu->log_for(kContinue).size(), seen.all.size());
}

class SearchLoopTest : public OpsTest {
protected:
    int search(SeenEntries &seen, int *count) {
        dbx_resp_free(&m_resp);
        dbx_search_arg a{};
        a.query = "f";
        return dbx_search(m_ctx, &a, SeenEntries::fn, nullptr, &seen, count, nullptr, nullptr,
                          &m_resp);
    }
};

TEST_F(SearchLoopTest, RepeatsArePassedOverAndPagesThatComeRoundAgainEnd) {
    struct Case {
        const char *label;
        std::vector<Fault> rules;
        int code;
        const char *message;
        size_t continues;
        std::vector<std::string> delivered;
    };
    std::vector<Fault> renamed = {answer(kSearch, matches({"/a"}, "s0"))};
    for (int i = 1; i <= 100; ++i)
        renamed.push_back(answer(kSearchOn, matches({"/a"}, "s" + std::to_string(i)), i));
    const Case cases[] = {
        {"a repeat among new matches",
         {answer(kSearch, matches({"/a", "/b"}, "s0")),
          answer(
              kSearchOn,
              R"({"matches":[{"metadata":{".tag":"metadata","metadata":{".tag":"file","name":"b","path_display":"/b"}}},)"
              R"({"metadata":{".tag":"metadata","metadata":{".tag":"file","name":"c","path_display":"/c"}}}],"has_more":false})")},
         DBX_OK,
         "",
         1,
         {"/a", "/b", "/c"}},
        {"the same page under the same cursor",
         {answer(kSearch, matches({"/a"}, "s0")), answer(kSearchOn, matches({"/a"}, "s0"), 1, 300)},
         DBX_ERR_BAD_RESPONSE,
         "同じ結果が繰り返し返されたため検索を打ち切りました",
         1,
         {"/a"}},
        {"the same page under new cursors",
         renamed,
         DBX_ERR_BAD_RESPONSE,
         "新しい結果のないページが続いたため検索を打ち切りました",
         100,
         {"/a"}},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        for (const Fault &f : c.rules)
            m_emu->add_fault(f);
        SeenEntries seen;
        int count = -1;
        EXPECT_EQ(search(seen, &count), c.code) << c.label << ": " << m_resp.message;
        EXPECT_STREQ(m_resp.message, c.message) << c.label;
        EXPECT_EQ(m_emu->log_for(kSearchOn).size(), c.continues) << c.label;
        EXPECT_EQ(seen.paths(), c.delivered) << c.label;
        EXPECT_EQ(count, int(c.delivered.size())) << c.label;
    }
}

} // namespace
