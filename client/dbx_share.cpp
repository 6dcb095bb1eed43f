// The libcurl share of a session's contexts: resolved addresses and TLS
// sessions, each kind behind a mutex of its own, and the count of the
// connections the contexts opened.
#include "client/dbx_internal.h"

#include <atomic>
#include <mutex>
#include <new>

// Lets several contexts reuse one another's DNS lookups and TLS sessions through one libcurl share
// handle. A share is made first, stored in a context by dbx_set_share, and put on that context's
// easy handle by dbx_share_attach; dbx_share_count then adds up new connections after transfers.
// The contexts only borrow the pointer, so the share must outlive their use of it.
struct dbx_share {
    CURLSH *sh = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::atomic<uint64_t> connections{0};
};

namespace {

// The access mode is ignored, so readers of one kind exclude each other too.
void lock_cb(CURL *, curl_lock_data data, curl_lock_access, void *user) {
    static_cast<dbx_share *>(user)->locks[data].lock();
}

void unlock_cb(CURL *, curl_lock_data data, void *user) {
    static_cast<dbx_share *>(user)->locks[data].unlock();
}

} // namespace

dbx_share *dbx_share_new(void) {
    dbx_share *share = new (std::nothrow) dbx_share;
    if (!share)
        return nullptr;
    share->sh = curl_share_init();
    if (!share->sh || curl_share_setopt(share->sh, CURLSHOPT_LOCKFUNC, lock_cb) != CURLSHE_OK ||
        curl_share_setopt(share->sh, CURLSHOPT_UNLOCKFUNC, unlock_cb) != CURLSHE_OK ||
        curl_share_setopt(share->sh, CURLSHOPT_USERDATA, share) != CURLSHE_OK ||
        curl_share_setopt(share->sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(share->sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
        dbx_share_free(share);
        return nullptr;
    }
    return share;
}

void dbx_share_free(dbx_share *share) {
    if (!share)
        return;
    // Goes before the delete because libcurl's cleanup calls the lock callbacks, which use this
    // object's mutexes.
    if (share->sh)
        curl_share_cleanup(share->sh);
    delete share;
}

void dbx_set_share(dbx_ctx *ctx, dbx_share *share) {
    if (ctx)
        ctx->share = share;
}

uint64_t dbx_share_connections(const dbx_share *share) {
    return share ? share->connections.load() : 0;
}

void dbx_share_attach(const dbx_ctx *ctx) {
    if (ctx->share)
        curl_easy_setopt(ctx->handle, CURLOPT_SHARE, ctx->share->sh);
}

// libcurl reports the last transfer only, so call this once per transfer: transfers opening 1, 0
// and 2 connections add 3.
void dbx_share_count(const dbx_ctx *ctx) {
    if (!ctx || !ctx->share)
        return;
    long opened = 0;
    if (curl_easy_getinfo(ctx->handle, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK && opened > 0)
        ctx->share->connections.fetch_add(static_cast<uint64_t>(opened));
}
