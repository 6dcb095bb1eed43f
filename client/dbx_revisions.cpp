// The revisions of a file: listing them, restoring one, downloading one.
#include "client/dbx_ops.h"

#include "client/dbx_files_internal.h"
#include "client/dbx_transfer.h"

#include <stdio.h>
#include <string.h>

#include <cjson/cJSON.h>

namespace {

constexpr int kDefaultLimit = 10;
// A larger limit is refused by dbx_list_revisions, not clamped: 100 is sent as it is, 101 gives
// DBX_ERR_INTERNAL.
constexpr int kLargestLimit = 100;

// Builds the request text, or returns null as soon as one member cannot be added; the tree is
// freed on every path. A limit of 0 is sent as kDefaultLimit, so 0 asks for 10 and 25 asks for 25.
char *revisions_arg(const dbx_revisions_arg &a) {
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "path", a.path) ||
        !cJSON_AddStringToObject(arg.get(), "mode", a.by_id ? "id" : "path") ||
        !cJSON_AddNumberToObject(arg.get(), "limit", a.limit > 0 ? a.limit : kDefaultLimit))
        return nullptr;
    // An empty before_rev counts as none and is left out of the request.
    if (a.before_rev && *a.before_rev &&
        !cJSON_AddStringToObject(arg.get(), "before_rev", a.before_rev))
        return nullptr;
    return dbx_json_print(arg.get());
}

// Hands the answer's revisions to fn and fills out. DBX_OK, or
// DBX_ERR_BAD_RESPONSE (with the reason in resp when it has one) for an
// answer that is not a list of revisions.
dbx_code deliver(const cJSON *root, dbx_list_fn fn, void *user, dbx_revisions *out,
                 dbx_resp *resp) {
    // A body that did not parse arrives as a null root; cJSON's lookups accept null, so it ends
    // here as a bad response too.
    const cJSON *entries = cJSON_GetObjectItemCaseSensitive(root, "entries");
    if (!cJSON_IsArray(entries))
        return DBX_ERR_BAD_RESPONSE;
    // The fields beside the list are filled before the loop, so they hold even when fn stops
    // early. A missing flag reads as 0.
    out->is_deleted = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "is_deleted")) ? 1 : 0;
    dbx_copy_utf8(out->server_deleted, sizeof out->server_deleted,
                  dbx_json_string(root, "server_deleted"));
    out->has_more = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "has_more")) ? 1 : 0;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, entries) {
        dbx_entry e;
        // Entries are checked one at a time as they are delivered: if the third is malformed, fn
        // has already seen two and out->count is 2, although the call fails.
        if (!dbx_entry_read(item, 0, &e))
            return dbx_meta_failure(DBX_META_BAD_SIZE, resp);
        // A revision is of a file by definition; its record carries no tag.
        e.tag = DBX_TAG_FILE;
        if (!e.name || !*e.name)
            return dbx_meta_failure(DBX_META_NO_NAME, resp);
        if (!e.rev || !*e.rev)
            return DBX_ERR_BAD_RESPONSE;
        // Counted before the callback, so the entry that fn stops at is included: stopping at the
        // third gives count 3 and stopped 1.
        ++out->count;
        if (fn && fn(&e, user) != 0) {
            out->stopped = 1;
            return DBX_OK;
        }
    }
    return DBX_OK;
}

} // namespace

dbx_code dbx_list_revisions(dbx_ctx *ctx, const dbx_revisions_arg *arg, dbx_list_fn fn, void *user,
                            dbx_revisions *out, dbx_resp *resp) {
    // Cleared ahead of every check, so that a refused call also leaves zeros and not the results
    // of an earlier one.
    if (out)
        memset(out, 0, sizeof *out);
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    // The service refuses a before_rev in id mode; it is not sent at all.
    if (!ctx || !arg || !out || !arg->path || !*arg->path || arg->limit < 0 ||
        arg->limit > kLargestLimit || (arg->by_id && arg->before_rev && *arg->before_rev))
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr body(revisions_arg(*arg));
    if (!body)
        return DBX_ERR_INTERNAL;
    dbx_code rc = dbx_rpc(ctx, "/2/files/list_revisions", body.get(), 1, resp);
    if (rc != DBX_OK)
        return rc;
    if (dbx_has_escaped_nul(resp->body))
        return dbx_meta_failure(DBX_META_BAD_NAME, resp);
    {
        const dbx_json_ptr root = dbx_json_parse_body(resp);
        rc = deliver(root.get(), fn, user, out, resp);
    }
    // A failure that left a message keeps its response for the caller to show; otherwise the body
    // is no longer needed.
    if (rc == DBX_OK || !resp->message[0])
        dbx_resp_clear(resp);
    return rc;
}

dbx_code dbx_restore(dbx_ctx *ctx, const char *path, const char *rev, dbx_meta *out,
                     dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !path || path[0] != '/' || !rev || !*rev || !out)
        return DBX_ERR_INTERNAL;
    dbx_text_ptr body;
    {
        // Any failed step leaves body null for the single check below, and the tree is freed
        // before the request starts.
        dbx_json_ptr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "path", path) &&
            cJSON_AddStringToObject(arg.get(), "rev", rev))
            body.reset(dbx_json_print(arg.get()));
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    return dbx_rpc_meta(ctx, "/2/files/restore", body.get(), 1, out, resp);
}

dbx_code dbx_download_revision(dbx_ctx *ctx, const char *rev, double size, const char *name,
                               const char *local_dest, int mode, dbx_progress_fn progress,
                               void *user, char *out_path, dbx_meta *meta, dbx_resp *resp) {
    if (out_path)
        out_path[0] = '\0';
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    // Without a name the file would be named after its "rev:" path.
    if (!rev || !*rev || !name || !*name)
        return DBX_ERR_INTERNAL;
    // "rev:" takes 4 bytes and the terminator 1, so a rev of up to DBX_META_REV_SIZE + 3
    // characters fits.
    char path[DBX_META_REV_SIZE + 8];
    const int n = snprintf(path, sizeof path, "rev:%s", rev);
    // snprintf returns the length it needed, so a value of at least the buffer's size means the
    // rev was cut off and must not be requested.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return DBX_ERR_INTERNAL;
    const dbx_known_file known{size, rev, name};
    return dbx_download_known(ctx, path, &known, local_dest, mode, progress, user, out_path, meta,
                              resp);
}
