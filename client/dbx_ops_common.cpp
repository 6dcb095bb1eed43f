// Shared pieces of the browsing operations: answer members, entries from
// items, the page loop of listings and change reports, and the change feed's
// refusals.
#include "client/dbx_ops_internal.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace dbx_ops {

namespace {

// The listing's own text for a run of empty pages.
const char kEmptyRun[] = "空のページが続いたため一覧の取得を打ち切りました";
// Pages in a row without entries that all say more follows, before a listing
// gives up: a service that kept answering so would keep it busy forever.
constexpr int kEmptyPagesMax = 100;

// A size: a whole number of bytes from 0 up to (not including) 2^63; missing
// or not a number counts as 0 (folders have none).
bool read_size(const cJSON *item, double *out) {
    *out = 0;
    const cJSON *size = cJSON_GetObjectItemCaseSensitive(item, "size");
    if (!cJSON_IsNumber(size))
        return true;
    const double v = size->valuedouble;
    if (!(v >= 0.0) || v >= 9223372036854775808.0 || floor(v) != v)
        return false;
    *out = v;
    return true;
}

} // namespace

bool has_escaped_nul(const dbx_resp &resp) {
    if (!resp.body)
        return false;
    const char *text = resp.body;
    const char *end = resp.body + resp.body_len;
    // An escape is a backslash after an even run of backslashes.
    for (const char *p = static_cast<const char *>(memmem(text, resp.body_len, "\\u0000", 6)); p;
         p = static_cast<const char *>(memmem(p + 1, size_t(end - p - 1), "\\u0000", 6))) {
        size_t run = 0;
        for (const char *q = p; q > text && q[-1] == '\\'; q--)
            run++;
        if (run % 2 == 0)
            return true;
    }
    return false;
}

dbx_code malformed(dbx_resp *resp, int reason) {
    clear_outcome(resp);
    if (const char *problem = dbx_meta_problem(reason))
        snprintf(resp->message, sizeof resp->message, "%s", problem);
    return DBX_ERR_BAD_RESPONSE;
}

bool entry_from_json(const cJSON *item, dbx_entry *e) {
    memset(e, 0, sizeof *e);
    const char *tag = dbx_json_string(item, ".tag");
    e->tag = !tag                          ? DBX_TAG_OTHER
             : strcmp(tag, "file") == 0    ? DBX_TAG_FILE
             : strcmp(tag, "folder") == 0  ? DBX_TAG_FOLDER
             : strcmp(tag, "deleted") == 0 ? DBX_TAG_DELETED
                                           : DBX_TAG_OTHER;
    e->name = dbx_json_string(item, "name");
    e->path_display = dbx_json_string(item, "path_display");
    e->server_modified = dbx_json_string(item, "server_modified");
    e->content_hash = dbx_json_string(item, "content_hash");
    e->rev = dbx_json_string(item, "rev");
    return read_size(item, &e->size);
}

int meta_from_body(const dbx_resp &resp, dbx_meta *out) {
    memset(out, 0, sizeof *out);
    dbx_json_ptr root = dbx_json_parse_body(&resp);
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root.get(), "metadata");
    if (!cJSON_IsObject(item))
        item = root.get();
    if (!cJSON_IsObject(item))
        return DBX_META_NOT_JSON;
    if (has_escaped_nul(resp))
        return DBX_META_BAD_NAME;
    dbx_entry e;
    const bool size_ok = entry_from_json(item, &e);
    // An item without a known tag that has a content hash is a file.
    out->tag = e.tag == DBX_TAG_FOLDER || e.tag == DBX_TAG_FILE         ? e.tag
               : cJSON_GetObjectItemCaseSensitive(item, "content_hash") ? DBX_TAG_FILE
                                                                        : DBX_TAG_OTHER;
    copy_utf8(out->name, sizeof out->name, e.name);
    copy_utf8(out->path_display, sizeof out->path_display, e.path_display);
    copy_utf8(out->content_hash, sizeof out->content_hash, e.content_hash);
    out->size = e.size;
    if (!out->name[0])
        return DBX_META_NO_NAME;
    return size_ok ? DBX_META_OK : DBX_META_BAD_SIZE;
}

void copy_utf8(char *dst, size_t cap, const char *src) {
    if (cap == 0)
        return;
    size_t n = src ? strlen(src) : 0;
    if (n > cap - 1) {
        n = cap - 1;
        // Back off to the start of the sequence the cut would split.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            n--;
    }
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

void clear_outcome(dbx_resp *resp) {
    dbx_resp_free(resp);
    memset(resp, 0, sizeof *resp);
}

bool answer_lost(dbx_code rc) {
    return rc == DBX_ERR_NETWORK || rc == DBX_ERR_TIMEOUT || rc == DBX_ERR_SERVER;
}

namespace {} // namespace

dbx_code run_pages(dbx_ctx *ctx, dbx_code rc, dbx_resp *page, int retry, dbx_list_fn fn,
                   dbx_list_page_fn stop, void *user, char **out_cursor, int *out_stopped,
                   dbx_resp *resp) {
    for (int empty_run = 0;;) {
        if (rc != DBX_OK) {
            *resp = *page; // the caller now owns the failing answer
            memset(page, 0, sizeof *page);
            return rc;
        }
        if (has_escaped_nul(*page)) {
            dbx_resp_free(page);
            return malformed(resp, DBX_META_BAD_NAME);
        }
        dbx_json_ptr root = dbx_json_parse_body(page);
        const cJSON *entries = cJSON_GetObjectItemCaseSensitive(root.get(), "entries");
        if (!cJSON_IsArray(entries)) {
            root.reset();
            dbx_resp_free(page);
            return DBX_ERR_BAD_RESPONSE;
        }
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, entries) {
            dbx_entry e;
            if (!entry_from_json(item, &e)) {
                root.reset();
                dbx_resp_free(page);
                return malformed(resp, DBX_META_BAD_SIZE);
            }
            if (!e.name || !fn)
                continue;
            if (fn(&e, user) != 0) {
                *out_stopped = 1;
                root.reset();
                dbx_resp_free(page);
                return DBX_OK;
            }
        }
        const bool has_more =
            cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root.get(), "has_more"));
        const char *next = dbx_json_string(root.get(), "cursor");
        empty_run = cJSON_GetArraySize(entries) == 0 ? empty_run + 1 : 0;
        // The last page's cursor is what later change reports start from.
        if (!next || (!has_more && !out_cursor)) {
            const bool bad = has_more || (out_cursor && !next);
            root.reset();
            dbx_resp_free(page);
            return bad ? DBX_ERR_BAD_RESPONSE : DBX_OK;
        }
        char *cursor = strdup(next);
        root.reset();
        dbx_resp_free(page);
        if (!cursor)
            return DBX_ERR_INTERNAL;
        if (!has_more) {
            *out_cursor = cursor;
            return DBX_OK;
        }
        if (empty_run >= kEmptyPagesMax) {
            free(cursor);
            clear_outcome(resp);
            snprintf(resp->message, sizeof resp->message, "%s", kEmptyRun);
            return DBX_ERR_BAD_RESPONSE;
        }
        if (stop && stop(user) != 0) {
            free(cursor);
            *out_stopped = 1;
            return DBX_OK;
        }
        char *body = dbx_cursor_arg(cursor);
        free(cursor);
        if (!body)
            return DBX_ERR_INTERNAL;
        rc = dbx_rpc(ctx, "/2/files/list_folder/continue", body, retry, page);
        free(body);
    }
}

} // namespace dbx_ops

int dbx_is_reset(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "reset");
}

int dbx_folder_gone(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "path/not_found") || dbx_resp_error_is(resp, "path/not_folder");
}
