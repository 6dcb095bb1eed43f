// Listing, metadata, folder creation and space usage.
#include "emulator/internal.h"

#include <functional>
#include <set>

namespace wfemu {

namespace {

struct Cursor {
    uint64_t epoch = 0;
    std::string folder; // id, "" for the root
    bool recursive = false;
    bool deleted = false;
    uint64_t seq = 0; // changes after this one are reported by the delta phase
    uint64_t offset = 0;
    uint64_t limit = 2000;
    bool delta = false;
};

std::string b64url_decode(const std::string &s, bool &ok) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    ok = true;
    for (char ch : s) {
        int v = ch >= 'A' && ch <= 'Z'   ? ch - 'A'
                : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
                : ch >= '0' && ch <= '9' ? ch - '0' + 52
                : ch == '-'              ? 62
                : ch == '_'              ? 63
                                         : -1;
        if (v < 0) {
            ok = false;
            return "";
        }
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

std::string encode_cursor(const Cursor &c) {
    JObj o;
    o.u("e", c.epoch).s("f", c.folder).b("r", c.recursive).b("d", c.deleted).u("s", c.seq);
    o.u("o", c.offset).u("l", c.limit).b("x", c.delta);
    std::string t = o.str();
    return base64url(reinterpret_cast<const unsigned char *>(t.data()), t.size());
}

bool decode_cursor(const std::string &s, Cursor &c) {
    bool ok = false;
    std::string t = b64url_decode(s, ok);
    if (!ok || t.empty())
        return false;
    JsonPtr j(cJSON_Parse(t.c_str()));
    if (!j || !cJSON_IsObject(j.get()) || !cJSON_GetObjectItem(j.get(), "e"))
        return false;
    c.epoch = jget_u64(j.get(), "e");
    c.folder = jget_str(j.get(), "f");
    c.recursive = jget_bool(j.get(), "r");
    c.deleted = jget_bool(j.get(), "d");
    c.seq = jget_u64(j.get(), "s");
    c.offset = jget_u64(j.get(), "o");
    c.limit = jget_u64(j.get(), "l", 2000);
    c.delta = jget_bool(j.get(), "x");
    return c.limit >= 1;
}

void collect(const Node *folder, bool recursive, std::vector<const Node *> &out) {
    for (const auto &[k, child] : folder->children) {
        out.push_back(child.get());
        if (recursive && child->folder)
            collect(child.get(), true, out);
    }
}

// The deleted entry of an item that is gone.
std::string deleted_entry(const Tombstone &t) {
    JObj o;
    o.s(".tag", "deleted").s("name", t.name).s("path_lower", t.path_lower);
    o.s("path_display", t.path_display);
    return o.str();
}

// The lower-case path of path components (which need not exist).
std::string lower_path(const std::vector<std::string> &comps) {
    std::string pl;
    for (const auto &comp : comps)
        pl.append("/").append(fold_name(comp));
    return pl;
}

bool under(const std::string &path_lower, const std::string &folder, bool recursive) {
    if (path_lower.size() <= folder.size() || path_lower.compare(0, folder.size(), folder) != 0 ||
        path_lower[folder.size()] != '/')
        return false;
    return recursive || path_lower.find('/', folder.size() + 1) == std::string::npos;
}

} // namespace

// Deleted entries (include_deleted) for items that are gone, once each, after the live ones.
static void add_deleted(Emulator::Impl &im, const Node *folder, const Cursor &cur,
                        const std::vector<const Node *> &live, std::vector<std::string> &items) {
    std::set<std::string> seen;
    for (const Node *n : live)
        seen.insert(im.acct.path_lower(n));
    std::string base = im.acct.path_lower(folder);
    const auto &ts = im.acct.tombstones();
    for (auto it = ts.rbegin(); it != ts.rend(); ++it) {
        if (under(it->path_lower, base, cur.recursive) && seen.insert(it->path_lower).second)
            items.push_back(deleted_entry(*it));
    }
}

static void page(Emulator::Impl &im, Ctx &c, const Node *folder, Cursor cur) {
    std::vector<std::string> items;
    bool has_more = false;
    if (c.has(FaultAction::empty_page)) {
        has_more = true;
    } else if (!cur.delta) {
        std::vector<const Node *> all;
        if (cur.recursive && folder != im.acct.root())
            all.push_back(folder);
        collect(folder, cur.recursive, all);
        uint64_t begin = std::min<uint64_t>(cur.offset, all.size());
        uint64_t end = begin + std::min<uint64_t>(cur.limit, all.size() - begin);
        for (uint64_t i = begin; i < end; ++i)
            items.push_back(im.meta_out(c, all[i], true));
        has_more = end < all.size();
        if (has_more) {
            cur.offset = end;
        } else {
            cur.delta = true, cur.offset = 0;
            if (cur.deleted)
                add_deleted(im, folder, cur, all, items);
        }
    } else {
        std::string base = im.acct.path_lower(folder);
        for (const auto &t : im.acct.tombstones())
            if (t.seq > cur.seq && under(t.path_lower, base, cur.recursive))
                items.push_back(deleted_entry(t));
        std::vector<const Node *> all;
        collect(folder, cur.recursive, all);
        for (const Node *n : all)
            if (n->seq > cur.seq)
                items.push_back(im.meta_out(c, n, true));
        cur.seq = im.acct.seq();
    }
    std::string body = "{\"entries\": [";
    for (size_t i = 0; i < items.size(); ++i)
        body += (i ? ", " : "") + items[i];
    body += "], \"cursor\": " + jstr(encode_cursor(cur)) +
            ", \"has_more\": " + (has_more ? "true" : "false") + "}";
    im.ok_json(c, body);
}

void Emulator::Impl::list_folder(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a,
                      {{"path", FType::str, true},
                       {"recursive", FType::boolean},
                       {"include_media_info", FType::boolean},
                       {"include_deleted", FType::boolean},
                       {"include_has_explicit_shared_members", FType::boolean},
                       {"include_mounted_folders", FType::boolean},
                       {"limit", FType::uint},
                       {"shared_link", FType::object},
                       {"include_property_groups", FType::any},
                       {"include_non_downloadable_files", FType::boolean},
                       {"include_restorable_info", FType::boolean}},
                      "", &d))
        return err400(c, c.where + ": " + d);
    Cursor cur;
    cur.limit = jget_u64(a, "limit", 2000);
    if (cur.limit < 1 || cur.limit > 2000)
        return err400(c, c.where + ": limit: " + std::to_string(cur.limit) +
                             " is not within range [1, 2000]");
    PathArg p;
    Resolve r = resolve_lookup(c, jget_str(a, "path"), PathKind::list, p);
    if (r == Resolve::done)
        return;
    if (r == Resolve::not_found || !p.node)
        return lookup_error(*this, c, "path", "not_found");
    if (!p.node->folder)
        return lookup_error(*this, c, "path", "not_folder");
    cur.epoch = cursor_epoch;
    cur.folder = p.node == acct.root() ? "" : p.node->id;
    cur.recursive = jget_bool(a, "recursive");
    cur.deleted = jget_bool(a, "include_deleted");
    cur.seq = acct.seq();
    page(*this, c, p.node, cur);
}

void Emulator::Impl::list_continue(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"cursor", FType::str, true}}, "", &d))
        return err400(c, c.where + ": " + d);
    Cursor cur;
    std::string text = jget_str(a, "cursor");
    if (!decode_cursor(text, cur))
        return err400(c, "Invalid \"cursor\" parameter: " + jstr(text));
    if (cur.epoch != cursor_epoch)
        return route_error(c, 409, "reset", jtag("reset"));
    const Node *folder = cur.folder.empty() ? acct.root() : acct.find_id(cur.folder);
    if (!folder || !folder->folder)
        return lookup_error(*this, c, "path", "not_found");
    page(*this, c, folder, cur);
}

void Emulator::Impl::get_metadata(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a,
                      {{"path", FType::str, true},
                       {"include_media_info", FType::boolean},
                       {"include_deleted", FType::boolean},
                       {"include_has_explicit_shared_members", FType::boolean},
                       {"include_property_groups", FType::any}},
                      "", &d))
        return err400(c, c.where + ": " + d);
    PathArg p;
    Resolve r = resolve_lookup(c, jget_str(a, "path"), PathKind::read, p);
    if (r == Resolve::done)
        return;
    if (r == Resolve::ok && p.node && !p.root)
        return ok_json(c, meta_out(c, p.node, true));
    if (r == Resolve::ok && p.root)
        return err400(c, c.where + ": path: The root folder is unsupported.");
    if (jget_bool(a, "include_deleted") && r == Resolve::ok) {
        std::string pl = lower_path(p.comps);
        const auto &ts = acct.tombstones();
        for (auto it = ts.rbegin(); it != ts.rend(); ++it)
            if (it->path_lower == pl)
                return ok_json(c, deleted_entry(*it));
    }
    lookup_error(*this, c, "path", "not_found");
}

void Emulator::Impl::create_folder(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"path", FType::str, true}, {"autorename", FType::boolean}}, "", &d))
        return err400(c, c.where + ": " + d);
    PathArg p;
    Resolve r = resolve(c, jget_str(a, "path"), PathKind::write, p, "path");
    if (r == Resolve::done)
        return;
    auto werr = [&](WErr e) { write_error_at(*this, c, "path", e); };
    if (r != Resolve::ok || p.root)
        return werr(WErr::malformed);
    for (const auto &comp : p.comps)
        if (Account::disallowed(comp))
            return werr(WErr::disallowed_name);
    WErr e;
    Node *parent = acct.ensure_folders(p.comps, p.comps.size() - 1, e);
    if (!parent)
        return werr(e == WErr::conflict_file ? WErr::conflict_file_ancestor : e);
    std::string name = p.comps.back();
    auto it = parent->children.find(fold_name(name));
    if (it != parent->children.end()) {
        if (!jget_bool(a, "autorename"))
            return werr(it->second->folder ? WErr::conflict_folder : WErr::conflict_file);
        name = acct.free_name(parent, name);
    }
    std::vector<std::string> comps(p.comps.begin(), p.comps.end() - 1);
    comps.push_back(name);
    Node *n = acct.ensure_folders(comps, comps.size(), e);
    ok_json(c, "{\"metadata\": " + meta_out(c, n, false) + "}");
}

void Emulator::Impl::space_usage(Ctx &c, cJSON *) {
    JObj al;
    if (!alloc.team) {
        al.s(".tag", "individual").u("allocated", alloc.allocated);
    } else {
        al.s(".tag", "team").u("used", alloc.team_used).u("allocated", alloc.allocated);
        al.u("user_within_team_space_allocated", alloc.user_within_team_space_allocated);
        al.raw("user_within_team_space_limit_type", jtag(alloc.user_within_team_space_limit_type));
        al.u("user_within_team_space_used_cached", used());
    }
    JObj o;
    o.u("used", used()).o("allocation", al);
    ok_json(c, o.str());
}

} // namespace wfemu
