// Shared pieces of the listing and transfer tests: a fixture with a running
// emulator, a signed-in client context pointed at it, recorded waits, and a
// progress recorder that can cancel on a condition.
#pragma once

#include "client/dbx.h"
#include "client/dbx_files_internal.h"
#include "client/dbx_internal.h"
#include "client/dbx_testing.h"
#include "client/dbx_list.h"
#include "client/dbx_transfer.h"
#include "emulator/emulator.h"
#include "tests/client/core_fixture.h"

#include <dirent.h>
#include <string.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace wftest {

// The system's text for an errno value, as the client words it: through
// strerror_r, since the client runs on other threads meanwhile.
inline std::string errno_text(int err) {
    char buf[128];
    return strerror_r(err, buf, sizeof(buf));
}

// One call of the progress callback.
struct ProgressCall {
    double done;
    double total;
};

// Records every progress call; cancel_if decides the answer.
struct ProgressLog {
    std::vector<ProgressCall> calls;
    std::function<bool(double done, double total)> cancel_if;

    static int fn(void *user, double done, double total) {
        auto *self = static_cast<ProgressLog *>(user);
        self->calls.push_back({done, total});
        return self->cancel_if && self->cancel_if(done, total) ? 1 : 0;
    }
    // Lengths of the runs of calls with the given total (-1: resume waits,
    // 0: rate-limit waits); each call stands for one second of waiting.
    std::vector<int> wait_runs(double total) const {
        std::vector<int> runs;
        bool in_run = false;
        for (const ProgressCall &c : calls) {
            if (c.total == total) {
                if (!in_run)
                    runs.push_back(0);
                in_run = true;
                runs.back()++;
            } else {
                in_run = false;
            }
        }
        return runs;
    }
};

// The size above which a file goes up in an upload session, and the routes
// of the session.
constexpr size_t MiB16 = 16777216;
inline const char *const kAppend = "/2/files/upload_session/append_v2";
inline const char *const kFinish = "/2/files/upload_session/finish";

// The signed-in client of the core tests, plus a metadata record and the
// free-space seam put back after each test.
class FilesTest : public wfcore::CoreNet {
protected:
    void SetUp() override {
        CoreNet::SetUp();
        ASSERT_TRUE(m_emu);
        ASSERT_NE(m_ctx, nullptr);
        memset(&m_meta, 0, sizeof(m_meta));
    }
    void TearDown() override {
        dbx_test_set_free_space(nullptr);
        CoreNet::TearDown();
    }

    // Names in a local folder (without "." and ".."), sorted.
    static std::vector<std::string> names_in(const std::string &dir) {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    out.push_back(n);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static bool has_temp_file(const std::string &dir) {
        for (const std::string &n : names_in(dir))
            if (n.rfind(".wfdpart-", 0) == 0)
                return true;
        return false;
    }
    size_t count(const std::string &route) const { return m_emu->log_for(route).size(); }

    // An upload through the client, its answer in m_resp and m_meta.
    int upload(const std::string &local, const std::string &remote, int mode,
               ProgressLog *progress = nullptr) {
        dbx_resp_free(&m_resp);
        return dbx_upload_file(m_ctx, local.c_str(), remote.c_str(), mode,
                               progress ? ProgressLog::fn : nullptr, progress, &m_meta, &m_resp);
    }

    // A new signed-in context, so that the next request opens new connections
    // (libcurl sends a request once more by itself when a reused connection
    // closes before answering, which would hide a dropped first attempt).
    void fresh_context() {
        dbx_resp_free(&m_resp);
        dbx_free(m_ctx);
        m_ctx = dbx_new(nullptr, ca().c_str());
        ASSERT_NE(m_ctx, nullptr);
        ASSERT_EQ(dbx_set_refresh(m_ctx, app_key().c_str(), m_tokens.refresh_token.c_str()), 0);
        ASSERT_EQ(dbx_set_access_token(m_ctx, m_tokens.access_token.c_str(), m_tokens.expires_in),
                  0);
    }

    DbxSleepRecorder m_sleeps; // no test ever sleeps for real
    dbx_meta m_meta;
};

// Deterministic bytes of a given length.
inline std::string pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x);
    }
    return s;
}

} // namespace wftest
