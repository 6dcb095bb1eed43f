// Parts of the listing and transfer code that only client/ and its tests use:
// why an item's metadata could not be read, and the seam of the file steps
// that make a finished download durable and give it its name.
#pragma once

#include "client/dbx_list.h"
#include "client/dbx_transfer.h"

#include <sys/types.h>

// ---------------------------------------------------------------------------
// Reading one item's metadata.

enum {
    DBX_META_OK = 0,
    DBX_META_NOT_JSON = 1, // no text, or not JSON
    DBX_META_NO_NAME = 2,  // the item's name is missing or empty
    DBX_META_BAD_NAME = 3, // the text holds an escaped U+0000, which would cut a name short
    DBX_META_BAD_SIZE = 4, // the size is negative, fractional or not below 2^63
};

// dbx_meta_parse with the reason of a failure: one of the values above.
int dbx_meta_read(const char *json, dbx_meta *out);

// The detail message for a reason of dbx_meta_read (a static text), or NULL
// when the reason has none of its own (DBX_META_OK, DBX_META_NOT_JSON).
const char *dbx_meta_problem(int reason);

// ---------------------------------------------------------------------------
// File steps seam. The download's durability and naming steps (fsync and
// close of the temporary file; link, the exclusive placeholder, rename and
// unlink of the placement) go through these, so that tests can record their
// order and make one of them fail, or make hard links unavailable as on FAT
// drives and some network mounts. Each member behaves like the system call
// of its name (-1 with errno on failure); a NULL member is the real call.
typedef struct dbx_file_ops {
    int (*fsync_fd)(int fd);
    int (*close_fd)(int fd);
    int (*link_path)(const char *from, const char *to);
    int (*rename_path)(const char *from, const char *to);
    int (*open_path)(const char *path, int flags, mode_t mode);
    int (*unlink_path)(const char *path);
} dbx_file_ops;

// Installs ops (copied) for the whole process; NULL restores the real calls.
// Not thread-safe: tests install it before the transfer and remove it after.
void dbx_test_set_file_ops(const dbx_file_ops *ops);

// The steps in use, every member set (the real call where none was given).
const dbx_file_ops *dbx_file_ops_current(void);
