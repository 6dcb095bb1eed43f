// The request engine: header list, handle set-up, the four libcurl callbacks,
// perform-and-map, and the wiping release of header lists.
#include "client/dbx_internal.h"

#include <cjson/cJSON.h>
#include <openssl/crypto.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/utsname.h>

#include <string>

namespace {

// Bodies kept in memory stay below this size (with their terminating zero).
constexpr size_t kBodyLimit = 16u * 1024u * 1024u;
constexpr size_t kBodyStart = 8192;

const char kWithheld[] = "(秘密情報を含むため省略)";
const char kWrongPart[] = "サービスがファイルの別の部分を送ってきました";

// "Wrenfold/<version> (Linux; <machine>)", the machine as uname names it.
const char *user_agent() {
    static const std::string ua = [] {
        struct utsname u;
        const std::string machine = uname(&u) == 0 && u.machine[0] ? u.machine : "unknown";
        return std::string("Wrenfold/") + WF_CLIENT_VERSION + " (Linux; " + machine + ")";
    }();
    return ua.c_str();
}

bool contains(const char *hay, size_t hay_len, const char *needle) {
    if (!hay || !needle || !*needle)
        return false;
    return memmem(hay, hay_len, needle, strlen(needle)) != nullptr;
}

int map_curl(CURLcode cc) {
    switch (cc) {
    case CURLE_WRITE_ERROR:
        return DBX_ERR_BAD_RESPONSE;
    case CURLE_OUT_OF_MEMORY:
        return DBX_ERR_INTERNAL;
    case CURLE_OPERATION_TIMEDOUT:
        return DBX_ERR_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return DBX_ERR_TLS;
    case CURLE_ABORTED_BY_CALLBACK:
        return DBX_ERR_CANCELLED;
    default:
        return DBX_ERR_NETWORK;
    }
}

int map_status(long status) {
    if (status >= 200 && status <= 299)
        return DBX_OK;
    switch (status) {
    case 400:
        return DBX_ERR_BAD_REQUEST;
    case 401:
        return DBX_ERR_AUTH;
    case 403:
        return DBX_ERR_FORBIDDEN;
    case 409:
        return DBX_ERR_CONFLICT;
    case 429:
        return DBX_ERR_RATE_LIMIT;
    default:
        return status >= 500 ? DBX_ERR_SERVER : DBX_ERR_BAD_RESPONSE;
    }
}

// Grows the body buffer to hold need bytes. The old buffer may already hold
// tokens, so it is copied and wiped instead of handed to realloc, which would
// release it unwiped.
bool grow_body(dbx_xfer *x, size_t need) {
    size_t cap = x->body_cap ? x->body_cap : kBodyStart;
    while (cap < need)
        cap *= 2;
    char *fresh = static_cast<char *>(malloc(cap));
    if (!fresh)
        return false;
    if (x->body) {
        memcpy(fresh, x->body, x->body_len);
        OPENSSL_cleanse(x->body, x->body_cap);
        free(x->body);
    }
    x->body = fresh;
    x->body_cap = cap;
    return true;
}

size_t offer_to_sink(dbx_xfer *x, const char *data, size_t len, size_t whole) {
    if (x->sink(data, len, x->sink_user) == len)
        return whole;
    x->sink_failed = 1;
    return 0;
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

} // namespace

void dbx_json_secure_delete(cJSON *json) {
    if (!json)
        return;
    // cJSON_Delete releases the item and its siblings, so all of them are
    // wiped; cJSON nests at most 1000 levels, which bounds the recursion.
    wipe_json_strings(json);
    cJSON_Delete(json);
}

void dbx_set_message(const dbx_ctx *ctx, dbx_resp *resp, const char *src, size_t src_len,
                     size_t limit) {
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

struct curl_slist *dbx_build_headers(dbx_ctx *ctx, const char *extra, const char *api_arg) {
    if (!ctx || !ctx->access_token)
        return nullptr;
    size_t cap = strlen(ctx->access_token) + 32;
    char *line = static_cast<char *>(malloc(cap));
    if (!line)
        return nullptr;
    snprintf(line, cap, "Authorization: Bearer %s", ctx->access_token);
    struct curl_slist *list = curl_slist_append(nullptr, line);
    OPENSSL_cleanse(line, cap);
    free(line);
    if (!list)
        return nullptr;
    struct curl_slist *grown;
    if (extra) {
        grown = curl_slist_append(list, extra);
        if (!grown)
            goto fail;
        list = grown;
    }
    if (api_arg) {
        size_t arg_cap = strlen(api_arg) + 32;
        char *arg_line = static_cast<char *>(malloc(arg_cap));
        if (!arg_line)
            goto fail;
        snprintf(arg_line, arg_cap, "Dropbox-API-Arg: %s", api_arg);
        grown = curl_slist_append(list, arg_line);
        free(arg_line);
        if (!grown)
            goto fail;
        list = grown;
    }
    grown = curl_slist_append(list, "Expect:");
    if (!grown)
        goto fail;
    return grown;
fail:
    // The list already holds the Authorization line.
    dbx_free_headers(list);
    return nullptr;
}

void dbx_setup_request(dbx_ctx *ctx, dbx_xfer *xfer, const char *url, struct curl_slist *headers) {
    CURL *h = ctx->handle;
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_CAINFO, ctx->ca_path);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_TLS13_CIPHERS,
                     "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384");
    curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "ECDHE+CHACHA20:ECDHE+AESGCM");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 250L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent());
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    // Uploads read the file in 256 KiB pieces instead of libcurl's 64 KiB: fewer reads, read
    // callbacks and hasher calls per file, measurably less CPU on the sending thread. (A larger
    // receive buffer bought nothing: the TLS layer hands over one 16 KiB record at a time.)
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024L);
    if (ctx->abort) {
        // Sockets go through the hook, so that raising it can shut them down
        // from another thread.
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, dbx_abort_open_cb);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, ctx->abort);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, dbx_abort_close_cb);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, ctx->abort);
    }
    xfer->handle = h;
    xfer->abort = ctx->abort;
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dbx_write_cb);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, xfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, dbx_header_cb);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, xfer);
    // With an abort hook every request has the transfer callback, which
    // checks the hook at least once a second.
    if (xfer->progress || xfer->abort) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, dbx_progress_cb);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, xfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
}

size_t dbx_write_cb(char *data, size_t size, size_t nmemb, void *userdata) {
    dbx_xfer *x = static_cast<dbx_xfer *>(userdata);
    size_t n = size * nmemb;
    long status = 0;
    if (x->handle)
        curl_easy_getinfo(x->handle, CURLINFO_RESPONSE_CODE, &status);
    if (x->sink && status == 206) {
        if (x->range_start > 0 && x->range_ok)
            return offer_to_sink(x, data, n, n);
        x->range_refused = 1;
        return 0;
    }
    if (x->sink && status == 200) {
        size_t skip = 0;
        if (x->skip_left > 0) {
            skip = x->skip_left < static_cast<double>(n) ? static_cast<size_t>(x->skip_left) : n;
            x->skip_left -= static_cast<double>(skip);
        }
        if (skip == n)
            return n;
        return offer_to_sink(x, data + skip, n - skip, n);
    }
    // Error bodies (and every ordinary answer) are collected, never sunk.
    if (x->body_len + n + 1 > kBodyLimit) {
        x->body_overflow = 1;
        return 0;
    }
    if (x->body_len + n + 1 > x->body_cap && !grow_body(x, x->body_len + n + 1))
        return 0;
    memcpy(x->body + x->body_len, data, n);
    x->body_len += n;
    x->body[x->body_len] = '\0';
    return n;
}

size_t dbx_header_cb(char *data, size_t size, size_t nmemb, void *userdata) {
    dbx_xfer *x = static_cast<dbx_xfer *>(userdata);
    size_t n = size * nmemb;
    if (n >= 23 && strncasecmp(data, "Content-Range: bytes ", 21) == 0) {
        char digits[32];
        size_t taken = 0;
        for (size_t i = 21; i < n && taken < 31 && data[i] != '-'; i++)
            digits[taken++] = data[i];
        digits[taken] = '\0';
        x->range_ok = taken > 0 && strtod(digits, nullptr) == x->range_start;
    }
    if (n >= 20 && strncasecmp(data, "Dropbox-API-Result:", 19) == 0) {
        size_t start = 19;
        while (start < n && (data[start] == ' ' || data[start] == '\t'))
            start++;
        size_t end = n;
        while (end > start &&
               (data[end - 1] == '\r' || data[end - 1] == '\n' || data[end - 1] == ' '))
            end--;
        free(x->api_result);
        x->api_result = static_cast<char *>(malloc(end - start + 1));
        if (x->api_result) {
            memcpy(x->api_result, data + start, end - start);
            x->api_result[end - start] = '\0';
        }
    }
    return n;
}

size_t dbx_read_cb(char *buf, size_t size, size_t nmemb, void *userdata) {
    dbx_xfer *x = static_cast<dbx_xfer *>(userdata);
    size_t got = x->source(buf, size * nmemb, x->source_user);
    if (got == static_cast<size_t>(-1)) {
        x->source_aborted = 1;
        return CURL_READFUNC_ABORT;
    }
    return got;
}

int dbx_progress_cb(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                    curl_off_t ulnow) {
    dbx_xfer *x = static_cast<dbx_xfer *>(userdata);
    if (dbx_abort_raised(x->abort))
        return 1;
    if (!x->progress)
        return 0;
    if (x->progress_upload)
        return x->progress(x->progress_user, static_cast<double>(ulnow),
                           static_cast<double>(ultotal));
    return x->progress(x->progress_user, static_cast<double>(dlnow), static_cast<double>(dltotal));
}

int dbx_perform(dbx_ctx *ctx, dbx_xfer *xfer, dbx_resp *resp) {
    CURL *h = xfer->handle;
    if (dbx_abort_raised(xfer->abort)) {
        // Nothing is sent once the hook is raised.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<struct curl_slist *>(nullptr));
        dbx_resp_free(resp);
        resp->status = 0;
        resp->retry_after = 0;
        resp->message[0] = '\0';
        return DBX_ERR_CANCELLED;
    }
    CURLcode cc = curl_easy_perform(h);
    // The caller wipes the header list right after; the handle must not
    // point at it any more.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<struct curl_slist *>(nullptr));
    curl_off_t retry_after = 0;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &retry_after);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    dbx_resp_free(resp);
    // A wait too long for 32 bits stays too long (it ends a retry loop)
    // instead of wrapping around to a short or negative one.
    resp->retry_after = retry_after > INT32_MAX
                            ? INT32_MAX
                            : static_cast<int32_t>(retry_after < 0 ? 0 : retry_after);
    resp->status = static_cast<int32_t>(status);
    resp->body = xfer->body;
    resp->body_len = xfer->body_len;
    resp->api_result = xfer->api_result;
    xfer->body = nullptr;
    xfer->body_len = 0;
    xfer->body_cap = 0;
    xfer->api_result = nullptr;
    resp->message[0] = '\0';

    // Whatever broke the request off after an abort, the abort is why.
    if (cc != CURLE_OK && dbx_abort_raised(xfer->abort))
        return DBX_ERR_CANCELLED;
    if (xfer->sink_failed || xfer->source_aborted)
        return DBX_ERR_FILE_IO;
    if (xfer->body_overflow)
        return DBX_ERR_BAD_RESPONSE;
    if (xfer->range_refused) {
        snprintf(resp->message, sizeof resp->message, "%s", kWrongPart);
        return DBX_ERR_BAD_RESPONSE;
    }
    if (cc != CURLE_OK) {
        snprintf(resp->message, sizeof resp->message, "%s", curl_easy_strerror(cc));
        return map_curl(cc);
    }
    if (status == 200 || (status == 206 && xfer->range_start > 0))
        return DBX_OK;
    int rc = map_status(status);
    // The record's rule is "message empty after a success", so other 2xx
    // answers do not get one either.
    if (rc != DBX_OK)
        dbx_error_message(ctx, resp);
    return rc;
}

void dbx_error_message(const dbx_ctx *ctx, dbx_resp *resp) {
    if (!resp || !resp->body || resp->body_len == 0)
        return;
    cJSON *json = cJSON_ParseWithLength(resp->body, resp->body_len);
    const cJSON *summary = cJSON_GetObjectItemCaseSensitive(json, "error_summary");
    if (cJSON_IsString(summary) && summary->valuestring)
        dbx_set_message(ctx, resp, summary->valuestring, strlen(summary->valuestring), 255);
    else
        dbx_set_message(ctx, resp, resp->body, resp->body_len, 200);
    dbx_json_secure_delete(json);
}

void dbx_free_headers(struct curl_slist *headers) {
    for (struct curl_slist *item = headers; item; item = item->next) {
        if (item->data)
            OPENSSL_cleanse(item->data, strlen(item->data));
    }
    curl_slist_free_all(headers);
}
