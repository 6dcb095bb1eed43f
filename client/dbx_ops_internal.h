// Helpers shared by the sources behind client/dbx_ops.h: the end of a
// malformed answer and the clearing of an outcome. The readers of items and
// pages are the listing's (client/dbx_files_internal.h), the JSON readers and
// guards the client's own (client/dbx_internal.h).
#pragma once

#include "client/dbx_files_internal.h"
#include "client/dbx_internal.h"
#include "client/dbx_ops.h"

#include <cjson/cJSON.h>

namespace dbx_ops {

// Ends a malformed answer: releases resp's buffers, puts the reason (a
// DBX_META_* value; none for DBX_META_NOT_JSON) in its message and returns
// DBX_ERR_BAD_RESPONSE.
dbx_code malformed(dbx_resp *resp, int reason);

// Releases resp's buffers and clears the whole record: the outcome is told by
// the code alone.
void clear_outcome(dbx_resp *resp);

// Failures that leave it open whether the service carried the call out.
bool answer_lost(dbx_code rc);

} // namespace dbx_ops
