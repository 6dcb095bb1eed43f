// Parts of the listing and transfer code that only client/ and its tests use:
// why an item's metadata could not be read.
#pragma once

#include "client/dbx_list.h"
#include "client/dbx_transfer.h"

// ---------------------------------------------------------------------------
// Reading one item's metadata.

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
