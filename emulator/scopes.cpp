// Scopes: which one each route needs, what tokens carry, and the application's own set.
#include "emulator/internal.h"

#include <algorithm>

namespace wfemu {

namespace {

// The scope of each route. A route is matched exactly, or by a prefix that ends in '*'; the first
// match wins, so that routes added later fall under the rule of their kind (reads of content,
// listings, writes).
struct ScopeRule {
    // Must not be empty, because required_scope reads its last character.
    const char *route;
    const char *scope; // "" needs none
};
const ScopeRule kScopeRules[] = {
    {"/2/auth/*", ""},
    {"/2/users/*", "account_info.read"},
    {"/2/sharing/list_shared_links", "sharing.read"},
    {"/2/sharing/get_shared_link_metadata", "sharing.read"},
    {"/2/sharing/*", "sharing.write"},
    {"/2/files/list_folder*", "files.metadata.read"},
    {"/2/files/get_metadata", "files.metadata.read"},
    {"/2/files/search*", "files.metadata.read"},
    {"/2/files/list_revisions", "files.metadata.read"},
    {"/2/files/download", "files.content.read"},
    {"/2/files/get_thumbnail*", "files.content.read"},
    {"/2/files/get_preview", "files.content.read"},
    {"/2/files/get_temporary_link", "files.content.read"},
    {"/2/files/*", "files.content.write"},
};

// The scopes a user's token can carry.
const char *const kKnownScopes[] = {
    "account_info.read",
    "account_info.write",
    "contacts.read",
    "contacts.write",
    "file_requests.read",
    "file_requests.write",
    "files.content.read",
    "files.content.write",
    "files.metadata.read",
    "files.metadata.write",
    "files.permanent_delete",
    "sharing.read",
    "sharing.write",
    "openid",
    "profile",
    "email",
};

std::string required_scope(const std::string &route) {
    for (const auto &r : kScopeRules) {
        const std::string pattern = r.route;
        bool prefix = pattern.back() == '*';
        // The '*' itself is left out of the comparison. A route shorter than the prefix compares
        // as unequal, since compare() stops at the end of the string.
        if (prefix ? route.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
                   : route == pattern)
            return r.scope;
    }
    // An unmatched route gets the same answer as one marked "", so a new family of routes needs a
    // row in the table before check_scope asks anything of it.
    return "";
}

} // namespace

// True lets the request go on; on false the refusal has already been handed to err400 or
// route_error. It takes no lock itself, while the public methods below guard app_scopes and access
// with mu.
bool Emulator::Impl::check_scope(Ctx &c) {
    const std::string need = required_scope(c.req.path);
    if (need.empty())
        return true;
    // The application's own permissions are checked first; the service words that refusal as a
    // 400 text, not as an error of the token.
    if (!app_scopes.count(need)) {
        err400(c, "Your app is not permitted to access this endpoint because it does not have "
                  "the required scope '" +
                      need +
                      "'. The owner of the app can enable the scope for the app using the "
                      "Permissions tab on the App Console.");
        return false;
    }
    // A token that is not in the map gets the same missing_scope answer as a known token without
    // the scope.
    auto it = access.find(c.token);
    if (it != access.end() && it->second.scopes.count(need))
        return true;
    route_error(c, 401, "missing_scope",
                "{\".tag\": \"missing_scope\", \"required_scope\": " + jstr(need) + "}");
    return false;
}

// Splits at spaces into a set, so order and repeats are lost: "b  a b" gives {a, b}.
std::set<std::string> parse_scopes(const std::string &text) {
    std::set<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find(' ', p);
        if (e == std::string::npos)
            e = text.size();
        // A leading or doubled space makes e equal to p; such empty words are dropped.
        if (e > p)
            out.insert(text.substr(p, e - p));
        // After the last word this is one past the size, which ends the loop.
        p = e + 1;
    }
    return out;
}

// The reverse of parse_scopes: names in the set's sorted order with one space between them, and an
// empty string for an empty set.
std::string scope_text(const std::set<std::string> &scopes) {
    std::string out;
    for (const auto &s : scopes)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

// The result is an intersection, so asking can drop scopes but not add them: "email sharing.read"
// asked of {email, profile} gives {email}.
std::set<std::string> narrow_scopes(const std::set<std::string> &granted,
                                    const std::string &asked) {
    // Asking for nothing keeps the whole grant. Text made of spaces alone is not empty here and
    // yields an empty set.
    if (asked.empty())
        return granted;
    std::set<std::string> wanted = parse_scopes(asked), out;
    for (const auto &s : granted)
        if (wanted.count(s))
            out.insert(s);
    return out;
}

// Replaces the whole set. Every name is checked before anything is stored, so one unknown name
// leaves the old set as it was. Tokens keep their own scopes, but check_scope asks the
// application's set first, so a scope removed here is refused even to tokens that carry it.
bool Emulator::set_scopes(const std::vector<std::string> &scopes, std::string *error) {
    for (const auto &s : scopes) {
        auto known = std::find_if(std::begin(kKnownScopes), std::end(kKnownScopes),
                                  [&s](const char *k) { return s == k; });
        if (known == std::end(kKnownScopes)) {
            if (error)
                *error = "unknown scope \"" + s + "\"";
            return false;
        }
    }
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->app_scopes = std::set<std::string>(scopes.begin(), scopes.end());
    return true;
}

std::vector<std::string> Emulator::scopes() const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return {m_impl->app_scopes.begin(), m_impl->app_scopes.end()};
}

// An unknown token and a token without scopes both give an empty list.
std::vector<std::string> Emulator::token_scopes(const std::string &access_token) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    auto it = m_impl->access.find(access_token);
    if (it == m_impl->access.end())
        return {};
    return {it->second.scopes.begin(), it->second.scopes.end()};
}

std::pair<int, std::string> scopes_route(Emulator &e, const cJSON *a) {
    std::string err;
    // Once this passes, "scopes" is present and is a list, which the loop below relies on.
    if (!check_fields(a, {{"scopes", FType::list, true}}, "", &err))
        return {400, "{\"error\": " + jstr(err) + "}"};
    std::vector<std::string> scopes;
    const cJSON *s;
    cJSON_ArrayForEach(s, cJSON_GetObjectItemCaseSensitive(a, "scopes")) {
        // The check must come before valuestring is read, as other JSON types have no text there.
        if (!cJSON_IsString(s))
            return {400, "{\"error\": \"scopes are strings\"}"};
        scopes.emplace_back(s->valuestring);
    }
    if (!e.set_scopes(scopes, &err))
        return {400, "{\"error\": " + jstr(err) + "}"};
    std::string list;
    // The reply is read back from the emulator, so it comes sorted and without repeats:
    // sharing.read, email, email is answered as email, sharing.read.
    for (const auto &name : e.scopes())
        list += (list.empty() ? "" : ", ") + jstr(name);
    return {200, "{\"scopes\": [" + list + "]}"};
}

} // namespace wfemu
