// Fuzz target for the hand-off server's request parser: any bytes, as they
// could arrive on a connection, judged against a fixed secret path. Built
// with libFuzzer by scripts/fuzz-codeserver and, with the normal compiler,
// into the replay driver that CTest runs over the corpus.
#include "codeserver/code_server.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char path[] = "/00112233445566778899aabbccddeeff";
    // The server hands the parser its receive buffer: at most 8,192 bytes
    // followed by a terminator. Copy into an exact-size heap block so that the
    // sanitizer sees any read past it.
    size_t len = size > (size_t)CODE_SERVER_BUF ? (size_t)CODE_SERVER_BUF : size;
    char *buf = static_cast<char *>(malloc(len + 1));
    if (!buf)
        return 0;
    if (len)
        memcpy(buf, data, len);
    buf[len] = '\0';
    char code[CODE_SERVER_MAX_CODE + 1];
    code_server_verdict v = code_server_parse(buf, len, path, code);
    if (v == CODE_SERVER_CODE) {
        size_t n = strlen(code);
        if (n == 0 || n > CODE_SERVER_MAX_CODE)
            abort();
        for (size_t i = 0; i < n; i++) {
            char c = code[i];
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      strchr("-._~", c) != nullptr;
            if (!ok)
                abort();
        }
    } else {
        for (char c : code)
            if (c != 0)
                abort();
    }
    // The verdict must not depend on bytes past the end given.
    if (len > 0) {
        char code2[CODE_SERVER_MAX_CODE + 1];
        buf[len] = 'X';
        code_server_verdict again = code_server_parse(buf, len, path, code2);
        if (again != v || memcmp(code, code2, sizeof code) != 0)
            abort();
    }
    free(buf);
    return 0;
}
