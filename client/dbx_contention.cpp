// The two reasons of a 429 and the back-off of writes. The service limits
// requests per account (too_many_requests: every request of the account
// waits, at the shared gate) and, separately, lets only one commit into the
// account's namespace happen at a time (too_many_write_operations: the write
// that collided waits alone and is sent again; every other request goes on).
#include "client/dbx_internal.h"

#include <string.h>

#include <algorithm>

namespace {

constexpr const char *kWriteContention = "too_many_write_operations";

// The routes that commit into the account and therefore take its namespace
// lock. The batch routes take it once for the whole batch.
constexpr const char *kWriteRoutes[] = {
    "/2/files/upload",
    "/2/files/upload_session/finish",
    "/2/files/upload_session/finish_batch",
    "/2/files/upload_session/finish_batch_v2",
    "/2/files/create_folder_v2",
    "/2/files/create_folder_batch",
    "/2/files/delete_v2",
    "/2/files/delete_batch",
    "/2/files/move_v2",
    "/2/files/move_batch_v2",
    "/2/files/copy_v2",
    "/2/files/copy_batch_v2",
    "/2/files/restore",
};

// The longest single wait of the write back-off: a collision lasts as long
// as another commit holds the lock, a matter of milliseconds to seconds.
constexpr int32_t kWriteWaitCap = 30;

// 1 when the tag chain begins with the whole tag `first`.
bool chain_starts(const char *chain, const char *first) {
    const size_t n = strlen(first);
    return strncmp(chain, first, n) == 0 && (chain[n] == '\0' || chain[n] == '/');
}

} // namespace

int dbx_rate_limit_body_is_write(const char *body, size_t body_len) {
    char tags[DBX_ERROR_TAGS_SIZE];
    dbx_error_tags(body, body_len, tags, sizeof tags);
    // A body without tags (plain text, or none) is the account's rate limit.
    return chain_starts(tags, kWriteContention) ? 1 : 0;
}

int dbx_is_write_contention(const dbx_resp *resp) {
    return resp && resp->status == 429 && chain_starts(resp->error_tags, kWriteContention) ? 1 : 0;
}

int dbx_route_is_write(const char *route) {
    if (!route)
        return 0;
    for (const char *w : kWriteRoutes)
        if (strcmp(route, w) == 0)
            return 1;
    return 0;
}

int32_t dbx_write_wait(int tries, int32_t retry_after) {
    const int32_t base = retry_after > 0 ? retry_after : 1;
    if (base >= kWriteWaitCap)
        return base; // the service's own word, even when long; the callers bound it
    int32_t wait = base;
    for (int i = 1; i < tries && wait < kWriteWaitCap; i++)
        wait *= 2;
    return std::min(wait, kWriteWaitCap);
}
