// Fuzz target for the reader of thumbnail batch answers: the first byte
// chooses how many entries were asked for (1 to 25), the second their sizes
// and modes, the rest is the answer. A wrong answer delivers nothing; a read
// one delivers every entry once, in order, each a sound image no longer than
// its entry allows or a failure without one; the answer's text is released
// either way. Built with libFuzzer by scripts/fuzz-client and, with the
// normal compiler, into the replay driver that CTest runs over the corpus.
#include "client/dbx_files_internal.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_thumb_batch: %s\n", what);
    abort();
}

struct Seen {
    const dbx_thumb_arg *args = nullptr;
    std::vector<size_t> indexes;
};

void on_entry(void *user, size_t index, dbx_thumb *t) {
    auto *seen = static_cast<Seen *>(user);
    seen->indexes.push_back(index);
    if (t->status == DBX_THUMB_OK) {
        const dbx_thumb_arg &a = seen->args[index];
        if (!t->image.data || t->image.len == 0 ||
            t->image.len > dbx_thumb_image_max(a.size, a.mode))
            fail("an image that is empty or longer than its entry allows");
        if (t->tags[0] != '\0')
            fail("an image with a failure's tags");
        if (t->image.meta.name[0] == '\0' || !memchr(t->image.meta.name, '\0', DBX_META_NAME_SIZE))
            fail("an image without a file's name");
        // Every byte is readable (the sanitizer checks), and the callback may
        // take them.
        volatile char last = t->image.data[t->image.len - 1];
        (void)last;
        free(t->image.data);
        t->image.data = nullptr;
    } else {
        if (t->status < DBX_THUMB_UNSUPPORTED_EXTENSION || t->status > DBX_THUMB_OTHER_FAILURE)
            fail("status out of range");
        if (t->image.data || t->image.len != 0)
            fail("a failure with an image");
        if (!memchr(t->tags, '\0', sizeof(t->tags)))
            fail("tags not terminated");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const size_t count = 1 + data[0] % DBX_THUMB_BATCH_MAX;
    dbx_thumb_arg args[DBX_THUMB_BATCH_MAX];
    for (size_t i = 0; i < count; i++)
        args[i] = {"/a.jpg", static_cast<int>(i % 3), static_cast<int>((data[1] + i) % 9),
                   static_cast<int>(((data[1] >> 4) + i) % 4)};
    dbx_resp resp;
    memset(&resp, 0, sizeof(resp));
    resp.body_len = size - 2;
    resp.body = static_cast<char *>(malloc(resp.body_len + 1));
    if (!resp.body)
        return 0;
    memcpy(resp.body, data + 2, resp.body_len);
    resp.body[resp.body_len] = '\0';
    resp.status = 200;

    Seen seen;
    seen.args = args;
    const dbx_code rc = dbx_thumb_batch_read(&resp, args, count, on_entry, &seen);
    if (rc != DBX_OK && rc != DBX_ERR_BAD_RESPONSE && rc != DBX_ERR_INTERNAL)
        fail("a code the reader does not give");
    if (rc == DBX_ERR_BAD_RESPONSE && !seen.indexes.empty())
        fail("a wrong answer delivered entries");
    if (rc == DBX_OK) {
        if (seen.indexes.size() != count)
            fail("not every entry was delivered");
        for (size_t i = 0; i < count; i++)
            if (seen.indexes[i] != i)
                fail("entries out of order");
    }
    if (resp.body)
        fail("the answer's text was kept");
    if (!memchr(resp.message, '\0', sizeof(resp.message)))
        fail("message not terminated");
    dbx_resp_free(&resp);
    return 0;
}
