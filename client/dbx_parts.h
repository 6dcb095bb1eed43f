// Big files over several connections: a download fetched as ranged parts in
// parallel, and an upload sent as pieces of a concurrent upload session in
// parallel. Both hash their bytes per 4 MiB block of the file, so that every
// part is hashed on its own thread and the caller joins the block digests in
// file order into the content hash (dbx_hash_join) to check it against the
// service's.
//
// Each call runs on the calling thread with that thread's context; the parts
// of one file run on several threads at once, each with its own context
// (client/dbx.h: shared token, gate and limits). A part is one request: a
// failed part is sent again alone by the caller, with the retry rules it
// uses for whole files, and overwrites what its failed attempt wrote. Memory
// stays bounded: bytes stream between the connection and the file
// descriptor, never through a buffer of the whole part.
#pragma once

#include "client/dbx.h"
#include "client/dbx_hash.h"
#include "client/dbx_transfer.h"

#include <stddef.h>
#include <time.h>

// The size of a hash block and of one raw block digest (SHA-256).
#define DBX_PART_BLOCK 4194304.0
#define DBX_DIGEST_SIZE 32

// Above this size a file is worth splitting; at or below it the single-file
// calls of client/dbx_transfer.h serve it better.
#define DBX_PARTS_THRESHOLD 67108864.0 // 64 MiB
#define DBX_PARTS_MAX 8

// One part of a file: [offset, offset + length).
typedef struct dbx_part {
    double offset; // a multiple of DBX_PART_BLOCK
    double length; // a multiple of DBX_PART_BLOCK, but for the file's last part
} dbx_part;

// Plans the parts of a file of `size` bytes for at most `slots` requests at
// once: min(slots, DBX_PARTS_MAX) parts of whole blocks, as equal as whole
// blocks allow, in file order, into out (DBX_PARTS_MAX records). Returns how
// many; 0 when the file is not above DBX_PARTS_THRESHOLD or fewer than 2
// slots are free (the single-file calls then serve it), or out is NULL.
int dbx_parts_plan(double size, int slots, dbx_part *out);

// How many block digests a part of `length` bytes has: one per whole or
// started block.
size_t dbx_part_blocks(double length);

// Joins the raw block digests of a whole file (count of them, in file order,
// DBX_DIGEST_SIZE bytes each) into its content hash: 64 lowercase hex
// digits and a NUL in out (DBX_HASH_HEX_SIZE bytes). An empty file has no
// blocks. Returns 0, or -1 (out empty) when a digest call fails or an
// argument is NULL.
int dbx_hash_join(const unsigned char *digests, size_t count, char *out);

// ---------------------------------------------------------------------------
// Ranged download of one part.

// Downloads bytes [part->offset, part->offset + part->length) of the file at
// remote_path, which the caller knows as `known` (its size and revision),
// and writes them with pwrite at their own offsets of fd (the hidden
// temporary file, which the caller makes, verifies and places as for a whole
// file). Every block of the part is hashed as it arrives; digests (room for
// dbx_part_blocks(part->length) digests, caller-owned) gets them in order.
// Refused before a byte is kept, as DBX_ERR_BAD_RESPONSE with a message: a
// 206 of another range than asked, a 200 (the whole file) to the range
// request, a body longer than the part; a body shorter than the part is
// DBX_ERR_BAD_RESPONSE too. An answer for another revision is
// DBX_ERR_CONFLICT with the message DBX_MSG_CHANGED. One request: never
// retried, never refreshed after a 401 (the caller's retry rules do that);
// a write to fd that fails is DBX_ERR_FILE_IO. progress (may be NULL) gets
// (user, bytes of the part received, part length). Codes otherwise those of
// the request; DBX_ERR_INTERNAL for a missing argument, a part that is not
// block-aligned, empty or beyond known->size, too small a digest room, or
// fd below 0. The caller frees resp.
dbx_code dbx_download_part(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                           const dbx_part *part, int fd, unsigned char *digests, size_t digest_room,
                           dbx_progress_fn progress, void *user, dbx_resp *resp);

// The hidden temporary file of a download in parts, from the checks before
// anything is created to its final name: dbx_part_file_open runs the checks
// of dbx_download_known for the file the caller knows (the target and what
// holds its name under `mode`, the free space for known->size) and makes the
// ".wfdpart-XXXXXX" file (mode 0600) in the target folder; the parts go into
// its descriptor (dbx_part_file_fd) with dbx_download_part;
// dbx_part_file_place verifies and places it as a whole download is placed;
// dbx_part_file_free closes it and removes it unless it was placed. One
// thread at a time calls these; parts may write into the descriptor from
// several threads at once.
typedef struct dbx_part_file dbx_part_file;

// local_dest as for dbx_download_known, or NULL: the item's name in the
// folder open as dir, shown as `shown`, as for dbx_download_into (the caller
// keeps dir open until the part file is freed). out_path
// (DBX_LOCAL_PATH_SIZE bytes) gets the target path once the checks know it.
// On DBX_OK *out holds the part file. Codes: those of the checks of
// dbx_download_known (DBX_ERR_EXISTS, DBX_ERR_FILE_IO, DBX_ERR_BAD_RESPONSE
// for a name that cannot be a local name); DBX_ERR_INTERNAL for a missing
// argument, a known size below 0 or a missing revision. The caller frees
// resp.
dbx_code dbx_part_file_open(const char *remote_path, const dbx_known_file *known,
                            const char *local_dest, int dir, const char *shown, int mode,
                            char *out_path, dbx_part_file **out, dbx_resp *resp);
// Its descriptor (read and write), or -1 for NULL or once placed.
int dbx_part_file_fd(const dbx_part_file *file);
// Verifies the file against the service's metadata in api_result (the
// Dropbox-API-Result of one of its parts' answers): the known revision, the
// known size and the content hash `computed` (joined from the parts' block
// digests); then flushes it to disk, gives it mode 0666 less the umask and
// its final name under the mode given at the open (a free numbered name for
// keep-both). out_path gets the name used; meta the verified metadata.
// Codes: DBX_ERR_CONFLICT with DBX_MSG_CHANGED (another revision);
// DBX_ERR_BAD_RESPONSE (no metadata to verify against); DBX_ERR_HASH_MISMATCH
// (also for an empty `computed`); DBX_ERR_FILE_IO; DBX_ERR_EXISTS;
// DBX_ERR_INTERNAL for a missing argument. The caller frees resp.
dbx_code dbx_part_file_place(dbx_part_file *file, const char *api_result, const char *computed,
                             char *out_path, dbx_meta *meta, dbx_resp *resp);
// Closes the file and removes it unless it was placed; NULL is ignored.
void dbx_part_file_free(dbx_part_file *file);

// dbx_part_file_open, but the temporary file is the one named temp_name
// (".wfdpart-" and six letters or digits) that an earlier download of the
// same file left in the target folder: opened relative to the folder held
// open, without following a link, a regular file only, cut to known->size
// when longer; its bytes stay. DBX_ERR_FILE_IO when there is no such file
// (the caller then starts with dbx_part_file_open); else as
// dbx_part_file_open.
dbx_code dbx_part_file_resume(const char *remote_path, const dbx_known_file *known,
                              const char *local_dest, int dir, const char *shown, int mode,
                              const char *temp_name, char *out_path, dbx_part_file **out,
                              dbx_resp *resp);
// The temporary file's name in the target folder ("" for NULL).
const char *dbx_part_file_name(const dbx_part_file *file);
// The file is kept under its temporary name when freed (a download paused,
// to go on later); placing it still gives it its final name.
void dbx_part_file_keep(dbx_part_file *file);

// Hashes the bytes of fd in [part->offset, part->offset + part->length) (read
// with pread; offset a multiple of DBX_PART_BLOCK) block by block into
// digests (room for dbx_part_blocks(part->length) digests), as
// dbx_download_part and dbx_concurrent_append hash what they move: the bytes
// of a transfer resumed from a journal that are already in place. Returns 0,
// or -1 when the file ends early, a read fails or a digest call does.
int dbx_part_digests(int fd, const dbx_part *part, unsigned char *digests, size_t digest_room);

// The tries of one part or piece, zeroed before its first request.
typedef struct dbx_part_tries {
    int counter;   // back-offs after failures that may pass
    int refreshed; // the access token was refreshed after a 401
    int attempt;   // waits for rate limits
} dbx_part_tries;

// The retry rules of whole-file transfers, for a part or a piece whose
// request ended with `code` (resp its answer): a dropped connection, a
// time-out or a server failure waits the back-off of downloads (2, 4, 8 ...
// seconds, announced as waits of the context), a 429 the wait the service
// named (at the gate when the context has one), a 401 one refresh of the
// access token. `moved` says that the failed attempt moved bytes, which earns
// a fresh set of tries. Returns 1 to send the request again, 0 to give up
// with `code`, -1 when the context's abort hook was raised during the wait.
int dbx_part_again(dbx_ctx *ctx, dbx_code code, dbx_resp *resp, int moved, dbx_part_tries *tries);

// ---------------------------------------------------------------------------
// Concurrent upload session.

#define DBX_SESSION_ID_SIZE 512

// Starts a concurrent upload session (no data, not closed). On DBX_OK
// session_id (DBX_SESSION_ID_SIZE bytes) holds its id. A lost answer is sent
// again by the caller: an unused session costs nothing and expires. Codes:
// those of the request; DBX_ERR_BAD_RESPONSE without an id that fits;
// DBX_ERR_INTERNAL for a missing argument. The caller frees resp.
dbx_code dbx_concurrent_start(dbx_ctx *ctx, char *session_id, dbx_resp *resp);

// Sends the piece [part->offset, part->offset + part->length) of the open
// file fd (read with pread, so that several threads may send pieces of one
// fd at once) to the session. part->offset must be a multiple of
// DBX_PART_BLOCK; so must part->length unless close is 1, which marks the
// file's last piece (any length, also 0) and must be sent after every other
// piece has been accepted. Every block of the piece is hashed as it is read;
// digests (room for dbx_part_blocks(part->length) digests) gets them. A lost
// answer may be sent again as it is: the service takes a piece sent twice
// once. progress (may be NULL) gets (user, bytes of the piece sent, piece
// length). Codes: those of the request; DBX_ERR_FILE_IO when fd ends before
// the piece does or cannot be read; DBX_ERR_INTERNAL for a missing argument,
// a piece that is not block-aligned or too small a digest room. The caller
// frees resp.
dbx_code dbx_concurrent_append(dbx_ctx *ctx, const char *session_id, int fd, const dbx_part *part,
                               int close, unsigned char *digests, size_t digest_room,
                               dbx_progress_fn progress, void *user, dbx_resp *resp);

// Commits the closed session as remote_path with mode (DBX_CONFLICT_*) and
// the file's time mtime: the finish carries the file's whole size and no
// data. computed is the content hash the caller joined from the pieces'
// block digests. The answer is accepted only when the service reports that
// size and hash (DBX_ERR_HASH_MISMATCH otherwise); an outcome a lost answer
// or a refusal leaves open (network, server, cancelled, the session lost or
// the name taken) is settled by a lookup as the sequential session's finish
// settles it: a file with that hash at the path is DBX_OK. A name taken by
// another item is DBX_ERR_EXISTS (DBX_ERR_CONFLICT under
// DBX_CONFLICT_REPLACE); a write refused for contention is sent again after
// its back-off. On DBX_OK meta holds the file. Codes otherwise those of the
// request and DBX_ERR_UNCONFIRMED; DBX_ERR_INTERNAL for a missing argument.
// The caller frees resp.
dbx_code dbx_concurrent_finish(dbx_ctx *ctx, const char *session_id, const char *remote_path,
                               int mode, time_t mtime, double size, const char *computed,
                               dbx_meta *meta, dbx_resp *resp);
