// The emulator's RPC routes and the checks every route shares, over real HTTPS with libcurl.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <cjson/cJSON.h>

namespace wftest {
namespace {

// The content type can be set per call, so that tests can send one the routes refuse. Requests
// that need other headers or another token bypass call and use rpc or perform directly.
class EmuRpc : public EmulatorTest {
protected:
    HttpAnswer call(const std::string &route, const std::string &json,
                    const std::string &ct = "application/json") {
        return rpc(api(), route, ca(), m_tokens.access_token, json, ct);
    }
};

// The first three cases fail on the form of the credentials and get a plain text naming the route.
// The last token is well formed but unknown, which is a 401 with a JSON error instead.
TEST_F(EmuRpc, AuthorizationProblemsAnswer400TextOr401Json) {
    struct Case {
        std::vector<std::string> headers;
        long status;
        std::string text; // 400: exact body; 401: summary
    } cases[] = {
        {{},
         400,
         "Error in call to API function \"files/list_folder\": Must provide HTTP header "
         "\"Authorization\" or URL parameter \"authorization\"."},
        {{"Authorization: Basic abc"},
         400,
         "Error in call to API function \"files/list_folder\": Invalid authorization value in "
         "HTTP header \"Authorization\": \"Basic abc\".  Expecting \"Bearer "
         "<oauth2-access-token>\"."},
        {{"Authorization: Bearer a b"},
         400,
         "Error in call to API function \"files/list_folder\": The given OAuth 2 access token is "
         "malformed."},
        {{"Authorization: Bearer sl.unknown"}, 401, "invalid_access_token/"},
    };
    for (const auto &c : cases) {
        // The request is built by hand because call would add the fixture's valid token. The
        // content type and body are acceptable, so the credentials are the one thing left to
        // refuse.
        HttpCall hc;
        hc.url = api() + "/2/files/list_folder";
        hc.ca_path = ca();
        hc.headers = c.headers;
        hc.headers.push_back("Content-Type: application/json");
        hc.body = "{\"path\": \"\"}";
        HttpAnswer a = perform(hc);
        // A failed transfer has no meaningful status or body, so the test stops here before
        // looking at them.
        ASSERT_EQ(a.code, CURLE_OK);
        EXPECT_EQ(a.status, c.status) << a.body;
        if (c.status == 400) {
            EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_EQ(a.body, c.text);
        } else {
            EXPECT_EQ(a.header("Content-Type"), "application/json");
            EXPECT_EQ(summary_of(a.body), c.text);
        }
    }
}

TEST_F(EmuRpc, TokenInTheUrlParameter) {
    HttpCall hc;
    // The %20 is the space between the scheme and the token; the parameter carries the same value
    // that the Authorization header would.
    hc.url = api() + "/2/users/get_space_usage?authorization=Bearer%20" + m_tokens.access_token;
    hc.ca_path = ca();
    // In libcurl, a header line with nothing after the colon removes that header from the request.
    // No Authorization header is given, so the URL is the sole source of the token.
    hc.headers = {"Content-Type:"};
    EXPECT_EQ(perform(hc).status, 200);
}

// The expired token is tested first because it is minted from the same refresh token that is
// revoked afterwards.
TEST_F(EmuRpc, ExpiredAndRevokedTokens) {
    // A lifetime of 0 makes the token expired from the start, so the test does not have to wait.
    std::string short_lived = m_emu->mint_access_token(m_tokens.refresh_token, 0);
    HttpAnswer a = rpc(api(), "/2/files/list_folder", ca(), short_lived, "{\"path\": \"\"}");
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(summary_of(a.body), "expired_access_token/");
    // Revoking the refresh token also ends the access token that call sends, and the answer then
    // is invalid, not expired.
    m_emu->revoke(m_tokens.refresh_token);
    a = call("/2/files/list_folder", "{\"path\": \"\"}");
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(summary_of(a.body), "invalid_access_token/");
}

TEST_F(EmuRpc, BadArgumentsAnswer400WithTheServiceText) {
    // The prefix stops before "request body: " because the content type case complains about a
    // header and has no such part.
    const std::string pre = "Error in call to API function \"files/list_folder\": ";
    // Apart from the first case, the content type is right and the body has a single flaw, so each
    // text can be tied to one check. The limit of 0 lies just below the smallest value accepted,
    // 1.
    struct Case {
        std::string ct, body, text;
    } cases[] = {
        {"application/x-www-form-urlencoded", "{\"path\": \"\"}",
         "Bad HTTP \"Content-Type\" header: \"application/x-www-form-urlencoded\".  Expecting "
         "one of \"application/json\", \"application/json; charset=utf-8\", \"text/plain; "
         "charset=dropbox-cors-hack\"."},
        {"application/json", "{\"path\": ", "request body: could not decode input as JSON"},
        {"application/json", "{\"path\": \"/\"}",
         "request body: path: Specify the root folder as an empty string rather than as \"/\"."},
        {"application/json", "{\"path\": \"photos\"}",
         "request body: path: 'photos' did not match pattern "
         "'(/(.|[\\r\\n])*)?|id:.*|(ns:[0-9]+(/.*)?)'"},
        {"application/json", "{\"path\": \"\", \"colour\": 1}",
         "request body: unknown field 'colour'"},
        {"application/json", "{\"path\": 5}", "request body: path: expected string, got integer"},
        {"application/json", "{\"path\": \"\", \"limit\": 0}",
         "request body: limit: 0 is not within range [1, 2000]"},
        {"application/json", "{}", "request body: missing required field 'path'"},
    };
    for (const auto &c : cases) {
        HttpAnswer a = call("/2/files/list_folder", c.body, c.ct);
        EXPECT_EQ(a.status, 400) << c.body;
        EXPECT_EQ(a.body, pre + c.text);
    }
    // The empty path is valid for list_folder but is refused here, so the check depends on the
    // route and not just on the pattern.
    HttpAnswer a = call("/2/files/get_metadata", "{\"path\": \"\"}");
    EXPECT_EQ(a.body, "Error in call to API function \"files/get_metadata\": request body: path: "
                      "The root folder is unsupported.");
    // The path field that list_folder needs is unknown to the continue route.
    a = call("/2/files/list_folder/continue", "{\"cursor\": \"x\", \"path\": \"\"}");
    EXPECT_EQ(a.body, "Error in call to API function \"files/list_folder/continue\": request "
                      "body: unknown field 'path'");
}

// A route without arguments takes an empty body, with or without a JSON content type, and the JSON
// value null. Another JSON value such as [] is refused, and so is a wrong content type even when
// the body is null.
TEST_F(EmuRpc, VoidRoutesTakeNoBodyOrNull) {
    struct Case {
        std::string ct, body;
        long status;
    } cases[] = {
        {"", "", 200},
        {"application/json", "null", 200},
        {"application/json", "", 200},
        {"application/json", "[]", 400},
        {"application/x-www-form-urlencoded", "null", 400},
    };
    for (const auto &c : cases) {
        HttpAnswer a = call("/2/users/get_space_usage", c.body, c.ct);
        EXPECT_EQ(a.status, c.status) << c.ct << " " << c.body << " " << a.body;
        if (c.status == 200) {
            EXPECT_EQ(a.header("Content-Type"), "application/json");
        }
    }
}

// The single file put here also creates /Docs, and these are the items the cases collide with.
// None of the requests may succeed: the later cases still need /docs/a.txt to exist.
TEST_F(EmuRpc, LookupErrorsAre409WithNestedTags) {
    m_emu->put_file("/Docs/a.txt", "abc");
    // The first part of the summary depends on the route. A missing path is "path" for listing and
    // metadata but "path_lookup" for delete, while a parent_rev that does not match is
    // "path_write". A trailing slash is malformed even though the folder exists, and a file used
    // as a parent is file_ancestor, not file.
    struct Case {
        std::string route, body, summary;
    } cases[] = {
        {"/2/files/list_folder", "{\"path\": \"/nothing\"}", "path/not_found/"},
        {"/2/files/list_folder", "{\"path\": \"/docs/A.TXT\"}", "path/not_folder/"},
        {"/2/files/list_folder", "{\"path\": \"/docs/\"}", "path/malformed_path/"},
        {"/2/files/get_metadata", "{\"path\": \"/docs/b.txt\"}", "path/not_found/"},
        {"/2/files/delete_v2", "{\"path\": \"/docs/b.txt\"}", "path_lookup/not_found/"},
        {"/2/files/create_folder_v2", "{\"path\": \"/Docs\"}", "path/conflict/folder/"},
        {"/2/files/create_folder_v2", "{\"path\": \"/docs/a.txt\"}", "path/conflict/file/"},
        {"/2/files/create_folder_v2", "{\"path\": \"/docs/a.txt/x\"}",
         "path/conflict/file_ancestor/"},
        {"/2/files/create_folder_v2", "{\"path\": \"/x/.DS_Store\"}", "path/disallowed_name/"},
        {"/2/files/delete_v2", "{\"path\": \"/docs/a.txt\", \"parent_rev\": \"0123456789a\"}",
         "path_write/conflict/file/"},
    };
    for (const auto &c : cases) {
        HttpAnswer a = call(c.route, c.body);
        EXPECT_EQ(a.status, 409) << c.route << " " << c.body;
        EXPECT_EQ(a.header("Content-Type"), "application/json");
        EXPECT_EQ(summary_of(a.body), c.summary) << a.body;
    }
    HttpAnswer a = call("/2/files/list_folder", "{\"path\": \"/nothing\"}");
    // The nested tags spell out the same route to the error as the summary: the outer tag "path"
    // holds the inner "not_found", which gives path/not_found.
    EXPECT_NE(a.body.find("\"error\": {\".tag\": \"path\", \"path\": {\".tag\": \"not_found\"}}"),
              std::string::npos)
        << a.body;
    // The prefix ends at the last slash, so the dots that may follow it do not matter.
    EXPECT_EQ(a.body.rfind("{\"error_summary\": \"path/not_found/", 0), 0u);
}

TEST_F(EmuRpc, LookupIsCaseInsensitiveOnNfcAndKeepsDisplayCasing) {
    // "Café" written with a combining accent (NFD) is found by its NFC, upper-case spelling.
    auto m = m_emu->put_file("/Cafe\xcc\x81/Re\xcc\x81sume\xcc\x81.txt", "x");
    ASSERT_TRUE(m);
    // The doubled backslashes leave JSON escapes in the body, which the server has to decode
    // before it can normalise and fold the name.
    HttpAnswer a =
        call("/2/files/get_metadata", "{\"path\": \"/CAF\\u00c9/r\\u00c9sum\\u00e9.TXT\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(jfield(a.body, ".tag"), "file");
    // The display path comes back byte for byte as stored, with the combining accents. In these
    // literals, a letter from a to f or a digit directly after a \x escape would be read as part
    // of it.
    EXPECT_EQ(jfield(a.body, "path_display"), "/Cafe\xcc\x81/Re\xcc\x81sume\xcc\x81.txt");
    // The lower-case path is composed as well as lowered: e followed by the accent becomes the
    // single character with the bytes C3 A9.
    EXPECT_EQ(jfield(a.body, "path_lower"), "/caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9.txt");
    EXPECT_EQ(jfield(a.body, "id"), m->id);
    // By id, and with doubled slashes.
    a = call("/2/files/get_metadata", "{\"path\": \"" + m->id + "\"}");
    EXPECT_EQ(jfield(a.body, "name"), "Re\xcc\x81sume\xcc\x81.txt");
    // The doubled slash at the front counts as one, unlike a trailing slash, which is refused as
    // malformed.
    a = call("/2/files/list_folder", "{\"path\": \"//caf\\u00e9\"}");
    EXPECT_EQ(a.status, 200) << a.body;
}

// The loop follows the cursor until has_more is false and then uses that last cursor for the
// change checks. Seven files at three per page come as 3, 3 and 1, so three pages are expected.
TEST_F(EmuRpc, ListFolderPagesAndReportsLaterChanges) {
    for (int i = 0; i < 7; ++i)
        m_emu->put_file("/L/f" + std::to_string(i), std::string(i, 'x'));
    std::vector<std::string> names;
    HttpAnswer a = call("/2/files/list_folder", "{\"path\": \"/l\", \"limit\": 3}");
    int pages = 1;
    for (;;) {
        // The stop comes before the page is parsed, so a failed request neither leaks a tree nor
        // dereferences a missing cursor.
        ASSERT_EQ(a.status, 200) << a.body;
        cJSON *j = cJSON_Parse(a.body.c_str());
        const cJSON *e;
        cJSON_ArrayForEach(e, cJSON_GetObjectItem(j, "entries")) {
            names.push_back(cJSON_GetObjectItem(e, "name")->valuestring);
        }
        bool more = cJSON_IsTrue(cJSON_GetObjectItem(j, "has_more"));
        // The cursor is copied into a string because the tree it points into is freed on the next
        // line, while the cursor is needed for the following request.
        std::string cursor = cJSON_GetObjectItem(j, "cursor")->valuestring;
        cJSON_Delete(j);
        if (!more) {
            // A kept cursor reports later changes, deletions included.
            m_emu->put_file("/L/new", "n");
            // The new file and the removal both happen after the last page, so they can reach the
            // client only through the kept cursor.
            m_emu->remove("/L/f0");
            a = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}");
            EXPECT_NE(a.body.find("\"name\": \"new\""), std::string::npos) << a.body;
            EXPECT_NE(a.body.find("{\".tag\": \"deleted\", \"name\": \"f0\""), std::string::npos);
            // The cursor worked a moment ago. After this call the same text is answered with a 409
            // reset, which tells a client to list again from the start.
            m_emu->invalidate_cursors();
            a = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}");
            EXPECT_EQ(a.status, 409);
            EXPECT_EQ(summary_of(a.body), "reset/");
            break;
        }
        a = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}");
        // The count starts at 1 for the first listing, and the change requests above leave the
        // loop without being counted.
        ++pages;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(names.size(), 7u);
    // Text that is not a cursor at all is a bad argument with status 400, in contrast to the 409
    // for one that was once valid.
    a = call("/2/files/list_folder/continue", "{\"cursor\": \"%%%\"}");
    EXPECT_EQ(a.status, 400);
}

// The three files have different histories: keep is never removed, gone is removed for good, and
// back is removed and then put again. Just gone may be reported as deleted.
TEST_F(EmuRpc, IncludeDeletedListsGoneItemsOnce) {
    m_emu->put_file("/D/keep", "k");
    m_emu->put_file("/D/gone", "g");
    m_emu->remove("/D/gone");
    m_emu->put_file("/D/back", "1");
    m_emu->remove("/D/back");
    m_emu->put_file("/D/back", "2");
    HttpAnswer a = call("/2/files/list_folder", "{\"path\": \"/d\", \"include_deleted\": true}");
    EXPECT_NE(a.body.find("{\".tag\": \"deleted\", \"name\": \"gone\""), std::string::npos)
        << a.body;
    // The search joins the tag and the name as they stand next to each other in a deleted entry,
    // so the live entry for back does not match it.
    EXPECT_EQ(a.body.find("\"deleted\", \"name\": \"back\""), std::string::npos);
    a = call("/2/files/list_folder", "{\"path\": \"/d\"}");
    // None of the paths contains the word, so its absence from the body means that no deleted
    // entry was listed.
    EXPECT_EQ(a.body.find("deleted"), std::string::npos);
    // With the flag, a removed path answers with a deleted entry where it would otherwise be an
    // error.
    a = call("/2/files/get_metadata", "{\"path\": \"/d/gone\", \"include_deleted\": true}");
    EXPECT_EQ(jfield(a.body, ".tag"), "deleted");
}

// The requests form one story on one tree, and later steps use the folders, ids and revs left by
// earlier ones.
TEST_F(EmuRpc, CreateDeleteMoveCopy) {
    HttpAnswer a = call("/2/files/create_folder_v2", "{\"path\": \"/A/B/C\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body.find("\".tag\""), std::string::npos) << "FolderMetadata has no tag";
    EXPECT_EQ(jfield(a.body, "metadata", "path_display"), "/A/B/C");
    a = call("/2/files/create_folder_v2", "{\"path\": \"/a/b/c\", \"autorename\": true}");
    // The new name takes its spelling from the request, so it is a small c although the existing
    // folder is C.
    EXPECT_EQ(jfield(a.body, "metadata", "name"), "c (1)");
    auto f = m_emu->put_file("/A/f.txt", "data");
    a = call("/2/files/move_v2", "{\"from_path\": \"/a/f.txt\", \"to_path\": \"/A/B/g.txt\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    // The id is compared with that of the file before the move; the copy below must show a
    // different one.
    EXPECT_EQ(jfield(a.body, "metadata", "id"), f->id);
    EXPECT_EQ(jfield(a.body, "metadata", ".tag"), "file");
    a = call("/2/files/copy_v2", "{\"from_path\": \"/A/B/g.txt\", \"to_path\": \"/h.txt\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_NE(jfield(a.body, "metadata", "id"), f->id);
    EXPECT_EQ(m_emu->read_file("/h.txt").value_or(""), "data");
    // The refused move leaves /A in place, which the deletions below rely on.
    a = call("/2/files/move_v2", "{\"from_path\": \"/A\", \"to_path\": \"/A/B/x\"}");
    EXPECT_EQ(summary_of(a.body), "cant_move_folder_into_itself/");
    // The rev is read here, after the move, so that it is the one the file has when the delete
    // names it as parent_rev. A match lets the delete go ahead.
    auto g = m_emu->metadata("/A/B/g.txt");
    a = call("/2/files/delete_v2",
             "{\"path\": \"/a/b/G.TXT\", \"parent_rev\": \"" + g->rev + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(jfield(a.body, "metadata", "rev"), g->rev);
    a = call("/2/files/delete_v2", "{\"path\": \"/A\"}");
    EXPECT_EQ(jfield(a.body, "metadata", ".tag"), "folder");
    // The folder made first lies two levels below /A, so its absence shows that the delete took
    // the whole tree.
    EXPECT_FALSE(m_emu->exists("/A/B/C"));
}

TEST_F(EmuRpc, SpaceUsageAndAccount) {
    m_emu->put_file("/f", std::string(1000, 'x'));
    HttpAnswer a = call("/2/users/get_space_usage", "null");
    // The default allocation is 2 * 1024^4 bytes, and the 1000 bytes used are those of the one
    // file.
    EXPECT_EQ(a.body, "{\"used\": 1000, \"allocation\": {\".tag\": \"individual\", \"allocated\": "
                      "2199023255552}}");
    // For a team, "used" is the team's total of 3000, and the user's own 1000 bytes move to the
    // cached field at the end.
    wfemu::SpaceAllocation t;
    t.team = true;
    t.allocated = 5000;
    t.team_used = 3000;
    t.user_within_team_space_limit_type = "stop_sync";
    m_emu->set_allocation(t);
    a = call("/2/users/get_space_usage", "");
    EXPECT_EQ(a.body, "{\"used\": 1000, \"allocation\": {\".tag\": \"team\", \"used\": 3000, "
                      "\"allocated\": 5000, \"user_within_team_space_allocated\": 0, "
                      "\"user_within_team_space_limit_type\": {\".tag\": \"stop_sync\"}, "
                      "\"user_within_team_space_used_cached\": 1000}}");
    a = call("/2/users/get_current_account", "null");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(jfield(a.body, "account_id"), m_emu->account_id());
    // The namespace is taken from the answer and sent back below, so the test does not depend on
    // its value except that it must not be "1".
    std::string ns = jfield(a.body, "root_info", "root_namespace_id");
    EXPECT_FALSE(ns.empty());
    // A client that then sends Path-Root with that namespace is served; another one is not.
    HttpCall hc;
    // call has no way to add a header, so the request is put together here. The path /F finds the
    // file /f, which makes the first answer a 200.
    hc.url = api() + "/2/files/get_metadata";
    hc.ca_path = ca();
    hc.headers = {
        "Authorization: Bearer " + m_tokens.access_token, "Content-Type: application/json",
        "Dropbox-API-Path-Root: {\".tag\": \"namespace_id\", \"namespace_id\": \"" + ns + "\"}"};
    hc.body = "{\"path\": \"/F\"}";
    EXPECT_EQ(perform(hc).status, 200);
    // The index is the position of the Path-Root line in the list above, so that order must be
    // kept. The rest of the request is unchanged, and so the 422 comes from the namespace alone.
    hc.headers[2] = "Dropbox-API-Path-Root: {\".tag\": \"namespace_id\", \"namespace_id\": \"1\"}";
    EXPECT_EQ(perform(hc).status, 422);
}

TEST_F(EmuRpc, WrongHostAndUnknownRoute) {
    // The route exists and the token is valid, but the content listener does not serve it, so the
    // answer is the same 404 as for an unknown route.
    HttpAnswer a =
        rpc(content(), "/2/files/list_folder", ca(), m_tokens.access_token, "{\"path\": \"\"}");
    EXPECT_EQ(a.status, 404);
    a = call("/2/files/no_such_route", "{}");
    EXPECT_EQ(a.status, 404);
}

TEST_F(EmuRpc, RequestLogRecordsWhatWasSent) {
    // Clearing first means that the single entry expected below can come only from the call that
    // follows.
    m_emu->clear_log();
    call("/2/files/list_folder", "{\"path\": \"\", \"limit\": 5}");
    auto log = m_emu->log_for("/2/files/list_folder");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].listener, wfemu::Listener::api);
    EXPECT_EQ(log[0].method, "POST");
    // For an RPC route the logged argument is the request body exactly as sent, which is why its
    // length must equal body_size.
    EXPECT_EQ(log[0].arg, "{\"path\": \"\", \"limit\": 5}");
    EXPECT_EQ(log[0].header("authorization"), "Bearer " + m_tokens.access_token);
    EXPECT_EQ(log[0].body_size, log[0].arg.size());
    EXPECT_EQ(log[0].status, 200);
}

} // namespace
} // namespace wftest
