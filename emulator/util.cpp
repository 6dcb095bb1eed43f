// Argument checks and small text helpers of the emulator.
#include "emulator/internal.h"

#include <algorithm>
#include <cmath>

namespace wfemu {

// Names the type for error messages. A null pointer reads as "null", and a number without a
// fraction, such as 2.0, is an "integer".
const char *json_type_name(const cJSON *j) {
    if (!j || cJSON_IsNull(j))
        return "null";
    if (cJSON_IsBool(j))
        return "boolean";
    if (cJSON_IsNumber(j))
        return std::floor(j->valuedouble) == j->valuedouble ? "integer" : "float";
    if (cJSON_IsString(j))
        return "string";
    if (cJSON_IsArray(j))
        return "list";
    return "dict";
}

static bool type_ok(const cJSON *v, FType t) {
    switch (t) {
    case FType::str:
        return cJSON_IsString(v);
    case FType::boolean:
        return cJSON_IsBool(v);
    case FType::uint:
        // cJSON holds numbers as doubles, so wholeness is tested with floor. Values from 1.8e19 up
        // to this bound pass here and are capped at UINT64_MAX by jget_u64.
        return cJSON_IsNumber(v) && v->valuedouble >= 0 &&
               std::floor(v->valuedouble) == v->valuedouble && v->valuedouble < 1.9e19;
    case FType::object:
        return cJSON_IsObject(v);
    case FType::list:
        return cJSON_IsArray(v);
    case FType::any:
        return true;
    }
    return false;
}

static const char *type_word(FType t) {
    switch (t) {
    case FType::str:
        return "string";
    case FType::boolean:
        return "boolean";
    case FType::uint:
        return "integer";
    case FType::object:
        return "dict";
    case FType::list:
        return "list";
    case FType::any:
        return "value";
    }
    return "value";
}

// Checks unknown members first, then the specs in their order, and stops at the first fault.
// detail must not be null, as it is written without a test. A non-empty prefix ends in a
// separator, which is cut off when the object itself is at fault: "commit." gives "commit:
// expected dict, got list".
bool check_fields(const cJSON *obj, const std::vector<FSpec> &specs, const std::string &prefix,
                  std::string *detail) {
    if (!cJSON_IsObject(obj)) {
        *detail = (prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1) + ": ") +
                  "expected dict, got " + json_type_name(obj);
        return false;
    }
    for (const cJSON *m = obj->child; m; m = m->next) {
        bool known = false;
        for (const auto &s : specs)
            known = known || (m->string && std::string(m->string) == s.name);
        if (!known) {
            *detail = "unknown field '" + prefix + (m->string ? m->string : "") + "'";
            return false;
        }
    }
    for (const auto &s : specs) {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(obj, s.name);
        // An explicit null counts as absent: fine for an optional field, missing for a required
        // one.
        if (!v || cJSON_IsNull(v)) {
            if (s.required) {
                *detail = "missing required field '" + prefix + s.name + "'";
                return false;
            }
            continue;
        }
        if (!type_ok(v, s.type)) {
            *detail =
                prefix + s.name + ": expected " + type_word(s.type) + ", got " + json_type_name(v);
            return false;
        }
    }
    return true;
}

// Accepts both spellings of a union, "add" and {".tag": "add"}. When the value is absent or null
// it returns true and leaves out untouched, so whatever the caller put there beforehand serves as
// the default.
bool union_tag(const cJSON *v, const std::string &field, const std::vector<std::string> &tags,
               std::string &out, std::string *detail) {
    if (!v || cJSON_IsNull(v))
        return true;
    std::string tag = cJSON_IsString(v)   ? v->valuestring
                      : cJSON_IsObject(v) ? jget_str(v, ".tag")
                                          : "";
    if (!cJSON_IsString(v) && !cJSON_IsObject(v)) {
        *detail = field + ": expected union, got " + json_type_name(v);
        return false;
    }
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) {
        *detail = field + ": unknown tag '" + tag + "'";
        return false;
    }
    out = tag;
    return true;
}

// A member of the wrong type is treated like an absent one and gives def; the same holds for the
// two getters below.
std::string jget_str(const cJSON *o, const char *k, const std::string &def) {
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, k);
    return cJSON_IsString(v) ? std::string(v->valuestring) : def;
}

bool jget_bool(const cJSON *o, const char *k, bool def) {
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, k);
    return cJSON_IsBool(v) ? cJSON_IsTrue(v) : def;
}

uint64_t jget_u64(const cJSON *o, const char *k, uint64_t def) {
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, k);
    // Written as a negated >= so that NaN, which fails every comparison, also gives def.
    if (!cJSON_IsNumber(v) || !(v->valuedouble >= 0))
        return def;
    // Out-of-range doubles must not reach the conversion (undefined behaviour).
    if (v->valuedouble >= 1.8e19)
        return UINT64_MAX;
    return static_cast<uint64_t>(v->valuedouble);
}

// A '%' without two hex digits after it is kept as it stands: "%41" becomes "A", but "100%" and
// "%zz" are unchanged.
std::string url_decode(const std::string &s, bool plus_is_space) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+' && plus_is_space) {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() &&
                   isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step moves past the '%'.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: a space gives
// "%20", an e with acute accent "%C3%A9".
std::string url_encode(const std::string &s) {
    static const char hexd[] = "0123456789ABCDEF";
    std::string o;
    // The unsigned type matters: a negative char would be invalid for isalnum and would index
    // outside hexd after the shift.
    for (unsigned char ch : s) {
        if (isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            o += static_cast<char>(ch);
        } else {
            o += '%';
            o += hexd[ch >> 4];
            o += hexd[ch & 15];
        }
    }
    return o;
}

// Splits at '&' and '=' before decoding, so an encoded "%26" or "%3D" stays part of its value.
// "a=1&b&a=2" gives a = "1" and b = "".
std::map<std::string, std::string> parse_form(const std::string &s) {
    std::map<std::string, std::string> out;
    size_t p = 0;
    while (p <= s.size()) {
        size_t e = s.find('&', p);
        if (e == std::string::npos)
            e = s.size();
        std::string pair = s.substr(p, e - p);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string k = url_decode(pair.substr(0, eq));
            std::string v = eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1));
            // A repeated parameter keeps its first value (some clients repeat one verbatim).
            out.emplace(k, v);
        }
        p = e + 1;
    }
    return out;
}

// Uses the normaliser's success as the test and discards the normalised text.
bool valid_utf8(const std::string &s) {
    std::string tmp;
    return to_nfc(s, tmp);
}

namespace {

// Reads the string literal that starts at t[i] (the quote); leaves i after its closing quote and
// tells whether it holds the escape of U+0000.
bool string_has_nul(const std::string &t, size_t &i) {
    bool nul = false;
    for (++i; i < t.size() && t[i] != '"'; ++i) {
        if (t[i] != '\\')
            continue;
        // Steps over the escaped character, so an escaped quote does not end the literal, and an
        // escaped backslash followed by u0000 is not taken for the escape of U+0000.
        ++i;
        if (i < t.size() && t[i] == 'u' && t.compare(i + 1, 4, "0000") == 0)
            nul = true;
    }
    // For an unterminated literal this leaves i beyond the end of the text, which also ends the
    // caller's loop.
    ++i;
    return nul;
}

} // namespace

// Scans the raw JSON, because in a parsed C string a NUL looks like the end of the text. Returns
// the paths of the string values that hold the escape: in {"a": {"b": ["x", "y"]}}, with the
// escape in the second string, the result is "a.b[1]".
std::set<std::string> nul_members(const std::string &t) {
    std::set<std::string> out;
    // Most input ends here, without the walk below.
    if (t.find("\\u0000") == std::string::npos)
        return out;
    struct Level {
        bool array;
        std::string path; // of the container itself
        size_t index = 0;
        std::string key;
        bool want_key = true;
    };
    std::vector<Level> stack;
    // The name of the value that starts here, inside the innermost container.
    auto here = [&]() -> std::string {
        if (stack.empty())
            return "";
        const Level &l = stack.back();
        if (l.array)
            return l.path + "[" + std::to_string(l.index) + "]";
        return l.path.empty() ? l.key : l.path + "." + l.key;
    };
    for (size_t i = 0; i < t.size();) {
        char ch = t[i];
        if (ch == '{' || ch == '[') {
            // here() runs before the push, so the new level's path is its own place within its
            // parent.
            stack.push_back({ch == '[', here(), 0, "", true});
            ++i;
        } else if (ch == '}' || ch == ']') {
            if (!stack.empty())
                stack.pop_back();
            ++i;
        } else if (ch == ',') {
            if (!stack.empty()) {
                // The index serves arrays and want_key serves objects; both are set because each
                // kind of container ignores the other's field.
                ++stack.back().index;
                stack.back().want_key = true;
            }
            ++i;
        } else if (ch == '"') {
            size_t start = i;
            bool nul = string_has_nul(t, i);
            // In an object, the first string after '{' or ',' is the key; clearing want_key below
            // makes the next one a value.
            if (!stack.empty() && !stack.back().array && stack.back().want_key) {
                // A key is named as cJSON reads it, escapes and all.
                std::string key = t.substr(start + 1, i - start - 2);
                if (key.find('\\') != std::string::npos) {
                    JsonPtr k(cJSON_Parse(t.substr(start, i - start).c_str()));
                    key = cJSON_IsString(k.get()) ? k->valuestring : "";
                }
                stack.back().key = key;
                stack.back().want_key = false;
            } else if (nul) {
                // Outside any container here() is empty, so a bare top-level string is reported as
                // "".
                out.insert(here());
            }
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace wfemu
