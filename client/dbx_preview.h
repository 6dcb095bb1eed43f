// Pictures and first bytes of account files, into memory: thumbnails for many
// images at once (files/get_thumbnail_batch), one large thumbnail
// (files/get_thumbnail_v2) and the first bytes of a file (a ranged
// files/download), for the icon view and the quick preview.
//
// Conventions are those of client/dbx_list.h: every function runs on the
// calling thread with a context used by that thread only, returns a result
// code of client/dbx.h and describes a failure in the caller's dbx_resp,
// which it clears first and the caller always releases with dbx_resp_free.
// Every call is a read and is sent again as RPC calls are: once after a 401
// with a refreshed token, and up to 3 times after a transient failure
// (waits of Retry-After or 1, 2, 4 seconds, at the rate-limit gate when the
// context has one, cut short by its abort hook: DBX_ERR_CANCELLED).
//
// Memory is bounded by what was asked for: an answer longer than the images
// asked for can be (see DBX_THUMB_BATCH_ANSWER_MAX) is refused as
// DBX_ERR_BAD_RESPONSE while it arrives, before it is all in memory.
#pragma once

#include "client/dbx.h"
#include "client/dbx_list.h"

#include <stddef.h>

// The image formats, sizes and modes of the service's thumbnails.
enum dbx_thumb_format : int {
    DBX_THUMB_JPEG = 0,
    DBX_THUMB_PNG = 1,
    DBX_THUMB_WEBP = 2,
};

enum dbx_thumb_size : int {
    DBX_THUMB_W32H32 = 0,
    DBX_THUMB_W64H64 = 1,
    DBX_THUMB_W128H128 = 2,
    DBX_THUMB_W256H256 = 3,
    DBX_THUMB_W480H320 = 4,
    DBX_THUMB_W640H480 = 5,
    DBX_THUMB_W960H640 = 6,
    DBX_THUMB_W1024H768 = 7,
    DBX_THUMB_W2048H1536 = 8,
};

enum dbx_thumb_mode : int {
    DBX_THUMB_STRICT = 0,         // fit inside the size
    DBX_THUMB_BESTFIT = 1,        // fit inside the size or its transpose
    DBX_THUMB_FITONE_BESTFIT = 2, // cover the size or its transpose
    DBX_THUMB_ORIGINAL = 3,       // the image's own size
};

// The most entries of one batch (the service's limit).
#define DBX_THUMB_BATCH_MAX 25

// The longest image accepted for one thumbnail of a size in strict or
// bestfit mode: its pixels at 4 bytes each (no encoding of a picture that
// large is longer) and 64 KiB. A cover or the original size is not bounded
// by the size asked for: such an image may be as long as one of w2048h1536.
// 0 for a size or mode out of range.
size_t dbx_thumb_image_max(int size, int mode);

// The longest batch answer accepted: 25 thumbnails of w2048h1536 at a byte
// a pixel (a generous bound for JPEG at the service's quality), in base64,
// with their metadata. A batch's own bound is lower when its entries allow
// less (dbx_thumb_image_max of each, in base64, with 8 KiB of metadata).
// Large pictures in PNG may need more than this bound: ask for those one by
// one (dbx_get_thumbnail).
#define DBX_THUMB_BATCH_ANSWER_MAX                                                                 \
    (DBX_THUMB_BATCH_MAX * ((2048u * 1536u + 65536u + 2u) / 3u * 4u + 8192u) + 4096u)

// The longest stretch dbx_download_range takes.
#define DBX_RANGE_MAX (16u * 1024u * 1024u)

// One image asked for.
typedef struct dbx_thumb_arg {
    const char *path; // "/a.jpg", "id:..." or "rev:..."; required, UTF-8
    int format;       // a dbx_thumb_format
    int size;         // a dbx_thumb_size
    int mode;         // a dbx_thumb_mode
} dbx_thumb_arg;

// The longest answer accepted for a batch of these count entries: the
// smaller of DBX_THUMB_BATCH_ANSWER_MAX and what its entries allow. 0 for
// arguments dbx_get_thumbnail_batch refuses.
size_t dbx_thumb_batch_answer_max(const dbx_thumb_arg *args, size_t count);

// Bytes received into memory and the file they belong to. Owned by the
// caller, released with dbx_blob_free.
typedef struct dbx_blob {
    char *data;    // malloc'ed; NULL when len is 0
    size_t len;    // bytes in data
    dbx_meta meta; // the file's metadata as the answer gives it (its whole size)
} dbx_blob;

// Wipes and frees blob->data and clears the record. NULL is ignored; safe to
// repeat.
void dbx_blob_free(dbx_blob *blob);

// What became of one image. Every failure means the same thing to a view
// (no picture: the item keeps its icon); the kinds tell why.
enum dbx_thumb_status : int {
    DBX_THUMB_OK = 0,
    DBX_THUMB_UNSUPPORTED_EXTENSION = 1, // a kind of file the service makes no pictures of
    DBX_THUMB_UNSUPPORTED_IMAGE = 2,     // not an image it reads, damaged, or too large
    DBX_THUMB_ENCRYPTED = 3,             // encrypted content
    DBX_THUMB_CONVERSION_ERROR = 4,      // the picture could not be made
    DBX_THUMB_NOT_FOUND = 5,             // nothing at the path ("path/not_found")
    DBX_THUMB_PATH_ERROR = 6,            // another refusal of the path (a folder, malformed, ...)
    DBX_THUMB_OTHER_FAILURE = 7,         // a failure this client does not know
};

// One entry of a batch answer, as fn of dbx_get_thumbnail_batch sees it.
typedef struct dbx_thumb {
    int status;                     // a dbx_thumb_status
    char tags[DBX_ERROR_TAGS_SIZE]; // the failure's tag chain ("unsupported_image",
                                    // "path/not_found"); "" for DBX_THUMB_OK
    dbx_blob image;                 // DBX_THUMB_OK: the image (decoded) and its file's
                                    // metadata; otherwise empty
} dbx_thumb;

// Receives entry `index` (the position of its dbx_thumb_arg) of a batch. fn
// may keep the image: it takes thumb->image.data and sets it to NULL, and
// later frees it with free(); whatever is left in *thumb is released (wiped)
// when fn returns.
typedef void (*dbx_thumb_fn)(void *user, size_t index, dbx_thumb *thumb);

// Thumbnails of count (1..DBX_THUMB_BATCH_MAX) images in one request
// (files/get_thumbnail_batch: the content host, RPC style). After the whole
// answer is checked, fn gets its entries in order, each an image with its
// file's metadata or a failure of that entry alone. Nothing is delivered
// from an answer that is wrong: not JSON, a number of entries other than
// count, an entry that is neither "success" nor "failure", a success whose
// thumbnail is not base64 or is longer than dbx_thumb_image_max of its
// entry, or whose metadata is not an item (resp->message names an empty
// name or a wrong size); all DBX_ERR_BAD_RESPONSE, as is an answer longer
// than the batch's bound. Codes: DBX_OK; DBX_ERR_INTERNAL before anything
// is sent for a missing argument, count out of range, or an entry with no
// path or a format, size or mode out of range, and when memory runs out
// while the entries are handed over (fn may have had some); otherwise those
// of dbx_rpc, a refusal of the whole batch being DBX_ERR_CONFLICT.
dbx_code dbx_get_thumbnail_batch(dbx_ctx *ctx, const dbx_thumb_arg *args, size_t count,
                                 dbx_thumb_fn fn, void *user, dbx_resp *resp);

// One thumbnail (files/get_thumbnail_v2, download style), for a picture
// larger than a batch should carry (the preview's w1024h768). out (cleared
// first; the caller releases it with dbx_blob_free after every call) gets
// the image and the file's metadata. Codes: DBX_OK; DBX_ERR_CONFLICT for
// an image the service cannot make, whose kind dbx_thumb_failure(resp)
// tells; DBX_ERR_BAD_RESPONSE for an image longer than dbx_thumb_image_max
// (the transfer stops there) or an answer without the file's metadata;
// DBX_ERR_INTERNAL for a missing argument or one out of range, or no
// memory; otherwise the engine's codes.
dbx_code dbx_get_thumbnail(dbx_ctx *ctx, const dbx_thumb_arg *arg, dbx_blob *out, dbx_resp *resp);

// The kind of failure of a thumbnail that resp holds (a 409 answer of
// dbx_get_thumbnail), or DBX_THUMB_OK when resp holds no such answer.
int dbx_thumb_failure(const dbx_resp *resp);

// The first max_bytes (1..DBX_RANGE_MAX) bytes of the file at path ("/a.txt",
// "id:..." or "rev:..."), or the whole of a shorter one, asked for as a
// range so that the rest of a long file is never sent; a service that sends
// the whole file instead is cut off after max_bytes. out (cleared first;
// the caller releases it with dbx_blob_free after every call) gets the bytes
// and the file's metadata (meta.size is the whole file's). An empty file is
// asked for again without the range, which it cannot satisfy. Codes:
// DBX_OK; DBX_ERR_CONFLICT for a path that is no file (dbx_is_not_found
// tells a missing one); DBX_ERR_BAD_RESPONSE for a partial answer that does
// not start at the first byte or an answer without the file's metadata;
// DBX_ERR_INTERNAL for a missing argument, max_bytes out of range or no
// memory; otherwise the engine's codes.
dbx_code dbx_download_range(dbx_ctx *ctx, const char *path, size_t max_bytes, dbx_blob *out,
                            dbx_resp *resp);
