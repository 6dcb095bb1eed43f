// Parts of the listing and transfer code that only client/ and its tests use:
// the pure readers of listing pages and item metadata, the retry rules and
// the placement shared by the two transfers, the upload's argument builders,
// and the file steps of the download.
#pragma once

#include "client/dbx_internal.h"
#include "client/dbx_list.h"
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

// The detail message for a reason of dbx_meta_read (a static text), or NULL
// when the reason has none of its own (DBX_META_OK, DBX_META_NOT_JSON).
const char *dbx_meta_problem(int reason);

// What one listing page held besides the items handed to the callback.
typedef struct dbx_list_page {
    int entries;  // elements of "entries", named or not
    int has_more; // 1 when "has_more" is the JSON value true
    char *cursor; // new copy of "cursor" when has_more, else NULL; the caller frees it
} dbx_list_page;

enum {
    DBX_PAGE_OK = 0,
    DBX_PAGE_STOPPED = 1,   // the callback answered non-zero; the rest was not read
    DBX_PAGE_MALFORMED = 2, // not JSON, "entries" not an array, or more without a cursor
    DBX_PAGE_BAD_SIZE = 3,  // an item's size is not a whole number of bytes below 2^63
    DBX_PAGE_NO_MEMORY = 4, // the cursor could not be copied
};

// Reads one listing page (a zero-terminated JSON text, or NULL) and hands
// each element of "entries" that has a name to fn (may be NULL), in order,
// as a dbx_entry valid during the call. An element whose size is wrong ends
// the page (the elements before it were delivered). out is cleared first and
// holds a cursor only for DBX_PAGE_OK. Returns one of the values above.
int dbx_list_page_read(const char *body, dbx_list_fn fn, void *user, dbx_list_page *out);

// Returns a new JSON text {"path": path} printed without spaces, or NULL when
// memory runs out. The caller frees it with free().
char *dbx_path_arg(const char *path);

// ---------------------------------------------------------------------------
// Shared by the two transfers.

// Decides whether to resend a failed request. DBX_ERR_AUTH with status 401
// and *refreshed clear: sets *refreshed and refreshes the access token (1 on
// success). DBX_ERR_RATE_LIMIT with attempt at most 2: waits retry_after
// seconds (or 1, 2, 4), asking progress (0, 0) before each second; 1 after
// the full wait, 0 when cancelled (or ctx's abort hook raised) or the wait is
// above 300 s. Else 0.
int dbx_transfer_retry(dbx_ctx *ctx, dbx_code code, dbx_resp *resp, int attempt, int *refreshed,
                       dbx_progress_fn progress, void *user);

// Back-off before resending after a transient failure (dbx_code_transient;
// other codes answer 0). Raises *counter; above 8 answers 0. Waits 2^counter
// seconds capped at 30 (or retry_after; above 300 answers 0), asking progress
// (position, -1) before each second. Returns 1 to send again, 0 to stop, -1
// when the callback cancelled or the abort hook of ctx (may be NULL) was
// raised.
int dbx_transfer_backoff(const dbx_ctx *ctx, dbx_code code, dbx_resp *resp, int *counter,
                         double position, dbx_progress_fn progress, void *user);

// Gives the temporary file tmp_path the name final_path without ever
// overwriting: a hard link plus unlink, or (without hard links) an exclusive
// placeholder renamed over. Returns 0, EEXIST when the name is taken, or
// another errno value.
int dbx_place_file(const char *tmp_path, const char *final_path);

// The download's file steps in use: a test's table from the seam slot, else
// the real system calls. Never NULL; every member set.
const dbx_file_ops *dbx_file_ops_current(void);

// ---------------------------------------------------------------------------
// Upload internals.

// A new JSON object {"path", "mode", "autorename", "client_modified" (only
// when mtime converts to UTC)} or NULL; the caller releases it with
// dbx_json_secure_delete (or a dbx_json_ptr), or hands it on.
struct cJSON *dbx_upload_commit_arg(const char *remote_path, int mode, time_t mtime);

// Consumes commit (may be NULL) in every case and returns the new ASCII-only
// text {"cursor": {"session_id", "offset"}, "commit"} or NULL; the caller
// frees it with free().
char *dbx_upload_cursor_arg(const char *session_id, double offset, struct cJSON *commit);

// Looks remote_path up into meta and answers DBX_OK (and clears resp's
// buffers and message) when the service holds a file with the computed hash,
// `code` when nothing is there, and DBX_ERR_UNCONFIRMED otherwise.
dbx_code dbx_upload_confirm(dbx_ctx *ctx, const char *remote_path, const char *computed,
                            dbx_code code, dbx_meta *meta, dbx_resp *resp);
