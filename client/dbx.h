// The service client core: one context per session, the request engine, the
// closed set of result codes, and the RPC, content and token calls built on
// the engine.
//
// Conventions of this module:
// - Request functions return a result code (DBX_OK .. DBX_ERR_INTERNAL) and
//   describe the outcome in the caller's dbx_resp, which they clear first;
//   the caller releases it with dbx_resp_free (safe to repeat).
// - Every string this module hands out is allocated with malloc; the caller
//   frees it with free(), or with dbx_secure_free when it may hold a secret.
// - Every buffer that held a token, an Authorization line or a response body
//   is overwritten with zeros before its memory is released.
// - A context and everything reached through it is used by one thread at a
//   time. The client holds no locks.
#pragma once

#include <curl/curl.h>
#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Result codes. The numbers are part of the interface (the user interface
// picks its texts by number) and never change.
enum {
    DBX_OK = 0,
    DBX_ERR_NETWORK = 1,
    DBX_ERR_TIMEOUT = 2,
    DBX_ERR_TLS = 3,
    DBX_ERR_BAD_REQUEST = 4,
    DBX_ERR_AUTH = 5,
    DBX_ERR_FORBIDDEN = 6,
    DBX_ERR_CONFLICT = 7,
    DBX_ERR_RATE_LIMIT = 8,
    DBX_ERR_SERVER = 9,
    DBX_ERR_BAD_RESPONSE = 10,
    DBX_ERR_CANCELLED = 11,
    DBX_ERR_FILE_IO = 12,
    DBX_ERR_HASH_MISMATCH = 13,
    DBX_ERR_EXISTS = 14,
    DBX_ERR_TOO_LARGE = 15,
    DBX_ERR_UNCONFIRMED = 16,
    DBX_ERR_INTERNAL = 17,
};

// The fixed text of a result code; "不明なエラー" for any value outside
// 0..17. The texts are static: never free them.
const char *dbx_strerror(int code);

// ---------------------------------------------------------------------------
// Records.

// Client context. Made by dbx_new, released by dbx_free; owned by its creator.
typedef struct dbx_ctx {
    CURL *handle;            // reused for every request, so connections stay open
    char *access_token;      // owned or NULL; secret (wiped before free/replace)
    int64_t expires_at;      // expiry of access_token, seconds since 1970; 0 = unknown
    char *app_key;           // owned or NULL; sent as client_id; not secret
    char *refresh_token;     // owned or NULL; secret (wiped before free/replace)
    char *ca_path;           // owned; certificate bundle (PEM); always present
    struct dbx_abort *abort; // not owned, or NULL; see dbx_set_abort
} dbx_ctx;

// Response record. Owned by the caller (normally a local), cleared and filled
// by every request function, released with dbx_resp_free.
typedef struct dbx_resp {
    int32_t status;      // HTTP status of the last answer; 0 when none arrived
    char *body;          // owned, zero-terminated, or NULL; may hold tokens
    size_t body_len;     // body bytes without the terminating zero
    char *api_result;    // owned "Dropbox-API-Result" value, or NULL
    int32_t retry_after; // Retry-After seconds (CURLINFO_RETRY_AFTER); 0 when absent
    char message[256];   // failure detail; empty after success
} dbx_resp;

// Download sink: takes a chunk of the file and returns how many bytes it
// consumed. Consuming fewer than offered fails the request with
// DBX_ERR_FILE_IO.
typedef size_t (*dbx_sink_fn)(const char *data, size_t len, void *user);

// Upload source: fills at most cap bytes of buf and returns the count, 0 at
// the end of the body, or (size_t)-1 to abort the request (DBX_ERR_FILE_IO).
typedef size_t (*dbx_source_fn)(char *buf, size_t cap, void *user);

// Progress: done and total bytes of the current transfer. A non-zero answer
// cancels the request (DBX_ERR_CANCELLED).
typedef int (*dbx_progress_fn)(void *user, double done, double total);

// Per-request transfer state. Cleared to zeros before each request and kept
// by the requesting function for that one request.
typedef struct dbx_xfer {
    CURL *handle; // copied from the context by dbx_setup_request
    char *body;   // growing body buffer (owned until dbx_perform)
    size_t body_len;
    size_t body_cap;
    int body_overflow; // the body would have exceeded 16 MiB
    dbx_sink_fn sink;  // download sink, NULL for ordinary requests
    void *sink_user;
    int sink_failed;      // the sink took fewer bytes than offered
    double range_start;   // offset asked for with a Range header; 0 = none
    double skip_left;     // bytes still to drop from a 200 answer to a ranged request
    int range_ok;         // Content-Range began exactly at range_start
    dbx_source_fn source; // upload source
    void *source_user;
    int source_aborted; // the source asked to abort
    dbx_progress_fn progress;
    void *progress_user;
    int progress_upload;     // report upload counters instead of download counters
    char *api_result;        // captured "Dropbox-API-Result" (owned until dbx_perform)
    struct dbx_abort *abort; // the context's abort hook, copied by dbx_setup_request
    int range_refused;       // a partial answer did not start where it was asked to
} dbx_xfer;

// ---------------------------------------------------------------------------
// Context.

// Calls curl_global_init(CURL_GLOBAL_ALL) once, before any other thread uses
// the client. Returns 0, or -1 when libcurl fails to initialise.
int dbx_global_init(void);

// Makes a context with copies of access_token (may be NULL) and ca_path
// (required) and a new easy handle. Returns NULL when ca_path is NULL or an
// allocation or curl_easy_init fails (nothing is left allocated). The caller
// releases the context with dbx_free.
dbx_ctx *dbx_new(const char *access_token, const char *ca_path);

// Releases a context: the easy handle, both tokens (wiped first), the
// application key and the path. NULL is ignored.
void dbx_free(dbx_ctx *ctx);

// Stores a copy of token as the access token (the old one is wiped and freed)
// and sets expires_at to now + seconds when seconds > 0, else to 0. Returns 0,
// or -1 (context unchanged) when ctx or token is NULL or the copy fails.
int dbx_set_access_token(dbx_ctx *ctx, const char *token, int64_t seconds);

// Stores copies of the application key and the refresh token (the old key is
// freed, the old token wiped and freed). Returns 0, or -1 (context unchanged)
// when an argument is NULL or a copy fails.
int dbx_set_refresh(dbx_ctx *ctx, const char *app_key, const char *refresh_token);

// ---------------------------------------------------------------------------
// Abort hook. A raised hook ends every request of the contexts pointing at it
// as DBX_ERR_CANCELLED at once, stalled or not (the sockets of those requests
// are shut down), cuts short every wait between retries, and refuses every
// later request before anything is sent. It cannot be lowered again.
//
// Ownership: the hook belongs to whoever made it with dbx_abort_new (the
// worker) and is released with dbx_abort_free, only after every context
// pointing at it has been released with dbx_free (libcurl closes the cached
// connections of a context through the hook). A context never frees it.
typedef struct dbx_abort dbx_abort;

// A new, lowered hook, or NULL when memory runs out.
dbx_abort *dbx_abort_new(void);
// Releases a hook; NULL is ignored.
void dbx_abort_free(dbx_abort *abort);
// Raises the hook. Safe from any thread, also while a request is in flight;
// NULL is ignored.
void dbx_abort_raise(dbx_abort *abort);
// 1 when the hook is raised, else 0 (also for NULL). Safe from any thread.
int dbx_abort_raised(const dbx_abort *abort);
// Points the context at the hook (NULL: none). Set it before the context's
// first request, on the thread that uses the context.
void dbx_set_abort(dbx_ctx *ctx, dbx_abort *abort);

// Overwrites every character of a malloc'ed string with zeros, then frees it.
// NULL is ignored.
void dbx_secure_free(char *s);

// Wipes and frees resp->body, frees resp->api_result and sets body, body_len
// and api_result to empty. status, retry_after and message stay readable.
// NULL is ignored; safe to call again on a released record.
void dbx_resp_free(dbx_resp *resp);

// ---------------------------------------------------------------------------
// Engine steps, used by the request functions of the client (client/ only).
// Order: clear resp; dbx_ensure_token; dbx_build_headers; clear a dbx_xfer and
// fill its callbacks; dbx_setup_request; request-body options; dbx_perform;
// dbx_free_headers.

// Builds the header list: "Authorization: Bearer <token>", then extra (a
// complete header line) if given, then "Dropbox-API-Arg: <api_arg>" if given,
// then "Expect:". Returns NULL when the context has no access token or memory
// runs out (a half-built list is wiped and freed). Release the list with
// dbx_free_headers.
struct curl_slist *dbx_build_headers(dbx_ctx *ctx, const char *extra, const char *api_arg);

// Resets the context's easy handle and sets the transport policy (TLS 1.2+,
// fixed ciphers, https only, no redirects, no signals, time-outs, the user
// agent), the URL, the header list and the callbacks bound to xfer. Stores the
// handle in xfer->handle. Neither url nor headers is copied: both must live
// until dbx_perform returns.
void dbx_setup_request(dbx_ctx *ctx, dbx_xfer *xfer, const char *url, struct curl_slist *headers);

// Runs the request set up on xfer, detaches the header list from the handle,
// moves body and api_result from xfer into resp (xfer no longer owns them) and
// maps the outcome to a result code with a message in resp: DBX_ERR_FILE_IO
// (sink or source failed), DBX_ERR_BAD_RESPONSE (body over 16 MiB, refused
// chunk, unexpected status), the libcurl failures (DBX_ERR_NETWORK, _TIMEOUT,
// _TLS, _CANCELLED, _INTERNAL) and the HTTP statuses. A message that would
// contain the context's access or refresh token is replaced by
// "(秘密情報を含むため省略)".
int dbx_perform(dbx_ctx *ctx, dbx_xfer *xfer, dbx_resp *resp);

// Overwrites every string of the list with zeros (it holds the bearer token),
// then frees the list. NULL is ignored.
void dbx_free_headers(struct curl_slist *headers);

// Makes sure the context holds an access token good for at least 120 more
// seconds, refreshing it with dbx_refresh when needed (no access token, or a
// known expiry less than 120 seconds away while a refresh token is held).
// Returns DBX_OK without a request when the token is good; otherwise the code
// of dbx_refresh (DBX_ERR_AUTH without a refresh token or application key).
int dbx_ensure_token(dbx_ctx *ctx, dbx_resp *resp);

// ---------------------------------------------------------------------------
// Calls.

// POSTs the JSON text arg (NULL sends "null") to the API origin + path.
// Refreshes the access token once after a 401 when a refresh token is held.
// With retry non-zero, DBX_ERR_NETWORK, _TIMEOUT, _RATE_LIMIT and _SERVER are
// retried up to 3 times after waits of Retry-After or 1, 2, 4 seconds (a wait
// over 300 seconds gives up at once), each announced by one line on standard
// error. On DBX_OK the answer's JSON is in resp->body. DBX_ERR_INTERNAL when
// ctx or path is NULL or memory runs out. The caller frees resp with
// dbx_resp_free.
int dbx_rpc(dbx_ctx *ctx, const char *path, const char *arg, int retry, dbx_resp *resp);

// POSTs size bytes read from source to the content origin + path with api_arg
// (ASCII-only JSON, see dbx_json_ascii) in the "Dropbox-API-Arg" header.
// progress (may be NULL) gets upload counters. Never retries, never refreshes
// after a 401. DBX_ERR_INTERNAL when ctx, path, api_arg or source is NULL;
// DBX_ERR_FILE_IO when the source aborts. The caller frees resp.
int dbx_content_upload(dbx_ctx *ctx, const char *path, const char *api_arg, dbx_source_fn source,
                       void *source_user, int64_t size, dbx_progress_fn progress,
                       void *progress_user, dbx_resp *resp);

// Downloads from the content origin + path with api_arg in the
// "Dropbox-API-Arg" header. The sink receives the file from byte offset on (a
// "Range" header is sent when offset > 0; a full answer has its first offset
// bytes dropped; a partial answer must start exactly at offset, else
// DBX_ERR_BAD_RESPONSE). The "Dropbox-API-Result" value is in resp->api_result.
// Error bodies go to resp->body, never to the sink. Never retries, never
// refreshes after a 401. DBX_ERR_INTERNAL when ctx, path, api_arg or sink is
// NULL; DBX_ERR_FILE_IO when the sink takes less than offered. The caller
// frees resp.
int dbx_content_download(dbx_ctx *ctx, const char *path, const char *api_arg, double offset,
                         dbx_sink_fn sink, void *sink_user, dbx_progress_fn progress,
                         void *progress_user, dbx_resp *resp);

// POSTs the form body (application/x-www-form-urlencoded, no Authorization
// header) to the API origin + "/oauth2/token". A 400 answer with a JSON string
// "error" puts that string in resp->message, and "invalid_grant" becomes
// DBX_ERR_AUTH; other 400s stay DBX_ERR_BAD_REQUEST. DBX_ERR_INTERNAL when an
// argument is NULL or memory runs out. The form is not copied and not wiped
// here: the caller wipes it. The caller frees resp.
int dbx_token_request(dbx_ctx *ctx, const char *form, dbx_resp *resp);

// Gets a new access token with the context's refresh token and application
// key. On DBX_OK the context holds the token and its expiry (0 when the
// answer has no "expires_in"); the answer's body is wiped and released, so
// resp holds only status and message. DBX_ERR_AUTH without a refresh token or
// key or when the service answers "invalid_grant"; DBX_ERR_BAD_RESPONSE when
// the answer has no "access_token"; DBX_ERR_INTERNAL when memory runs out;
// otherwise the code of the token request. The caller frees resp.
int dbx_refresh(dbx_ctx *ctx, dbx_resp *resp);

// ---------------------------------------------------------------------------
// Encoders.

// Percent-encodes text for a form body: A-Z a-z 0-9 and "-._~" stay, every
// other byte becomes %XX (upper-case hex; space is %20). Returns a new string
// or NULL (text NULL or out of memory); the caller frees it (with
// dbx_secure_free when it encodes a secret).
char *dbx_urlencode(const char *text);

// Rewrites a JSON text so that it holds ASCII only: every non-ASCII character
// becomes \uXXXX (a surrogate pair above U+FFFF), so that it can go into an
// HTTP header. Returns a new string, or NULL when the input is NULL, is not
// valid UTF-8 (bad lead or continuation bytes, truncated sequences, overlong
// forms, UTF-16 surrogate code points, code points above U+10FFFF) or memory
// runs out. The caller frees it.
char *dbx_json_ascii(const char *json);

// ---------------------------------------------------------------------------
// Service origins and the application key: the environment overrides
// WF_API_ORIGIN, WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN, WF_NOTIFY_ORIGIN (ignored
// unless they start with "https://") and WF_APP_KEY, else the build-time
// defaults. Read once on first use. The texts are static: never free them.
const char *dbx_api_origin(void);
const char *dbx_content_origin(void);
const char *dbx_auth_origin(void);
const char *dbx_notify_origin(void); // the host of long polls only
const char *dbx_default_app_key(void);
