/*
 * Builds JSON text by string concatenation: quoted literals, objects that keep their members in
 * insertion order, and an ASCII-only form. An object holds each value as finished JSON text, so
 * nesting is just inserting one text into another. Both escaping loops hand the characters they
 * cannot copy to one shared decoder, which moves forward even on broken UTF-8, so the loops come
 * to an end on such input too.
 */
#include "emulator/json.h"

#include <cstdio>

namespace wfemu {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 (and advances i).
long next_cp(const std::string &s, size_t &i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + n >= s.size()) {
        ++i;
        return -1;
    }
    // The mask keeps the lead byte's payload bits. For E2 82 AC, n is 2 and the mask 0x0f, giving
    // 2, then 0x82, then 0x20ac.
    long cp = n == 0 ? c : (c & (0x3f >> n));
    for (int k = 1; k <= n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xc0) != 0x80) {
            // Just one byte is skipped, so the byte that broke the sequence is read afresh as a
            // possible start.
            ++i;
            return -1;
        }
        cp = (cp << 6) | (d & 0x3f);
    }
    i += n + 1;
    return cp;
}

void u4(std::string &out, unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "\\u%04x", v & 0xffff);
    out += b;
}

// Writes the character at s[i] as \uXXXX escapes (a surrogate pair above the
// BMP; U+FFFD for a broken sequence) and advances i past it.
void escape_cp(std::string &out, const std::string &s, size_t &i) {
    long cp = next_cp(s, i);
    if (cp < 0)
        cp = 0xfffd;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        // U+1F600 leaves 0xf600 here, which splits into 0xd83d and 0xde00.
        u4(out, 0xd800 + (cp >> 10));
        u4(out, 0xdc00 + (cp & 0x3ff));
    } else {
        u4(out, static_cast<unsigned>(cp));
    }
}

} // namespace

std::string jstr(const std::string &s, bool ascii) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n", ++i;
        } else if (c == '\r') {
            out += "\\r", ++i;
        } else if (c == '\t') {
            out += "\\t", ++i;
        } else if (c < 0x20) {
            u4(out, c), ++i;
        } else if (c < 0x7f || (!ascii && c >= 0x80)) {
            // Printable ASCII, and UTF-8 bytes unless the text must be ASCII; DEL is escaped.
            out += static_cast<char>(c), ++i;
        } else {
            escape_cp(out, s, i);
        }
    }
    return out + "\"";
}

std::string ascii_json(const std::string &json) {
    std::string out;
    for (size_t i = 0; i < json.size();) {
        unsigned char c = static_cast<unsigned char>(json[i]);
        if (c < 0x7f) {
            out += static_cast<char>(c), ++i;
            continue;
        }
        // In well-formed JSON such characters occur only inside string literals, where an escape
        // is allowed.
        escape_cp(out, json, i);
    }
    return out;
}

JObj &JObj::raw(const std::string &k, const std::string &json) {
    for (auto &[key, v] : m_members)
        if (key == k) {
            // A repeated key keeps its first position and takes the new value.
            v = json;
            return *this;
        }
    m_members.emplace_back(k, json);
    return *this;
}

void JObj::erase(const std::string &k) {
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->first == k) {
            m_members.erase(it);
            return;
        }
}

bool JObj::has(const std::string &k) const {
    for (const auto &p : m_members)
        if (p.first == k)
            return true;
    return false;
}

std::string JObj::str(bool ascii) const {
    std::string out = "{";
    for (size_t i = 0; i < m_members.size(); ++i) {
        if (i)
            out += ", ";
        // Values are already JSON, so they are re-escaped rather than passed to jstr, which would
        // quote them again.
        out += jstr(m_members[i].first, ascii) + ": " +
               (ascii ? ascii_json(m_members[i].second) : m_members[i].second);
    }
    return out + "}";
}

std::string jtag(const std::string &tag) {
    return "{\".tag\": " + jstr(tag) + "}";
}

} // namespace wfemu
