// The setters of the seam slots, for tests and benchmarks only.
#include "client/dbx_testing.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <optional>

namespace {

// Two records each, used in turn, so that a thread reading the slot while a
// test installs the next hook still sees a whole record.
dbx_sleep_hook g_sleep[2];
dbx_notice_hook g_notice[2];
int g_sleep_turn = 0, g_notice_turn = 0;

std::optional<std::string> g_api, g_content, g_auth, g_notify;
dbx_origins g_origins;

dbx_file_ops g_ops;

int open_real(int dir, const char *name, int flags, mode_t mode) {
    return openat(dir, name, flags, mode);
}

} // namespace

namespace {

void set_slot(std::optional<std::string> &slot, const char *v) {
    if (v)
        slot = v;
    else
        slot.reset();
}

// Publishes the slots as one record; a reader sees the old record or the new one.
void publish_origins() {
    g_dbx_seams.origins.store(nullptr);
    g_origins.api = g_api ? g_api->c_str() : nullptr;
    g_origins.content = g_content ? g_content->c_str() : nullptr;
    g_origins.auth = g_auth ? g_auth->c_str() : nullptr;
    g_origins.notify = g_notify ? g_notify->c_str() : nullptr;
    if (g_api || g_content || g_auth || g_notify)
        g_dbx_seams.origins.store(&g_origins);
}

} // namespace

void dbx_test_set_origins(const char *api, const char *content, const char *auth) {
    g_dbx_seams.origins.store(nullptr);
    set_slot(g_api, api);
    set_slot(g_content, content);
    set_slot(g_auth, auth);
    publish_origins();
}

void dbx_test_set_notify_origin(const char *notify) {
    g_dbx_seams.origins.store(nullptr);
    set_slot(g_notify, notify);
    publish_origins();
}

void dbx_test_set_free_space(dbx_free_space_fn fn) {
    g_dbx_seams.free_space.store(fn);
}

void dbx_test_set_file_ops(const dbx_file_ops *ops) {
    g_dbx_seams.file_ops.store(nullptr);
    if (!ops)
        return;
    g_ops.fsync_fd = ops->fsync_fd ? ops->fsync_fd : fsync;
    g_ops.close_fd = ops->close_fd ? ops->close_fd : close;
    g_ops.link_at = ops->link_at ? ops->link_at : linkat;
    g_ops.rename_at = ops->rename_at ? ops->rename_at : renameat;
    g_ops.open_at = ops->open_at ? ops->open_at : open_real;
    g_ops.unlink_at = ops->unlink_at ? ops->unlink_at : unlinkat;
    g_dbx_seams.file_ops.store(&g_ops);
}

void dbx_set_sleep_fn(dbx_sleep_fn fn, void *user) {
    if (!fn) {
        g_dbx_seams.sleep.store(nullptr);
        return;
    }
    g_sleep_turn ^= 1;
    g_sleep[g_sleep_turn] = {fn, user};
    g_dbx_seams.sleep.store(&g_sleep[g_sleep_turn]);
}

void dbx_set_notice_fn(dbx_notice_fn fn, void *user) {
    if (!fn) {
        g_dbx_seams.notice.store(nullptr);
        return;
    }
    g_notice_turn ^= 1;
    g_notice[g_notice_turn] = {fn, user};
    g_dbx_seams.notice.store(&g_notice[g_notice_turn]);
}
