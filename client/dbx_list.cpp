// Listing, lookup, folder creation, deletion and form-C normalization.
#include "client/dbx_list.h"

#include "client/dbx_files_internal.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <cjson/cJSON.h>
#include <utf8proc.h>

namespace {

const char kEmptyRun[] = "空のページが続いたため一覧の取得を打ち切りました";
const char kRepeated[] = "同じ項目が繰り返し返されたため一覧の取得を打ち切りました";
const char kContinue[] = "/2/files/list_folder/continue";

// A listing gives up after this many pages in a row without entries that all
// said has_more: a service that keeps answering so would keep it busy forever.
constexpr int kEmptyPagesMax = 100;

// The body {"path": path, "limit": limit} of the first listing request.
char *list_arg(const char *path, int page_size) {
    // A page_size of 0 asks for 200 entries; other values are sent as given. The caller frees the
    // returned text.
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "path", path ? path : "") ||
        !cJSON_AddNumberToObject(arg.get(), "limit", page_size == 0 ? 200 : page_size))
        return nullptr;
    return dbx_json_print(arg.get());
}

// The end of a listing at a page that was not read to its end.
dbx_code page_failure(int why, int *stopped, dbx_resp *resp) {
    // A stop asked for by the callback is a success that is told apart only by *stopped. Only the
    // bad size and bad name cases put a message into resp.
    switch (why) {
    case DBX_PAGE_STOPPED:
        *stopped = 1;
        return DBX_OK;
    case DBX_PAGE_BAD_SIZE:
        return dbx_meta_failure(DBX_META_BAD_SIZE, resp);
    case DBX_PAGE_BAD_NAME:
        return dbx_meta_failure(DBX_META_BAD_NAME, resp);
    case DBX_PAGE_NO_MEMORY:
        return DBX_ERR_INTERNAL;
    default:
        return DBX_ERR_BAD_RESPONSE;
    }
}

// What one pass of a listing (its first page and the pages that follow while
// more is said to follow) has handed out, so that pages that come round again,
// under the cursor they were asked with or a new one, end the pass instead of
// keeping it and the caller's growing list busy forever. It keeps one copy of
// each path, so it grows only with entries that are new.
//
// A folder's listing, plain or recursive, names each item once: a path given
// again means the pages repeat. Paths are compared as path_display, exactly:
// the service spells an item's path the same way wherever it names it and no
// two items share one, and folding case would need the service's own rules.
//
// The change feed tells what happened since its cursor and may name a path
// again: removed and made anew, renamed away and back, or removed twice with
// the item between never reported. There an entry is news when its path was
// not reported before in the pass or was last reported in another state
// (kind, revision, removed); removals are never judged; and a page that says
// more follows and holds files or folders none of which is news is the pages
// coming round.
//
// Entries without a path_display are passed on unjudged.
struct pass_memory {
    dbx_list_fn fn; // the caller's callback
    void *user;
    bool feed;
    std::unordered_set<std::string> given;             // a folder's listing
    std::unordered_map<std::string, std::string> last; // the feed: path -> its last state
    int live = 0;                                      // the feed: this page's files and folders
    int news = 0;                                      // and the news among them
    bool repeated = false;  // the item callback stopped at a path given already
    bool no_memory = false; // a path could not be kept
};

// Notes e in m; false when a folder's listing names a path it gave already.
bool note_entry(pass_memory &m, const dbx_entry &e) {
    if (!m.feed)
        return m.given.insert(e.path_display).second;
    const bool removal = e.tag == DBX_TAG_DELETED;
    std::string state =
        removal ? std::string() : std::to_string(e.tag) + ':' + (e.rev ? e.rev : "");
    auto [it, fresh] = m.last.try_emplace(e.path_display, state);
    if (!removal) {
        ++m.live;
        m.news += fresh || it->second != state ? 1 : 0;
    }
    it->second = std::move(state);
    return true;
}

// The per-item callback given to the page reader in place of the caller's.
int pass_item(const dbx_entry *e, void *user) {
    auto *m = static_cast<pass_memory *>(user);
    try {
        if (e->path_display && !note_entry(*m, *e)) {
            m->repeated = true;
            return 1;
        }
    } catch (const std::bad_alloc &) {
        m->no_memory = true;
        return 1;
    }
    return m->fn ? m->fn(e, m->user) : 0;
}

dbx_code repeated_pages(dbx_resp *resp) {
    dbx_resp_set_message(resp, kRepeated, 0);
    return DBX_ERR_BAD_RESPONSE;
}

} // namespace

dbx_code dbx_list_folder(dbx_ctx *ctx, const char *path, int page_size, dbx_list_fn fn, void *user,
                         int *out_pages, int *out_stopped, dbx_resp *resp) {
    return dbx_list_folder_paged(ctx, path, page_size, fn, nullptr, user, out_pages, out_stopped,
                                 resp);
}

dbx_code dbx_list_folder_paged(dbx_ctx *ctx, const char *path, int page_size, dbx_list_fn fn,
                               dbx_list_page_fn page_fn, void *user, int *out_pages,
                               int *out_stopped, dbx_resp *resp) {
    int pages_dummy = 0, stopped_dummy = 0;
    int *pages = out_pages ? out_pages : &pages_dummy;
    int *stopped = out_stopped ? out_stopped : &stopped_dummy;
    *pages = 0;
    *stopped = 0;
    if (!resp)
        return DBX_ERR_INTERNAL;
    // Zeroed rather than released, since resp may be uninitialised on entry. A record that still
    // owns buffers must be freed by the caller beforehand.
    memset(resp, 0, sizeof(*resp));

    const dbx_text_ptr body(list_arg(path, page_size));
    if (!body)
        return DBX_ERR_INTERNAL;
    // The pager only borrows the text of body, which therefore has to outlive the whole run.
    const dbx_pager pager = {"/2/files/list_folder", body.get(), 1, 0, fn, page_fn, user};
    return dbx_list_run(ctx, &pager, pages, stopped, nullptr, resp);
}

dbx_code dbx_list_run(dbx_ctx *ctx, const dbx_pager *pager, int *pages, int *stopped,
                      char **out_cursor, dbx_resp *resp) {
    const int rules = pager->rules | (out_cursor ? DBX_PAGE_LAST_CURSOR : 0);
    // A listing that starts at continue goes on from a kept cursor: the change feed.
    pass_memory memory{pager->fn, pager->user, strcmp(pager->route, kContinue) == 0, {}, {}};
    dbx_text_ptr sent; // the cursor the request in flight went on from
    dbx_resp_guard page;
    dbx_code rc = dbx_rpc(ctx, pager->route, pager->arg, pager->retry, &page.resp);
    for (int empty_run = 0;;) {
        if (rc != DBX_OK) {
            *resp = page.resp; // the caller now owns the failing answer's body
            memset(&page.resp, 0, sizeof(page.resp));
            return rc;
        }
        ++*pages;
        memory.live = memory.news = 0;
        dbx_list_page read;
        const int why = dbx_list_page_read(page.resp.body, rules, pass_item, &memory, &read);
        dbx_text_ptr cursor(read.cursor);
        dbx_resp_free(&page.resp);
        if (memory.no_memory)
            return DBX_ERR_INTERNAL;
        if (why == DBX_PAGE_STOPPED && memory.repeated)
            return repeated_pages(resp);
        if (why != DBX_PAGE_OK)
            return page_failure(why, stopped, resp);
        if (!read.has_more) {
            // The last page's cursor is what later change reports start from.
            if (out_cursor && !cursor)
                return DBX_ERR_BAD_RESPONSE;
            if (out_cursor)
                *out_cursor = cursor.release();
            return DBX_OK;
        }
        // Pages coming round again: one with entries that hands back the
        // cursor it was asked with (an empty one may, while the service works
        // through its history, and the run rule below bounds those), or a
        // page of the feed whose files and folders bring no news.
        if ((memory.feed && memory.live > 0 && memory.news == 0) ||
            (read.entries > 0 && sent && strcmp(sent.get(), cursor.get()) == 0))
            return repeated_pages(resp);
        empty_run = read.entries == 0 ? empty_run + 1 : 0;
        if (empty_run >= kEmptyPagesMax) {
            dbx_resp_set_message(resp, kEmptyRun, 0);
            return DBX_ERR_BAD_RESPONSE;
        }
        // Asked on every page, so that a run of pages without items (which
        // never reach the item callback) can be stopped too.
        if (pager->page_fn && pager->page_fn(pager->user) != 0) {
            *stopped = 1;
            return DBX_OK;
        }
        const dbx_text_ptr body(dbx_cursor_arg(cursor.get()));
        if (!body)
            return DBX_ERR_INTERNAL;
        sent = std::move(cursor);
        rc = dbx_rpc(ctx, kContinue, body.get(), pager->retry, &page.resp);
    }
}

// Going through cJSON escapes quotes, backslashes and control characters in the path. The caller
// frees the result, which is NULL for a NULL path or when memory runs out.
char *dbx_path_arg(const char *path) {
    if (!path)
        return nullptr;
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "path", path))
        return nullptr;
    return dbx_json_print(arg.get());
}

char *dbx_cursor_arg(const char *cursor) {
    if (!cursor)
        return nullptr;
    dbx_json_ptr arg(cJSON_CreateObject());
    if (!arg || !cJSON_AddStringToObject(arg.get(), "cursor", cursor))
        return nullptr;
    return dbx_json_print(arg.get());
}

// Once resp is known to be present, every way out leaves it initialised, so the caller can free it
// whatever the code. The request may be retried because a lookup changes nothing.
dbx_code dbx_get_metadata(dbx_ctx *ctx, const char *path, dbx_meta *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr arg(dbx_path_arg(path));
    memset(resp, 0, sizeof(*resp));
    if (!arg || !out)
        return DBX_ERR_INTERNAL;
    return dbx_rpc_meta(ctx, "/2/files/get_metadata", arg.get(), 1, out, resp);
}

// A failed request keeps its record, so callers can still test the error tags. An unreadable
// answer leaves at most a message, and a success leaves resp empty.
dbx_code dbx_rpc_meta(dbx_ctx *ctx, const char *path, const char *arg, int retry, dbx_meta *out,
                      dbx_resp *resp) {
    const dbx_code rc = dbx_rpc(ctx, path, arg, retry, resp);
    if (rc != DBX_OK)
        return rc;
    // The body has to be read before resp is cleared below, which releases it.
    const int reason = dbx_meta_read(resp->body, out);
    if (reason != DBX_META_OK)
        return dbx_meta_failure(reason, resp);
    dbx_resp_clear(resp);
    return DBX_OK;
}

int dbx_is_not_found(const dbx_resp *resp) {
    // The metadata call reports a missing item under "path", the delete call under "path_lookup";
    // both callers share this test.
    return dbx_resp_error_is(resp, "path/not_found") ||
           dbx_resp_error_is(resp, "path_lookup/not_found");
}

dbx_code dbx_create_folder(dbx_ctx *ctx, const char *path, dbx_meta *out, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!path || !out)
        return DBX_ERR_INTERNAL;
    dbx_text_ptr body;
    {
        dbx_json_ptr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "path", path) &&
            cJSON_AddFalseToObject(arg.get(), "autorename"))
            body.reset(dbx_json_print(arg.get()));
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    // Sent without retries: if the first answer were lost, a second try could meet the folder just
    // made and report it as a conflict.
    const dbx_code rc = dbx_rpc_meta(ctx, "/2/files/create_folder_v2", body.get(), 0, out, resp);
    // Safe to ask after a success as well, because dbx_rpc_meta has then emptied the tags.
    if (dbx_resp_error_is(resp, "path/conflict")) {
        // The name is taken, by a folder or a file: the code says it all.
        resp->message[0] = '\0';
        return DBX_ERR_EXISTS;
    }
    return rc;
}

// The conflict tag is what a delete with a parent_rev gets when the file's revision is no longer
// that one. It needs the record that dbx_delete_path leaves in resp on a plain failure.
int dbx_delete_changed(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "path_write/conflict");
}

dbx_code dbx_delete_file(dbx_ctx *ctx, const char *path, const char *rev, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    // Deleting the root, or deleting without a revision, is refused before
    // any request: the revision is what keeps us from deleting a newer file.
    if (!path || path[0] != '/' || path[1] == '\0' || !rev || rev[0] == '\0')
        return DBX_ERR_INTERNAL;
    return dbx_delete_path(ctx, path, rev, resp);
}

// Returns 1 when the item exists, 0 when the service says it does not, and -1 when neither is
// known, for instance after a network failure. Only 1 means that meta was filled.
int dbx_look_up(dbx_ctx *ctx, const char *path, dbx_meta *meta) {
    dbx_resp_guard look;
    const dbx_code rc = dbx_get_metadata(ctx, path, meta, &look.resp);
    return rc == DBX_OK ? 1 : dbx_is_not_found(&look.resp) ? 0 : -1;
}

// A NULL rev leaves out parent_rev and deletes whatever is at the path; dbx_delete_file is the
// entry that insists on a revision.
dbx_code dbx_delete_path(dbx_ctx *ctx, const char *path, const char *rev, dbx_resp *resp) {
    dbx_text_ptr body;
    {
        dbx_json_ptr arg(cJSON_CreateObject());
        if (arg && cJSON_AddStringToObject(arg.get(), "path", path) &&
            (!rev || cJSON_AddStringToObject(arg.get(), "parent_rev", rev)))
            body.reset(dbx_json_print(arg.get()));
    }
    if (!body)
        return DBX_ERR_INTERNAL;
    const dbx_code rc = dbx_rpc(ctx, "/2/files/delete_v2", body.get(), 0, resp);
    // An item already missing counts as deleted, so repeating a delete succeeds.
    if (rc == DBX_OK || dbx_is_not_found(resp)) {
        dbx_resp_clear(resp);
        return DBX_OK;
    }
    if (!dbx_code_outcome_unknown(rc))
        return rc;

    // The answer was lost: whether the item is gone decides the outcome.
    dbx_meta meta;
    const int found = dbx_look_up(ctx, path, &meta);
    // The item is still there, so the original failure stands, with its record kept in resp.
    if (found == 1)
        return rc;
    dbx_resp_clear(resp);
    // After a time-out, for example, a lookup answering "not found" gives DBX_OK, while a lookup
    // that fails too gives DBX_ERR_UNCONFIRMED.
    return found == 0 ? DBX_OK : DBX_ERR_UNCONFIRMED;
}

char *dbx_to_nfc(const char *utf8) {
    if (!utf8)
        return nullptr;
    utf8proc_uint8_t *out = nullptr;
    // UTF8PROC_NULLTERM makes the length of 0 irrelevant: input is read up to its NUL. Composing
    // turns "e" followed by U+0301 (3 bytes) into U+00E9 (2 bytes), so the length may change.
    utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t *>(utf8), 0, &out,
        static_cast<utf8proc_option_t>(UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // A negative count is an error, such as invalid UTF-8. Otherwise the new string is malloc'ed
    // and the caller releases it with free().
    if (n < 0) {
        free(out);
        return nullptr;
    }
    return reinterpret_cast<char *>(out);
}
