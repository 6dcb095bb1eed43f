// Download of one account file: checks, the hidden temporary file, the
// resumable request loop, verification, durability and the final name.
#include "client/dbx_transfer.h"

#include "client/dbx_files_internal.h"
#include "client/dbx_hash.h"
#include "client/dbx_hash_ring.h"
#include "client/dbx_download_internal.h"
#include "client/dbx_parts.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

namespace {

constexpr double kFreeMargin = 1048576.0;
constexpr size_t kTargetMax = 4079; // leaves room for " (999)" in 4,096 bytes
constexpr size_t kPathMax = 4095;
constexpr const char *kBadName = "保存できないファイル名です";
constexpr const char *kTooLong = "受信したデータが通知されたファイルサイズを超えています";

struct dbx_download_sink {
    int fd;
    DbxHashRing *hasher;
    double received;
    int write_error;
    double expected;
    dbx_progress_fn progress;
    void *progress_user;
    int overflow;          // the answer went on past the announced size
    const char *known_rev; // the revision the caller listed, or NULL
    int changed;           // an answer was for another revision
    dbx_meta *answer;      // gets that answer's metadata
};

// Before the body of an answer is kept: the revision it brings must be the
// one listed. An answer without a readable revision is left to the
// verification.
int answer_check(const char *api_result, void *user) {
    auto *st = static_cast<dbx_download_sink *>(user);
    if (!st->known_rev || !api_result)
        return 0;
    dbx_meta m;
    if (dbx_meta_read(api_result, &m) != DBX_META_OK || !m.rev[0] ||
        strcmp(m.rev, st->known_rev) == 0)
        return 0;
    st->changed = 1;
    *st->answer = m;
    return 1;
}

int real_free_space(int dir, double *out) {
    struct statvfs sv;
    if (fstatvfs(dir, &sv) != 0)
        return errno;
    // f_bavail counts the blocks an unprivileged user may still take, in
    // units of the fundamental block size.
    *out = static_cast<double>(sv.f_bavail) * static_cast<double>(sv.f_frsize);
    return 0;
}

size_t body_sink(const char *data, size_t len, void *user) {
    auto *st = static_cast<dbx_download_sink *>(user);
    // Not a byte beyond the size the service announced (and the free space
    // was checked for): an answer that goes on would otherwise fill the disk.
    if (st->received + static_cast<double>(len) > st->expected) {
        st->overflow = 1;
        return 0;
    }
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(st->fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            st->write_error = n < 0 ? errno : EIO;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    // Hashed only once written: a byte enters the hash exactly when it is in
    // the file, so a resumed attempt continues both from the same place.
    st->hasher->feed(data, len);
    st->received += static_cast<double>(len);
    return len;
}

int progress_adapter(void *user, double, double) {
    auto *st = static_cast<dbx_download_sink *>(user);
    return st->progress ? st->progress(st->progress_user, st->received, st->expected) : 0;
}

// The process's file-creation mask, read without changing it where the
// system allows: umask() is process-wide, and setting it to 0 even for an
// instant would let another thread create a world-writable file.
mode_t current_umask() {
    FILE *f = fopen("/proc/self/status", "re");
    if (f) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (fgets(line, sizeof(line), f)) {
            static const char kField[] = "Umask:";
            if (strncmp(line, kField, sizeof(kField) - 1) != 0)
                continue;
            char *end = nullptr;
            errno = 0;
            const unsigned long value = strtoul(line + sizeof(kField) - 1, &end, 8);
            found = errno == 0 && end != line + sizeof(kField) - 1 && value <= 0777;
            mask = static_cast<unsigned int>(value);
            break;
        }
        (void)fclose(f); // read only
        if (found)
            return static_cast<mode_t>(mask);
    }
    mode_t mask = umask(0);
    (void)umask(mask); // gives back the 0 just set
    return mask;
}

// Start of the extension of the last path component: its last ".", unless
// that component has none or its only "." is its first character.
size_t extension_start(const char *path) {
    size_t len = strlen(path);
    const char *slash = strrchr(path, '/');
    const char *comp = slash ? slash + 1 : path;
    const char *dot = strrchr(comp, '.');
    if (!dot || dot == comp)
        return len;
    return static_cast<size_t>(dot - path);
}

// A name that cannot be a sound local file name: one that climbs out of or
// into another folder, or holds a control character (U+0000 never arrives
// here: the metadata reader refuses it).
bool unsound_name(const char *name) {
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        if (*p == '/' || *p < 0x20 || *p == 0x7f)
            return true;
    }
    return false;
}

// Form C of a local name; a name that is not UTF-8 stays as it is.
std::string form_c(const char *name) {
    bool ascii = true;
    for (const char *p = name; *p && ascii; p++)
        ascii = static_cast<unsigned char>(*p) < 0x80;
    if (ascii)
        return name;
    const dbx_text_ptr nfc(dbx_to_nfc(name));
    return nfc ? std::string(nfc.get()) : std::string(name);
}

// The names of a folder by their form C. A name that looks the same as the
// wanted one but is written in another form ("café" decomposed on disk,
// composed from the service) counts as taken: beside it the new file would be
// a second, identical-looking item.
class FormCNames {
public:
    void load(int dir) {
        m_names.clear();
        // A descriptor of its own: closedir closes the one it reads.
        const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        DIR *d = fdopendir(fd);
        if (!d) {
            (void)close(fd);
            return;
        }
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                m_names.emplace(form_c(e->d_name), e->d_name);
        }
        closedir(d);
    }
    // The local name that equals `name` in form C, or null.
    const std::string *find(const char *name) const {
        auto it = m_names.find(form_c(name));
        return it == m_names.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::string, std::string> m_names;
};

const char *last_component(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct hasher_deleter {
    void operator()(dbx_hasher *h) const { dbx_hasher_free(h); }
};

// The folder part of a target path: "." without a "/", "/" for a top-level one.
void folder_of(const char *target, char *folder) {
    const char *slash = strrchr(target, '/');
    if (!slash)
        snprintf(folder, kDbxPathBuf, ".");
    else if (slash == target)
        snprintf(folder, kDbxPathBuf, "/");
    else
        snprintf(folder, kDbxPathBuf, "%.*s", static_cast<int>(slash - target), target);
}

dbx_code too_long(dbx_resp *resp) {
    dbx_resp_set_message(resp, "保存先のパスが長すぎます", 0);
    return DBX_ERR_FILE_IO;
}

// The spot of a target path: local_dest/name when local_dest is an existing
// folder (a link to one included: the caller chose it), else local_dest
// itself. Its folder is opened as any path is.
dbx_code spot_of_path(const char *local_dest, const char *name, target_spot *spot, char *out_path,
                      dbx_resp *resp) {
    char target[kDbxPathBuf];
    struct stat sb;
    int n;
    if (stat(local_dest, &sb) == 0 && S_ISDIR(sb.st_mode))
        n = snprintf(target, kDbxPathBuf, "%s/%s", local_dest, name);
    else
        n = snprintf(target, kDbxPathBuf, "%s", local_dest);
    if (n < 0 || static_cast<size_t>(n) > kTargetMax)
        return too_long(resp);
    snprintf(out_path, kDbxPathBuf, "%s", target);
    folder_of(target, spot->folder);
    const char *base = last_component(target);
    snprintf(spot->shown, kDbxPathBuf, "%.*s", static_cast<int>(base - target), target);
    snprintf(spot->name, kDbxPathBuf, "%s", base);
    spot->dir = open(spot->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (spot->dir < 0) {
        dbx_resp_set_message(resp, "保存先フォルダを確認できません", errno);
        return DBX_ERR_FILE_IO;
    }
    spot->own = true;
    return DBX_OK;
}

// The spot of the item's name in a folder the caller holds open; shown is
// that folder's path, for out_path only.
dbx_code spot_in_folder(int dir, const char *shown, const char *name, target_spot *spot,
                        char *out_path, dbx_resp *resp) {
    const size_t len = strlen(shown);
    const char *sep = len > 0 && shown[len - 1] != '/' ? "/" : "";
    const int n = snprintf(out_path, kDbxPathBuf, "%s%s%s", shown, sep, name);
    if (n < 0 || static_cast<size_t>(n) > kTargetMax) {
        out_path[0] = '\0';
        return too_long(resp);
    }
    snprintf(spot->shown, kDbxPathBuf, "%s%s", shown, sep);
    snprintf(spot->folder, kDbxPathBuf, "%s", len > 0 ? shown : ".");
    snprintf(spot->name, kDbxPathBuf, "%s", name);
    spot->dir = dir;
    return DBX_OK;
}

// Whether the target is taken under a mode other than keep-both. In replace
// mode a look-alike name (same form C) becomes the target itself, so that
// the file replaces it instead of appearing beside it.
dbx_code check_taken(int mode, target_spot *spot, char *out_path, dbx_resp *resp) {
    struct stat sb;
    bool there = fstatat(spot->dir, spot->name, &sb, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there) {
        FormCNames names;
        names.load(spot->dir);
        if (const std::string *twin = names.find(spot->name)) {
            if (mode == DBX_CONFLICT_FAIL)
                return DBX_ERR_EXISTS;
            char other[kDbxPathBuf];
            const int n = snprintf(other, sizeof(other), "%s%s", spot->shown, twin->c_str());
            if (n < 0 || static_cast<size_t>(n) > kTargetMax)
                return too_long(resp);
            snprintf(spot->name, kDbxPathBuf, "%s", twin->c_str());
            snprintf(out_path, kDbxPathBuf, "%s", other);
            there = fstatat(spot->dir, spot->name, &sb, AT_SYMLINK_NOFOLLOW) == 0;
        }
    }
    if (!there)
        return DBX_OK;
    if (mode == DBX_CONFLICT_FAIL)
        return DBX_ERR_EXISTS;
    if (!S_ISREG(sb.st_mode)) {
        dbx_resp_set_message(resp, "フォルダなど、入れ替えられない項目です", 0);
        return DBX_ERR_FILE_IO;
    }
    return DBX_OK;
}

// The checks before anything is created: the item, the target and what is
// there, and the free space. Fills spot.
dbx_code check_before(const dbx_meta *meta, const target_ask &ask, int mode, target_spot *spot,
                      char *out_path, dbx_resp *resp) {
    if (meta->tag != DBX_TAG_FILE) {
        dbx_resp_set_message(resp, "ファイルではありません", 0);
        return DBX_ERR_CONFLICT;
    }
    // The name comes from the service and becomes a local path component.
    if (unsound_name(meta->name)) {
        dbx_resp_set_message(resp, kBadName, 0);
        return DBX_ERR_BAD_RESPONSE;
    }
    dbx_code rc = ask.local_dest
                      ? spot_of_path(ask.local_dest, meta->name, spot, out_path, resp)
                      : spot_in_folder(ask.dir, ask.shown, meta->name, spot, out_path, resp);
    if (rc == DBX_OK && mode != DBX_CONFLICT_KEEP_BOTH)
        rc = check_taken(mode, spot, out_path, resp);
    if (rc != DBX_OK)
        return rc;
    double avail = 0;
    const dbx_free_space_fn free_space = g_dbx_seams.free_space.load();
    const int err =
        free_space ? free_space(spot->folder, &avail) : real_free_space(spot->dir, &avail);
    if (err != 0) {
        dbx_resp_set_message(resp, "保存先フォルダを確認できません", err);
        return DBX_ERR_FILE_IO;
    }
    if (avail < meta->size + kFreeMargin) {
        dbx_resp_set_message(resp, "保存先の空き容量が足りません", 0);
        return DBX_ERR_FILE_IO;
    }
    return DBX_OK;
}

// The request loop: resumes from the byte reached, with back-off.
dbx_code receive_loop(dbx_ctx *ctx, const char *arg, dbx_download_sink &st,
                      dbx_progress_fn progress, void *user, dbx_resp *r) {
    int counter = 0, refreshed = 0;
    dbx_code rc;
    for (int attempt = 0;; attempt++) {
        const double offset = st.received;
        rc = dbx_content_download_checked(ctx, "/2/files/download", arg, offset, body_sink, &st,
                                          answer_check, &st, progress_adapter, &st, r);
        if (rc == DBX_OK)
            break;
        if (st.changed)
            return DBX_ERR_CONFLICT; // sending it again would bring the same
        if (st.overflow)
            return DBX_ERR_BAD_RESPONSE; // sending it again would bring the same
        if (st.received > offset) {
            // Every stretch of progress earns a fresh set of retries.
            counter = 0;
            refreshed = 0;
        }
        // Before the first byte too: one dropped connection or one busy
        // server must not fail the file. Only a rate limit before any byte
        // keeps its own rule, the wait the service asks for.
        if (dbx_code_transient(rc) && (st.received > 0 || rc != DBX_ERR_RATE_LIMIT)) {
            if (st.received > 0 && st.received >= st.expected) {
                // Everything arrived before the connection broke; the
                // verification still decides.
                rc = DBX_OK;
                dbx_resp_clear_message(r);
                break;
            }
            const int b = dbx_transfer_backoff(ctx, rc, r, &counter, st.received, progress, user);
            if (b < 0) {
                rc = DBX_ERR_CANCELLED;
                break;
            }
            if (b == 0)
                break;
        } else if (!dbx_transfer_retry(ctx, rc, r, attempt, &refreshed, progress, user)) {
            break;
        }
        dbx_resp_free(r);
    }
    return rc;
}

// Size and content hash against the answer's metadata, or the first lookup's
// when the answer has none that names an item.
dbx_code verify(DbxHashRing &ring, dbx_hasher *hasher, const dbx_download_sink &st, dbx_meta *meta,
                dbx_resp *resp) {
    char computed[DBX_HASH_HEX_SIZE];
    // Every byte received must be in the hasher before it is finished.
    ring.finish();
    const bool hashed = dbx_hasher_final(hasher, computed) == 0;
    dbx_meta ref;
    const int why = resp->api_result ? dbx_meta_read(resp->api_result, &ref) : DBX_META_NOT_JSON;
    if (why == DBX_META_BAD_NAME || why == DBX_META_BAD_SIZE) {
        dbx_resp_set_message(resp, dbx_meta_problem(why), 0);
        return DBX_ERR_BAD_RESPONSE;
    }
    if (why != DBX_META_OK)
        ref = *meta;
    if (st.known_rev && ref.rev[0] && strcmp(ref.rev, st.known_rev) != 0) {
        // An empty body never reached the check before the body.
        *meta = ref;
        dbx_resp_set_message(resp, DBX_MSG_CHANGED, 0);
        return DBX_ERR_CONFLICT;
    }
    if (ref.content_hash[0] == '\0') {
        dbx_resp_set_message(resp, "応答に検証用の情報がありません", 0);
        return DBX_ERR_BAD_RESPONSE;
    }
    if (!hashed) {
        dbx_resp_set_message(resp, DBX_MSG_NO_HASH, 0);
        return DBX_ERR_HASH_MISMATCH;
    }
    if (ref.size != st.received || strcmp(ref.content_hash, computed) != 0)
        return DBX_ERR_HASH_MISMATCH;
    *meta = ref;
    return DBX_OK;
}

} // namespace

// Mode, flush and close of the temporary file; *fd counts as closed after.
dbx_code make_durable(int *fd, dbx_resp *resp) {
    const dbx_file_ops *ops = dbx_file_ops_current();
    if (fchmod(*fd, 0666 & ~current_umask()) != 0) {
        // Keeps 0600, which is only stricter than asked.
    }
    // On disk before it takes the name: a crash must never leave a short or
    // empty file under the real name.
    if (ops->fsync_fd(*fd) != 0) {
        dbx_resp_set_message(resp, "ディスクへの書き込みを完了できません", errno);
        return DBX_ERR_FILE_IO;
    }
    const int f = *fd;
    *fd = -1; // closed from here on, even if close fails
    if (ops->close_fd(f) != 0) {
        dbx_resp_set_message(resp, "ディスクへの書き込みを完了できません", errno);
        return DBX_ERR_FILE_IO;
    }
    return DBX_OK;
}

// Gives the durable temporary file its final (perhaps numbered) name in the
// target folder.
dbx_code take_name(const temp_file &tmp, const target_spot &spot, int mode, char *out_path,
                   dbx_resp *resp) {
    const dbx_file_ops *ops = dbx_file_ops_current();
    FormCNames names;
    if (mode != DBX_CONFLICT_REPLACE)
        names.load(spot.dir);
    auto place = [&](const char *name) {
        if (mode == DBX_CONFLICT_REPLACE)
            return ops->rename_at(spot.dir, tmp.name, spot.dir, name) == 0 ? 0 : errno;
        // A look-alike name is taken as much as the same name.
        return names.find(name) ? EEXIST : dbx_place_file_at(spot.dir, tmp.name, name);
    };
    int err = place(spot.name);
    // Numbered names are always formed from the target, never from the
    // previous numbered name.
    const size_t ext = extension_start(spot.name);
    for (int num = 1; err == EEXIST; num++) {
        if (mode != DBX_CONFLICT_KEEP_BOTH || num >= 1000)
            return DBX_ERR_EXISTS;
        char numbered[kDbxPathBuf];
        snprintf(numbered, sizeof(numbered), "%.*s (%d)%s", static_cast<int>(ext), spot.name, num,
                 spot.name + ext);
        const int n = snprintf(out_path, DBX_LOCAL_PATH_SIZE, "%s%s", spot.shown, numbered);
        if (n < 0 || static_cast<size_t>(n) >= DBX_LOCAL_PATH_SIZE)
            return too_long(resp); // never: the target left room for the number
        err = place(numbered);
    }
    if (err != 0) {
        dbx_resp_set_message(resp, "正式な名前で保存できません", err);
        return DBX_ERR_FILE_IO;
    }
    return DBX_OK;
}

namespace {

// What the caller knows, as the metadata a lookup would have given: a file
// of that size and revision, named as the caller says or as its path ends.
void known_meta(const char *remote_path, const dbx_known_file &known, dbx_meta *meta) {
    memset(meta, 0, sizeof(*meta));
    meta->tag = DBX_TAG_FILE;
    meta->size = known.size;
    snprintf(meta->name, sizeof(meta->name), "%s",
             known.name ? known.name : last_component(remote_path));
    snprintf(meta->rev, sizeof(meta->rev), "%s", known.rev);
}

} // namespace

// Step 1, check the target: the lookup (unless the caller knows the file),
// then everything that can fail before anything is created. Fills meta,
// spot and out_path.
dbx_code check_target(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                      const target_ask &ask, int mode, dbx_meta *meta, target_spot *spot,
                      char *out_path, dbx_resp *resp) {
    if (known) {
        known_meta(remote_path, *known, meta);
    } else {
        const dbx_code rc = dbx_get_metadata(ctx, remote_path, meta, resp);
        if (rc != DBX_OK)
            return rc;
    }
    return check_before(meta, ask, mode, spot, out_path, resp);
}

namespace {

// Six characters for a temporary name, from the system's random source (the
// clock and a counter where it cannot answer).
void temp_suffix(char *out) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes))) {
        static std::atomic<unsigned> counter{0};
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long long v = static_cast<unsigned long long>(ts.tv_nsec) * 2654435761u +
                               counter.fetch_add(1) * 40503u + static_cast<unsigned>(getpid());
        for (unsigned char &b : bytes) {
            b = static_cast<unsigned char>(v);
            v = (v >> 8) | (v << 56);
        }
    }
    for (size_t i = 0; i < sizeof(bytes); i++)
        out[i] = kChars[bytes[i] % (sizeof(kChars) - 1)];
    out[sizeof(bytes)] = '\0';
}

} // namespace

// The hidden temporary file in the target folder, created exclusively with
// mode 0600 as a name of the folder's descriptor.
dbx_code open_temp(const target_spot &spot, temp_file *tmp, dbx_resp *resp) {
    const size_t prefix = strlen(kDbxTempPrefix);
    if (strlen(spot.folder) + 1 + prefix + 6 > kPathMax)
        return too_long(resp);
    tmp->dir = spot.dir;
    for (int attempt = 0; attempt < 100; attempt++) {
        memcpy(tmp->name, kDbxTempPrefix, prefix);
        temp_suffix(tmp->name + prefix);
        tmp->fd =
            openat(spot.dir, tmp->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (tmp->fd >= 0)
            return DBX_OK;
        if (errno != EEXIST)
            break;
    }
    const int e = errno;
    tmp->name[0] = '\0';
    dbx_resp_set_message(resp, "一時ファイルを作れません", e);
    return DBX_ERR_FILE_IO;
}

namespace {

// Step 2, receive: the body into the temporary file and the hasher. resp gets
// the last answer, and the reason when the file could not take the body.
dbx_code receive(dbx_ctx *ctx, const char *arg, dbx_download_sink &st, dbx_progress_fn progress,
                 void *user, dbx_resp *resp) {
    dbx_resp r;
    memset(&r, 0, sizeof(r));
    const dbx_code rc = receive_loop(ctx, arg, st, progress, user, &r);
    *resp = r; // the caller releases it from now on
    if (rc != DBX_OK) {
        if (st.changed)
            dbx_resp_set_message(resp, DBX_MSG_CHANGED, 0);
        else if (st.overflow)
            dbx_resp_set_message(resp, kTooLong, 0);
        else if (st.write_error)
            dbx_resp_set_message(resp, "一時ファイルに書き込めません", st.write_error);
    }
    return rc;
}

// Step 3, verify and place: the hash and size against the service's, the
// file made durable, and its final name taken. Only then is the temporary
// file kept (under its new name).
dbx_code verify_and_place(DbxHashRing &ring, dbx_hasher *hasher, const dbx_download_sink &st,
                          temp_file *tmp, const target_spot &spot, int mode, char *out_path,
                          dbx_meta *meta, dbx_resp *resp) {
    dbx_code rc = verify(ring, hasher, st, meta, resp);
    if (rc == DBX_OK)
        rc = make_durable(&tmp->fd, resp);
    if (rc == DBX_OK)
        rc = take_name(*tmp, spot, mode, out_path, resp);
    if (rc == DBX_OK)
        tmp->keep = true; // nothing is left under the temporary name
    return rc;
}

// The request argument: {"path": remote path}, ASCII-only for the header.
char *download_arg(const char *remote_path) {
    const dbx_text_ptr plain(dbx_path_arg(remote_path));
    return plain ? dbx_json_ascii(plain.get()) : nullptr;
}

// The download behind both entry points, once their arguments are checked.
dbx_code download_to(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                     const target_ask &ask, int mode, dbx_progress_fn progress, void *user,
                     char *out_path, dbx_meta *meta, dbx_resp *resp) {
    target_spot spot; // declared before the temporary file, which is a name in its folder
    dbx_code rc = check_target(ctx, remote_path, known, ask, mode, meta, &spot, out_path, resp);
    if (rc != DBX_OK)
        return rc;
    temp_file tmp;
    rc = open_temp(spot, &tmp, resp);
    if (rc != DBX_OK)
        return rc;
    const std::unique_ptr<dbx_hasher, hasher_deleter> hasher(dbx_hasher_new());
    const dbx_text_ptr arg(download_arg(remote_path));
    if (!hasher || !arg)
        return DBX_ERR_INTERNAL;
    // Declared after the hasher, so that its thread has stopped before the
    // hasher goes, on every way out.
    DbxHashRing ring(dbx_hash_ring_update, hasher.get());
    if (meta->size >= 4.0 * 1048576.0)
        ring.start(); // a small file is hashed in place; a thread would only cost time
    dbx_download_sink st;
    memset(&st, 0, sizeof(st));
    st.fd = tmp.fd;
    st.hasher = &ring;
    st.expected = meta->size;
    st.progress = progress;
    st.progress_user = user;
    st.known_rev = known ? known->rev : nullptr;
    st.answer = meta;

    rc = receive(ctx, arg.get(), st, progress, user, resp);
    if (rc != DBX_OK)
        return rc;
    return verify_and_place(ring, hasher.get(), st, &tmp, spot, mode, out_path, meta, resp);
}

// The checks of the arguments both entry points share; DBX_OK to go on.
dbx_code check_args(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known, int mode,
                    char *out_path, dbx_meta *meta, dbx_resp *resp) {
    if (out_path)
        out_path[0] = '\0';
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!ctx || !remote_path || !out_path || !meta || mode < DBX_CONFLICT_FAIL ||
        mode > DBX_CONFLICT_REPLACE)
        return DBX_ERR_INTERNAL;
    if (known && (!(known->size >= 0) || !known->rev || !known->rev[0]))
        return DBX_ERR_INTERNAL;
    return DBX_OK;
}

} // namespace

dbx_code dbx_download_file(dbx_ctx *ctx, const char *remote_path, const char *local_dest, int mode,
                           dbx_progress_fn progress, void *user, char *out_path, dbx_meta *meta,
                           dbx_resp *resp) {
    return dbx_download_known(ctx, remote_path, nullptr, local_dest, mode, progress, user, out_path,
                              meta, resp);
}

dbx_code dbx_download_known(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                            const char *local_dest, int mode, dbx_progress_fn progress, void *user,
                            char *out_path, dbx_meta *meta, dbx_resp *resp) {
    const dbx_code rc = check_args(ctx, remote_path, known, mode, out_path, meta, resp);
    if (rc != DBX_OK)
        return rc;
    if (!local_dest)
        return DBX_ERR_INTERNAL;
    const target_ask ask{local_dest, -1, nullptr};
    return download_to(ctx, remote_path, known, ask, mode, progress, user, out_path, meta, resp);
}

dbx_code dbx_download_into(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                           int dir, const char *shown, int mode, dbx_progress_fn progress,
                           void *user, char *out_path, dbx_meta *meta, dbx_resp *resp) {
    const dbx_code rc = check_args(ctx, remote_path, known, mode, out_path, meta, resp);
    if (rc != DBX_OK)
        return rc;
    if (dir < 0)
        return DBX_ERR_INTERNAL;
    const target_ask ask{nullptr, dir, shown ? shown : ""};
    return download_to(ctx, remote_path, known, ask, mode, progress, user, out_path, meta, resp);
}
