// Request dispatch, the checks every route shares, and the public members of Emulator.
#include "emulator/internal.h"

#include <openssl/rand.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace wfemu {

namespace {

// Decides where dispatch looks for the argument and which checks apply. The rpc styles take JSON
// in the body: rpc_void accepts only nothing or null, and rpc_noauth refuses a token. upload and
// download take the argument from a header or the query; download also allows GET and a missing
// content type.
enum class Style { rpc, rpc_void, upload, download, rpc_noauth };

// One route. Both path and listener must match, and fn is then called on the Impl with the parsed
// argument, which dispatch guarantees is not null.
struct RouteDef {
    const char *path;
    Listener listener;
    Style style;
    void (Emulator::Impl::*fn)(Ctx &, cJSON *);
};

using I = Emulator::Impl;
// Searched from the top with whole paths, so entries do not shadow each other by prefix. A path
// must start with "/2/", since dispatch cuts three characters to get the function name used in
// error texts. Two paths may share a method, as the move and copy checks do.
const RouteDef kRoutes[] = {
    {"/2/files/list_folder", Listener::api, Style::rpc, &I::list_folder},
    {"/2/files/list_folder/continue", Listener::api, Style::rpc, &I::list_continue},
    {"/2/files/list_folder/get_latest_cursor", Listener::api, Style::rpc, &I::latest_cursor},
    {"/2/files/list_folder/longpoll", Listener::notify, Style::rpc_noauth, &I::longpoll},
    {"/2/files/get_metadata", Listener::api, Style::rpc, &I::get_metadata},
    {"/2/files/create_folder_v2", Listener::api, Style::rpc, &I::create_folder},
    {"/2/files/delete_v2", Listener::api, Style::rpc, &I::delete_v2},
    {"/2/files/move_v2", Listener::api, Style::rpc, &I::move_v2},
    {"/2/files/copy_v2", Listener::api, Style::rpc, &I::copy_v2},
    // Revisions and shared links.
    {"/2/files/list_revisions", Listener::api, Style::rpc, &I::list_revisions},
    {"/2/files/restore", Listener::api, Style::rpc, &I::restore},
    {"/2/sharing/create_shared_link_with_settings", Listener::api, Style::rpc, &I::create_link},
    {"/2/sharing/list_shared_links", Listener::api, Style::rpc, &I::list_links},
    {"/2/sharing/modify_shared_link_settings", Listener::api, Style::rpc, &I::modify_link},
    {"/2/sharing/revoke_shared_link", Listener::api, Style::rpc, &I::revoke_link},
    // Batches of moves, copies and deletes, and search.
    {"/2/files/move_batch_v2", Listener::api, Style::rpc, &I::move_batch},
    {"/2/files/copy_batch_v2", Listener::api, Style::rpc, &I::copy_batch},
    {"/2/files/move_batch/check_v2", Listener::api, Style::rpc, &I::relocate_check},
    {"/2/files/copy_batch/check_v2", Listener::api, Style::rpc, &I::relocate_check},
    {"/2/files/delete_batch", Listener::api, Style::rpc, &I::delete_batch},
    {"/2/files/delete_batch/check", Listener::api, Style::rpc, &I::delete_check},
    {"/2/files/search_v2", Listener::api, Style::rpc, &I::search},
    {"/2/files/search/continue_v2", Listener::api, Style::rpc, &I::search_continue},
    {"/2/files/upload_session/finish_batch_v2", Listener::api, Style::rpc, &I::finish_batch},
    {"/2/files/upload_session/start_batch", Listener::api, Style::rpc, &I::session_start_batch},
    {"/2/users/get_space_usage", Listener::api, Style::rpc_void, &I::space_usage},
    {"/2/users/get_current_account", Listener::api, Style::rpc_void, &I::current_account},
    {"/2/auth/token/revoke", Listener::api, Style::rpc_void, &I::revoke_route},
    {"/2/files/download", Listener::content, Style::download, &I::download},
    {"/2/files/upload", Listener::content, Style::upload, &I::upload},
    {"/2/files/upload_session/start", Listener::content, Style::upload, &I::session_start},
    {"/2/files/upload_session/append_v2", Listener::content, Style::upload, &I::session_append},
    {"/2/files/upload_session/finish", Listener::content, Style::upload, &I::session_finish},
    {"/2/files/get_thumbnail_v2", Listener::content, Style::download, &I::thumbnail},
    // On the content host, but with its argument and answer in the body.
    {"/2/files/get_thumbnail_batch", Listener::content, Style::rpc, &I::thumbnail_batch},
};

// Whether path is a route of listener l that takes its argument in the body as JSON (the
// content host has one).
bool rpc_route(Listener l, const std::string &path) {
    for (const auto &r : kRoutes)
        if (r.listener == l && path == r.path)
            return r.style == Style::rpc || r.style == Style::rpc_void;
    return false;
}

// A star has meaning only as the last character, where the rest must be a prefix of the path:
// "/2/files/upload*" matches "/2/files/upload_session/start" as well as "/2/files/upload". An
// empty pattern matches only an empty path.
bool route_match(const std::string &pattern, const std::string &path) {
    if (pattern == "*" || pattern == path)
        return true;
    return !pattern.empty() && pattern.back() == '*' &&
           path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
}

// Runs of slashes become one, so "/a//b///c" gives "/a/b/c". A single slash at the end is kept.
std::string collapse_slashes(const std::string &p) {
    std::string out;
    for (char ch : p)
        if (!(ch == '/' && !out.empty() && out.back() == '/'))
            out += ch;
    return out;
}

// An empty string is refused, which is what makes "ns:" without a number fail in resolve.
bool all_digits(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

const char *listener_name(Listener l) {
    switch (l) {
    case Listener::api:
        return "api";
    case Listener::content:
        return "content";
    case Listener::auth:
        return "auth";
    case Listener::control:
        return "control";
    case Listener::notify:
        return "notify";
    }
    return "?";
}

std::string LoggedRequest::header(const std::string &name) const {
    return header_value(headers, name);
}

// Asks for the found flag instead of testing the value, because a header may be present and empty.
bool LoggedRequest::has_header(const std::string &name) const {
    bool f = false;
    header_value(headers, name, &f);
    return f;
}

// Lifetimes, poll settings, network shape and scopes are copied out of the options into members of
// their own, and those copies are what the running emulator uses and changes.
Emulator::Impl::Impl(Options o) : opt(std::move(o)) {
    // Ensures that at least one app key exists.
    if (opt.app_keys.empty())
        opt.app_keys.push_back(kDefaultAppKey);
    token_lifetime = opt.access_token_lifetime;
    code_lifetime = opt.code_lifetime;
    poll_settings = opt.longpoll;
    network = opt.network;
    app_scopes.insert(opt.scopes.begin(), opt.scopes.end());
    acct.history().set_budget(opt.revision_bytes);
    account_id = "dbid:AAD" + random_token(24).substr(0, 32);
    unsigned char r[4];
    random_bytes(r, sizeof r);
    ns_id =
        std::to_string(1000000000ull + ((r[0] << 24 | r[1] << 16 | r[2] << 8 | r[3]) % 900000000u));
    uid = std::to_string(10000000 + (r[3] << 16 | r[2] << 8 | r[1]) % 89999999);
}

// Wall clock time in whole seconds, the unit in which check_auth compares token expiry.
int64_t Emulator::Impl::now() const {
    return static_cast<int64_t>(time(nullptr));
}

// The override is tested for presence, so one of 0 still replaces the real count.
uint64_t Emulator::Impl::used() const {
    return used_override ? *used_override : acct.used();
}

// The space this user may fill. For a team it is what the user holds plus what the team has free:
// with allocated 100, team_used 70 and used 20, that is 20 + 30 = 50, and a per-user allocation of
// 40 lowers it to 40. A per-user allocation of 0 means no such cap.
uint64_t Emulator::Impl::limit() const {
    if (!alloc.team)
        return alloc.allocated;
    // An overfull team has nothing free. Without the comparison the unsigned subtraction would
    // wrap to a huge number.
    uint64_t team_free = alloc.allocated > alloc.team_used ? alloc.allocated - alloc.team_used : 0;
    uint64_t team_limit = used() + team_free;
    if (alloc.user_within_team_space_allocated)
        return std::min<uint64_t>(team_limit, alloc.user_within_team_space_allocated);
    return team_limit;
}

// Ends the chain with a slash and zero to three dots. A summary_dots option of 0 or more fixes the
// number (5 gives 1); a negative one lets it vary with the request, so request 6 yields
// "path/not_found/..". Clients therefore see that only the part before the dots is stable.
std::string Emulator::Impl::summary(const std::string &chain) {
    int dots = opt.summary_dots >= 0 ? opt.summary_dots % 4 : static_cast<int>(request_no % 4);
    return chain + "/" + std::string(dots, '.');
}

// The plain text answer for a malformed call. It names c.fn, which dispatch sets before its first
// check.
void Emulator::Impl::err400(Ctx &c, const std::string &detail) {
    c.resp.status = 400;
    c.resp.set_header("Content-Type", "text/plain; charset=utf-8");
    c.resp.body = "Error in call to API function \"" + c.fn + "\": " + detail;
}

// chain is plain text and is escaped here, while error must already be valid JSON because it is
// inserted as it stands.
void Emulator::Impl::route_error(Ctx &c, int status, const std::string &chain,
                                 const std::string &error) {
    std::string s = summary(chain);
    c.resp.status = status;
    // The service puts the summary in the reason phrase; clients must not rely on it.
    c.resp.reason = s;
    c.resp.set_header("Content-Type", "application/json");
    c.resp.body = "{\"error_summary\": " + jstr(s) + ", \"error\": " + error + "}";
}

// Builds both halves of an error together so that they agree. For "path" and "not_found" the chain
// is "path/not_found", and the JSON has ".tag" set to "path" and a member of that same name
// holding the inner tag.
RouteFailure lookup_failure(const std::string &tag, const std::string &inner) {
    return {tag + "/" + inner,
            "{\".tag\": " + jstr(tag) + ", " + jstr(tag) + ": " + jtag(inner) + "}"};
}

// Same nesting as lookup_failure, with the inner half from write_error. A file conflict under
// "path" gives the chain "path/conflict/file".
RouteFailure write_failure(const std::string &tag, WErr e) {
    auto [chain, json] = write_error(e);
    return {tag + "/" + chain, "{\".tag\": " + jstr(tag) + ", " + jstr(tag) + ": " + json + "}"};
}

void lookup_error(Emulator::Impl &im, Ctx &c, const std::string &tag, const std::string &inner) {
    RouteFailure f = lookup_failure(tag, inner);
    im.route_error(c, 409, f.chain, f.json);
}

void write_error_at(Emulator::Impl &im, Ctx &c, const std::string &tag, WErr e) {
    RouteFailure f = write_failure(tag, e);
    im.route_error(c, 409, f.chain, f.json);
}

// Returns the chain and the JSON for one write error. Conflicts have a second level that says what
// is in the way; the others are a bare tag. A WErr without a case of its own is reported as
// malformed_path, so a new enumerator needs a case here.
std::pair<std::string, std::string> write_error(WErr e) {
    auto conflict = [](const char *k) {
        return std::make_pair(std::string("conflict/") + k,
                              std::string("{\".tag\": \"conflict\", \"conflict\": ") + jtag(k) +
                                  "}");
    };
    switch (e) {
    case WErr::conflict_file:
        return conflict("file");
    case WErr::conflict_folder:
        return conflict("folder");
    case WErr::conflict_file_ancestor:
        return conflict("file_ancestor");
    case WErr::disallowed_name:
        return {"disallowed_name", jtag("disallowed_name")};
    case WErr::insufficient_space:
        return {"insufficient_space", jtag("insufficient_space")};
    case WErr::not_found:
        return {"not_found", jtag("not_found")};
    case WErr::not_folder:
        return {"not_folder", jtag("not_folder")};
    default:
        return {"malformed_path", jtag("malformed_path")};
    }
}

void Emulator::Impl::ok_json(Ctx &c, const std::string &body) {
    c.resp.status = 200;
    c.resp.set_header("Content-Type", "application/json");
    c.resp.body = body;
}

// Applies the field faults in the order they fired, so of two on the same field the later one
// decides. The value goes in raw, as the JSON text fault_from_json kept.
void Emulator::Impl::fault_meta(Ctx &c, JObj &o) {
    for (const auto &f : c.fired) {
        if (f.action == FaultAction::set_field)
            o.raw(f.field, f.value);
        else if (f.action == FaultAction::remove_field)
            o.erase(f.field);
    }
}

// Metadata written through here picks up the field faults of the current request; the node itself
// is not changed.
std::string Emulator::Impl::meta_out(Ctx &c, const Node *n, bool tagged) {
    JObj o = acct.meta_json(n, tagged);
    fault_meta(c, o);
    return o.str();
}

// Compares the whole header value, ignoring case but not parsing parameters:
// "application/json;charset=utf-8" without the space is refused. With allow_missing, an empty
// header counts as a missing one. On false the 400 is already written.
bool Emulator::Impl::check_content_type(Ctx &c, const std::vector<std::string> &accepted,
                                        bool allow_missing) {
    bool found = false;
    std::string ct = c.req.header("Content-Type", &found);
    if ((!found || ct.empty()) && allow_missing)
        return true;
    for (const auto &a : accepted)
        if (iequals(ct, a))
            return true;
    std::string list;
    for (const auto &a : accepted)
        list += (list.empty() ? "\"" : ", \"") + a + "\"";
    err400(c, "Bad HTTP \"Content-Type\" header: \"" + ct + "\".  Expecting one of " + list + ".");
    return false;
}

// Checks the form of the credentials first (400) and then the token itself (401). It reads the
// token table, so mu must be held. On false the answer is complete and the caller just returns.
bool Emulator::Impl::check_auth(Ctx &c) {
    bool found = false;
    std::string v = c.req.header("Authorization", &found);
    const char *source = "HTTP header \"Authorization\"";
    // The query is consulted only when the header is absent; a header with a bad value is refused
    // without falling back.
    if (!found) {
        auto q = parse_form(c.req.query);
        auto it = q.find("authorization");
        if (it == q.end()) {
            err400(c, "Must provide HTTP header \"Authorization\" or URL parameter "
                      "\"authorization\".");
            return false;
        }
        v = it->second;
        source = "URL parameter \"authorization\"";
    }
    // The prefix is seven characters with its space, compared without regard to case. A value that
    // is just the prefix passes here and is then refused as an empty token.
    if (v.size() < 7 || !iequals(v.substr(0, 7), "Bearer ")) {
        err400(c, std::string("Invalid authorization value in ") + source + ": \"" + v +
                      "\".  Expecting \"Bearer <oauth2-access-token>\".");
        return false;
    }
    std::string t = v.substr(7);
    if (t.empty() || t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-._~+/=") != std::string::npos) {
        err400(c, "The given OAuth 2 access token is malformed.");
        return false;
    }
    c.token = t;
    // Unknown and revoked tokens get the same answer. Expiry is checked afterwards, and a token
    // counts as expired from the very second its expiry time is reached.
    auto it = access.find(t);
    if (it == access.end() || it->second.revoked) {
        route_error(c, 401, "invalid_access_token", jtag("invalid_access_token"));
        return false;
    }
    if (it->second.expires <= now()) {
        route_error(c, 401, "expired_access_token", jtag("expired_access_token"));
        return false;
    }
    return true;
}

// Parses a text that must be one complete JSON value in valid UTF-8, which cJSON does not check
// itself. On failure the 400 is written, naming c.where, and null is returned; callers must not
// answer again.
JsonPtr Emulator::Impl::parse_json_text(Ctx &c, const std::string &text) {
    const char *end = nullptr;
    cJSON *j = valid_utf8(text) ? cJSON_ParseWithOpts(text.c_str(), &end, 1) : nullptr;
    // cJSON stops at the first zero byte, so the end it reports is compared with the full length.
    // Otherwise "{}" followed by a zero byte and more text would pass as an empty object.
    if (!j || (end && static_cast<size_t>(end - text.c_str()) != text.size())) {
        cJSON_Delete(j);
        err400(c, c.where + ": could not decode input as JSON");
        return nullptr;
    }
    // cJSON returns strings as C strings, which end at an escaped U+0000. The names of the members
    // concerned are noted so that resolve can refuse them. Each successful parse replaces the set.
    c.nul_members = nul_members(text);
    return JsonPtr(j);
}

JsonPtr Emulator::Impl::rpc_arg(Ctx &c, bool void_arg) {
    c.where = "request body";
    if (void_arg) {
        // A JSON null stands for the missing body, because a null pointer would tell dispatch that
        // an error has been answered.
        if (c.req.body.empty())
            return JsonPtr(cJSON_CreateNull());
        JsonPtr j = parse_json_text(c, c.req.body);
        if (j && !cJSON_IsNull(j.get())) {
            err400(c, c.where + ": expected null, got " + json_type_name(j.get()));
            return nullptr;
        }
        return j;
    }
    return parse_json_text(c, c.req.body);
}

// Takes the argument from the header or, when that is absent, from the query. c.where follows the
// choice, so later error texts name the place the client really used.
JsonPtr Emulator::Impl::content_arg(Ctx &c) {
    bool found = false;
    std::string text = c.req.header("Dropbox-API-Arg", &found);
    c.where = "HTTP header \"Dropbox-API-Arg\"";
    if (!found) {
        auto q = parse_form(c.req.query);
        auto it = q.find("arg");
        if (it == q.end()) {
            err400(c, "Must provide HTTP header \"Dropbox-API-Arg\" or URL parameter \"arg\".");
            return nullptr;
        }
        text = it->second;
        c.where = "URL parameter \"arg\"";
    }
    return parse_json_text(c, text);
}

// Turns a path, id, revision or namespace form into components and a node. done means the 400 is
// already written. malformed and not_found leave the answer to the caller, since the error differs
// by route. ok means out is filled; whether an item exists there is told by out.node.
Resolve Emulator::Impl::resolve(Ctx &c, const std::string &raw_in, PathKind kind, PathArg &out,
                                const std::string &field) {
    std::string raw = collapse_slashes(raw_in);
    auto bad = [&](const std::string &msg) {
        err400(c, c.where + ": " + field + ": " + msg);
        return Resolve::done;
    };
    bool slash = !raw.empty() && raw[0] == '/';
    bool is_id = raw.rfind("id:", 0) == 0, is_ns = raw.rfind("ns:", 0) == 0;
    bool is_rev = raw.rfind("rev:", 0) == 0;
    const char *pattern = nullptr;
    bool ok = false;
    // The pattern is only quoted in error texts. The test here looks at the prefix, and the digits
    // of "ns:" and "rev:" are examined further down.
    switch (kind) {
    case PathKind::list:
        pattern = "(/(.|[\\r\\n])*)?|id:.*|(ns:[0-9]+(/.*)?)";
        ok = raw.empty() || slash || is_id || is_ns;
        break;
    case PathKind::read:
        pattern = "(/(.|[\\r\\n])*|id:.*)|(rev:[0-9a-f]{9,})|(ns:[0-9]+(/.*)?)";
        ok = slash || is_id || is_ns || is_rev;
        break;
    case PathKind::write:
        pattern = "(/(.|[\\r\\n])*)|(ns:[0-9]+(/.*)?)";
        ok = slash || is_ns;
        break;
    case PathKind::write_or_id:
        pattern = "(/(.|[\\r\\n])*)|(ns:[0-9]+(/.*)?)|(id:.*)";
        ok = slash || is_ns || is_id;
        break;
    }
    // A path that holds U+0000 reached us cut short at it. It must never be acted on as the
    // shorter path (that would be another item); it is refused the way the service refuses a
    // name it cannot store, or as not matching the pattern where the part before it would not.
    if (c.nul_members.count(field)) {
        // The namespace number counts as complete only when a slash follows it before the cut.
        // "ns:12/a" cut there is malformed, while "ns:12" cut there is refused as not matching the
        // pattern.
        size_t ns_end = is_ns ? raw.find('/') : std::string::npos;
        bool matches = slash || (is_id && kind != PathKind::write) ||
                       (ns_end != std::string::npos && all_digits(raw.substr(3, ns_end - 3)));
        if (!matches)
            return bad("'" + raw_in + "\\x00...' did not match pattern '" + pattern + "'");
        return Resolve::malformed;
    }
    // Repeated slashes were collapsed first, so "//" ends up here too.
    if (raw == "/")
        return bad("Specify the root folder as an empty string rather than as \"/\".");
    if (kind == PathKind::read && raw.empty())
        return bad("The root folder is unsupported.");
    // Only the part between the prefix and the first slash must be digits: for "ns:12/a" the slash
    // is at 5, and substr(3, 2) gives "12". Without a slash the rest of the string is tested.
    if (ok && is_ns) {
        size_t e = raw.find('/');
        ok = all_digits(raw.substr(3, e == std::string::npos ? std::string::npos : e - 3));
    }
    // At least nine lower case hexadecimal digits are required, as the read pattern states.
    if (ok && is_rev) {
        std::string r = raw.substr(4);
        ok = r.size() >= 9 && r.find_first_not_of("0123456789abcdef") == std::string::npos;
    }
    if (!ok)
        return bad("'" + raw_in + "' did not match pattern '" + pattern + "'");
    // All forms are reduced to a plain path from here on, so that a single split and find at the
    // end serves them all.
    std::string path = raw;
    if (is_rev) {
        Node *n = acct.find_rev(raw.substr(4));
        if (!n)
            return Resolve::not_found;
        path = acct.path_display(n);
    } else if (is_ns || is_id) {
        // An id or namespace may be followed by a relative part. With "ns:12/a/b" the head is
        // "ns:12" and the rest "/a/b"; for an id the rest is appended to the path of the item it
        // names.
        size_t e = raw.find('/');
        std::string head = raw.substr(0, e), rest = e == std::string::npos ? "" : raw.substr(e);
        if (is_ns) {
            if (head.substr(3) != ns_id)
                return Resolve::not_found;
            path = rest;
        } else {
            Node *n = acct.find_id(head);
            if (!n)
                return Resolve::not_found;
            path = acct.path_display(n) + rest;
        }
        // A form such as "ns:12/" leaves a lone slash, which here means the root and is written as
        // the empty path.
        if (path == "/")
            path = "";
    }
    if (!Account::split(path, out.comps))
        return Resolve::malformed;
    out.root = out.comps.empty();
    out.node = acct.find(out.comps);
    return Resolve::ok;
}

// For routes whose path errors sit under the "path" tag. It answers malformed paths itself and
// reports them as done, so callers are left with ok, not_found and done.
Resolve Emulator::Impl::resolve_lookup(Ctx &c, const std::string &raw, PathKind kind,
                                       PathArg &out) {
    Resolve r = resolve(c, raw, kind, out, "path");
    if (r == Resolve::malformed) {
        lookup_error(*this, c, "path", "malformed_path");
        return Resolve::done;
    }
    return r;
}

// Serves one request from log entry to final status. Except on the control listener, it holds mu
// from the logging on: faults are matched, the route runs unless a fault replaces it, and the
// remaining faults then shape the response. A waiting commit or long poll gives the lock up
// meanwhile, so other requests may run in between.
void Emulator::Impl::handle(Listener l, HttpRequest &req, HttpResponse &resp) {
    // The values are assigned by position, so they must follow the order of the members of Ctx.
    Ctx c{l, req, resp, "", "", {}, 0, "", "", {}, nullptr, nullptr, false};
    if (l == Listener::control) {
        // Runs before mu is taken, because public members that control calls lock it themselves.
        control(c);
        // Control routes change the account through the public members; wake the long polls
        // that wait for what they changed.
        std::lock_guard<std::mutex> lk(mu);
        notify_changes();
        return;
    }
    // Hashing a body of up to 150 MiB takes a while; do it before taking the lock so that other
    // connections are not held up (on the content listener the block digests were taken while
    // the body arrived, and this only combines them).
    if (l == Listener::content && req.path.rfind("/2/files/upload", 0) == 0)
        c.body_hash();
    // A unique_lock, because waiting needs to release it. c.lk hands it to commit_take, which
    // takes no commit lock at all when the pointer is null.
    std::unique_lock<std::mutex> lk(mu);
    c.lk = &lk;
    ++request_no;
    // The log is for tests; a long demo run must not grow it without bound.
    if (log.size() >= 200000) {
        // The older half goes at once, so the cost of moving entries is paid once in 100000
        // requests. log_dropped remembers how many are gone.
        log.erase(log.begin(), log.begin() + 100000);
        log_dropped += 100000;
    }
    unsigned char rb[16];
    // Sixteen bytes give 32 digits. Each call writes two digits and a terminator that the next one
    // overwrites.
    random_bytes(rb, sizeof rb);
    char rid[40];
    for (int i = 0; i < 16; ++i)
        std::snprintf(rid + 2 * i, 3, "%02x", rb[i]);
    if (l != Listener::auth) {
        resp.set_header("X-Dropbox-Request-Id", rid);
        resp.set_header("Cache-Control", "no-cache");
        resp.set_header("X-Content-Type-Options", "nosniff");
    }
    // The entry is made before faults and route run, so requests that are dropped or stalled are
    // logged as well. Its status is filled in at the end.
    LoggedRequest e;
    e.listener = l;
    e.method = req.method;
    e.path = req.path;
    e.query = req.query;
    e.headers = req.headers;
    e.body_size = req.body.size();
    bool found = false;
    // Looked for in the header, then in the query, then, for routes that take it there, in the
    // body. A token request with an empty body logs its query instead; 13 is the length of
    // "/oauth2/token", which also covers the "/1" address.
    e.arg = req.header("Dropbox-API-Arg", &found);
    if (!found) {
        auto q = parse_form(req.query);
        if (q.count("arg"))
            e.arg = q["arg"];
        else if (l == Listener::api || rpc_route(l, req.path))
            e.arg = req.body.empty() && req.path.size() >= 13 &&
                            req.path.compare(req.path.size() - 13, 13, "/oauth2/token") == 0
                        ? req.query
                        : req.body;
    }
    log.push_back(std::move(e));
    // Counted from the first request ever logged: a long poll's entry may move while it waits.
    c.log_index = static_cast<size_t>(log_dropped) + log.size() - 1;

    // Each matching fault counts the request, whether it is due or not, and several may fire
    // together. With nth 3 and count 2 the third and fourth matching requests are hit, as 3 and 4
    // are below 5. A negative count has no end. The faults are copied, so a change to the list
    // during a wait does not affect this request.
    for (auto &r : faults) {
        if (!route_match(r.f.route, req.path))
            continue;
        ++r.seen;
        if (r.seen >= r.f.nth && (r.f.count < 0 || r.seen < r.f.nth + r.f.count)) {
            ++r.hits;
            c.fired.push_back(r.f);
        }
    }
    // The first of these four that fired takes the place of the route, in the order respond,
    // redirect, drop_before, stall. The route then does not run and the account is left unchanged.
    if (const Fault *f = c.get(FaultAction::respond)) {
        resp.status = f->status;
        resp.headers.insert(resp.headers.end(), f->headers.begin(), f->headers.end());
        if (!f->content_type.empty())
            resp.set_header("Content-Type", f->content_type);
        resp.body = f->body;
        // Like the service, put a JSON error's summary in the reason phrase.
        const std::string key = "{\"error_summary\": \"";
        // Works only for a body that starts with exactly this text, spacing included. The summary
        // runs to the next quote and is used if it is shorter than 200 characters.
        if (f->body.rfind(key, 0) == 0) {
            size_t end = f->body.find('"', key.size());
            if (end != std::string::npos && end - key.size() < 200)
                resp.reason = f->body.substr(key.size(), end - key.size());
        }
    } else if (const Fault *r = c.get(FaultAction::redirect)) {
        resp.status = 302;
        resp.set_header("Location", r->location);
    } else if (c.has(FaultAction::drop_before)) {
        resp.drop_before = true;
    } else if (c.has(FaultAction::stall)) {
        resp.stall = true;
    } else {
        dispatch(c);
        // The route only marks the request as a poll. The waiting is done here, with the lock
        // passed on to it.
        if (c.poll)
            wait_longpoll(c, lk);
    }
    // These act on the response whichever branch produced it. Delays add up, while for the others
    // the last one fired decides.
    for (const auto &f : c.fired) {
        switch (f.action) {
        case FaultAction::delay:
            resp.delay_ms += f.ms;
            break;
        case FaultAction::corrupt_byte:
            resp.corrupt_at = static_cast<int64_t>(f.offset);
            break;
        case FaultAction::pad_body:
            resp.pad_to = f.size;
            break;
        case FaultAction::drop_after_bytes:
            resp.drop_after = static_cast<int64_t>(f.bytes);
            break;
        case FaultAction::drop_response:
            // Unlike the drop_before action, this comes after the route has run: the change is
            // made, but the client gets no answer to tell it so.
            resp.drop_before = true;
            break;
        default:
            break;
        }
    }
    // A request that gets no response is logged with status 0.
    int status = resp.drop_before || resp.stall ? 0 : resp.status;
    // The entry may have been trimmed from the log during a wait, so its position is worked out
    // anew. With index 200000 and 100000 dropped it is entry 100000; an index below log_dropped is
    // gone and is left alone.
    if (c.log_index >= log_dropped && c.log_index - log_dropped < log.size())
        log[c.log_index - log_dropped].status = status;
    if (opt.verbose)
        std::fprintf(stderr, "wf-emulator: %s %s %s -> %d\n", listener_name(l), req.method.c_str(),
                     req.path.c_str(), status);
    notify_changes();
}

// Finds the route and runs the shared checks in a fixed order: method, content type, token and
// scope, path root, argument. The first failure writes the answer and returns, so a request with
// several mistakes reports the earliest, and the route method sees only requests that passed them
// all.
void Emulator::Impl::dispatch(Ctx &c) {
    const HttpRequest &req = c.req;
    // Any other path on this listener falls through to the 404 at the end, without a look at the
    // route table.
    if (c.listener == Listener::auth) {
        if (req.path == "/oauth2/authorize" || req.path == "/1/oauth2/authorize")
            return authorize_page(c);
    } else if (c.listener == Listener::api &&
               (req.path == "/oauth2/token" || req.path == "/1/oauth2/token")) {
        // The versioned address is the older one; clients still refresh through it.
        return token(c);
    } else {
        // A known path on the wrong listener is passed over, and so ends in the 404 as well.
        for (const auto &r : kRoutes) {
            if (req.path != r.path || r.listener != c.listener)
                continue;
            // Drops the "/2/": the path "/2/files/download" appears in error texts as
            // "files/download".
            c.fn = std::string(r.path).substr(3);
            bool get_ok = r.style == Style::download && req.method == "GET";
            if (req.method != "POST" && !get_ok) {
                c.resp.status = 405;
                c.resp.set_header("Content-Type", "text/plain; charset=utf-8");
                c.resp.body = "Method not allowed\n";
                return;
            }
            static const std::vector<std::string> kJsonTypes = {
                "application/json", "application/json; charset=utf-8",
                "text/plain; charset=dropbox-cors-hack"};
            static const std::vector<std::string> kOctetTypes = {
                "application/octet-stream", "text/plain; charset=dropbox-cors-hack"};
            const bool rpc_style =
                r.style == Style::rpc || r.style == Style::rpc_void || r.style == Style::rpc_noauth;
            // Downloads, and void routes called without a body, may leave out the type.
            const bool type_optional =
                r.style == Style::download || (r.style == Style::rpc_void && c.req.body.empty());
            if (!check_content_type(c, rpc_style ? kJsonTypes : kOctetTypes, type_optional))
                return;
            // The notify host's route takes no token, and refuses one.
            bool has_auth = false;
            c.req.header("Authorization", &has_auth);
            if (r.style == Style::rpc_noauth && has_auth) {
                err400(c, "Your request includes an Authorization header, but this function does "
                          "not use it.");
                return;
            }
            // The order in the condition matters: check_scope is called only after check_auth has
            // accepted the token and stored it in c.
            if (r.style != Style::rpc_noauth && (!check_auth(c) || !check_scope(c)))
                return;
            bool has_root = false;
            // Parsed before the argument, and it must stay so: each parse replaces c.nul_members,
            // and the route needs the set that belongs to its own argument.
            std::string pr = req.header("Dropbox-API-Path-Root", &has_root);
            if (has_root) {
                std::string saved = c.where;
                c.where = "HTTP header \"Dropbox-API-Path-Root\"";
                JsonPtr root = parse_json_text(c, pr);
                if (!root)
                    return;
                std::string tag = jget_str(root.get(), ".tag");
                // The value sits in a member named after the tag, as in {".tag": "namespace_id",
                // "namespace_id": "123"}. For the tags namespace_id and root it must be the
                // account's own or its root namespace; other tags are let through.
                std::string ns = jget_str(root.get(), tag.c_str());
                if ((tag == "namespace_id" || tag == "root") && ns != ns_id && ns != root_ns()) {
                    route_error(c, 422, "no_permission", jtag("no_permission"));
                    return;
                }
                c.where = saved;
            }
            // A null pointer means the 400 has already been written. A void route still gets a
            // value here, the JSON null.
            JsonPtr arg = rpc_style ? rpc_arg(c, r.style == Style::rpc_void) : content_arg(c);
            if (!arg)
                return;
            (this->*r.fn)(c, arg.get());
            // A route that committed may still hold the namespace lock, and it is given back here,
            // once its answer is ready. Without this commit_busy would stay set and later commits
            // would wait in vain until their time ran out. For a route that took no lock it does
            // nothing.
            commit_release(c);
            return;
        }
    }
    c.resp.status = 404;
    c.resp.set_header("Content-Type", "text/plain; charset=utf-8");
    c.resp.body = "Unknown API function: " + req.path + "\n";
}

} // namespace wfemu
