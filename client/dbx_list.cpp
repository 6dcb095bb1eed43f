// Listing, lookup, folder creation, deletion and form-C normalization.
#include "client/dbx_list.h"

#include "client/dbx_files_internal.h"

#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>
#include <utf8proc.h>

namespace {

const char kBadSize[] = "項目の大きさが不正です";
const char kEmptyRun[] = "空のページが続いたため一覧の取得を打ち切りました";

// A listing gives up after this many pages in a row without entries that all
// said has_more: a service that keeps answering so would keep it busy forever.
constexpr int kEmptyPagesMax = 100;

// Prints a request body without formatting; NULL when memory runs out.
char *print_body(const dbx_json_ptr &obj) {
    return obj ? cJSON_PrintUnformatted(obj.get()) : nullptr;
}

// The body {"path": path, "limit": limit} of the first listing request.
char *list_arg(const char *path, int page_size) {
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "path", path ? path : "") ||
        !cJSON_AddNumberToObject(arg.get(), "limit", page_size == 0 ? 200 : page_size))
        return nullptr;
    return print_body(arg);
}

// The body {"cursor": cursor} of a continuation.
char *continue_arg(const char *cursor) {
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "cursor", cursor))
        return nullptr;
    return print_body(arg);
}

// A parse failure of an answer that should hold one item: the code, and the
// reason in the message where one can be named.
dbx_code meta_failure(int reason, dbx_resp *resp) {
    if (const char *problem = dbx_meta_problem(reason))
        dbx_resp_set_message(resp, problem, 0);
    return DBX_ERR_BAD_RESPONSE;
}

} // namespace

dbx_code dbx_list_folder(dbx_ctx *ctx, const char *path, int page_size, dbx_list_fn fn, void *user,
                         int *out_pages, int *out_stopped, dbx_resp *resp) {
    return dbx_list_folder_paged(ctx, path, page_size, fn, nullptr, user, out_pages, out_stopped,
                                 resp);
}

dbx_code dbx_list_folder_paged(dbx_ctx *ctx, const char *path, int page_size, dbx_list_fn fn,
                               dbx_list_page_fn page_fn, void *user, int *out_pages,
                               int *out_stopped, dbx_resp *resp) {
    int pages_dummy = 0, stopped_dummy = 0;
    int *pages = out_pages ? out_pages : &pages_dummy;
    int *stopped = out_stopped ? out_stopped : &stopped_dummy;
    *pages = 0;
    *stopped = 0;
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));

    dbx_text_ptr body(list_arg(path, page_size));
    if (!body)
        return DBX_ERR_INTERNAL;
    dbx_resp_guard page;
    dbx_code rc = dbx_rpc(ctx, "/2/files/list_folder", body.get(), 1, &page.resp);
    int empty_run = 0;
    for (;;) {
        if (rc != DBX_OK) {
            *resp = page.resp; // the caller now owns the failing answer's body
            memset(&page.resp, 0, sizeof(page.resp));
            return rc;
        }
        ++*pages;
        dbx_list_page read;
        const int why = dbx_list_page_read(page.resp.body, fn, user, &read);
        const dbx_text_ptr cursor(read.cursor);
        dbx_resp_free(&page.resp);
        switch (why) {
        case DBX_PAGE_STOPPED:
            *stopped = 1;
            return DBX_OK;
        case DBX_PAGE_MALFORMED:
            return DBX_ERR_BAD_RESPONSE;
        case DBX_PAGE_BAD_SIZE:
            dbx_resp_set_message(resp, kBadSize, 0);
            return DBX_ERR_BAD_RESPONSE;
        case DBX_PAGE_NO_MEMORY:
            return DBX_ERR_INTERNAL;
        default:
            break;
        }
        if (!read.has_more)
            return DBX_OK;
        empty_run = read.entries == 0 ? empty_run + 1 : 0;
        if (empty_run >= kEmptyPagesMax) {
            dbx_resp_set_message(resp, kEmptyRun, 0);
            return DBX_ERR_BAD_RESPONSE;
        }
        // Asked on every page, so that a run of pages without items (which
        // never reach the item callback) can be stopped too.
        if (page_fn && page_fn(user) != 0) {
            *stopped = 1;
            return DBX_OK;
        }
        body.reset(continue_arg(cursor.get()));
        if (!body)
            return DBX_ERR_INTERNAL;
        rc = dbx_rpc(ctx, "/2/files/list_folder/continue", body.get(), 1, &page.resp);
    }
}

char *dbx_path_arg(const char *path) {
    if (!path)
        return nullptr;
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "path", path))
        return nullptr;
    return print_body(arg);
}

dbx_code dbx_get_metadata(dbx_ctx *ctx, const char *path, dbx_meta *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr arg(dbx_path_arg(path));
    memset(resp, 0, sizeof(*resp));
    if (!arg || !out)
        return DBX_ERR_INTERNAL;
    dbx_resp own;
    const dbx_code rc = dbx_rpc(ctx, "/2/files/get_metadata", arg.get(), 1, &own);
    if (rc != DBX_OK) {
        *resp = own;
        return rc;
    }
    const int reason = dbx_meta_read(own.body, out);
    dbx_resp_free(&own);
    return reason == DBX_META_OK ? DBX_OK : meta_failure(reason, resp);
}

int dbx_is_not_found(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "path/not_found") ||
           dbx_resp_error_is(resp, "path_lookup/not_found");
}

dbx_code dbx_create_folder(dbx_ctx *ctx, const char *path, dbx_meta *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!path || !out)
        return DBX_ERR_INTERNAL;
    dbx_text_ptr body;
    {
        dbx_json_ptr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "path", path) &&
            cJSON_AddFalseToObject(arg.get(), "autorename"))
            body.reset(print_body(arg));
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    dbx_resp own;
    const dbx_code rc = dbx_rpc(ctx, "/2/files/create_folder_v2", body.get(), 0, &own);
    if (rc != DBX_OK) {
        *resp = own;
        if (dbx_resp_error_is(resp, "path/conflict")) {
            // The name is taken, by a folder or a file: the code says it all.
            resp->message[0] = '\0';
            return DBX_ERR_EXISTS;
        }
        return rc;
    }
    const int reason = dbx_meta_read(own.body, out);
    dbx_resp_free(&own);
    return reason == DBX_META_OK ? DBX_OK : meta_failure(reason, resp);
}

int dbx_delete_changed(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "path_write/conflict");
}

dbx_code dbx_delete_file(dbx_ctx *ctx, const char *path, const char *rev, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    // Deleting the root, or deleting without a revision, is refused before
    // any request: the revision is what keeps us from deleting a newer file.
    if (!path || path[0] != '/' || path[1] == '\0' || !rev || rev[0] == '\0')
        return DBX_ERR_INTERNAL;
    dbx_text_ptr body;
    {
        dbx_json_ptr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "path", path) &&
            cJSON_AddStringToObject(arg.get(), "parent_rev", rev))
            body.reset(print_body(arg));
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    const dbx_code rc = dbx_rpc(ctx, "/2/files/delete_v2", body.get(), 0, resp);
    if (rc == DBX_OK || dbx_is_not_found(resp)) {
        dbx_resp_free(resp);
        dbx_resp_clear_message(resp);
        return DBX_OK;
    }
    if (!dbx_code_outcome_unknown(rc))
        return rc;

    // The answer was lost: whether the item is gone decides the outcome.
    dbx_resp_guard look;
    dbx_meta meta;
    const dbx_code lrc = dbx_get_metadata(ctx, path, &meta, &look.resp);
    if (lrc == DBX_OK)
        return rc;
    dbx_resp_free(resp);
    dbx_resp_clear_message(resp);
    return dbx_is_not_found(&look.resp) ? DBX_OK : DBX_ERR_UNCONFIRMED;
}

char *dbx_to_nfc(const char *utf8) {
    if (!utf8)
        return nullptr;
    utf8proc_uint8_t *out = nullptr;
    utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t *>(utf8), 0, &out,
        static_cast<utf8proc_option_t>(UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0) {
        free(out);
        return nullptr;
    }
    return reinterpret_cast<char *>(out);
}
