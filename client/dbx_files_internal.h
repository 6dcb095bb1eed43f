// Parts of the listing and transfer code that only client/ and its tests use:
// the pure readers of listing pages and item metadata, the retry rules and
// the placement shared by the two transfers, the upload's argument builders,
// and the file steps of the download.
#pragma once

#include "client/dbx_internal.h"
#include "client/dbx_list.h"
#include "client/dbx_preview.h"
#include "client/dbx_seams.h"
#include "client/dbx_transfer.h"

#include <time.h>

// ---------------------------------------------------------------------------
// Reading answers. Pure functions of their text: no request, no context.

enum {
    DBX_META_OK = 0,
    DBX_META_NOT_JSON = 1, // no text, or not JSON
    DBX_META_NO_NAME = 2,  // the item's name is missing or empty
    DBX_META_BAD_NAME = 3, // the text holds an escaped U+0000, which would cut a name short
    DBX_META_BAD_SIZE = 4, // the size is negative, fractional or not below 2^63
};

// dbx_meta_parse with the reason of a failure: one of the values above.
int dbx_meta_read(const char *json, dbx_meta *out);

// Fills out (cleared first) from one parsed item object (may be NULL) by the
// rules of dbx_meta_read. Returns DBX_META_OK, DBX_META_NO_NAME or
// DBX_META_BAD_SIZE: the escaped U+0000 is a matter of the text, which the
// caller checks (dbx_has_escaped_nul).
int dbx_meta_of_item(const struct cJSON *item, dbx_meta *out);

// 1 when text (may be NULL) holds an escaped U+0000: cJSON ends a string
// there and drops the rest, so a name, path or hash with one would be read
// as another than the one sent. Else 0.
int dbx_has_escaped_nul(const char *text);

// Copies at most cap - 1 bytes of src (may be NULL: empty) into dst, never
// cutting a UTF-8 sequence in half; dst always ends with a zero byte.
void dbx_copy_utf8(char *dst, size_t cap, const char *src);

// The detail message for a reason of dbx_meta_read (a static text), or NULL
// when the reason has none of its own (DBX_META_OK, DBX_META_NOT_JSON).
const char *dbx_meta_problem(int reason);

// Ends an answer that is not what it should be: empties resp
// (dbx_resp_clear), puts the detail message of reason (a DBX_META_* value) in
// it and returns DBX_ERR_BAD_RESPONSE.
dbx_code dbx_meta_failure(int reason, dbx_resp *resp);

// How a page is read. The folder listing knows files and folders and needs
// a cursor only while more follows; the listings with options and the change
// feed also report removed items and go on later from the last page's cursor.
enum {
    DBX_PAGE_DELETED = 1,     // "deleted" items get DBX_TAG_DELETED, not DBX_TAG_OTHER
    DBX_PAGE_LAST_CURSOR = 2, // the cursor of a page without more is copied too
};

// Fills e from one item object of a listing page, a search match or a
// relocation answer (its texts point into item) by the rules above. False
// when the item's size is not a whole number of bytes below 2^63.
bool dbx_entry_read(const struct cJSON *item, int rules, dbx_entry *e);

// What one listing page held besides the items handed to the callback.
typedef struct dbx_list_page {
    int entries;  // elements of "entries", named or not
    int has_more; // 1 when "has_more" is the JSON value true
    char *cursor; // new copy of "cursor" when has_more (or when the page has one and
                  // DBX_PAGE_LAST_CURSOR is asked for), else NULL; the caller frees it
} dbx_list_page;

enum {
    DBX_PAGE_OK = 0,
    DBX_PAGE_STOPPED = 1,   // the callback answered non-zero; the rest was not read
    DBX_PAGE_MALFORMED = 2, // not JSON, "entries" not an array, or more without a cursor
    DBX_PAGE_BAD_SIZE = 3,  // an item's size is not a whole number of bytes below 2^63
    DBX_PAGE_NO_MEMORY = 4, // the cursor could not be copied
    DBX_PAGE_BAD_NAME = 5,  // the page holds an escaped U+0000, which would cut a name short
};

// Reads one listing page (a zero-terminated JSON text, or NULL) by rules (a
// sum of the DBX_PAGE_* rules above, or 0) and hands each element of
// "entries" that has a name to fn (may be NULL), in order,
// as a dbx_entry valid during the call. An element whose size is wrong ends
// the page (the elements before it were delivered); a page with an escaped
// U+0000 anywhere is refused before any element is delivered. out is cleared
// first and holds a cursor only for DBX_PAGE_OK. Returns one of the values
// above.
int dbx_list_page_read(const char *body, int rules, dbx_list_fn fn, void *user, dbx_list_page *out);

// A listing run page by page: the first request, then list_folder/continue
// with the cursor of each page while more follows.
typedef struct dbx_pager {
    const char *route;        // of the first request
    const char *arg;          // its JSON argument
    int retry;                // passed on to dbx_rpc for every request
    int rules;                // DBX_PAGE_DELETED or 0
    dbx_list_fn fn;           // gets every named item; may be NULL
    dbx_list_page_fn page_fn; // asked before every further request; may be NULL
    void *user;               // for both
} dbx_pager;

// Runs pager's listing; resp is cleared by the caller. *pages (required)
// counts the pages received. A non-zero answer of fn or page_fn ends it with
// DBX_OK and *stopped (required) 1. With out_cursor (may be NULL) the last
// page must carry a cursor, which *out_cursor gets as a new text (the caller
// frees it); it is left alone after a stop and on failure. Codes as
// dbx_list_folder, messages included.
dbx_code dbx_list_run(dbx_ctx *ctx, const dbx_pager *pager, int *pages, int *stopped,
                      char **out_cursor, dbx_resp *resp);

// Returns a new JSON text {"path": path} printed without spaces, or NULL when
// memory runs out. The caller frees it with free().
char *dbx_path_arg(const char *path);

// The same for {"cursor": cursor}, the argument of every continuation.
char *dbx_cursor_arg(const char *cursor);

// dbx_rpc of an answer that is one item (or holds it in "metadata"): on
// DBX_OK out holds it and resp is empty (dbx_resp_clear); an answer that is
// not an item is DBX_ERR_BAD_RESPONSE with the reason in the message
// (dbx_meta_failure); a failed request leaves its record in resp.
dbx_code dbx_rpc_meta(dbx_ctx *ctx, const char *path, const char *arg, int retry, dbx_meta *out,
                      dbx_resp *resp);

// What a lookup after a lost answer finds at path: 1 an item (meta filled), 0
// nothing (dbx_is_not_found), -1 when the lookup fails too.
int dbx_look_up(dbx_ctx *ctx, const char *path, dbx_meta *meta);

// The delete behind dbx_delete_file (rev given) and dbx_delete_folder (rev
// NULL: no guard), after their checks of the arguments; resp is cleared by
// the caller. Outcomes and codes as described at dbx_delete_file.
dbx_code dbx_delete_path(dbx_ctx *ctx, const char *path, const char *rev, dbx_resp *resp);

// ---------------------------------------------------------------------------
// Shared by the two transfers.

// Decides whether to resend a failed request. DBX_ERR_AUTH with status 401
// and *refreshed clear: sets *refreshed and refreshes the access token (1 on
// success). DBX_ERR_RATE_LIMIT with attempt at most 2: waits retry_after
// seconds (or 1, 2, 4), asking progress (0, 0) before each second; 1 after
// the full wait, 0 when cancelled (or ctx's abort hook raised) or the wait is
// above 300 s. A write refused for contention (dbx_is_write_contention) waits
// dbx_write_wait(attempt + 1) instead, for attempts up to kDbxWriteRetries - 1.
// Else 0.
int dbx_transfer_retry(dbx_ctx *ctx, dbx_code code, dbx_resp *resp, int attempt, int *refreshed,
                       dbx_progress_fn progress, void *user);

// Back-off before resending after a transient failure (dbx_code_transient;
// other codes answer 0). Raises *counter; above 8 answers 0. Waits 2^counter
// seconds capped at 30 (or retry_after; above 300 answers 0), asking progress
// (position, -1) before each second; a write refused for contention waits
// dbx_write_wait(*counter). Returns 1 to send again, 0 to stop, -1 when the
// callback cancelled or the abort hook of ctx (may be NULL) was raised.
int dbx_transfer_backoff(const dbx_ctx *ctx, dbx_code code, dbx_resp *resp, int *counter,
                         double position, dbx_progress_fn progress, void *user);

// Gives the temporary file tmp_name of the folder open as dir the name
// final_name in that folder without ever overwriting: a hard link plus
// unlink, or (without hard links) an exclusive placeholder renamed over.
// Both are names in dir, never paths. Returns 0, EEXIST when the name is
// taken, or another errno value.
int dbx_place_file_at(int dir, const char *tmp_name, const char *final_name);

// The download's file steps in use: a test's table from the seam slot, else
// the real system calls. Never NULL; every member set.
const dbx_file_ops *dbx_file_ops_current(void);

// ---------------------------------------------------------------------------
// Upload internals.

// A new JSON object {"path", "mode", "autorename", "client_modified" (only
// when mtime converts to UTC)} or NULL; the caller releases it with
// dbx_json_secure_delete (or a dbx_json_ptr), or hands it on. rev is read
// only for DBX_CONFLICT_UPDATE ({".tag": "update", "update": rev}).
struct cJSON *dbx_upload_commit_arg(const char *remote_path, int mode, const char *rev,
                                    time_t mtime);

// Consumes commit (may be NULL) in every case and returns the new ASCII-only
// text {"cursor": {"session_id", "offset"}, "commit"} or NULL; the caller
// frees it with free().
char *dbx_upload_cursor_arg(const char *session_id, double offset, struct cJSON *commit);

// Looks remote_path up into meta and answers DBX_OK (and clears resp's
// buffers and message) when the service holds a file with the computed hash,
// `code` when nothing is there, and DBX_ERR_UNCONFIRMED otherwise.
dbx_code dbx_upload_confirm(dbx_ctx *ctx, const char *remote_path, const char *computed,
                            dbx_code code, dbx_meta *meta, dbx_resp *resp);

// ---------------------------------------------------------------------------
// Thumbnails (client/dbx_preview.h).

// The service's tag of a format, size or mode (a value of its enum), or NULL
// for a value out of range. Static texts.
const char *dbx_thumb_format_tag(int format);
const char *dbx_thumb_size_tag(int size);
const char *dbx_thumb_mode_tag(int mode);

// 1 when arg (may be NULL) names a path and its format, size and mode are
// in range, else 0.
int dbx_thumb_arg_ok(const dbx_thumb_arg *arg);

// Reads the batch answer in resp->body (a zero-terminated text of body_len
// bytes, or NULL) for the count entries of args, by the rules of
// dbx_get_thumbnail_batch: every entry is checked before fn gets any. The
// body is released once parsed. DBX_OK with resp cleared; DBX_ERR_BAD_RESPONSE
// (the reason in resp->message where there is a fixed text for it) or
// DBX_ERR_INTERNAL (no memory; fn may have had entries).
dbx_code dbx_thumb_batch_read(dbx_resp *resp, const dbx_thumb_arg *args, size_t count,
                              dbx_thumb_fn fn, void *user);
