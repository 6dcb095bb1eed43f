// The access token shared by the contexts of one session: one refresh for
// all of them, however many meet the expiry or the 401 at once.
#include "client/dbx_internal.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <new>

struct dbx_token_share {
    // Held for the whole refresh, token request included: a context that
    // needs a token meanwhile waits here for the one being fetched instead
    // of fetching its own.
    mutable std::mutex mutex;
    char *token = nullptr;   // owned or NULL; secret (wiped before free/replace)
    int64_t expires_at = 0;  // as dbx_ctx::expires_at
    uint64_t generation = 0; // raised with every new token
    bool refused = false;    // the refresh of `generation` was refused (invalid_grant)
    // Refresh attempts that failed otherwise (network, server): the contexts
    // that waited through one get its answer instead of sending again.
    std::atomic<uint64_t> failures{0};
    dbx_code failure_code = DBX_OK;
    char failure_message[sizeof(dbx_resp{}.message)] = {0};
};

namespace {

// Copies the share's token into the context. The share's mutex is held.
dbx_code take_token(dbx_ctx *ctx, const dbx_token_share *s) {
    if (dbx_ctx_store_token(ctx, s->token, s->expires_at) != 0)
        return DBX_ERR_INTERNAL;
    ctx->token_gen = s->generation;
    return DBX_OK;
}

// Makes the context's token the share's newest. The share's mutex is held.
int publish_locked(dbx_ctx *ctx, dbx_token_share *s) {
    const size_t n = strlen(ctx->access_token) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (!copy)
        return -1;
    memcpy(copy, ctx->access_token, n);
    dbx_secure_free(s->token);
    s->token = copy;
    s->expires_at = ctx->expires_at;
    s->generation++;
    s->refused = false;
    ctx->token_gen = s->generation;
    return 0;
}

// An answer handed to a context that waited through a failed refresh.
dbx_code repeat_failure(const dbx_token_share *s, dbx_resp *resp) {
    memset(resp, 0, sizeof *resp);
    snprintf(resp->message, sizeof resp->message, "%s", s->failure_message);
    return s->failure_code;
}

} // namespace

dbx_token_share *dbx_token_share_new(void) {
    return new (std::nothrow) dbx_token_share;
}

void dbx_token_share_free(dbx_token_share *share) {
    if (!share)
        return;
    dbx_secure_free(share->token);
    delete share;
}

void dbx_set_token_share(dbx_ctx *ctx, dbx_token_share *share) {
    if (!ctx)
        return;
    ctx->token_share = share;
    ctx->token_gen = 0;
}

uint64_t dbx_token_share_generation(const dbx_token_share *share) {
    if (!share)
        return 0;
    std::lock_guard<std::mutex> lock(share->mutex);
    return share->generation;
}

dbx_code dbx_token_share_sync(dbx_ctx *ctx) {
    dbx_token_share *s = ctx ? ctx->token_share : nullptr;
    if (!s)
        return DBX_OK;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->token || s->generation == ctx->token_gen)
        return DBX_OK;
    return take_token(ctx, s);
}

int dbx_token_share_publish(dbx_ctx *ctx) {
    dbx_token_share *s = ctx->token_share;
    std::lock_guard<std::mutex> lock(s->mutex);
    return publish_locked(ctx, s);
}

dbx_code dbx_token_share_refresh(dbx_ctx *ctx, dbx_resp *resp) {
    dbx_token_share *s = ctx->token_share;
    const uint64_t failures = s->failures.load();
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->token && s->generation != ctx->token_gen) {
        // Another context renewed it while this one used the old token.
        memset(resp, 0, sizeof *resp);
        return take_token(ctx, s);
    }
    if (s->refused) {
        memset(resp, 0, sizeof *resp);
        dbx_resp_set_message(resp, "アクセストークンの更新が拒否されました", 0);
        return DBX_ERR_AUTH;
    }
    if (s->failures.load() != failures)
        return repeat_failure(s, resp); // this context waited through that attempt
    const dbx_code rc = dbx_refresh_alone(ctx, resp);
    if (rc == DBX_OK)
        return publish_locked(ctx, s) == 0 ? DBX_OK : DBX_ERR_INTERNAL;
    if (rc == DBX_ERR_AUTH && resp->status != 0) {
        // The service refused the refresh token: so it will for every context.
        s->refused = true;
        return rc;
    }
    s->failure_code = rc;
    snprintf(s->failure_message, sizeof s->failure_message, "%s", resp->message);
    s->failures.fetch_add(1);
    return rc;
}
