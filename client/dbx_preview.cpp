// Thumbnails and the first bytes of files, into memory: the batch of
// thumbnails, one large thumbnail, and a ranged download, with the bounds
// that keep a wrong answer from filling the memory.
#include "client/dbx_preview.h"

#include "client/dbx_files_internal.h"

#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>

namespace {

const char *const kFormats[] = {"jpeg", "png", "webp"};
const char *const kSizes[] = {"w32h32",   "w64h64",   "w128h128",  "w256h256",  "w480h320",
                              "w640h480", "w960h640", "w1024h768", "w2048h1536"};
const char *const kModes[] = {"strict", "bestfit", "fitone_bestfit", "original"};
const unsigned kWidths[] = {32, 64, 128, 256, 480, 640, 960, 1024, 2048};
const unsigned kHeights[] = {32, 64, 128, 256, 320, 480, 640, 768, 1536};

constexpr size_t kImageSlack = 65536;
constexpr size_t kMetaAllowance = 8192;
constexpr size_t kAnswerFrame = 4096;

template <class T, size_t N> constexpr int count_of(const T (&)[N]) {
    return static_cast<int>(N);
}

bool in_range(int value, int n) {
    return value >= 0 && value < n;
}

bool arg_ok(const dbx_thumb_arg &a) {
    return a.path && a.path[0] && in_range(a.format, count_of(kFormats)) &&
           in_range(a.size, count_of(kSizes)) && in_range(a.mode, count_of(kModes));
}

size_t base64_len(size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

// Whether the tag chain `tags` begins with the whole tags of `chain`.
bool tags_begin(const char *tags, const char *chain) {
    const size_t n = strlen(chain);
    return strncmp(tags, chain, n) == 0 && (tags[n] == '\0' || tags[n] == '/');
}

int status_of_tags(const char *tags) {
    static const struct {
        const char *chain;
        int status;
    } kKinds[] = {
        {"unsupported_extension", DBX_THUMB_UNSUPPORTED_EXTENSION},
        {"unsupported_image", DBX_THUMB_UNSUPPORTED_IMAGE},
        {"encrypted_content", DBX_THUMB_ENCRYPTED},
        {"conversion_error", DBX_THUMB_CONVERSION_ERROR},
        {"path/not_found", DBX_THUMB_NOT_FOUND},
        {"path", DBX_THUMB_PATH_ERROR},
    };
    for (const auto &k : kKinds)
        if (tags_begin(tags, k.chain))
            return k.status;
    return DBX_THUMB_OTHER_FAILURE;
}

// ---------------------------------------------------------------------------
// Base64 (the standard alphabet, padded), strictly: a thumbnail that is not
// exactly that is not a thumbnail.

int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The length of the bytes that text (n characters) stands for, or -1 when
// it is not base64: a length that is no multiple of 4, a character outside
// the alphabet, or padding anywhere but in the last two places.
long long base64_decoded_len(const char *text, size_t n) {
    if (n % 4 != 0)
        return -1;
    size_t pad = 0;
    while (pad < 2 && pad < n && text[n - 1 - pad] == '=')
        pad++;
    for (size_t i = 0; i < n - pad; i++)
        if (base64_value(static_cast<unsigned char>(text[i])) < 0)
            return -1;
    return static_cast<long long>(n / 4 * 3 - pad);
}

// Decodes text (checked by base64_decoded_len) into out.
void base64_decode(const char *text, size_t n, char *out) {
    size_t o = 0;
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n && text[i] != '='; i++) {
        const auto v = static_cast<unsigned>(base64_value(static_cast<unsigned char>(text[i])));
        acc = ((acc << 6) | v) & 0xffffu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[o++] = static_cast<char>((acc >> bits) & 0xff);
        }
    }
}

// ---------------------------------------------------------------------------
// The batch.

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
            !cJSON_AddStringToObject(e, "format", kFormats[a.format]) ||
            !cJSON_AddStringToObject(e, "size", kSizes[a.size]) ||
            !cJSON_AddStringToObject(e, "mode", kModes[a.mode]))
            return nullptr;
    }
    return dbx_json_print(root.get());
}

// One checked entry of a batch answer: its kind, and for a success where
// its parts are in the parsed answer.
struct batch_entry {
    int status;
    char tags[DBX_ERROR_TAGS_SIZE];
    const cJSON *metadata;
    const char *thumbnail;
    size_t thumbnail_len;
    size_t image_len;
};

// Checks entry `item` against what `arg` asked for; DBX_OK or the failure,
// with the reason in resp.
dbx_code check_entry(const cJSON *item, const dbx_thumb_arg &arg, batch_entry *out,
                     dbx_resp *resp) {
    memset(out, 0, sizeof(*out));
    const char *tag = dbx_json_string(item, ".tag");
    if (tag && strcmp(tag, "failure") == 0) {
        dbx_union_tags(cJSON_GetObjectItemCaseSensitive(item, "failure"), out->tags,
                       sizeof(out->tags));
        out->status = status_of_tags(out->tags);
        return DBX_OK;
    }
    if (!tag || strcmp(tag, "success") != 0)
        return DBX_ERR_BAD_RESPONSE;
    out->status = DBX_THUMB_OK;
    out->metadata = cJSON_GetObjectItemCaseSensitive(item, "metadata");
    dbx_meta meta;
    const int why =
        cJSON_IsObject(out->metadata) ? dbx_meta_of_item(out->metadata, &meta) : DBX_META_NOT_JSON;
    if (why != DBX_META_OK)
        return dbx_meta_failure(why, resp);
    out->thumbnail = dbx_json_string(item, "thumbnail");
    out->thumbnail_len = out->thumbnail ? strlen(out->thumbnail) : 0;
    const long long len =
        out->thumbnail ? base64_decoded_len(out->thumbnail, out->thumbnail_len) : -1;
    if (len <= 0 || static_cast<unsigned long long>(len) > dbx_thumb_image_max(arg.size, arg.mode))
        return DBX_ERR_BAD_RESPONSE;
    out->image_len = static_cast<size_t>(len);
    return DBX_OK;
}

// Hands entry `index` to fn, its image decoded; false when memory runs out.
bool deliver(const batch_entry &e, size_t index, dbx_thumb_fn fn, void *user) {
    dbx_thumb t;
    memset(&t, 0, sizeof(t));
    t.status = e.status;
    memcpy(t.tags, e.tags, sizeof(t.tags));
    if (e.status == DBX_THUMB_OK) {
        t.image.data = static_cast<char *>(malloc(e.image_len));
        if (!t.image.data)
            return false;
        base64_decode(e.thumbnail, e.thumbnail_len, t.image.data);
        t.image.len = e.image_len;
        (void)dbx_meta_of_item(e.metadata, &t.image.meta); // checked before
    }
    fn(user, index, &t);
    dbx_blob_free(&t.image);
    return true;
}

// Reads the batch answer in resp: checks every entry, then hands them over.
dbx_code read_batch(const dbx_thumb_arg *args, size_t count, dbx_thumb_fn fn, void *user,
                    dbx_resp *resp) {
    // Before any entry is handed on: a name cut short would name another file.
    if (dbx_has_escaped_nul(resp->body))
        return dbx_meta_failure(DBX_META_BAD_NAME, resp);
    const dbx_json_ptr root = dbx_json_parse_body(resp);
    // The parsed answer holds all of it again: the text goes first.
    dbx_resp_free(resp);
    const cJSON *entries = cJSON_GetObjectItemCaseSensitive(root.get(), "entries");
    if (!cJSON_IsArray(entries) || static_cast<size_t>(cJSON_GetArraySize(entries)) != count)
        return DBX_ERR_BAD_RESPONSE;
    batch_entry checked[DBX_THUMB_BATCH_MAX];
    size_t i = 0;
    for (const cJSON *item = entries->child; item; item = item->next, i++) {
        const dbx_code rc = check_entry(item, args[i], &checked[i], resp);
        if (rc != DBX_OK)
            return rc;
    }
    for (i = 0; i < count; i++)
        if (!deliver(checked[i], i, fn, user))
            return DBX_ERR_INTERNAL;
    dbx_resp_clear(resp);
    return DBX_OK;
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
    ~memory_sink() { free(data); }
};

bool reserve(memory_sink *m, size_t need) {
    if (need <= m->cap)
        return true;
    size_t cap = m->cap ? m->cap : 16384;
    while (cap < need)
        cap = cap > m->limit / 2 ? m->limit : cap * 2;
    char *grown = static_cast<char *>(realloc(m->data, cap));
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
        !cJSON_AddStringToObject(root.get(), "format", kFormats[a.format]) ||
        !cJSON_AddStringToObject(root.get(), "size", kSizes[a.size]) ||
        !cJSON_AddStringToObject(root.get(), "mode", kModes[a.mode]))
        return nullptr;
    const dbx_text_ptr plain(dbx_json_print(root.get()));
    return plain ? dbx_json_ascii(plain.get()) : nullptr;
}

} // namespace

size_t dbx_thumb_image_max(int size, int mode) {
    if (!in_range(size, count_of(kSizes)) || !in_range(mode, count_of(kModes)))
        return 0;
    // A cover overflows the size on one side, and the original size is the
    // picture's own.
    if (mode == DBX_THUMB_FITONE_BESTFIT || mode == DBX_THUMB_ORIGINAL)
        size = DBX_THUMB_W2048H1536;
    return static_cast<size_t>(kWidths[size]) * kHeights[size] * 4 + kImageSlack;
}

size_t dbx_thumb_batch_answer_max(const dbx_thumb_arg *args, size_t count) {
    if (!args || count == 0 || count > DBX_THUMB_BATCH_MAX)
        return 0;
    size_t total = kAnswerFrame;
    for (size_t i = 0; i < count; i++) {
        if (!arg_ok(args[i]))
            return 0;
        total += base64_len(dbx_thumb_image_max(args[i].size, args[i].mode)) + kMetaAllowance;
    }
    return total < DBX_THUMB_BATCH_ANSWER_MAX ? total : DBX_THUMB_BATCH_ANSWER_MAX;
}

void dbx_blob_free(dbx_blob *blob) {
    if (!blob)
        return;
    free(blob->data);
    memset(blob, 0, sizeof(*blob));
}

int dbx_thumb_failure(const dbx_resp *resp) {
    if (!resp || resp->status != 409)
        return DBX_THUMB_OK;
    return status_of_tags(resp->error_tags);
}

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
    return read_batch(args, count, fn, user, resp);
}

dbx_code dbx_get_thumbnail(dbx_ctx *ctx, const dbx_thumb_arg *arg, dbx_blob *out, dbx_resp *resp) {
    if (out)
        memset(out, 0, sizeof(*out));
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!ctx || !arg || !out || !arg_ok(*arg))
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
