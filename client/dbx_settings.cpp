// Service origins and application key (build-time defaults, environment
// overrides), the waits and the retry notice, each with the slot through
// which tests replace it.
#include "client/dbx_internal.h"
#include "client/dbx_seams.h"

#include <chrono>
#include <cmath>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>

#ifndef WF_DEFAULT_API_ORIGIN
#error "WF_DEFAULT_API_ORIGIN must come from the build settings"
#endif

namespace {

constexpr const char *kOriginSettings[] = {"WF_API_ORIGIN", "WF_CONTENT_ORIGIN", "WF_AUTH_ORIGIN",
                                           "WF_NOTIFY_ORIGIN"};

bool https_origin(const char *value) {
    return value && strncmp(value, "https://", 8) == 0;
}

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
        if (!https_origin(value))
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

// A test's origin when it has put one in place, else the configured one.
const char *origin(const char *dbx_origins::*member, const std::string &configured) {
    const dbx_origins *o = g_dbx_seams.origins.load();
    return o && o->*member ? o->*member : configured.c_str();
}

} // namespace

dbx_seam_slots g_dbx_seams;

const char *dbx_api_origin(void) {
    return origin(&dbx_origins::api, env_api());
}

const char *dbx_content_origin(void) {
    return origin(&dbx_origins::content, env_content());
}

const char *dbx_auth_origin(void) {
    return origin(&dbx_origins::auth, env_auth());
}

const char *dbx_notify_origin(void) {
    return origin(&dbx_origins::notify, env_notify());
}

int dbx_origin_settings_missing(char *out, size_t size) {
    std::string names;
    int given = 0, missing = 0;
    for (const char *name : kOriginSettings) {
        if (https_origin(getenv(name))) {
            ++given;
            continue;
        }
        names += names.empty() ? name : std::string(", ") + name;
        ++missing;
    }
    if (given == 0)
        missing = 0;
    if (out && size > 0)
        snprintf(out, size, "%s", missing > 0 ? names.c_str() : "");
    return missing;
}

const char *dbx_default_app_key(void) {
    static const std::string v = effective("WF_APP_KEY", WF_DEFAULT_APP_KEY, false);
    return v.c_str();
}

void dbx_sleep(double seconds) {
    // A recorded wait is handed over as it is: a recorder may block or raise
    // flags.
    if (const dbx_sleep_hook *hook = g_dbx_seams.sleep.load()) {
        hook->fn(seconds, hook->user);
        return;
    }
    if (!(seconds > 0) || std::isinf(seconds))
        return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int dbx_sleep_ctx(const dbx_ctx *ctx, double seconds) {
    return dbx_sleep_abort(ctx ? ctx->abort : nullptr, seconds);
}

int dbx_sleep_abort(dbx_abort *abort, double seconds) {
    if (dbx_abort_raised(abort))
        return 1;
    if (const dbx_sleep_hook *hook = g_dbx_seams.sleep.load()) {
        // A recorder may raise the hook from inside the wait it records.
        hook->fn(seconds, hook->user);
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

void dbx_notice(const char *line) {
    if (!line)
        return;
    if (const dbx_notice_hook *hook = g_dbx_seams.notice.load()) {
        hook->fn(line, hook->user);
        return;
    }
    fputs(line, stderr);
    (void)fflush(stderr); // a log line that cannot be written has nowhere else to go
}
