// Download of one account file: checks, the hidden temporary file, the
// resumable request loop, verification, durability and the final name.
#include "client/dbx_transfer.h"

#include "client/dbx_hash.h"
#include "client/dbx_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr double kFreeMargin = 1048576.0;
constexpr size_t kTargetMax = 4079; // leaves room for " (999)" in 4,096 bytes
constexpr size_t kPathMax = 4095;
constexpr const char *kTempPrefix = ".wfdpart-";

dbx_free_space_fn g_free_space = nullptr;

// Feeds a hasher on a helper thread through a small ring, so that hashing a large file
// overlaps with receiving it instead of stalling the transfer thread. Bytes are hashed in the
// order they were fed; finish() returns once all of them are in the hasher. Without a thread
// (it could not be started) every feed hashes in place.
class HashPipe {
public:
    explicit HashPipe(dbx_hasher *h) : h_(h) {}
    ~HashPipe() { finish(); }
    HashPipe(const HashPipe &) = delete;
    HashPipe &operator=(const HashPipe &) = delete;

    void start() {
        try {
            ring_.resize(kRing);
            worker_ = std::thread([this] { run(); });
        } catch (...) {
            ring_.clear();
        }
    }
    void feed(const char *p, size_t n) {
        if (!worker_.joinable()) {
            hash(p, n);
            return;
        }
        while (n > 0) {
            std::unique_lock<std::mutex> lk(mu_);
            room_.wait(lk, [this] { return fed_ - hashed_ < kRing; });
            const size_t at = static_cast<size_t>(fed_ % kRing);
            size_t take = kRing - static_cast<size_t>(fed_ - hashed_);
            take = std::min({take, n, kRing - at});
            lk.unlock();
            // The worker reads only below fed_, so this stretch is ours until fed_ moves.
            memcpy(ring_.data() + at, p, take);
            lk.lock();
            fed_ += take;
            const bool enough = fed_ - hashed_ >= kBatch;
            lk.unlock();
            if (enough)
                data_.notify_one();
            p += take;
            n -= take;
        }
    }
    void finish() {
        if (!worker_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lk(mu_);
            closing_ = true;
        }
        data_.notify_one();
        worker_.join();
    }

private:
    static constexpr size_t kRing = 4u << 20;
    // The worker wakes for this much at a time (or for the end), not for every small piece.
    static constexpr uint64_t kBatch = 256u << 10;
    void hash(const char *p, size_t n) {
        for (size_t off = 0; off < n;) {
            size_t piece = n - off > UINT32_MAX ? UINT32_MAX : n - off;
            dbx_hasher_update(h_, p + off, static_cast<uint32_t>(piece));
            off += piece;
        }
    }
    void run() {
        std::unique_lock<std::mutex> lk(mu_);
        for (;;) {
            data_.wait(lk, [this] { return fed_ - hashed_ >= kBatch || closing_; });
            if (fed_ == hashed_)
                return; // closing, and everything is hashed
            const size_t at = static_cast<size_t>(hashed_ % kRing);
            const size_t take = std::min(static_cast<size_t>(fed_ - hashed_), kRing - at);
            lk.unlock();
            hash(ring_.data() + at, take);
            lk.lock();
            hashed_ += take;
            room_.notify_one();
        }
    }

    dbx_hasher *h_;
    std::vector<char> ring_;
    std::thread worker_;
    std::mutex mu_;
    std::condition_variable data_, room_;
    uint64_t fed_ = 0, hashed_ = 0; // byte counts, guarded by mu_
    bool closing_ = false;
};

struct dbx_download_sink {
    int fd;
    HashPipe *hasher;
    double received;
    int write_error;
    double expected;
    dbx_progress_fn progress;
    void *progress_user;
};

int real_free_space(const char *folder, double *out) {
    struct statvfs sv;
    if (statvfs(folder, &sv) != 0)
        return errno;
    // f_bavail counts the blocks an unprivileged user may still take, in
    // units of the fundamental block size.
    *out = static_cast<double>(sv.f_bavail) * static_cast<double>(sv.f_frsize);
    return 0;
}

size_t body_sink(const char *data, size_t len, void *user) {
    auto *st = static_cast<dbx_download_sink *>(user);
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
            if (sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        fclose(f);
        if (found)
            return static_cast<mode_t>(mask);
    }
    mode_t mask = umask(0);
    umask(mask);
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

struct HasherDeleter {
    void operator()(dbx_hasher *h) const { dbx_hasher_free(h); }
};

// Owns the temporary file until the final name is taken: every other way
// out closes and removes it.
struct TempFile {
    char path[kPathMax + 1] = {0};
    int *fd = nullptr;
    bool keep = false;
    ~TempFile() {
        if (fd && *fd >= 0) {
            close(*fd);
            *fd = -1;
        }
        if (!keep && path[0])
            unlink(path);
    }
};

} // namespace

void dbx_test_set_free_space(dbx_free_space_fn fn) {
    g_free_space = fn;
}

int dbx_download_file(dbx_ctx *ctx, const char *remote_path, const char *local_dest, int mode,
                      dbx_progress_fn progress, void *user, char *out_path, dbx_meta *meta,
                      dbx_resp *resp) {
    if (out_path)
        out_path[0] = '\0';
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!ctx || !remote_path || !local_dest || !out_path || !meta || mode < DBX_CONFLICT_FAIL ||
        mode > DBX_CONFLICT_REPLACE)
        return DBX_ERR_INTERNAL;
    int counter = 0, refreshed = 0;

    int rc = dbx_get_metadata(ctx, remote_path, meta, resp);
    if (rc != DBX_OK)
        return rc;
    if (meta->tag != DBX_TAG_FILE) {
        dbx_resp_set_message(resp, "ファイルではありません", 0);
        return DBX_ERR_CONFLICT;
    }
    if (meta->size > DBX_TRANSFER_MAX_SIZE)
        return DBX_ERR_TOO_LARGE;
    // The name comes from the service and becomes a local path component: it
    // must not climb out of or into another folder.
    if (strchr(meta->name, '/') || strcmp(meta->name, ".") == 0 || strcmp(meta->name, "..") == 0) {
        dbx_resp_set_message(resp, "保存できないファイル名です", 0);
        return DBX_ERR_BAD_RESPONSE;
    }

    char target[DBX_LOCAL_PATH_SIZE];
    struct stat sb;
    int n;
    if (stat(local_dest, &sb) == 0 && S_ISDIR(sb.st_mode))
        n = snprintf(target, sizeof(target), "%s/%s", local_dest, meta->name);
    else
        n = snprintf(target, sizeof(target), "%s", local_dest);
    if (n < 0 || static_cast<size_t>(n) > kTargetMax) {
        dbx_resp_set_message(resp, "保存先のパスが長すぎます", 0);
        return DBX_ERR_FILE_IO;
    }
    snprintf(out_path, DBX_LOCAL_PATH_SIZE, "%s", target);

    if (mode != DBX_CONFLICT_KEEP_BOTH && lstat(target, &sb) == 0) {
        if (mode == DBX_CONFLICT_FAIL)
            return DBX_ERR_EXISTS;
        if (!S_ISREG(sb.st_mode)) {
            dbx_resp_set_message(resp, "フォルダなど、入れ替えられない項目です", 0);
            return DBX_ERR_FILE_IO;
        }
    }

    char folder[DBX_LOCAL_PATH_SIZE];
    const char *slash = strrchr(target, '/');
    if (!slash)
        snprintf(folder, sizeof(folder), ".");
    else if (slash == target)
        snprintf(folder, sizeof(folder), "/");
    else
        snprintf(folder, sizeof(folder), "%.*s", static_cast<int>(slash - target), target);

    double avail = 0;
    int err = (g_free_space ? g_free_space : real_free_space)(folder, &avail);
    if (err != 0) {
        dbx_resp_set_message(resp, "保存先フォルダを確認できません", err);
        return DBX_ERR_FILE_IO;
    }
    if (avail < meta->size + kFreeMargin) {
        dbx_resp_set_message(resp, "保存先の空き容量が足りません", 0);
        return DBX_ERR_FILE_IO;
    }

    TempFile tmp;
    n = snprintf(tmp.path, sizeof(tmp.path), "%s/%sXXXXXX", folder, kTempPrefix);
    if (n < 0 || static_cast<size_t>(n) > kPathMax) {
        tmp.path[0] = '\0';
        dbx_resp_set_message(resp, "保存先のパスが長すぎます", 0);
        return DBX_ERR_FILE_IO;
    }
    dbx_download_sink st;
    memset(&st, 0, sizeof(st));
    st.fd = mkostemp(tmp.path, O_CLOEXEC); // exclusive, mode 0600
    if (st.fd < 0) {
        int e = errno;
        tmp.path[0] = '\0';
        dbx_resp_set_message(resp, "一時ファイルを作れません", e);
        return DBX_ERR_FILE_IO;
    }
    tmp.fd = &st.fd;

    std::unique_ptr<dbx_hasher, HasherDeleter> hasher(dbx_hasher_new());
    char *plain = dbx_path_arg(remote_path);
    std::unique_ptr<char, decltype(&free)> arg(plain ? dbx_json_ascii(plain) : nullptr, &free);
    free(plain);
    if (!hasher || !arg)
        return DBX_ERR_INTERNAL;
    // Declared after the hasher, so that its thread has stopped before the hasher goes.
    HashPipe pipe(hasher.get());
    if (meta->size >= 4.0 * 1048576.0)
        pipe.start(); // a small file is hashed in place; a thread would only cost time
    st.hasher = &pipe;
    st.expected = meta->size;
    st.progress = progress;
    st.progress_user = user;

    dbx_resp r;
    memset(&r, 0, sizeof(r));
    for (int attempt = 0;; attempt++) {
        const double offset = st.received;
        rc = dbx_content_download(ctx, "/2/files/download", arg.get(), offset, body_sink, &st,
                                  progress_adapter, &st, &r);
        if (rc == DBX_OK)
            break;
        if (st.received > offset) {
            // Every stretch of progress earns a fresh set of retries.
            counter = 0;
            refreshed = 0;
        }
        if (st.received > 0 && dbx_is_transient(rc)) {
            if (st.received >= st.expected) {
                // Everything arrived before the connection broke; the
                // verification below still decides.
                rc = DBX_OK;
                r.message[0] = '\0';
                break;
            }
            int b = dbx_transfer_backoff(ctx, rc, &r, &counter, st.received, progress, user);
            if (b < 0) {
                rc = DBX_ERR_CANCELLED;
                break;
            }
            if (b == 0)
                break;
        } else if (!dbx_transfer_retry(ctx, rc, &r, attempt, &refreshed, progress, user)) {
            break;
        }
        dbx_resp_free(&r);
    }
    *resp = r; // the caller releases it from now on
    if (rc != DBX_OK) {
        if (st.write_error)
            dbx_resp_set_message(resp, "一時ファイルに書き込めません", st.write_error);
        return rc;
    }

    char computed[DBX_HASH_HEX_SIZE];
    pipe.finish();
    dbx_hasher_final(hasher.get(), computed);
    dbx_meta ref;
    if (!resp->api_result || dbx_meta_parse(resp->api_result, &ref) != 0)
        ref = *meta;
    if (ref.content_hash[0] == '\0') {
        dbx_resp_set_message(resp, "応答に検証用の情報がありません", 0);
        return DBX_ERR_BAD_RESPONSE;
    }
    if (ref.size != st.received || strcmp(ref.content_hash, computed) != 0)
        return DBX_ERR_HASH_MISMATCH;
    *meta = ref;

    if (fchmod(st.fd, 0666 & ~current_umask()) != 0) {
        // Keeps 0600, which is only stricter than asked.
    }
    if (fsync(st.fd) != 0) {
        dbx_resp_set_message(resp, "ディスクへの書き込みを完了できません", errno);
        return DBX_ERR_FILE_IO;
    }
    int fd = st.fd;
    st.fd = -1; // closed from here on, even if close fails
    if (close(fd) != 0) {
        dbx_resp_set_message(resp, "ディスクへの書き込みを完了できません", errno);
        return DBX_ERR_FILE_IO;
    }

    if (mode == DBX_CONFLICT_REPLACE)
        err = rename(tmp.path, target) == 0 ? 0 : errno;
    else
        err = dbx_place_file(tmp.path, target);
    // Numbered names are always formed from the target, never from the
    // previous numbered name.
    const size_t ext = extension_start(target);
    for (int num = 1; err == EEXIST; num++) {
        if (mode != DBX_CONFLICT_KEEP_BOTH || num >= 1000)
            return DBX_ERR_EXISTS;
        snprintf(out_path, DBX_LOCAL_PATH_SIZE, "%.*s (%d)%s", static_cast<int>(ext), target, num,
                 target + ext);
        err = dbx_place_file(tmp.path, out_path);
    }
    if (err != 0) {
        dbx_resp_set_message(resp, "正式な名前で保存できません", err);
        return DBX_ERR_FILE_IO;
    }
    tmp.keep = true; // nothing is left under the temporary name
    return DBX_OK;
}
