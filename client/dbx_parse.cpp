// The readers of the service's item answers: one item's metadata, one listing
// item and one listing page. Pure functions of the text (no request, no
// context), so that fuzz targets drive them directly.
#include "client/dbx_files_internal.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>

namespace {

const char kBadName[] = "保存できないファイル名です";
const char kEmptyName[] = "項目の名前が空です";
const char kBadSize[] = "項目の大きさが不正です";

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

int32_t entry_tag(const cJSON *item, int rules) {
    const char *tag = dbx_json_string(item, ".tag");
    if (!tag)
        return DBX_TAG_OTHER;
    if (strcmp(tag, "file") == 0)
        return DBX_TAG_FILE;
    if (strcmp(tag, "folder") == 0)
        return DBX_TAG_FOLDER;
    if ((rules & DBX_PAGE_DELETED) && strcmp(tag, "deleted") == 0)
        return DBX_TAG_DELETED;
    return DBX_TAG_OTHER;
}

} // namespace

int dbx_has_escaped_nul(const char *text) {
    if (!text)
        return 0;
    // An escape is a backslash preceded by an even run of backslashes.
    for (const char *p = strstr(text, "\\u0000"); p; p = strstr(p + 1, "\\u0000")) {
        size_t run = 0;
        for (const char *q = p; q > text && q[-1] == '\\'; q--)
            run++;
        if (run % 2 == 0)
            return 1;
    }
    return 0;
}

void dbx_copy_utf8(char *dst, size_t cap, const char *src) {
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

int dbx_meta_of_item(const cJSON *item, dbx_meta *out) {
    memset(out, 0, sizeof(*out));
    const int32_t tag = entry_tag(item, 0);
    // An item without a known tag that has a content hash is a file.
    if (tag != DBX_TAG_OTHER)
        out->tag = tag;
    else
        out->tag =
            cJSON_GetObjectItemCaseSensitive(item, "content_hash") ? DBX_TAG_FILE : DBX_TAG_OTHER;
    dbx_copy_utf8(out->name, sizeof(out->name), dbx_json_string(item, "name"));
    dbx_copy_utf8(out->path_display, sizeof(out->path_display),
                  dbx_json_string(item, "path_display"));
    dbx_copy_utf8(out->path_lower, sizeof(out->path_lower), dbx_json_string(item, "path_lower"));
    dbx_copy_utf8(out->id, sizeof(out->id), dbx_json_string(item, "id"));
    dbx_copy_utf8(out->content_hash, sizeof(out->content_hash),
                  dbx_json_string(item, "content_hash"));
    dbx_copy_utf8(out->rev, sizeof(out->rev), dbx_json_string(item, "rev"));
    dbx_copy_utf8(out->server_modified, sizeof(out->server_modified),
                  dbx_json_string(item, "server_modified"));
    dbx_copy_utf8(out->client_modified, sizeof(out->client_modified),
                  dbx_json_string(item, "client_modified"));
    if (!out->name[0])
        return DBX_META_NO_NAME;
    if (!read_size(item, &out->size))
        return DBX_META_BAD_SIZE;
    return DBX_META_OK;
}

dbx_code dbx_meta_failure(int reason, dbx_resp *resp) {
    dbx_resp_clear(resp);
    if (const char *problem = dbx_meta_problem(reason))
        dbx_resp_set_message(resp, problem, 0);
    return DBX_ERR_BAD_RESPONSE;
}

int dbx_meta_read(const char *json, dbx_meta *out) {
    if (!out)
        return DBX_META_NOT_JSON;
    memset(out, 0, sizeof(*out));
    if (!json)
        return DBX_META_NOT_JSON;
    dbx_json_ptr root(cJSON_Parse(json));
    if (!root)
        return DBX_META_NOT_JSON;
    // Folder creation and relocations wrap the item in "metadata".
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root.get(), "metadata");
    if (!cJSON_IsObject(item))
        item = root.get();
    const int why = dbx_meta_of_item(item, out);
    if (dbx_has_escaped_nul(json)) {
        out->size = 0; // a refused item has no size, as one without a name
        return DBX_META_BAD_NAME;
    }
    return why;
}

bool dbx_entry_read(const cJSON *item, int rules, dbx_entry *e) {
    memset(e, 0, sizeof(*e));
    e->tag = entry_tag(item, rules);
    e->name = dbx_json_string(item, "name");
    e->path_display = dbx_json_string(item, "path_display");
    e->path_lower = dbx_json_string(item, "path_lower");
    e->server_modified = dbx_json_string(item, "server_modified");
    e->client_modified = dbx_json_string(item, "client_modified");
    e->id = dbx_json_string(item, "id");
    e->content_hash = dbx_json_string(item, "content_hash");
    e->rev = dbx_json_string(item, "rev");
    return read_size(item, &e->size);
}

int dbx_list_page_read(const char *body, int rules, dbx_list_fn fn, void *user,
                       dbx_list_page *out) {
    memset(out, 0, sizeof(*out));
    // Checked before any item is handed on: the item with the cut name
    // could be deleted or downloaded as another item of that shorter name.
    if (dbx_has_escaped_nul(body))
        return DBX_PAGE_BAD_NAME;
    dbx_json_ptr root(cJSON_Parse(body ? body : ""));
    const cJSON *entries = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "entries") : nullptr;
    if (!cJSON_IsArray(entries))
        return DBX_PAGE_MALFORMED;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, entries) {
        dbx_entry e;
        if (!dbx_entry_read(item, rules, &e))
            return DBX_PAGE_BAD_SIZE;
        if (e.name && fn && fn(&e, user) != 0)
            return DBX_PAGE_STOPPED;
    }
    out->entries = cJSON_GetArraySize(entries);
    out->has_more = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root.get(), "has_more"));
    const char *cursor = dbx_json_string(root.get(), "cursor");
    if (out->has_more && !cursor)
        return DBX_PAGE_MALFORMED;
    if (!cursor || (!out->has_more && !(rules & DBX_PAGE_LAST_CURSOR)))
        return DBX_PAGE_OK;
    out->cursor = strdup(cursor);
    return out->cursor ? DBX_PAGE_OK : DBX_PAGE_NO_MEMORY;
}
