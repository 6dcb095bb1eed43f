// The service client as the layers above see it: the closed set of result
// codes and the policy that reads them, the response record, and the client
// context (one per session) with its token setters and abort hook. Listing,
// transfers and sign-in have their own headers (dbx_list.h, dbx_transfer.h,
// dbx_auth.h); the request engine and the calls built on it are internal to
// client/ (dbx_internal.h).
//
// Conventions of this module:
// - Request functions return a dbx_code and describe the outcome in the
//   caller's dbx_resp, which they clear first; the caller releases it with
//   dbx_resp_free (safe to repeat).
// - Every string this module hands out is allocated with malloc; the caller
//   frees it with free(), or with dbx_secure_free when it may hold a secret.
// - Every buffer that held a token, an Authorization line or a response body
//   is overwritten with zeros before its memory is released.
// - A context and everything reached through it is used by one thread at a
//   time. The client holds no locks.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Result codes. The numbers are part of the interface (the user interface
// picks its texts by number, "err.<n>") and never change. The set is closed:
// a function of the client never returns anything else.
//
// Adding a code: give it the next number, a text in dbx_strerror and a
// decision in every predicate below. They rest on switches without a
// default, so the compiler (-Wswitch) names each place that still needs one.
enum dbx_code : int {
    DBX_OK = 0,
    DBX_ERR_NETWORK = 1,     // no connection, or it broke off
    DBX_ERR_TIMEOUT = 2,     // no connection within 20 s, or a 60 s stall
    DBX_ERR_TLS = 3,         // handshake or certificate failure
    DBX_ERR_BAD_REQUEST = 4, // HTTP 400 (at the token endpoint: all but invalid_grant)
    DBX_ERR_AUTH = 5,        // HTTP 401 (but missing_scope), invalid_grant, or no refresh
                             // token: the credentials are refused, sign in again
    DBX_ERR_FORBIDDEN = 6,   // HTTP 403
    DBX_ERR_CONFLICT = 7,    // HTTP 409: the route's own error, see the error tags below
    DBX_ERR_RATE_LIMIT = 8,  // HTTP 429
    DBX_ERR_SERVER = 9,      // HTTP 500 and above
    DBX_ERR_BAD_RESPONSE = 10,
    DBX_ERR_CANCELLED = 11,
    DBX_ERR_FILE_IO = 12,
    DBX_ERR_HASH_MISMATCH = 13,
    DBX_ERR_EXISTS = 14,      // an item of that name exists and is not overwritten
    DBX_ERR_TOO_LARGE = 15,   // an upload above the service's limit (2^41 - 2^22 bytes)
    DBX_ERR_UNCONFIRMED = 16, // a change was sent but its outcome could not be confirmed
    DBX_ERR_INTERNAL = 17,    // no memory, or a required argument missing
    // HTTP 401 missing_scope: the sign-in predates a permission the request
    // needs. The token is sound otherwise (no refresh is sent: a refreshed
    // token carries the same permissions); signing in again grants it.
    DBX_ERR_MISSING_SCOPE = 18,
};

// The fixed text of a result code; "不明なエラー" for any value outside
// 0..18 (it takes an int, so that a number read back from elsewhere can be
// asked about). The texts are static: never free them.
const char *dbx_strerror(int code);

// ---------------------------------------------------------------------------
// The result policy: what a code means for the caller's next step. Every
// place in the program that decides by a set of codes asks one of these
// instead of listing codes of its own. Values outside the closed set answer 0.

// Sending the same request again may cure it: network, time-out, rate limit
// and server failures. Retry loops (RPC retries, transfer back-off) use it.
int dbx_code_transient(dbx_code code);

// The request may have been carried out although no answer said so: network,
// time-out and server failures. A caller whose request changes something
// looks before it concludes (a delete looks the path up, an upload compares
// the content hash). A rate limit is not among them: the service refuses
// such a request before doing anything, and names the wait before a resend.
int dbx_code_outcome_unknown(dbx_code code);

// Every following item of a batch (the transfer queue's files) would fail
// the same way: the service cannot be reached (network, time-out, TLS),
// refuses the credentials (auth) or lacks a permission of the sign-in
// (missing scope). The batch stops instead of trying them.
int dbx_code_ends_batch(dbx_code code);

// dbx_code_ends_batch for a batch of deletes, which also stops on an
// unconfirmed delete: that outcome means the lookup after a lost answer
// failed too, as much a sign of a lost connection as the network codes.
int dbx_code_ends_delete_batch(dbx_code code);

// A request that a watch repeats in the background (the live updates of the
// folder shown) cannot succeed however long it waits: the service refuses
// the credentials or the request itself (auth, missing scope, forbidden, bad
// request), or the client failed (internal). The watch ends instead of
// pausing and trying again, as it does after every other failure.
int dbx_code_ends_watch(dbx_code code);

// ---------------------------------------------------------------------------
// Response record. Owned by the caller (normally a local), cleared and filled
// by every request function, released with dbx_resp_free.
//
// A failed answer of the service (a 409 above all) also carries the chain of
// its error tags in error_tags: the ".tag" members of the answer's "error",
// outermost first, joined by "/" (for example "path/conflict/folder" or
// "lookup_failed/incorrect_offset"), or, for an answer without them, the tag
// words of its "error_summary". Outcomes are classified by these tags (see
// dbx_resp_error_is), never by searching the message text, which is meant
// for people, may be cut, and is withheld when it would show a token.
#define DBX_ERROR_TAGS_SIZE 128

typedef struct dbx_resp {
    int32_t status;      // HTTP status of the last answer; 0 when none arrived
    char *body;          // owned, zero-terminated, or NULL; may hold tokens
    size_t body_len;     // body bytes without the terminating zero
    char *api_result;    // owned "Dropbox-API-Result" value, or NULL
    int32_t retry_after; // Retry-After seconds (CURLINFO_RETRY_AFTER); 0 when absent
    char message[256];   // failure detail; empty after success
    char error_tags[DBX_ERROR_TAGS_SIZE]; // tag chain of a failed answer; "" when none
} dbx_resp;

// Wipes and frees resp->body, frees resp->api_result and sets body, body_len
// and api_result to empty. status, retry_after, message and error_tags stay
// readable. NULL is ignored; safe to call again on a released record.
void dbx_resp_free(dbx_resp *resp);

// 1 when resp holds a 409 answer whose error tags begin with the tags of
// `chain` (whole tags: "path/conflict" matches "path/conflict/file" but not
// "path/conflicted"), else 0 (also for NULL arguments). The tags survive
// dbx_resp_free, like the status.
//
// How a route names its errors is the route's own: a taken name is
// "path/conflict" at folder creation, the upload and the session finish; an
// item that is not the revision given is "path_write/conflict" at deletion;
// a lost session at the finish is "lookup_failed"; a missing item is
// "path/not_found" at a lookup and "path_lookup/not_found" at deletion.
//
// The rule for every call of the client: it classifies the 409 answers of
// its own route by their tags, here, and says what it found in its code
// (folder creation answers DBX_ERR_EXISTS for a taken name) or, where the
// 19 codes have no word for it, in a named predicate beside the call
// (dbx_is_not_found, dbx_delete_changed). Callers outside client/ use those
// and never look at tags or search message texts.
int dbx_resp_error_is(const dbx_resp *resp, const char *chain);

// Releases a response record on every way out of a scope; dbx_resp_free may
// be called on it before that.
struct dbx_resp_guard {
    dbx_resp resp{};
    dbx_resp_guard() = default;
    ~dbx_resp_guard() { dbx_resp_free(&resp); }
    dbx_resp_guard(const dbx_resp_guard &) = delete;
    dbx_resp_guard &operator=(const dbx_resp_guard &) = delete;
};

// Progress: done and total bytes of the current transfer. A non-zero answer
// cancels the request (DBX_ERR_CANCELLED).
typedef int (*dbx_progress_fn)(void *user, double done, double total);

// ---------------------------------------------------------------------------
// Context. Its fields are the client's own (dbx_internal.h).
typedef struct dbx_ctx dbx_ctx;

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
// and sets its expiry to now + seconds when seconds > 0, else to none. Returns
// 0, or -1 (context unchanged) when ctx or token is NULL or the copy fails.
int dbx_set_access_token(dbx_ctx *ctx, const char *token, int64_t seconds);

// Stores copies of the application key and the refresh token (the old key is
// freed, the old token wiped and freed). Returns 0, or -1 (context unchanged)
// when an argument is NULL or a copy fails.
int dbx_set_refresh(dbx_ctx *ctx, const char *app_key, const char *refresh_token);

// The application key: the environment's WF_APP_KEY, else the build-time
// default. Read once on first use. Static: never free it.
const char *dbx_default_app_key(void);

// The origin settings of the environment, WF_API_ORIGIN, WF_CONTENT_ORIGIN,
// WF_AUTH_ORIGIN and WF_NOTIFY_ORIGIN, that are missing while another one is
// given. An origin is given when its variable holds an https:// address;
// anything else is ignored, as everywhere else. Writes the names of the
// missing ones, in that order and separated by ", ", into out (size bytes
// with the terminating zero; cut to fit) and returns how many there are: 0
// when all four or none are given. A program that goes on with some missing
// would send some requests to the hosts given and the rest to the build's
// own. Reads the environment at each call.
int dbx_origin_settings_missing(char *out, size_t size);

// The origin ("https://host[:port]") the API requests go to, as configured
// now (the environment, a test's own): what a check of the service's
// reachability asks about. Static; never free it.
const char *dbx_api_origin(void);

// Overwrites every character of a malloc'ed string with zeros, then frees it.
// NULL is ignored.
void dbx_secure_free(char *s);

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
// Points the context at the hook (NULL: none). Set it before the context's
// first request, on the thread that uses the context.
void dbx_set_abort(dbx_ctx *ctx, dbx_abort *abort);

// ---------------------------------------------------------------------------
// Rate-limit gate, shared by the contexts of one account (the transfer lanes
// and their connections). The service limits requests per account, not per
// connection: when it answers any of the contexts with 429 too_many_requests
// (or a 429 without a JSON reason) and a Retry-After of at most 300 seconds,
// the gate closes for that wait, and every request of
// every context pointing at it waits at the gate before anything is sent
// (requests already under way go on). The retry of the request that was
// refused waits there too, instead of sleeping on its own. A wait at the gate
// ends at once when the context's abort hook is raised (DBX_ERR_CANCELLED),
// and is announced like every wait (dbx_set_wait_fn). A context without a
// gate waits out its own rate limits as before. A 429 too_many_write_operations
// (writes colliding at the account's lock) leaves the gate open: only the
// write that met it waits, and is sent again after a growing back-off.
//
// Ownership as for the abort hook: made by dbx_gate_new, released with
// dbx_gate_free only after every context pointing at it has been released.
// Thread-safe: contexts on many threads share one gate.
typedef struct dbx_gate dbx_gate;

// A new, open gate, or NULL when memory runs out.
dbx_gate *dbx_gate_new(void);
// Releases a gate; NULL is ignored.
void dbx_gate_free(dbx_gate *gate);
// Points the context at the gate (NULL: none); set it before the context's
// first request, on the thread that uses the context.
void dbx_set_gate(dbx_ctx *ctx, dbx_gate *gate);
// Seconds until the gate opens; 0 when it is open (also for NULL).
double dbx_gate_left(const dbx_gate *gate);

// ---------------------------------------------------------------------------
// Shared access token, for the contexts of one session (the transfer lanes,
// which run many requests at once). Every context pointing at it sends the
// share's newest access token, and one refresh serves them all: when several
// contexts find the token expired, or meet a 401 with it, at the same time,
// exactly one of them sends the refresh and the others wait for it and take
// its token. A context refreshes only when the share still holds the token
// generation the context last used; a newer one is taken instead. A refusal
// of the refresh (invalid_grant) holds until a new access token is set on a
// context of the share: the other contexts get DBX_ERR_AUTH without sending
// another. A refresh that fails otherwise (network, server) answers the
// contexts that waited for it with its code; a later one is sent anew. Each context keeps its
// own refresh token (dbx_set_refresh), wiped when it is released, as without
// a share; the share holds a wiped copy of the access token only.
//
// Ownership as for the gate: made by dbx_token_share_new, released with
// dbx_token_share_free only after every context pointing at it has been
// released. Thread-safe: contexts on many threads share one.
typedef struct dbx_token_share dbx_token_share;

// A new, empty share (no token yet), or NULL when memory runs out.
dbx_token_share *dbx_token_share_new(void);
// Releases a share, wiping its token; NULL is ignored.
void dbx_token_share_free(dbx_token_share *share);
// Points the context at the share (NULL: none); set it before the context's
// first request, on the thread that uses the context. From then on
// dbx_set_access_token on the context also makes the token the share's
// newest.
void dbx_set_token_share(dbx_ctx *ctx, dbx_token_share *share);
// How many tokens the share has held (1 after the first); 0 for NULL.
uint64_t dbx_token_share_generation(const dbx_token_share *share);

// ---------------------------------------------------------------------------
// Speed limits, one per direction, shared by every transfer in flight of the
// contexts pointing at them: the file bytes that downloads receive, and
// those that uploads send, together stay within the limit. A limit may be
// changed (or turned off with 0) at any time from any thread, also while
// transfers run; they follow the new one within a quarter of a second.
// Requests that are no transfers (listings, lookups) are not limited. The
// waits go through the sleep seam and end at once when the context's abort
// hook is raised (DBX_ERR_CANCELLED).
//
// Ownership as for the gate: made by dbx_rate_new, released with
// dbx_rate_free only after every context pointing at it has been released.
typedef struct dbx_rate dbx_rate;

enum dbx_rate_direction {
    DBX_RATE_DOWN = 0, // downloads
    DBX_RATE_UP = 1,   // uploads
};

// New limits, both off, or NULL when memory runs out.
dbx_rate *dbx_rate_new(void);
// Releases them; NULL is ignored.
void dbx_rate_free(dbx_rate *rate);
// Sets the limit of a direction in KiB per second; 0 (or less) is off. NULL
// or an unknown direction is ignored.
void dbx_rate_set(dbx_rate *rate, int direction, double kib_per_second);
// The limit in KiB per second; 0 when off (also for NULL).
double dbx_rate_get(const dbx_rate *rate, int direction);
// Points the context at the limits (NULL: none); set it before the context's
// first request, on the thread that uses the context.
void dbx_set_rate(dbx_ctx *ctx, dbx_rate *rate);

// ---------------------------------------------------------------------------
// libcurl share of one session: the contexts pointing at it share the
// resolved addresses and the TLS sessions, so that a new connection of any
// of them resumes a session another one set up instead of a full handshake.
// Each context keeps its own connections (its handle's cache), reused from
// request to request: a connection taken over by another context would stay
// registered with the abort hook of the one that opened it.
//
// Ownership as for the gate: made by dbx_share_new, released with
// dbx_share_free only after every context pointing at it has been released.
// Thread-safe: its locks are mutexes, one per kind of shared data.
typedef struct dbx_share dbx_share;

// A new share, or NULL when memory runs out or libcurl refuses.
dbx_share *dbx_share_new(void);
// Releases a share; NULL is ignored.
void dbx_share_free(dbx_share *share);
// Points the context at the share (NULL: none); set it before the context's
// first request, on the thread that uses the context.
void dbx_set_share(dbx_ctx *ctx, dbx_share *share);
// How many connections the requests of the share's contexts have opened so
// far (libcurl's count per request, added up); 0 for NULL.
uint64_t dbx_share_connections(const dbx_share *share);

// Why a context waits before it sends again.
enum dbx_wait_reason {
    DBX_WAIT_RATE_LIMIT = 0, // the service asked to wait (429), at the gate or alone
    DBX_WAIT_RETRY = 1,      // back-off after a broken connection or a server failure
};

// Announces a wait: called on the context's thread before every second of
// every wait of the context (RPC retries, the transfers' waits, the gate),
// with the whole seconds still to wait (the first call has the whole wait,
// the last 1) and the reason.
typedef void (*dbx_wait_fn)(void *user, int seconds, int reason);
// Installs fn (NULL: none) for the context's waits; set it on the thread
// that uses the context.
void dbx_set_wait_fn(dbx_ctx *ctx, dbx_wait_fn fn, void *user);

// Sleeps the calling thread for the given seconds (fractions allowed; zero or
// less returns at once), but a raised abort hook of ctx ends the wait at once.
// Returns 1 when the hook is raised (before, during or, with a recorded wait,
// after the wait), else 0. ctx may be NULL. The client's own waits and those
// of the layers above that pace their requests go through it, so that tests
// record them instead of waiting (client/dbx_testing.h).
int dbx_sleep_ctx(const dbx_ctx *ctx, double seconds);
