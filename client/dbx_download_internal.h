// Internals of downloads shared by the whole-file download and the
// temporary file of a download in parts (dbx_part_file.cpp): where a file
// goes, its hidden temporary file, the checks before it is made and the
// steps that give it its final name. Internal to client/.
#pragma once

#include "client/dbx_transfer.h"

#include <stddef.h>
#include <unistd.h>

constexpr const char *kDbxTempPrefix = ".wfdpart-";

// Owns the temporary file until the final name is taken: every other way
// out closes and removes it. It is a name in the target folder's descriptor.
struct temp_file {
    int dir = -1;
    char name[32] = {0};
    int fd = -1;
    bool keep = false;
    temp_file() = default;
    temp_file(const temp_file &) = delete;
    temp_file &operator=(const temp_file &) = delete;
    ~temp_file() {
        // A way out that failed already: nothing more to report.
        if (fd >= 0)
            (void)close(fd);
        if (!keep && name[0])
            (void)unlinkat(dir, name, 0);
    }
};

constexpr size_t kDbxPathBuf = DBX_LOCAL_PATH_SIZE;

// Where the file goes: a name in a folder held open, so that no path is
// resolved again between the checks and the final name.
struct target_spot {
    int dir = -1;                   // the target folder
    bool own = false;               // opened here: closed with the spot
    char name[kDbxPathBuf] = {0};   // the target's name in dir
    char shown[kDbxPathBuf] = {0};  // how out_path shows dir: "" or a path ending in "/"
    char folder[kDbxPathBuf] = {0}; // the target folder as a path (the free-space seam's argument)
    target_spot() = default;
    target_spot(const target_spot &) = delete;
    target_spot &operator=(const target_spot &) = delete;
    ~target_spot() {
        if (own && dir >= 0)
            (void)close(dir);
    }
};

// Where the caller wants the file: a path (local_dest), or the item's name
// in a folder it holds open (dir, shown as the path `shown`).
struct target_ask {
    const char *local_dest;
    int dir;
    const char *shown;
};

// Step 1, check the target: the lookup (unless the caller knows the file),
// then everything that can fail before anything is created. Fills meta,
// spot and out_path.
dbx_code check_target(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                      const target_ask &ask, int mode, dbx_meta *meta, target_spot *spot,
                      char *out_path, dbx_resp *resp);
// Makes the hidden temporary file (mode 0600) in the target folder.
dbx_code open_temp(const target_spot &spot, temp_file *tmp, dbx_resp *resp);
// Mode, flush and close of the temporary file; *fd counts as closed after.
dbx_code make_durable(int *fd, dbx_resp *resp);
// Gives the durable temporary file its final (perhaps numbered) name in the
// target folder.
dbx_code take_name(const temp_file &tmp, const target_spot &spot, int mode, char *out_path,
                   dbx_resp *resp);
