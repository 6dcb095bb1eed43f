// Answers the emulator once got wrong against the service: paths holding NUL, and unclosed
// sessions in a batch finish.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

namespace wftest {
namespace {

constexpr size_t kBlock = 4u << 20;

class EmuMends : public EmulatorTest {
protected:
    wfemu::Options options() const override {
        wfemu::Options o;
        o.summary_dots = 2;
        return o;
    }
    HttpAnswer call(const std::string &route, const std::string &json) {
        return rpc(api(), route, ca(), tokens.access_token, json);
    }
    HttpAnswer up(const std::string &route, const std::string &arg, const std::string &body) {
        return content_call(content(), route, ca(), tokens.access_token, arg, body);
    }
    HttpAnswer append(const std::string &id, uint64_t offset, const std::string &body,
                      bool close = false) {
        return up("/2/files/upload_session/append_v2",
                  "{\"cursor\": {\"session_id\": \"" + id + "\", \"offset\": " +
                      std::to_string(offset) + "}, \"close\": " + (close ? "true" : "false") + "}",
                  body);
    }
    HttpAnswer finish(const std::string &id, uint64_t offset, const std::string &path,
                      const std::string &body = "") {
        return up("/2/files/upload_session/finish",
                  "{\"cursor\": {\"session_id\": \"" + id + "\", \"offset\": " +
                      std::to_string(offset) + "}, \"commit\": {\"path\": \"" + path + "\"}}",
                  body);
    }
    HttpAnswer token(const std::string &form, const std::string &path = "/oauth2/token",
                     const std::vector<std::string> &h = {}) {
        HttpCall c;
        c.url = api() + path;
        c.ca_path = ca();
        c.body = form;
        c.headers = h;
        c.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return perform(c);
    }
};

TEST_F(EmuMends, APathHoldingNulIsRefusedNeverCutShortAndActedOn) {
    auto kept = emu->put_file("/t/new.txt", "keep me");
    const std::string nul = "\\u0000";
    const std::string pattern = "'(/(.|[\\r\\n])*)|(ns:[0-9]+(/.*)?)|(id:.*)'";
    struct Case {
        std::string route, arg;
        long status;
        std::string summary; // 409: the summary; 400: the start of the text's detail
    } cases[] = {
        {"/2/files/get_metadata", "{\"path\": \"/t/new.txt" + nul + "/x\"}", 409,
         "path/malformed_path/"},
        {"/2/files/get_metadata", "{\"path\": \"" + kept->id + nul + "\"}", 409,
         "path/malformed_path/"},
        {"/2/files/delete_v2", "{\"path\": \"/t/new.txt" + nul + "/x\"}", 409,
         "path_lookup/malformed_path/"},
        {"/2/files/list_folder", "{\"path\": \"/t" + nul + "\"}", 409, "path/malformed_path/"},
        // Before the NUL is the root; with it the path is not of the pattern.
        {"/2/files/list_folder", "{\"path\": \"" + nul + "\"}", 400, "path: '"},
        {"/2/files/move_v2",
         "{\"from_path\": \"/t/new.txt" + nul + "\", \"to_path\": \"/t/moved.txt\"}", 409,
         "from_lookup/malformed_path/"},
        {"/2/files/copy_v2",
         "{\"from_path\": \"/t/new.txt\", \"to_path\": \"/t/new.txt" + nul + ".exe\"}", 409,
         "to/malformed_path/"},
        {"/2/files/create_folder_v2", "{\"path\": \"/t/new.txt" + nul + "/d\"}", 409,
         "path/malformed_path/"},
    };
    for (const auto &c : cases) {
        HttpAnswer a = call(c.route, c.arg);
        EXPECT_EQ(a.status, c.status) << c.route << " " << c.arg << " " << a.body;
        if (c.status == 409)
            EXPECT_EQ(summary_of(a.body), c.summary) << c.arg;
        else
            EXPECT_NE(a.body.find("request body: " + c.summary), std::string::npos) << a.body;
    }
    // Uploads: the single call, a session's finish and a batch finish.
    HttpAnswer a = up("/2/files/upload", "{\"path\": \"/t/new.txt" + nul + "\", \"mode\": "
                                         "\"overwrite\"}",
                      "replaced");
    EXPECT_EQ(summary_of(a.body), "path/malformed_path/") << a.body;
    a = up("/2/files/upload_session/start", "{\"close\": true}", "replaced");
    std::string id = jfield(a.body, "session_id");
    a = up("/2/files/upload_session/finish",
           "{\"cursor\": {\"session_id\": \"" + id + "\", \"offset\": 8}, \"commit\": {\"path\": "
           "\"/t/new.txt" + nul + "\", \"mode\": \"overwrite\"}}",
           "");
    EXPECT_EQ(summary_of(a.body), "path/malformed_path/") << a.body;
    a = call("/2/files/upload_session/finish_batch_v2",
             "{\"entries\": [{\"cursor\": {\"session_id\": \"" + id +
                 "\", \"offset\": 8}, \"commit\": {\"path\": \"/t/new.txt" + nul +
                 "\", \"mode\": \"overwrite\"}}]}");
    EXPECT_NE(a.body.find("{\".tag\": \"failure\", \"failure\": {\".tag\": \"path\", \"path\": "
                          "{\".tag\": \"malformed_path\"}}}"),
              std::string::npos)
        << a.body;
    // The file the shortened path names is as it was.
    EXPECT_EQ(emu->read_file("/t/new.txt").value_or(""), "keep me");
    EXPECT_EQ(emu->list("/t").size(), 1u);
    // An escaped backslash before "u0000" is no NUL: that is an ordinary (missing) name.
    a = call("/2/files/get_metadata", "{\"path\": \"/t/new.txt\\\\u0000\"}");
    EXPECT_EQ(summary_of(a.body), "path/not_found/");
    // Nor can the emulator's own account take such a name.
    EXPECT_FALSE(emu->put_file(std::string("/t/a\0b", 6), "x"));
}

TEST_F(EmuMends, ABatchFinishRefusesASessionThatWasNotClosed) {
    HttpAnswer a = up("/2/files/upload_session/start", "{}", "abc");
    std::string id = jfield(a.body, "session_id");
    const std::string batch = "{\"entries\": [{\"cursor\": {\"session_id\": \"" + id +
                              "\", \"offset\": 3}, \"commit\": {\"path\": \"/b.txt\"}}]}";
    a = call("/2/files/upload_session/finish_batch_v2", batch);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"entries\": [{\".tag\": \"failure\", \"failure\": {\".tag\": "
                      "\"lookup_failed\", \"lookup_failed\": {\".tag\": \"not_closed\"}}}]}");
    EXPECT_FALSE(emu->exists("/b.txt"));
    // The session is still there: closing it lets the same batch through.
    EXPECT_EQ(append(id, 3, "", true).status, 200);
    a = call("/2/files/upload_session/finish_batch_v2", batch);
    EXPECT_EQ(a.body.rfind("{\"entries\": [{\".tag\": \"success\", \"name\": \"b.txt\"", 0), 0u)
        << a.body;
    EXPECT_EQ(emu->read_file("/b.txt").value_or(""), "abc");
}

} // namespace
} // namespace wftest
