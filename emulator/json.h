// JSON output in the service's own layout (", " between members, ": " after keys, members in a
// fixed order), and small helpers for reading arguments with cJSON.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wfemu {

// A JSON string literal. ascii: every non-ASCII character and U+007F as \uXXXX (surrogate pairs
// above U+FFFF), as header values need; otherwise raw UTF-8.
std::string jstr(const std::string &s, bool ascii = false);

// An object whose members keep their order; values are JSON texts.
class JObj {
public:
    JObj &raw(const std::string &k, const std::string &json);
    JObj &s(const std::string &k, const std::string &v) { return raw(k, jstr(v)); }
    JObj &u(const std::string &k, uint64_t v) { return raw(k, std::to_string(v)); }
    JObj &b(const std::string &k, bool v) { return raw(k, v ? "true" : "false"); }
    JObj &o(const std::string &k, const JObj &v) { return raw(k, v.str()); }
    void erase(const std::string &k);
    bool has(const std::string &k) const;
    std::string str(bool ascii = false) const;

private:
    std::vector<std::pair<std::string, std::string>> m_members;
};

// {".tag": "<tag>"}
std::string jtag(const std::string &tag);
// Re-escapes a JSON text so that it is ASCII only (for headers).
std::string ascii_json(const std::string &json);

} // namespace wfemu
