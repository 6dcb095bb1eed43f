// Metadata, folder creation, deletion, move/copy and the account routes.
#include "emulator/internal.h"

#include <functional>
#include <set>

namespace wfemu {

namespace {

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

} // namespace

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

void Emulator::Impl::delete_v2(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"path", FType::str, true}, {"parent_rev", FType::str}}, "", &d))
        return err400(c, c.where + ": " + d);
    PathArg p;
    Resolve r = resolve(c, jget_str(a, "path"), PathKind::write_or_id, p, "path");
    if (r == Resolve::done)
        return;
    if (r == Resolve::malformed || (r == Resolve::ok && p.root))
        return lookup_error(*this, c, "path_lookup", "malformed_path");
    if (r == Resolve::not_found || !p.node)
        return lookup_error(*this, c, "path_lookup", "not_found");
    std::string parent_rev = jget_str(a, "parent_rev");
    if (!parent_rev.empty()) {
        if (p.node->folder)
            return lookup_error(*this, c, "path_lookup", "not_file");
        if (p.node->rev != parent_rev)
            return route_error(c, 409, "path_write/conflict/file",
                               "{\".tag\": \"path_write\", \"path_write\": {\".tag\": "
                               "\"conflict\", \"conflict\": {\".tag\": \"file\"}}}");
    }
    std::string body = "{\"metadata\": " + meta_out(c, p.node, true) + "}";
    acct.remove(p.node);
    ok_json(c, body);
}

void Emulator::Impl::relocate(Ctx &c, cJSON *a, bool move) {
    std::string d;
    if (!check_fields(a,
                      {{"from_path", FType::str, true},
                       {"to_path", FType::str, true},
                       {"allow_shared_folder", FType::boolean},
                       {"autorename", FType::boolean},
                       {"allow_ownership_transfer", FType::boolean}},
                      "", &d))
        return err400(c, c.where + ": " + d);
    PathArg from, to;
    Resolve r = resolve(c, jget_str(a, "from_path"), PathKind::write_or_id, from, "from_path");
    if (r == Resolve::done)
        return;
    if (r == Resolve::malformed || (r == Resolve::ok && from.root))
        return lookup_error(*this, c, "from_lookup", "malformed_path");
    if (r == Resolve::not_found || !from.node)
        return lookup_error(*this, c, "from_lookup", "not_found");
    Resolve r2 = resolve(c, jget_str(a, "to_path"), PathKind::write_or_id, to, "to_path");
    if (r2 == Resolve::done)
        return;
    auto werr = [&](WErr e) { write_error_at(*this, c, "to", e); };
    if (r2 != Resolve::ok || to.root)
        return werr(WErr::malformed);
    std::string from_lower = acct.path_lower(from.node), to_lower = lower_path(to.comps);
    if (from.node->folder && to_lower.size() > from_lower.size() &&
        to_lower.compare(0, from_lower.size() + 1, from_lower + "/") == 0)
        return route_error(c, 409, "cant_move_folder_into_itself",
                           jtag("cant_move_folder_into_itself"));
    if (Account::disallowed(to.comps.back()))
        return werr(WErr::disallowed_name);
    WErr e;
    Node *parent = acct.ensure_folders(to.comps, to.comps.size() - 1, e);
    if (!parent)
        return werr(e == WErr::conflict_file ? WErr::conflict_file_ancestor : e);
    std::string name = to.comps.back();
    auto it = parent->children.find(fold_name(name));
    bool same = move && it != parent->children.end() && it->second.get() == from.node;
    if (it != parent->children.end() && !same) {
        if (!jget_bool(a, "autorename"))
            return werr(it->second->folder ? WErr::conflict_folder : WErr::conflict_file);
        name = acct.free_name(parent, name);
    }
    if (!move && !from.node->folder && used() + from.node->size > limit())
        return werr(WErr::insufficient_space);
    Node *n = move ? acct.move(from.node, parent, name) : acct.copy(from.node, parent, name);
    ok_json(c, "{\"metadata\": " + meta_out(c, n, true) + "}");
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

void Emulator::Impl::current_account(Ctx &c, cJSON *) {
    JObj name;
    name.s("given_name", "Sample").s("surname", "User").s("familiar_name", "Sample");
    name.s("display_name", "Sample User").s("abbreviated_name", "SU");
    JObj root;
    root.s(".tag", "user").s("root_namespace_id", ns_id).s("home_namespace_id", ns_id);
    JObj o;
    o.s("account_id", account_id).o("name", name).s("email", "sample.user@example.com");
    o.b("email_verified", true).b("disabled", false).s("country", "JP").s("locale", "en");
    o.s("referral_link", "https://127.0.0.1/referrals/none").b("is_paired", false);
    o.raw("account_type", jtag("basic")).o("root_info", root);
    ok_json(c, o.str());
}

} // namespace wfemu
