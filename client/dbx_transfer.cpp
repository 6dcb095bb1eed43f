// What the download and the upload share: the two retry rules and the
// no-overwrite placement of a finished file.
#include "client/dbx_files_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

int open_real(int dir, const char *name, int flags, mode_t mode) {
    return openat(dir, name, flags, mode);
}

const dbx_file_ops kRealOps = {fsync, close, linkat, renameat, open_real, unlinkat};

// Sleeps `seconds` one second at a time and asks the progress callback before
// each step, so that a cancel is noticed within a second even during a long
// wait; the context's abort hook ends a step at once, and its wait hook hears
// the countdown. Returns 0 after the full wait, non-zero when the callback
// cancelled or the hook was raised.
int wait_seconds(const dbx_ctx *ctx, long seconds, double done, double total,
                 dbx_progress_fn progress, void *user) {
    const int reason = total < 0 ? DBX_WAIT_RETRY : DBX_WAIT_RATE_LIMIT;
    for (long i = 0; i < seconds; i++) {
        if (progress && progress(user, done, total) != 0)
            return 1;
        dbx_announce_wait(ctx, seconds - i, reason);
        if (dbx_sleep_ctx(ctx, 1.0))
            return 1;
    }
    return 0;
}

} // namespace

const dbx_file_ops *dbx_file_ops_current(void) {
    const dbx_file_ops *ops = g_dbx_seams.file_ops.load();
    return ops ? ops : &kRealOps;
}

int dbx_transfer_retry(dbx_ctx *ctx, dbx_code code, dbx_resp *resp, int attempt, int *refreshed,
                       dbx_progress_fn progress, void *user) {
    if (code == DBX_ERR_AUTH) {
        if (!resp || resp->status != 401 || !refreshed || *refreshed)
            return 0;
        *refreshed = 1;
        dbx_resp_guard own;
        return dbx_refresh(ctx, &own.resp) == DBX_OK ? 1 : 0;
    }
    const bool contention = dbx_is_write_contention(resp);
    if (code == DBX_ERR_RATE_LIMIT && attempt < (contention ? kDbxWriteRetries : 3)) {
        long wait = contention ? dbx_write_wait(attempt < 0 ? 1 : attempt + 1, resp->retry_after)
                    : (resp && resp->retry_after > 0) ? resp->retry_after
                                                      : (1L << (attempt < 0 ? 0 : attempt));
        if (wait > 300)
            return 0;
        // The shared gate holds the resend for this wait, and every other
        // context's requests with it.
        if (dbx_gate_covers(ctx, code, resp))
            return 1;
        // Before any byte has arrived there is no position to show: (0, 0)
        // tells the transfer queue that we are waiting out a rate limit.
        return wait_seconds(ctx, wait, 0.0, 0.0, progress, user) == 0 ? 1 : 0;
    }
    return 0;
}

int dbx_transfer_backoff(const dbx_ctx *ctx, dbx_code code, dbx_resp *resp, int *counter,
                         double position, dbx_progress_fn progress, void *user) {
    if (!dbx_code_transient(code))
        return 0;
    if (!counter)
        return 0;
    ++*counter;
    if (*counter > 8)
        return 0;
    long wait = *counter >= 5 ? 30 : (1L << *counter);
    if (dbx_is_write_contention(resp))
        wait = dbx_write_wait(*counter, resp->retry_after);
    else if (resp && resp->retry_after > 0)
        wait = resp->retry_after;
    if (wait > 300)
        return 0;
    if (dbx_gate_covers(ctx, code, resp))
        return 1;
    // Total -1 marks "waiting to send again" for the transfer queue.
    return wait_seconds(ctx, wait, position, -1.0, progress, user) == 0 ? 1 : -1;
}

int dbx_place_file_at(int dir, const char *tmp_name, const char *final_name) {
    const dbx_file_ops &ops = *dbx_file_ops_current();
    // link() never replaces an existing name (a dangling symbolic link
    // included), which is what makes the final step safe against races.
    if (ops.link_at(dir, tmp_name, dir, final_name, 0) == 0) {
        ops.unlink_at(dir, tmp_name, 0);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // No hard links here: claim the name exclusively first, then rename over
    // our own placeholder.
    int fd = ops.open_at(dir, final_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ops.close_fd(fd);
    if (ops.rename_at(dir, tmp_name, dir, final_name) == 0)
        return 0;
    int err = errno;
    ops.unlink_at(dir, final_name, 0);
    return err;
}
