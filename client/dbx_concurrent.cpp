// The concurrent upload session of big files: its start, the pieces sent in
// parallel, and the finish checked by the content hash joined from them.
#include "client/dbx_parts.h"

#include "client/dbx_parts_internal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cmath>

#include <cjson/cJSON.h>

namespace {

constexpr const char *kNotReplaceable = "フォルダなど、入れ替えられない項目です";

// Gives zero bytes on the first call. The start and the finish carry everything in their JSON
// argument, so both send an empty body through it.
size_t no_body(char *, size_t, void *) {
    return 0;
}

void feed_blocks(const char *data, size_t len, void *user) {
    static_cast<DbxBlockHasher *>(user)->feed(data, len);
}

// {"cursor": {"session_id", "offset"}, "close"} as ASCII-only text.
char *append_arg(const char *session_id, double offset, int close) {
    dbx_json_ptr obj(cJSON_CreateObject());
    cJSON *cursor = obj ? cJSON_AddObjectToObject(obj.get(), "cursor") : nullptr;
    // The cursor object belongs to obj from the moment it is added, so an early return here frees
    // the whole tree.
    if (!cursor || !cJSON_AddStringToObject(cursor, "session_id", session_id) ||
        !cJSON_AddNumberToObject(cursor, "offset", offset) ||
        !cJSON_AddBoolToObject(obj.get(), "close", close ? 1 : 0))
        return nullptr;
    const dbx_text_ptr plain(dbx_json_print(obj.get()));
    return plain ? dbx_json_ascii(plain.get()) : nullptr;
}

bool whole_blocks(double v) {
    // NaN fails the first comparison, and infinity fails the second because its remainder is NaN,
    // so neither passes as an offset or a length.
    return v >= 0 && std::fmod(v, DBX_PART_BLOCK) == 0;
}

// After a finish whose answer was lost: DBX_OK when the file arrived, rc
// when nothing is at the path (send the finish again), else unconfirmed.
dbx_code look_after_lost(dbx_ctx *ctx, const char *remote_path, const char *computed, dbx_code rc,
                         dbx_meta *meta, dbx_resp *resp) {
    return dbx_upload_confirm(ctx, remote_path, computed, rc, meta, resp);
}

} // namespace

size_t dbx_fd_source_read(char *buf, size_t cap, void *user) {
    auto *s = static_cast<dbx_fd_source *>(user);
    const double left = s->length - s->sent;
    if (left <= 0)
        return 0;
    // Compared as doubles, so that a length too large for size_t is never converted: the cast runs
    // only when what is left fits in cap. With cap 16384 and 5000 bytes left, it asks for 5000.
    const size_t want = static_cast<double>(cap) < left ? cap : static_cast<size_t>(left);
    ssize_t got;
    // pread leaves the descriptor's file position alone, so pieces sent in parallel can read one
    // descriptor without disturbing each other.
    do
        got = pread(s->fd, buf, want, static_cast<off_t>(s->offset + s->sent));
    while (got < 0 && errno == EINTR);
    // An end of file here comes before the piece is complete, since bytes are still owed. It is
    // reported as EIO, because the announced length could no longer be met.
    if (got <= 0) {
        s->read_error = got < 0 ? errno : EIO;
        return static_cast<size_t>(-1);
    }
    // Hashes just the bytes handed over, in file order. A short read is fine: sent moves by what
    // was got and the next call goes on from there.
    s->hash(buf, static_cast<size_t>(got), s->hash_user);
    s->sent += static_cast<double>(got);
    return static_cast<size_t>(got);
}

int dbx_fd_source_progress(void *user, double, double) {
    auto *s = static_cast<dbx_fd_source *>(user);
    // Reports the bytes read from the file against the piece's length and ignores the engine's own
    // two counts. Without a callback the answer is 0, which lets the transfer go on.
    return s->progress ? s->progress(s->progress_user, s->sent, s->length) : 0;
}

int dbx_tags_start(const char *chain, const char *first) {
    const size_t n = strlen(first);
    // The character after the match must end the tag: "path/conflict" matches "path/conflict/file"
    // but not "path/conflicts". Reading chain[n] stays in bounds because the first n characters
    // were equal.
    return strncmp(chain, first, n) == 0 && (chain[n] == '\0' || chain[n] == '/') ? 1 : 0;
}

dbx_code dbx_commit_check(const char *item, double size, const char *computed, dbx_meta *meta) {
    if (dbx_meta_read(item, meta) != DBX_META_OK)
        return DBX_ERR_UNCONFIRMED;
    // An empty computed hash is a mismatch, so a hash that could not be formed never passes as a
    // match. The metadata stays filled in on a mismatch.
    if (meta->size != size || !computed[0] || strcmp(meta->content_hash, computed) != 0)
        return DBX_ERR_HASH_MISMATCH;
    return DBX_OK;
}

dbx_code dbx_commit_refused(dbx_ctx *ctx, const char *tags, const char *remote_path, int mode,
                            const char *computed, dbx_meta *meta, dbx_resp *resp) {
    // Decided before the look below, which is given resp: the finish passes tags that lie inside
    // that same record.
    const bool taken = dbx_tags_start(tags, "path/conflict");
    if (!taken && !dbx_tags_start(tags, "lookup_failed"))
        return DBX_ERR_CONFLICT;
    // Either refusal can be the echo of an earlier finish that did commit, so the file at the path
    // is compared with the computed hash before the refusal is believed.
    const dbx_code settled =
        dbx_upload_confirm(ctx, remote_path, computed, DBX_ERR_CONFLICT, meta, resp);
    if (settled == DBX_OK || !taken)
        return settled;
    if (mode == DBX_CONFLICT_REPLACE) {
        dbx_resp_set_message(resp, kNotReplaceable, 0);
        return DBX_ERR_CONFLICT;
    }
    return DBX_ERR_EXISTS;
}

dbx_code dbx_concurrent_start(dbx_ctx *ctx, char *session_id, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !session_id)
        return DBX_ERR_INTERNAL;
    // Emptied first, so that a failed start leaves an empty text and not an old id. The buffer
    // must hold DBX_SESSION_ID_SIZE bytes.
    session_id[0] = '\0';
    const dbx_code rc =
        dbx_content_upload(ctx, "/2/files/upload_session/start",
                           "{\"close\":false,\"session_type\":{\".tag\":\"concurrent\"}}", no_body,
                           nullptr, 0, nullptr, nullptr, resp);
    if (rc != DBX_OK)
        return rc;
    const dbx_json_ptr root(dbx_json_parse_body(resp));
    const char *id = dbx_json_string(root.get(), "session_id");
    // An id that does not fit with its terminator is refused, since snprintf would cut it and
    // later calls would name another session.
    if (!id || !id[0] || strlen(id) >= DBX_SESSION_ID_SIZE)
        return DBX_ERR_BAD_RESPONSE;
    snprintf(session_id, DBX_SESSION_ID_SIZE, "%s", id);
    dbx_resp_clear(resp);
    return DBX_OK;
}

dbx_code dbx_concurrent_append(dbx_ctx *ctx, const char *session_id, int fd, const dbx_part *part,
                               int close, unsigned char *digests, size_t digest_room,
                               dbx_progress_fn progress, void *user, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    // Each piece must begin on a block boundary, and only the closing one may end off it;
    // otherwise a block would straddle two pieces and their digests could not be joined. The
    // negated comparison also rejects a NaN length. An empty piece needs no digests.
    if (!ctx || !session_id || fd < 0 || !part || (!digests && part->length > 0) ||
        !whole_blocks(part->offset) || !(part->length >= 0) ||
        (!close && !whole_blocks(part->length)) || digest_room < dbx_part_blocks(part->length))
        return DBX_ERR_INTERNAL;
    const dbx_text_ptr arg(append_arg(session_id, part->offset, close));
    if (!arg)
        return DBX_ERR_INTERNAL;
    // Hasher and source are new on each call, so a piece sent again is read and hashed from its
    // first byte and overwrites its earlier digests.
    DbxBlockHasher hasher(digests, digest_room);
    dbx_fd_source src{fd, part->offset, part->length, 0, feed_blocks, &hasher, 0, progress, user};
    dbx_code rc = dbx_content_upload(ctx, "/2/files/upload_session/append_v2", arg.get(),
                                     dbx_fd_source_read, &src, static_cast<int64_t>(part->length),
                                     dbx_fd_source_progress, &src, resp);
    if (rc == DBX_ERR_CONFLICT && close && dbx_tags_start(resp->error_tags, "closed")) {
        // The closing piece of an attempt whose answer was lost closed the
        // session already; the finish checks every byte by the hash.
        dbx_resp_clear(resp);
        rc = DBX_OK;
    }
    if (rc == DBX_ERR_FILE_IO && src.read_error) {
        dbx_resp_set_message(resp, "送信するファイルを読み込めません", src.read_error);
        return rc;
    }
    if (rc == DBX_OK && !hasher.finish(dbx_part_blocks(part->length))) {
        dbx_resp_set_message(resp, DBX_MSG_NO_HASH, 0);
        return DBX_ERR_HASH_MISMATCH;
    }
    return rc;
}

dbx_code dbx_concurrent_finish(dbx_ctx *ctx, const char *session_id, const char *remote_path,
                               int mode, time_t mtime, double size, const char *computed,
                               dbx_meta *meta, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    if (!ctx || !session_id || !remote_path || !computed || !meta)
        return DBX_ERR_INTERNAL;
    memset(meta, 0, sizeof *meta);
    cJSON *commit = dbx_upload_commit_arg(remote_path, mode, nullptr, mtime);
    const dbx_text_ptr arg(commit ? dbx_upload_cursor_arg(session_id, size, commit) : nullptr);
    if (!arg)
        return DBX_ERR_INTERNAL;
    int counter = 0, refreshed = 0;
    for (int attempt = 0;; attempt++) {
        // Releases the answer of the previous attempt. On the first pass the record is all zero
        // and nothing is freed.
        dbx_resp_free(resp);
        dbx_code rc = dbx_content_upload(ctx, "/2/files/upload_session/finish", arg.get(), no_body,
                                         nullptr, 0, nullptr, nullptr, resp);
        if (rc == DBX_OK)
            return dbx_commit_check(resp->body, size, computed, meta);
        if (rc == DBX_ERR_CONFLICT)
            return dbx_commit_refused(ctx, resp->error_tags, remote_path, mode, computed, meta,
                                      resp);
        // A cancel can arrive after the service has committed, so the path is looked at before the
        // upload is reported as cancelled.
        if (rc == DBX_ERR_CANCELLED)
            return look_after_lost(ctx, remote_path, computed, rc, meta, resp);
        if (dbx_code_outcome_unknown(rc)) {
            // The commit may have happened although its answer was lost:
            // look before the finish is sent again.
            const int b = dbx_transfer_backoff(ctx, rc, resp, &counter, size, nullptr, nullptr);
            const dbx_code settled = look_after_lost(ctx, remote_path, computed,
                                                     b < 0 ? DBX_ERR_CANCELLED : rc, meta, resp);
            // Only an unchanged rc with a positive b sends the finish again. A negative b made the
            // look report a cancel, which differs from rc and ends the loop; b of 0 means no tries
            // are left.
            if (settled != rc || b <= 0)
                return settled;
            continue;
        }
        // Failures with a known outcome need no look at the path, only the decision whether
        // another try is worthwhile.
        if (!dbx_transfer_retry(ctx, rc, resp, attempt, &refreshed, nullptr, nullptr))
            return rc;
    }
}
