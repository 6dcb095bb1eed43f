// The signed-in account's description and its space.
#include "client/dbx_ops.h"

#include "client/dbx_files_internal.h"

#include <string.h>

#include <cjson/cJSON.h>

namespace {

void read_account(const cJSON *root, const cJSON *name, dbx_account *out) {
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
}

// false when the answer has no number "used".
bool read_space(const cJSON *root, dbx_space *out) {
    const cJSON *used = cJSON_GetObjectItemCaseSensitive(root, "used");
    if (!cJSON_IsNumber(used))
        return false;
    out->used = used->valuedouble;
    out->allocated = -1;
    const cJSON *alloc = cJSON_GetObjectItemCaseSensitive(root, "allocation");
    const char *tag = dbx_json_string(alloc, ".tag");
    if (!tag)
        return true;
    if (strcmp(tag, "individual") == 0) {
        out->allocated = dbx_json_number(alloc, "allocated", -1);
    } else if (strcmp(tag, "team") == 0) {
        out->team = 1;
        out->team_used = dbx_json_number(alloc, "used", 0);
        out->team_allocated = dbx_json_number(alloc, "allocated", -1);
        out->user_share = dbx_json_number(alloc, "user_within_team_space_allocated", 0);
        out->allocated = out->user_share > 0 ? out->user_share : out->team_allocated;
    }
    return true;
}

} // namespace

dbx_code dbx_get_account(dbx_ctx *ctx, dbx_account *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (out)
        memset(out, 0, sizeof *out);
    if (!ctx || !out)
        return DBX_ERR_INTERNAL;
    dbx_code rc = dbx_rpc(ctx, "/2/users/get_current_account", nullptr, 1, resp);
    if (rc != DBX_OK)
        return rc;
    {
        dbx_json_ptr root = dbx_json_parse_body(resp);
        const cJSON *name = cJSON_GetObjectItemCaseSensitive(root.get(), "name");
        if (cJSON_IsObject(name))
            read_account(root.get(), name, out);
        else
            rc = DBX_ERR_BAD_RESPONSE;
    }
    dbx_resp_clear(resp);
    return rc;
}

dbx_code dbx_get_space(dbx_ctx *ctx, dbx_space *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (out)
        memset(out, 0, sizeof *out);
    if (!ctx || !out)
        return DBX_ERR_INTERNAL;
    dbx_code rc = dbx_rpc(ctx, "/2/users/get_space_usage", nullptr, 1, resp);
    if (rc != DBX_OK)
        return rc;
    {
        dbx_json_ptr root = dbx_json_parse_body(resp);
        if (!read_space(root.get(), out))
            rc = DBX_ERR_BAD_RESPONSE;
    }
    dbx_resp_clear(resp);
    return rc;
}
