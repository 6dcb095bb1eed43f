// Small uploads committed in batches: each file's content goes up in one
// request of its own (an upload session started closed, carrying the whole
// file), many at once on several threads, and their commits go in one
// finish_batch_v2 call of up to 1000 entries, which takes the account's
// namespace lock once instead of once per file. One batch at a time for the
// account: the caller sends the next after the previous answered.
#pragma once

#include "client/dbx.h"
#include "client/dbx_hash.h"
#include "client/dbx_list.h"
#include "client/dbx_parts.h"

#include <stddef.h>
#include <time.h>

#define DBX_BATCH_MAX 1000

// Sends the first `size` bytes of the open file fd (read with pread, from
// offset 0) as a whole upload session in one request (upload_session/start,
// close: true), hashing them as they go. Up to DBX_UPLOAD_CHUNK bytes.
// On DBX_OK session_id (DBX_SESSION_ID_SIZE bytes) holds the session and
// computed (DBX_HASH_HEX_SIZE bytes) the content hash of what was sent. One
// request: a lost answer leaves an unused session that expires, and the
// caller sends the file again. progress (may be NULL) gets (user, bytes
// sent, size). Codes: those of the request; DBX_ERR_FILE_IO when fd ends
// early or cannot be read; DBX_ERR_BAD_RESPONSE without a session id;
// DBX_ERR_INTERNAL for a missing argument or a size above DBX_UPLOAD_CHUNK.
// The caller frees resp.
dbx_code dbx_batch_send(dbx_ctx *ctx, int fd, double size, char *session_id, char *computed,
                        dbx_progress_fn progress, void *user, dbx_resp *resp);

// One file of a batch finish; every member is the caller's and read only.
typedef struct dbx_batch_entry {
    const char *session_id;  // from dbx_batch_send
    double size;             // the bytes sent
    const char *computed;    // the content hash dbx_batch_send computed
    const char *remote_path; // the file's path in the account (form C)
    int mode;                // DBX_CONFLICT_*
    time_t mtime;            // the file's time
} dbx_batch_entry;

// Gets each entry's outcome, in the entries' order, on the calling thread:
// its index, its code (as a single finish of the file answers it: DBX_OK,
// DBX_ERR_EXISTS, DBX_ERR_CONFLICT, DBX_ERR_HASH_MISMATCH,
// DBX_ERR_UNCONFIRMED, DBX_ERR_RATE_LIMIT ...), its metadata on DBX_OK (else
// NULL) and a detail message ("" when none). Both pointers are valid during
// the call only.
typedef void (*dbx_batch_fn)(void *user, size_t index, dbx_code code, const dbx_meta *meta,
                             const char *message);

// Commits `count` (1..DBX_BATCH_MAX) closed sessions in
// upload_session/finish_batch_v2 calls and hands every entry's outcome to
// fn: a success whose size or content hash is not the one sent is
// DBX_ERR_HASH_MISMATCH; a taken name or a lost session is looked up, and a
// file with the entry's hash at its path is DBX_OK; entries refused for
// contention (too_many_write_operations) are sent again together in a
// batch of their own after the back-off of writes. When the answer of a
// whole batch is lost, each entry is looked up: a file with its hash is
// DBX_OK, nothing there sends it again, anything else is
// DBX_ERR_UNCONFIRMED. Returns DBX_OK when every entry got its outcome
// (which may be a failure); otherwise the code of the call that failed
// (fn has then heard the entries settled before it, and the others get that
// code too). DBX_ERR_INTERNAL for a missing argument or a count out of range.
// The caller frees resp.
dbx_code dbx_batch_finish(dbx_ctx *ctx, const dbx_batch_entry *entries, size_t count,
                          dbx_batch_fn fn, void *user, dbx_resp *resp);
