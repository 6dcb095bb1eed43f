// The emulator's sign-in: authorization page, token endpoint with PKCE, refresh and revocation.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <cjson/cJSON.h>

namespace wftest {
namespace {

const std::string kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const std::string kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

std::string field(const std::string &json, const char *k) {
    cJSON *j = cJSON_Parse(json.c_str());
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(j, k);
    std::string out = cJSON_IsString(v) ? v->valuestring : v ? "<non-string>" : "";
    cJSON_Delete(j);
    return out;
}

class EmuOAuth : public EmulatorTest {
protected:
    std::string authorize_query() const {
        return "client_id=" + app_key() +
               "&response_type=code&token_access_type=offline&code_challenge_method=S256"
               "&code_challenge=" +
               kChallenge;
    }
    HttpAnswer page(const std::string &method, const std::string &query,
                    const std::string &body = "") {
        HttpCall c;
        c.method = method;
        c.url = auth() + "/oauth2/authorize" + (query.empty() ? "" : "?" + query);
        c.ca_path = ca();
        c.body = body;
        if (method == "POST")
            c.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return perform(c);
    }
    HttpAnswer token(const std::string &form, const std::vector<std::string> &h = {}) {
        HttpCall c;
        c.url = api() + "/oauth2/token";
        c.ca_path = ca();
        c.body = form;
        c.headers = h;
        c.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return perform(c);
    }
    std::string exchange_form(const std::string &code, const std::string &verifier = kVerifier) {
        return "grant_type=authorization_code&code=" + code + "&client_id=" + app_key() +
               "&code_verifier=" + verifier;
    }
};

TEST_F(EmuOAuth, BrowserFlowEndToEndWithPkce) {
    HttpAnswer a = page("GET", authorize_query());
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
    ASSERT_NE(a.body.find("<form method=\"post\" action=\"/oauth2/authorize\">"),
              std::string::npos);
    EXPECT_NE(a.body.find("value=\"" + kChallenge + "\""), std::string::npos);
    // What the browser posts when the user presses Allow: the hidden fields plus the decision.
    a = page("POST", "", authorize_query() + "&decision=allow");
    ASSERT_EQ(a.status, 200) << a.body;
    size_t p = a.body.find("<code id=\"code\">");
    ASSERT_NE(p, std::string::npos);
    p += 16;
    std::string code = a.body.substr(p, a.body.find('<', p) - p);
    EXPECT_GE(code.size(), 40u);

    a = token(exchange_form(code));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    EXPECT_EQ(field(a.body, "token_type"), "bearer");
    EXPECT_EQ(a.body.find("\"expires_in\": 14400") != std::string::npos, true) << a.body;
    std::string access = field(a.body, "access_token"), refresh = field(a.body, "refresh_token");
    EXPECT_EQ(access.rfind("sl.", 0), 0u);
    EXPECT_FALSE(refresh.empty());
    EXPECT_EQ(field(a.body, "account_id"), m_emu->account_id());
    EXPECT_FALSE(field(a.body, "uid").empty());
    EXPECT_EQ(rpc(api(), "/2/users/get_space_usage", ca(), access, "null").status, 200);

    // The code is single use.
    a = token(exchange_form(code));
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(field(a.body, "error"), "invalid_grant");
    EXPECT_EQ(field(a.body, "error_description"), "code doesn't exist or has expired");

    // Refresh gives a new access token and no new refresh token.
    a = token("grant_type=refresh_token&refresh_token=" + refresh + "&client_id=" + app_key());
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_FALSE(field(a.body, "access_token").empty());
    EXPECT_EQ(field(a.body, "refresh_token"), "");
    std::string access2 = field(a.body, "access_token");

    // Revoking an access token revokes its refresh token and its siblings.
    EXPECT_EQ(rpc(api(), "/2/auth/token/revoke", ca(), access2, "", "").status, 200);
    EXPECT_EQ(rpc(api(), "/2/users/get_space_usage", ca(), access, "null").status, 401);
    a = token("grant_type=refresh_token&refresh_token=" + refresh + "&client_id=" + app_key());
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(field(a.body, "error_description"), "refresh token is invalid or revoked");
}

TEST_F(EmuOAuth, TokenEndpointErrors) {
    std::string code = m_emu->approve(authorize_query());
    ASSERT_FALSE(code.empty());
    struct Case {
        std::string form, error, description;
    } cases[] = {
        {exchange_form(code, std::string(43, 'A')), "invalid_grant", "invalid code verifier"},
        {exchange_form(code, "short"), "invalid_grant", "invalid code verifier"},
        {"grant_type=authorization_code&code=" + code + "&code_verifier=" + kVerifier,
         "invalid_request", "No auth function available for given request"},
        {"grant_type=authorization_code&code=" + code +
             "&client_id=nope&code_verifier=" + kVerifier,
         "invalid_client: Invalid client_id or client_secret", ""},
        {exchange_form(code) + "&redirect_uri=http://localhost/x", "invalid_grant",
         "redirect_uri mismatch"},
        {"grant_type=password&client_id=" + app_key(), "unsupported_grant_type", ""},
        {"grant_type=refresh_token&refresh_token=abc%20def&client_id=" + app_key(), "invalid_grant",
         "refresh token is malformed"},
        {"grant_type=refresh_token&refresh_token=unknown&client_id=" + app_key(), "invalid_grant",
         "refresh token is invalid or revoked"},
    };
    for (const auto &c : cases) {
        HttpAnswer a = token(c.form);
        EXPECT_EQ(a.status, 400) << c.form;
        EXPECT_EQ(a.header("Content-Type"), "application/json");
        EXPECT_EQ(field(a.body, "error"), c.error) << c.form;
        if (!c.description.empty()) {
            EXPECT_EQ(field(a.body, "error_description"), c.description);
        }
    }
    // After all those failures the code still works once (failed attempts do not consume it).
    EXPECT_EQ(token(exchange_form(code)).status, 200);
}

TEST_F(EmuOAuth, ParametersInTheQueryAndBasicAuthAndRepeatsAreAccepted) {
    std::string code = m_emu->approve("https://example/oauth2/authorize?" + authorize_query());
    HttpCall c;
    c.url = api() + "/oauth2/token?grant_type=authorization_code&code=" + code +
            "&code_verifier=" + kVerifier + "&code_verifier=" + kVerifier;
    c.ca_path = ca();
    // base64("wfemu-test-app-key:")
    c.headers = {"Authorization: Basic d2ZlbXUtdGVzdC1hcHAta2V5Og==", "Content-Type:"};
    HttpAnswer a = perform(c);
    EXPECT_EQ(a.status, 200) << a.body;
}

TEST_F(EmuOAuth, CodesExpireAndAccessTokensExpire) {
    m_emu->set_code_lifetime(0);
    std::string code = m_emu->approve(authorize_query());
    EXPECT_EQ(field(token(exchange_form(code)).body, "error"), "invalid_grant");
    m_emu->set_code_lifetime(600);
    m_emu->set_access_token_lifetime(0);
    HttpAnswer a = token(exchange_form(m_emu->approve(authorize_query())));
    ASSERT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("\"expires_in\": 0"), std::string::npos);
    a = rpc(api(), "/2/users/get_space_usage", ca(), field(a.body, "access_token"), "null");
    EXPECT_EQ(a.status, 401);
    EXPECT_NE(a.body.find("expired_access_token"), std::string::npos);
    m_emu->expire_access_tokens();
    EXPECT_FALSE(m_emu->access_token_valid(m_tokens.access_token));
    EXPECT_TRUE(m_emu->refresh_token_valid(m_tokens.refresh_token));
}

TEST_F(EmuOAuth, AuthorizePageRefusesBadRequests) {
    struct Case {
        std::string query, detail;
    } cases[] = {
        {"client_id=mvhz183vwqibe7q&response_type=code",
         "Invalid client_id: &quot;mvhz183vwqibe7q&quot;."},
        {"client_id=" + app_key() + "&response_type=code&redirect_uri=https://x/page",
         "Invalid redirect_uri. It must exactly match one of the redirect URIs you&#39;ve "
         "pre-configured for your app (including the path)."},
        {"client_id=" + app_key() + "&response_type=code&redirect_uri=page",
         "Invalid redirect_uri. Must be an absolute URI."},
        {"client_id=" + app_key() + "&response_type=code&code_challenge=short",
         "Invalid code_challenge"},
        {"client_id=<script>&response_type=code", "&lt;script&gt;"},
    };
    for (const auto &c : cases) {
        HttpAnswer a = page("GET", c.query);
        EXPECT_EQ(a.status, 400) << c.query;
        EXPECT_NE(a.body.find("<title>Error (400)</title>"), std::string::npos);
        EXPECT_NE(a.body.find(c.detail), std::string::npos) << a.body;
        EXPECT_EQ(a.body.find("<script>"), std::string::npos);
    }
    std::string err;
    EXPECT_EQ(m_emu->approve("client_id=nope&response_type=code", &err), "");
    EXPECT_EQ(err, "Invalid client_id: \"nope\".");
}

TEST(EmuOAuthRedirect, RegisteredRedirectGetsTheCodeAndState) {
    wfemu::Options o;
    o.redirect_uris = {"http://127.0.0.1:9/cb"};
    auto emu = start_emulator(o);
    ASSERT_TRUE(emu);
    HttpCall c;
    c.url = emu->auth_origin() + "/oauth2/authorize";
    c.ca_path = emu->ca_path();
    c.headers = {"Content-Type: application/x-www-form-urlencoded"};
    c.body =
        "client_id=" + emu->app_key() +
        "&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcb&state=s1&decision=allow";
    HttpAnswer a = perform(c);
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.header("Location").rfind("http://127.0.0.1:9/cb?code=", 0), 0u);
    EXPECT_NE(a.header("Location").find("&state=s1"), std::string::npos);
    c.body += "x"; // decision=allowx is a refusal
    a = perform(c);
    EXPECT_EQ(a.header("Location").rfind("http://127.0.0.1:9/cb?error=access_denied", 0), 0u);
}

} // namespace
} // namespace wftest
