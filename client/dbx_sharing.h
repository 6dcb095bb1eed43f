// Shared links: making a link to an item (or finding the one it has),
// listing an item's links or every link of the user, changing a link's
// expiry, revoking a link, and the download form of a link's address.
//
// Conventions are those of client/dbx_ops.h: every function runs on the
// calling thread with a context used by that thread only, returns a result
// code of client/dbx.h and describes a failure in the caller's dbx_resp,
// which it clears first and the caller always releases with dbx_resp_free.
// Every call is sent again after a transient failure (dbx_rpc's retries):
// each one leaves the same links when it is carried out twice (a second
// create answers the link the first made, a second revoke finds it gone).
// A token from before the sign-in asked for the sharing permissions is
// refused with DBX_ERR_MISSING_SCOPE. An answer whose link has no address
// of the https scheme, an address that does not fit DBX_LINK_URL_SIZE (a
// cut address would lead elsewhere) or a text with an escaped U+0000 is
// malformed (DBX_ERR_BAD_RESPONSE).
#pragma once

#include "client/dbx.h"
#include "client/dbx_list.h"

#include <stddef.h>
#include <stdint.h>

#define DBX_LINK_URL_SIZE 2048
#define DBX_LINK_TAG_SIZE 32

// One shared link in fixed buffers owned by the caller. Texts are UTF-8,
// empty when the answer lacks them; all but the address are cut at a
// character boundary to fit.
typedef struct dbx_link {
    char url[DBX_LINK_URL_SIZE]; // the address as the service gives it (a page showing the item)
    int32_t tag;                 // DBX_TAG_FILE, DBX_TAG_FOLDER, else DBX_TAG_OTHER
    char name[DBX_META_NAME_SIZE];
    char path_lower[DBX_META_PATH_SIZE]; // "" when the service leaves it out
    char id[DBX_META_ID_SIZE];
    char expires[DBX_META_TIME_SIZE];   // ISO 8601 UTC; "" for a link that does not expire
    char visibility[DBX_LINK_TAG_SIZE]; // who may open it, as resolved: "public",
                                        // "team_only", "password", ...; "" when not said
    int can_revoke;                     // 1: the user may revoke it
    int can_set_expiry;                 // 1: the account may give it an expiry
    int can_remove_expiry;              // 1: the account may take its expiry away
} dbx_link;

// Per-link callback of dbx_list_shared_links; the record is valid during
// the call only. A non-zero answer stops the listing.
typedef int (*dbx_link_fn)(const dbx_link *link, void *user);

// 1 when resp holds the answer of dbx_create_shared_link or
// dbx_modify_shared_link that the account may not give links such settings
// (an expiry on a basic account: "settings_error/not_authorized"), else 0.
int dbx_link_not_authorized(const dbx_resp *resp);

// Writes into out (out_size bytes) the address of the same link that
// downloads the item instead of showing it: the query's "dl" set to 1
// (added when the address has none). Returns 0, or -1 when an argument is
// NULL or the address does not fit (out is then "").
int dbx_link_download_url(const char *url, char *out, size_t out_size);

// Makes a link to the item at path (a path or an id), public, expiring at
// expires (ISO 8601 UTC, "YYYY-MM-DDTHH:MM:SSZ") or never (NULL or ""). An
// item that has a link already keeps it: out gets that link as it is, whatever
// expiry was asked for (its own is in out->expires; dbx_modify_shared_link
// changes it), from the service's answer or, when the answer does not carry
// it, from a listing of the item's own links. *out_existing (may be NULL)
// is 1 then, else 0. On DBX_OK resp is clear.
// Codes: DBX_ERR_CONFLICT for the service's refusals, among them
// dbx_link_not_authorized (an expiry the account may not set) and a
// missing item (dbx_is_not_found); DBX_ERR_BAD_REQUEST for an expiry the
// service cannot read; DBX_ERR_BAD_RESPONSE for an answer without a link;
// DBX_ERR_INTERNAL for a missing argument; otherwise those of dbx_rpc.
dbx_code dbx_create_shared_link(dbx_ctx *ctx, const char *path, const char *expires, dbx_link *out,
                                int *out_existing, dbx_resp *resp);

// Hands fn (may be NULL) the links to the item at path, and with
// direct_only 0 also those to the folders it is in; path NULL or "": every
// link of the user. Pages follow the service's cursor. *out_count (may be
// NULL, set to 0 first) gets the links handed to fn; a non-zero answer of
// fn ends the listing with DBX_OK. Codes: DBX_ERR_BAD_RESPONSE for a
// malformed page (links of earlier pages were handed on); DBX_ERR_CONFLICT
// for a missing item (dbx_is_not_found) and a cursor the service no longer
// knows (dbx_is_reset); otherwise those of dbx_rpc.
dbx_code dbx_list_shared_links(dbx_ctx *ctx, const char *path, int direct_only, dbx_link_fn fn,
                               void *user, int *out_count, dbx_resp *resp);

// Gives the link at url the expiry expires (ISO 8601 UTC), or takes its
// expiry away (expires NULL or ""). On DBX_OK out holds the link as it is
// now and resp is clear. Codes: DBX_ERR_CONFLICT for the service's refusals,
// among them dbx_link_not_authorized and a link that does not exist
// ("shared_link_not_found"); DBX_ERR_BAD_RESPONSE for an answer without a
// link; DBX_ERR_INTERNAL for a missing argument; otherwise those of dbx_rpc.
dbx_code dbx_modify_shared_link(dbx_ctx *ctx, const char *url, const char *expires, dbx_link *out,
                                dbx_resp *resp);

// Revokes the link at url (its download form too). A link that does not
// exist (any more) counts as revoked: DBX_OK. Codes: DBX_ERR_CONFLICT for
// the service's other refusals (no right to revoke it, an address that is
// no link); DBX_ERR_INTERNAL for a missing argument; otherwise those of
// dbx_rpc.
dbx_code dbx_revoke_shared_link(dbx_ctx *ctx, const char *url, dbx_resp *resp);
