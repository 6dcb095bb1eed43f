// Answers the emulator once got wrong against the service: paths holding NUL, unclosed sessions in
// a batch finish, concurrent upload sessions, the conflicted-copy name, the token endpoint's
// client secret and older address, the length of a name, and starting sessions in a batch.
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
        return rpc(api(), route, ca(), m_tokens.access_token, json);
    }
    HttpAnswer up(const std::string &route, const std::string &arg, const std::string &body) {
        return content_call(content(), route, ca(), m_tokens.access_token, arg, body);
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
    auto kept = m_emu->put_file("/t/new.txt", "keep me");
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
        {"/2/files/get_metadata", "{\"pa\\u0074h\": \"/t/new.txt" + nul + "\"}", 409,
         "path/malformed_path/"}, // the key written with an escape is the same member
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
        {"/2/files/search_v2", "{\"query\": \"new\", \"options\": {\"path\": \"/t" + nul + "\"}}",
         409, "path/malformed_path/"},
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
    HttpAnswer a = up("/2/files/upload",
                      "{\"path\": \"/t/new.txt" + nul +
                          "\", \"mode\": "
                          "\"overwrite\"}",
                      "replaced");
    EXPECT_EQ(summary_of(a.body), "path/malformed_path/") << a.body;
    a = up("/2/files/upload_session/start", "{\"close\": true}", "replaced");
    std::string id = jfield(a.body, "session_id");
    a = up("/2/files/upload_session/finish",
           "{\"cursor\": {\"session_id\": \"" + id +
               "\", \"offset\": 8}, \"commit\": {\"path\": "
               "\"/t/new.txt" +
               nul + "\", \"mode\": \"overwrite\"}}",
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
    EXPECT_EQ(m_emu->read_file("/t/new.txt").value_or(""), "keep me");
    EXPECT_EQ(m_emu->list("/t").size(), 1u);
    // An escaped backslash before "u0000" is no NUL: that is an ordinary (missing) name.
    a = call("/2/files/get_metadata", "{\"path\": \"/t/new.txt\\\\u0000\"}");
    EXPECT_EQ(summary_of(a.body), "path/not_found/");
    // Nor can the emulator's own account take such a name.
    EXPECT_FALSE(m_emu->put_file(std::string("/t/a\0b", 6), "x"));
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
    EXPECT_FALSE(m_emu->exists("/b.txt"));
    // The session is still there: closing it lets the same batch through.
    EXPECT_EQ(append(id, 3, "", true).status, 200);
    a = call("/2/files/upload_session/finish_batch_v2", batch);
    EXPECT_EQ(a.body.rfind("{\"entries\": [{\".tag\": \"success\", \"name\": \"b.txt\"", 0), 0u)
        << a.body;
    EXPECT_EQ(m_emu->read_file("/b.txt").value_or(""), "abc");
}

TEST_F(EmuMends, ConcurrentSessionsTakePiecesInAnyOrder) {
    const std::string arg = "{\"close\": false, \"session_type\": {\".tag\": \"concurrent\"}}";
    HttpAnswer a = up("/2/files/upload_session/start", arg, "data");
    EXPECT_EQ(a.body, "{\"error_summary\": \"concurrent_session_data_not_allowed/..\", "
                      "\"error\": {\".tag\": \"concurrent_session_data_not_allowed\"}}");
    a = up("/2/files/upload_session/start", "{\"close\": true, \"session_type\": \"concurrent\"}",
           "");
    EXPECT_EQ(summary_of(a.body), "concurrent_session_close_not_allowed/");
    a = up("/2/files/upload_session/start", "{\"session_type\": \"parallel\"}", "");
    EXPECT_EQ(a.status, 400);
    a = up("/2/files/upload_session/start", arg, "");
    ASSERT_EQ(a.status, 200) << a.body;
    std::string id = jfield(a.body, "session_id");

    std::string p0(kBlock, 'a'), p1(kBlock, 'b'), tail(1000, 'c');
    const uint64_t total = 2 * kBlock + tail.size();
    struct Step {
        uint64_t offset;
        std::string body;
        bool close;
        std::string summary; // "" when accepted
    } steps[] = {
        {kBlock, p1, false, ""},
        {1000, p0, false, "concurrent_session_invalid_offset/"},
        {0, std::string(1000, 'a'), false, "concurrent_session_invalid_data_size/"},
        {2 * kBlock, tail, true, ""}, // the closing piece may come before the first one
        {3 * kBlock, p0, false, "closed/"},
        {0, p0 + p1, false, "concurrent_session_invalid_offset/"}, // overlaps the second piece
    };
    for (const auto &s : steps) {
        a = append(id, s.offset, s.body, s.close);
        if (s.summary.empty())
            EXPECT_EQ(a.status, 200) << s.offset << " " << a.body;
        else
            EXPECT_EQ(summary_of(a.body), s.summary) << s.offset;
    }
    // A hole, then data in the finish, are refused; the session survives both.
    a = finish(id, total, "/c.bin");
    EXPECT_EQ(a.body, "{\"error_summary\": \"concurrent_session_missing_data/..\", \"error\": "
                      "{\".tag\": \"concurrent_session_missing_data\"}}");
    EXPECT_EQ(append(id, 0, p0).status, 200);
    a = finish(id, total, "/c.bin", "x");
    EXPECT_EQ(summary_of(a.body), "concurrent_session_data_not_allowed/");
    a = finish(id, 5, "/c.bin");
    EXPECT_EQ(summary_of(a.body), "lookup_failed/incorrect_offset/");
    EXPECT_NE(a.body.find("\"correct_offset\": " + std::to_string(total)), std::string::npos)
        << a.body;
    a = finish(id, total, "/c.bin");
    ASSERT_EQ(a.status, 200) << a.body;
    std::string whole = p0 + p1 + tail;
    EXPECT_EQ(jfield(a.body, "size"), std::to_string(total));
    EXPECT_EQ(jfield(a.body, "content_hash"), wfemu::content_hash(whole));
    EXPECT_TRUE(m_emu->read_file("/c.bin").value_or("") == whole);

    // Unclosed, it cannot be finished, in a batch neither.
    a = up("/2/files/upload_session/start", arg, "");
    id = jfield(a.body, "session_id");
    EXPECT_EQ(append(id, 0, p0).status, 200);
    a = finish(id, kBlock, "/d.bin");
    EXPECT_EQ(summary_of(a.body), "concurrent_session_not_closed/");
    a = call("/2/files/upload_session/finish_batch_v2",
             "{\"entries\": [{\"cursor\": {\"session_id\": \"" + id + "\", \"offset\": " +
                 std::to_string(kBlock) + "}, \"commit\": {\"path\": \"/d.bin\"}}]}");
    EXPECT_EQ(a.body, "{\"entries\": [{\".tag\": \"failure\", \"failure\": {\".tag\": "
                      "\"concurrent_session_not_closed\"}}]}");
    // Closed by an empty last piece, it goes through the batch.
    EXPECT_EQ(append(id, kBlock, "", true).status, 200);
    a = call("/2/files/upload_session/finish_batch_v2",
             "{\"entries\": [{\"cursor\": {\"session_id\": \"" + id + "\", \"offset\": " +
                 std::to_string(kBlock) + "}, \"commit\": {\"path\": \"/d.bin\"}}]}");
    EXPECT_NE(a.body.find("\"size\": " + std::to_string(kBlock)), std::string::npos) << a.body;
    EXPECT_EQ(m_emu->metadata("/d.bin")->content_hash, wfemu::content_hash(p0));
}

TEST_F(EmuMends, AStaleUpdateWithAutorenameMakesAConflictedCopy) {
    auto old = m_emu->put_file("/Docs/report.txt", "first");
    m_emu->put_file("/Docs/report.txt", "second"); // the rev the client had is stale now
    std::string arg = "{\"path\": \"/Docs/report.txt\", \"mode\": {\".tag\": \"update\", "
                      "\"update\": \"" +
                      old->rev + "\"}, \"autorename\": true}";
    HttpAnswer a = up("/2/files/upload", arg, "mine");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(jfield(a.body, "name"), "report (conflicted copy).txt");
    EXPECT_EQ(jfield(a.body, "path_display"), "/Docs/report (conflicted copy).txt");
    a = up("/2/files/upload", arg, "mine again");
    EXPECT_EQ(jfield(a.body, "name"), "report (conflicted copy 1).txt");
    EXPECT_EQ(m_emu->read_file("/Docs/report.txt").value_or(""), "second");
    // An add that conflicts still numbers the name.
    a = up("/2/files/upload", "{\"path\": \"/Docs/report.txt\", \"autorename\": true}", "other");
    EXPECT_EQ(jfield(a.body, "name"), "report (1).txt");
}

TEST_F(EmuMends, TheTokenEndpointChecksTheSecretAndAnswersItsOlderAddress) {
    const std::string key = app_key();
    const std::string refresh =
        "grant_type=refresh_token&refresh_token=" + m_tokens.refresh_token + "&client_id=" + key;
    struct Case {
        std::string form;
        std::vector<std::string> headers;
        long status;
        std::string error;
    } cases[] = {
        {refresh + "&client_secret=wrong",
         {},
         400,
         "invalid_client: Invalid client_id or "
         "client_secret"},
        {refresh + "&client_secret=wfemu-test-app-secret", {}, 200, ""},
        {"grant_type=refresh_token&refresh_token=" + m_tokens.refresh_token,
         // base64("wfemu-test-app-key:wrong")
         {"Authorization: Basic d2ZlbXUtdGVzdC1hcHAta2V5Ondyb25n"},
         400,
         "invalid_client: Invalid client_id or client_secret"},
        {"grant_type=refresh_token&refresh_token=" + m_tokens.refresh_token,
         // base64("wfemu-test-app-key:wfemu-test-app-secret")
         {"Authorization: Basic d2ZlbXUtdGVzdC1hcHAta2V5OndmZW11LXRlc3QtYXBwLXNlY3JldA=="},
         200,
         ""},
        {refresh, {}, 200, ""}, // a grant made without the secret needs none
    };
    for (const auto &c : cases) {
        for (const char *path : {"/oauth2/token", "/1/oauth2/token"}) {
            HttpAnswer a = token(c.form, path, c.headers);
            EXPECT_EQ(a.status, c.status) << path << " " << c.form << " " << a.body;
            if (c.status == 400)
                EXPECT_EQ(a.body, "{\"error\": \"" + c.error + "\"}");
            else
                EXPECT_EQ(jfield(a.body, "token_type"), "bearer") << a.body;
        }
    }
    // A code exchanged with the secret makes a grant whose refresh needs the secret too.
    std::string code =
        m_emu->approve("client_id=" + key + "&response_type=code&token_access_type=offline");
    ASSERT_FALSE(code.empty());
    HttpAnswer a = token("grant_type=authorization_code&code=" + code + "&client_id=" + key +
                             "&client_secret=wfemu-test-app-secret",
                         "/1/oauth2/token");
    ASSERT_EQ(a.status, 200) << a.body;
    std::string rt = jfield(a.body, "refresh_token");
    a = token("grant_type=refresh_token&refresh_token=" + rt + "&client_id=" + key);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(jfield(a.body, "error"), "invalid_request");
    a = token("grant_type=refresh_token&refresh_token=" + rt + "&client_id=" + key +
              "&client_secret=wfemu-test-app-secret");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(m_emu->log_for("/1/oauth2/token").back().status, 200);
    // The authorization page answers at its older address too.
    HttpCall page;
    page.method = "GET";
    page.url = auth() + "/1/oauth2/authorize?client_id=" + key + "&response_type=code";
    page.ca_path = ca();
    a = perform(page);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("<form method=\"post\" action=\"/oauth2/authorize\">"),
              std::string::npos);
}

TEST_F(EmuMends, ANameMayHave255CharactersOfAnyScript) {
    auto repeat = [](const std::string &unit, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += unit;
        return out;
    };
    const std::string e_nfc = "\xc3\xa9", e_nfd = "e\xcc\x81", cjk = "\xe6\x97\xa5";
    const std::string emoji = "\xf0\x9f\x98\x80";
    struct Case {
        const char *what;
        std::string name;
        bool fits;
    } cases[] = {
        {"204 accented letters, 404 bytes", repeat(e_nfc, 200) + ".txt", true},
        {"120 CJK characters", repeat(cjk, 120), true},
        {"255 characters outside the BMP, 1020 bytes", repeat(emoji, 255), true},
        {"255 letters written decomposed: 510 code points, 255 in NFC", repeat(e_nfd, 255), true},
        {"255 ASCII letters", std::string(255, 'a'), true},
        {"256 ASCII letters", std::string(256, 'a'), false},
        {"256 accented letters", repeat(e_nfc, 256), false},
        {"256 CJK characters", repeat(cjk, 256), false},
    };
    int k = 0;
    for (const auto &c : cases) {
        const std::string dir = "/d" + std::to_string(k++);
        HttpAnswer a =
            call("/2/files/create_folder_v2", "{\"path\": \"" + dir + "/" + c.name + "\"}");
        HttpAnswer u = up("/2/files/upload", "{\"path\": \"" + dir + "/f/" + c.name + "\"}", "x");
        if (c.fits) {
            EXPECT_EQ(a.status, 200) << c.what << " " << a.body;
            EXPECT_EQ(u.status, 200) << c.what << " " << u.body;
            EXPECT_TRUE(m_emu->put_file(dir + "/g/" + c.name, "y")) << c.what;
        } else {
            EXPECT_EQ(a.body, "{\"error_summary\": \"path/malformed_path/..\", \"error\": "
                              "{\".tag\": \"path\", \"path\": {\".tag\": \"malformed_path\"}}}")
                << c.what;
            EXPECT_EQ(summary_of(u.body), "path/malformed_path/") << c.what;
            EXPECT_FALSE(m_emu->put_file(dir + "/g/" + c.name, "y")) << c.what;
        }
    }
}

TEST_F(EmuMends, SessionsStartInABatch) {
    HttpAnswer a = call("/2/files/upload_session/start_batch", "{\"num_sessions\": 3}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    auto ids_of = [](const std::string &body) {
        std::vector<std::string> out;
        for (size_t at = body.find("pid_upload_session:"); at != std::string::npos;
             at = body.find("pid_upload_session:", at + 1))
            out.push_back(body.substr(at, body.find('"', at) - at));
        return out;
    };
    std::vector<std::string> ids = ids_of(a.body);
    ASSERT_EQ(ids.size(), 3u) << a.body;
    EXPECT_EQ(a.body,
              "{\"session_ids\": [\"" + ids[0] + "\", \"" + ids[1] + "\", \"" + ids[2] + "\"]}");
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    // Each is an empty open session of its own.
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string body = "file " + std::to_string(i);
        ASSERT_EQ(append(ids[i], 0, body, true).status, 200);
        a = finish(ids[i], body.size(), "/batch/f" + std::to_string(i));
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(m_emu->read_file("/batch/f" + std::to_string(i)).value_or(""), body);
    }
    // Concurrent ones take pieces at block offsets only.
    a = call("/2/files/upload_session/start_batch",
             "{\"num_sessions\": 1, \"session_type\": {\".tag\": \"concurrent\"}}");
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(ids_of(a.body).size(), 1u) << a.body;
    const std::string id = ids_of(a.body)[0];
    EXPECT_EQ(summary_of(append(id, 10, std::string(kBlock, 'a')).body),
              "concurrent_session_invalid_offset/");
    EXPECT_EQ(append(id, 0, std::string(kBlock, 'a')).status, 200);

    const std::string pre = "Error in call to API function \"files/upload_session/start_batch\": ";
    struct Bad {
        std::string arg, text;
    } bad[] = {
        {"{\"num_sessions\": 0}", "request body: num_sessions: 0 is not within range [1, 1000]"},
        {"{\"num_sessions\": 1001}",
         "request body: num_sessions: 1001 is not within range [1, 1000]"},
        {"{}", "request body: missing required field 'num_sessions'"},
        {"{\"num_sessions\": \"2\"}", "request body: num_sessions: expected integer, got string"},
        {"{\"num_sessions\": 2, \"session_type\": \"parallel\"}",
         "request body: session_type: unknown tag 'parallel'"},
        {"{\"num_sessions\": 2, \"close\": true}", "request body: unknown field 'close'"},
    };
    for (const auto &b : bad) {
        a = call("/2/files/upload_session/start_batch", b.arg);
        EXPECT_EQ(a.status, 400) << b.arg;
        EXPECT_EQ(a.body, pre + b.text);
    }
    // An RPC route of the API host, like finish_batch_v2.
    EXPECT_EQ(up("/2/files/upload_session/start_batch", "{\"num_sessions\": 1}", "").status, 404);
}

} // namespace
} // namespace wftest
