// Shared links: sharing/create_shared_link_with_settings, list_shared_links,
// modify_shared_link_settings and revoke_shared_link.
//
// A link's address has the service's form on the emulator's own web origin (the authorization
// page's listener): "<origin>/scl/fi/<key>/<name>?rlkey=<key>&dl=0" ("fo" for folders).
#include "emulator/internal.h"

#include <algorithm>
#include <optional>

namespace wfemu {

namespace {

// A SharedLinkSettings argument; members not given stay empty.
struct Settings {
    std::string visibility, audience, access, password;
    std::optional<int64_t> expires;
    std::optional<bool> allow_download, require_password;
    bool empty() const {
        return visibility.empty() && audience.empty() && access.empty() && password.empty() &&
               !expires && !allow_download && !require_password;
    }
    bool wants_password() const {
        return visibility == "password" || audience == "password" || require_password == true;
    }
};

// Reads settings (absent or null: none); false with the 400 detail.
bool parse_settings(const cJSON *s, Settings &out, std::string *detail) {
    if (!s || cJSON_IsNull(s))
        return true;
    if (!check_fields(s,
                      {{"requested_visibility", FType::any},
                       {"link_password", FType::str},
                       {"expires", FType::str},
                       {"audience", FType::any},
                       {"access", FType::any},
                       {"allow_download", FType::boolean},
                       {"require_password", FType::boolean}},
                      "settings.", detail))
        return false;
    auto member = [s](const char *k) { return cJSON_GetObjectItemCaseSensitive(s, k); };
    if (!union_tag(member("requested_visibility"), "settings.requested_visibility",
                   {"public", "team_only", "password"}, out.visibility, detail) ||
        !union_tag(member("audience"), "settings.audience",
                   {"public", "team", "no_one", "password", "members"}, out.audience, detail) ||
        !union_tag(member("access"), "settings.access", {"viewer", "editor", "max", "default"},
                   out.access, detail))
        return false;
    const std::string expires = jget_str(s, "expires");
    int64_t t = 0;
    if (!expires.empty() && !parse_time(expires, t)) {
        *detail = "settings.expires: time data '" + expires +
                  "' does not match format '%Y-%m-%dT%H:%M:%SZ'";
        return false;
    }
    if (!expires.empty())
        out.expires = t;
    out.password = jget_str(s, "link_password");
    if (cJSON_IsBool(member("allow_download")))
        out.allow_download = jget_bool(s, "allow_download");
    if (cJSON_IsBool(member("require_password")))
        out.require_password = jget_bool(s, "require_password");
    return true;
}

// Changes a link as the settings say.
void apply(SharedLink &l, const Settings &s) {
    // The older requested_visibility and the newer audience name the same choice.
    static const std::pair<const char *, const char *> kPairs[] = {
        {"public", "public"}, {"team_only", "team"}, {"password", "password"}};
    if (!s.visibility.empty()) {
        l.visibility = s.visibility;
        for (const auto &[vis, aud] : kPairs)
            if (s.visibility == vis)
                l.audience = aud;
    }
    if (!s.audience.empty()) {
        l.audience = s.audience;
        l.visibility.clear();
        for (const auto &[vis, aud] : kPairs)
            if (s.audience == aud)
                l.visibility = vis;
    }
    if (s.require_password == true)
        l.visibility = l.audience = "password";
    if (!s.access.empty())
        l.access = s.access == "max" ? "editor" : s.access == "default" ? "viewer" : s.access;
    if (!s.password.empty())
        l.password = s.password;
    if (s.expires)
        l.expires = *s.expires;
    if (s.allow_download)
        l.allow_download = *s.allow_download;
}

// Whether settings ask for nothing the link does not have already.
bool matches(const SharedLink &l, const Settings &s) {
    SharedLink after = l;
    apply(after, s);
    return after.visibility == l.visibility && after.audience == l.audience &&
           after.access == l.access && after.password == l.password && after.expires == l.expires &&
           after.allow_download == l.allow_download;
}

// The key in a link address of ours and its rlkey; "" when the address is not of that form.
std::string link_key(const std::string &url, std::string *rlkey) {
    size_t at = url.find("/scl/fi/");
    if (at == std::string::npos)
        at = url.find("/scl/fo/");
    if (at == std::string::npos)
        return "";
    at += 8;
    const size_t end = url.find_first_of("/?#", at);
    const size_t q = url.find('?');
    if (q != std::string::npos) {
        auto params = parse_form(url.substr(q + 1, url.find('#', q) - q - 1));
        *rlkey = params["rlkey"];
    }
    return url.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string random_key() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char r[25];
    random_bytes(r, sizeof r);
    std::string key;
    for (unsigned char ch : r)
        key += kChars[ch % 36];
    return key;
}

std::string links_cursor(uint64_t order) {
    const std::string t = "links:" + std::to_string(order);
    return base64url(reinterpret_cast<const unsigned char *>(t.data()), t.size());
}

bool read_links_cursor(const std::string &cursor, uint64_t &order) {
    const std::string t = base64url_decode(cursor);
    if (t.rfind("links:", 0) != 0 || t.size() == 6 || t.size() > 26 ||
        t.find_first_not_of("0123456789", 6) != std::string::npos)
        return false;
    order = std::stoull(t.substr(6));
    return true;
}

} // namespace

// SharedLinkMetadata of a link whose item exists.
static std::string link_json(const Emulator::Impl &im, const SharedLink &l, const Node *n) {
    static const std::pair<const char *, const char *> kResolved[] = {
        {"public", "public"},
        {"team", "team_only"},
        {"password", "password"},
        {"no_one", "no_one"},
        {"members", "shared_folder_only"}};
    JObj perms;
    for (const auto &[aud, resolved] : kResolved)
        if (l.audience == aud)
            perms.raw("resolved_visibility", jtag(resolved));
    if (!l.visibility.empty())
        perms.raw("requested_visibility", jtag(l.visibility));
    perms.b("can_revoke", true).raw("effective_audience", jtag(l.audience));
    perms.raw("link_access_level", jtag(l.access)).b("allow_download", l.allow_download);
    // Expiry and passwords are for paid accounts only.
    const bool paid = im.account_info.account_type != "basic";
    perms.b("can_set_expiry", paid).b("can_remove_expiry", paid);
    perms.b("can_set_password", paid).b("can_remove_password", paid);
    perms.b("require_password", l.audience == "password");
    JObj o;
    o.s(".tag", n->folder ? "folder" : "file").s("url", l.url).s("name", n->name);
    o.s("path_lower", im.acct.path_lower(n)).s("id", n->id);
    if (l.expires)
        o.s("expires", format_time(l.expires));
    o.o("link_permissions", perms);
    if (!n->folder) {
        o.s("client_modified", format_time(n->client_modified));
        o.s("server_modified", format_time(n->server_modified)).s("rev", n->rev);
        o.u("size", n->size);
    }
    return o.str();
}

// What makes settings refused ("not_authorized", "invalid_settings"), or "".
static std::string settings_problem(const Emulator::Impl &im, const Settings &s,
                                    bool has_password) {
    const bool basic = im.account_info.account_type == "basic";
    const bool team_only = s.visibility == "team_only" || s.audience == "team";
    if ((basic && (s.expires || s.wants_password())) ||
        (team_only && im.account_info.team_id.empty()))
        return "not_authorized";
    if (s.wants_password() && s.password.empty() && !has_password)
        return "invalid_settings";
    if (s.expires && *s.expires <= im.now())
        return "invalid_settings";
    return "";
}

void Emulator::Impl::prune_links() {
    for (auto it = links.begin(); it != links.end();)
        it = acct.find_id(it->second.item) ? std::next(it) : links.erase(it);
}

void Emulator::Impl::create_link(Ctx &c, cJSON *a) {
    std::string d;
    Settings s;
    const cJSON *settings = cJSON_GetObjectItemCaseSensitive(a, "settings");
    if (!check_fields(a, {{"path", FType::str, true}, {"settings", FType::object}}, "", &d) ||
        !parse_settings(settings, s, &d))
        return err400(c, c.where + ": " + d);
    PathArg p;
    Resolve r = resolve_lookup(c, jget_str(a, "path"), PathKind::read, p);
    if (r == Resolve::done)
        return;
    if (r != Resolve::ok || !p.node)
        return lookup_error(*this, c, "path", "not_found");
    if (!account_info.email_verified)
        return route_error(c, 409, "email_not_verified", jtag("email_not_verified"));
    prune_links();
    const SharedLink *existing = nullptr;
    for (const auto &[key, l] : links)
        if (l.item == p.node->id)
            existing = &l;
    const std::string problem = settings_problem(*this, s, existing && !existing->password.empty());
    if (!problem.empty())
        return lookup_error(*this, c, "settings_error", problem);
    if (existing && matches(*existing, s))
        return route_error(c, 409, "shared_link_already_exists/metadata",
                           "{\".tag\": \"shared_link_already_exists\", "
                           "\"shared_link_already_exists\": {\".tag\": \"metadata\", "
                           "\"metadata\": " +
                               link_json(*this, *existing, p.node) + "}}");
    // Other settings than the link has: the caller is to look the link up itself.
    if (existing)
        return route_error(c, 409, "shared_link_already_exists",
                           jtag("shared_link_already_exists"));
    SharedLink l;
    const std::string key = random_key();
    l.rlkey = random_key();
    l.url = self->auth_origin() + (p.node->folder ? "/scl/fo/" : "/scl/fi/") + key + "/" +
            url_encode(p.node->name) + "?rlkey=" + l.rlkey + "&dl=0";
    l.item = p.node->id;
    l.order = ++link_order;
    apply(l, s);
    ok_json(c, link_json(*this, links[key] = l, p.node));
}

void Emulator::Impl::list_links(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(
            a, {{"path", FType::str}, {"cursor", FType::str}, {"direct_only", FType::boolean}}, "",
            &d))
        return err400(c, c.where + ": " + d);
    prune_links();
    std::vector<const SharedLink *> found;
    const std::string path = jget_str(a, "path");
    uint64_t after = 0;
    if (!path.empty()) {
        PathArg p;
        Resolve r = resolve_lookup(c, path, PathKind::read, p);
        if (r == Resolve::done)
            return;
        if (r != Resolve::ok || !p.node)
            return lookup_error(*this, c, "path", "not_found");
        // Links to the item, and unless direct_only those to the folders it is in.
        const bool direct = jget_bool(a, "direct_only");
        for (const auto &[key, l] : links)
            for (const Node *n = p.node; n; n = direct ? nullptr : n->parent)
                if (l.item == n->id)
                    found.push_back(&l);
    } else {
        const std::string cursor = jget_str(a, "cursor");
        if (!cursor.empty() && !read_links_cursor(cursor, after))
            return route_error(c, 409, "reset", jtag("reset"));
        for (const auto &[key, l] : links)
            if (l.order > after)
                found.push_back(&l);
    }
    std::sort(found.begin(), found.end(),
              [](const SharedLink *x, const SharedLink *y) { return x->order < y->order; });
    std::string body = "{\"links\": [";
    for (size_t i = 0; i < found.size(); ++i)
        body += (i ? ", " : "") + link_json(*this, *found[i], acct.find_id(found[i]->item));
    body += "], \"has_more\": false";
    // A cursor only for the listing of every link, as the service gives it.
    if (path.empty())
        body += ", \"cursor\": " + jstr(links_cursor(found.empty() ? after : found.back()->order));
    ok_json(c, body + "}");
}

// The link an address names, or null; *malformed when it is not a link address at all.
static SharedLink *find_link(Emulator::Impl &im, const std::string &url, bool *malformed) {
    std::string rlkey;
    const std::string key = link_key(url, &rlkey);
    *malformed = key.empty();
    auto it = im.links.find(key);
    return it == im.links.end() || it->second.rlkey != rlkey ? nullptr : &it->second;
}

void Emulator::Impl::modify_link(Ctx &c, cJSON *a) {
    std::string d;
    Settings s;
    if (!check_fields(a,
                      {{"url", FType::str, true},
                       {"settings", FType::object, true},
                       {"remove_expiration", FType::boolean}},
                      "", &d) ||
        !parse_settings(cJSON_GetObjectItemCaseSensitive(a, "settings"), s, &d))
        return err400(c, c.where + ": " + d);
    prune_links();
    bool malformed = false;
    SharedLink *l = find_link(*this, jget_str(a, "url"), &malformed);
    if (!l)
        return route_error(c, 409, "shared_link_not_found", jtag("shared_link_not_found"));
    if (!account_info.email_verified)
        return route_error(c, 409, "email_not_verified", jtag("email_not_verified"));
    const bool remove_expiration = jget_bool(a, "remove_expiration");
    std::string problem = s.empty() && !remove_expiration
                              ? "invalid_settings"
                              : settings_problem(*this, s, !l->password.empty());
    if (!problem.empty())
        return lookup_error(*this, c, "settings_error", problem);
    apply(*l, s);
    if (remove_expiration)
        l->expires = 0;
    ok_json(c, link_json(*this, *l, acct.find_id(l->item)));
}

void Emulator::Impl::revoke_link(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"url", FType::str, true}}, "", &d))
        return err400(c, c.where + ": " + d);
    prune_links();
    bool malformed = false;
    const SharedLink *l = find_link(*this, jget_str(a, "url"), &malformed);
    if (malformed)
        return route_error(c, 409, "shared_link_malformed", jtag("shared_link_malformed"));
    if (!l)
        return route_error(c, 409, "shared_link_not_found", jtag("shared_link_not_found"));
    std::string rlkey;
    links.erase(link_key(l->url, &rlkey));
    ok_json(c, "null");
}

} // namespace wfemu
