// Service origins and application key (build-time defaults, environment
// overrides, test overrides), and the sleep and notice seams.
#include "client/dbx_internal.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>

#ifndef WF_DEFAULT_API_ORIGIN
#error "WF_DEFAULT_API_ORIGIN must come from the build settings"
#endif

namespace {

// An environment override, or the default. Origins must be https (the engine
// refuses anything else anyway, but an ignored override is easier to notice
// than a failing request), and lose any trailing '/' so that "%s%s" with an
// endpoint path gives one slash.
std::string effective(const char *name, const char *fallback, bool origin) {
    const char *value = getenv(name);
    if (!value || !*value)
        return fallback;
    std::string v(value);
    if (origin) {
        if (v.compare(0, 8, "https://") != 0)
            return fallback;
        while (v.size() > 8 && v.back() == '/')
            v.pop_back();
    }
    return v;
}

const std::string &env_api() {
    static const std::string v = effective("WF_API_ORIGIN", WF_DEFAULT_API_ORIGIN, true);
    return v;
}
const std::string &env_content() {
    static const std::string v = effective("WF_CONTENT_ORIGIN", WF_DEFAULT_CONTENT_ORIGIN, true);
    return v;
}
const std::string &env_auth() {
    static const std::string v = effective("WF_AUTH_ORIGIN", WF_DEFAULT_AUTH_ORIGIN, true);
    return v;
}
const std::string &env_notify() {
    static const std::string v = effective("WF_NOTIFY_ORIGIN", WF_DEFAULT_NOTIFY_ORIGIN, true);
    return v;
}

// Test overrides; set from one thread before the requests that use them.
std::optional<std::string> test_api, test_content, test_auth, test_notify;

std::mutex seam_mutex;
dbx_sleep_fn sleep_hook = nullptr;
void *sleep_user = nullptr;
dbx_notice_fn notice_hook = nullptr;
void *notice_user = nullptr;

} // namespace

const char *dbx_api_origin(void) {
    return test_api ? test_api->c_str() : env_api().c_str();
}

const char *dbx_content_origin(void) {
    return test_content ? test_content->c_str() : env_content().c_str();
}

const char *dbx_auth_origin(void) {
    return test_auth ? test_auth->c_str() : env_auth().c_str();
}

const char *dbx_notify_origin(void) {
    return test_notify ? test_notify->c_str() : env_notify().c_str();
}

const char *dbx_default_app_key(void) {
    static const std::string v = effective("WF_APP_KEY", WF_DEFAULT_APP_KEY, false);
    return v.c_str();
}

void dbx_test_set_origins(const char *api, const char *content, const char *auth) {
    auto set = [](std::optional<std::string> &slot, const char *v) {
        if (v)
            slot = v;
        else
            slot.reset();
    };
    set(test_api, api);
    set(test_content, content);
    set(test_auth, auth);
}

void dbx_test_set_notify_origin(const char *notify) {
    if (notify)
        test_notify = notify;
    else
        test_notify.reset();
}

void dbx_sleep(double seconds) {
    dbx_sleep_fn fn;
    void *user;
    {
        std::lock_guard<std::mutex> lock(seam_mutex);
        fn = sleep_hook;
        user = sleep_user;
    }
    // The hook runs outside the lock: a recorder may block or raise flags.
    if (fn) {
        fn(seconds, user);
        return;
    }
    if (!(seconds > 0) || std::isinf(seconds))
        return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int dbx_sleep_ctx(const dbx_ctx *ctx, double seconds) {
    dbx_abort *abort = ctx ? ctx->abort : nullptr;
    if (dbx_abort_raised(abort))
        return 1;
    dbx_sleep_fn fn;
    void *user;
    {
        std::lock_guard<std::mutex> lock(seam_mutex);
        fn = sleep_hook;
        user = sleep_user;
    }
    if (fn) {
        // A recorder may raise the hook from inside the wait it records.
        fn(seconds, user);
        return dbx_abort_raised(abort);
    }
    if (!(seconds > 0) || std::isinf(seconds))
        return 0;
    if (!abort) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return 0;
    }
    return dbx_abort_wait(abort, seconds);
}

void dbx_set_sleep_fn(dbx_sleep_fn fn, void *user) {
    std::lock_guard<std::mutex> lock(seam_mutex);
    sleep_hook = fn;
    sleep_user = fn ? user : nullptr;
}

void dbx_notice(const char *line) {
    if (!line)
        return;
    dbx_notice_fn fn;
    void *user;
    {
        std::lock_guard<std::mutex> lock(seam_mutex);
        fn = notice_hook;
        user = notice_user;
    }
    if (fn) {
        fn(line, user);
        return;
    }
    fputs(line, stderr);
    fflush(stderr);
}

void dbx_set_notice_fn(dbx_notice_fn fn, void *user) {
    std::lock_guard<std::mutex> lock(seam_mutex);
    notice_hook = fn;
    notice_user = fn ? user : nullptr;
}
