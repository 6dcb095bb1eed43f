// Metadata, folder creation, deletion and space usage.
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
    // Each component adds a slash and its folded name, so {"Docs", "A"} gives "/docs/a" and no
    // components give an empty string. Tombstones are matched against this form.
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
    // A resolve can succeed without a node: the path was well formed but nothing lives there. Such
    // a path falls through to the tombstone search below.
    if (r == Resolve::ok && p.node && !p.root)
        return ok_json(c, meta_out(c, p.node, true));
    if (r == Resolve::ok && p.root)
        return err400(c, c.where + ": path: The root folder is unsupported.");
    if (jget_bool(a, "include_deleted") && r == Resolve::ok) {
        std::string pl = lower_path(p.comps);
        const auto &ts = acct.tombstones();
        // Searched from the newest tombstone back, so a path deleted several times answers with
        // the names it had last.
        for (auto it = ts.rbegin(); it != ts.rend(); ++it)
            if (it->path_lower == pl)
                return ok_json(c, deleted_entry(*it));
    }
    lookup_error(*this, c, "path", "not_found");
}

// Creates the folder and any missing ancestors. The checks that need only the path come first, so
// a malformed or disallowed one is refused before the tree changes.
void Emulator::Impl::create_folder(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"path", FType::str, true}, {"autorename", FType::boolean}}, "", &d))
        return err400(c, c.where + ": " + d);
    PathArg p;
    Resolve r = resolve(c, jget_str(a, "path"), PathKind::write, p, "path");
    if (r == Resolve::done)
        return;
    auto werr = [&](WErr e) { write_error_at(*this, c, "path", e); };
    // Past this point there is at least one component, which size() - 1 and back() below rely on.
    if (r != Resolve::ok || p.root)
        return werr(WErr::malformed);
    for (const auto &comp : p.comps)
        if (Account::disallowed(comp))
            return werr(WErr::disallowed_name);
    if (!commit_take(c))
        return commit_refused(c);
    WErr e;
    // For /a/b/c this walks or creates /a and /a/b only. A file met here is therefore an ancestor
    // of the target, and its conflict is reported as such.
    Node *parent = acct.ensure_folders(p.comps, p.comps.size() - 1, e);
    if (!parent)
        return werr(e == WErr::conflict_file ? WErr::conflict_file_ancestor : e);
    std::string name = p.comps.back();
    // Children are keyed by folded name, so "Docs" collides with an existing "docs".
    auto it = parent->children.find(fold_name(name));
    if (it != parent->children.end()) {
        if (!jget_bool(a, "autorename"))
            return werr(it->second->folder ? WErr::conflict_folder : WErr::conflict_file);
        name = acct.free_name(parent, name);
    }
    // Rebuilt because autorename may have changed the last component; the parents keep the names
    // from the request.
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
        // The team's usage comes from the allocation settings, while the top-level "used" stays
        // this account's own figure.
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
