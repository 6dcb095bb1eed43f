// The block hasher of the parts: the SHA-256 digest of every 4 MiB block of
// a part, for the content hash that the caller joins from all parts.
// Internal to client/.
#pragma once

#include <stddef.h>

#include <openssl/types.h>

// Feeds bytes of one part in order and writes the raw digest of each block
// into out as the block completes (the last, shorter block at finish). One
// hasher belongs to one part and one thread.
class DbxBlockHasher {
public:
    // out has room for `room` digests of DBX_DIGEST_SIZE bytes.
    DbxBlockHasher(unsigned char *out, size_t room);
    ~DbxBlockHasher();
    DbxBlockHasher(const DbxBlockHasher &) = delete;
    DbxBlockHasher &operator=(const DbxBlockHasher &) = delete;

    void feed(const char *data, size_t n);
    // Closes a started block; true when every digest call succeeded and
    // exactly `expected` digests were written.
    bool finish(size_t expected);

private:
    void close_block();

    EVP_MD_CTX *m_ctx;
    unsigned char *m_out;
    size_t m_room;
    size_t m_done = 0;
    size_t m_fill = 0;
    bool m_failed = false;
};

#include "client/dbx_files_internal.h"

// How a commit of an upload session (a finish, or one entry of a batch
// finish) ended, shared by the concurrent session and the batches.

// Checks the metadata a commit reported (item, a JSON text) against the
// size sent and the hash computed: DBX_OK with meta filled,
// DBX_ERR_HASH_MISMATCH, or DBX_ERR_UNCONFIRMED for a text that is no item.
dbx_code dbx_commit_check(const char *item, double size, const char *computed, dbx_meta *meta);

// The outcome of a commit refused with the error tags `tags` (those of an
// UploadSessionFinishError): a taken name or a lost session is looked up,
// and a file with the computed hash at remote_path is DBX_OK (the commit of
// an earlier attempt whose answer was lost); else a taken name is
// DBX_ERR_EXISTS (DBX_ERR_CONFLICT with a message under
// DBX_CONFLICT_REPLACE) and the rest DBX_ERR_CONFLICT or what the lookup
// says (dbx_upload_confirm).
dbx_code dbx_commit_refused(dbx_ctx *ctx, const char *tags, const char *remote_path, int mode,
                            const char *computed, dbx_meta *meta, dbx_resp *resp);

// 1 when the tag chain begins with the whole tag chain `first`.
int dbx_tags_start(const char *chain, const char *first);

// An upload body read with pread from [offset, offset + length) of fd, so
// that several requests may read one descriptor at once; every byte read is
// handed to hash (with hash_user) in order. A source for dbx_content_upload.
struct dbx_fd_source {
    int fd;
    double offset;
    double length;
    double sent;
    void (*hash)(const char *data, size_t len, void *user);
    void *hash_user;
    int read_error; // errno, or EIO for a file that ended early
    dbx_progress_fn progress;
    void *progress_user;
};
// The dbx_source_fn of a dbx_fd_source (user).
size_t dbx_fd_source_read(char *buf, size_t cap, void *user);
// Its progress: (progress_user, bytes sent, length).
int dbx_fd_source_progress(void *user, double done, double total);
