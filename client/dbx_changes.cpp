// Listings with options and the change feed: a folder's cursor, the changes
// since a cursor, and the long poll on the notify host.
#include "client/dbx_ops.h"

#include "client/dbx_files_internal.h"

#include <cmath>
#include <string.h>

#include <cjson/cJSON.h>

namespace {

constexpr int kDefaultPage = 200;
constexpr int kLargestPage = 2000;
constexpr int kShortestPoll = 30;
constexpr int kLongestPoll = 480;
// Beyond timeout and jitter: connection set-up and a slow answer.
constexpr long kPollMargin = 30;

const dbx_list_opts kNoOpts = {0, 0, 0, 0};

char *listing_arg(const char *path, const dbx_list_opts &o) {
    const int limit = o.page_size <= 0             ? kDefaultPage
                      : o.page_size > kLargestPage ? kLargestPage
                                                   : o.page_size;
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "path", path ? path : "") ||
        !cJSON_AddBoolToObject(arg.get(), "recursive", o.recursive ? 1 : 0) ||
        !cJSON_AddBoolToObject(arg.get(), "include_deleted", o.include_deleted ? 1 : 0) ||
        !cJSON_AddNumberToObject(arg.get(), "limit", limit))
        return nullptr;
    return dbx_json_print(arg.get());
}

int clamp_timeout(int timeout) {
    return timeout < kShortestPoll  ? kShortestPoll
           : timeout > kLongestPoll ? kLongestPoll
                                    : timeout;
}

char *poll_arg(const char *cursor, int timeout) {
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "cursor", cursor) ||
        !cJSON_AddNumberToObject(arg.get(), "timeout", timeout))
        return nullptr;
    return dbx_json_print(arg.get());
}

// Reads the answer of get_latest_cursor into *(char **)out, a new text.
dbx_code read_cursor(const cJSON *root, void *out) {
    const char *cursor = dbx_json_string(root, "cursor");
    if (!cursor || !*cursor)
        return DBX_ERR_BAD_RESPONSE;
    char **copy = static_cast<char **>(out);
    *copy = strdup(cursor);
    return *copy ? DBX_OK : DBX_ERR_INTERNAL;
}

// Reads a poll's answer into out; false when "changes" is not a boolean.
bool read_poll(const dbx_resp &resp, dbx_poll *out) {
    dbx_json_ptr root = dbx_json_parse_body(&resp);
    const cJSON *changes = cJSON_GetObjectItemCaseSensitive(root.get(), "changes");
    if (!cJSON_IsBool(changes))
        return false;
    out->changes = cJSON_IsTrue(changes) ? 1 : 0;
    const double backoff = dbx_json_number(root.get(), "backoff", 0);
    // A wait longer than a day is taken as a day: the caller still waits, and
    // an absurd number cannot overflow.
    out->backoff = !(backoff > 0)    ? 0
                   : backoff > 86400 ? 86400
                                     : static_cast<int>(std::ceil(backoff));
    return true;
}

// The caller's side of a paged call.
struct paged_call {
    dbx_list_fn fn;
    dbx_list_page_fn stop;
    void *user;
    char **out_cursor;
    int *out_stopped;
    dbx_resp *resp;
};

// Clears the outputs of a paged call and runs its pages from the request of
// route with arg (NULL: no memory, or a missing argument).
dbx_code run_listing(dbx_ctx *ctx, const char *route, const char *arg, int retry,
                     const paged_call &c) {
    int stopped = 0, pages = 0;
    int *st = c.out_stopped ? c.out_stopped : &stopped;
    *st = 0;
    if (c.out_cursor)
        *c.out_cursor = nullptr;
    if (!c.resp)
        return DBX_ERR_INTERNAL;
    memset(c.resp, 0, sizeof *c.resp);
    if (!arg)
        return DBX_ERR_INTERNAL;
    const dbx_pager pager = {route, arg, retry, DBX_PAGE_DELETED, c.fn, c.stop, c.user};
    return dbx_list_run(ctx, &pager, &pages, st, c.out_cursor, c.resp);
}

} // namespace

dbx_code dbx_list_folder_opts(dbx_ctx *ctx, const char *path, const dbx_list_opts *opts,
                              dbx_list_fn fn, dbx_list_page_fn stop, void *user, char **out_cursor,
                              int *out_stopped, dbx_resp *resp) {
    const dbx_list_opts &o = opts ? *opts : kNoOpts;
    const dbx_text_ptr body(listing_arg(path, o));
    const paged_call call = {fn, stop, user, out_cursor, out_stopped, resp};
    return run_listing(ctx, "/2/files/list_folder", body.get(), o.no_retry ? 0 : 1, call);
}

dbx_code dbx_latest_cursor(dbx_ctx *ctx, const char *path, const dbx_list_opts *opts,
                           char **out_cursor, dbx_resp *resp) {
    if (out_cursor)
        *out_cursor = nullptr;
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!out_cursor)
        return DBX_ERR_INTERNAL;
    const dbx_list_opts &o = opts ? *opts : kNoOpts;
    const dbx_text_ptr body(listing_arg(path, o));
    if (!body)
        return DBX_ERR_INTERNAL;
    return dbx_rpc_read(ctx, "/2/files/list_folder/get_latest_cursor", body.get(),
                        o.no_retry ? 0 : 1, read_cursor, out_cursor, resp);
}

dbx_code dbx_list_changes(dbx_ctx *ctx, const char *cursor, const dbx_list_opts *opts,
                          dbx_list_fn fn, dbx_list_page_fn stop, void *user, char **out_cursor,
                          int *out_stopped, dbx_resp *resp) {
    const dbx_text_ptr body(cursor && *cursor ? dbx_cursor_arg(cursor) : nullptr);
    const paged_call call = {fn, stop, user, out_cursor, out_stopped, resp};
    return run_listing(ctx, "/2/files/list_folder/continue", body.get(),
                       opts && opts->no_retry ? 0 : 1, call);
}

long dbx_longpoll_limit(int timeout) {
    return static_cast<long>(clamp_timeout(timeout)) + DBX_LONGPOLL_JITTER + kPollMargin;
}

dbx_code dbx_longpoll(dbx_ctx *ctx, const char *cursor, int timeout, dbx_progress_fn cancel,
                      void *user, dbx_poll *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (out)
        memset(out, 0, sizeof *out);
    char url[512];
    if (!ctx || !cursor || !*cursor || !out ||
        dbx_format_url(url, sizeof url, dbx_notify_origin(), "/2/files/list_folder/longpoll") != 0)
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr body(poll_arg(cursor, clamp_timeout(timeout)));
    // The notify host takes no token and refuses a request that carries one.
    const dbx_headers_ptr headers(
        body ? curl_slist_append(nullptr, "Content-Type: application/json") : nullptr);
    // Appending to a list that has a head keeps the head.
    if (!headers || !curl_slist_append(headers.get(), "Expect:"))
        return DBX_ERR_INTERNAL;
    dbx_xfer xfer;
    memset(&xfer, 0, sizeof xfer);
    xfer.progress = cancel;
    xfer.progress_user = user;
    dbx_setup_request(ctx, &xfer, url, headers.get());
    CURL *h = ctx->handle;
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(strlen(body.get())));
    // A poll waits in silence for minutes: the engine's low-speed rule would
    // end every one of them. The whole request gets a time limit instead.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, dbx_longpoll_limit(timeout));
    dbx_code rc = dbx_perform(ctx, &xfer, resp);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<const char *>(nullptr));
    if (rc == DBX_ERR_CONFLICT) {
        out->reset = dbx_is_reset(resp);
        return rc;
    }
    if (rc != DBX_OK)
        return rc;
    rc = read_poll(*resp, out) ? DBX_OK : DBX_ERR_BAD_RESPONSE;
    dbx_resp_clear(resp);
    return rc;
}

int dbx_is_reset(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "reset");
}

int dbx_folder_gone(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "path/not_found") || dbx_resp_error_is(resp, "path/not_folder");
}
