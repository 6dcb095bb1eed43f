// A client context signed in to a fresh emulator, for the network tests of
// the client core.
#pragma once

#include "client/dbx_internal.h"
#include "client/dbx_testing.h"
#include "tests/support/emulator_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string.h>
#include <sys/utsname.h>
#include <string>
#include <vector>

namespace wfcore {

// A fresh emulator with a client context pointed at it (no tokens yet) and an
// empty response record. Derived fixtures check `ctx` after calling SetUp:
// it stays null when the emulator could not start.
class ClientNet : public wftest::EmulatorTest {
protected:
    void SetUp() override {
        wftest::EmulatorTest::SetUp();
        if (HasFatalFailure() || !m_emu)
            return;
        dbx_test_set_origins(api().c_str(), content().c_str(), auth().c_str());
        m_ctx = dbx_new(nullptr, ca().c_str());
        ASSERT_NE(m_ctx, nullptr);
        memset(&m_resp, 0, sizeof m_resp);
    }
    void TearDown() override {
        dbx_resp_free(&m_resp);
        dbx_free(m_ctx);
        m_ctx = nullptr;
        dbx_test_set_origins(nullptr, nullptr, nullptr);
        wftest::EmulatorTest::TearDown();
    }

    dbx_ctx *m_ctx = nullptr;
    dbx_resp m_resp;
};

// An answer the emulator gives instead of handling `route`.
inline wfemu::Fault respond(const std::string &route, int status, const std::string &body,
                            const std::string &type = "application/json") {
    wfemu::Fault f = wfemu::Fault::make(route, wfemu::FaultAction::respond);
    f.status = status;
    f.body = body;
    f.content_type = type;
    return f;
}

class CoreNet : public ClientNet {
protected:
    void SetUp() override {
        ClientNet::SetUp();
        if (HasFatalFailure() || !m_ctx)
            return;
        ASSERT_EQ(dbx_set_refresh(m_ctx, app_key().c_str(), m_tokens.refresh_token.c_str()), 0);
        ASSERT_EQ(dbx_set_access_token(m_ctx, m_tokens.access_token.c_str(), m_tokens.expires_in),
                  0);
    }

    std::string body() const {
        return m_resp.body ? std::string(m_resp.body, m_resp.body_len) : "";
    }
    std::string api_result() const { return m_resp.api_result ? m_resp.api_result : "<none>"; }

    // A context that holds only an access token (no refresh possible).
    void drop_refresh_token() {
        dbx_secure_free(m_ctx->refresh_token);
        m_ctx->refresh_token = nullptr;
    }

    int get_metadata(const std::string &path, int retry = 0) {
        std::string arg = "{\"path\":\"" + path + "\"}";
        return dbx_rpc(m_ctx, "/2/files/get_metadata", arg.c_str(), retry, &m_resp);
    }
};

// A sink that keeps every byte, or takes fewer than offered once `limit`
// bytes have arrived.
struct Collect {
    std::string bytes;
    size_t limit = static_cast<size_t>(-1);
    static size_t sink(const char *data, size_t len, void *user) {
        auto *self = static_cast<Collect *>(user);
        if (self->bytes.size() + len > self->limit)
            return len / 2;
        self->bytes.append(data, len);
        return len;
    }
};

// An upload source over a string; aborts at byte `abort_at` when set.
struct Feed {
    std::string bytes;
    size_t pos = 0;
    size_t abort_at = static_cast<size_t>(-1);
    static size_t source(char *buf, size_t cap, void *user) {
        auto *self = static_cast<Feed *>(user);
        if (self->pos >= self->abort_at)
            return static_cast<size_t>(-1);
        size_t n = std::min(cap, self->bytes.size() - self->pos);
        n = std::min(n, self->abort_at - self->pos);
        std::copy_n(self->bytes.data() + self->pos, n, buf); // bytes, not a string
        self->pos += n;
        return n;
    }
};

// The User-Agent of every request: this platform and this machine, as uname
// names it.
inline std::string expected_user_agent() {
    struct utsname u;
    EXPECT_EQ(uname(&u), 0);
    return std::string("Wrenfold/0.3 (Linux; ") + u.machine + ")";
}

inline std::string digits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s.push_back(static_cast<char>('0' + i % 10));
    return s;
}

} // namespace wfcore
