// Fuzz target for the reader of one item's metadata (the answers of
// get_metadata, create_folder, upload and finish, and the Dropbox-API-Result
// header of downloads): any bytes as the text. The record's buffers stay
// terminated within their sizes and a success is a sound item. Built with
// libFuzzer by scripts/fuzz-client and, with the normal compiler, into the
// replay driver that CTest runs over the corpus.
#include "client/dbx_files_internal.h"
#include "tests/client/meta_compare.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_meta: %s\n", what);
    abort();
}

bool terminated(const char *buf, size_t size) {
    return memchr(buf, '\0', size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    dbx_meta m;
    memset(&m, 0x5a, sizeof(m));
    const int why = dbx_meta_read(text.c_str(), &m);
    if (why < DBX_META_OK || why > DBX_META_BAD_SIZE)
        fail("reason out of range");
    if (!terminated(m.name, sizeof(m.name)) ||
        !terminated(m.path_display, sizeof(m.path_display)) ||
        !terminated(m.content_hash, sizeof(m.content_hash)))
        fail("a buffer is not terminated");
    if (m.tag != DBX_TAG_FILE && m.tag != DBX_TAG_FOLDER && m.tag != DBX_TAG_OTHER)
        fail("tag out of range");
    if ((dbx_meta_problem(why) != nullptr) != (why >= DBX_META_NO_NAME))
        fail("a reason without its message, or a message without a reason");
    if (why == DBX_META_OK) {
        if (m.name[0] == '\0')
            fail("an item without a name");
        if (!(m.size >= 0) || m.size >= 9223372036854775808.0 ||
            m.size != static_cast<double>(static_cast<int64_t>(m.size)))
            fail("size is not a whole number of bytes below 2^63");
    } else if (m.size != 0) {
        fail("a size from an item that was not read");
    }

    // The plain parser agrees, and reading again gives the same record.
    dbx_meta again;
    if (dbx_meta_parse(text.c_str(), &again) != (why == DBX_META_OK ? 0 : -1))
        fail("dbx_meta_parse disagrees");
    if (!wftest::same_meta_bytes(again, m))
        fail("the same text read differently");
    return 0;
}
