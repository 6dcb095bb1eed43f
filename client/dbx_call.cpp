// The three kinds of call (RPC, content, token endpoint), the token check and
// refresh, and the retry loop of RPC calls.
#include "client/dbx_internal.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

// Sends requests on the context's one curl handle and turns the outcome into a dbx_code. The RPC
// and content calls share a path: format the address, make sure of a token, build the headers,
// fill a dbx_xfer, set the handle's options and perform. RPC calls repeat it for as long as
// dbx_resend_after says so, while content calls run once and leave resending to their caller.
// Token requests skip the token check, because a refresh itself goes through them.
constexpr size_t kUrlSize = 512;
// Resends after the first try, so a call is sent up to four times, not counting a resend after a
// token refresh.
constexpr int kMaxRetries = 3;
// In seconds. When a longer wait is asked for, the call ends with its error instead of blocking.
constexpr int32_t kLongestWait = 300;
// An access token is renewed when less than this is left of it.
constexpr int64_t kRefreshMargin = 120;

// Zeroes without freeing, for a record on entry that may hold anything. A record already filled by
// a request needs dbx_resp_free instead, or its body leaks.
void clear_resp(dbx_resp *resp) {
    memset(resp, 0, sizeof *resp);
}

} // namespace

int dbx_format_url(char *out, size_t out_size, const char *origin, const char *path) {
    if (!out || !origin || !path || out_size == 0)
        return -1;
    // snprintf returns the full length even when it cuts: for a 512-byte buffer 511 characters
    // fit, and 512 are refused because the terminator has no room.
    int n = snprintf(out, out_size, "%s%s", origin, path);
    // A cut address would send the request somewhere else.
    return n < 0 || static_cast<size_t>(n) >= out_size ? -1 : 0;
}

dbx_code dbx_ensure_token(dbx_ctx *ctx, dbx_resp *resp) {
    if (!ctx || !resp)
        return DBX_ERR_INTERNAL;
    // Another context of a shared token may have renewed it meanwhile.
    const dbx_code rc = dbx_token_share_sync(ctx);
    if (rc != DBX_OK)
        return rc;
    // The token is used as it is when nothing could replace it or when its expiry is unknown (0).
    // Otherwise the margin decides: with expires_at = 10000 it still serves at 9879 and is renewed
    // from 9880 on.
    if (ctx->access_token &&
        (!ctx->refresh_token || ctx->expires_at == 0 ||
         static_cast<int64_t>(time(nullptr)) < ctx->expires_at - kRefreshMargin))
        return DBX_OK;
    return dbx_refresh(ctx, resp);
}

// Decides after a failed send whether to go again: 1 means send now, any wait being over; 0 means
// stop, with *rc as the call's result. *rc may change on the way, to the code of a failed refresh
// or to DBX_ERR_CANCELLED.
int dbx_resend_after(dbx_ctx *ctx, int retry, dbx_resend *state, dbx_code *rc, dbx_resp *resp) {
    if (*rc == DBX_ERR_AUTH && ctx->refresh_token && !state->refreshed) {
        // A resend after a refresh is not a new attempt.
        dbx_resp_free(resp);
        *rc = dbx_refresh(ctx, resp);
        if (*rc != DBX_OK)
            return 0;
        // One refresh per call: if the service refuses the new token as well, the next pass skips
        // this branch instead of refreshing forever.
        state->refreshed = 1;
        return 1;
    }
    // A write refused for contention was not carried out: it is sent again
    // after its own back-off even by a call without retries.
    const bool contention = state->write && dbx_is_write_contention(resp);
    // Contention lifts the need for `retry`, but the code must be a transient one in either case.
    if ((!retry && !contention) || !dbx_code_transient(*rc))
        return 0;
    const int limit = contention ? kDbxWriteRetries : kMaxRetries;
    // Contention has its own schedule, counted from 1. Otherwise the service's wait goes first,
    // and without one the waits double: attempts 0, 1 and 2 give 1, 2 and 4 seconds.
    const int32_t wait = contention ? dbx_write_wait(state->attempt + 1, resp->retry_after)
                         : resp->retry_after > 0 ? resp->retry_after
                                                 : (1 << state->attempt);
    // Stops with *rc and resp untouched, so the caller still sees the failure and the wait the
    // service asked for.
    if (wait > kLongestWait || state->attempt == limit)
        return 0;
    // Counted before the notice, so that the first resend shows as 1 of the limit.
    state->attempt++;
    char notice[512];
    snprintf(notice, sizeof notice, "再試行します（%u 秒後、%d/%d）: %s\n",
             static_cast<unsigned>(wait), state->attempt, limit, dbx_strerror(*rc));
    dbx_notice(notice);
    // A wait may last minutes; an abort ends it, and the call with it. A
    // shared gate holds the resend for the service's wait already; a
    // watched context counts the wait down second by second.
    const int reason = *rc == DBX_ERR_RATE_LIMIT ? DBX_WAIT_RATE_LIMIT : DBX_WAIT_RETRY;
    const bool aborted = dbx_gate_covers(ctx, *rc, resp) ? false
                         : ctx->wait_fn ? dbx_wait_steps(ctx, static_cast<double>(wait), reason)
                                        : dbx_sleep_ctx(ctx, static_cast<double>(wait));
    // The answer and message of the failed try go, so that a cancelled call does not carry the
    // text of an older error.
    if (aborted) {
        dbx_resp_free(resp);
        dbx_resp_clear_message(resp);
        *rc = DBX_ERR_CANCELLED;
        return 0;
    }
    return 1;
}

dbx_code dbx_rpc(dbx_ctx *ctx, const char *path, const char *arg, int retry, dbx_resp *resp) {
    return dbx_rpc_with(ctx, nullptr, path, arg, retry, resp);
}

dbx_code dbx_rpc_with(dbx_ctx *ctx, const dbx_rpc_opts *opts, const char *path, const char *arg,
                      int retry, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    clear_resp(resp);
    char url[kUrlSize];
    const char *origin = opts && opts->origin ? opts->origin : dbx_api_origin();
    if (!ctx || !path || dbx_format_url(url, sizeof url, origin, path) != 0)
        return DBX_ERR_INTERNAL;
    // A call without an argument still sends a JSON body, the literal null.
    const char *body = arg ? arg : "null";
    // Lives outside the loop, so the attempt count and the one allowed refresh hold for the whole
    // call.
    dbx_resend resend{};
    resend.write = dbx_route_is_write(path) ? 1 : 0;
    for (;;) {
        dbx_resp_free(resp);
        // Asked on each pass, since a wait may have used up the token's life. The headers are
        // built after it for the same reason.
        dbx_code rc = dbx_ensure_token(ctx, resp);
        if (rc != DBX_OK)
            return rc;
        dbx_headers_ptr headers(dbx_build_headers(ctx, "Content-Type: application/json", nullptr));
        if (!headers)
            return DBX_ERR_INTERNAL;
        dbx_xfer xfer;
        memset(&xfer, 0, sizeof xfer);
        xfer.body_limit = opts ? opts->body_limit : 0;
        dbx_setup_request(ctx, &xfer, url, headers.get());
        // libcurl keeps this pointer and does not copy the text, so body must stay valid until
        // dbx_perform returns.
        curl_easy_setopt(ctx->handle, CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(ctx->handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(strlen(body)));
        rc = dbx_perform(ctx, &xfer, resp);
        // The handle needs the list up to the end of the transfer and no longer; released here, it
        // is not held through a wait.
        headers.reset();
        if (rc == DBX_OK || !dbx_resend_after(ctx, retry, &resend, &rc, resp))
            return rc;
    }
}

dbx_code dbx_rpc_read(dbx_ctx *ctx, const char *path, const char *arg, int retry, dbx_read_fn read,
                      void *out, dbx_resp *resp) {
    dbx_code rc = dbx_rpc(ctx, path, arg, retry, resp);
    if (rc != DBX_OK)
        return rc;
    {
        // The parsed tree dies at the end of this block, so read must copy into out whatever it
        // wants to keep. Its code becomes the result of the call.
        const dbx_json_ptr answer = dbx_json_parse_body(resp);
        rc = read(answer.get(), out);
    }
    dbx_resp_clear(resp);
    return rc;
}

namespace {

// What both content calls do before their own options: the checks, the
// address, a fresh token and the header list with the call's argument.
// have_callback says whether the caller's source or sink was given.
dbx_code content_prepare(dbx_ctx *ctx, const char *path, const char *api_arg, bool have_callback,
                         const char *content_type, char (&url)[kUrlSize], dbx_headers_ptr *headers,
                         dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    // Comes before the other checks, so that resp is a valid empty record whichever of them fails.
    clear_resp(resp);
    if (!ctx || !path || !api_arg || !have_callback)
        return DBX_ERR_INTERNAL;
    // url is a reference to the whole array, so sizeof gives its 512 bytes and not the size of a
    // pointer.
    if (dbx_format_url(url, sizeof url, dbx_content_origin(), path) != 0)
        return DBX_ERR_INTERNAL;
    const dbx_code rc = dbx_ensure_token(ctx, resp);
    if (rc != DBX_OK)
        return rc;
    // Has to follow the token check: the headers are built from ctx, whose token the check may
    // have just replaced.
    headers->reset(dbx_build_headers(ctx, content_type, api_arg));
    return *headers ? DBX_OK : DBX_ERR_INTERNAL;
}

} // namespace

// Sends the body once, pulling it from source. Nothing here rewinds the source, so a caller that
// tries again must set it back to the start first.
dbx_code dbx_content_upload(dbx_ctx *ctx, const char *path, const char *api_arg,
                            dbx_source_fn source, void *source_user, int64_t size,
                            dbx_progress_fn progress, void *progress_user, dbx_resp *resp) {
    char url[kUrlSize];
    dbx_headers_ptr headers;
    const dbx_code rc =
        content_prepare(ctx, path, api_arg, source != nullptr,
                        "Content-Type: application/octet-stream", url, &headers, resp);
    if (rc != DBX_OK)
        return rc;
    dbx_xfer xfer;
    // The handle gets a pointer to this record for its callbacks, so it must live until
    // dbx_perform returns, as it does on this stack frame.
    memset(&xfer, 0, sizeof xfer);
    xfer.source = source;
    xfer.source_user = source_user;
    xfer.progress = progress;
    xfer.progress_user = progress_user;
    xfer.progress_upload = 1;
    dbx_setup_request(ctx, &xfer, url, headers.get());
    // A POST without POSTFIELDS makes libcurl take the body from the read callback.
    curl_easy_setopt(ctx->handle, CURLOPT_POST, 1L);
    curl_easy_setopt(ctx->handle, CURLOPT_READFUNCTION, dbx_read_cb);
    curl_easy_setopt(ctx->handle, CURLOPT_READDATA, &xfer);
    // The _LARGE form takes a 64-bit size. Without a size libcurl would not know the length in
    // advance and would send the body chunked.
    curl_easy_setopt(ctx->handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    return dbx_perform(ctx, &xfer, resp);
}

dbx_code dbx_content_download(dbx_ctx *ctx, const char *path, const char *api_arg, double offset,
                              dbx_sink_fn sink, void *sink_user, dbx_progress_fn progress,
                              void *progress_user, dbx_resp *resp) {
    return dbx_content_download_checked(ctx, path, api_arg, offset, sink, sink_user, nullptr,
                                        nullptr, progress, progress_user, resp);
}

dbx_code dbx_content_download_checked(dbx_ctx *ctx, const char *path, const char *api_arg,
                                      double offset, dbx_sink_fn sink, void *sink_user,
                                      int (*answer_fn)(const char *api_result, void *user),
                                      void *answer_user, dbx_progress_fn progress,
                                      void *progress_user, dbx_resp *resp) {
    // The zero is the length, meaning everything from offset to the end.
    const dbx_fetch fetch{offset,    0,           sink,     sink_user,
                          answer_fn, answer_user, progress, progress_user};
    return dbx_content_fetch(ctx, path, api_arg, &fetch, resp);
}

dbx_code dbx_content_fetch(dbx_ctx *ctx, const char *path, const char *api_arg,
                           const dbx_fetch *fetch, dbx_resp *resp) {
    char url[kUrlSize];
    dbx_headers_ptr headers;
    // The test of fetch travels as have_callback, so after DBX_OK both fetch and its sink are
    // known to be set.
    const dbx_code rc =
        content_prepare(ctx, path, api_arg, fetch && fetch->sink, nullptr, url, &headers, resp);
    if (rc != DBX_OK)
        return rc;
    dbx_xfer xfer;
    memset(&xfer, 0, sizeof xfer);
    xfer.sink = fetch->sink;
    xfer.sink_user = fetch->sink_user;
    xfer.answer_fn = fetch->answer_fn;
    xfer.answer_user = fetch->answer_user;
    xfer.progress = fetch->progress;
    xfer.progress_user = fetch->progress_user;
    xfer.range_start = fetch->offset;
    // A negative length counts as none, which leaves the range open at its end.
    xfer.range_len = fetch->length > 0 ? fetch->length : 0;
    xfer.skip_left = fetch->offset;
    dbx_setup_request(ctx, &xfer, url, headers.get());
    // The argument went into the headers, so the POST has an empty body.
    curl_easy_setopt(ctx->handle, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(ctx->handle, CURLOPT_POSTFIELDSIZE, 0L);
    // An empty value removes the type libcurl would give a POST. The list
    // head stays the same when appending to a non-empty list.
    if (!curl_slist_append(headers.get(), "Content-Type:"))
        return DBX_ERR_INTERNAL;
    char range[96] = "";
    // Both ends of a byte range are inclusive, hence the -1: offset 100 with length 50 asks for
    // bytes=100-149. %.0f prints the doubles without fraction or exponent. With offset 0 and no
    // length, no Range header is sent.
    if (xfer.range_len > 0)
        snprintf(range, sizeof range, "Range: bytes=%.0f-%.0f", xfer.range_start,
                 xfer.range_start + xfer.range_len - 1);
    else if (xfer.range_start > 0)
        snprintf(range, sizeof range, "Range: bytes=%.0f-", xfer.range_start);
    if (range[0] && !curl_slist_append(headers.get(), range))
        return DBX_ERR_INTERNAL;
    // Hands over the list with the added lines in it; the list must stay alive until dbx_perform
    // returns.
    curl_easy_setopt(ctx->handle, CURLOPT_HTTPHEADER, headers.get());
    return dbx_perform(ctx, &xfer, resp);
}

// Posts a form to the token endpoint, with the content type as the one header built here. It
// neither checks the token nor resends, so dbx_refresh_alone can use it without calling itself
// again.
dbx_code dbx_token_request(dbx_ctx *ctx, const char *form, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    clear_resp(resp);
    char url[kUrlSize];
    if (!ctx || !form || dbx_format_url(url, sizeof url, dbx_api_origin(), "/oauth2/token") != 0)
        return DBX_ERR_INTERNAL;
    dbx_headers_ptr headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
    if (!headers)
        return DBX_ERR_INTERNAL;
    dbx_xfer xfer;
    memset(&xfer, 0, sizeof xfer);
    dbx_setup_request(ctx, &xfer, url, headers.get());
    curl_easy_setopt(ctx->handle, CURLOPT_POSTFIELDS, form);
    curl_easy_setopt(ctx->handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(strlen(form)));
    dbx_code rc = dbx_perform(ctx, &xfer, resp);
    // The form holds secrets and the caller wipes it next.
    curl_easy_setopt(ctx->handle, CURLOPT_POSTFIELDS, static_cast<const char *>(nullptr));
    if (rc == DBX_ERR_BAD_REQUEST && resp->body) {
        dbx_json_ptr parsed(cJSON_ParseWithLength(resp->body, resp->body_len));
        const cJSON *error = cJSON_GetObjectItemCaseSensitive(parsed.get(), "error");
        if (cJSON_IsString(error) && error->valuestring) {
            dbx_resp_set_service_message(ctx, resp, error->valuestring, strlen(error->valuestring),
                                         255);
            // This tag means that the code or refresh token is no longer accepted, so it is
            // reported as an authorization failure. Other tags stay DBX_ERR_BAD_REQUEST with the
            // tag as message.
            if (strcmp(error->valuestring, "invalid_grant") == 0)
                rc = DBX_ERR_AUTH;
        }
    }
    return rc;
}

dbx_code dbx_refresh(dbx_ctx *ctx, dbx_resp *resp) {
    // A shared token is renewed through its share. A NULL ctx or resp falls through to
    // dbx_refresh_alone, which checks for both.
    if (ctx && ctx->token_share && resp)
        return dbx_token_share_refresh(ctx, resp);
    return dbx_refresh_alone(ctx, resp);
}

dbx_code dbx_refresh_alone(dbx_ctx *ctx, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    clear_resp(resp);
    // Without a refresh token or key there is nothing to send, and the caller gets the same code
    // as for a refused token.
    if (!ctx || !ctx->refresh_token || !ctx->app_key)
        return DBX_ERR_AUTH;
    const dbx_secret_ptr token(dbx_urlencode(ctx->refresh_token));
    const dbx_text_ptr key(dbx_urlencode(ctx->app_key));
    if (!token || !key)
        return DBX_ERR_INTERNAL;
    // The fixed text takes 50 characters and the terminator one, so 64 covers both on top of the
    // two escaped values.
    const size_t cap = strlen(token.get()) + strlen(key.get()) + 64;
    const dbx_secret_ptr form(static_cast<char *>(malloc(cap)));
    if (!form)
        return DBX_ERR_INTERNAL;
    snprintf(form.get(), cap, "grant_type=refresh_token&refresh_token=%s&client_id=%s", token.get(),
             key.get());
    dbx_code rc = dbx_token_request(ctx, form.get(), resp);
    if (rc != DBX_OK)
        return rc;
    {
        dbx_json_ptr parsed(cJSON_ParseWithLength(resp->body, resp->body_len));
        const cJSON *access = cJSON_GetObjectItemCaseSensitive(parsed.get(), "access_token");
        const cJSON *expires = cJSON_GetObjectItemCaseSensitive(parsed.get(), "expires_in");
        if (cJSON_IsString(access) && access->valuestring) {
            int64_t seconds = 0;
            // Anything but a finite number below 1e15 in size leaves seconds at 0; the bound keeps
            // the cast and the sum below within int64_t.
            if (cJSON_IsNumber(expires) && std::isfinite(expires->valuedouble) &&
                std::fabs(expires->valuedouble) < 1e15)
                seconds = static_cast<int64_t>(std::trunc(expires->valuedouble));
            // 14400.7 becomes 14400 seconds from now. Zero or less is stored as 0, the unknown
            // expiry, which dbx_ensure_token does not renew by time; a refused call then triggers
            // the refresh.
            const int64_t at = seconds > 0 ? static_cast<int64_t>(time(nullptr)) + seconds : 0;
            rc = dbx_ctx_store_token(ctx, access->valuestring, at) == 0 ? DBX_OK : DBX_ERR_INTERNAL;
        } else {
            rc = DBX_ERR_BAD_RESPONSE;
        }
    }
    // The answer held the new access token.
    dbx_resp_free(resp);
    return rc;
}
