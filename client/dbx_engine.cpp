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

const char kWrongPart[] = "サービスがファイルの別の部分を送ってきました";
// The tag of a 401 answer to a token that lacks the route's permission.
const char kMissingScope[] = "missing_scope";

// "Wrenfold/<version> (Linux; <machine>)", the machine as uname names it.
const char *user_agent() {
    static const std::string ua = [] {
        struct utsname u;
        const std::string machine = uname(&u) == 0 && u.machine[0] ? u.machine : "unknown";
        return std::string("Wrenfold/") + WF_CLIENT_VERSION + " (Linux; " + machine + ")";
    }();
    return ua.c_str();
}

dbx_code map_curl(CURLcode cc) {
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

dbx_code map_status(long status) {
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

// Grows the body buffer to hold need bytes.
bool grow_body(dbx_xfer *x, size_t need) {
    size_t cap = x->body_cap ? x->body_cap : kBodyStart;
    while (cap < need)
        cap *= 2;
    char *fresh = dbx_grow_wiped(x->body, x->body_len, x->body_cap, cap);
    if (!fresh)
        return false;
    x->body = fresh;
    x->body_cap = cap;
    return true;
}

// A partial answer is wanted only when a range was asked for: from an
// offset on, or a bounded stretch (which may start at 0).
bool range_asked(const dbx_xfer *x) {
    return x->range_start > 0 || x->range_len > 0;
}

size_t offer_to_sink(dbx_xfer *x, const char *data, size_t len, size_t whole) {
    if (x->sink(data, len, x->sink_user) != len) {
        x->sink_failed = 1;
        return 0;
    }
    // The speed limit holds the transfer here, before libcurl reads more;
    // an abort meanwhile ends it (the abort is the reason reported).
    if (dbx_rate_take(x->rate, DBX_RATE_DOWN, len, x->abort))
        return 0;
    return whole;
}

// Whether a 401 answer, described already (dbx_error_message), says that the
// token lacks the route's permission ("missing_scope"). The message then
// names the permission, which says more than the summary's tag.
bool missing_scope(const dbx_ctx *ctx, dbx_resp *resp) {
    const size_t n = sizeof kMissingScope - 1;
    if (strncmp(resp->error_tags, kMissingScope, n) != 0 ||
        (resp->error_tags[n] != '\0' && resp->error_tags[n] != '/'))
        return false;
    const dbx_json_ptr root = dbx_json_parse_body(resp);
    const char *scope =
        dbx_json_string(cJSON_GetObjectItemCaseSensitive(root.get(), "error"), "required_scope");
    if (scope)
        dbx_resp_set_service_message(ctx, resp, scope, strlen(scope), 255);
    return true;
}

} // namespace

char *dbx_grow_wiped(char *old, size_t used, size_t old_cap, size_t cap) {
    char *fresh = static_cast<char *>(malloc(cap));
    if (!fresh)
        return nullptr;
    if (old) {
        memcpy(fresh, old, used);
        OPENSSL_cleanse(old, old_cap);
        free(old);
    }
    return fresh;
}

struct curl_slist *dbx_build_headers(dbx_ctx *ctx, const char *extra, const char *api_arg) {
    if (!ctx || !ctx->access_token)
        return nullptr;
    const size_t cap = strlen(ctx->access_token) + 32;
    dbx_secret_ptr line(static_cast<char *>(malloc(cap)));
    if (!line)
        return nullptr;
    snprintf(line.get(), cap, "Authorization: Bearer %s", ctx->access_token);
    // From here on the list holds the Authorization line: a half-built list
    // is released through the wiping path too.
    dbx_headers_ptr list(curl_slist_append(nullptr, line.get()));
    line.reset();
    if (!list)
        return nullptr;
    // Appending to a non-empty list keeps its head.
    auto append = [&list](const char *text) { return curl_slist_append(list.get(), text); };
    if (extra && !append(extra))
        return nullptr;
    if (api_arg) {
        const size_t arg_cap = strlen(api_arg) + 32;
        dbx_text_ptr arg_line(static_cast<char *>(malloc(arg_cap)));
        if (!arg_line)
            return nullptr;
        snprintf(arg_line.get(), arg_cap, "Dropbox-API-Arg: %s", api_arg);
        if (!append(arg_line.get()))
            return nullptr;
    }
    if (!append("Expect:"))
        return nullptr;
    return list.release();
}

void dbx_setup_request(dbx_ctx *ctx, dbx_xfer *xfer, const char *url, struct curl_slist *headers) {
    CURL *h = ctx->handle;
    curl_easy_reset(h);
    dbx_share_attach(ctx);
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
    xfer->rate = ctx->rate;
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
    if (x->sink && (status == 200 || status == 206) && x->answer_fn && !x->answer_checked) {
        x->answer_checked = 1;
        if (x->answer_fn(x->api_result, x->answer_user) != 0) {
            x->sink_failed = 1;
            return 0;
        }
    }
    if (x->sink && status == 206) {
        if (range_asked(x) && x->range_ok)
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
    const size_t limit = x->body_limit ? x->body_limit : kBodyLimit;
    if (x->body_len + n + 1 > limit) {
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
    const size_t cap = dbx_rate_piece(x->rate, DBX_RATE_UP, size * nmemb);
    size_t got = x->source(buf, cap, x->source_user);
    if (got == static_cast<size_t>(-1)) {
        x->source_aborted = 1;
        return CURL_READFUNC_ABORT;
    }
    if (dbx_rate_take(x->rate, DBX_RATE_UP, got, x->abort))
        return CURL_READFUNC_ABORT;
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

dbx_code dbx_perform(dbx_ctx *ctx, dbx_xfer *xfer, dbx_resp *resp) {
    CURL *h = xfer->handle;
    // Every request of an account waits while the service has asked any of
    // its contexts to wait; an abort during that wait sends nothing.
    if (dbx_gate_pass(ctx) || dbx_abort_raised(xfer->abort)) {
        // Nothing is sent once the hook is raised.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<struct curl_slist *>(nullptr));
        dbx_resp_free(resp);
        resp->status = 0;
        resp->retry_after = 0;
        dbx_resp_clear_message(resp);
        return DBX_ERR_CANCELLED;
    }
    CURLcode cc = curl_easy_perform(h);
    dbx_share_count(ctx);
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
    // Only the account's rate limit holds every request; a collision of
    // writes holds the write that met it (dbx_contention.cpp).
    if (status == 429 && !dbx_rate_limit_body_is_write(resp->body, resp->body_len))
        dbx_gate_close(ctx ? ctx->gate : nullptr, static_cast<double>(resp->retry_after));
    xfer->body = nullptr;
    xfer->body_len = 0;
    xfer->body_cap = 0;
    xfer->api_result = nullptr;
    dbx_resp_clear_message(resp);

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
    if (status == 200 || (status == 206 && range_asked(xfer)))
        return DBX_OK;
    const dbx_code rc = map_status(status);
    // The record's rule is "message empty after a success", so other 2xx
    // answers do not get one either.
    if (rc != DBX_OK)
        dbx_error_message(ctx, resp);
    // Told apart here, so that no caller refreshes the token for it or takes
    // it for refused credentials.
    if (rc == DBX_ERR_AUTH && missing_scope(ctx, resp))
        return DBX_ERR_MISSING_SCOPE;
    return rc;
}

void dbx_free_headers(struct curl_slist *headers) {
    for (struct curl_slist *item = headers; item; item = item->next) {
        if (item->data)
            OPENSSL_cleanse(item->data, strlen(item->data));
    }
    curl_slist_free_all(headers);
}
