// Scopes: what the emulator's tokens carry, what each route needs, and the answers of a token or
// an application without it.
#include "tests/emulator/control_fixture.h"

namespace wftest {
namespace {

// Checks which scopes a token carries, which one a route asks for and what is answered when it is
// missing. Two sets decide that: the application's, which the tests change through the emulator
// object or the control listener, and the token's own, taken from the application's when the token
// is made. The tests mint tokens before and after such changes and then call routes with them.
// This list is the application's full set and the base for sets with one scope left out; its order
// matters, because scopes are compared as vectors.
const std::vector<std::string> kAll = {"account_info.read",   "files.content.read",
                                       "files.content.write", "files.metadata.read",
                                       "sharing.read",        "sharing.write"};

// Keeps the order of kAll; a name that is not in it gives the full list back.
std::vector<std::string> all_but(const std::string &scope) {
    std::vector<std::string> out;
    for (const auto &s : kAll)
        if (s != scope)
            out.push_back(s);
    return out;
}

// Adds the two requests these tests need to the control fixture: one to an API route, whose answer
// shows the outcome of the scope check, and one to the token route, which takes a form instead of
// JSON.
class EmuScopes : public EmulatorControlTest {
protected:
    wfemu::Options options() const override {
        wfemu::Options o = EmulatorControlTest::options();
        // With a fixed number of dots the error bodies can be compared whole, as in
        // missing_scope/. below.
        o.summary_dots = 1;
        return o;
    }
    // A call of any style to a route, with a token; the argument does not matter here, since
    // scopes are checked before it is read.
    HttpAnswer touch(const std::string &route, const std::string &token) {
        // These three go to the content listener, the other routes to the API listener.
        if (route == "/2/files/download" || route == "/2/files/upload" ||
            route == "/2/files/get_thumbnail_v2")
            return content_call(content(), route, ca(), token, "{\"path\": \"/x\"}", "");
        // The users routes take no argument, which is sent as null; rfind at position 0 tests for
        // the prefix.
        return rpc(api(), route, ca(), token, route.rfind("/2/users/", 0) == 0 ? "null" : "{}");
    }
    HttpAnswer token_call(const std::string &form) {
        HttpCall c;
        c.url = api() + "/oauth2/token";
        c.ca_path = ca();
        // The form is sent as it stands, so its values must be URL-encoded already, such as %20
        // between two scopes.
        c.body = form;
        c.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return perform(c);
    }
};

TEST_F(EmuScopes, TokensCarryTheApplicationsScopesOrTheFewerAskedFor) {
    EXPECT_EQ(m_emu->scopes(), kAll);
    EXPECT_EQ(m_emu->token_scopes(m_tokens.access_token), kAll);
    // Signing in through the page: the token answer names them.
    std::string err;
    // Takes the query string of the sign-in page and returns the authorization code, which the
    // token call then exchanges. An empty code means a refusal, explained in err.
    std::string code = m_emu->approve(
        "client_id=" + app_key() + "&response_type=code&token_access_type=offline", &err);
    ASSERT_FALSE(code.empty()) << err;
    HttpAnswer a =
        token_call("grant_type=authorization_code&code=" + code + "&client_id=" + app_key());
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(jfield(a.body, "scope"), "account_info.read files.content.read files.content.write "
                                       "files.metadata.read sharing.read sharing.write");
    // Asking for some: the grant has those of them the application has.
    code = m_emu->approve("client_id=" + app_key() +
                              "&response_type=code&token_access_type=offline&scope=files."
                              "metadata.read%20files.content.read%20team_data.member",
                          &err);
    const HttpAnswer grant =
        token_call("grant_type=authorization_code&code=" + code + "&client_id=" + app_key());
    ASSERT_EQ(grant.status, 200) << grant.body;
    EXPECT_EQ(jfield(grant.body, "scope"), "files.content.read files.metadata.read");
    const std::string narrow = jfield(grant.body, "access_token");
    EXPECT_EQ(rpc(api(), "/2/files/list_folder", ca(), narrow, "{\"path\": \"\"}").status, 200);
    // No file /x exists, so path/not_found shows that the call got past the scope check.
    EXPECT_EQ(summary_of(touch("/2/files/download", narrow).body), "path/not_found/");
    a = touch("/2/users/get_current_account", narrow);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, "{\"error_summary\": \"missing_scope/.\", \"error\": {\".tag\": "
                      "\"missing_scope\", \"required_scope\": \"account_info.read\"}}");
    // A refresh may ask for fewer of the grant's scopes, never for more.
    a = token_call("grant_type=refresh_token&refresh_token=" + jfield(grant.body, "refresh_token") +
                   "&client_id=" + app_key() + "&scope=files.metadata.read%20sharing.read");
    ASSERT_EQ(a.status, 200) << a.body;
    // The grant holds files.content.read and files.metadata.read. Of the two scopes asked for,
    // sharing.read lies outside it and is left out, although the application has it.
    EXPECT_EQ(m_emu->token_scopes(jfield(a.body, "access_token")),
              std::vector<std::string>{"files.metadata.read"});
}

TEST_F(EmuScopes, EachRouteNeedsItsScope) {
    struct Case {
        const char *route, *scope;
    } cases[] = {
        {"/2/files/list_folder", "files.metadata.read"},
        {"/2/files/list_folder/continue", "files.metadata.read"},
        {"/2/files/get_metadata", "files.metadata.read"},
        {"/2/files/search_v2", "files.metadata.read"},
        {"/2/files/list_revisions", "files.metadata.read"},
        {"/2/files/download", "files.content.read"},
        {"/2/files/get_thumbnail_v2", "files.content.read"},
        {"/2/files/upload", "files.content.write"},
        {"/2/files/create_folder_v2", "files.content.write"},
        {"/2/files/delete_v2", "files.content.write"},
        {"/2/files/move_v2", "files.content.write"},
        {"/2/files/copy_batch_v2", "files.content.write"},
        {"/2/files/restore", "files.content.write"},
        {"/2/files/upload_session/finish_batch_v2", "files.content.write"},
        {"/2/files/upload_session/start_batch", "files.content.write"},
        {"/2/users/get_current_account", "account_info.read"},
        {"/2/users/get_space_usage", "account_info.read"},
        {"/2/sharing/list_shared_links", "sharing.read"},
        {"/2/sharing/create_shared_link_with_settings", "sharing.write"},
        {"/2/sharing/modify_shared_link_settings", "sharing.write"},
        {"/2/sharing/revoke_shared_link", "sharing.write"},
    };
    for (const auto &c : cases) {
        // A token from before the application had the scope, used after it got it.
        ASSERT_TRUE(m_emu->set_scopes(all_but(c.scope)));
        const std::string old = m_emu->mint_tokens().access_token;
        // Without this the application would still lack the scope, and the answer would be the 400
        // text of the next test instead of the token's 401.
        ASSERT_TRUE(m_emu->set_scopes(kAll));
        HttpAnswer a = touch(c.route, old);
        EXPECT_EQ(a.status, 401) << c.route;
        EXPECT_EQ(a.header("Content-Type"), "application/json");
        EXPECT_EQ(a.body, std::string("{\"error_summary\": \"missing_scope/.\", \"error\": "
                                      "{\".tag\": \"missing_scope\", \"required_scope\": \"") +
                              c.scope + "\"}}")
            << c.route;
        // A token with the scope just has to get past the check; the placeholder argument may
        // still fail with another status.
        EXPECT_NE(touch(c.route, m_tokens.access_token).status, 401) << c.route;
    }
    // Revoking a token needs no scope at all.
    ASSERT_TRUE(m_emu->set_scopes({"files.metadata.read"}));
    const std::string bare = m_emu->mint_tokens().access_token;
    EXPECT_EQ(rpc(api(), "/2/auth/token/revoke", ca(), bare, "null").status, 200);
}

TEST_F(EmuScopes, AnOldTokenStaysWithoutTheScopesTheApplicationGainedLater) {
    ASSERT_TRUE(m_emu->set_scopes(all_but("sharing.read")));
    // The application itself lacks the scope: the service refuses with a 400 text.
    HttpAnswer a = touch("/2/sharing/list_shared_links", m_tokens.access_token);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "Error in call to API function \"sharing/list_shared_links\": Your app is "
                      "not permitted to access this endpoint because it does not have the "
                      "required scope 'sharing.read'. The owner of the app can enable the scope "
                      "for the app using the Permissions tab on the App Console.");
    // Minted while the application lacks sharing.read, so this grant is without it for good.
    const wfemu::TokenPair old = m_emu->mint_tokens();
    ASSERT_TRUE(m_emu->set_scopes(kAll));
    EXPECT_EQ(summary_of(touch("/2/sharing/list_shared_links", old.access_token).body),
              "missing_scope/");
    // Refreshing keeps the grant's scopes: only signing in again brings the new one.
    a = token_call("grant_type=refresh_token&refresh_token=" + old.refresh_token +
                   "&client_id=" + app_key());
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(
        summary_of(touch("/2/sharing/list_shared_links", jfield(a.body, "access_token")).body),
        "missing_scope/");
    // A newly minted grant takes the application's present scopes, as a new sign-in would.
    EXPECT_EQ(touch("/2/sharing/list_shared_links", m_emu->mint_tokens().access_token).status, 200);
}

TEST_F(EmuScopes, TheControlListenerSetsTheApplicationsScopes) {
    HttpAnswer a = ctl("/control/scopes", "{\"scopes\": [\"files.metadata.read\"]}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"scopes\": [\"files.metadata.read\"]}");
    // A token minted after the change carries the new set.
    EXPECT_EQ(m_emu->token_scopes(m_emu->mint_access_token()),
              std::vector<std::string>{"files.metadata.read"});
    // A name that does not exist, an element that is not a string, and no list at all.
    for (const char *bad : {"{\"scopes\": [\"files.everything\"]}", "{\"scopes\": [1]}", "{}"}) {
        a = ctl("/control/scopes", bad);
        EXPECT_EQ(a.status, 400) << bad;
    }
    // The refused requests have left the set from the first call in place.
    EXPECT_EQ(m_emu->scopes(), std::vector<std::string>{"files.metadata.read"});
    std::string err;
    // One unknown name is enough to refuse the whole list, and err names that one, not the valid
    // name before it.
    EXPECT_FALSE(m_emu->set_scopes({"sharing.read", "sharing.all"}, &err));
    EXPECT_EQ(err, "unknown scope \"sharing.all\"");
}

} // namespace
} // namespace wftest
