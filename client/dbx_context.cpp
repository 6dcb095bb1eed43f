// The client context, its token setters, the response record's release and
// the wiping helpers.
#include "client/dbx_internal.h"

#include <openssl/crypto.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

// strdup that reports failure as NULL; a NULL source stays NULL.
char *copy_text(const char *s) {
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    char *out = static_cast<char *>(malloc(n + 1));
    if (out)
        memcpy(out, s, n + 1);
    return out;
}

} // namespace

int dbx_global_init(void) {
    // Call this once before other threads use the library; curl's global set-up is not guaranteed
    // to be thread-safe everywhere.
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK ? 0 : -1;
}

dbx_ctx *dbx_new(const char *access_token, const char *ca_path) {
    if (!ca_path)
        return nullptr;
    // Zeroed memory lets the fail path hand a half-built context to dbx_free, which then sees null
    // for whatever was not yet made.
    dbx_ctx *ctx = static_cast<dbx_ctx *>(calloc(1, sizeof(dbx_ctx)));
    if (!ctx)
        return nullptr;
    ctx->ca_path = copy_text(ca_path);
    if (!ctx->ca_path)
        goto fail;
    // The token is optional here and can be set later; the CA path is not.
    if (access_token) {
        ctx->access_token = copy_text(access_token);
        if (!ctx->access_token)
            goto fail;
    }
    ctx->handle = curl_easy_init();
    if (!ctx->handle)
        goto fail;
    return ctx;
fail:
    dbx_free(ctx);
    return nullptr;
}

void dbx_free(dbx_ctx *ctx) {
    if (!ctx)
        return;
    if (ctx->handle)
        curl_easy_cleanup(ctx->handle);
    dbx_secure_free(ctx->access_token);
    dbx_secure_free(ctx->refresh_token);
    free(ctx->app_key);
    free(ctx->ca_path);
    free(ctx);
}

int dbx_ctx_store_token(dbx_ctx *ctx, const char *token, int64_t expires_at) {
    // Copied before the old token is released: a failure keeps the old token and expiry, and token
    // may even point at the stored one.
    char *copy = copy_text(token);
    if (!copy)
        return -1;
    dbx_secure_free(ctx->access_token);
    ctx->access_token = copy;
    ctx->expires_at = expires_at;
    return 0;
}

int dbx_set_access_token(dbx_ctx *ctx, const char *token, int64_t seconds) {
    if (!ctx || !token)
        return -1;
    // A lifetime of zero or less is stored as 0, not as a past moment. At time 1000, 3600 seconds
    // give 4600.
    const int64_t at = seconds > 0 ? static_cast<int64_t>(time(nullptr)) + seconds : 0;
    if (dbx_ctx_store_token(ctx, token, at) != 0)
        return -1;
    // By now this context holds the new token, even if publishing it fails.
    return ctx->token_share ? dbx_token_share_publish(ctx) : 0;
}

int dbx_set_refresh(dbx_ctx *ctx, const char *app_key, const char *refresh_token) {
    if (!ctx || !app_key || !refresh_token)
        return -1;
    char *key = copy_text(app_key);
    char *token = copy_text(refresh_token);
    // Both copies must exist before either old value goes, so key and refresh token change
    // together or not at all.
    if (!key || !token) {
        free(key);
        dbx_secure_free(token);
        return -1;
    }
    free(ctx->app_key);
    dbx_secure_free(ctx->refresh_token);
    ctx->app_key = key;
    ctx->refresh_token = token;
    return 0;
}

void dbx_secure_free(char *s) {
    if (!s)
        return;
    // A plain memset just before free may be optimised away; this wipe is not. It stops at the
    // first zero byte, so it suits text only.
    OPENSSL_cleanse(s, strlen(s));
    free(s);
}

void dbx_resp_free(dbx_resp *resp) {
    if (!resp)
        return;
    if (resp->body) {
        OPENSSL_cleanse(resp->body, resp->body_len);
        free(resp->body);
    }
    free(resp->api_result);
    // Cleared so that a second release is harmless and the record can be used again. Status, tags
    // and message stay.
    resp->body = nullptr;
    resp->body_len = 0;
    resp->api_result = nullptr;
}
