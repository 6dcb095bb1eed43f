// Shared pieces of the engine tests: the signed-in client of the transfer
// tests plus more contexts of the same account, and a bounded wait for the
// account's lock to be taken.
#pragma once

#include "tests/client/files_common.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace wftest {

class EngineTest : public FilesTest {
protected:
    void TearDown() override {
        release_contexts();
        FilesTest::TearDown();
    }

    // Releases the fixture's context and the others, before a shared
    // object they point at goes.
    void release_contexts() {
        dbx_resp_free(&m_resp);
        dbx_free(m_ctx);
        m_ctx = nullptr;
        for (dbx_ctx *c : m_others)
            dbx_free(c);
        m_others.clear();
    }

    // Another context of the account, with the fixture's tokens, released
    // by the fixture.
    dbx_ctx *other_context() {
        dbx_ctx *c = dbx_new(nullptr, ca().c_str());
        EXPECT_NE(c, nullptr);
        if (!c)
            return nullptr;
        EXPECT_EQ(dbx_set_refresh(c, app_key().c_str(), m_tokens.refresh_token.c_str()), 0);
        EXPECT_EQ(dbx_set_access_token(c, m_tokens.access_token.c_str(), m_tokens.expires_in), 0);
        m_others.push_back(c);
        return c;
    }

    // Waits (bounded) until n commits hold the account's lock or wait for it.
    bool pending(int n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_emu->commits_pending() != n) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The statuses the emulator answered on route, in order.
    std::vector<int> statuses(const std::string &route) const {
        std::vector<int> out;
        for (const wfemu::LoggedRequest &r : m_emu->log_for(route))
            out.push_back(r.status);
        return out;
    }

    std::vector<dbx_ctx *> m_others;
};

} // namespace wftest
