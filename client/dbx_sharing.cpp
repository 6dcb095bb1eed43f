// Shared links: create (or find), list, change the expiry, revoke.
#include "client/dbx_sharing.h"

#include "client/dbx_files_internal.h"

#include <string.h>

#include <cjson/cJSON.h>

namespace {

const char kHttps[] = "https://";

// What the service's link record looks like: a SharedLinkMetadata.
// DBX_OK, or DBX_ERR_BAD_RESPONSE for a record that is no link (no address
// of the https scheme, or one too long to keep whole).
dbx_code read_link(const cJSON *item, dbx_link *out) {
    memset(out, 0, sizeof *out);
    const char *url = dbx_json_string(item, "url");
    if (!url || strncmp(url, kHttps, sizeof kHttps - 1) != 0 || strlen(url) >= sizeof out->url)
        return DBX_ERR_BAD_RESPONSE;
    memcpy(out->url, url, strlen(url) + 1);
    const char *tag = dbx_json_string(item, ".tag");
    out->tag = !tag                         ? DBX_TAG_OTHER
               : strcmp(tag, "file") == 0   ? DBX_TAG_FILE
               : strcmp(tag, "folder") == 0 ? DBX_TAG_FOLDER
                                            : DBX_TAG_OTHER;
    dbx_copy_utf8(out->name, sizeof out->name, dbx_json_string(item, "name"));
    dbx_copy_utf8(out->path_lower, sizeof out->path_lower, dbx_json_string(item, "path_lower"));
    dbx_copy_utf8(out->id, sizeof out->id, dbx_json_string(item, "id"));
    dbx_copy_utf8(out->expires, sizeof out->expires, dbx_json_string(item, "expires"));
    const cJSON *perms = cJSON_GetObjectItemCaseSensitive(item, "link_permissions");
    const cJSON *resolved = cJSON_GetObjectItemCaseSensitive(perms, "resolved_visibility");
    dbx_copy_utf8(out->visibility, sizeof out->visibility, dbx_json_string(resolved, ".tag"));
    auto flag = [perms](const char *name) {
        return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(perms, name)) ? 1 : 0;
    };
    out->can_revoke = flag("can_revoke");
    out->can_set_expiry = flag("can_set_expiry");
    out->can_remove_expiry = flag("can_remove_expiry");
    return DBX_OK;
}

// An RPC whose answer is one link, read into out; a text that a zero would
// cut short is refused before it is read. A read answer leaves resp clear.
dbx_code rpc_link(dbx_ctx *ctx, const char *route, const char *arg, dbx_link *out, dbx_resp *resp) {
    const dbx_code rc = dbx_rpc(ctx, route, arg, 1, resp);
    if (rc != DBX_OK)
        return rc;
    if (dbx_has_escaped_nul(resp->body))
        return dbx_meta_failure(DBX_META_BAD_NAME, resp);
    const dbx_code read = read_link(dbx_json_parse_body(resp).get(), out);
    dbx_resp_clear(resp);
    return read;
}

char *create_arg(const char *path, const char *expires) {
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "path", path))
        return nullptr;
    if (expires && *expires) {
        cJSON *settings = cJSON_AddObjectToObject(arg.get(), "settings");
        if (!settings || !cJSON_AddStringToObject(settings, "expires", expires))
            return nullptr;
    }
    return dbx_json_print(arg.get());
}

// The link a refusal "shared_link_already_exists" carries, when it does:
// {".tag": "shared_link_already_exists", "shared_link_already_exists":
// {".tag": "metadata", "metadata": <the link>}}. *carried tells whether it
// does; then out holds the link (DBX_OK, or DBX_ERR_BAD_RESPONSE for one that
// is no link) and resp is clear. Otherwise resp stays as it is.
dbx_code carried_link(dbx_resp *resp, dbx_link *out, bool *carried) {
    *carried = true;
    if (dbx_has_escaped_nul(resp->body))
        return dbx_meta_failure(DBX_META_BAD_NAME, resp);
    dbx_code rc = DBX_OK;
    {
        const dbx_json_ptr root = dbx_json_parse_body(resp);
        const cJSON *error = cJSON_GetObjectItemCaseSensitive(root.get(), "error");
        const cJSON *exists = cJSON_GetObjectItemCaseSensitive(error, "shared_link_already_exists");
        const char *tag = dbx_json_string(exists, ".tag");
        *carried = tag && strcmp(tag, "metadata") == 0;
        if (*carried)
            rc = read_link(cJSON_GetObjectItemCaseSensitive(exists, "metadata"), out);
    }
    if (*carried)
        dbx_resp_clear(resp);
    return rc;
}

// dbx_list_shared_links's callback that keeps the first link.
int keep_first(const dbx_link *link, void *user) {
    *static_cast<dbx_link *>(user) = *link;
    return 1;
}

// The item's link when the refusal did not carry it: the first of its own.
dbx_code existing_link(dbx_ctx *ctx, const char *path, dbx_link *out, dbx_resp *resp) {
    dbx_resp_guard list;
    int found = 0;
    const dbx_code rc = dbx_list_shared_links(ctx, path, 1, keep_first, out, &found, &list.resp);
    if (rc != DBX_OK || found == 0) {
        if (rc == DBX_OK)
            return DBX_ERR_CONFLICT; // revoked meanwhile: the refusal says what happened
        dbx_resp_free(resp);
        *resp = list.resp; // the caller owns the failing answer's body now
        memset(&list.resp, 0, sizeof list.resp);
        return rc;
    }
    dbx_resp_clear(resp);
    return DBX_OK;
}

// One page of a listing: hands its links to fn. 1 when a next page is to be
// asked for (*cursor then points into root), 0 at the end or when fn stopped
// the listing, -1 for a page that is no page.
int deliver_links(const cJSON *root, dbx_link_fn fn, void *user, int *count, const char **cursor) {
    const cJSON *links = cJSON_GetObjectItemCaseSensitive(root, "links");
    if (!cJSON_IsArray(links))
        return -1;
    const cJSON *item = nullptr;
    dbx_link link;
    cJSON_ArrayForEach(item, links) {
        if (read_link(item, &link) != DBX_OK)
            return -1;
        ++*count;
        if (fn && fn(&link, user) != 0)
            return 0;
    }
    if (!cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "has_more")))
        return 0;
    *cursor = dbx_json_string(root, "cursor");
    return *cursor ? 1 : -1;
}

char *list_arg(const char *path, int direct_only, const char *cursor) {
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg)
        return nullptr;
    if (path && *path &&
        (!cJSON_AddStringToObject(arg.get(), "path", path) ||
         !cJSON_AddBoolToObject(arg.get(), "direct_only", direct_only ? 1 : 0)))
        return nullptr;
    if (cursor && !cJSON_AddStringToObject(arg.get(), "cursor", cursor))
        return nullptr;
    return dbx_json_print(arg.get());
}

} // namespace

int dbx_link_not_authorized(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "settings_error/not_authorized");
}

int dbx_link_download_url(const char *url, char *out, size_t out_size) {
    if (!out || out_size == 0)
        return -1;
    out[0] = '\0';
    if (!url)
        return -1;
    // The query ends where a fragment starts; "dl" is one of its parameters.
    const size_t end = strcspn(url, "#");
    const char *query = static_cast<const char *>(memchr(url, '?', end));
    const char *value = nullptr;
    for (const char *p = query ? query + 1 : nullptr; p && !value;) {
        const size_t len = strcspn(p, "&#");
        if (strncmp(p, "dl=", 3) == 0)
            value = p + 3;
        p = p[len] == '&' ? p + len + 1 : nullptr;
    }
    const int n = value ? snprintf(out, out_size, "%.*s1%s", static_cast<int>(value - url), url,
                                   value + strcspn(value, "&#"))
                        : snprintf(out, out_size, "%.*s%cdl=1%s", static_cast<int>(end), url,
                                   query ? '&' : '?', url + end);
    if (n < 0 || static_cast<size_t>(n) >= out_size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

dbx_code dbx_create_shared_link(dbx_ctx *ctx, const char *path, const char *expires, dbx_link *out,
                                int *out_existing, dbx_resp *resp) {
    int existing_dummy = 0;
    int *existing = out_existing ? out_existing : &existing_dummy;
    *existing = 0;
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !path || !*path || !out)
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr body(create_arg(path, expires));
    if (!body)
        return DBX_ERR_INTERNAL;
    const dbx_code rc =
        rpc_link(ctx, "/2/sharing/create_shared_link_with_settings", body.get(), out, resp);
    if (rc != DBX_ERR_CONFLICT || !dbx_resp_error_is(resp, "shared_link_already_exists"))
        return rc;
    bool carried = false;
    dbx_code got = carried_link(resp, out, &carried);
    if (!carried)
        got = existing_link(ctx, path, out, resp);
    *existing = got == DBX_OK ? 1 : 0;
    return got;
}

dbx_code dbx_list_shared_links(dbx_ctx *ctx, const char *path, int direct_only, dbx_link_fn fn,
                               void *user, int *out_count, dbx_resp *resp) {
    int count_dummy = 0;
    int *count = out_count ? out_count : &count_dummy;
    *count = 0;
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx)
        return DBX_ERR_INTERNAL;
    dbx_text_ptr body(list_arg(path, direct_only, nullptr));
    for (;;) {
        if (!body)
            return DBX_ERR_INTERNAL;
        const dbx_code rc = dbx_rpc(ctx, "/2/sharing/list_shared_links", body.get(), 1, resp);
        if (rc != DBX_OK)
            return rc;
        if (dbx_has_escaped_nul(resp->body))
            return dbx_meta_failure(DBX_META_BAD_NAME, resp);
        const dbx_json_ptr root = dbx_json_parse_body(resp);
        const char *cursor = nullptr;
        const int next = deliver_links(root.get(), fn, user, count, &cursor);
        // The next request goes on from the page's cursor with the same path.
        body.reset(next == 1 ? list_arg(path, direct_only, cursor) : nullptr);
        dbx_resp_clear(resp);
        if (next < 0)
            return DBX_ERR_BAD_RESPONSE;
        if (next == 0)
            return DBX_OK;
    }
}

dbx_code dbx_modify_shared_link(dbx_ctx *ctx, const char *url, const char *expires, dbx_link *out,
                                dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !url || !*url || !out)
        return DBX_ERR_INTERNAL;
    dbx_text_ptr body;
    {
        // The settings are required, also when they change nothing but the expiry's removal.
        const bool set = expires && *expires;
        dbx_json_ptr arg(cJSON_CreateObject());
        cJSON *settings = arg && cJSON_AddStringToObject(arg.get(), "url", url)
                              ? cJSON_AddObjectToObject(arg.get(), "settings")
                              : nullptr;
        if (settings && (set ? cJSON_AddStringToObject(settings, "expires", expires) != nullptr
                             : cJSON_AddTrueToObject(arg.get(), "remove_expiration") != nullptr))
            body.reset(dbx_json_print(arg.get()));
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    return rpc_link(ctx, "/2/sharing/modify_shared_link_settings", body.get(), out, resp);
}

dbx_code dbx_revoke_shared_link(dbx_ctx *ctx, const char *url, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !url || !*url)
        return DBX_ERR_INTERNAL;
    dbx_text_ptr body;
    {
        dbx_json_ptr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "url", url))
            body.reset(dbx_json_print(arg.get()));
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    const dbx_code rc = dbx_rpc(ctx, "/2/sharing/revoke_shared_link", body.get(), 1, resp);
    // Gone already: revoked by an earlier try whose answer was lost, or elsewhere.
    if (rc == DBX_OK || dbx_resp_error_is(resp, "shared_link_not_found")) {
        dbx_resp_clear(resp);
        return DBX_OK;
    }
    return rc;
}
