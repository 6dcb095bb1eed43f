// Search over the account's names (and content, where the service offers
// it), page by page.
#include "client/dbx_ops.h"

#include "client/dbx_files_internal.h"

#include <string.h>

#include <cjson/cJSON.h>

namespace {

constexpr int kDefaultPage = 100;
constexpr int kLargestPage = 1000;
constexpr int kServiceBound = 10000; // matches over a search and all its continuations

// Builds the body of the first request only; later pages send just the cursor. Returns null when
// any cJSON allocation fails, and the caller reports that as an internal error.
char *search_arg(const dbx_search_arg &a, int page_size) {
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "query", a.query))
        return nullptr;
    // The service names the root "", never "/".
    const char *scope = !a.path || strcmp(a.path, "/") == 0 ? "" : a.path;
    // The options object belongs to arg from here on, so the early returns free both together.
    cJSON *options = cJSON_AddObjectToObject(arg.get(), "options");
    if (!options || !cJSON_AddStringToObject(options, "path", scope) ||
        !cJSON_AddNumberToObject(options, "max_results", page_size) ||
        !cJSON_AddStringToObject(options, "file_status", "active") ||
        !cJSON_AddBoolToObject(options, "filename_only", a.filename_only ? 1 : 0))
        return nullptr;
    return dbx_json_print(arg.get());
}

// Where deliver writes its results. The pointers are never null, and count runs on across pages,
// so the bound applies to the whole search.
struct search_outputs {
    int *count;
    int *more;
    int *stopped;
};

// The item of one match: "metadata" is an open union whose only known member
// is "metadata"; other kinds are skipped.
const cJSON *match_item(const cJSON *match) {
    const cJSON *outer = cJSON_GetObjectItemCaseSensitive(match, "metadata");
    const char *tag = dbx_json_string(outer, ".tag");
    if (!tag || strcmp(tag, "metadata") != 0)
        return nullptr;
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(outer, "metadata");
    return cJSON_IsObject(item) ? item : nullptr;
}

// Hands the page's matches to fn. 1 to go on with the next page, 0 when the
// search ended here (stopped or bound reached), -1 for a malformed page, -2
// for a match with a size that cannot be.
int deliver(const cJSON *root, int bound, dbx_list_fn fn, void *user, const search_outputs &o) {
    const cJSON *matches = cJSON_GetObjectItemCaseSensitive(root, "matches");
    if (!cJSON_IsArray(matches))
        return -1;
    const bool has_more = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "has_more"));
    const cJSON *match = nullptr;
    cJSON_ArrayForEach(match, matches) {
        dbx_entry e;
        const cJSON *item = match_item(match);
        if (!item)
            continue;
        // One impossible size ends the whole search, though matches before it have already gone to
        // fn and stay counted.
        if (!dbx_entry_read(item, 0, &e))
            return -2;
        // Entries skipped here do not use up the bound.
        if (!e.name || (e.tag != DBX_TAG_FILE && e.tag != DBX_TAG_FOLDER))
            continue;
        // Tested before counting: with a bound of 2 and three usable matches on a page, the third
        // is not delivered but sets more.
        if (*o.count >= bound) {
            *o.more = 1;
            return 0;
        }
        ++*o.count;
        // The match on which fn stops is already included in the count.
        if (fn && fn(&e, user) != 0) {
            *o.stopped = 1;
            return 0;
        }
    }
    // The bound was met exactly at the end of a page. Without this check another page would be
    // fetched just to learn that more exists.
    if (has_more && *o.count >= bound) {
        *o.more = 1;
        return 0;
    }
    return has_more ? 1 : 0;
}

} // namespace

dbx_code dbx_search(dbx_ctx *ctx, const dbx_search_arg *arg, dbx_list_fn fn, dbx_list_page_fn stop,
                    void *user, int *out_count, int *out_more, int *out_stopped, dbx_resp *resp) {
    int count = 0, more = 0, stopped = 0;
    // Outputs the caller left null go to locals. They are zeroed before the argument checks, so
    // even a rejected call leaves them defined.
    const search_outputs o{out_count ? out_count : &count, out_more ? out_more : &more,
                           out_stopped ? out_stopped : &stopped};
    *o.count = *o.more = *o.stopped = 0;
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !arg || !arg->query || !*arg->query)
        return DBX_ERR_INTERNAL;
    // 0 or less gives 100, and 5000 is cut to 1000.
    const int page_size = arg->page_size <= 0             ? kDefaultPage
                          : arg->page_size > kLargestPage ? kLargestPage
                                                          : arg->page_size;
    // A limit of 0, a negative one or one above 10000 becomes 10000.
    const int bound =
        arg->max_matches > 0 && arg->max_matches < kServiceBound ? arg->max_matches : kServiceBound;
    dbx_text_ptr body(search_arg(*arg, page_size));
    if (!body)
        return DBX_ERR_INTERNAL;
    dbx_code rc = dbx_rpc(ctx, "/2/files/search_v2", body.get(), 1, resp);
    for (;;) {
        if (rc != DBX_OK)
            return rc;
        // Checked on the raw text, because a parsed C string would end at the NUL and show a
        // shortened name.
        if (dbx_has_escaped_nul(resp->body))
            return dbx_meta_failure(DBX_META_BAD_NAME, resp);
        dbx_json_ptr root = dbx_json_parse_body(resp);
        const int next = deliver(root.get(), bound, fn, user, o);
        const char *cursor = next == 1 ? dbx_json_string(root.get(), "cursor") : nullptr;
        // The next body is built before the tree is released, since the cursor is read from it.
        body.reset(cursor ? dbx_cursor_arg(cursor) : nullptr);
        root.reset();
        dbx_resp_clear(resp);
        // Reported after the clear, which would otherwise wipe what this call puts into resp.
        if (next == -2)
            return dbx_meta_failure(DBX_META_BAD_SIZE, resp);
        // A page that promises more but gives no cursor counts as malformed.
        if (next < 0 || (next == 1 && !cursor))
            return DBX_ERR_BAD_RESPONSE;
        if (next == 0)
            return DBX_OK;
        if (!body)
            return DBX_ERR_INTERNAL;
        // Asked only between pages, once another request is due; within a page, fn is what can
        // stop the search.
        if (stop && stop(user) != 0) {
            *o.stopped = 1;
            return DBX_OK;
        }
        rc = dbx_rpc(ctx, "/2/files/search/continue_v2", body.get(), 1, resp);
    }
}
