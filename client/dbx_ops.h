// Browsing operations beyond listing one folder: moving, copying and
// renaming items, deleting folders, searching, listings with options and the
// change feed (cursors, changes since a cursor, the long poll of the notify
// host), the revisions of a file (listing, restoring, downloading one), and
// the account's description and space.
//
// Conventions are those of client/dbx_list.h: every function runs on the
// calling thread with a context used by that thread only, returns a result
// code of client/dbx.h and describes a failure in the caller's dbx_resp,
// which it clears first and the caller always releases with dbx_resp_free.
// A failing call hands the caller the failing answer's record, so its
// status and the service's error summary (resp->message) stay readable.
// Every parsed answer is released through the wiping dbx_json_secure_delete.
// Paged calls ask a dbx_list_page_fn (client/dbx_list.h) before every further
// request; a non-zero answer stops the call, which then returns DBX_OK with
// its stopped flag set. Answers are read by the listing's rules: an item size
// that is not a whole number of bytes below 2^63, or a text with an escaped
// U+0000 (which would cut a name short), makes the answer malformed
// (DBX_ERR_BAD_RESPONSE, the reason in resp->message).
#pragma once

#include "client/dbx.h"
#include "client/dbx_list.h"

#include <stddef.h>

// The fixed detail message of a folder moved into itself.
#define DBX_MSG_INTO_ITSELF "フォルダをそれ自身の中へは移動できません"

// ---------------------------------------------------------------------------
// Refusals of the change feed that its callers act on, read from the error
// tags of the answer (dbx_resp_error_is), never from its message.

// 1 when resp holds a 409 answer whose error is "reset" (a cursor the
// service no longer knows: start over with a new one), else 0.
int dbx_is_reset(const dbx_resp *resp);

// 1 when resp holds a 409 answer of a listing, a cursor request, a change
// report or a search that its folder does not exist ("path/not_found") or is
// no folder ("path/not_folder"), else 0.
int dbx_folder_gone(const dbx_resp *resp);

// ---------------------------------------------------------------------------
// Moving, copying, deleting folders.

// Moves (copy 0) or copies (copy 1) the item at from_path, a folder with
// everything in it, to to_path: the item's full new path, not the folder it
// goes into. Missing folders of to_path are made by the service. With
// autorename set a taken name makes the service pick a free one, which
// out->name reports. The request is sent once (but for the back-off of a
// write refused for contention, which was not carried out): a resend after a
// lost answer could report a move that happened as a failure.
// On DBX_OK out holds the item at its new place and resp is clear.
// Codes: DBX_ERR_EXISTS when to_path's name is taken (only without
// autorename; the message is empty); DBX_ERR_CONFLICT with the message
// DBX_MSG_INTO_ITSELF for a folder moved into itself, and with the
// service's error summary for every other refusal (source gone, too many
// files, no space, ...); DBX_ERR_BAD_RESPONSE for an answer without an item;
// DBX_ERR_INTERNAL when an argument is missing or a path empty. A failure
// without an answer (network, time-out, server error) is settled by looking
// the paths up when the target name is known (no autorename): a move found
// done is DBX_OK (out from the lookup), one found not done keeps its code,
// anything else (and a copy whose target exists) is DBX_ERR_UNCONFIRMED
// with an empty message. Otherwise the codes of dbx_rpc.
dbx_code dbx_relocate(dbx_ctx *ctx, int copy, const char *from_path, const char *to_path,
                      int autorename, dbx_meta *out, dbx_resp *resp);

// Deletes the folder at path with everything in it. Folders have no
// revision to guard the delete with (files keep the guard of
// dbx_delete_file). The root, or a path not starting with "/", gives
// DBX_ERR_INTERNAL before any request. A folder that is already gone counts
// as deleted (DBX_OK). A lost answer (network, time-out, server error) is
// settled by a lookup: still there gives the delete's code, gone DBX_OK, a
// failing lookup DBX_ERR_UNCONFIRMED (empty message). Refusals (too many
// files, no permission) are DBX_ERR_CONFLICT with the service's summary.
dbx_code dbx_delete_folder(dbx_ctx *ctx, const char *path, dbx_resp *resp);

// ---------------------------------------------------------------------------
// Search.

typedef struct dbx_search_arg {
    const char *query; // required, not empty; at most 1,000 characters
    const char *path;  // scope: NULL or "" for the whole account, else a folder
    int page_size;     // matches per request, 1..1000; 0 means 100
    int max_matches;   // matches delivered in all; 0 means 10,000 (the service's bound)
    int filename_only; // 1: match names only, never content
} dbx_search_arg;

// Searches the account: fn (may be NULL) gets every match that is a file or
// a folder, with its metadata as a listing item gives it (name,
// path_display, size, rev, ...), in the service's order, page by page;
// deleted items and kinds this client does not know are skipped. The
// service may repeat a match on a later page: a path delivered already is
// passed over and not counted. A non-zero answer of fn, or of stop (may be
// NULL, asked before every continue request), ends the search with DBX_OK
// and *out_stopped 1. *out_count gets the matches delivered, *out_more 1
// when more were left because max_matches was reached; all three outputs may
// be NULL and are set to 0 first. Codes: DBX_ERR_INTERNAL for a missing
// argument, an empty query (nothing is sent) or no memory;
// DBX_ERR_BAD_RESPONSE for a malformed page, a page with matches that hands
// back the cursor it was asked with, or 100 pages in a row without a new
// match that all say more follows (earlier matches were delivered;
// resp->message names the last two reasons); otherwise those of dbx_rpc (with
// retries), a scope that does not exist being DBX_ERR_CONFLICT with
// dbx_folder_gone(resp) 1.
dbx_code dbx_search(dbx_ctx *ctx, const dbx_search_arg *arg, dbx_list_fn fn, dbx_list_page_fn stop,
                    void *user, int *out_count, int *out_more, int *out_stopped, dbx_resp *resp);

// ---------------------------------------------------------------------------
// Listings with options and the change feed.

typedef struct dbx_list_opts {
    int recursive;       // every descendant too; the listed folder itself comes first
                         // as an entry unless it is the root
    int include_deleted; // also items removed earlier (DBX_TAG_DELETED)
    int page_size;       // 1..2000; 0 means 200
    int no_retry;        // send each request once (for callers with their own back-off)
} dbx_list_opts;

// Lists the folder at path ("" or NULL: the root) with opts (NULL: all
// zero), handing every named item to fn (may be NULL) as its page is
// parsed; deleted entries have the tag DBX_TAG_DELETED. A non-zero answer of
// fn or of stop (may be NULL, asked before every further page) ends the
// listing with DBX_OK and *out_stopped 1. On DBX_OK without a stop,
// *out_cursor (may be NULL) gets the final cursor, from which
// dbx_list_changes reports later changes; the caller frees it with free().
// It is NULL after a stop and on failure. Codes as dbx_list_folder.
dbx_code dbx_list_folder_opts(dbx_ctx *ctx, const char *path, const dbx_list_opts *opts,
                              dbx_list_fn fn, dbx_list_page_fn stop, void *user, char **out_cursor,
                              int *out_stopped, dbx_resp *resp);

// Gets a cursor for the current state of the folder at path ("" or NULL:
// the root) without listing it: dbx_list_changes with it reports only later
// changes. opts as above (recursive and include_deleted matter; NULL: all
// zero). On DBX_OK *out_cursor is a new text the caller frees with free();
// on failure NULL. Codes: those of dbx_rpc (a missing folder is
// DBX_ERR_CONFLICT with dbx_folder_gone(resp) 1);
// DBX_ERR_BAD_RESPONSE for an answer without a cursor; DBX_ERR_INTERNAL for
// a missing out_cursor or no memory.
dbx_code dbx_latest_cursor(dbx_ctx *ctx, const char *path, const dbx_list_opts *opts,
                           char **out_cursor, dbx_resp *resp);

// Reports the changes since cursor, page by page: changed and new items, and
// removed ones with the tag DBX_TAG_DELETED (a cursor of a folder that is not
// recursive reports only the folder's own entries). fn, stop, *out_cursor and
// *out_stopped as for dbx_list_folder_opts: the new cursor replaces the old
// one for the next call. Only opts->no_retry is read (opts may be NULL).
// Codes: those of dbx_rpc; a cursor the service no longer knows is
// DBX_ERR_CONFLICT with dbx_is_reset(resp) 1; the folder removed meanwhile is
// DBX_ERR_CONFLICT with dbx_folder_gone(resp) 1;
// DBX_ERR_BAD_RESPONSE for a malformed page, for pages that come round again
// as dbx_list_folder says, and for a page that says more follows and whose
// files and folders all repeat what was last reported for their paths (a
// path may come again in another state: removed, made anew, renamed back);
// DBX_ERR_INTERNAL for a missing cursor or no memory.
dbx_code dbx_list_changes(dbx_ctx *ctx, const char *cursor, const dbx_list_opts *opts,
                          dbx_list_fn fn, dbx_list_page_fn stop, void *user, char **out_cursor,
                          int *out_stopped, dbx_resp *resp);

// The service waits up to this many seconds beyond a long poll's timeout.
#define DBX_LONGPOLL_JITTER 90

// What a long poll answered.
typedef struct dbx_poll {
    int changes; // 1: something changed, dbx_list_changes tells what
    int backoff; // seconds to wait before the next poll; 0 when none was asked for
    int reset;   // 1: the cursor is no longer valid (the code is DBX_ERR_CONFLICT)
} dbx_poll;

// The whole time a long poll with this timeout may take, in seconds: the
// timeout (clamped to 30..480), the service's jitter and a margin.
long dbx_longpoll_limit(int timeout);

// Waits on the notify origin until the folder of cursor changes or timeout
// seconds (clamped to 30..480) pass, plus the service's jitter. No
// Authorization header is sent, so ctx needs no token (only its handle and
// bundle). The request's own time limit is dbx_longpoll_limit(timeout)
// instead of the engine's 60-second low-speed limit, which a poll that waits
// in silence would hit. cancel (may be NULL) is called with (user, 0, 0)
// about once a second while the poll waits; a non-zero answer ends it with
// DBX_ERR_CANCELLED. Sent once, never retried. out is cleared first.
// Codes: DBX_OK (out->changes, out->backoff); DBX_ERR_CONFLICT with
// out->reset 1 for a stale cursor (other 409s keep out->reset 0);
// DBX_ERR_BAD_RESPONSE when the answer has no boolean "changes";
// DBX_ERR_INTERNAL for a missing argument; otherwise the engine's codes.
dbx_code dbx_longpoll(dbx_ctx *ctx, const char *cursor, int timeout, dbx_progress_fn cancel,
                      void *user, dbx_poll *out, dbx_resp *resp);

// ---------------------------------------------------------------------------
// Revisions of a file. Every write of a file is a revision; the service keeps
// earlier ones for a while, also of a file deleted since.

typedef struct dbx_revisions_arg {
    const char *path;       // required: the file's path, or with by_id also its id ("id:...")
    int by_id;              // 0: the revisions written at the path ("mode": "path"); 1: the
                            // file's own, across moves and renames ("mode": "id")
    int limit;              // revisions asked for, 1..100; 0 means 10
    const char *before_rev; // NULL or "": from the newest on; else those older than this
                            // revision (the last of the call before; not with by_id)
} dbx_revisions_arg;

// What a listing of revisions said besides the revisions themselves.
typedef struct dbx_revisions {
    int count;      // revisions handed to fn
    int has_more;   // older ones follow: ask again with before_rev set to the last rev seen
    int stopped;    // fn ended the listing
    int is_deleted; // no file is there now; the newest revision is the one it had last
    char server_deleted[DBX_META_TIME_SIZE]; // when it was deleted (ISO 8601 UTC), or ""
} dbx_revisions;

// Lists revisions of the file arg names, newest first, in one request (with
// retries): fn (may be NULL) gets each as a dbx_entry of tag DBX_TAG_FILE
// with its rev, size, server_modified, client_modified, content_hash and the
// name, path and id it was written with. A non-zero answer of fn ends the
// listing with DBX_OK and out->stopped 1. out is cleared first.
// Codes: DBX_ERR_INTERNAL for a missing argument, a limit outside 0..100 or
// before_rev with by_id (nothing is sent); DBX_ERR_CONFLICT for the
// service's refusals: nothing was ever there (dbx_is_not_found), a folder
// ("path/not_file"), a before_rev it does not know; DBX_ERR_BAD_RESPONSE
// for a malformed answer or a revision without a name or rev among them (the
// ones before it were handed on); otherwise those of dbx_rpc.
dbx_code dbx_list_revisions(dbx_ctx *ctx, const dbx_revisions_arg *arg, dbx_list_fn fn, void *user,
                            dbx_revisions *out, dbx_resp *resp);

// Writes the revision rev back as the file at path (a path, not an id),
// which becomes a new revision with that content; a deleted file comes back.
// A restore is sent again after a transient failure (dbx_rpc's retries): a
// second restore of the revision leaves the same file. On DBX_OK out holds
// the file now and resp is clear. Codes: DBX_ERR_INTERNAL for a missing
// argument or a path not starting with "/" (nothing is sent);
// DBX_ERR_CONFLICT for the service's refusals (a revision it does not keep
// or that is no file's, "invalid_revision"; a folder in the way;
// no space); DBX_ERR_BAD_RESPONSE for an answer without a file; otherwise
// those of dbx_rpc.
dbx_code dbx_restore(dbx_ctx *ctx, const char *path, const char *rev, dbx_meta *out,
                     dbx_resp *resp);

// Downloads the revision rev of a file (from dbx_list_revisions: its rev,
// size and name) to local_dest, as dbx_download_known downloads the remote
// path "rev:<rev>" (any download function takes such a path): one request,
// verified against the answer's size, content hash and revision, the file
// named name (or as the mode says) when local_dest is a folder. Arguments
// other than rev, size and name, outcomes and codes as for
// dbx_download_known; a missing or empty rev or name is DBX_ERR_INTERNAL,
// and a revision the service no longer keeps is DBX_ERR_CONFLICT with
// dbx_is_not_found(resp) 1.
dbx_code dbx_download_revision(dbx_ctx *ctx, const char *rev, double size, const char *name,
                               const char *local_dest, int mode, dbx_progress_fn progress,
                               void *user, char *out_path, dbx_meta *meta, dbx_resp *resp);

// ---------------------------------------------------------------------------
// The account.

#define DBX_ACCOUNT_TEXT_SIZE 512

// The signed-in account, in fixed buffers owned by the caller; texts are
// UTF-8 cut at a character boundary to fit, empty when the answer lacks
// them.
typedef struct dbx_account {
    char account_id[64];
    char display_name[DBX_ACCOUNT_TEXT_SIZE]; // the name to show for the account
    char familiar_name[DBX_ACCOUNT_TEXT_SIZE];
    char email[DBX_ACCOUNT_TEXT_SIZE];
    int email_verified;                    // 0: do not rely on the email
    char account_type[16];                 // "basic", "pro", "business" or ""
    char team_name[DBX_ACCOUNT_TEXT_SIZE]; // "" outside a team
} dbx_account;

// Describes the signed-in account (users/get_current_account, with
// retries). out is cleared first. Codes: those of dbx_rpc;
// DBX_ERR_BAD_RESPONSE when the answer has no name object;
// DBX_ERR_INTERNAL for a missing argument.
dbx_code dbx_get_account(dbx_ctx *ctx, dbx_account *out, dbx_resp *resp);

// The account's space, in bytes.
typedef struct dbx_space {
    double used;           // what the user's files take
    double allocated;      // what bounds it: the individual allocation, or in a team the
                           // user's share when the team sets one, else the team's total;
                           // -1 when the service's allocation kind is unknown
    int team;              // 1 for a team allocation
    double team_used;      // team only: what the whole team uses
    double team_allocated; // team only: the team's total
    double user_share;     // team only: the user's share; 0 when the team sets none
} dbx_space;

// Reads the account's space (users/get_space_usage, with retries). out is
// cleared first. Codes: those of dbx_rpc; DBX_ERR_BAD_RESPONSE when "used"
// is not a number; DBX_ERR_INTERNAL for a missing argument.
dbx_code dbx_get_space(dbx_ctx *ctx, dbx_space *out, dbx_resp *resp);
