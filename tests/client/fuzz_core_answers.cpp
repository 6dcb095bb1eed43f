// Fuzz target over the parsers of service answers in the client core: the
// header callback (Content-Range, Dropbox-API-Result), the body collector,
// the failure message and the error tags of an error body (with the token
// rule), and the ASCII-only JSON encoder. Built with libFuzzer under clang,
// and replayed over a seed corpus plus mutations by fuzz_core_replay in every
// build.
#include "client/dbx_internal.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_core_answers: %s\n", what);
    abort();
}

size_t count(const std::string &s, char c) {
    size_t n = 0;
    for (char x : s)
        n += x == c;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);

    // Header lines, split as libcurl would hand them over.
    dbx_xfer x;
    memset(&x, 0, sizeof x);
    x.range_start = size > 0 ? data[0] : 0;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        size_t stop = end == std::string::npos ? input.size() : end + 1;
        std::string line = input.substr(start, stop - start);
        if (dbx_header_cb(line.data(), 1, line.size(), &x) != line.size())
            fail("header callback did not take the whole line");
        if (end == std::string::npos)
            break;
        start = stop;
    }
    if (x.api_result && strlen(x.api_result) > input.size())
        fail("api_result longer than its input");
    free(x.api_result);

    // The body, collected in two chunks, then described as an error.
    dbx_xfer b;
    memset(&b, 0, sizeof b);
    size_t half = size / 2;
    std::string mutable_input = input;
    if (dbx_write_cb(mutable_input.data(), 1, half, &b) != half ||
        dbx_write_cb(mutable_input.data() + half, 1, size - half, &b) != size - half)
        fail("body callback refused a small body");
    if (b.body_len != size || (b.body && (memcmp(b.body, data, size) != 0 || b.body[size] != 0)))
        fail("collected body differs");
    dbx_ctx ctx;
    memset(&ctx, 0, sizeof ctx);
    char token[] = "SECRETTOKEN";
    ctx.refresh_token = token;
    dbx_resp resp;
    memset(&resp, 0, sizeof resp);
    resp.body = b.body;
    resp.body_len = b.body_len;
    dbx_error_message(&ctx, &resp);
    if (strlen(resp.message) > 255)
        fail("message too long");
    if (strstr(resp.message, token))
        fail("message kept a token");
    // The error tags: whole words joined by single slashes, never a token.
    const std::string tags(resp.error_tags, strnlen(resp.error_tags, sizeof resp.error_tags));
    if (tags.size() >= sizeof resp.error_tags)
        fail("error tags not terminated");
    if (!tags.empty() &&
        (tags.front() == '/' || tags.back() == '/' || tags.find("//") != std::string::npos))
        fail("error tags with an empty tag");
    for (char c : tags)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/'))
            fail("error tags with a character that is no part of a tag");
    if (tags.find(token) != std::string::npos)
        fail("error tags kept a token");
    dbx_resp_free(&resp);

    // ASCII-only JSON: never a byte of 0x7F or above, and never a quote or a
    // line break that the input did not have as such.
    std::string text(input.c_str()); // up to the first zero byte
    char *ascii = dbx_json_ascii(text.c_str());
    if (ascii) {
        std::string out(ascii);
        free(ascii);
        for (unsigned char c : out)
            if (c >= 0x7F)
                fail("non-ASCII byte in output");
        for (char c : {'"', '\r', '\n', '\0'})
            if (count(out, c) != count(text, c))
                fail("structural byte appeared or vanished");
    }
    char *encoded = dbx_urlencode(text.c_str());
    if (!encoded || strlen(encoded) < text.size())
        fail("urlencode failed");
    free(encoded);
    return 0;
}
