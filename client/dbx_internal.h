// The parts of the service client that only client/ (and its tests and
// benchmarks) use: the context's fields, the request engine and its libcurl
// callbacks, the RPC, content and token calls built on it, the text
// encoders, the service origins, the guards for parsed answers, secret
// strings and header lists, and the waits between retries.
#pragma once

#include "client/dbx.h"

#include <curl/curl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>

struct cJSON;

// Client context. Made by dbx_new, released by dbx_free; owned by its creator.
struct dbx_ctx {
    CURL *handle;            // reused for every request, so connections stay open
    char *access_token;      // owned or NULL; secret (wiped before free/replace)
    int64_t expires_at;      // expiry of access_token, seconds since 1970; 0 = unknown
    char *app_key;           // owned or NULL; sent as client_id; not secret
    char *refresh_token;     // owned or NULL; secret (wiped before free/replace)
    char *ca_path;           // owned; certificate bundle (PEM); always present
    struct dbx_abort *abort; // not owned, or NULL; see dbx_set_abort
    struct dbx_gate *gate;   // not owned, or NULL; see dbx_set_gate
    dbx_wait_fn wait_fn;     // announces the waits, or NULL; see dbx_set_wait_fn
    void *wait_user;
    struct dbx_token_share *token_share; // not owned, or NULL; see dbx_set_token_share
    struct dbx_rate *rate;               // not owned, or NULL; see dbx_set_rate
    struct dbx_share *share;             // not owned, or NULL; see dbx_set_share
    uint64_t token_gen; // the share's generation that access_token is a copy of; 0 = none
};

// Download sink: takes a chunk of the file and returns how many bytes it
// consumed. Consuming fewer than offered fails the request with
// DBX_ERR_FILE_IO.
typedef size_t (*dbx_sink_fn)(const char *data, size_t len, void *user);

// Upload source: fills at most cap bytes of buf and returns the count, 0 at
// the end of the body, or (size_t)-1 to abort the request (DBX_ERR_FILE_IO).
typedef size_t (*dbx_source_fn)(char *buf, size_t cap, void *user);

// Per-request transfer state. Cleared to zeros before each request and kept
// by the requesting function for that one request.
typedef struct dbx_xfer {
    CURL *handle; // copied from the context by dbx_setup_request
    char *body;   // growing body buffer (owned until dbx_perform)
    size_t body_len;
    size_t body_cap;
    int body_overflow; // the body would have exceeded its limit
    size_t body_limit; // bodies kept in memory stay below this; 0: 16 MiB
    dbx_sink_fn sink;  // download sink, NULL for ordinary requests
    void *sink_user;
    int sink_failed;      // the sink took fewer bytes than offered
    double range_start;   // offset asked for with a Range header; 0 = none
    double range_len;     // bytes asked for from range_start; 0 = to the end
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
    // Asked once with the answer's "Dropbox-API-Result" (or NULL) before its
    // first body byte reaches the sink; a non-zero answer refuses the body
    // (the request then fails as if the sink had refused it).
    int (*answer_fn)(const char *api_result, void *user);
    void *answer_user;
    int answer_checked;
    struct dbx_rate *rate; // the context's speed limits, copied by dbx_setup_request
} dbx_xfer;

// ---------------------------------------------------------------------------
// Guards. Every parsed answer, secret string and header list of the client
// is released through one of these, so that no way out of a function skips
// the wipe.

// Overwrites every string of a parsed JSON tree (values and member names)
// with zeros, then releases the tree with cJSON_Delete. NULL is ignored.
void dbx_json_secure_delete(struct cJSON *json);

// Overwrites every string of the list with zeros (it holds the bearer token),
// then frees the list. NULL is ignored.
void dbx_free_headers(struct curl_slist *headers);

struct dbx_json_deleter {
    void operator()(cJSON *json) const { dbx_json_secure_delete(json); }
};
// A JSON tree, parsed or built; answers may hold tokens, so every tree is
// released through the wiping delete.
using dbx_json_ptr = std::unique_ptr<cJSON, dbx_json_deleter>;

struct dbx_secret_deleter {
    void operator()(char *text) const { dbx_secure_free(text); }
};
// A malloc'ed string that holds a secret (a token, a form body, an
// Authorization line): wiped, then freed.
using dbx_secret_ptr = std::unique_ptr<char, dbx_secret_deleter>;

struct dbx_headers_deleter {
    void operator()(struct curl_slist *list) const { dbx_free_headers(list); }
};
// A header list (it holds the Authorization line): wiped, then freed.
using dbx_headers_ptr = std::unique_ptr<struct curl_slist, dbx_headers_deleter>;

struct dbx_text_deleter {
    void operator()(char *text) const { free(text); }
};
// A malloc'ed string without secrets (a request argument, a path).
using dbx_text_ptr = std::unique_ptr<char, dbx_text_deleter>;

// Grows a buffer that holds (or may hold) a response body or a secret: a new
// buffer of cap bytes with the first `used` bytes of old (may be NULL), which
// is wiped (old_cap bytes) and freed, rather than handed to realloc, which
// would release it unwiped. NULL when memory runs out; old is kept then.
char *dbx_grow_wiped(char *old, size_t used, size_t old_cap, size_t cap);

// ---------------------------------------------------------------------------
// Reading answers and printing request arguments. A member of another JSON
// type than the one asked for counts as missing.

// resp's body parsed (up to its first zero byte, at most body_len bytes), or
// null for no body or no JSON.
dbx_json_ptr dbx_json_parse_body(const dbx_resp *resp);

// The member's text when it is a JSON string, else NULL. obj may be NULL.
const char *dbx_json_string(const struct cJSON *obj, const char *name);

// The member's value when it is a JSON number, else fallback. obj may be NULL.
double dbx_json_number(const struct cJSON *obj, const char *name, double fallback);

// json printed without spaces: a new text the caller frees with free(), or
// NULL when json is NULL or memory runs out.
char *dbx_json_print(const struct cJSON *json);

// ---------------------------------------------------------------------------
// Engine steps, used by the request functions of the client.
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
// maps the outcome to a result code with a message and the error tags in
// resp: DBX_ERR_FILE_IO (sink or source failed), DBX_ERR_BAD_RESPONSE (body
// over 16 MiB, refused chunk, unexpected status), the libcurl failures
// (DBX_ERR_NETWORK, _TIMEOUT, _TLS, _CANCELLED, _INTERNAL) and the HTTP
// statuses; a 401 missing_scope is DBX_ERR_MISSING_SCOPE with the permission
// it names (required_scope) as the message. A message that would contain the context's access or
// refresh token is replaced by "(秘密情報を含むため省略)".
dbx_code dbx_perform(dbx_ctx *ctx, dbx_xfer *xfer, dbx_resp *resp);

// Makes sure the context holds an access token good for at least 120 more
// seconds, refreshing it with dbx_refresh when needed (no access token, or a
// known expiry less than 120 seconds away while a refresh token is held).
// Returns DBX_OK without a request when the token is good; otherwise the code
// of dbx_refresh (DBX_ERR_AUTH without a refresh token or application key).
dbx_code dbx_ensure_token(dbx_ctx *ctx, dbx_resp *resp);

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
// Messages and error tags of a response record.
//
// Two writers, for two kinds of text: dbx_resp_set_message for the client's
// own fixed texts (which the window side looks up as keys), and
// dbx_resp_set_service_message for anything that came from the service, which
// may repeat a token and is therefore checked first.

// Writes the client's own text into resp->message (cut to fit), followed by
// ": " and strerror(err) when err is not 0; an err that dbx_errno_text words
// itself gives that text alone, which says all there is to say. No token
// check: never pass it a text that came from the service.
void dbx_resp_set_message(dbx_resp *resp, const char *text, int err);

// The client's own fixed text for a local file-system errno whose system text
// would mislead or not be translated (ENAMETOOLONG), or NULL. Static.
const char *dbx_errno_text(int err);

// Sets resp->message to at most limit bytes (and never more than 255) of the
// src_len bytes of src, cut at a zero byte, unless src contains the context's
// access token or refresh token anywhere in its whole length: then the message
// becomes "(秘密情報を含むため省略)". A NULL src leaves the message empty;
// ctx may be NULL (no token check).
void dbx_resp_set_service_message(const dbx_ctx *ctx, dbx_resp *resp, const char *src,
                                  size_t src_len, size_t limit);

// Empties the message and the error tags: the outcome needs no detail any
// more (a failure that turned out to be a success, for instance).
void dbx_resp_clear_message(dbx_resp *resp);

// Releases resp's buffers and empties the whole record, status included: the
// outcome is told by the code alone. NULL is ignored.
void dbx_resp_clear(dbx_resp *resp);

// Describes a failed answer from its body: resp->message gets the JSON string
// "error_summary" (at most 255 bytes) or else the first 200 bytes of the body,
// both through dbx_resp_set_service_message (so never a token), and
// resp->error_tags the tag chain (see dbx_resp). Nothing happens without a
// body.
void dbx_error_message(const dbx_ctx *ctx, dbx_resp *resp);

// Writes the tag chain of the error answer in body (body_len bytes) into out
// (out_size bytes, always terminated when out_size > 0): the ".tag" members
// of "error" from the outside in, or, when "error" has none, the tag words of
// "error_summary". A tag is made of letters, digits and '_'; a chain that
// would not fit is cut after its last whole tag. Empty for anything else.
void dbx_error_tags(const char *body, size_t body_len, char *out, size_t out_size);

// Writes the tag chain of one union value (an "error", or the "failure" of
// a batch entry) into out by the rules of dbx_error_tags; empty when node is
// no union object (also NULL).
void dbx_union_tags(const struct cJSON *node, char *out, size_t out_size);

// Formats origin followed by path into out (out_size bytes). Returns 0, or -1
// when an argument is NULL or the address does not fit.
int dbx_format_url(char *out, size_t out_size, const char *origin, const char *path);

// ---------------------------------------------------------------------------
// Calls.

// POSTs the JSON text arg (NULL sends "null") to the API origin + path.
// Refreshes the access token once after a 401 when a refresh token is held
// (DBX_ERR_AUTH; a missing permission, DBX_ERR_MISSING_SCOPE, is no reason).
// With retry non-zero, transient failures (dbx_code_transient) are retried up
// to 3 times after waits of Retry-After or 1, 2, 4 seconds (a wait over 300
// seconds gives up at once), each announced by one line on standard error. On
// DBX_OK the answer's JSON is in resp->body. DBX_ERR_INTERNAL when ctx or path
// is NULL or memory runs out. The caller frees resp with dbx_resp_free.
dbx_code dbx_rpc(dbx_ctx *ctx, const char *path, const char *arg, int retry, dbx_resp *resp);

// Where an RPC-style call goes and how long its answer may be.
typedef struct dbx_rpc_opts {
    const char *origin; // NULL: the API origin
    size_t body_limit;  // the longest answer kept, terminating zero included; 0: 16 MiB
} dbx_rpc_opts;

// dbx_rpc to opts->origin + path (opts NULL: dbx_rpc itself), for a route
// that another host serves in RPC style (the content host's thumbnail batch)
// or whose answer may be longer than 16 MiB. An answer beyond the limit is
// DBX_ERR_BAD_RESPONSE (not sent again); every other rule is dbx_rpc's.
dbx_code dbx_rpc_with(dbx_ctx *ctx, const dbx_rpc_opts *opts, const char *path, const char *arg,
                      int retry, dbx_resp *resp);

// How often a call was sent again; cleared before its first request.
typedef struct dbx_resend {
    int attempt;   // resends after transient failures
    int refreshed; // the access token was refreshed after a 401
    int write;     // the call is a write: a 429 for contention gets the writes' back-off
} dbx_resend;

// The resend rule of dbx_rpc, for every call that may be sent again (the RPC
// calls, the in-memory downloads): after the failure *rc (its answer in
// resp) it refreshes the access token once after a 401 when a refresh token
// is held, and with retry non-zero waits before resending a transient
// failure (dbx_code_transient), at most 3 times, for Retry-After or 1, 2, 4
// seconds (a wait over 300 seconds gives up at once), each wait announced by
// a notice line and counted down through the wait hook, held by the gate when
// it covers the wait. A write (state->write) refused for contention is sent
// again even without retry, after dbx_write_wait, up to kDbxWriteRetries
// times. Returns 1 to send again, 0 to stop with *rc: the
// failure itself, a failed refresh's code, or DBX_ERR_CANCELLED (resp
// emptied) when the abort hook ended the wait.
int dbx_resend_after(dbx_ctx *ctx, int retry, dbx_resend *state, dbx_code *rc, dbx_resp *resp);

// Reader of an answer for dbx_rpc_read: fills out from the parsed answer
// (NULL when the body is not JSON) and returns DBX_OK, or the code of an
// answer it finds wanting (DBX_ERR_BAD_RESPONSE; DBX_ERR_INTERNAL for no
// memory).
typedef dbx_code (*dbx_read_fn)(const struct cJSON *answer, void *out);

// dbx_rpc, and after DBX_OK the answer read into out by read, whose code it
// returns. A read answer leaves resp empty (dbx_resp_clear): the code tells
// the outcome. A failed request leaves its record in resp.
dbx_code dbx_rpc_read(dbx_ctx *ctx, const char *path, const char *arg, int retry, dbx_read_fn read,
                      void *out, dbx_resp *resp);

// POSTs size bytes read from source to the content origin + path with api_arg
// (ASCII-only JSON, see dbx_json_ascii) in the "Dropbox-API-Arg" header.
// progress (may be NULL) gets upload counters. Never retries, never refreshes
// after a 401. DBX_ERR_INTERNAL when ctx, path, api_arg or source is NULL;
// DBX_ERR_FILE_IO when the source aborts. The caller frees resp.
dbx_code dbx_content_upload(dbx_ctx *ctx, const char *path, const char *api_arg,
                            dbx_source_fn source, void *source_user, int64_t size,
                            dbx_progress_fn progress, void *progress_user, dbx_resp *resp);

// Downloads from the content origin + path with api_arg in the
// "Dropbox-API-Arg" header. The sink receives the file from byte offset on (a
// "Range" header is sent when offset > 0; a full answer has its first offset
// bytes dropped; a partial answer must start exactly at offset, else
// DBX_ERR_BAD_RESPONSE). The "Dropbox-API-Result" value is in resp->api_result.
// Error bodies go to resp->body, never to the sink. Never retries, never
// refreshes after a 401. DBX_ERR_INTERNAL when ctx, path, api_arg or sink is
// NULL; DBX_ERR_FILE_IO when the sink takes less than offered. The caller
// frees resp.
dbx_code dbx_content_download(dbx_ctx *ctx, const char *path, const char *api_arg, double offset,
                              dbx_sink_fn sink, void *sink_user, dbx_progress_fn progress,
                              void *progress_user, dbx_resp *resp);

// dbx_content_download that asks answer_fn (may be NULL) about the answer's
// metadata before the body reaches the sink (see dbx_xfer).
dbx_code dbx_content_download_checked(dbx_ctx *ctx, const char *path, const char *api_arg,
                                      double offset, dbx_sink_fn sink, void *sink_user,
                                      int (*answer_fn)(const char *api_result, void *user),
                                      void *answer_user, dbx_progress_fn progress,
                                      void *progress_user, dbx_resp *resp);

// What a download-style request asks for beyond its route and argument.
typedef struct dbx_fetch {
    double offset; // the first byte wanted, as for dbx_content_download
    // Bytes wanted from offset on; 0: to the end. With a length the request
    // carries "Range: bytes=<offset>-<offset + length - 1>", also for offset 0,
    // and a partial answer must start at offset; a full answer is taken as
    // for an offset (the sink decides how much of it to keep).
    double length;
    dbx_sink_fn sink; // required
    void *sink_user;
    int (*answer_fn)(const char *api_result, void *user); // may be NULL, see dbx_xfer
    void *answer_user;
    dbx_progress_fn progress; // may be NULL
    void *progress_user;
} dbx_fetch;

// dbx_content_download_checked with its options in a record: a download
// from the content origin + path, sent once. DBX_ERR_INTERNAL when an
// argument or fetch->sink is NULL. The caller frees resp.
dbx_code dbx_content_fetch(dbx_ctx *ctx, const char *path, const char *api_arg,
                           const dbx_fetch *fetch, dbx_resp *resp);

// POSTs the form body (application/x-www-form-urlencoded, no Authorization
// header) to the API origin + "/oauth2/token". A 400 answer with a JSON string
// "error" puts that string in resp->message, and "invalid_grant" becomes
// DBX_ERR_AUTH; other 400s stay DBX_ERR_BAD_REQUEST. DBX_ERR_INTERNAL when an
// argument is NULL or memory runs out. The form is not copied and not wiped
// here: the caller wipes it. The caller frees resp.
dbx_code dbx_token_request(dbx_ctx *ctx, const char *form, dbx_resp *resp);

// Stores a copy of token as the context's own access token, expiring at
// expires_at (seconds since 1970; 0 = unknown); the old one is wiped. The
// shared token is not told (dbx_set_access_token tells it). Returns 0, or -1
// (context unchanged) when the copy fails.
int dbx_ctx_store_token(dbx_ctx *ctx, const char *token, int64_t expires_at);

// The refresh of one context alone: dbx_refresh as it is without a shared
// token. The shared token's refresh sends it.
dbx_code dbx_refresh_alone(dbx_ctx *ctx, dbx_resp *resp);

// The shared token's parts that the calls use (dbx_token_share.cpp). Both run
// on the context's thread and block while another context of the share
// refreshes, so that they get its token instead of sending a refresh of
// their own.
//
// Copies the share's token into ctx when the share holds a newer generation
// than ctx's copy. DBX_OK, or DBX_ERR_INTERNAL when the copy fails. Nothing
// happens without a share.
dbx_code dbx_token_share_sync(dbx_ctx *ctx);
// Publishes ctx's own access token (just set) as the share's newest.
// Returns 0, or -1 when the copy fails.
int dbx_token_share_publish(dbx_ctx *ctx);
// The refresh of a context with a share: when the share's token is no longer
// the generation ctx used, ctx takes the newer one (no request); when a
// refresh of that generation was refused (invalid_grant), DBX_ERR_AUTH
// without a request; else ctx refreshes alone and publishes the result.
// Codes as dbx_refresh.
dbx_code dbx_token_share_refresh(dbx_ctx *ctx, dbx_resp *resp);

// Gets a new access token with the context's refresh token and application
// key. On DBX_OK the context holds the token and its expiry (0 when the
// answer has no "expires_in"); the answer's body is wiped and released, so
// resp holds only status and message. DBX_ERR_AUTH without a refresh token or
// key or when the service answers "invalid_grant"; DBX_ERR_BAD_RESPONSE when
// the answer has no "access_token"; DBX_ERR_INTERNAL when memory runs out;
// otherwise the code of the token request. A context with a shared token
// refreshes through it (dbx_token_share_refresh), so that one refresh serves
// every context of the share. The caller frees resp.
dbx_code dbx_refresh(dbx_ctx *ctx, dbx_resp *resp);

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
// Service origins: the environment overrides WF_API_ORIGIN, WF_CONTENT_ORIGIN,
// WF_AUTH_ORIGIN and WF_NOTIFY_ORIGIN (ignored unless they start with
// "https://"), else the build-time defaults. Read once on first use. The texts
// are static: never free them.
const char *dbx_api_origin(void);
const char *dbx_content_origin(void);
const char *dbx_auth_origin(void);
const char *dbx_notify_origin(void); // the host of long polls only

// ---------------------------------------------------------------------------
// Waits and notices. Every wait of the client (retry back-off, Retry-After,
// the waits of the transfer code) goes through dbx_sleep or dbx_sleep_ctx
// (client/dbx.h), and the retry notice through dbx_notice, so that tests can
// record them instead (dbx_seams.h).

// Sleeps the calling thread for the given seconds (fractions allowed; zero or
// less returns at once).
void dbx_sleep(double seconds);

// dbx_sleep_ctx for a request's abort hook (may be NULL) instead of its
// context, for the waits inside libcurl's callbacks.
int dbx_sleep_abort(dbx_abort *abort, double seconds);

// Writes one complete notice line (newline included) to standard error.
void dbx_notice(const char *line);

// Tells the context's wait hook (if any) that `seconds` more are to be waited,
// and why (a dbx_wait_reason).
void dbx_announce_wait(const dbx_ctx *ctx, long seconds, int reason);

// Waits `seconds` in steps of at most a second, announcing each step (so a
// watcher sees the countdown); the abort hook of ctx ends it at once. Returns
// 1 when the hook was raised, else 0. A recorded wait (dbx_seams.h) records
// the steps.
int dbx_wait_steps(const dbx_ctx *ctx, double seconds, int reason);

// Seconds on a steady clock (or the test's clock of the seam slot), for the
// rate-limit gate.
double dbx_clock_now(void);

// ---------------------------------------------------------------------------
// The rate-limit gate's parts that the engine and the retry rules use.

// Closes the gate for `seconds` from now (a later deadline already set
// stays). NULL is ignored.
void dbx_gate_close(dbx_gate *gate, double seconds);
// Waits at the context's gate until it is open, announcing the countdown.
// Returns 1 when the context's abort hook was raised meanwhile, else 0 (also
// at once without a gate).
int dbx_gate_pass(const dbx_ctx *ctx);
// 1 when the gate of ctx holds the resend of a request that failed with code
// and resp: a rate limit with a Retry-After that closed the gate. The retry
// rules then send again without a wait of their own.
int dbx_gate_covers(const dbx_ctx *ctx, dbx_code code, const dbx_resp *resp);

// ---------------------------------------------------------------------------
// The two reasons of a 429 (dbx_contention.cpp). too_many_requests is the
// account's rate limit: it closes the shared gate and holds every request.
// too_many_write_operations is a collision at the account's namespace lock:
// only the write that met it waits (dbx_write_wait) and is sent again; the
// gate stays open, so downloads and listings go on meanwhile. A write gate
// shared by the contexts is left out on purpose: the collision means that
// another write holds the lock and is being committed, so holding every
// writer would idle them all for the whole Retry-After and release them
// together into the next collision.

// How many times a write refused for contention is sent again.
constexpr int kDbxWriteRetries = 5;

// 1 when a 429 body (body_len bytes, may be NULL) names
// too_many_write_operations as its reason; 0 for every other body, a plain
// text one included (that counts as too_many_requests).
int dbx_rate_limit_body_is_write(const char *body, size_t body_len);
// 1 when resp holds a 429 whose reason is too_many_write_operations (read
// from its error tags, which survive dbx_resp_free), else 0 (also NULL).
int dbx_is_write_contention(const dbx_resp *resp);
// 1 when route (an API path such as "/2/files/delete_v2") commits into the
// account: the upload and the session finishes, the batch finish, folder
// creation, delete, move, copy, their batches and restore. NULL answers 0.
int dbx_route_is_write(const char *route);
// Seconds before the tries-th resend (1 for the first) of a write refused for
// contention: the Retry-After (or 1), doubled for every further try, at most
// 30 unless the Retry-After itself says more.
int32_t dbx_write_wait(int tries, int32_t retry_after);

// ---------------------------------------------------------------------------
// The libcurl share's parts that the engine uses (dbx_share.cpp).

// Attaches the context's handle to its share (after every reset of the
// handle); nothing without a share.
void dbx_share_attach(const dbx_ctx *ctx);
// Counts the connections the request just performed on ctx's handle opened.
void dbx_share_count(const dbx_ctx *ctx);

// ---------------------------------------------------------------------------
// The speed limits' parts that the engine's callbacks use (dbx_rate.cpp).

// Takes n bytes of the direction's allowance (DBX_RATE_DOWN or DBX_RATE_UP),
// first waiting (through dbx_sleep_abort, in steps of at most a quarter of a
// second, so that a changed limit takes effect within one) while the
// transfers in flight are ahead of it. Returns 1 when the abort hook was
// raised meanwhile, else 0 (at once for NULL, and while the limit is off).
int dbx_rate_take(dbx_rate *rate, int direction, size_t n, dbx_abort *abort);
// The most bytes one read of an upload body should take at the limit in
// force: about a quarter of a second's worth, at least 1 KiB; cap itself
// when the limit is off (or rate is NULL).
size_t dbx_rate_piece(dbx_rate *rate, int direction, size_t cap);

// ---------------------------------------------------------------------------
// The abort hook's parts that the engine and the waits use.

// 1 when the hook is raised, else 0 (also for NULL). Safe from any thread.
int dbx_abort_raised(const dbx_abort *abort);
// Waits up to `seconds` for the hook to be raised; 1 when it is, else 0.
// A NULL hook answers 0 at once.
int dbx_abort_wait(dbx_abort *abort, double seconds);
// libcurl's open- and close-socket callbacks (clientp: the hook): sockets are
// registered so that raising the hook can shut them down; none is opened once
// the hook is raised.
curl_socket_t dbx_abort_open_cb(void *clientp, curlsocktype purpose, struct curl_sockaddr *address);
int dbx_abort_close_cb(void *clientp, curl_socket_t item);
// How many sockets the hook holds registered (open connections); tests use it
// to see that connections are closed.
size_t dbx_abort_socket_count(dbx_abort *abort);
