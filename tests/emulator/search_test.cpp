// The emulator's search_v2 and search/continue_v2, over real HTTPS.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <cjson/cJSON.h>

#include <algorithm>

namespace wftest {
namespace {

// One answer boiled down to what the tests compare. An error answer, or one that is not JSON,
// leaves the list empty, has_more false and the cursor empty, while status and body are still
// filled in for the check.
struct Page {
    long status = 0;
    std::vector<std::string> paths; // path_display of the matches, in answer order
    bool has_more = false;
    std::string cursor;
    std::string body;
};

class EmuSearch : public EmulatorTest {
protected:
    // The Errors test compares whole bodies in which error_summary ends right after its last
    // slash, so the number of dots is pinned to 0 for the fixture.
    wfemu::Options options() const override {
        wfemu::Options o;
        o.summary_dots = 0;
        return o;
    }
    // Posts the JSON text as it stands and reads the answer into a Page. The same parsing serves
    // the first page and the continue route. cJSON lookups on a null tree give null and the loop
    // over a null array does nothing, so a plain-text 400 passes through without a special case.
    Page search(const std::string &json, const char *route = "/2/files/search_v2") {
        HttpAnswer a = rpc(api(), route, ca(), m_tokens.access_token, json);
        Page p;
        p.status = a.status;
        p.body = a.body;
        cJSON *j = cJSON_Parse(a.body.c_str());
        const cJSON *m;
        cJSON_ArrayForEach(m, cJSON_GetObjectItem(j, "matches")) {
            // Two steps down: the match holds a tagged wrapper called metadata, and the file or
            // folder entry lies inside it under the same name.
            const cJSON *md = cJSON_GetObjectItem(cJSON_GetObjectItem(m, "metadata"), "metadata");
            p.paths.push_back(cJSON_GetObjectItem(md, "path_display")->valuestring);
        }
        p.has_more = cJSON_IsTrue(cJSON_GetObjectItem(j, "has_more"));
        const cJSON *c = cJSON_GetObjectItem(j, "cursor");
        // The cursor is copied into the Page here because cJSON_Delete frees the string it points
        // to.
        p.cursor = cJSON_IsString(c) ? c->valuestring : "";
        cJSON_Delete(j);
        return p;
    }
    // Builds the request by pasting text together, with no escaping. The caller therefore writes
    // JSON escapes itself, and passes options as the inside of the object without its braces. An
    // empty options text leaves the member out altogether.
    Page query(const std::string &q, const std::string &options = "") {
        return search("{\"query\": \"" + q + "\"" +
                      (options.empty() ? "" : ", \"options\": {" + options + "}") + "}");
    }
    // Works on its own copy, so both sides of a comparison can be put in byte order without
    // touching the Page. Duplicates stay in and would still make the lists differ.
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(EmuSearch, NamesMatchByWordsAndALastPrefixIgnoringCaseAndAccents) {
    m_emu->put_file("/Get Started with Dropbox.pdf", "p");
    m_emu->put_file("/bat cave.txt", "1");
    m_emu->put_file("/batman car.txt", "2");
    // One name in the decomposed form (e + combining accent), as macOS writes it.
    m_emu->put_file("/Photos/Cafe\xcc\x81 Re\xcc\x81sume\xcc\x81.docx", "3");
    m_emu->put_file("/Photos/cafeteria-menu.jpg", "4");
    m_emu->put_folder("/Notes/\xc3\xa9lan");
    // A hex escape in C++ swallows every hex digit that follows it. Here a space, an s and a dot
    // come next, which end it; a letter such as e in that place would need the literal to be
    // split.
    const std::string cafe = "/Photos/Cafe\xcc\x81 Re\xcc\x81sume\xcc\x81.docx";
    // Every query word but the last must equal a whole word of the name, and the last need only
    // begin one. So "bat c" finds "bat cave.txt" but not "batman car.txt", where bat is just the
    // start of a word. Word order does not count, as "menu cafeteria" shows, and a dot or hyphen
    // separates words. A query of "-" holds no word and gets a 200 with no matches, unlike the
    // single space in the Errors test.
    struct Case {
        std::string query;
        std::vector<std::string> paths;
    } cases[] = {
        {"g", {"/Get Started with Dropbox.pdf"}},
        {"e", {"/Notes/\xc3\xa9lan"}}, // a word start, not any letter of a word
        {"bat c", {"/bat cave.txt"}},  // "bat" is a whole word, "c" begins one
        {"bat", {"/bat cave.txt", "/batman car.txt"}},
        {"CAFE", {cafe, "/Photos/cafeteria-menu.jpg"}},
        {"caf\\u00e9 r", {cafe}},
        {"RESUME", {cafe}},
        {"menu cafeteria", {"/Photos/cafeteria-menu.jpg"}},
        {"pdf", {"/Get Started with Dropbox.pdf"}},
        {"started.pdf", {"/Get Started with Dropbox.pdf"}},
        {"tarted", {}},
        {"photos", {"/Photos"}}, // a folder by its name; its content does not match by path
        {"-", {}},
    };
    // Both lists are sorted before comparing, so these cases say nothing about answer order. No
    // case expects more than two matches, hence has_more must be false.
    for (const auto &c : cases) {
        Page p = query(c.query);
        ASSERT_EQ(p.status, 200) << c.query << " " << p.body;
        EXPECT_EQ(sorted(p.paths), sorted(c.paths)) << c.query;
        EXPECT_FALSE(p.has_more);
    }
}

TEST_F(EmuSearch, TheAnswerWrapsEachItemInAMetadataUnion) {
    // The returned items carry the id, times, rev and hash that the emulator gave them; the
    // expected body below is put together from these.
    auto m = m_emu->put_file("/Folder/cats.txt", "meow");
    auto f = m_emu->put_folder("/Folder/Cats");
    // The scope is written "/folder" although the folder was made as "/Folder", so it has to be
    // found ignoring case while path_display keeps the capitals.
    Page p = search("{\"query\": \"cat\", \"options\": {\"path\": \"/folder\", \"max_results\": "
                    "20, \"file_status\": \"active\", \"filename_only\": false}, "
                    "\"match_field_options\": {\"include_highlights\": false}}");
    ASSERT_EQ(p.status, 200) << p.body;
    // Comparing the whole body pins the order of the fields, the spacing and the folder coming
    // before the file. The size of 4 is the length of "meow", and there is no cursor member
    // because nothing follows this page.
    EXPECT_EQ(p.body,
              "{\"matches\": [{\"metadata\": {\".tag\": \"metadata\", \"metadata\": {\".tag\": "
              "\"folder\", \"name\": \"Cats\", \"path_lower\": \"/folder/cats\", "
              "\"path_display\": \"/Folder/Cats\", \"id\": \"" +
                  f->id +
                  "\"}}, \"match_type\": {\".tag\": \"filename\"}}, {\"metadata\": {\".tag\": "
                  "\"metadata\", \"metadata\": {\".tag\": \"file\", \"name\": \"cats.txt\", "
                  "\"path_lower\": \"/folder/cats.txt\", \"path_display\": \"/Folder/cats.txt\", "
                  "\"id\": \"" +
                  m->id + "\", \"client_modified\": \"" + m->client_modified +
                  "\", \"server_modified\": \"" + m->server_modified + "\", \"rev\": \"" + m->rev +
                  "\", \"size\": 4, \"is_downloadable\": true, \"content_hash\": \"" +
                  m->content_hash +
                  "\"}}, \"match_type\": {\".tag\": \"filename\"}}], \"has_more\": false}");
    // Highlights mark the matched part of the name.
    p = search("{\"query\": \"fol ca\", \"options\": {\"path\": \"/Folder\", \"order_by\": "
               "{\".tag\": \"relevance\"}}, \"match_field_options\": {\"include_highlights\": "
               "true}}");
    // Both items have a word that starts with "ca", but neither name contains "fol". The name of
    // the folder they lie in does not make up for it.
    EXPECT_EQ(p.paths, std::vector<std::string>{}) << "every query word must match the name";
    p = search("{\"query\": \"ca\", \"options\": {\"path\": \"/Folder\"}, "
               "\"match_field_options\": {\"include_highlights\": true}}");
    // For "cats.txt" the query "ca" splits the name into "ca", marked, and the rest "ts.txt",
    // unmarked. The spans follow the item's own spelling, so the folder "Cats" cannot satisfy this
    // text.
    EXPECT_NE(p.body.find("\"highlight_spans\": [{\"highlight_str\": \"ca\", \"is_highlighted\": "
                          "true}, {\"highlight_str\": \"ts.txt\", \"is_highlighted\": false}]"),
              std::string::npos)
        << p.body;
}

// Four live items and one deleted file match "plan", and each case narrows them by folder,
// extension, category or status. Deleted items appear only when the status asks for them.
TEST_F(EmuSearch, ScopeStatusAndFilters) {
    m_emu->put_file("/Work/plan.txt", "1");
    m_emu->put_file("/Work/plan.jpg", "2");
    m_emu->put_folder("/Work/Plans");
    m_emu->put_file("/Home/plan.txt", "3");
    m_emu->put_file("/Home/old plan.txt", "4");
    m_emu->remove("/Home/old plan.txt");
    m_emu->put_file("/Home/back.txt", "5");
    m_emu->remove("/Home/back.txt");
    m_emu->put_file("/Home/back.txt", "6"); // deleted once, but there again
    // The options are the inside of the options object, as query() expects. An empty path searches
    // from the root, "JPG" also takes a file ending in .jpg, and a tag may be given as a bare
    // string or as an object with ".tag".
    struct Case {
        std::string query, options;
        std::vector<std::string> paths;
    } cases[] = {
        {"plan", "\"path\": \"/work\"", {"/Work/Plans", "/Work/plan.jpg", "/Work/plan.txt"}},
        {"plan",
         "\"path\": \"\"",
         {"/Home/plan.txt", "/Work/Plans", "/Work/plan.jpg", "/Work/plan.txt"}},
        {"plan", "\"file_extensions\": [\"JPG\"]", {"/Work/plan.jpg"}},
        {"plan",
         "\"file_categories\": [\"folder\", {\".tag\": \"image\"}]",
         {"/Work/Plans", "/Work/plan.jpg"}},
        {"plan", "\"file_status\": \"deleted\"", {"/Home/old plan.txt"}},
        {"back", "\"file_status\": {\".tag\": \"deleted\"}", {}},
        {"plan", "\"filename_only\": true, \"path\": \"/Home\"", {"/Home/plan.txt"}},
    };
    for (const auto &c : cases) {
        Page p = query(c.query, c.options);
        ASSERT_EQ(p.status, 200) << c.options << " " << p.body;
        EXPECT_EQ(sorted(p.paths), sorted(c.paths)) << c.options;
    }
    // Asks for the deleted file once more to check its form: the braces close right after
    // path_display, so the entry has no id, rev or size.
    Page p = query("plan", "\"file_status\": \"deleted\"");
    EXPECT_NE(p.body.find("{\".tag\": \"metadata\", \"metadata\": {\".tag\": \"deleted\", "
                          "\"name\": \"old plan.txt\", \"path_lower\": \"/home/old plan.txt\", "
                          "\"path_display\": \"/Home/old plan.txt\"}}"),
              std::string::npos)
        << p.body;
    // The newest files first when asked for.
    p = query("plan", "\"path\": \"/Work\", \"order_by\": \"last_modified_time\"");
    // Only the last place is checked here; the order of the two files before it is left open.
    EXPECT_EQ(p.paths.back(), "/Work/Plans") << "folders have no time and come last";
}

TEST_F(EmuSearch, PagesFollowTheCursorToTheEnd) {
    // Counting from 100 gives names from "report 100.txt" to "report 124.txt", 25 in all, which do
    // not fit into two pages of 10.
    for (int i = 0; i < 25; ++i)
        m_emu->put_file("/many/report " + std::to_string(100 + i) + ".txt", "r");
    Page p = query("report", "\"max_results\": 10");
    std::vector<std::string> all = p.paths;
    std::vector<size_t> sizes = {p.paths.size()};
    // The follow-up request carries nothing but the cursor, so the query and the page size of 10
    // must be carried on through it. A page that claims more results without giving a cursor ends
    // the test here.
    while (p.has_more) {
        ASSERT_FALSE(p.cursor.empty());
        p = search("{\"cursor\": \"" + p.cursor + "\"}", "/2/files/search/continue_v2");
        ASSERT_EQ(p.status, 200) << p.body;
        all.insert(all.end(), p.paths.begin(), p.paths.end());
        sizes.push_back(p.paths.size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{10, 10, 5}));
    // p holds the last page once the loop is over. The body is searched as well, since an empty
    // cursor in the Page could also come from a member that is present but empty.
    EXPECT_TRUE(p.cursor.empty()) << "no cursor on the last page";
    EXPECT_EQ(p.body.find("cursor"), std::string::npos);
    std::sort(all.begin(), all.end());
    // std::unique only finds equal neighbours, which is why the list is sorted first. No
    // duplicates together with a total of 25 means that each file came exactly once.
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), 25u);
}

// Malformed arguments give a 400 with a plain-text message, while requests that are well formed
// but cannot be carried out give a 409 with a JSON error.
TEST_F(EmuSearch, Errors) {
    m_emu->put_file("/file.txt", "f");
    const std::string pre = "Error in call to API function \"files/search_v2\": request body: ";
    struct Case {
        std::string body;
        long status;
        std::string answer;
    } cases[] = {
        {"{\"query\": \"a\", \"options\": {\"max_results\": 0}}", 400,
         pre + "options.max_results: 0 is not within range [1, 1000]"},
        {"{\"query\": \"a\", \"options\": {\"max_results\": 1001}}", 400,
         pre + "options.max_results: 1001 is not within range [1, 1000]"},
        {"{\"query\": \"a\", \"options\": {\"order_by\": \"size\"}}", 400,
         pre + "options.order_by: unknown tag 'size'"},
        {"{\"query\": \"a\", \"options\": {\"colour\": 1}}", 400,
         pre + "unknown field 'options.colour'"},
        {"{\"options\": {}}", 400, pre + "missing required field 'query'"},
        {"{\"query\": \"a\", \"options\": {\"path\": \"/nothing\"}}", 409,
         "{\"error_summary\": \"path/not_found/\", \"error\": {\".tag\": \"path\", \"path\": "
         "{\".tag\": \"not_found\"}}}"},
        {"{\"query\": \"a\", \"options\": {\"path\": \"/file.txt\"}}", 409,
         "{\"error_summary\": \"path/not_folder/\", \"error\": {\".tag\": \"path\", \"path\": "
         "{\".tag\": \"not_folder\"}}}"},
        {"{\"query\": \" \"}", 409,
         "{\"error_summary\": \"invalid_argument/\", \"error\": {\".tag\": "
         "\"invalid_argument\"}}"},
    };
    for (const auto &c : cases) {
        Page p = search(c.body);
        EXPECT_EQ(p.status, c.status) << c.body;
        EXPECT_EQ(p.body, c.answer);
    }
    // A query of 1001 characters is refused as well; just the status is compared here.
    Page p = search("{\"query\": \"" + std::string(1001, 'q') + "\"}");
    EXPECT_EQ(p.status, 400);
    // A cursor the emulator cannot read counts as an invalid argument with a 409, not as a
    // malformed body with a 400.
    p = search("{\"cursor\": \"not-a-cursor\"}", "/2/files/search/continue_v2");
    EXPECT_EQ(p.status, 409);
    EXPECT_EQ(summary_of(p.body), "invalid_argument/");
    // A scope that went away between pages.
    for (int i = 0; i < 3; ++i)
        m_emu->put_file("/Gone/n" + std::to_string(i), "x");
    // Three files match and one is returned, which leaves a cursor that is still good when the
    // folder is removed.
    p = query("n", "\"path\": \"/Gone\", \"max_results\": 1");
    ASSERT_TRUE(p.has_more);
    m_emu->remove("/Gone");
    // Continuing has to look the folder up again and report it as missing, rather than return an
    // empty or stale page.
    p = search("{\"cursor\": \"" + p.cursor + "\"}", "/2/files/search/continue_v2");
    EXPECT_EQ(summary_of(p.body), "path/not_found/");
}

} // namespace
} // namespace wftest
