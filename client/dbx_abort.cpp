// The abort hook: a flag that ends the requests and waits of the contexts
// pointing at it, and the sockets of those requests, which are shut down when
// the flag is raised so that a stalled answer ends at once instead of at
// libcurl's next progress call.
#include "client/dbx_internal.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

struct dbx_abort {
    std::atomic<int> raised{0};
    // Guards `sockets`, and is held while a registered socket is closed, so
    // that a shutdown from another thread never reaches a descriptor number
    // that has been closed and handed out again meanwhile.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<curl_socket_t> sockets;
};

dbx_abort *dbx_abort_new(void) {
    return new (std::nothrow) dbx_abort;
}

void dbx_abort_free(dbx_abort *abort) {
    delete abort;
}

void dbx_abort_raise(dbx_abort *abort) {
    if (!abort)
        return;
    std::lock_guard<std::mutex> lock(abort->mutex);
    abort->raised.store(1);
    // The requesting thread sits in poll() on these; a shut socket makes it
    // see the end of the connection now.
    for (curl_socket_t s : abort->sockets)
        shutdown(s, SHUT_RDWR);
    abort->wake.notify_all();
}

int dbx_abort_raised(const dbx_abort *abort) {
    return abort && abort->raised.load() ? 1 : 0;
}

void dbx_set_abort(dbx_ctx *ctx, dbx_abort *abort) {
    if (ctx)
        ctx->abort = abort;
}

int dbx_abort_wait(dbx_abort *abort, double seconds) {
    if (!abort)
        return 0;
    std::unique_lock<std::mutex> lock(abort->mutex);
    if (seconds > 0)
        abort->wake.wait_for(lock, std::chrono::duration<double>(seconds),
                             [abort] { return abort->raised.load() != 0; });
    return abort->raised.load() ? 1 : 0;
}

curl_socket_t dbx_abort_open_cb(void *clientp, curlsocktype, struct curl_sockaddr *address) {
    auto *abort = static_cast<dbx_abort *>(clientp);
    std::lock_guard<std::mutex> lock(abort->mutex);
    // A connection asked for after the abort is never made.
    if (abort->raised.load())
        return CURL_SOCKET_BAD;
    curl_socket_t s = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (s == CURL_SOCKET_BAD)
        return s;
    try {
        abort->sockets.push_back(s);
    } catch (...) {
        (void)close(s); // never used, so nothing was written through it
        return CURL_SOCKET_BAD;
    }
    return s;
}

int dbx_abort_close_cb(void *clientp, curl_socket_t item) {
    auto *abort = static_cast<dbx_abort *>(clientp);
    std::lock_guard<std::mutex> lock(abort->mutex);
    auto it = std::find(abort->sockets.begin(), abort->sockets.end(), item);
    if (it != abort->sockets.end())
        abort->sockets.erase(it);
    return close(item);
}

size_t dbx_abort_socket_count(dbx_abort *abort) {
    if (!abort)
        return 0;
    std::lock_guard<std::mutex> lock(abort->mutex);
    return abort->sockets.size();
}
