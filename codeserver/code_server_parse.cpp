// The pure parts of the hand-off server: the request parser and the address
// chooser. Neither does I/O, so the fuzz target and the tests drive them
// directly with bytes and interface records.
#include "codeserver/code_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>

namespace {

bool is_space(unsigned char c) {
    // The set that sscanf's "%s" treats as separators.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_code_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Offset just past the header block's "\r\n\r\n", or 0 when it has not
// arrived. The receive buffer is a C string, so a zero byte ends the search
// just as it would end strstr.
size_t header_end(const char *data, size_t len) {
    size_t n = strnlen(data, len);
    for (size_t i = 0; i + 4 <= n; i++) {
        if (memcmp(data + i, "\r\n\r\n", 4) == 0)
            return i + 4;
    }
    return 0;
}

// Reads one whitespace-separated field of at most max characters, the way
// sscanf's "%Ns" does: separators before it are skipped, and a longer word is
// cut (its rest becomes the start of the next field). Returns false when no
// field is there.
bool read_field(const char *data, size_t len, size_t *pos, char *out, size_t max) {
    size_t i = *pos;
    while (i < len && data[i] != '\0' && is_space((unsigned char)data[i]))
        i++;
    size_t n = 0;
    while (i < len && data[i] != '\0' && !is_space((unsigned char)data[i]) && n < max)
        out[n++] = data[i++];
    out[n] = '\0';
    *pos = i;
    return n > 0;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool header_is(const char *line, size_t line_len, const char *name, size_t name_len) {
    return line_len >= name_len && strncasecmp(line, name, name_len) == 0;
}

// The request's framing, read from the header lines between the request line
// and the end of the block (hdr_end).
struct framing {
    bool bad;          // a framing this server will not guess at: refused with 400
    long long length;  // the declared body length; 0 without a Content-Length
    const char *value; // the significant digits of the first Content-Length
    size_t value_len;
    bool has_length;
    bool has_transfer_encoding;
};

// One "Content-Length:" value (any case; blanks allowed around the number).
// Anything but a plain decimal number, or a second value that differs from
// the first, marks the framing bad: a proxy or a browser that read it another
// way would take other bytes as the body. A number too large for the buffer
// saturates, which the caller rejects like any oversized body.
void read_length(framing *f, const char *value, size_t len) {
    size_t i = 0;
    while (i < len && is_blank(value[i]))
        i++;
    size_t digits = i;
    while (i < len && value[i] >= '0' && value[i] <= '9')
        i++;
    size_t digits_end = i;
    while (i < len && is_blank(value[i]))
        i++;
    if (digits == digits_end || i != len) {
        f->bad = true;
        return;
    }
    while (digits + 1 < digits_end && value[digits] == '0')
        digits++;
    const char *significant = value + digits;
    size_t significant_len = digits_end - digits;
    if (f->has_length) {
        if (significant_len != f->value_len || memcmp(significant, f->value, significant_len) != 0)
            f->bad = true;
        return;
    }
    f->has_length = true;
    f->value = significant;
    f->value_len = significant_len;
    for (size_t k = 0; k < significant_len; k++) {
        if (f->length < 1000000000LL)
            f->length = f->length * 10 + (significant[k] - '0');
    }
}

framing read_framing(const char *data, size_t hdr_end) {
    static const char length_name[] = "content-length:";
    static const char encoding_name[] = "transfer-encoding:";
    framing f = {};
    const char *line_end = static_cast<const char *>(memmem(data, hdr_end, "\r\n", 2));
    // The header block ends with an empty line; stop before it.
    while (line_end && (size_t)(line_end - data) + 4 <= hdr_end) {
        const char *line = line_end + 2;
        size_t rest = hdr_end - (size_t)(line - data);
        const char *next = static_cast<const char *>(memmem(line, rest, "\r\n", 2));
        size_t line_len = next ? (size_t)(next - line) : rest;
        if (header_is(line, line_len, length_name, sizeof length_name - 1))
            read_length(&f, line + sizeof length_name - 1, line_len - (sizeof length_name - 1));
        else if (header_is(line, line_len, encoding_name, sizeof encoding_name - 1))
            f.has_transfer_encoding = true;
        line_end = next;
    }
    // Both at once is the classic way to make two readers disagree on where
    // the body ends.
    if (f.has_length && f.has_transfer_encoding)
        f.bad = true;
    return f;
}

// Decodes the value of "code=" (up to '&' or the end of the body) into code.
// Returns false for a rejected value or one that keeps nothing.
bool decode_code(const char *value, size_t len, char *code) {
    size_t kept = 0;
    for (size_t i = 0; i < len && value[i] != '&'; i++) {
        unsigned char c = (unsigned char)value[i];
        if (c == '+')
            continue; // not a space here: codes never hold blanks
        if (c == '%') {
            if (i + 2 >= len)
                return false;
            int hi = hex_value((unsigned char)value[i + 1]);
            int lo = hex_value((unsigned char)value[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            c = (unsigned char)(hi * 16 + lo);
            i += 2;
        }
        // Pasting on a phone brings line breaks and blanks along; drop them.
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t')
            continue;
        if (!is_code_char(c))
            return false;
        if (kept == CODE_SERVER_MAX_CODE)
            return false;
        code[kept++] = (char)c;
    }
    code[kept] = '\0';
    return kept > 0;
}

} // namespace

size_t code_server_header_end(const char *data, size_t len) {
    if (!data)
        return 0;
    return header_end(data, len > (size_t)CODE_SERVER_BUF ? (size_t)CODE_SERVER_BUF : len);
}

code_server_verdict code_server_parse(const char *data, size_t len, const char *path,
                                      char code[CODE_SERVER_MAX_CODE + 1]) {
    memset(code, 0, CODE_SERVER_MAX_CODE + 1);
    if (!data || !path)
        return CODE_SERVER_DROP;
    if (len > CODE_SERVER_BUF)
        len = CODE_SERVER_BUF;
    size_t hdr = header_end(data, len);
    if (hdr == 0)
        return len >= CODE_SERVER_BUF ? CODE_SERVER_DROP : CODE_SERVER_INCOMPLETE;

    char method[8];
    char target[64];
    size_t pos = 0;
    if (!read_field(data, len, &pos, method, 7) || !read_field(data, len, &pos, target, 63))
        return CODE_SERVER_DROP;
    framing f = read_framing(data, hdr);
    if (f.bad)
        return CODE_SERVER_BAD_REQUEST;
    if (strcmp(target, path) != 0)
        return CODE_SERVER_NOT_FOUND;
    if (strcmp(method, "GET") == 0)
        return CODE_SERVER_FORM;
    if (strcmp(method, "POST") != 0)
        return CODE_SERVER_NOT_ALLOWED;

    long long length = f.length;
    if (length <= 0 || (long long)hdr + length > CODE_SERVER_BUF)
        return CODE_SERVER_DROP;
    if (len < hdr + (size_t)length)
        return len >= CODE_SERVER_BUF ? CODE_SERVER_DROP : CODE_SERVER_INCOMPLETE;

    const char *body = data + hdr;
    size_t body_len = (size_t)length;
    if (body_len < 5 || memcmp(body, "code=", 5) != 0)
        return CODE_SERVER_INVALID;
    if (!decode_code(body + 5, body_len - 5, code)) {
        memset(code, 0, CODE_SERVER_MAX_CODE + 1);
        return CODE_SERVER_INVALID;
    }
    return CODE_SERVER_CODE;
}

int code_server_pick_address(const struct ifaddrs *list, char *buf, size_t size) {
    if (!buf)
        return -1;
    for (const struct ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(ifa->ifa_flags & IFF_UP) || (ifa->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
            continue;
        struct sockaddr_in sin;
        memcpy(&sin, ifa->ifa_addr, sizeof sin);
        uint32_t a = ntohl(sin.sin_addr.s_addr);
        bool private_range =
            (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
        if (!private_range)
            continue;
        if (size > 0 && inet_ntop(AF_INET, &sin.sin_addr, buf, (socklen_t)size))
            return 0;
    }
    return -1;
}

int code_server_address(char *buf, size_t size) {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int rc = code_server_pick_address(list, buf, size);
    freeifaddrs(list);
    return rc;
}
