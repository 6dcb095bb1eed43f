// Upload of one local file: one request up to 16 MiB, an upload session of
// 16 MiB chunks above, and the lookups that settle an open outcome.
#include "client/dbx_transfer.h"

#include "client/dbx_files_internal.h"
#include "client/dbx_hash.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>

#include <cjson/cJSON.h>

namespace {

constexpr size_t kRemotePathMax = 4095;
constexpr size_t kSessionMax = 511;
constexpr const char *kNotReplaceable = "フォルダなど、入れ替えられない項目です";

struct dbx_upload_source {
    FILE *file;
    dbx_hasher *hasher;
    double size;
    double position;
    double end;
    double hashed;
    dbx_progress_fn progress;
    void *progress_user;
    int shortened;  // the file ended before the size it had at the start
    int read_error; // errno of a failed read, or 0
};

// One read per call, at most up to the end of the current request's body.
// Only bytes beyond `hashed` enter the hash, so a chunk sent again is not
// hashed twice and every byte is hashed once, in file order.
size_t body_source(char *buf, size_t cap, void *user) {
    auto *st = static_cast<dbx_upload_source *>(user);
    double left = st->end - st->position;
    if (left <= 0)
        return 0;
    size_t want = static_cast<double>(cap) < left ? cap : static_cast<size_t>(left);
    size_t got = fread(buf, 1, want, st->file);
    if (got == 0) {
        // The request is aborted either way; the reason becomes its message.
        if (ferror(st->file))
            st->read_error = errno ? errno : EIO;
        else
            st->shortened = 1;
        return static_cast<size_t>(-1);
    }
    double stop = st->position + static_cast<double>(got);
    if (stop > st->hashed) {
        size_t skip =
            st->hashed > st->position ? static_cast<size_t>(st->hashed - st->position) : 0;
        dbx_hasher_update(st->hasher, buf + skip, static_cast<uint32_t>(got - skip));
        st->hashed = stop;
    }
    st->position = stop;
    return got;
}

int progress_adapter(void *user, double, double) {
    auto *st = static_cast<dbx_upload_source *>(user);
    return st->progress ? st->progress(st->progress_user, st->position, st->size) : 0;
}

// The service's word that the name is taken (at the upload and the finish).
int name_taken(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "path/conflict");
}

// The finish's word that the session could not be found where we said: lost
// (already finished, expired) or at another offset.
int session_lost(const dbx_resp *resp) {
    return dbx_resp_error_is(resp, "lookup_failed");
}

// Prints without spaces and makes the text ASCII-only for the header.
char *header_text(cJSON *obj) {
    const dbx_text_ptr plain(obj ? cJSON_PrintUnformatted(obj) : nullptr);
    return plain ? dbx_json_ascii(plain.get()) : nullptr;
}

bool seek_to(FILE *f, double offset) {
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Whether the service's hash is the one computed while sending. A hash that
// could not be computed is empty and matches nothing, not even a missing one.
bool same_hash(const char *reported, const char *computed) {
    return computed[0] != '\0' && strcmp(reported, computed) == 0;
}

// Checks the reported metadata of a committed upload against what we sent.
dbx_code check_reported(const dbx_resp *resp, dbx_meta *meta, double sent, const char *computed) {
    if (dbx_meta_parse(resp->body, meta) != 0)
        return DBX_ERR_UNCONFIRMED;
    if (meta->size != sent || !same_hash(meta->content_hash, computed))
        return DBX_ERR_HASH_MISMATCH;
    return DBX_OK;
}

struct upload_job {
    dbx_ctx *ctx;
    const char *remote;
    int mode;
    const char *rev; // DBX_CONFLICT_UPDATE: the revision replaced
    time_t mtime;
    dbx_upload_source st;
    dbx_meta *meta;
    dbx_resp *resp;
    int counter = 0;
    int refreshed = 0;
    char computed[DBX_HASH_HEX_SIZE] = {0};
};

dbx_code upload_single(upload_job &u);
dbx_code upload_session(upload_job &u);

} // namespace

cJSON *dbx_upload_commit_arg(const char *remote_path, int mode, const char *rev, time_t mtime) {
    dbx_json_ptr obj(cJSON_CreateObject());
    if (!obj || !cJSON_AddStringToObject(obj.get(), "path", remote_path))
        return nullptr;
    if (mode == DBX_CONFLICT_UPDATE) {
        cJSON *update = cJSON_AddObjectToObject(obj.get(), "mode");
        if (!update || !cJSON_AddStringToObject(update, ".tag", "update") ||
            !cJSON_AddStringToObject(update, "update", rev))
            return nullptr;
    } else if (!cJSON_AddStringToObject(obj.get(), "mode",
                                        mode == DBX_CONFLICT_REPLACE ? "overwrite" : "add")) {
        return nullptr;
    }
    // An update that finds the file changed keeps both: the service names the upload.
    if (!cJSON_AddBoolToObject(obj.get(), "autorename",
                               mode == DBX_CONFLICT_KEEP_BOTH || mode == DBX_CONFLICT_UPDATE))
        return nullptr;
    struct tm tm;
    char when[32];
    if (gmtime_r(&mtime, &tm) && strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%SZ", &tm) > 0) {
        if (!cJSON_AddStringToObject(obj.get(), "client_modified", when))
            return nullptr;
    }
    return obj.release();
}

char *dbx_upload_cursor_arg(const char *session_id, double offset, cJSON *commit) {
    dbx_json_ptr owned_commit(commit); // consumed either way
    dbx_json_ptr obj(cJSON_CreateObject());
    cJSON *cursor = obj ? cJSON_AddObjectToObject(obj.get(), "cursor") : nullptr;
    if (!cursor || !cJSON_AddStringToObject(cursor, "session_id", session_id) ||
        !cJSON_AddNumberToObject(cursor, "offset", offset))
        return nullptr;
    if (owned_commit) {
        if (!cJSON_AddItemToObject(obj.get(), "commit", owned_commit.get()))
            return nullptr;
        (void)owned_commit.release(); // obj owns it now
    }
    return header_text(obj.get());
}

dbx_code dbx_upload_confirm(dbx_ctx *ctx, const char *remote_path, const char *computed,
                            dbx_code code, dbx_meta *meta, dbx_resp *resp) {
    dbx_resp_guard own;
    const dbx_code rc = dbx_get_metadata(ctx, remote_path, meta, &own.resp);
    if (rc != DBX_OK) // not found: it did not arrive
        return dbx_is_not_found(&own.resp) ? code : DBX_ERR_UNCONFIRMED;
    if (!same_hash(meta->content_hash, computed))
        return DBX_ERR_UNCONFIRMED;
    // The service holds exactly this file.
    dbx_resp_free(resp);
    dbx_resp_clear_message(resp);
    return DBX_OK;
}

namespace {

// After a single request whose outcome is open (rc): true to send the file
// again after the back-off that downloads wait too, false with the call's
// result in *out. When the whole body had gone out the file may have arrived
// all the same, and a lookup settles that before anything is sent again.
bool resend_single(upload_job &u, dbx_code rc, dbx_code *out) {
    dbx_upload_source &st = u.st;
    if (st.position == st.size) {
        (void)dbx_hasher_final(st.hasher, u.computed); // empty when not made: unconfirmed
        const dbx_code found = dbx_upload_confirm(u.ctx, u.remote, u.computed, rc, u.meta, u.resp);
        if (found != rc) { // it arrived, or what is there cannot tell
            *out = found;
            return false;
        }
    }
    const int b = dbx_transfer_backoff(u.ctx, rc, u.resp, &u.counter, st.position, st.progress,
                                       st.progress_user);
    *out = b < 0 ? DBX_ERR_CANCELLED : rc;
    return b > 0;
}

dbx_code upload_single(upload_job &u) {
    dbx_upload_source &st = u.st;
    const dbx_text_ptr text(
        header_text(dbx_json_ptr(dbx_upload_commit_arg(u.remote, u.mode, u.rev, u.mtime)).get()));
    if (!text)
        return DBX_ERR_INTERNAL;
    dbx_code rc;
    for (int attempt = 0;; attempt++) {
        // Every attempt sends the whole file again from byte 0, with a new hash.
        dbx_hasher_free(st.hasher);
        st.hasher = dbx_hasher_new();
        if (!st.hasher)
            return DBX_ERR_INTERNAL;
        st.hashed = 0;
        st.position = 0;
        st.end = st.size;
        if (!seek_to(st.file, 0))
            return DBX_ERR_INTERNAL;
        rc = dbx_content_upload(u.ctx, "/2/files/upload", text.get(), body_source, &st,
                                static_cast<int64_t>(st.size), progress_adapter, &st, u.resp);
        if (rc == DBX_OK)
            break;
        // A dropped connection or a server error is sent again, a rate limit
        // or a 401 goes to the retry rule.
        if (dbx_code_outcome_unknown(rc)) {
            dbx_code settled = rc;
            if (!resend_single(u, rc, &settled))
                return settled;
        } else if (!dbx_transfer_retry(u.ctx, rc, u.resp, attempt, &u.refreshed, st.progress,
                                       st.progress_user)) {
            break;
        }
        dbx_resp_free(u.resp);
    }
    if (rc == DBX_OK) {
        // Sent already: a hash that could not be made is left empty, and the
        // check counts the upload as not verified.
        (void)dbx_hasher_final(st.hasher, u.computed);
        return check_reported(u.resp, u.meta, st.position, u.computed);
    }
    if (rc == DBX_ERR_CONFLICT && name_taken(u.resp)) {
        if (u.mode == DBX_CONFLICT_REPLACE) {
            dbx_resp_set_message(u.resp, kNotReplaceable, 0);
            return DBX_ERR_CONFLICT;
        }
        return DBX_ERR_EXISTS;
    }
    if (rc == DBX_ERR_CANCELLED && st.position == st.size) {
        // Everything was sent; only a lookup can tell whether it arrived.
        (void)dbx_hasher_final(st.hasher, u.computed); // empty when not made: unconfirmed
        return dbx_upload_confirm(u.ctx, u.remote, u.computed, rc, u.meta, u.resp);
    }
    return rc;
}

// The checks before a session: what is at the path, and whether an
// individual account has room. Returns DBX_OK to go on.
dbx_code session_checks(upload_job &u) {
    // An update goes wherever the service puts it, as keeping both does, and
    // mostly replaces what is there.
    if (u.mode != DBX_CONFLICT_KEEP_BOTH && u.mode != DBX_CONFLICT_UPDATE) {
        const dbx_code rc = dbx_get_metadata(u.ctx, u.remote, u.meta, u.resp);
        if (rc == DBX_OK) {
            if (u.mode == DBX_CONFLICT_FAIL)
                return DBX_ERR_EXISTS;
            if (u.meta->tag != DBX_TAG_FILE) {
                dbx_resp_set_message(u.resp, kNotReplaceable, 0);
                return DBX_ERR_CONFLICT;
            }
        } else if (!dbx_is_not_found(u.resp)) {
            return rc;
        }
        dbx_resp_free(u.resp);
        memset(u.resp, 0, sizeof(*u.resp));
    }
    if (u.mode != DBX_CONFLICT_REPLACE && u.mode != DBX_CONFLICT_UPDATE) {
        dbx_resp_guard sr;
        const dbx_code rc = dbx_rpc(u.ctx, "/2/users/get_space_usage", nullptr, 0, &sr.resp);
        bool full = false;
        if (rc == DBX_OK && sr.resp.body) {
            dbx_json_ptr root(cJSON_Parse(sr.resp.body));
            const cJSON *used = cJSON_GetObjectItemCaseSensitive(root.get(), "used");
            const cJSON *alloc = cJSON_GetObjectItemCaseSensitive(root.get(), "allocation");
            const cJSON *tag = cJSON_GetObjectItemCaseSensitive(alloc, ".tag");
            const cJSON *allocated = cJSON_GetObjectItemCaseSensitive(alloc, "allocated");
            // Team allocations and anything unexpected pass: the service
            // still refuses an upload that does not fit.
            if (cJSON_IsNumber(used) && cJSON_IsString(tag) &&
                strcmp(tag->valuestring, "individual") == 0 && cJSON_IsNumber(allocated) &&
                u.st.size > allocated->valuedouble - used->valuedouble)
                full = true;
        }
        if (full) {
            dbx_resp_set_message(u.resp, "Dropbox の空き容量が足りません", 0);
            return DBX_ERR_CONFLICT;
        }
    }
    return DBX_OK;
}

dbx_code session_start(upload_job &u, char *session_id) {
    dbx_upload_source &st = u.st;
    dbx_code rc;
    for (int attempt = 0;; attempt++) {
        st.position = 0;
        st.end = 0;
        if (!seek_to(st.file, 0))
            return DBX_ERR_INTERNAL;
        rc = dbx_content_upload(u.ctx, "/2/files/upload_session/start", "{\"close\":false}",
                                body_source, &st, 0, progress_adapter, &st, u.resp);
        if (rc == DBX_OK)
            break;
        // A dropped connection or a busy server at the start is sent again
        // with the same back-off as the chunks; a rate limit keeps its own
        // wait, a 401 its one refresh.
        if (dbx_code_outcome_unknown(rc)) {
            const int b = dbx_transfer_backoff(u.ctx, rc, u.resp, &u.counter, 0, st.progress,
                                               st.progress_user);
            if (b < 0)
                return DBX_ERR_CANCELLED;
            if (b == 0)
                break;
        } else if (!dbx_transfer_retry(u.ctx, rc, u.resp, attempt, &u.refreshed, st.progress,
                                       st.progress_user)) {
            break;
        }
        dbx_resp_free(u.resp);
    }
    if (rc != DBX_OK)
        return rc;
    // The chunks start with a fresh set of retries.
    u.counter = 0;
    u.refreshed = 0;
    const dbx_json_ptr root(cJSON_Parse(u.resp->body ? u.resp->body : ""));
    const cJSON *id = cJSON_GetObjectItemCaseSensitive(root.get(), "session_id");
    if (!cJSON_IsString(id) || strlen(id->valuestring) > kSessionMax)
        return DBX_ERR_BAD_RESPONSE;
    snprintf(session_id, kSessionMax + 1, "%s", id->valuestring);
    return DBX_OK;
}

// "error" -> "correct_offset" of a 409 answer to an append, or -1.
double correct_offset(const dbx_resp *resp) {
    if (resp->status != 409 || !resp->body)
        return -1;
    const dbx_json_ptr root(cJSON_Parse(resp->body));
    const cJSON *err = cJSON_GetObjectItemCaseSensitive(root.get(), "error");
    const cJSON *off = cJSON_GetObjectItemCaseSensitive(err, "correct_offset");
    return cJSON_IsNumber(off) ? off->valuedouble : -1;
}

dbx_code session_chunks(upload_job &u, const char *session_id) {
    dbx_upload_source &st = u.st;
    double offset = 0;
    while (offset < st.size) {
        double len = st.size - offset;
        if (len > DBX_UPLOAD_CHUNK)
            len = DBX_UPLOAD_CHUNK;
        dbx_resp_free(u.resp);
        const dbx_text_ptr text(dbx_upload_cursor_arg(session_id, offset, nullptr));
        if (!text)
            return DBX_ERR_INTERNAL;
        st.position = offset;
        st.end = offset + len;
        if (!seek_to(st.file, offset))
            return DBX_ERR_INTERNAL;
        const dbx_code rc =
            dbx_content_upload(u.ctx, "/2/files/upload_session/append_v2", text.get(), body_source,
                               &st, static_cast<int64_t>(len), progress_adapter, &st, u.resp);
        if (rc == DBX_OK || (rc == DBX_ERR_CONFLICT && correct_offset(u.resp) == st.end)) {
            // A conflict naming our end as the correct offset means the
            // service already holds this chunk: its answer was lost.
            offset = st.end;
            u.counter = 0;
            u.refreshed = 0;
            continue;
        }
        if (rc == DBX_ERR_CONFLICT)
            return rc;
        if (dbx_code_transient(rc)) {
            int b = dbx_transfer_backoff(u.ctx, rc, u.resp, &u.counter, offset, st.progress,
                                         st.progress_user);
            if (b < 0)
                return DBX_ERR_CANCELLED;
            if (b == 0)
                return rc;
            continue;
        }
        if (!dbx_transfer_retry(u.ctx, rc, u.resp, 0, &u.refreshed, st.progress, st.progress_user))
            return rc;
    }
    return DBX_OK;
}

dbx_code session_finish(upload_job &u, const char *session_id) {
    dbx_upload_source &st = u.st;
    for (;;) {
        dbx_resp_free(u.resp);
        // A finish without its commit would be a different request: no
        // commit object, no finish.
        cJSON *commit = dbx_upload_commit_arg(u.remote, u.mode, u.rev, u.mtime);
        const dbx_text_ptr text(commit ? dbx_upload_cursor_arg(session_id, st.size, commit)
                                       : nullptr);
        if (!text)
            return DBX_ERR_INTERNAL;
        st.position = st.size;
        st.end = st.size;
        if (!seek_to(st.file, st.size))
            return DBX_ERR_INTERNAL;
        const dbx_code rc = dbx_content_upload(u.ctx, "/2/files/upload_session/finish", text.get(),
                                               body_source, &st, 0, progress_adapter, &st, u.resp);
        if (rc == DBX_OK)
            return check_reported(u.resp, u.meta, st.size, u.computed);
        if (rc == DBX_ERR_CONFLICT) {
            const bool c = name_taken(u.resp);
            const bool l = session_lost(u.resp);
            if (!c && !l)
                return DBX_ERR_CONFLICT;
            const dbx_code settled =
                dbx_upload_confirm(u.ctx, u.remote, u.computed, DBX_ERR_CONFLICT, u.meta, u.resp);
            if (settled == DBX_OK || !c)
                return settled;
            if (u.mode == DBX_CONFLICT_REPLACE) {
                dbx_resp_set_message(u.resp, kNotReplaceable, 0);
                return DBX_ERR_CONFLICT;
            }
            return DBX_ERR_EXISTS;
        }
        if (rc == DBX_ERR_CANCELLED)
            return dbx_upload_confirm(u.ctx, u.remote, u.computed, DBX_ERR_CANCELLED, u.meta,
                                      u.resp);
        if (dbx_code_transient(rc)) {
            // The commit may have happened although its answer was lost: look
            // before sending the finish again.
            for (;;) {
                int b = dbx_transfer_backoff(u.ctx, rc, u.resp, &u.counter, st.size, st.progress,
                                             st.progress_user);
                if (b == 0)
                    return dbx_upload_confirm(u.ctx, u.remote, u.computed, rc, u.meta, u.resp);
                if (b < 0)
                    return dbx_upload_confirm(u.ctx, u.remote, u.computed, DBX_ERR_CANCELLED,
                                              u.meta, u.resp);
                dbx_resp_free(u.resp);
                const dbx_code lrc = dbx_get_metadata(u.ctx, u.remote, u.meta, u.resp);
                if (lrc == DBX_OK)
                    return same_hash(u.meta->content_hash, u.computed) ? DBX_OK
                                                                       : DBX_ERR_UNCONFIRMED;
                if (dbx_is_not_found(u.resp))
                    break; // send the finish again
                if (!dbx_code_transient(lrc))
                    return DBX_ERR_UNCONFIRMED;
            }
            continue;
        }
        if (!dbx_transfer_retry(u.ctx, rc, u.resp, 0, &u.refreshed, st.progress, st.progress_user))
            return rc;
    }
}

dbx_code upload_session(upload_job &u) {
    dbx_code rc = session_checks(u);
    if (rc != DBX_OK)
        return rc;
    char session_id[kSessionMax + 1] = "";
    rc = session_start(u, session_id);
    if (rc == DBX_OK)
        rc = session_chunks(u, session_id);
    if (rc != DBX_OK)
        return rc;
    dbx_upload_local opened{};
    opened.fd = fileno(u.st.file);
    opened.size = u.st.size;
    opened.mtime = u.mtime;
    rc = dbx_upload_unchanged(&opened, u.resp);
    if (rc != DBX_OK)
        return rc;
    // Without its hash the upload could not be verified: it is not committed.
    if (dbx_hasher_final(u.st.hasher, u.computed) != 0) {
        dbx_resp_set_message(u.resp, DBX_MSG_NO_HASH, 0);
        return DBX_ERR_HASH_MISMATCH;
    }
    return session_finish(u, session_id);
}

} // namespace

dbx_code dbx_upload_open(const char *local_path, const char *remote_dest, dbx_upload_local *out,
                         dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!local_path || !remote_dest || !out)
        return DBX_ERR_INTERNAL;
    out->fd = -1;
    out->remote[0] = '\0';
    // Opened without blocking: a named pipe or a device would otherwise hold
    // the caller in open() until a writer appears. Only a regular file is
    // read, in blocking mode.
    const int fd = open(local_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        dbx_resp_set_message(resp, "送信するファイルを開けません", errno);
        return DBX_ERR_FILE_IO;
    }
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        (void)close(fd); // opened for reading only
        dbx_resp_set_message(resp,
                             "通常のファイルではありません（フォルダやパッケージは送れません）", 0);
        return DBX_ERR_FILE_IO;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (static_cast<double>(sb.st_size) > DBX_UPLOAD_MAX_SIZE) {
        (void)close(fd); // opened for reading only
        return DBX_ERR_TOO_LARGE;
    }
    const char *slash = strrchr(local_path, '/');
    const char *name = slash ? slash + 1 : local_path;
    const size_t dlen = strlen(remote_dest);
    char built[kRemotePathMax + 2];
    int n;
    if (dlen == 0)
        n = snprintf(built, sizeof(built), "%s%s%s", remote_dest, "/", name);
    else if (remote_dest[dlen - 1] == '/')
        n = snprintf(built, sizeof(built), "%s%s%s", remote_dest, "", name);
    else
        n = snprintf(built, sizeof(built), "%s", remote_dest);
    const dbx_text_ptr remote(n > 0 && static_cast<size_t>(n) <= kRemotePathMax ? dbx_to_nfc(built)
                                                                                : nullptr);
    if (!remote || strlen(remote.get()) >= sizeof(out->remote)) {
        (void)close(fd); // opened for reading only
        dbx_resp_set_message(resp, "送信先のパスが不正です", 0);
        return DBX_ERR_FILE_IO;
    }
    snprintf(out->remote, sizeof(out->remote), "%s", remote.get());
    out->fd = fd;
    out->size = static_cast<double>(sb.st_size);
    out->mtime = sb.st_mtime;
    return DBX_OK;
}

dbx_code dbx_upload_unchanged(const dbx_upload_local *file, dbx_resp *resp) {
    struct stat now;
    if (!file || !resp)
        return DBX_ERR_INTERNAL;
    if (fstat(file->fd, &now) != 0 || static_cast<double>(now.st_size) != file->size ||
        now.st_mtime != file->mtime) {
        dbx_resp_set_message(resp, "送信中にファイルが変更されました", 0);
        return DBX_ERR_FILE_IO;
    }
    return DBX_OK;
}

dbx_code dbx_upload_file(dbx_ctx *ctx, const char *local_path, const char *remote_dest, int mode,
                         dbx_progress_fn progress, void *user, dbx_meta *meta, dbx_resp *resp) {
    // DBX_CONFLICT_UPDATE needs its revision, which only the options carry.
    const dbx_upload_opts opts{mode, nullptr};
    return dbx_upload_file_opts(ctx, local_path, remote_dest, &opts, progress, user, meta, resp);
}

dbx_code dbx_upload_file_opts(dbx_ctx *ctx, const char *local_path, const char *remote_dest,
                              const dbx_upload_opts *opts, dbx_progress_fn progress, void *user,
                              dbx_meta *meta, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (meta)
        memset(meta, 0, sizeof(*meta));
    if (!ctx || !local_path || !remote_dest || !meta || !opts || opts->mode < DBX_CONFLICT_FAIL ||
        opts->mode > DBX_CONFLICT_UPDATE ||
        (opts->mode == DBX_CONFLICT_UPDATE && (!opts->rev || !opts->rev[0])))
        return DBX_ERR_INTERNAL;

    upload_job u{};
    u.ctx = ctx;
    u.mode = opts->mode;
    u.rev = opts->rev;
    u.meta = meta;
    u.resp = resp;
    u.st.progress = progress;
    u.st.progress_user = user;

    dbx_upload_local local;
    const dbx_code opened = dbx_upload_open(local_path, remote_dest, &local, resp);
    if (opened != DBX_OK)
        return opened;
    std::unique_ptr<FILE, decltype(&fclose)> file(fdopen(local.fd, "rb"), &fclose);
    if (!file) {
        int e = errno;
        (void)close(local.fd); // opened for reading only
        dbx_resp_set_message(resp, "送信するファイルを開けません", e);
        return DBX_ERR_FILE_IO;
    }
    u.st.file = file.get();
    u.st.size = local.size;
    u.mtime = local.mtime;
    u.remote = local.remote;

    u.st.hasher = dbx_hasher_new();
    if (!u.st.hasher)
        return DBX_ERR_INTERNAL;
    const dbx_code rc = u.st.size <= DBX_UPLOAD_CHUNK ? upload_single(u) : upload_session(u);
    dbx_hasher_free(u.st.hasher);
    if (rc == DBX_ERR_FILE_IO && u.st.shortened)
        dbx_resp_set_message(resp, "送信中にファイルが短くなりました", 0);
    else if (rc == DBX_ERR_FILE_IO && u.st.read_error)
        dbx_resp_set_message(resp, "送信するファイルを読み込めません", u.st.read_error);
    return rc;
}
