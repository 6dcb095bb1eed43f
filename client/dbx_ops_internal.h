// Helpers shared by the sources behind client/dbx_ops.h: an item as a listing
// entry, the checks of an answer, the clearing of an outcome and the page loop.
// The JSON readers and guards are the client's own (client/dbx_internal.h).
#pragma once

#include "client/dbx_files_internal.h"
#include "client/dbx_internal.h"
#include "client/dbx_ops.h"

#include <cjson/cJSON.h>

#include <stddef.h>

namespace dbx_ops {

// Fills e from one item object of a listing, a search match or a relocation
// answer (pointers into item). ".tag" "deleted" gives DBX_TAG_DELETED.
// False when the item's size is not a whole number of bytes below 2^63.
bool entry_from_json(const cJSON *item, dbx_entry *e);

// Whether the answer's body holds an escaped U+0000, which cJSON would take
// as the end of the text it stands in (a name cut short).
bool has_escaped_nul(const dbx_resp &resp);

// Ends a malformed answer: releases resp's buffers, puts the reason (a
// DBX_META_* value; none for DBX_META_NOT_JSON) in its message and returns
// DBX_ERR_BAD_RESPONSE.
dbx_code malformed(dbx_resp *resp, int reason);

// Fills out from the answer's item (or the item in its "metadata" member) by
// the rules of dbx_meta_parse. Returns DBX_META_OK or the reason it failed.
int meta_from_body(const dbx_resp &resp, dbx_meta *out);

// Copies at most cap - 1 bytes of src (may be null) into dst, never cutting
// a UTF-8 sequence in half; dst always ends with a zero byte.
void copy_utf8(char *dst, size_t cap, const char *src);

// Releases resp's buffers and clears the whole record: the outcome is told by
// the code alone.
void clear_outcome(dbx_resp *resp);

// Failures that leave it open whether the service carried the call out.
bool answer_lost(dbx_code rc);

// Runs the pages of a listing: the answer of the first request is in page
// (code rc); then list_folder/continue while has_more. Items go to fn, stop is
// asked before each further page. See dbx_list_folder_opts for the outputs.
dbx_code run_pages(dbx_ctx *ctx, dbx_code rc, dbx_resp *page, int retry, dbx_list_fn fn,
                   dbx_list_page_fn stop, void *user, char **out_cursor, int *out_stopped,
                   dbx_resp *resp);

} // namespace dbx_ops
