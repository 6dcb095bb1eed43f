// The rate-limit gate that the contexts of one account share, and the
// announced waits: every wait of a context is told to its wait hook second by
// second, so that a lane can show a countdown.
#include "client/dbx_internal.h"
#include "client/dbx_seams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>

struct dbx_gate {
    mutable std::mutex mutex;
    double until = 0; // dbx_clock_now() at which the gate opens
};

namespace {

// Longer waits end the call instead (the retry rules' own limit), so the gate
// never holds the other contexts for longer either.
constexpr double kLongestWait = 300;

} // namespace

double dbx_clock_now(void) {
    if (const dbx_clock_hook *hook = g_dbx_seams.clock.load())
        return hook->fn(hook->user);
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

dbx_gate *dbx_gate_new(void) {
    return new (std::nothrow) dbx_gate;
}

void dbx_gate_free(dbx_gate *gate) {
    delete gate;
}

void dbx_set_gate(dbx_ctx *ctx, dbx_gate *gate) {
    if (ctx)
        ctx->gate = gate;
}

void dbx_set_wait_fn(dbx_ctx *ctx, dbx_wait_fn fn, void *user) {
    if (!ctx)
        return;
    ctx->wait_fn = fn;
    ctx->wait_user = fn ? user : nullptr;
}

double dbx_gate_left(const dbx_gate *gate) {
    if (!gate)
        return 0;
    std::lock_guard<std::mutex> lock(gate->mutex);
    return std::max(0.0, gate->until - dbx_clock_now());
}

void dbx_gate_close(dbx_gate *gate, double seconds) {
    if (!gate || !(seconds > 0) || seconds > kLongestWait)
        return;
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->until = std::max(gate->until, dbx_clock_now() + seconds);
}

int dbx_gate_covers(const dbx_ctx *ctx, dbx_code code, const dbx_resp *resp) {
    return ctx && ctx->gate && code == DBX_ERR_RATE_LIMIT && resp && resp->retry_after > 0 &&
                   resp->retry_after <= kLongestWait && !dbx_is_write_contention(resp)
               ? 1
               : 0;
}

void dbx_announce_wait(const dbx_ctx *ctx, long seconds, int reason) {
    if (ctx && ctx->wait_fn && seconds > 0)
        ctx->wait_fn(ctx->wait_user, static_cast<int>(std::min<long>(seconds, INT32_MAX)), reason);
}

int dbx_wait_steps(const dbx_ctx *ctx, double seconds, int reason) {
    // The steps are counted whole: a large wait must not stall a counter
    // that no longer changes when 1 is taken from it. Beyond the cap (some
    // thirty million years) the wait is as good as endless anyway.
    if (!(seconds > 0))
        return 0;
    const long steps = static_cast<long>(std::ceil(std::min(seconds, 1e15)));
    for (long step = 0; step < steps; step++) {
        const double left = seconds - static_cast<double>(step);
        dbx_announce_wait(ctx, static_cast<long>(std::ceil(left)), reason);
        if (dbx_sleep_ctx(ctx, std::min(left, 1.0)))
            return 1;
    }
    return 0;
}

int dbx_gate_pass(const dbx_ctx *ctx) {
    if (!ctx || !ctx->gate)
        return 0;
    // The deadline is read again after every step: another context may have
    // been refused meanwhile and moved it on.
    for (double left; (left = dbx_gate_left(ctx->gate)) > 0;) {
        dbx_announce_wait(ctx, static_cast<long>(std::ceil(left)), DBX_WAIT_RATE_LIMIT);
        if (dbx_sleep_ctx(ctx, std::min(left, 1.0)))
            return 1;
    }
    return 0;
}
