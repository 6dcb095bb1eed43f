// The access token shared by several contexts: one refresh for all of them,
// counted in the emulator's log of token requests.
#include "tests/client/engine_common.h"

#include <atomic>
#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace wftest {
namespace {

class EngineTokenShare : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure())
            return;
        m_share = dbx_token_share_new();
        ASSERT_NE(m_share, nullptr);
    }
    void TearDown() override {
        release_contexts();
        dbx_token_share_free(m_share); // after the contexts pointing at it
        EngineTest::TearDown();
    }
    // A context of the share holding only the refresh token, as the lanes'
    // contexts are made.
    dbx_ctx *shared_context() {
        dbx_ctx *c = dbx_new(nullptr, ca().c_str());
        EXPECT_NE(c, nullptr);
        if (!c)
            return nullptr;
        EXPECT_EQ(dbx_set_refresh(c, app_key().c_str(), m_tokens.refresh_token.c_str()), 0);
        dbx_set_token_share(c, m_share);
        m_others.push_back(c);
        return c;
    }
    size_t token_requests() const { return m_emu->log_for("/oauth2/token").size(); }

    dbx_token_share *m_share = nullptr;
};

// Eight contexts on eight threads send a lookup at the same moment.
std::vector<int> lookups_at_once(const std::vector<dbx_ctx *> &contexts) {
    std::vector<int> codes(contexts.size(), -1);
    std::barrier start(static_cast<std::ptrdiff_t>(contexts.size()));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < contexts.size(); i++) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            dbx_resp_guard r;
            codes[i] =
                dbx_rpc(contexts[i], "/2/files/get_metadata", "{\"path\":\"/a.txt\"}", 0, &r.resp);
        });
    }
    for (std::thread &t : threads)
        t.join();
    return codes;
}

TEST_F(EngineTokenShare, EightContextsMeetingTheEndOfTheirTokenAtOnceSendOneRefresh) {
    ASSERT_TRUE(m_emu->put_file("/a.txt", "hello"));
    struct Case {
        const char *label;
        // What happens to the token all eight hold, before they all send.
        std::function<void(dbx_ctx *first)> end;
        int code; // what every lookup answers
    } const cases[] = {
        {"expired at the service (401 expired_access_token)",
         [this](dbx_ctx *) { m_emu->expire_access_tokens(); }, DBX_OK},
        {"about to expire by its lifetime",
         [](dbx_ctx *first) {
             // Less than the two minutes of margin left: refreshed before use.
             ASSERT_EQ(dbx_set_access_token(first, "sl.stale", 60), 0);
         },
         DBX_OK},
        {"revoked with its refresh token (401, then invalid_grant)",
         [this](dbx_ctx *) { m_emu->revoke_all(); }, DBX_ERR_AUTH},
    };
    for (const Case &c : cases) {
        // A fresh share and eight fresh contexts, one of which is given the
        // session's access token; the others take it from the share.
        for (dbx_ctx *ctx : m_others)
            dbx_free(ctx);
        m_others.clear();
        dbx_token_share_free(m_share);
        m_share = dbx_token_share_new();
        m_tokens = m_emu->mint_tokens();
        std::vector<dbx_ctx *> contexts;
        for (int i = 0; i < 8; i++)
            contexts.push_back(shared_context());
        ASSERT_EQ(dbx_set_access_token(contexts[0], m_tokens.access_token.c_str(), 14400), 0);
        c.end(contexts[0]);
        m_emu->clear_log();

        const std::vector<int> codes = lookups_at_once(contexts);
        EXPECT_EQ(codes, std::vector<int>(8, c.code)) << c.label;
        EXPECT_EQ(token_requests(), 1u) << c.label;
        EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size() >= 8, true) << c.label;
    }
}

TEST_F(EngineTokenShare, AContextRefreshesOnlyWhileTheShareStillHoldsTheTokenItUsed) {
    dbx_ctx *a = shared_context();
    dbx_ctx *b = shared_context();
    ASSERT_EQ(dbx_set_access_token(a, m_tokens.access_token.c_str(), 14400), 0);
    EXPECT_EQ(dbx_token_share_generation(m_share), 1u);
    // Both use generation 1, both met a 401 with it; the first refresh is
    // sent, the second takes its token.
    ASSERT_EQ(dbx_ensure_token(b, &m_resp), DBX_OK);
    m_emu->clear_log();
    EXPECT_EQ(dbx_refresh(a, &m_resp), DBX_OK);
    EXPECT_EQ(dbx_token_share_generation(m_share), 2u);
    EXPECT_EQ(dbx_refresh(b, &m_resp), DBX_OK);
    EXPECT_EQ(token_requests(), 1u);
    EXPECT_STREQ(a->access_token, b->access_token);
    EXPECT_STRNE(a->access_token, m_tokens.access_token.c_str());
    // A context holding the newest token refreshes again when it meets a 401.
    EXPECT_EQ(dbx_refresh(b, &m_resp), DBX_OK);
    EXPECT_EQ(token_requests(), 2u);
    EXPECT_EQ(dbx_token_share_generation(m_share), 3u);
    // The other context sends the newest token from its next request on.
    EXPECT_EQ(dbx_rpc(a, "/2/users/get_space_usage", nullptr, 0, &m_resp), DBX_OK);
    EXPECT_STREQ(a->access_token, b->access_token);
    EXPECT_EQ(token_requests(), 2u);
}

TEST_F(EngineTokenShare, ARefusedRefreshHoldsUntilANewTokenIsSet) {
    dbx_ctx *a = shared_context();
    dbx_ctx *b = shared_context();
    m_emu->revoke_all();
    EXPECT_EQ(dbx_refresh(a, &m_resp), DBX_ERR_AUTH);
    dbx_resp_free(&m_resp);
    EXPECT_EQ(dbx_refresh(b, &m_resp), DBX_ERR_AUTH);
    EXPECT_EQ(token_requests(), 1u);
    // Signed in again: the new token is the share's, and a refresh is sent.
    const wfemu::TokenPair fresh = m_emu->mint_tokens();
    ASSERT_EQ(dbx_set_refresh(b, app_key().c_str(), fresh.refresh_token.c_str()), 0);
    ASSERT_EQ(dbx_set_access_token(b, fresh.access_token.c_str(), 30), 0);
    dbx_resp_free(&m_resp);
    EXPECT_EQ(dbx_rpc(b, "/2/users/get_space_usage", nullptr, 0, &m_resp), DBX_OK)
        << m_resp.message;
    EXPECT_EQ(token_requests(), 2u);
}

} // namespace
} // namespace wftest
