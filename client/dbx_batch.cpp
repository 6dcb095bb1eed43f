// Small uploads in batches: the whole file in one closed session, and the
// batch finish answered per entry as a single finish is.
#include "client/dbx_batch.h"

#include "client/dbx_hash_ring.h"
#include "client/dbx_parts_internal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <cjson/cJSON.h>

namespace {

// Uploads small files in two steps: dbx_batch_send streams one file into a session closed by the
// same request and gives back its id and hash, and dbx_batch_finish commits many such sessions
// together. The finish works on a vector of indices into the caller's entries; BatchRun turns an
// answer into outcomes for the callback and leaves in the vector the entries that go again.
// Answers are matched to entries by position, so the vector must not change between building a
// request and reading its answer.
constexpr const char *kRoute = "/2/files/upload_session/finish_batch_v2";

// Lets a unique_ptr own the hasher, so that the early returns of dbx_batch_send free it too.
struct hasher_deleter {
    void operator()(dbx_hasher *h) const { dbx_hasher_free(h); }
};

// {"entries": [{"cursor": {"session_id", "offset"}, "commit": {...}}, ...]}
// for the entries at the given indices.
char *batch_arg(const dbx_batch_entry *entries, const std::vector<size_t> &at) {
    dbx_json_ptr obj(cJSON_CreateObject());
    cJSON *list = obj ? cJSON_AddArrayToObject(obj.get(), "entries") : nullptr;
    if (!list)
        return nullptr;
    // The order of `at` becomes the order of the request, which answered() relies on: with at =
    // {0, 3} the second answer belongs to entry 3.
    for (size_t i : at) {
        const dbx_batch_entry &e = entries[i];
        cJSON *item = cJSON_CreateObject();
        if (!item || !cJSON_AddItemToArray(list, item))
            return nullptr;
        cJSON *cursor = cJSON_AddObjectToObject(item, "cursor");
        cJSON *commit = dbx_upload_commit_arg(e.remote_path, e.mode, nullptr, e.mtime);
        // Until it is added to the item, commit has no owner and must be deleted by hand; what is
        // already attached goes with obj.
        if (!commit || !cJSON_AddItemToObject(item, "commit", commit)) {
            dbx_json_secure_delete(commit);
            return nullptr;
        }
        // The session holds the whole file, so the commit's offset is the file's size.
        if (!cursor || !cJSON_AddStringToObject(cursor, "session_id", e.session_id) ||
            !cJSON_AddNumberToObject(cursor, "offset", e.size))
            return nullptr;
    }
    return dbx_json_print(obj.get());
}

// The tag chain of one entry's failure (an UploadSessionFinishError).
void failure_tags(const cJSON *failure, char *out, size_t size) {
    // dbx_error_tags takes a whole error body, so the failure is wrapped as the value of an
    // "error" member; a failure that cannot be printed becomes null, which keeps the text valid
    // JSON.
    const dbx_text_ptr text(dbx_json_print(failure));
    const std::string wrapped = std::string("{\"error\":") + (text ? text.get() : "null") + "}";
    dbx_error_tags(wrapped.c_str(), wrapped.size(), out, size);
}

// Settles the entries of one dbx_batch_finish call. It borrows the context, the entries and the
// callback's user pointer, which must outlive it. An entry that is reported also leaves `pending`,
// so it is neither sent nor reported a second time.
class BatchRun {
public:
    BatchRun(dbx_ctx *ctx, const dbx_batch_entry *entries, dbx_batch_fn fn, void *user)
        : m_ctx(ctx), m_entries(entries), m_fn(fn), m_user(user) {}

    // Reads the per-entry answers; the entries refused for contention stay
    // in `pending` for the next round.
    dbx_code answered(const dbx_resp *resp, std::vector<size_t> *pending) {
        const dbx_json_ptr root(dbx_json_parse_body(resp));
        const cJSON *list = cJSON_GetObjectItemCaseSensitive(root.get(), "entries");
        // With a different count the positions prove nothing. This returns before any entry is
        // reported, so `pending` is still whole for the caller to settle.
        if (!cJSON_IsArray(list) ||
            static_cast<size_t>(cJSON_GetArraySize(list)) != pending->size())
            return DBX_ERR_BAD_RESPONSE;
        std::vector<size_t> again;
        size_t k = 0;
        for (const cJSON *item = list->child; item; item = item->next, k++) {
            // k counts answers and i is the caller's index: with pending = {2, 5, 7} the second
            // answer is about entry 5.
            const size_t i = (*pending)[k];
            const char *tag = dbx_json_string(item, ".tag");
            if (tag && strcmp(tag, "success") == 0) {
                const dbx_text_ptr text(dbx_json_print(item));
                dbx_meta meta;
                // A success can still end as a failure here, when the stored size or hash differs
                // from what was sent.
                const dbx_code rc =
                    dbx_commit_check(text.get(), m_entries[i].size, m_entries[i].computed, &meta);
                tell(i, rc, &meta, "");
                continue;
            }
            char tags[DBX_ERROR_TAGS_SIZE];
            failure_tags(cJSON_GetObjectItemCaseSensitive(item, "failure"), tags, sizeof tags);
            if (dbx_tags_start(tags, "too_many_write_operations")) {
                // Collected apart, because `pending` is still being read by position until the
                // loop ends.
                again.push_back(i);
                continue;
            }
            settle_refused(i, tags);
        }
        *pending = std::move(again);
        return DBX_OK;
    }

    // After a batch whose answer was lost (or that was cancelled): each
    // entry is looked up; those not there stay pending when `resend`.
    void lost(dbx_code rc, bool resend, std::vector<size_t> *pending) {
        std::vector<size_t> still;
        for (size_t i : *pending) {
            const dbx_batch_entry &e = m_entries[i];
            dbx_meta meta;
            dbx_resp_guard r;
            // A record of its own for the lookup, so that the batch's resp keeps its message for
            // the caller.
            const dbx_code settled =
                dbx_upload_confirm(m_ctx, e.remote_path, e.computed, rc, &meta, &r.resp);
            // Getting rc back unchanged means the lookup settled nothing; the entry then goes
            // again, or is reported with rc when no resend follows.
            if (settled == rc && resend)
                still.push_back(i);
            else
                tell(i, settled, settled == DBX_OK ? &meta : nullptr, r.resp.message);
        }
        *pending = std::move(still);
    }

    void fail_all(dbx_code rc, const char *message, std::vector<size_t> *pending) {
        for (size_t i : *pending)
            tell(i, rc, nullptr, message);
        pending->clear();
    }

private:
    // Lets dbx_commit_refused decide from the tags what the refusal means for this file. The tags
    // themselves serve as the message when the lookup left none.
    void settle_refused(size_t i, const char *tags) {
        const dbx_batch_entry &e = m_entries[i];
        dbx_meta meta;
        dbx_resp_guard r;
        const dbx_code rc =
            dbx_commit_refused(m_ctx, tags, e.remote_path, e.mode, e.computed, &meta, &r.resp);
        tell(i, rc, rc == DBX_OK ? &meta : nullptr, r.resp.message[0] ? r.resp.message : tags);
    }
    // The one place that calls fn, so its contract is kept here: metadata with DBX_OK only, and an
    // empty message with it.
    void tell(size_t i, dbx_code rc, const dbx_meta *meta, const char *message) {
        if (m_fn)
            m_fn(m_user, i, rc, rc == DBX_OK ? meta : nullptr, rc == DBX_OK ? "" : message);
    }

    dbx_ctx *m_ctx;
    const dbx_batch_entry *m_entries;
    dbx_batch_fn m_fn;
    void *m_user;
};

} // namespace

dbx_code dbx_batch_send(dbx_ctx *ctx, int fd, double size, char *session_id, char *computed,
                        dbx_progress_fn progress, void *user, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    // Written as !(size >= 0) so that NaN is refused too; size < 0 would let it through.
    if (!ctx || fd < 0 || !session_id || !computed || !(size >= 0) || size > DBX_UPLOAD_CHUNK)
        return DBX_ERR_INTERNAL;
    session_id[0] = '\0';
    computed[0] = '\0';
    const std::unique_ptr<dbx_hasher, hasher_deleter> hasher(dbx_hasher_new());
    if (!hasher)
        return DBX_ERR_INTERNAL;
    // The source feeds the hasher as it is read, so the hash covers the bytes sent without a
    // second pass. The same record also carries the progress callback.
    dbx_fd_source src{fd, 0, size, 0, dbx_hash_ring_update, hasher.get(), 0, progress, user};
    const dbx_code rc = dbx_content_upload(ctx, "/2/files/upload_session/start", "{\"close\":true}",
                                           dbx_fd_source_read, &src, static_cast<int64_t>(size),
                                           dbx_fd_source_progress, &src, resp);
    // read_error tells a failed read, which has an errno to show, from the other causes of this
    // code.
    if (rc == DBX_ERR_FILE_IO && src.read_error) {
        dbx_resp_set_message(resp, "送信するファイルを読み込めません", src.read_error);
        return rc;
    }
    if (rc != DBX_OK)
        return rc;
    const dbx_json_ptr root(dbx_json_parse_body(resp));
    const char *id = dbx_json_string(root.get(), "session_id");
    // An id that does not fit with its terminator is refused, since a cut one would name another
    // session.
    if (!id || !id[0] || strlen(id) >= DBX_SESSION_ID_SIZE)
        return DBX_ERR_BAD_RESPONSE;
    snprintf(session_id, DBX_SESSION_ID_SIZE, "%s", id);
    dbx_resp_clear(resp);
    // Without a hash the later commit could not be checked, so the file counts as failed although
    // its content went up.
    if (dbx_hasher_final(hasher.get(), computed) != 0) {
        dbx_resp_set_message(resp, DBX_MSG_NO_HASH, 0);
        return DBX_ERR_HASH_MISMATCH;
    }
    return DBX_OK;
}

dbx_code dbx_batch_finish(dbx_ctx *ctx, const dbx_batch_entry *entries, size_t count,
                          dbx_batch_fn fn, void *user, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !entries || count == 0 || count > DBX_BATCH_MAX)
        return DBX_ERR_INTERNAL;
    // Checked for the whole batch before anything is sent, so a bad entry cannot stop it halfway.
    for (size_t i = 0; i < count; i++)
        if (!entries[i].session_id || !entries[i].computed || !entries[i].remote_path)
            return DBX_ERR_INTERNAL;
    BatchRun run(ctx, entries, fn, user);
    std::vector<size_t> pending(count);
    // Indices rather than copies of entries: in later, smaller rounds fn still hears the caller's
    // own index.
    for (size_t i = 0; i < count; i++)
        pending[i] = i;
    int rounds = 0, counter = 0;
    while (!pending.empty()) {
        const dbx_text_ptr arg(batch_arg(entries, pending));
        if (!arg)
            return DBX_ERR_INTERNAL;
        dbx_resp_free(resp);
        // Sent once: a lost answer is settled entry by entry below. A batch
        // refused as a whole for contention is sent again by dbx_rpc.
        dbx_code rc = dbx_rpc(ctx, kRoute, arg.get(), 0, resp);
        // An unusable answer turns DBX_OK into a failure, which the branches below then handle.
        if (rc == DBX_OK)
            rc = run.answered(resp, &pending);
        if (rc == DBX_OK) {
            if (pending.empty())
                break;
            // Entries that met another commit at the lock go again together.
            if (++rounds > kDbxWriteRetries || dbx_sleep_ctx(ctx, dbx_write_wait(rounds, 1)) != 0) {
                run.fail_all(DBX_ERR_RATE_LIMIT, "too_many_write_operations", &pending);
                return DBX_ERR_RATE_LIMIT;
            }
            continue;
        }
        if (dbx_code_outcome_unknown(rc) || rc == DBX_ERR_CANCELLED) {
            // Above zero means the wait is over and a resend is allowed, zero that there is none,
            // below zero that the wait was cancelled. The wait comes before the lookups in lost().
            const int b = rc == DBX_ERR_CANCELLED
                              ? -1
                              : dbx_transfer_backoff(ctx, rc, resp, &counter, 0, nullptr, nullptr);
            run.lost(b < 0 ? DBX_ERR_CANCELLED : rc, b > 0, &pending);
            if (!pending.empty() && b <= 0)
                run.fail_all(rc, resp->message, &pending);
            if (b <= 0)
                return rc;
            // Sends again what the lookups did not find; when they settled everything, the loop
            // ends with DBX_OK.
            continue;
        }
        run.fail_all(rc, resp->message, &pending);
        return rc;
    }
    dbx_resp_clear(resp);
    return DBX_OK;
}
