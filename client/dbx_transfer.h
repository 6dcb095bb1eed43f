// File transfers: download of one account file to the local disk and upload
// of one local file into the account, with their shared conflict modes.
//
// Both transfers run on the calling thread (the worker thread) and block,
// including waits of up to 300 seconds, which sleep in one-second steps and
// ask the progress callback before each step. The user stops a transfer only
// through the progress callback's answer. Bodies stream to disk or from the
// file: memory stays constant for any file size.
//
// Detail messages are a fixed text, or a fixed text, ": " and the system's
// description of an error; the window side looks the part before the first
// ": " up as a key.
#pragma once

#include "client/dbx.h"
#include "client/dbx_list.h"

#include <time.h>

// Conflict modes of dbx_download_file and dbx_upload_file.
#define DBX_CONFLICT_FAIL 0 // an existing item of the name: DBX_ERR_EXISTS
// download: the first free "name (n).ext"; upload: the service picks a name
#define DBX_CONFLICT_KEEP_BOTH 1
#define DBX_CONFLICT_REPLACE 2 // an existing file is replaced; any other kind of item is not
// upload only (dbx_upload_file_opts): the file replaces the revision given,
// or, when that is no longer the file's, the service keeps both
#define DBX_CONFLICT_UPDATE 3

// The largest upload: the service's limit for upload sessions, 2^41 - 2^22
// bytes; a file of exactly this size is accepted. Downloads have no limit.
#define DBX_UPLOAD_MAX_SIZE 2199019061248.0
#define DBX_UPLOAD_CHUNK 16777216.0 // single-request limit and session chunk size
#define DBX_LOCAL_PATH_SIZE 4096    // size of the download's output path buffer

// The detail message of a download whose file is no longer the revision the
// caller listed.
#define DBX_MSG_CHANGED "一覧の取得後にファイルが変更されました"

// The detail message of a transfer whose content hash could not be computed
// (a digest call failed), so that it cannot be verified.
#define DBX_MSG_NO_HASH "内容のハッシュを計算できませんでした"

// Downloads the account file at remote_path (UTF-8) to local_dest: into it
// under the item's name when it is an existing folder, else as that path.
// The body goes into a hidden ".wfdpart-XXXXXX" file (mode 0600) in the
// target folder, takes no byte beyond the size the lookup announced, resumes
// from the byte reached after a dropped connection (a transient failure
// before the first byte is sent again with the same back-off), is verified
// against the service's size and content hash, flushed to disk, given mode
// 0666 less the umask, and only then takes its final name without
// overwriting anything the mode does not allow. A local name equal to the
// wanted one in Unicode form C counts as taken (replace mode replaces that
// item). Every failure removes the temporary file.
//
// progress (may be NULL) gets (user, bytes received, file size) while data
// flows, (received, -1) once a second while waiting to resume and (0, 0)
// while waiting out a rate limit; a non-zero answer cancels.
// out_path (DBX_LOCAL_PATH_SIZE bytes) is "" at once, the target path after
// the checks, and the name used (perhaps numbered) on success. meta gets the
// first lookup's metadata, then the verified metadata. resp gets the last
// answer and the detail message; the caller releases it with dbx_resp_free
// after every call.
// Codes: DBX_OK; those of the lookup and the request; DBX_ERR_CONFLICT (not
// a file); DBX_ERR_BAD_RESPONSE (a name that is empty,
// climbs out of its folder or holds a control character, a size that is not
// a whole number of bytes, an answer longer than announced, nothing to
// verify against); DBX_ERR_FILE_IO (paths, free space, temporary file, disk);
// DBX_ERR_EXISTS; DBX_ERR_HASH_MISMATCH; DBX_ERR_CANCELLED; DBX_ERR_INTERNAL.
dbx_code dbx_download_file(dbx_ctx *ctx, const char *remote_path, const char *local_dest, int mode,
                           dbx_progress_fn progress, void *user, char *out_path, dbx_meta *meta,
                           dbx_resp *resp);

// What the caller already holds of a file it downloads (the table's entry).
typedef struct dbx_known_file {
    double size;      // bytes, 0 or more
    const char *rev;  // the revision listed; required
    const char *name; // the item's name; NULL: the last component of the remote path
} dbx_known_file;

// dbx_download_file for a file whose size and revision the caller holds: no
// lookup comes first, so a small file costs one request. The free space is
// checked against known->size and the body is verified against the metadata
// in the download's own answer (Dropbox-API-Result: size, content hash,
// revision); an answer without it fails with DBX_ERR_BAD_RESPONSE. An answer
// for another revision (the file changed since it was listed) ends the call
// before a byte of it is kept: DBX_ERR_CONFLICT with the message
// DBX_MSG_CHANGED, meta holding the file as the answer describes it. Every
// other rule of dbx_download_file holds (temporary file, verification,
// conflict modes, resume within the call, retries). known NULL is
// dbx_download_file; a known size below 0 or a missing revision is
// DBX_ERR_INTERNAL.
dbx_code dbx_download_known(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                            const char *local_dest, int mode, dbx_progress_fn progress, void *user,
                            char *out_path, dbx_meta *meta, dbx_resp *resp);

// dbx_download_known into the local folder open as dir (the caller keeps it
// and closes it), under the item's name. Every step is taken relative to dir:
// the look at what holds the name, the free space, the temporary file and the
// final name, so that no path is resolved again and nothing outside that
// folder is touched, whatever is swapped in meanwhile above it. shown (may be
// NULL or "") is the folder's path as the caller shows it; it only forms
// out_path (shown, "/" and the name used) and has the same length limit as a
// target path. Everything else as dbx_download_known; dir below 0 is
// DBX_ERR_INTERNAL.
dbx_code dbx_download_into(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                           int dir, const char *shown, int mode, dbx_progress_fn progress,
                           void *user, char *out_path, dbx_meta *meta, dbx_resp *resp);

// Opens the folder rel below the local folder root, making it and every
// folder on the way when create is 1 and they are missing, for a folder
// download. root is opened as any path is: it may be a symbolic link, for the
// user chose it. rel is a path of names joined by "/" ("" is root itself);
// each of its folders is opened relative to its parent's descriptor without
// following a symbolic link (O_DIRECTORY | O_NOFOLLOW) and made there
// (mkdirat, mode 0777 less the umask) when missing, so that nothing below
// root leads outside it, also when a folder is swapped for a link meanwhile.
// On 0, *out_fd holds the folder's descriptor (close-on-exec), which the
// caller closes with close(). Returns an errno value otherwise, with *out_fd
// -1: ENOTDIR when a symbolic link or an item that is not a folder is where
// one of rel's folders goes, EINVAL when rel starts with "/" or holds an
// empty, "." or ".." name, ENOENT for a missing folder without create, else
// the error of open, openat or mkdirat.
int dbx_local_folder_open(const char *root, const char *rel, int create, int *out_fd);

// Uploads the regular file at local_path to remote_dest (UTF-8): "" means
// "/" plus the local name, a destination ending in "/" is a folder that gets
// the local name, anything else is the full remote path. The remote path is
// sent in normalization form C. Files of at most 16 MiB go in one request,
// larger ones, up to DBX_UPLOAD_MAX_SIZE, in an upload session of 16 MiB
// chunks; a larger file is DBX_ERR_TOO_LARGE before anything is sent. The bytes are hashed as
// they are read; the upload is accepted only when the service reports the
// same size and content hash, and an open outcome (dropped or cancelled at
// the end, conflict, lost session) is settled by a lookup. A request that
// dropped or met a server error is sent again after the back-off of
// downloads, once a lookup has shown that a request whose whole body went out
// did not arrive.
//
// progress (may be NULL) gets (user, position in the file, file size), and
// during waits (position, -1) or (0, 0). meta is cleared at once and holds
// the uploaded file's metadata on success (its name may differ under
// DBX_CONFLICT_KEEP_BOTH), or what a lookup found. resp as for the download.
// Codes: DBX_OK; those of the requests and lookups; DBX_ERR_FILE_IO (open,
// not a regular file, bad remote path, read failure, file shortened or
// changed); DBX_ERR_TOO_LARGE; DBX_ERR_EXISTS; DBX_ERR_CONFLICT (no room in
// an individual account, item that cannot be replaced);
// DBX_ERR_HASH_MISMATCH; DBX_ERR_UNCONFIRMED; DBX_ERR_BAD_RESPONSE (no
// session); DBX_ERR_CANCELLED; DBX_ERR_INTERNAL.
dbx_code dbx_upload_file(dbx_ctx *ctx, const char *local_path, const char *remote_dest, int mode,
                         dbx_progress_fn progress, void *user, dbx_meta *meta, dbx_resp *resp);

// A local file opened for an upload that the caller sends with requests of
// its own (client/dbx_batch.h, the concurrent session of client/dbx_parts.h).
typedef struct dbx_upload_local {
    int fd;            // read only, close-on-exec; the caller closes it
    double size;       // at the open
    time_t mtime;      // at the open: the commit's client_modified
    char remote[4096]; // the remote path in form C
} dbx_upload_local;

// Opens local_path for an upload to remote_dest by the rules of
// dbx_upload_file: a regular file only (opened without blocking, so that a
// named pipe cannot hold the caller), no larger than DBX_UPLOAD_MAX_SIZE, the
// remote path built the same way. On DBX_OK out holds the open file. Codes:
// DBX_ERR_FILE_IO (open, not a regular file, bad remote path) with the same
// messages; DBX_ERR_TOO_LARGE; DBX_ERR_INTERNAL for a missing argument. The
// caller frees resp.
dbx_code dbx_upload_open(const char *local_path, const char *remote_dest, dbx_upload_local *out,
                         dbx_resp *resp);
// DBX_OK when the open file still has the size and modified time it had at
// dbx_upload_open, else DBX_ERR_FILE_IO with the message of a file changed
// while it was sent.
dbx_code dbx_upload_unchanged(const dbx_upload_local *file, dbx_resp *resp);

// How dbx_upload_file_opts writes the file.
typedef struct dbx_upload_opts {
    int mode;        // DBX_CONFLICT_FAIL, _KEEP_BOTH, _REPLACE or _UPDATE
    const char *rev; // DBX_CONFLICT_UPDATE: the revision the upload replaces (required)
} dbx_upload_opts;

// dbx_upload_file with the mode in opts (required). DBX_CONFLICT_UPDATE
// writes the file as the next revision of opts->rev ("mode": update, with
// autorename): when someone changed the file since, the service keeps their
// change and gives the upload a name of its own (a conflicted copy), which
// meta->name and meta->path_display report; meta->path_lower is then not the
// path_lower of the file that was updated, by which the caller tells the two
// outcomes apart (the service folds case by its own table, so paths are
// compared as it gives them). A file deleted meanwhile is written anew at
// its path; content the file holds already writes nothing. An update whose
// answer was lost is confirmed only by the file at the path holding the
// content sent; a conflicted copy then is DBX_ERR_UNCONFIRMED. A missing
// or empty rev with DBX_CONFLICT_UPDATE is DBX_ERR_INTERNAL. Everything else
// as dbx_upload_file.
dbx_code dbx_upload_file_opts(dbx_ctx *ctx, const char *local_path, const char *remote_dest,
                              const dbx_upload_opts *opts, dbx_progress_fn progress, void *user,
                              dbx_meta *meta, dbx_resp *resp);
