// The code exchange and revocation against the emulator's token endpoint,
// over HTTPS on loopback.
#include "client/dbx_auth.h"
#include "client/dbx_internal.h"
#include "client/dbx_testing.h"
#include "tests/client/core_fixture.h"

#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <string>

namespace {

// Holds a PKCE pair and the refresh token of the last exchange, with helpers that play the user's
// approval and the exchange itself. The context, the response record and the emulator come from
// ClientNet.
class AuthExchange : public wfcore::ClientNet {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the pair is made.
        wfcore::ClientNet::SetUp();
        if (HasFatalFailure() || !m_ctx)
            return;
        ASSERT_EQ(dbx_pkce_new(&m_pkce), 0);
    }
    void TearDown() override {
        dbx_pkce_clear(&m_pkce);
        dbx_secure_free(m_refresh);
        wfcore::ClientNet::TearDown();
    }

    // The code the user would read off the authorization page for pkce.
    std::string approve() {
        char url[512];
        int n = dbx_authorize_url(app_key().c_str(), &m_pkce, url, sizeof url);
        // EXPECT is used because ASSERT can't leave a function that returns a value.
        EXPECT_GT(n, 0);
        EXPECT_LT(n, (int)sizeof url);
        std::string error;
        std::string code = m_emu->approve(url, &error);
        EXPECT_FALSE(code.empty()) << error;
        return code;
    }

    // Frees the token of the previous exchange, so a test that still needs it must copy it first.
    // m_resp isn't cleared here; a test that calls this again frees it in between. Without a
    // verifier the fixture's own is used.
    int exchange(const std::string &code, const char *verifier = nullptr) {
        dbx_secure_free(m_refresh);
        // Not a real allocation: if a failing call left it alone, the null checks in the tests
        // would notice.
        m_refresh = reinterpret_cast<char *>(1); // must be reset by the call
        return dbx_exchange_code(m_ctx, app_key().c_str(), code.c_str(),
                                 verifier ? verifier : m_pkce.verifier, &m_refresh, &m_resp);
    }

    // The form sent with the latest token request. The marker for an empty log avoids calling
    // back() on it and keeps a failed comparison readable.
    std::string last_token_form() {
        auto log = m_emu->log_for("/oauth2/token");
        return log.empty() ? "<none>" : log.back().arg;
    }

    dbx_pkce m_pkce;
    char *m_refresh = nullptr;
};

TEST_F(AuthExchange, CodeGivesASession) {
    std::string code = approve();
    // The clock is read before the call and again in the check after it, so the expiry is held to
    // a window, not to an exact second: with 1000 before and 1002 after, 15400 to 15402 passes.
    time_t before = time(nullptr);
    ASSERT_EQ(exchange(code), DBX_OK) << m_resp.message;
    ASSERT_NE(m_refresh, nullptr);
    EXPECT_TRUE(m_emu->refresh_token_valid(m_refresh));
    ASSERT_NE(m_ctx->refresh_token, nullptr);
    EXPECT_STREQ(m_ctx->refresh_token, m_refresh);
    EXPECT_NE(m_ctx->refresh_token, m_refresh); // a copy, not the same memory
    ASSERT_NE(m_ctx->access_token, nullptr);
    EXPECT_TRUE(m_emu->access_token_valid(m_ctx->access_token));
    ASSERT_NE(m_ctx->app_key, nullptr);
    EXPECT_EQ(std::string(m_ctx->app_key), app_key());
    EXPECT_GE(m_ctx->expires_at, (int64_t)before + 14400);
    EXPECT_LE(m_ctx->expires_at, (int64_t)time(nullptr) + 14400);
    // The answer held the tokens; it is gone from the record.
    EXPECT_EQ(m_resp.body, nullptr);
    EXPECT_EQ(m_resp.status, 200);
    // Compares the whole form, so the order of the fields counts as well.
    EXPECT_EQ(last_token_form(), "grant_type=authorization_code&code=" + code + "&code_verifier=" +
                                     m_pkce.verifier + "&client_id=" + app_key());
    // The session works.
    dbx_resp_free(&m_resp);
    EXPECT_EQ(dbx_rpc(m_ctx, "/2/users/get_space_usage", nullptr, 0, &m_resp), DBX_OK)
        << m_resp.message;
}

// The code is made up, so the exchange must fail; what matters is the form that was sent. The
// space and reserved characters become %XX, é is encoded as its two UTF-8 bytes, and the
// unreserved characters ~ . _ - stay as they are.
TEST_F(AuthExchange, CodeWithReservedCharactersIsPercentEncoded) {
    EXPECT_EQ(exchange("ab c/+&=?%\xc3\xa9~._-Z9"), DBX_ERR_AUTH);
    EXPECT_EQ(last_token_form(),
              "grant_type=authorization_code&code=ab%20c%2F%2B%26%3D%3F%25%C3%A9~._-Z9"
              "&code_verifier=" +
                  std::string(m_pkce.verifier) + "&client_id=" + app_key());
    EXPECT_EQ(m_refresh, nullptr);
    EXPECT_STREQ(m_resp.message, "invalid_grant");
}

TEST_F(AuthExchange, ReusedCodeAndWrongVerifierAreRefused) {
    std::string code = approve();
    ASSERT_EQ(exchange(code), DBX_OK) << m_resp.message;
    std::string first_access = m_ctx->access_token;
    // A copy, since the next exchange frees m_refresh.
    std::string first_refresh = m_refresh;

    dbx_resp_free(&m_resp);
    EXPECT_EQ(exchange(code), DBX_ERR_AUTH);
    EXPECT_EQ(m_resp.status, 400);
    EXPECT_STREQ(m_resp.message, "invalid_grant");
    EXPECT_EQ(m_refresh, nullptr);
    // The context keeps the session it had.
    EXPECT_EQ(std::string(m_ctx->access_token), first_access);
    EXPECT_EQ(std::string(m_ctx->refresh_token), first_refresh);

    dbx_pkce other;
    ASSERT_EQ(dbx_pkce_new(&other), 0);
    // This code is unused and was approved for m_pkce, so the foreign verifier is the only reason
    // left for a refusal.
    std::string fresh = approve();
    dbx_resp_free(&m_resp);
    EXPECT_EQ(exchange(fresh, other.verifier), DBX_ERR_AUTH);
    EXPECT_STREQ(m_resp.message, "invalid_grant");
    EXPECT_EQ(m_refresh, nullptr);
    dbx_pkce_clear(&other);
}

// Status 200 alone is not a success: a token that is missing, null or a number, or a body that
// isn't a JSON object, counts as a bad response. No exchange succeeds in this test, so the context
// must stay without tokens.
TEST_F(AuthExchange, AnswersWithoutBothTokensSetUpNothing) {
    const std::string answers[] = {
        R"({"access_token": "sl.only-access", "token_type": "bearer", "expires_in": 14400})",
        R"({"refresh_token": "only-refresh", "token_type": "bearer"})",
        R"({"access_token": 12, "refresh_token": "r", "expires_in": 14400})",
        R"({"access_token": "a", "refresh_token": null})",
        R"(not json)",
        R"([])",
    };
    for (const std::string &body : answers) {
        m_emu->add_fault(wfcore::respond("/oauth2/token", 200, body));
        dbx_resp_free(&m_resp);
        EXPECT_EQ(exchange("any-code"), DBX_ERR_BAD_RESPONSE) << body;
        EXPECT_EQ(m_refresh, nullptr) << body;
        EXPECT_EQ(m_ctx->access_token, nullptr) << body;
        EXPECT_EQ(m_ctx->refresh_token, nullptr) << body;
        EXPECT_EQ(m_resp.body, nullptr) << body;
    }
}

TEST_F(AuthExchange, AnswerDetails) {
    // Without "expires_in" the token has no known expiry; a fraction is cut.
    struct Case {
        std::string body;
        bool zero_expiry;
        // The lifetime expected after conversion: 99.9 becomes 99, and 1e300, far beyond int64_t,
        // is held at 1000000000000, which leaves room for adding the current time.
        int64_t seconds;
    } cases[] = {
        {R"({"access_token": "sl.a", "refresh_token": "r1"})", true, 0},
        {R"({"access_token": "sl.b", "refresh_token": "r2", "expires_in": 99.9})", false, 99},
        {R"({"access_token": "sl.c", "refresh_token": "r3", "expires_in": 1e300})", false,
         1000000000000LL},
    };
    for (const Case &c : cases) {
        m_emu->add_fault(wfcore::respond("/oauth2/token", 200, c.body));
        dbx_resp_free(&m_resp);
        time_t before = time(nullptr);
        ASSERT_EQ(exchange("c"), DBX_OK) << c.body;
        if (c.zero_expiry) {
            EXPECT_EQ(m_ctx->expires_at, 0);
        } else {
            EXPECT_GE(m_ctx->expires_at, (int64_t)before + c.seconds);
            EXPECT_LE(m_ctx->expires_at, (int64_t)time(nullptr) + c.seconds);
        }
    }
    // Another error tag of the token endpoint stays a bad request.
    m_emu->add_fault(wfcore::respond(
        "/oauth2/token", 400,
        R"({"error": "invalid_request", "error_description": "No auth function"})"));
    dbx_resp_free(&m_resp);
    // The status is 400 as for a reused code, which gives DBX_ERR_AUTH; here the error tag makes
    // the difference.
    EXPECT_EQ(exchange("c"), DBX_ERR_BAD_REQUEST);
    EXPECT_STREQ(m_resp.message, "invalid_request");
    EXPECT_EQ(m_refresh, nullptr);
}

// Each call lacks one argument. The out pointer has to be null even after such a refusal, and the
// empty log shows that no token request was sent.
TEST_F(AuthExchange, MissingArguments) {
    char *out = reinterpret_cast<char *>(1);
    EXPECT_EQ(dbx_exchange_code(nullptr, "k", "c", m_pkce.verifier, &out, &m_resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<char *>(1);
    EXPECT_EQ(dbx_exchange_code(m_ctx, "k", nullptr, m_pkce.verifier, &out, &m_resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dbx_exchange_code(m_ctx, "k", "c", m_pkce.verifier, nullptr, &m_resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_exchange_code(m_ctx, "k", "c", m_pkce.verifier, &out, nullptr), DBX_ERR_INTERNAL);
    EXPECT_TRUE(m_emu->log_for("/oauth2/token").empty());
}

TEST_F(AuthExchange, RevokeSendsNullOnceAndEndsTheSession) {
    ASSERT_EQ(exchange(approve()), DBX_OK) << m_resp.message;
    // Copied first, so the checks below don't depend on what the context holds after the
    // revocation. m_refresh is separate memory and can be used directly.
    std::string access = m_ctx->access_token;
    dbx_resp_free(&m_resp);
    EXPECT_EQ(dbx_revoke(m_ctx, &m_resp), DBX_OK) << m_resp.message;
    auto log = m_emu->log_for("/2/auth/token/revoke");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].arg, "null");
    EXPECT_EQ(log[0].header("Authorization"), "Bearer " + access);
    EXPECT_FALSE(m_emu->access_token_valid(access));
    EXPECT_FALSE(m_emu->refresh_token_valid(m_refresh));
}

TEST_F(AuthExchange, RevokeIsNeverRetried) {
    ASSERT_EQ(exchange(approve()), DBX_OK) << m_resp.message;
    // Created after the exchange, so the recorders see just what the revocations cause.
    DbxSleepRecorder sleeps;
    DbxNoticeRecorder notices;
    const int statuses[] = {500, 503, 429};
    for (int status : statuses) {
        // Emptied on each pass, so the count of 1 below covers this status alone.
        m_emu->clear_log();
        m_emu->add_fault(wfemu::Fault::http_status("/2/auth/token/revoke", status, 1));
        dbx_resp_free(&m_resp);
        // The exact error code is left open here; the test fixes that the call fails and that the
        // status reaches the response record.
        EXPECT_NE(dbx_revoke(m_ctx, &m_resp), DBX_OK);
        EXPECT_EQ(m_resp.status, status);
        EXPECT_EQ(m_emu->log_for("/2/auth/token/revoke").size(), 1u);
    }
    EXPECT_TRUE(sleeps.waits().empty());
    EXPECT_TRUE(notices.lines().empty());
    // A network failure is not retried either. (libcurl itself may resend
    // once on a fresh connection when a reused one dies before any answer,
    // so only the client's own retries are counted: waits and notices.)
    wfemu::Fault drop = wfemu::Fault::make("/2/auth/token/revoke", wfemu::FaultAction::drop_before);
    drop.count = -1;
    m_emu->add_fault(drop);
    dbx_resp_free(&m_resp);
    EXPECT_EQ(dbx_revoke(m_ctx, &m_resp), DBX_ERR_NETWORK);
    EXPECT_TRUE(sleeps.waits().empty());
    EXPECT_TRUE(notices.lines().empty());
}

} // namespace
