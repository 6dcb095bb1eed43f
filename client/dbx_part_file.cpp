// The temporary file of a download in parts: the checks of a whole-file
// download, the hidden file made or opened again (a download resumed), and
// its final name once verified.
#include "client/dbx_download_internal.h"
#include "client/dbx_files_internal.h"
#include "client/dbx_parts.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <new>

// The temporary file of a download in parts. Its members go in reverse
// order: the file is closed and removed before its folder is closed.
struct dbx_part_file {
    target_spot spot;
    temp_file tmp;
    dbx_meta meta{}; // the file as the caller knows it
    int mode = DBX_CONFLICT_FAIL;
    char path[DBX_LOCAL_PATH_SIZE] = {0}; // the target, then the name used
};

namespace {

// A temporary file of ours left by an earlier run, opened again in the
// target folder held open: only a regular file of exactly our name pattern,
// never through a link. Longer than the file is to be, it is cut to size: the
// bytes past the end would otherwise stay in the placed file.
dbx_code reopen_temp(const target_spot &spot, const char *name, double size, temp_file *tmp,
                     dbx_resp *resp) {
    const size_t prefix = strlen(kDbxTempPrefix);
    bool sound = strlen(name) == prefix + 6 && strncmp(name, kDbxTempPrefix, prefix) == 0;
    for (size_t i = prefix; sound && i < prefix + 6; i++)
        sound = (name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z') ||
                (name[i] >= '0' && name[i] <= '9');
    if (!sound) {
        dbx_resp_set_message(resp, "一時ファイルを作れません", EINVAL);
        return DBX_ERR_FILE_IO;
    }
    const int fd = openat(spot.dir, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    int e = fd < 0 ? errno : 0;
    struct stat st;
    if (e == 0 && fstat(fd, &st) != 0)
        e = errno;
    if (e == 0 && !S_ISREG(st.st_mode))
        e = EINVAL;
    if (e == 0 && static_cast<double>(st.st_size) > size &&
        ftruncate(fd, static_cast<off_t>(size)) != 0)
        e = errno;
    if (e != 0) {
        if (fd >= 0)
            (void)close(fd); // nothing written
        dbx_resp_set_message(resp, "一時ファイルを作れません", e);
        return DBX_ERR_FILE_IO;
    }
    tmp->dir = spot.dir;
    snprintf(tmp->name, sizeof tmp->name, "%s", name);
    tmp->fd = fd;
    return DBX_OK;
}

dbx_code part_file_open(const char *remote_path, const dbx_known_file *known,
                        const char *local_dest, int dir, const char *shown, int mode,
                        const char *reuse, char *out_path, dbx_part_file **out, dbx_resp *resp);

} // namespace

dbx_code dbx_part_file_open(const char *remote_path, const dbx_known_file *known,
                            const char *local_dest, int dir, const char *shown, int mode,
                            char *out_path, dbx_part_file **out, dbx_resp *resp) {
    return part_file_open(remote_path, known, local_dest, dir, shown, mode, nullptr, out_path, out,
                          resp);
}

dbx_code dbx_part_file_resume(const char *remote_path, const dbx_known_file *known,
                              const char *local_dest, int dir, const char *shown, int mode,
                              const char *temp_name, char *out_path, dbx_part_file **out,
                              dbx_resp *resp) {
    if (!temp_name) {
        if (resp)
            memset(resp, 0, sizeof(*resp));
        return DBX_ERR_INTERNAL;
    }
    return part_file_open(remote_path, known, local_dest, dir, shown, mode, temp_name, out_path,
                          out, resp);
}

namespace {

dbx_code part_file_open(const char *remote_path, const dbx_known_file *known,
                        const char *local_dest, int dir, const char *shown, int mode,
                        const char *reuse, char *out_path, dbx_part_file **out, dbx_resp *resp) {
    if (out)
        *out = nullptr;
    if (out_path)
        out_path[0] = '\0';
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!remote_path || !known || !known->rev || !known->rev[0] || !(known->size >= 0) ||
        !out_path || !out || mode < DBX_CONFLICT_FAIL || mode > DBX_CONFLICT_REPLACE ||
        (!local_dest && dir < 0))
        return DBX_ERR_INTERNAL;
    std::unique_ptr<dbx_part_file> f(new (std::nothrow) dbx_part_file);
    if (!f)
        return DBX_ERR_INTERNAL;
    f->mode = mode;
    const target_ask ask{local_dest, local_dest ? -1 : dir,
                         local_dest ? nullptr : (shown ? shown : "")};
    dbx_code rc =
        check_target(nullptr, remote_path, known, ask, mode, &f->meta, &f->spot, f->path, resp);
    snprintf(out_path, DBX_LOCAL_PATH_SIZE, "%s", f->path);
    if (rc == DBX_OK)
        rc = reuse ? reopen_temp(f->spot, reuse, known->size, &f->tmp, resp)
                   : open_temp(f->spot, &f->tmp, resp);
    if (rc == DBX_OK)
        *out = f.release();
    return rc;
}

} // namespace

const char *dbx_part_file_name(const dbx_part_file *file) {
    return file ? file->tmp.name : "";
}

void dbx_part_file_keep(dbx_part_file *file) {
    if (file && file->tmp.fd >= 0)
        file->tmp.keep = true;
}

int dbx_part_file_fd(const dbx_part_file *file) {
    return file ? file->tmp.fd : -1;
}

dbx_code dbx_part_file_place(dbx_part_file *file, const char *api_result, const char *computed,
                             char *out_path, dbx_meta *meta, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof(*resp));
    if (!file || !computed || !out_path || !meta || file->tmp.fd < 0)
        return DBX_ERR_INTERNAL;
    snprintf(out_path, DBX_LOCAL_PATH_SIZE, "%s", file->path);
    dbx_meta ref;
    const int why = api_result ? dbx_meta_read(api_result, &ref) : DBX_META_NOT_JSON;
    if (why == DBX_META_BAD_NAME || why == DBX_META_BAD_SIZE) {
        dbx_resp_set_message(resp, dbx_meta_problem(why), 0);
        return DBX_ERR_BAD_RESPONSE;
    }
    if (why != DBX_META_OK || ref.content_hash[0] == '\0') {
        dbx_resp_set_message(resp, "応答に検証用の情報がありません", 0);
        return DBX_ERR_BAD_RESPONSE;
    }
    *meta = ref;
    if (ref.rev[0] && strcmp(ref.rev, file->meta.rev) != 0) {
        dbx_resp_set_message(resp, DBX_MSG_CHANGED, 0);
        return DBX_ERR_CONFLICT;
    }
    if (!computed[0]) {
        dbx_resp_set_message(resp, DBX_MSG_NO_HASH, 0);
        return DBX_ERR_HASH_MISMATCH;
    }
    if (ref.size != file->meta.size || strcmp(ref.content_hash, computed) != 0)
        return DBX_ERR_HASH_MISMATCH;
    dbx_code rc = make_durable(&file->tmp.fd, resp);
    if (rc == DBX_OK)
        rc = take_name(file->tmp, file->spot, file->mode, file->path, resp);
    snprintf(out_path, DBX_LOCAL_PATH_SIZE, "%s", file->path);
    if (rc == DBX_OK)
        file->tmp.keep = true; // nothing is left under the temporary name
    return rc;
}

void dbx_part_file_free(dbx_part_file *file) {
    delete file;
}
