// The signed-in account's description and its space.
#include "client/dbx_ops.h"

#include "client/dbx_files_internal.h"

#include <string.h>

#include <cjson/cJSON.h>

namespace {

// Only the name object is required, and it is checked before the first write, so a rejected answer
// leaves the record untouched by this function.
dbx_code read_account(const cJSON *root, void *into) {
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(root, "name");
    if (!cJSON_IsObject(name))
        return DBX_ERR_BAD_RESPONSE;
    auto *out = static_cast<dbx_account *>(into);
    dbx_copy_utf8(out->account_id, sizeof out->account_id, dbx_json_string(root, "account_id"));
    dbx_copy_utf8(out->display_name, sizeof out->display_name,
                  dbx_json_string(name, "display_name"));
    dbx_copy_utf8(out->familiar_name, sizeof out->familiar_name,
                  dbx_json_string(name, "familiar_name"));
    dbx_copy_utf8(out->email, sizeof out->email, dbx_json_string(root, "email"));
    out->email_verified =
        cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "email_verified")) ? 1 : 0;
    const cJSON *type = cJSON_GetObjectItemCaseSensitive(root, "account_type");
    dbx_copy_utf8(out->account_type, sizeof out->account_type, dbx_json_string(type, ".tag"));
    const cJSON *team = cJSON_GetObjectItemCaseSensitive(root, "team");
    dbx_copy_utf8(out->team_name, sizeof out->team_name, dbx_json_string(team, "name"));
    return DBX_OK;
}

// Only "used" is required. An allocation that has no tag, or one not handled below, still
// succeeds, with allocated left at -1 for no known limit.
dbx_code read_space(const cJSON *root, void *into) {
    const cJSON *used = cJSON_GetObjectItemCaseSensitive(root, "used");
    if (!cJSON_IsNumber(used))
        return DBX_ERR_BAD_RESPONSE;
    auto *out = static_cast<dbx_space *>(into);
    out->used = used->valuedouble;
    out->allocated = -1;
    const cJSON *alloc = cJSON_GetObjectItemCaseSensitive(root, "allocation");
    const char *tag = dbx_json_string(alloc, ".tag");
    if (!tag)
        return DBX_OK;
    if (strcmp(tag, "individual") == 0) {
        out->allocated = dbx_json_number(alloc, "allocated", -1);
    } else if (strcmp(tag, "team") == 0) {
        out->team = 1;
        out->team_used = dbx_json_number(alloc, "used", 0);
        out->team_allocated = dbx_json_number(alloc, "allocated", -1);
        out->user_share = dbx_json_number(alloc, "user_within_team_space_allocated", 0);
        // A member's own share, when above zero, is the limit that counts; otherwise the team's
        // total is. With a team total of 1000, a share of 200 gives 200, and a share of 0 or none
        // gives 1000.
        out->allocated = out->user_share > 0 ? out->user_share : out->team_allocated;
    }
    return DBX_OK;
}

// Both calls of this file: no argument, with retries, the answer read into
// *out, which is cleared first.
template <class Out>
dbx_code ask(dbx_ctx *ctx, const char *route, dbx_read_fn read, Out *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    // This overwrites without freeing, so a record used before must have been released by the
    // caller first.
    memset(resp, 0, sizeof *resp);
    if (out)
        memset(out, 0, sizeof *out);
    // Tested only after both records are cleared, so a missing context still leaves the caller
    // with empty results instead of stale ones.
    if (!ctx || !out)
        return DBX_ERR_INTERNAL;
    // read gets out as an untyped pointer and casts it back, so the compiler cannot check that the
    // two match; each wrapper below must pair its reader with the right record type.
    return dbx_rpc_read(ctx, route, nullptr, 1, read, out, resp);
}

} // namespace

dbx_code dbx_get_account(dbx_ctx *ctx, dbx_account *out, dbx_resp *resp) {
    return ask(ctx, "/2/users/get_current_account", read_account, out, resp);
}

dbx_code dbx_get_space(dbx_ctx *ctx, dbx_space *out, dbx_resp *resp) {
    return ask(ctx, "/2/users/get_space_usage", read_space, out, resp);
}
