// The thumbnails' tags and bounds, and the reader of a batch answer: pure
// functions of their arguments and the answer's text, no request, so that a
// fuzz target drives the reader directly.
#include "client/dbx_preview.h"

#include "client/dbx_files_internal.h"

#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>
#include <openssl/crypto.h>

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

} // namespace

const char *dbx_thumb_format_tag(int format) {
    return in_range(format, count_of(kFormats)) ? kFormats[format] : nullptr;
}

const char *dbx_thumb_size_tag(int size) {
    return in_range(size, count_of(kSizes)) ? kSizes[size] : nullptr;
}

const char *dbx_thumb_mode_tag(int mode) {
    return in_range(mode, count_of(kModes)) ? kModes[mode] : nullptr;
}

int dbx_thumb_arg_ok(const dbx_thumb_arg *arg) {
    return arg && arg->path && arg->path[0] && dbx_thumb_format_tag(arg->format) &&
           dbx_thumb_size_tag(arg->size) && dbx_thumb_mode_tag(arg->mode);
}

dbx_code dbx_thumb_batch_read(dbx_resp *resp, const dbx_thumb_arg *args, size_t count,
                              dbx_thumb_fn fn, void *user) {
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
        if (!dbx_thumb_arg_ok(&args[i]))
            return 0;
        total += base64_len(dbx_thumb_image_max(args[i].size, args[i].mode)) + kMetaAllowance;
    }
    return total < DBX_THUMB_BATCH_ANSWER_MAX ? total : DBX_THUMB_BATCH_ANSWER_MAX;
}

void dbx_blob_free(dbx_blob *blob) {
    if (!blob)
        return;
    if (blob->data)
        OPENSSL_cleanse(blob->data, blob->len);
    free(blob->data);
    memset(blob, 0, sizeof(*blob));
}

int dbx_thumb_failure(const dbx_resp *resp) {
    if (!resp || resp->status != 409)
        return DBX_THUMB_OK;
    return status_of_tags(resp->error_tags);
}
