// Thumbnails and the first bytes of files, into memory: the batch of
// thumbnails, one large thumbnail, and a ranged download, with the bounds
// that keep a wrong answer from filling the memory.
#include "client/dbx_preview.h"

#include "client/dbx_files_internal.h"

#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>
#include <openssl/crypto.h>

namespace {

// {"entries": [{"path", "format", "size", "mode"}, ...]}, or NULL.
char *batch_arg(const dbx_thumb_arg *args, size_t count) {
    dbx_json_ptr root(cJSON_CreateObject());
    cJSON *entries = root ? cJSON_AddArrayToObject(root.get(), "entries") : nullptr;
    if (!entries)
        return nullptr;
    for (size_t i = 0; i < count; i++) {
        const dbx_thumb_arg &a = args[i];
        cJSON *e = cJSON_CreateObject();
        if (!e)
            return nullptr;
        if (!cJSON_AddItemToArray(entries, e)) {
            cJSON_Delete(e);
            return nullptr;
        }
        if (!cJSON_AddStringToObject(e, "path", a.path) ||
            !cJSON_AddStringToObject(e, "format", dbx_thumb_format_tag(a.format)) ||
            !cJSON_AddStringToObject(e, "size", dbx_thumb_size_tag(a.size)) ||
            !cJSON_AddStringToObject(e, "mode", dbx_thumb_mode_tag(a.mode)))
            return nullptr;
    }
    return dbx_json_print(root.get());
}

// ---------------------------------------------------------------------------
// Downloads into memory.

// Takes a download's body up to `limit` bytes. A longer body ends the
// transfer: a range was cut where it should end (cut_ok), anything else was
// longer than it may be.
struct memory_sink {
    char *data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    size_t limit = 0;
    bool cut_ok = false;
    bool over = false;
    bool no_memory = false;
    memory_sink() = default;
    memory_sink(const memory_sink &) = delete;
    memory_sink &operator=(const memory_sink &) = delete;
    ~memory_sink() {
        if (data)
            OPENSSL_cleanse(data, len);
        free(data);
    }
};

bool reserve(memory_sink *m, size_t need) {
    if (need <= m->cap)
        return true;
    size_t cap = m->cap ? m->cap : 16384;
    while (cap < need)
        cap = cap > m->limit / 2 ? m->limit : cap * 2;
    char *grown = dbx_grow_wiped(m->data, m->len, m->cap, cap);
    if (!grown)
        return false;
    m->data = grown;
    m->cap = cap;
    return true;
}

size_t memory_take(const char *bytes, size_t n, void *user) {
    auto *m = static_cast<memory_sink *>(user);
    const size_t room = m->limit - m->len;
    const size_t take = n < room ? n : room;
    if (take > 0 && !reserve(m, m->len + take)) {
        m->no_memory = true;
        return 0;
    }
    if (take > 0)
        memcpy(m->data + m->len, bytes, take);
    m->len += take;
    if (take < n)
        m->over = true; // fewer than offered: the transfer stops here
    return take;
}

// Downloads route with api_arg (the first `length` bytes when length > 0,
// else all) into sink, sent again by the rules of RPC calls.
dbx_code fetch_to_memory(dbx_ctx *ctx, const char *route, const char *api_arg, double length,
                         memory_sink *sink, dbx_resp *resp) {
    dbx_resend resend{};
    for (;;) {
        // Nothing of an earlier answer outlives its resend.
        if (sink->data)
            OPENSSL_cleanse(sink->data, sink->len);
        sink->len = 0;
        sink->over = false;
        dbx_resp_free(resp); // each request clears the record it fills
        const dbx_fetch fetch{0, length, memory_take, sink, nullptr, nullptr, nullptr, nullptr};
        dbx_code rc = dbx_content_fetch(ctx, route, api_arg, &fetch, resp);
        if (rc == DBX_ERR_FILE_IO) {
            // Only the sink refuses bytes here.
            if (sink->no_memory)
                return DBX_ERR_INTERNAL;
            return sink->over && sink->cut_ok ? DBX_OK : DBX_ERR_BAD_RESPONSE;
        }
        if (rc == DBX_OK || !dbx_resend_after(ctx, 1, &resend, &rc, resp))
            return rc;
    }
}

// Moves what sink received into out, the file's metadata read by `meta`
// from the answer's Dropbox-API-Result; DBX_ERR_BAD_RESPONSE without it.
dbx_code take_blob(memory_sink *sink, int (*meta)(const char *api_result, dbx_meta *out),
                   dbx_blob *out, dbx_resp *resp) {
    const int why = meta(resp->api_result, &out->meta);
    if (why != DBX_META_OK) {
        memset(&out->meta, 0, sizeof(out->meta));
        return dbx_meta_failure(why, resp);
    }
    out->len = sink->len;
    out->data = sink->len ? sink->data : nullptr;
    if (out->data)
        sink->data = nullptr; // the caller's now
    dbx_resp_clear(resp);
    return DBX_OK;
}

// The metadata of a thumbnail's answer: {"file_metadata": {...}}.
int thumbnail_meta(const char *api_result, dbx_meta *out) {
    memset(out, 0, sizeof(*out));
    const dbx_json_ptr root(api_result ? cJSON_Parse(api_result) : nullptr);
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root.get(), "file_metadata");
    if (!cJSON_IsObject(item))
        return DBX_META_NOT_JSON;
    const int why = dbx_meta_of_item(item, out);
    return dbx_has_escaped_nul(api_result) ? DBX_META_BAD_NAME : why;
}

// {"resource": {".tag": "path", "path"}, "format", "size", "mode"} in ASCII
// for the header, or NULL.
char *thumbnail_arg(const dbx_thumb_arg &a) {
    dbx_json_ptr root(cJSON_CreateObject());
    cJSON *resource = root ? cJSON_AddObjectToObject(root.get(), "resource") : nullptr;
    if (!resource || !cJSON_AddStringToObject(resource, ".tag", "path") ||
        !cJSON_AddStringToObject(resource, "path", a.path) ||
        !cJSON_AddStringToObject(root.get(), "format", dbx_thumb_format_tag(a.format)) ||
        !cJSON_AddStringToObject(root.get(), "size", dbx_thumb_size_tag(a.size)) ||
        !cJSON_AddStringToObject(root.get(), "mode", dbx_thumb_mode_tag(a.mode)))
        return nullptr;
    const dbx_text_ptr plain(dbx_json_print(root.get()));
    return plain ? dbx_json_ascii(plain.get()) : nullptr;
}

} // namespace

dbx_code dbx_get_thumbnail_batch(dbx_ctx *ctx, const dbx_thumb_arg *args, size_t count,
                                 dbx_thumb_fn fn, void *user, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    const size_t bound = dbx_thumb_batch_answer_max(args, count);
    if (!ctx || !fn || bound == 0)
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr arg(batch_arg(args, count));
    if (!arg)
        return DBX_ERR_INTERNAL;
    // The limit counts the terminating zero of the kept text.
    const dbx_rpc_opts opts{dbx_content_origin(), bound + 1};
    const dbx_code rc =
        dbx_rpc_with(ctx, &opts, "/2/files/get_thumbnail_batch", arg.get(), 1, resp);
    if (rc != DBX_OK)
        return rc;
    return dbx_thumb_batch_read(resp, args, count, fn, user);
}

dbx_code dbx_get_thumbnail(dbx_ctx *ctx, const dbx_thumb_arg *arg, dbx_blob *out, dbx_resp *resp) {
    if (out)
        memset(out, 0, sizeof(*out));
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!ctx || !arg || !out || !dbx_thumb_arg_ok(arg))
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr api_arg(thumbnail_arg(*arg));
    if (!api_arg)
        return DBX_ERR_INTERNAL;
    memory_sink sink;
    sink.limit = dbx_thumb_image_max(arg->size, arg->mode);
    const dbx_code rc =
        fetch_to_memory(ctx, "/2/files/get_thumbnail_v2", api_arg.get(), 0, &sink, resp);
    return rc == DBX_OK ? take_blob(&sink, thumbnail_meta, out, resp) : rc;
}

dbx_code dbx_download_range(dbx_ctx *ctx, const char *path, size_t max_bytes, dbx_blob *out,
                            dbx_resp *resp) {
    if (out)
        memset(out, 0, sizeof(*out));
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!ctx || !path || !path[0] || !out || max_bytes == 0 || max_bytes > DBX_RANGE_MAX)
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr plain(dbx_path_arg(path));
    const dbx_text_ptr api_arg(plain ? dbx_json_ascii(plain.get()) : nullptr);
    if (!api_arg)
        return DBX_ERR_INTERNAL;
    memory_sink sink;
    sink.limit = max_bytes;
    sink.cut_ok = true;
    const char *route = "/2/files/download";
    dbx_code rc =
        fetch_to_memory(ctx, route, api_arg.get(), static_cast<double>(max_bytes), &sink, resp);
    // No range of an empty file can be satisfied; the whole of it can.
    if (rc == DBX_ERR_BAD_RESPONSE && resp->status == 416)
        rc = fetch_to_memory(ctx, route, api_arg.get(), 0, &sink, resp);
    return rc == DBX_OK ? take_blob(&sink, dbx_meta_read, out, resp) : rc;
}
