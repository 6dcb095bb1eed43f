// Reading what the service answers: the wiping release of parsed JSON, the
// readers of its members, the two message writers, and the error tags by
// which failed answers are classified.
#include "client/dbx_internal.h"

#include <cjson/cJSON.h>
#include <openssl/crypto.h>

#include <stdio.h>
#include <string.h>

namespace {

const char kWithheld[] = "(秘密情報を含むため省略)";

// The union of one error may nest this deep at most; anything deeper is not
// an answer of this service.
constexpr int kTagDepth = 8;

bool contains(const char *hay, size_t hay_len, const char *needle) {
    if (!hay || !needle || !*needle)
        return false;
    return memmem(hay, hay_len, needle, strlen(needle)) != nullptr;
}

void wipe_json_strings(cJSON *first) {
    for (cJSON *item = first; item; item = item->next) {
        if (item->child)
            wipe_json_strings(item->child);
        if (item->valuestring && !(item->type & cJSON_IsReference))
            OPENSSL_cleanse(item->valuestring, strlen(item->valuestring));
        if (item->string && !(item->type & cJSON_StringIsConst))
            OPENSSL_cleanse(item->string, strlen(item->string));
    }
}

bool tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends one tag to the chain in out; false when it is not a tag or does
// not fit, which ends the chain there.
bool append_tag(char *out, size_t out_size, const char *tag, size_t tag_len) {
    if (tag_len == 0)
        return false;
    for (size_t i = 0; i < tag_len; i++)
        if (!tag_char(tag[i]))
            return false;
    const size_t used = strlen(out);
    const size_t sep = used > 0 ? 1 : 0;
    if (used + sep + tag_len + 1 > out_size)
        return false;
    if (sep)
        out[used] = '/';
    memcpy(out + used + sep, tag, tag_len);
    out[used + sep + tag_len] = '\0';
    return true;
}

// The union member that carries the next tag of a union object: the member
// named after its tag (a nested union: {".tag": "path", "path": {...}}), else
// the first member object that has a tag of its own (a struct's union field,
// such as the upload's "reason" or the rate limit's).
const cJSON *next_union(const cJSON *node, const char *tag) {
    if (tag) {
        const cJSON *named = cJSON_GetObjectItemCaseSensitive(node, tag);
        if (cJSON_IsObject(named))
            return named;
    }
    for (const cJSON *m = node->child; m; m = m->next)
        if (cJSON_IsObject(m) && cJSON_IsString(cJSON_GetObjectItemCaseSensitive(m, ".tag")))
            return m;
    return nullptr;
}

void tags_of_error(const cJSON *error, char *out, size_t out_size) {
    const cJSON *node = error;
    for (int depth = 0; cJSON_IsObject(node) && depth < kTagDepth; depth++) {
        const cJSON *tag = cJSON_GetObjectItemCaseSensitive(node, ".tag");
        const char *text = cJSON_IsString(tag) ? tag->valuestring : nullptr;
        if (text && !append_tag(out, out_size, text, strlen(text)))
            return;
        node = next_union(node, text);
    }
}

// "path/conflict/file/.." gives path, conflict and file: the summary ends in
// a "/" and a varying run of dots, which are no tags.
void tags_of_summary(const char *summary, char *out, size_t out_size) {
    const char *p = summary;
    while (*p) {
        const char *end = strchr(p, '/');
        const size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len > 0 && strspn(p, ".") >= len)
            return; // the trailing dots
        if (!append_tag(out, out_size, p, len))
            return;
        if (!end)
            return;
        p = end + 1;
    }
}

// The tags of a parsed error answer: those of "error", else those of
// "error_summary". out must be empty.
void tags_of_answer(const cJSON *root, char *out, size_t out_size) {
    if (!cJSON_IsObject(root))
        return;
    tags_of_error(cJSON_GetObjectItemCaseSensitive(root, "error"), out, out_size);
    if (out[0])
        return;
    const cJSON *summary = cJSON_GetObjectItemCaseSensitive(root, "error_summary");
    if (cJSON_IsString(summary) && summary->valuestring)
        tags_of_summary(summary->valuestring, out, out_size);
}

} // namespace

void dbx_json_secure_delete(cJSON *json) {
    if (!json)
        return;
    // cJSON_Delete releases the item and its siblings, so all of them are
    // wiped; cJSON nests at most 1000 levels, which bounds the recursion.
    wipe_json_strings(json);
    cJSON_Delete(json);
}

dbx_json_ptr dbx_json_parse_body(const dbx_resp *resp) {
    if (!resp || !resp->body || resp->body_len == 0)
        return nullptr;
    // The text ends at a zero byte, as it does for every reader of a
    // zero-terminated text (the escaped-U+0000 check among them).
    return dbx_json_ptr(cJSON_ParseWithLength(resp->body, strnlen(resp->body, resp->body_len)));
}

const char *dbx_json_string(const cJSON *obj, const char *name) {
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(obj, name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

double dbx_json_number(const cJSON *obj, const char *name, double fallback) {
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(obj, name);
    return cJSON_IsNumber(item) ? item->valuedouble : fallback;
}

char *dbx_json_print(const cJSON *json) {
    return json ? cJSON_PrintUnformatted(json) : nullptr;
}

void dbx_resp_set_message(dbx_resp *resp, const char *text, int err) {
    if (!resp)
        return;
    if (const char *own = dbx_errno_text(err)) {
        snprintf(resp->message, sizeof(resp->message), "%s", own);
    } else if (err != 0) {
        // This runs on the worker thread: strerror's buffer is shared.
        char why[128];
        snprintf(resp->message, sizeof(resp->message), "%s: %s", text,
                 strerror_r(err, why, sizeof(why)));
    } else
        snprintf(resp->message, sizeof(resp->message), "%s", text);
}

void dbx_resp_set_service_message(const dbx_ctx *ctx, dbx_resp *resp, const char *src,
                                  size_t src_len, size_t limit) {
    if (!resp)
        return;
    resp->message[0] = '\0';
    if (!src)
        return;
    // The whole source is searched before it is cut: a token split by the
    // limit must not leave its first half in the message either.
    if (ctx &&
        (contains(src, src_len, ctx->access_token) || contains(src, src_len, ctx->refresh_token))) {
        snprintf(resp->message, sizeof resp->message, "%s", kWithheld);
        return;
    }
    if (limit > sizeof resp->message - 1)
        limit = sizeof resp->message - 1;
    snprintf(resp->message, sizeof resp->message, "%.*s", static_cast<int>(limit), src);
}

void dbx_resp_clear_message(dbx_resp *resp) {
    if (!resp)
        return;
    resp->message[0] = '\0';
    resp->error_tags[0] = '\0';
}

void dbx_resp_clear(dbx_resp *resp) {
    if (!resp)
        return;
    dbx_resp_free(resp);
    memset(resp, 0, sizeof *resp);
}

void dbx_error_tags(const char *body, size_t body_len, char *out, size_t out_size) {
    if (!out || out_size == 0)
        return;
    out[0] = '\0';
    if (!body || body_len == 0)
        return;
    dbx_json_ptr json(cJSON_ParseWithLength(body, body_len));
    tags_of_answer(json.get(), out, out_size);
}

void dbx_union_tags(const cJSON *node, char *out, size_t out_size) {
    if (!out || out_size == 0)
        return;
    out[0] = '\0';
    tags_of_error(node, out, out_size);
}

void dbx_error_message(const dbx_ctx *ctx, dbx_resp *resp) {
    if (!resp || !resp->body || resp->body_len == 0)
        return;
    dbx_json_ptr json(cJSON_ParseWithLength(resp->body, resp->body_len));
    const cJSON *summary = cJSON_GetObjectItemCaseSensitive(json.get(), "error_summary");
    if (cJSON_IsString(summary) && summary->valuestring)
        dbx_resp_set_service_message(ctx, resp, summary->valuestring, strlen(summary->valuestring),
                                     255);
    else
        dbx_resp_set_service_message(ctx, resp, resp->body, resp->body_len, 200);
    resp->error_tags[0] = '\0';
    tags_of_answer(json.get(), resp->error_tags, sizeof resp->error_tags);
    // A tag is a word of the service's error vocabulary; one that repeats a
    // token is none, and is no more kept than such a message.
    const size_t n = strlen(resp->error_tags);
    if (ctx && (contains(resp->error_tags, n, ctx->access_token) ||
                contains(resp->error_tags, n, ctx->refresh_token)))
        resp->error_tags[0] = '\0';
}
