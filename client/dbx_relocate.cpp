// Moving and copying items, and deleting folders.
#include "client/dbx_ops.h"

#include "client/dbx_files_internal.h"

#include <string.h>

#include <cjson/cJSON.h>

namespace {

// Turns a refusal into this client's codes by the error's tags, never by its
// summary text (which the service may word differently).
dbx_code classify_refusal(dbx_code rc, dbx_resp *resp) {
    if (dbx_resp_error_is(resp, "to/conflict")) {
        // The code says it all; the summary would only repeat it in the
        // service's words.
        dbx_resp_clear(resp);
        return DBX_ERR_EXISTS;
    }
    if (dbx_resp_error_is(resp, "cant_move_folder_into_itself")) {
        dbx_resp_free(resp);
        dbx_resp_set_message(resp, DBX_MSG_INTO_ITSELF, 0);
    }
    return rc;
}

// After a relocation whose answer never came: what the account shows now.
dbx_code settle_relocation(dbx_ctx *ctx, int copy, const char *from_path, const char *to_path,
                           dbx_code rc, dbx_meta *out, dbx_resp *resp) {
    dbx_meta at_target;
    const int target = dbx_look_up(ctx, to_path, &at_target);
    if (target == 0)
        return rc; // nothing arrived: the call was not carried out
    int source = 0;
    if (target == 1 && !copy) {
        dbx_meta at_source;
        source = dbx_look_up(ctx, from_path, &at_source);
    }
    dbx_resp_clear(resp);
    // A copy's target could also be somebody else's item of that name.
    if (target == 1 && !copy && source == 0) {
        *out = at_target;
        return DBX_OK;
    }
    return DBX_ERR_UNCONFIRMED;
}

char *relocation_arg(const char *from_path, const char *to_path, int autorename) {
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "from_path", from_path) ||
        !cJSON_AddStringToObject(arg.get(), "to_path", to_path) ||
        !cJSON_AddBoolToObject(arg.get(), "autorename", autorename ? 1 : 0))
        return nullptr;
    return dbx_json_print(arg.get());
}

} // namespace

dbx_code dbx_relocate(dbx_ctx *ctx, int copy, const char *from_path, const char *to_path,
                      int autorename, dbx_meta *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !out || !from_path || !*from_path || !to_path || !*to_path)
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr body(relocation_arg(from_path, to_path, autorename));
    if (!body)
        return DBX_ERR_INTERNAL;
    const char *route = copy ? "/2/files/copy_v2" : "/2/files/move_v2";
    const dbx_code rc = dbx_rpc_meta(ctx, route, body.get(), 0, out, resp);
    if (rc == DBX_OK)
        return rc;
    if (dbx_code_outcome_unknown(rc) && !autorename)
        return settle_relocation(ctx, copy, from_path, to_path, rc, out, resp);
    return classify_refusal(rc, resp);
}

dbx_code dbx_delete_folder(dbx_ctx *ctx, const char *path, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    // The root is never deleted, whatever the caller passes.
    if (!ctx || !path || path[0] != '/' || path[1] == '\0')
        return DBX_ERR_INTERNAL;
    return dbx_delete_path(ctx, path, nullptr, resp);
}
