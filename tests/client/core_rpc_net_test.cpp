// RPC retries and back-off, access-token refresh, and the token endpoint,
// against the emulator. Waits are recorded through the sleep seam.
#include "tests/client/core_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <time.h>
#include <vector>

namespace wfcore {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

// Runs metadata, content and token calls against an emulated service that fails in chosen ways,
// then compares the returned code with the recorded waits, the notices and the emulator's request
// log. The fixture stores /a.txt, a test adds faults and makes a call, and the log shows what was
// really sent. Waits and notices pile up for the length of a test, so loops mark where a row
// begins, clear faults and log as needed, and free the shared m_resp before the next row.
std::string notice(unsigned wait, int n, int code) {
    // The tests compare whole strings, so spacing and the final newline count. notice(2, 2,
    // DBX_ERR_NETWORK) announces a retry in 2 seconds, number 2 of 3, followed by the text for
    // that code.
    return "再試行します（" + std::to_string(wait) + " 秒後、" + std::to_string(n) +
           "/3）: " + dbx_strerror(code) + "\n";
}

// The recorders are members, so they exist before SetUp runs and last until after TearDown.
class CoreRpc : public CoreNet {
protected:
    void SetUp() override {
        CoreNet::SetUp();
        // A fatal assertion inside CoreNet::SetUp returns from that function only. This body still
        // runs then, so the pointer has to be tested before use.
        if (m_emu) {
            ASSERT_TRUE(m_emu->put_file("/a.txt", "hello"));
        }
    }
    // Holds each wait in seconds, in order. Nothing here empties it, so a loop has to remember the
    // length it started from.
    DbxSleepRecorder m_sleeps;
    // Takes the retry notices that would otherwise be printed; it must stay empty when a call
    // gives up without waiting.
    DbxNoticeRecorder m_notices;
};

TEST_F(CoreRpc, FourNetworkFailuresWaitOneTwoFour) {
    Fault f = Fault::make("/2/files/get_metadata", FaultAction::drop_before);
    // One more failure than there are retries: the first send and three more all fail.
    f.count = 4;
    m_emu->add_fault(f);
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_NETWORK);
    // The wait doubles from 1 second. The fourth failure ends the call, so no wait of 8 follows.
    EXPECT_EQ(m_sleeps.waits(), (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(m_notices.lines(), (std::vector<std::string>{notice(1, 1, DBX_ERR_NETWORK),
                                                           notice(2, 2, DBX_ERR_NETWORK),
                                                           notice(4, 3, DBX_ERR_NETWORK)}));
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 4u);
}

TEST_F(CoreRpc, NoticeGoesToStandardErrorWithoutHook) {
    // Removes the hook set up for the test, so the notice takes its default way out.
    dbx_set_notice_fn(nullptr, nullptr);
    m_emu->add_fault(Fault::http_status("/2/files/get_metadata", 500));
    // Capturing has to begin before the call; GetCapturedStderr below ends it and gives the stream
    // back.
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notice(1, 1, DBX_ERR_SERVER));
}

TEST_F(CoreRpc, TransientFailuresThenSuccess) {
    // Each row gives a fault, how many sends in a row it spoils and the waits that must follow. A
    // Retry-After value replaces the doubling, also on a 500: two rate limits of 7 give 7 and 7,
    // not 7 and 14. A value of 300 is still waited out in full.
    struct Case {
        const char *what;
        Fault fault;
        int failures;
        std::vector<double> waits;
    } cases[] = {
        {"server errors", Fault::http_status("/2/files/get_metadata", 503), 3, {1, 2, 4}},
        {"rate limit with Retry-After", Fault::rate_limit("/2/files/get_metadata", 7), 2, {7, 7}},
        {"Retry-After of 300", Fault::rate_limit("/2/files/get_metadata", 300), 1, {300}},
        {"server error with Retry-After",
         Fault::http_status("/2/files/get_metadata", 500, 3),
         1,
         {3}},
    };
    for (Case &c : cases) {
        // Marks where this row's waits begin. After the first row the recorder holds 1, 2, 4, so
        // before is 3 and the erase below leaves just the 7, 7 of the second row.
        size_t before = m_sleeps.waits().size();
        m_emu->clear_faults();
        m_emu->clear_log();
        c.fault.count = c.failures;
        m_emu->add_fault(c.fault);
        EXPECT_EQ(get_metadata("/a.txt", 1), DBX_OK) << c.what;
        std::vector<double> waits = m_sleeps.waits();
        waits.erase(waits.begin(), waits.begin() + static_cast<long>(before));
        EXPECT_EQ(waits, c.waits) << c.what;
        // Three failures mean four requests, the last one successful.
        EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(),
                  static_cast<size_t>(c.failures + 1))
            << c.what;
        dbx_resp_free(&m_resp);
    }
}

TEST_F(CoreRpc, WaitOver300GivesUpAtOnce) {
    // One second more than the longest wait that is accepted. The call returns after a single
    // request, with no notice, and leaves the figure in retry_after for the caller.
    m_emu->add_fault(Fault::rate_limit("/2/files/get_metadata", 301));
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_RATE_LIMIT);
    EXPECT_EQ(m_resp.retry_after, 301);
    EXPECT_TRUE(m_sleeps.waits().empty());
    EXPECT_TRUE(m_notices.lines().empty());
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 1u);
}

TEST_F(CoreRpc, RetryAfterBeyond32BitsStillGivesUp) {
    // Cut to its low 32 bits this wait would become 1 second.
    Fault f = Fault::http_status("/2/files/get_metadata", 429);
    f.headers.push_back({"Retry-After", "4294967297"});
    m_emu->add_fault(f);
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_RATE_LIMIT);
    // The value stops at the largest 32-bit number instead of wrapping, which keeps it above the
    // 300-second limit.
    EXPECT_EQ(m_resp.retry_after, INT32_MAX);
    EXPECT_TRUE(m_sleeps.waits().empty());
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 1u);
}

TEST_F(CoreRpc, ContentCallsNeitherRetryNorRefresh) {
    struct Case {
        const char *what;
        Fault fault;
        int rc;
    } cases[] = {
        // First, on fresh connections: libcurl itself resends a request once
        // when a reused connection turns out closed before any answer.
        {"dropped", Fault::make("*", FaultAction::drop_before), DBX_ERR_NETWORK},
        {"401", Fault::http_status("*", 401), DBX_ERR_AUTH},
        {"500", Fault::http_status("*", 500), DBX_ERR_SERVER},
    };
    // Stored once for all rows: clearing faults and log leaves the files in place.
    ASSERT_TRUE(m_emu->put_file("/d.bin", "data"));
    for (Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        // The fault stays on for both calls of the row, so a hidden resend would also meet it and
        // show up in the log.
        c.fault.count = -1;
        m_emu->add_fault(c.fault);
        Collect out;
        EXPECT_EQ(dbx_content_download(m_ctx, "/2/files/download", "{\"path\":\"/d.bin\"}", 0,
                                       Collect::sink, &out, nullptr, nullptr, &m_resp),
                  c.rc)
            << c.what;
        dbx_resp_free(&m_resp);
        Feed feed;
        feed.bytes = "abc";
        // The announced length of 3 matches the bytes in feed.
        EXPECT_EQ(dbx_content_upload(m_ctx, "/2/files/upload", "{\"path\":\"/u.bin\"}",
                                     Feed::source, &feed, 3, nullptr, nullptr, &m_resp),
                  c.rc)
            << c.what;
        dbx_resp_free(&m_resp);
        // One download and one upload. The whole log is counted, not a single route, so a token
        // request would be noticed as a third entry.
        EXPECT_EQ(m_emu->log().size(), 2u) << c.what;
    }
    EXPECT_TRUE(m_sleeps.waits().empty());
}

TEST_F(CoreRpc, NotRetriedWithoutFlagOrForOtherCodes) {
    // The first two rows fail in ways that are retried elsewhere, but pass 0 for retry. The others
    // allow retries and fail with codes that a resend would not help. The 302 row also shows that
    // a redirect is not followed.
    struct Case {
        const char *what;
        Fault fault;
        int retry;
        int rc;
    } cases[] = {
        {"no retry flag", Fault::http_status("/2/files/get_metadata", 500), 0, DBX_ERR_SERVER},
        {"no retry flag, rate limit", Fault::rate_limit("/2/files/get_metadata", 1), 0,
         DBX_ERR_RATE_LIMIT},
        {"bad request", respond("/2/files/get_metadata", 400, "bad", "text/plain"), 1,
         DBX_ERR_BAD_REQUEST},
        {"forbidden", respond("/2/files/get_metadata", 403, "{}"), 1, DBX_ERR_FORBIDDEN},
        {"redirect", Fault::http_status("/2/files/get_metadata", 302), 1, DBX_ERR_BAD_RESPONSE},
    };
    for (Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        // Stays on, so a wrongly repeated request could not succeed and would appear as a second
        // log entry.
        c.fault.count = -1;
        m_emu->add_fault(c.fault);
        EXPECT_EQ(get_metadata("/a.txt", c.retry), c.rc) << c.what;
        EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 1u) << c.what;
        dbx_resp_free(&m_resp);
    }
    EXPECT_TRUE(m_sleeps.waits().empty());
    EXPECT_TRUE(m_notices.lines().empty());
}

TEST_F(CoreRpc, OneRefreshAfter401EvenWithoutRetries) {
    // A copy of the text, not the pointer, because the refresh replaces the token held by the
    // context.
    std::string old_token = m_ctx->access_token;
    // Only the emulator's side changes. The context still takes its token for valid, so the first
    // request goes out with it and meets the 401.
    m_emu->expire_access_tokens();
    EXPECT_EQ(get_metadata("/a.txt", 0), DBX_OK) << m_resp.message;
    EXPECT_NE(std::string(m_ctx->access_token), old_token);
    EXPECT_TRUE(m_emu->access_token_valid(m_ctx->access_token));
    EXPECT_GT(m_ctx->expires_at, static_cast<int64_t>(time(nullptr)));
    auto log = m_emu->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].path, "/2/files/get_metadata");
    EXPECT_EQ(log[0].status, 401);
    EXPECT_EQ(log[1].path, "/oauth2/token");
    EXPECT_EQ(log[2].path, "/2/files/get_metadata");
    // The resend has to carry the new token, not the header built for the first request.
    EXPECT_EQ(log[2].header("Authorization"), std::string("Bearer ") + m_ctx->access_token);
    EXPECT_TRUE(m_sleeps.waits().empty());
}

TEST_F(CoreRpc, SecondUnauthorizedGivesAuthWithoutSecondRefresh) {
    Fault f = respond("/2/files/get_metadata", 401,
                      "{\"error_summary\": \"invalid_access_token/\", \"error\": {\".tag\": "
                      "\"invalid_access_token\"}}");
    // The 401 comes back even after a successful refresh, which must end the call instead of
    // starting a loop.
    f.count = -1;
    m_emu->add_fault(f);
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_AUTH);
    EXPECT_STREQ(m_resp.message, "invalid_access_token/");
    EXPECT_EQ(m_emu->log_for("/oauth2/token").size(), 1u);
    // The first send and the one resend after the refresh; the retry flag adds none.
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 2u);
}

TEST_F(CoreRpc, FailedRefreshEndsCallWithItsCode) {
    m_emu->revoke(m_tokens.refresh_token);
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_AUTH);
    // The caller sees the token endpoint's answer, its error tag and its status 400, not the
    // answer of the metadata route.
    EXPECT_STREQ(m_resp.message, "invalid_grant");
    EXPECT_EQ(m_resp.status, 400);
    EXPECT_EQ(m_emu->log_for("/oauth2/token").size(), 1u);
}

TEST_F(CoreRpc, RetryCountsRestartNotAfterRefresh) {
    // 500, 401 (refresh), 500, 500, 500: the resend after the refresh is not
    // an attempt, so the fourth send still happens.
    Fault first = Fault::http_status("/2/files/get_metadata", 500);
    Fault unauth = respond("/2/files/get_metadata", 401, "{}");
    // Hits the second call of the route. All three rules are added before the first call, so their
    // numbers count from the same start.
    unauth.nth = 2;
    Fault rest = Fault::http_status("/2/files/get_metadata", 500);
    // Together with the count below this covers calls 3, 4 and 5.
    rest.nth = 3;
    rest.count = 3;
    m_emu->add_fault(first);
    m_emu->add_fault(unauth);
    m_emu->add_fault(rest);
    EXPECT_EQ(get_metadata("/a.txt", 1), DBX_ERR_SERVER);
    EXPECT_EQ(m_sleeps.waits(), (std::vector<double>{1, 2, 4}));
    // Four attempts plus the resend after the refresh.
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 5u);
    EXPECT_EQ(m_emu->log_for("/oauth2/token").size(), 1u);
}

TEST_F(CoreRpc, TokenRefreshedBeforeExpiry) {
    // The rows run in order: the refresh in the first one gives the context a token again for the
    // next two. A token with 119 seconds left is replaced although it is still valid, while one
    // with 600 seconds is used as it is.
    struct Case {
        const char *what;
        bool drop_access;
        int64_t left;
        size_t refreshes;
    } cases[] = {
        {"no access token", true, 0, 1},
        {"119 seconds left", false, 119, 1},
        {"10 minutes left", false, 600, 0},
    };
    for (const Case &c : cases) {
        m_emu->clear_log();
        if (c.drop_access) {
            // Freed with the library's own function and then set to null, so that no later use or
            // release meets the old pointer.
            dbx_secure_free(m_ctx->access_token);
            m_ctx->access_token = nullptr;
        } else {
            m_ctx->expires_at = static_cast<int64_t>(time(nullptr)) + c.left;
        }
        EXPECT_EQ(get_metadata("/a.txt"), DBX_OK) << c.what;
        EXPECT_EQ(m_emu->log_for("/oauth2/token").size(), c.refreshes) << c.what;
        dbx_resp_free(&m_resp);
    }
}

TEST_F(CoreRpc, RefreshRequestAsSent) {
    ASSERT_EQ(dbx_set_refresh(m_ctx, app_key().c_str(), m_tokens.refresh_token.c_str()), 0);
    EXPECT_EQ(dbx_refresh(m_ctx, &m_resp), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_resp.body, nullptr); // the answer held the token: released
    EXPECT_EQ(m_resp.status, 200);
    EXPECT_STREQ(m_resp.message, "");
    auto log = m_emu->log_for("/oauth2/token");
    ASSERT_EQ(log.size(), 1u);
    // Both values are encoded as the client must encode them in the form. The returned buffers
    // belong to the caller and are freed below.
    char *rt = dbx_urlencode(m_tokens.refresh_token.c_str());
    char *key = dbx_urlencode(app_key().c_str());
    EXPECT_EQ(log[0].arg,
              std::string("grant_type=refresh_token&refresh_token=") + rt + "&client_id=" + key);
    free(rt);
    free(key);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].listener, wfemu::Listener::api);
    EXPECT_EQ(log[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The refresh token in the form is the proof here; the access token must not be sent along.
    EXPECT_FALSE(log[0].has_header("Authorization"));
    EXPECT_EQ(log[0].header("User-Agent"), wfcore::expected_user_agent());
    // The lifetime is 14400 seconds. The clock may move on between the refresh and this line, so
    // the rest is at most 14400, and the next check leaves 400 seconds of slack.
    EXPECT_EQ(m_ctx->expires_at - static_cast<int64_t>(time(nullptr)) <= 14400, true);
    EXPECT_GT(m_ctx->expires_at, static_cast<int64_t>(time(nullptr)) + 14000);
    // The context keeps its refresh token.
    EXPECT_EQ(std::string(m_ctx->refresh_token), m_tokens.refresh_token);
}

TEST_F(CoreRpc, TokenEndpointAnswers) {
    // Needed as text to build answers that repeat the token.
    const std::string rt = m_tokens.refresh_token;
    // Of the 400 answers only the tag invalid_grant means that the sign-in is gone; the others are
    // bad requests. A message that would repeat the refresh token is replaced by a fixed text. A
    // 200 answer without a string access_token is a bad response, never a success.
    struct Case {
        const char *what;
        int status;
        std::string body;
        std::string type;
        int rc;
        std::string message;
    } cases[] = {
        {"invalid_grant", 400,
         "{\"error\": \"invalid_grant\", \"error_description\": \"refresh token is invalid or "
         "revoked\"}",
         "application/json", DBX_ERR_AUTH, "invalid_grant"},
        {"other error tag", 400,
         "{\"error_description\": \"No auth function available\", \"error\": "
         "\"invalid_request\"}",
         "application/json", DBX_ERR_BAD_REQUEST, "invalid_request"},
        {"invalid_client", 400, "{\"error\": \"invalid_client\"}", "application/json",
         DBX_ERR_BAD_REQUEST, "invalid_client"},
        {"400 without JSON", 400, "bad request", "text/plain", DBX_ERR_BAD_REQUEST, "bad request"},
        {"error body repeats the refresh token", 400,
         "{\"error_description\": \"refresh token " + rt + " is malformed\"}", "application/json",
         DBX_ERR_BAD_REQUEST, "(秘密情報を含むため省略)"},
        {"error tag repeats the refresh token", 400, "{\"error\": \"" + rt + "\"}",
         "application/json", DBX_ERR_BAD_REQUEST, "(秘密情報を含むため省略)"},
        {"server error", 500, "{\"error\": \"The server has erred\"}", "application/json",
         DBX_ERR_SERVER, ""},
        {"answer without access_token", 200, "{\"token_type\": \"bearer\", \"expires_in\": 14400}",
         "application/json", DBX_ERR_BAD_RESPONSE, ""},
        {"access_token not a string", 200, "{\"access_token\": 12}", "application/json",
         DBX_ERR_BAD_RESPONSE, ""},
        {"answer not JSON", 200, "<html>", "text/html", DBX_ERR_BAD_RESPONSE, ""},
        {"empty answer", 200, "", "application/json", DBX_ERR_BAD_RESPONSE, ""},
    };
    std::string old_token = m_ctx->access_token;
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->add_fault(respond("/oauth2/token", c.status, c.body, c.type));
        EXPECT_EQ(dbx_refresh(m_ctx, &m_resp), c.rc) << c.what;
        // The message for a 500 is only searched for the service's words, so the message cell of
        // that row is not used.
        if (c.status == 500) {
            EXPECT_NE(std::string(m_resp.message).find("The server has erred"), std::string::npos);
        } else {
            EXPECT_EQ(std::string(m_resp.message), c.message) << c.what;
        }
        // A refresh that fails must leave the token in the context untouched.
        EXPECT_EQ(std::string(m_ctx->access_token), old_token) << c.what;
        dbx_resp_free(&m_resp);
    }
}

TEST_F(CoreRpc, RefreshWithoutExpiryLeavesExpiresAtZero) {
    // An expiry that is missing or given as text counts as unknown and is stored as 0. The number
    // 99.9 is cut to 99 whole seconds.
    struct Case {
        const char *body;
        bool zero;
    } cases[] = {
        {"{\"access_token\": \"sl.noexpiry\", \"token_type\": \"bearer\"}", true},
        {"{\"access_token\": \"sl.textexpiry\", \"expires_in\": \"14400\"}", true},
        {"{\"access_token\": \"sl.fraction\", \"expires_in\": 99.9}", false},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->add_fault(respond("/oauth2/token", 200, c.body));
        // The client reads the clock itself at some moment during the call, so the result is held
        // between a time taken before and one taken after it.
        int64_t before = time(nullptr);
        EXPECT_EQ(dbx_refresh(m_ctx, &m_resp), DBX_OK) << c.body;
        if (c.zero) {
            EXPECT_EQ(m_ctx->expires_at, 0) << c.body;
        } else {
            EXPECT_GE(m_ctx->expires_at, before + 99);
            EXPECT_LE(m_ctx->expires_at, static_cast<int64_t>(time(nullptr)) + 99);
        }
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string(m_ctx->access_token).rfind("sl.", 0), 0u);
        dbx_resp_free(&m_resp);
    }
}

TEST_F(CoreRpc, TokenRequestFormIsSentAsGiven) {
    const char *form = "grant_type=authorization_code&code=abc&client_id=k&code_verifier=v";
    m_emu->add_fault(respond("/oauth2/token", 200, "{\"access_token\": \"x\"}"));
    EXPECT_EQ(dbx_token_request(m_ctx, form, &m_resp), DBX_OK);
    // Unlike dbx_refresh, this call leaves the body with the caller, token included.
    EXPECT_EQ(body(), "{\"access_token\": \"x\"}");
    auto log = m_emu->log_for("/oauth2/token");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].arg, form);
    // The size equals the text's length, so no terminating zero was sent.
    EXPECT_EQ(log[0].body_size, strlen(form));
    EXPECT_FALSE(log[0].has_header("Authorization"));
}

} // namespace
} // namespace wfcore
