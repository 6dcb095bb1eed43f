// Parts of the service client that only client/ and its tests use: the
// libcurl callbacks of the request engine, the sleep and notice seams used by
// every wait between retries, and test hooks.
#pragma once

#include "client/dbx.h"

#include <curl/curl.h>
#include <stddef.h>

// ---------------------------------------------------------------------------
// libcurl callbacks of the engine; userdata is the dbx_xfer of the request.
// Exposed so that parser tests and fuzz targets can drive them directly.

// Body chunk of size * nmemb bytes: sunk (sink set, status 200/206 rules of
// dbx_content_download) or collected into xfer->body (at most 16 MiB - 1).
// Returns the count consumed; anything else makes libcurl fail the transfer.
size_t dbx_write_cb(char *data, size_t size, size_t nmemb, void *userdata);

// One header line (not terminated): reads "Content-Range: bytes N-" into
// xfer->range_ok and "Dropbox-API-Result:" into xfer->api_result (replacing
// an earlier copy). Always returns size * nmemb.
size_t dbx_header_cb(char *data, size_t size, size_t nmemb, void *userdata);

// Upload body: asks xfer->source for at most size * nmemb bytes. A source
// answer of (size_t)-1 sets xfer->source_aborted and aborts the transfer.
size_t dbx_read_cb(char *buf, size_t size, size_t nmemb, void *userdata);

// Transfer information: passes the download (or, with progress_upload, the
// upload) counters to xfer->progress as doubles; its non-zero answer aborts.
int dbx_progress_cb(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                    curl_off_t ulnow);

// ---------------------------------------------------------------------------
// Helpers for code that reads service answers.

struct cJSON;

// Overwrites every string of a parsed JSON tree (values and member names)
// with zeros, then releases the tree with cJSON_Delete. Use it for every
// parsed answer: answers may hold tokens. NULL is ignored.
void dbx_json_secure_delete(struct cJSON *json);

// Sets resp->message to at most limit bytes (and never more than 255) of the
// src_len bytes of src, cut at a zero byte, unless src contains the context's
// access token or refresh token anywhere in its whole length: then the message
// becomes "(秘密情報を含むため省略)". A NULL src leaves the message empty;
// ctx may be NULL (no token check).
void dbx_set_message(const dbx_ctx *ctx, dbx_resp *resp, const char *src, size_t src_len,
                     size_t limit);

// Describes a failed answer: resp->message gets the body's JSON string
// "error_summary" (at most 255 bytes) or else the first 200 bytes of the body,
// both through dbx_set_message (so never a token). Nothing happens without a
// body.
void dbx_error_message(const dbx_ctx *ctx, dbx_resp *resp);

// Formats origin followed by path into out (out_size bytes). Returns 0, or -1
// when an argument is NULL or the address does not fit.
int dbx_format_url(char *out, size_t out_size, const char *origin, const char *path);

// Nonzero for the failures that sending again may cure: network, time-out,
// rate limit and server errors.
int dbx_is_transient(int rc);

// ---------------------------------------------------------------------------
// Sleep seam. Every wait of the client (retry back-off, Retry-After, the
// waits of the transfer code) goes through dbx_sleep, so that tests record
// the waits instead of sleeping them.

// Called instead of sleeping, on the thread that waits.
typedef void (*dbx_sleep_fn)(double seconds, void *user);

// Sleeps the calling thread for the given seconds (fractions allowed; zero or
// less returns at once), or hands them to the installed hook.
void dbx_sleep(double seconds);

// Installs fn (with user) in place of the real sleep for the whole process;
// NULL restores real sleeping. Install before the waiting thread starts
// waiting; the hook may be called from any thread.
void dbx_set_sleep_fn(dbx_sleep_fn fn, void *user);

// Waits like dbx_sleep, but a raised abort hook of ctx (see dbx_set_abort)
// ends the wait at once. Returns 1 when the hook is raised (before, during or,
// with a hook installed, after the recorded wait), else 0. ctx may be NULL.
int dbx_sleep_ctx(const dbx_ctx *ctx, double seconds);

// ---------------------------------------------------------------------------
// The abort hook's parts that the engine uses.

// Waits up to `seconds` for the hook to be raised; 1 when it is, else 0.
// A NULL hook answers 0 at once.
int dbx_abort_wait(dbx_abort *abort, double seconds);
// libcurl's open- and close-socket callbacks (clientp: the hook): sockets are
// registered so that raising the hook can shut them down; none is opened once
// the hook is raised.
curl_socket_t dbx_abort_open_cb(void *clientp, curlsocktype purpose, struct curl_sockaddr *address);
int dbx_abort_close_cb(void *clientp, curl_socket_t item);
// Test hook: how many sockets the hook holds registered (open connections).
size_t dbx_abort_socket_count(dbx_abort *abort);

// Retry notice seam. dbx_rpc writes its retry notice (one complete line,
// newline included) through dbx_notice: to standard error, or to the
// installed hook.
typedef void (*dbx_notice_fn)(const char *line, void *user);
void dbx_notice(const char *line);
// Installs fn (with user) in place of standard error; NULL restores it.
void dbx_set_notice_fn(dbx_notice_fn fn, void *user);

// ---------------------------------------------------------------------------
// Test hooks.

// Points the client at other origins (each test at its own emulator). Each
// argument is copied; NULL returns that origin to its effective value
// (environment override or build-time default). Unlike the environment
// overrides these are taken as given, even when not https, so that tests can
// check that the engine refuses other schemes. Call before the requests that
// use them, from one thread.
void dbx_test_set_origins(const char *api, const char *content, const char *auth);
// The same for the notify origin (long polls).
void dbx_test_set_notify_origin(const char *notify);

#ifdef __cplusplus
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Test helper: installs itself as the sleep hook for its lifetime and records
// every wait instead of sleeping. on_sleep, when set before the waits start,
// runs on the waiting thread with each wait (for example to raise a cancel
// flag in the middle of a back-off).
class DbxSleepRecorder {
public:
    DbxSleepRecorder() { dbx_set_sleep_fn(&DbxSleepRecorder::hook, this); }
    ~DbxSleepRecorder() { dbx_set_sleep_fn(nullptr, nullptr); }
    DbxSleepRecorder(const DbxSleepRecorder &) = delete;
    DbxSleepRecorder &operator=(const DbxSleepRecorder &) = delete;

    std::vector<double> waits() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_;
    }
    std::function<void(double)> on_sleep;

private:
    static void hook(double seconds, void *user) {
        auto *self = static_cast<DbxSleepRecorder *>(user);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->waits_.push_back(seconds);
        }
        if (self->on_sleep)
            self->on_sleep(seconds);
    }
    mutable std::mutex mutex_;
    std::vector<double> waits_;
};

// Test helper: installs itself as the notice hook for its lifetime and keeps
// every notice line instead of writing it to standard error.
class DbxNoticeRecorder {
public:
    DbxNoticeRecorder() { dbx_set_notice_fn(&DbxNoticeRecorder::hook, this); }
    ~DbxNoticeRecorder() { dbx_set_notice_fn(nullptr, nullptr); }
    DbxNoticeRecorder(const DbxNoticeRecorder &) = delete;
    DbxNoticeRecorder &operator=(const DbxNoticeRecorder &) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    static void hook(const char *line, void *user) {
        auto *self = static_cast<DbxNoticeRecorder *>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(line);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
#endif
