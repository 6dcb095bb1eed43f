// Shared pieces of the browsing operations: the end of a malformed answer,
// the clearing of an outcome, and the change feed's refusals.
#include "client/dbx_ops_internal.h"

#include <stdio.h>
#include <string.h>

namespace dbx_ops {

dbx_code malformed(dbx_resp *resp, int reason) {
    clear_outcome(resp);
    if (const char *problem = dbx_meta_problem(reason))
        snprintf(resp->message, sizeof resp->message, "%s", problem);
    return DBX_ERR_BAD_RESPONSE;
}

void clear_outcome(dbx_resp *resp) {
    dbx_resp_free(resp);
    memset(resp, 0, sizeof *resp);
}

bool answer_lost(dbx_code rc) {
    return rc == DBX_ERR_NETWORK || rc == DBX_ERR_TIMEOUT || rc == DBX_ERR_SERVER;
}

} // namespace dbx_ops

int dbx_is_reset(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "reset");
}

int dbx_folder_gone(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "path/not_found") || dbx_resp_error_is(resp, "path/not_folder");
}
