// The speed limits: one token bucket per direction, shared by every transfer
// in flight. A transfer that takes bytes while the bucket is not in debt
// goes on at once and may drive it into debt by one piece; the next one
// waits until the debt is paid off at the limit's rate. So the pieces of all
// transfers together keep to the limit, however many there are.
#include "client/dbx_internal.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace {

// The longest single wait: a changed limit takes effect within it.
constexpr double kStep = 0.25;
// Unused allowance is kept for at most this long, so that a pause is not
// followed by a burst above the limit.
constexpr double kBurst = 0.25;
constexpr size_t kSmallestPiece = 1024;

struct bucket {
    double rate = 0;   // bytes per second; 0 = off
    double tokens = 0; // bytes that may go now; below 0 a debt to wait off
    double last = 0;   // dbx_clock_now() of the last refill
};

} // namespace

struct dbx_rate {
    mutable std::mutex mutex;
    bucket dirs[2];
};

dbx_rate *dbx_rate_new(void) {
    return new (std::nothrow) dbx_rate;
}

void dbx_rate_free(dbx_rate *rate) {
    delete rate;
}

void dbx_rate_set(dbx_rate *rate, int direction, double kib_per_second) {
    if (!rate || (direction != DBX_RATE_DOWN && direction != DBX_RATE_UP))
        return;
    const double bytes = kib_per_second > 0 ? kib_per_second * 1024.0 : 0;
    std::lock_guard<std::mutex> lock(rate->mutex);
    bucket &b = rate->dirs[direction];
    if (b.rate == 0 && bytes > 0) {
        // A limit turned on starts from nothing saved and nothing owed.
        b.tokens = 0;
        b.last = dbx_clock_now();
    }
    b.rate = bytes;
}

double dbx_rate_get(const dbx_rate *rate, int direction) {
    if (!rate || (direction != DBX_RATE_DOWN && direction != DBX_RATE_UP))
        return 0;
    std::lock_guard<std::mutex> lock(rate->mutex);
    return rate->dirs[direction].rate / 1024.0;
}

void dbx_set_rate(dbx_ctx *ctx, dbx_rate *rate) {
    if (ctx)
        ctx->rate = rate;
}

size_t dbx_rate_piece(dbx_rate *rate, int direction, size_t cap) {
    if (!rate)
        return cap;
    std::lock_guard<std::mutex> lock(rate->mutex);
    const double bytes = rate->dirs[direction].rate;
    if (bytes <= 0)
        return cap;
    const size_t piece = std::max(kSmallestPiece, static_cast<size_t>(bytes * kStep));
    return std::min(cap, piece);
}

int dbx_rate_take(dbx_rate *rate, int direction, size_t n, dbx_abort *abort) {
    if (!rate || n == 0)
        return 0;
    for (;;) {
        double wait;
        {
            std::lock_guard<std::mutex> lock(rate->mutex);
            bucket &b = rate->dirs[direction];
            if (b.rate <= 0)
                return 0;
            const double now = dbx_clock_now();
            b.tokens = std::min(b.tokens + (now - b.last) * b.rate, b.rate * kBurst);
            b.last = now;
            if (b.tokens >= 0) {
                b.tokens -= static_cast<double>(n);
                return 0;
            }
            wait = std::min(-b.tokens / b.rate, kStep);
        }
        // Asked again after every step: the limit may have changed, and the
        // other transfers draw on the same bucket.
        if (dbx_sleep_abort(abort, wait))
            return 1;
    }
}
