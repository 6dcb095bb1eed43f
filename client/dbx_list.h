// Operations on the account's file tree that are not transfers: listing a
// folder page by page, looking one path up, creating a folder, deleting an
// item, and the records in which items reach the rest of the program. Also
// the conversion to Unicode normalization form C used for paths we create.
//
// Every function runs on the calling thread (the worker thread) and uses the
// context of that thread only. Result codes are those of client/dbx.h;
// details of a failure are in the caller's dbx_resp, which the caller always
// releases with dbx_resp_free.
#pragma once

#include "client/dbx.h"

#include <stdint.h>

// Item types, read from the JSON member ".tag".
#define DBX_TAG_FILE 0
#define DBX_TAG_FOLDER 1
#define DBX_TAG_OTHER 2
// A removed item: reported only by the listings with options and the change
// reports of client/dbx_ops.h (dbx_list_folder reports such entries as
// DBX_TAG_OTHER). A deleted entry has a name and a path_display and nothing
// else.
#define DBX_TAG_DELETED 3

#define DBX_META_NAME_SIZE 1024
#define DBX_META_PATH_SIZE 4096
#define DBX_META_HASH_SIZE 65
#define DBX_META_REV_SIZE 256
#define DBX_META_TIME_SIZE 32
#define DBX_META_ID_SIZE 256

// One listing item as the per-item callback sees it. The texts point into the
// parsed page and are valid only during the callback: copy what you keep. A
// member that is missing or not a JSON string is NULL.
typedef struct dbx_entry {
    int32_t
        tag; // DBX_TAG_FILE, DBX_TAG_FOLDER, DBX_TAG_OTHER (any other or no tag), DBX_TAG_DELETED
    const char *name;            // never NULL for a delivered item
    const char *path_display;    // or NULL
    const char *path_lower;      // the path as the service folds its case (its own table), or NULL
    const char *server_modified; // ISO 8601 UTC as the service sends it, or NULL
    const char *client_modified; // the file's own time as its uploader gave it, or NULL
    const char *content_hash;    // or NULL
    const char *id;              // the item's id ("id:..."), which follows it across moves, or NULL
    double size;                 // whole bytes below 2^63; 0 when missing or not a number
    const char *rev;             // or NULL
} dbx_entry;

// The metadata of one item in fixed buffers; owned by the caller. A missing
// member leaves its buffer empty. Unlike dbx_entry, an item without a known
// tag that carries a content hash counts as a file.
typedef struct dbx_meta {
    int32_t tag;                   // "folder" 1, "file" 0; else 0 with a content_hash, 2 without
    char name[DBX_META_NAME_SIZE]; // cut to 1,023 bytes
    char path_display[DBX_META_PATH_SIZE];    // cut to 4,095 bytes
    char path_lower[DBX_META_PATH_SIZE];      // the service's own case folding; cut to 4,095 bytes
    char id[DBX_META_ID_SIZE];                // "id:..."; cut to 255 bytes
    char content_hash[DBX_META_HASH_SIZE];    // 64 hex digits
    double size;                              // whole bytes below 2^63, or 0
    char rev[DBX_META_REV_SIZE];              // the file's revision; cut to 255 bytes
    char server_modified[DBX_META_TIME_SIZE]; // ISO 8601 UTC as the service sends it
    char client_modified[DBX_META_TIME_SIZE]; // the file's own time, as its uploader gave it
} dbx_meta;

// Per-item callback of dbx_list_folder; a non-zero answer stops the listing.
typedef int (*dbx_list_fn)(const dbx_entry *entry, void *user);

// Asked by dbx_list_folder_paged after every page that has more to follow,
// before the next page is requested; a non-zero answer stops the listing.
typedef int (*dbx_list_page_fn)(void *user);

// Lists a folder ("" or NULL: the root) page by page, handing each named item
// to fn (may be NULL) as soon as its page is parsed. page_size 0 means 200.
// *out_pages gets the number of pages received, *out_stopped 1 when fn stopped
// the listing (which then returns DBX_OK at once), both set to 0 first.
// Failures: the codes of dbx_rpc (the failing request's record is handed to
// resp), DBX_ERR_BAD_RESPONSE for a malformed page, an item whose size is not
// a whole number of bytes below 2^63, 100 pages in a row without entries
// that all say more follows, or pages that come round again: an item whose
// path_display was delivered already (it is not delivered twice), or a page
// with entries that says more follows and hands back the cursor it was asked
// with (items of earlier pages were already delivered; resp->message names
// the last two reasons), DBX_ERR_INTERNAL for no memory.
dbx_code dbx_list_folder(dbx_ctx *ctx, const char *path, int page_size, dbx_list_fn fn, void *user,
                         int *out_pages, int *out_stopped, dbx_resp *resp);

// dbx_list_folder that also asks page_fn (may be NULL; same user pointer as
// fn) between pages, so that a listing can be stopped while its pages bring
// no items. Stopped by page_fn: DBX_OK with *out_stopped 1.
dbx_code dbx_list_folder_paged(dbx_ctx *ctx, const char *path, int page_size, dbx_list_fn fn,
                               dbx_list_page_fn page_fn, void *user, int *out_pages,
                               int *out_stopped, dbx_resp *resp);

// Parses one item (or the item inside a member "metadata") from JSON text
// into out, which is cleared first. Returns 0, or -1 for no text, text that
// is not JSON, an item without a name, a text with an escaped U+0000 (which
// would silently cut a name short), or a size that is not a whole number of
// bytes below 2^63.
int dbx_meta_parse(const char *json, dbx_meta *out);

// Looks one path up (with retries). On DBX_OK out holds the item and resp is
// clear; on failure out is untouched and resp holds the failing answer.
// DBX_ERR_BAD_RESPONSE when the answer is not an item (resp->message names an
// empty name, a name that cannot be used or a wrong size).
dbx_code dbx_get_metadata(dbx_ctx *ctx, const char *path, dbx_meta *out, dbx_resp *resp);

// 1 when resp is an answer that the item does not exist, else 0: status 409
// with the error tags "path/not_found" (a lookup and the other path routes)
// or "path_lookup/not_found" (a delete).
int dbx_is_not_found(const dbx_resp *resp);

// Creates the folder at path (sent unchanged, no automatic renaming, no
// retries but the back-off of a write refused for contention, which every
// write of the client has: see dbx_write_wait). On DBX_OK out holds the new folder's metadata. A
// taken name (the service's "path/conflict", whatever is there) gives DBX_ERR_EXISTS with an empty
// message. DBX_ERR_BAD_RESPONSE for an answer without an item.
dbx_code dbx_create_folder(dbx_ctx *ctx, const char *path, dbx_meta *out, dbx_resp *resp);

// Deletes the item at path only while rev is still its latest revision.
// The root, a path not starting with "/", or a missing or empty rev give
// DBX_ERR_INTERNAL before any request. An item that is already gone counts as
// deleted (DBX_OK). An item that has changed since it was listed gives
// DBX_ERR_CONFLICT with dbx_delete_changed true. After a failure whose outcome
// is unknown (dbx_code_outcome_unknown) the path is looked up: still there
// gives the delete's code, gone gives DBX_OK, and a failing lookup
// DBX_ERR_UNCONFIRMED (empty message).
dbx_code dbx_delete_file(dbx_ctx *ctx, const char *path, const char *rev, dbx_resp *resp);

// 1 when resp holds dbx_delete_file's answer that the item is no longer the
// revision given (the service's "path_write/conflict"), else 0.
int dbx_delete_changed(const dbx_resp *resp);

// Returns a new text in Unicode normalization form C, or NULL for invalid
// UTF-8 or no memory. "" gives "". The caller frees it with free().
char *dbx_to_nfc(const char *utf8);
