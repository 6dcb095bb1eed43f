// Listing, lookup, folder creation, deletion and form-C normalization.
#include "client/dbx_list.h"

#include "client/dbx_files_internal.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include <cjson/cJSON.h>
#include <utf8proc.h>

namespace {

struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// The member's text when it is a JSON string; a member of another type
// counts as missing.
const char *dbx_json_string(const cJSON *obj, const char *name) {
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(obj, name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A size in bytes: a whole number from 0 up to (not including) 2^63, the
// largest count a signed 64-bit size can hold. A missing member, or one that
// is not a number, counts as 0 (folders have none); a negative, fractional or
// too large number is refused.
bool read_size(const cJSON *obj, double *out) {
    *out = 0.0;
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(obj, "size");
    if (!cJSON_IsNumber(item))
        return true;
    const double v = item->valuedouble;
    if (!(v >= 0.0) || v >= 9223372036854775808.0 || floor(v) != v)
        return false;
    *out = v;
    return true;
}

// cJSON ends a string at an escaped U+0000 and drops the rest, so a text
// with one would be read as another name (or path, or hash) than the one
// sent. An escape is a backslash preceded by an even run of backslashes.
bool has_escaped_nul(const char *text) {
    for (const char *p = strstr(text, "\\u0000"); p; p = strstr(p + 1, "\\u0000")) {
        size_t run = 0;
        for (const char *q = p; q > text && q[-1] == '\\'; q--)
            run++;
        if (run % 2 == 0)
            return true;
    }
    return false;
}

const char kBadName[] = "保存できないファイル名です";
const char kEmptyName[] = "項目の名前が空です";
const char kBadSize[] = "項目の大きさが不正です";
const char kEmptyRun[] = "空のページが続いたため一覧の取得を打ち切りました";

// A listing gives up after this many pages in a row without entries that all
// said has_more: a service that keeps answering so would keep it busy forever.
constexpr int kEmptyPagesMax = 100;

// Prints a request body without formatting; NULL when memory runs out.
char *print_body(cJSON *obj) {
    return obj ? cJSON_PrintUnformatted(obj) : nullptr;
}

void copy_text(char *dst, size_t cap, const char *src) {
    snprintf(dst, cap, "%s", src ? src : "");
}

bool transient(int rc) {
    return rc == DBX_ERR_NETWORK || rc == DBX_ERR_TIMEOUT || rc == DBX_ERR_SERVER;
}

} // namespace

int dbx_list_folder(dbx_ctx *ctx, const char *path, int page_size, dbx_list_fn fn, void *user,
                    int *out_pages, int *out_stopped, dbx_resp *resp) {
    return dbx_list_folder_paged(ctx, path, page_size, fn, nullptr, user, out_pages, out_stopped,
                                 resp);
}

int dbx_list_folder_paged(dbx_ctx *ctx, const char *path, int page_size, dbx_list_fn fn,
                          dbx_list_page_fn page_fn, void *user, int *out_pages, int *out_stopped,
                          dbx_resp *resp) {
    int pages_dummy = 0, stopped_dummy = 0;
    int *pages = out_pages ? out_pages : &pages_dummy;
    int *stopped = out_stopped ? out_stopped : &stopped_dummy;
    *pages = 0;
    *stopped = 0;
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));

    char *body = nullptr;
    {
        JsonPtr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "path", path ? path : "") &&
            cJSON_AddNumberToObject(arg.get(), "limit", page_size == 0 ? 200 : page_size))
            body = print_body(arg.get());
    }
    if (!body)
        return DBX_ERR_INTERNAL;

    dbx_resp page;
    int rc = dbx_rpc(ctx, "/2/files/list_folder", body, 1, &page);
    free(body);
    char *cursor = nullptr;
    int empty_run = 0;
    for (;;) {
        if (rc != DBX_OK) {
            *resp = page; // the caller now owns the failing answer's body
            free(cursor);
            return rc;
        }
        ++*pages;
        free(cursor);
        cursor = nullptr;

        JsonPtr root(cJSON_Parse(page.body ? page.body : ""));
        const cJSON *entries =
            root ? cJSON_GetObjectItemCaseSensitive(root.get(), "entries") : nullptr;
        if (!cJSON_IsArray(entries)) {
            root.reset();
            dbx_resp_free(&page);
            return DBX_ERR_BAD_RESPONSE;
        }
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, entries) {
            dbx_entry e;
            memset(&e, 0, sizeof(e));
            const char *tag = dbx_json_string(item, ".tag");
            e.tag = !tag                         ? DBX_TAG_OTHER
                    : strcmp(tag, "file") == 0   ? DBX_TAG_FILE
                    : strcmp(tag, "folder") == 0 ? DBX_TAG_FOLDER
                                                 : DBX_TAG_OTHER;
            e.name = dbx_json_string(item, "name");
            e.path_display = dbx_json_string(item, "path_display");
            e.server_modified = dbx_json_string(item, "server_modified");
            e.content_hash = dbx_json_string(item, "content_hash");
            e.rev = dbx_json_string(item, "rev");
            if (!read_size(item, &e.size)) {
                root.reset();
                dbx_resp_free(&page);
                dbx_resp_set_message(resp, kBadSize, 0);
                return DBX_ERR_BAD_RESPONSE;
            }
            if (!e.name || !fn)
                continue;
            if (fn(&e, user) != 0) {
                *stopped = 1;
                root.reset();
                dbx_resp_free(&page);
                return DBX_OK;
            }
        }
        const bool has_more =
            cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root.get(), "has_more"));
        const char *next = dbx_json_string(root.get(), "cursor");
        if (has_more && !next) {
            root.reset();
            dbx_resp_free(&page);
            return DBX_ERR_BAD_RESPONSE;
        }
        if (has_more) {
            cursor = strdup(next);
            if (!cursor) {
                root.reset();
                dbx_resp_free(&page);
                return DBX_ERR_INTERNAL;
            }
        }
        empty_run = cJSON_GetArraySize(entries) == 0 ? empty_run + 1 : 0;
        root.reset();
        dbx_resp_free(&page);
        if (!has_more)
            return DBX_OK;
        if (empty_run >= kEmptyPagesMax) {
            free(cursor);
            dbx_resp_set_message(resp, kEmptyRun, 0);
            return DBX_ERR_BAD_RESPONSE;
        }
        // Asked on every page, so that a run of pages without items (which
        // never reach the item callback) can be stopped too.
        if (page_fn && page_fn(user) != 0) {
            free(cursor);
            *stopped = 1;
            return DBX_OK;
        }

        body = nullptr;
        {
            JsonPtr arg(cJSON_CreateObject());
            if (arg && cJSON_AddStringToObject(arg.get(), "cursor", cursor))
                body = print_body(arg.get());
        }
        if (!body) {
            free(cursor);
            return DBX_ERR_INTERNAL;
        }
        rc = dbx_rpc(ctx, "/2/files/list_folder/continue", body, 1, &page);
        free(body);
    }
}

int dbx_meta_parse(const char *json, dbx_meta *out) {
    return dbx_meta_read(json, out) == DBX_META_OK ? 0 : -1;
}

const char *dbx_meta_problem(int reason) {
    switch (reason) {
    case DBX_META_NO_NAME:
        return kEmptyName;
    case DBX_META_BAD_NAME:
        return kBadName;
    case DBX_META_BAD_SIZE:
        return kBadSize;
    default:
        return nullptr;
    }
}

int dbx_meta_read(const char *json, dbx_meta *out) {
    if (!out)
        return DBX_META_NOT_JSON;
    memset(out, 0, sizeof(*out));
    if (!json)
        return DBX_META_NOT_JSON;
    JsonPtr root(cJSON_Parse(json));
    if (!root)
        return DBX_META_NOT_JSON;
    // Folder creation wraps the item in "metadata".
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root.get(), "metadata");
    if (!cJSON_IsObject(item))
        item = root.get();
    const char *tag = dbx_json_string(item, ".tag");
    const char *hash = dbx_json_string(item, "content_hash");
    if (tag && strcmp(tag, "folder") == 0)
        out->tag = DBX_TAG_FOLDER;
    else if (tag && strcmp(tag, "file") == 0)
        out->tag = DBX_TAG_FILE;
    else
        out->tag =
            cJSON_GetObjectItemCaseSensitive(item, "content_hash") ? DBX_TAG_FILE : DBX_TAG_OTHER;
    copy_text(out->name, sizeof(out->name), dbx_json_string(item, "name"));
    copy_text(out->path_display, sizeof(out->path_display), dbx_json_string(item, "path_display"));
    copy_text(out->content_hash, sizeof(out->content_hash), hash);
    if (has_escaped_nul(json))
        return DBX_META_BAD_NAME;
    if (!out->name[0])
        return DBX_META_NO_NAME;
    if (!read_size(item, &out->size))
        return DBX_META_BAD_SIZE;
    return DBX_META_OK;
}

// A parse failure of an answer that should hold one item: the code, and the
// reason in the message where one can be named.
static int meta_failure(int reason, dbx_resp *resp) {
    if (const char *problem = dbx_meta_problem(reason))
        dbx_resp_set_message(resp, problem, 0);
    return DBX_ERR_BAD_RESPONSE;
}

char *dbx_path_arg(const char *path) {
    if (!path)
        return nullptr;
    JsonPtr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "path", path))
        return nullptr;
    return print_body(arg.get());
}

int dbx_get_metadata(dbx_ctx *ctx, const char *path, dbx_meta *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    char *arg = dbx_path_arg(path);
    memset(resp, 0, sizeof(*resp));
    if (!arg || !out) {
        free(arg);
        return DBX_ERR_INTERNAL;
    }
    dbx_resp own;
    int rc = dbx_rpc(ctx, "/2/files/get_metadata", arg, 1, &own);
    free(arg);
    if (rc != DBX_OK) {
        *resp = own;
        return rc;
    }
    const int reason = dbx_meta_read(own.body, out);
    dbx_resp_free(&own);
    return reason == DBX_META_OK ? DBX_OK : meta_failure(reason, resp);
}

int dbx_is_not_found(const dbx_resp *resp) {
    return resp && resp->status == 409 && strstr(resp->message, "not_found") ? 1 : 0;
}

int dbx_create_folder(dbx_ctx *ctx, const char *path, dbx_meta *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!path || !out)
        return DBX_ERR_INTERNAL;
    char *body = nullptr;
    {
        JsonPtr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "path", path) &&
            cJSON_AddFalseToObject(arg.get(), "autorename"))
            body = print_body(arg.get());
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    dbx_resp own;
    int rc = dbx_rpc(ctx, "/2/files/create_folder_v2", body, 0, &own);
    free(body);
    if (rc != DBX_OK) {
        *resp = own;
        return rc;
    }
    const int reason = dbx_meta_read(own.body, out);
    dbx_resp_free(&own);
    return reason == DBX_META_OK ? DBX_OK : meta_failure(reason, resp);
}

int dbx_delete_file(dbx_ctx *ctx, const char *path, const char *rev, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    // Deleting the root, or deleting without a revision, is refused before
    // any request: the revision is what keeps us from deleting a newer file.
    if (!path || path[0] != '/' || path[1] == '\0' || !rev || rev[0] == '\0')
        return DBX_ERR_INTERNAL;
    char *body = nullptr;
    {
        JsonPtr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "path", path) &&
            cJSON_AddStringToObject(arg.get(), "parent_rev", rev))
            body = print_body(arg.get());
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    int rc = dbx_rpc(ctx, "/2/files/delete_v2", body, 0, resp);
    free(body);
    if (rc == DBX_OK || dbx_is_not_found(resp)) {
        dbx_resp_free(resp);
        resp->message[0] = '\0';
        return DBX_OK;
    }
    if (!transient(rc))
        return rc;

    // The answer was lost: whether the item is gone decides the outcome.
    dbx_resp look;
    dbx_meta meta;
    int lrc = dbx_get_metadata(ctx, path, &meta, &look);
    int result;
    if (lrc == DBX_OK) {
        result = rc;
    } else if (dbx_is_not_found(&look)) {
        dbx_resp_free(resp);
        resp->message[0] = '\0';
        result = DBX_OK;
    } else {
        dbx_resp_free(resp);
        resp->message[0] = '\0';
        result = DBX_ERR_UNCONFIRMED;
    }
    dbx_resp_free(&look);
    return result;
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
