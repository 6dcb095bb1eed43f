// The two text encoders requests need: percent-encoding for form bodies and
// ASCII-only JSON for the argument header.
#include "client/dbx_internal.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Decodes one UTF-8 sequence starting at s. Returns its length and the code
// point in *cp, or 0 when the bytes are not a valid, shortest-form encoding
// of a Unicode scalar value. Overlong forms must fail: "\xC0\xA2" would
// otherwise become a raw '"' in the header's JSON, and "\xC0\x8D" a raw CR
// that splits the header.
size_t decode_utf8(const unsigned char *s, uint32_t *cp) {
    unsigned char lead = s[0];
    size_t extra;
    uint32_t value;
    uint32_t min;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    for (size_t i = 1; i <= extra; i++) {
        // A zero byte (end of text) is not a continuation byte either.
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (s[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return extra + 1;
}

} // namespace

char *dbx_urlencode(const char *text) {
    if (!text)
        return nullptr;
    static const char hex[] = "0123456789ABCDEF";
    size_t len = strlen(text);
    if (len > (SIZE_MAX - 1) / 3)
        return nullptr;
    char *out = static_cast<char *>(malloc(len * 3 + 1));
    if (!out)
        return nullptr;
    char *w = out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (unreserved(*p)) {
            *w++ = static_cast<char>(*p);
        } else {
            *w++ = '%';
            *w++ = hex[*p >> 4];
            *w++ = hex[*p & 0x0F];
        }
    }
    *w = '\0';
    return out;
}

char *dbx_json_ascii(const char *json) {
    if (!json)
        return nullptr;
    size_t len = strlen(json);
    if (len > (SIZE_MAX - 1) / 6)
        return nullptr;
    size_t cap = len * 6 + 1;
    char *out = static_cast<char *>(malloc(cap));
    if (!out)
        return nullptr;
    char *w = out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(json);
    while (*p) {
        if (*p < 0x7F) {
            *w++ = static_cast<char>(*p++);
            continue;
        }
        uint32_t cp = 0x7F;
        size_t n = *p == 0x7F ? 1 : decode_utf8(p, &cp);
        if (n == 0) {
            free(out);
            return nullptr;
        }
        p += n;
        // Each sequence of n bytes gives at most 6 * n output bytes, so the
        // buffer of six times the input always has room.
        size_t room = cap - static_cast<size_t>(w - out);
        if (cp <= 0xFFFF) {
            w += snprintf(w, room, "\\u%04lx", static_cast<unsigned long>(cp));
        } else {
            uint32_t v = cp - 0x10000;
            w += snprintf(w, room, "\\u%04lx\\u%04lx",
                          0xD800ul + (static_cast<unsigned long>(v) >> 10),
                          0xDC00ul + (static_cast<unsigned long>(v) & 0x3FF));
        }
    }
    *w = '\0';
    return out;
}
