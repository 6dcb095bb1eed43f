// Search over the account's names (and content, where the service offers
// it), page by page.
#include "client/dbx_ops.h"

#include "client/dbx_files_internal.h"

#include <string.h>

#include <new>
#include <string>
#include <unordered_set>

#include <cjson/cJSON.h>

namespace {

constexpr int kDefaultPage = 100;
constexpr int kLargestPage = 1000;
constexpr int kServiceBound = 10000; // matches over a search and all its continuations
// A search gives up after this many pages in a row that brought no new match
// but said more follows, as a listing does after empty pages.
constexpr int kStalePagesMax = 100;

const char kRepeated[] = "同じ結果が繰り返し返されたため検索を打ち切りました";
const char kStaleRun[] = "新しい結果のないページが続いたため検索を打ち切りました";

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

// What a search and its continuations have handed out. The service may
// return a match again on a later page, so a path given already (compared as
// path_display, exactly) is passed over rather than refused: it is neither
// delivered nor counted again. A page that brings nothing new counts towards
// the run that ends the search.
struct search_pass {
    int bound;
    dbx_list_fn fn;
    void *user;
    search_outputs o;
    std::unordered_set<std::string> given;
    int listed = 0; // this page's files and folders
    int fresh = 0;  // those of them that were new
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

// Hands the page's new matches to the caller's callback. 1 to go on with the
// next page, 0 when the search ended here (stopped or bound reached), -1 for
// a malformed page, -2 for a match with a size that cannot be; a path that
// cannot be kept throws std::bad_alloc.
int deliver(const cJSON *root, search_pass &p) {
    const cJSON *matches = cJSON_GetObjectItemCaseSensitive(root, "matches");
    if (!cJSON_IsArray(matches))
        return -1;
    const bool has_more = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "has_more"));
    const search_outputs &o = p.o;
    p.listed = p.fresh = 0;
    const cJSON *match = nullptr;
    cJSON_ArrayForEach(match, matches) {
        dbx_entry e;
        const cJSON *item = match_item(match);
        if (!item)
            continue;
        if (!dbx_entry_read(item, 0, &e))
            return -2;
        if (!e.name || (e.tag != DBX_TAG_FILE && e.tag != DBX_TAG_FOLDER))
            continue;
        ++p.listed;
        if (e.path_display && p.given.count(e.path_display))
            continue;
        if (*o.count >= p.bound) {
            *o.more = 1;
            return 0;
        }
        if (e.path_display)
            p.given.insert(e.path_display);
        ++p.fresh;
        ++*o.count;
        if (p.fn && p.fn(&e, p.user) != 0) {
            *o.stopped = 1;
            return 0;
        }
    }
    if (has_more && *o.count >= p.bound) {
        *o.more = 1;
        return 0;
    }
    return has_more ? 1 : 0;
}

dbx_code search_failure(const char *message, dbx_resp *resp) {
    dbx_resp_set_message(resp, message, 0);
    return DBX_ERR_BAD_RESPONSE;
}

// Runs the search from its first request (body) page by page.
dbx_code search_pages(dbx_ctx *ctx, dbx_text_ptr body, search_pass &pass, dbx_list_page_fn stop,
                      dbx_resp *resp) {
    dbx_text_ptr sent; // the cursor the request in flight went on from
    dbx_code rc = dbx_rpc(ctx, "/2/files/search_v2", body.get(), 1, resp);
    for (int stale_run = 0;;) {
        if (rc != DBX_OK)
            return rc;
        if (dbx_has_escaped_nul(resp->body))
            return dbx_meta_failure(DBX_META_BAD_NAME, resp);
        dbx_json_ptr root = dbx_json_parse_body(resp);
        int next;
        try {
            next = deliver(root.get(), pass);
        } catch (const std::bad_alloc &) {
            return DBX_ERR_INTERNAL;
        }
        const char *text = next == 1 ? dbx_json_string(root.get(), "cursor") : nullptr;
        dbx_text_ptr cursor(text ? strdup(text) : nullptr);
        root.reset();
        dbx_resp_clear(resp);
        if (next == -2)
            return dbx_meta_failure(DBX_META_BAD_SIZE, resp);
        if (next < 0 || (next == 1 && !text))
            return DBX_ERR_BAD_RESPONSE;
        if (next == 0)
            return DBX_OK;
        body.reset(cursor ? dbx_cursor_arg(cursor.get()) : nullptr);
        if (!body)
            return DBX_ERR_INTERNAL;
        // Matches under the cursor they were asked with would come again for ever.
        if (pass.listed > 0 && sent && strcmp(sent.get(), cursor.get()) == 0)
            return search_failure(kRepeated, resp);
        stale_run = pass.fresh > 0 ? 0 : stale_run + 1;
        if (stale_run >= kStalePagesMax)
            return search_failure(kStaleRun, resp);
        if (stop && stop(pass.user) != 0) {
            *pass.o.stopped = 1;
            return DBX_OK;
        }
        sent = std::move(cursor);
        rc = dbx_rpc(ctx, "/2/files/search/continue_v2", body.get(), 1, resp);
    }
}

} // namespace

dbx_code dbx_search(dbx_ctx *ctx, const dbx_search_arg *arg, dbx_list_fn fn, dbx_list_page_fn stop,
                    void *user, int *out_count, int *out_more, int *out_stopped, dbx_resp *resp) {
    int count = 0, more = 0, stopped = 0;
    const search_outputs o{out_count ? out_count : &count, out_more ? out_more : &more,
                           out_stopped ? out_stopped : &stopped};
    *o.count = *o.more = *o.stopped = 0;
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !arg || !arg->query || !*arg->query)
        return DBX_ERR_INTERNAL;
    const int page_size = arg->page_size <= 0             ? kDefaultPage
                          : arg->page_size > kLargestPage ? kLargestPage
                                                          : arg->page_size;
    const int bound =
        arg->max_matches > 0 && arg->max_matches < kServiceBound ? arg->max_matches : kServiceBound;
    dbx_text_ptr body(search_arg(*arg, page_size));
    if (!body)
        return DBX_ERR_INTERNAL;
    search_pass pass{bound, fn, user, o, {}};
    return search_pages(ctx, std::move(body), pass, stop, resp);
}
