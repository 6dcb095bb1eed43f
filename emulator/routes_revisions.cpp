// files/list_revisions and files/restore, over the revisions the account keeps of its files.
#include "emulator/internal.h"

#include <algorithm>

namespace wfemu {

namespace {

// FileMetadata (no ".tag") of a revision, where and as it was written.
JObj revision_json(const Revision &r) {
    JObj o;
    o.s("name", r.name).s("path_lower", r.path_lower).s("path_display", r.path_display);
    o.s("id", r.id).s("client_modified", format_time(r.client_modified));
    o.s("server_modified", format_time(r.server_modified)).s("rev", r.rev).u("size", r.size);
    o.b("is_downloadable", true).s("content_hash", r.hash);
    return o;
}

// The 400 detail for a member that is not a Rev, or "".
std::string rev_problem(const std::string &field, const std::string &rev) {
    if (rev.size() < 9)
        return field + ": '" + rev + "' must be at least 9 characters, got " +
               std::to_string(rev.size());
    if (rev.find_first_not_of("0123456789abcdef") != std::string::npos)
        return field + ": '" + rev + "' did not match pattern '[0-9a-f]+'";
    return "";
}

// The file a list_revisions call names: the live one, or else the one last written at that path
// (or with that id), which is then deleted.
struct Named {
    std::string id, path_lower;
    bool deleted = false;
};

// When the item at a lower-case path last went away (0 if it never did).
int64_t gone_at(const Account &acct, const std::string &path_lower) {
    const auto &ts = acct.tombstones();
    for (auto it = ts.rbegin(); it != ts.rend(); ++it)
        if (it->path_lower == path_lower)
            return it->time;
    return 0;
}

} // namespace

void Emulator::Impl::list_revisions(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a,
                      {{"path", FType::str, true},
                       {"mode", FType::any},
                       {"limit", FType::uint},
                       {"before_rev", FType::str},
                       {"include_restorable_info", FType::boolean}},
                      "", &d))
        return err400(c, c.where + ": " + d);
    std::string mode = "path";
    if (!union_tag(cJSON_GetObjectItemCaseSensitive(a, "mode"), "mode", {"path", "id"}, mode, &d))
        return err400(c, c.where + ": " + d);
    const uint64_t limit = jget_u64(a, "limit", 10);
    if (limit < 1 || limit > 100)
        return err400(c, c.where + ": limit: " + std::to_string(limit) +
                             " is not within range [1, 100]");
    const std::string before = jget_str(a, "before_rev");
    if (!before.empty() && !(d = rev_problem("before_rev", before)).empty())
        return err400(c, c.where + ": " + d);
    const std::string raw = jget_str(a, "path");
    PathArg p;
    Resolve r = resolve_lookup(c, raw, PathKind::write_or_id, p);
    if (r == Resolve::done)
        return;
    const History &history = acct.history();
    Named file;
    if (p.node) {
        if (p.node->folder)
            return lookup_error(*this, c, "path", "not_file");
        file.id = p.node->id;
        file.path_lower = acct.path_lower(p.node);
    } else {
        const bool by_id = raw.rfind("id:", 0) == 0 && raw.find('/') == std::string::npos;
        std::string pl;
        for (const auto &comp : p.comps)
            pl.append("/").append(fold_name(comp));
        std::vector<const Revision *> past;
        if (by_id)
            past = history.of_id(raw);
        else if (r == Resolve::ok && !p.root)
            past = history.at_path(pl);
        if (past.empty())
            return lookup_error(*this, c, "path", "not_found");
        file = {past.front()->id, past.front()->path_lower, true};
    }
    if (!before.empty() && mode == "id")
        return route_error(c, 409, "before_rev_not_supported", jtag("before_rev_not_supported"));
    std::vector<const Revision *> revs =
        mode == "id" ? history.of_id(file.id) : history.at_path(file.path_lower);
    if (!before.empty()) {
        auto at = std::find_if(revs.begin(), revs.end(),
                               [&before](const Revision *x) { return x->rev == before; });
        if (at == revs.end())
            return route_error(c, 409, "invalid_before_rev", jtag("invalid_before_rev"));
        revs.erase(revs.begin(), at + 1);
    }
    const bool more = revs.size() > limit;
    if (more)
        revs.resize(limit);
    JObj o;
    o.b("is_deleted", file.deleted);
    if (const int64_t t = file.deleted ? gone_at(acct, file.path_lower) : 0)
        o.s("server_deleted", format_time(t));
    std::string entries = "[";
    for (const Revision *x : revs)
        entries += (entries.size() > 1 ? ", " : "") + revision_out(c, *x);
    o.raw("entries", entries + "]").b("has_more", more);
    ok_json(c, o.str());
}

std::string Emulator::Impl::revision_out(Ctx &c, const Revision &r) {
    JObj o = revision_json(r);
    fault_meta(c, o);
    return o.str();
}

void Emulator::Impl::restore(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"path", FType::str, true}, {"rev", FType::str, true}}, "", &d) ||
        !(d = rev_problem("rev", jget_str(a, "rev"))).empty())
        return err400(c, c.where + ": " + d);
    PathArg p;
    Resolve r = resolve(c, jget_str(a, "path"), PathKind::write, p, "path");
    if (r == Resolve::done)
        return;
    if (r == Resolve::malformed || (r == Resolve::ok && p.root))
        return lookup_error(*this, c, "path_lookup", "malformed_path");
    if (r == Resolve::not_found)
        return lookup_error(*this, c, "path_lookup", "not_found");
    for (const auto &comp : p.comps)
        if (Account::disallowed(comp))
            return write_error_at(*this, c, "path_write", WErr::disallowed_name);
    // A restore commits like any write; waiting for the lock lets the account change, so what
    // is there is looked at only once it is held.
    if (!commit_take(c))
        return commit_refused(c);
    const Revision *found = acct.history().find(jget_str(a, "rev"));
    if (!found)
        return route_error(c, 409, "invalid_revision", jtag("invalid_revision"));
    // Storing the file may forget old revisions, this one among them.
    const Revision rev = *found;
    const Node *existing = acct.find(p.comps);
    if (existing && existing->folder)
        return write_error_at(*this, c, "path_write", WErr::conflict_folder);
    const uint64_t freed = std::min(existing ? existing->size : 0, used());
    if (used() - freed + rev.size > limit())
        return write_error_at(*this, c, "path_write", WErr::insufficient_space);
    WErr e;
    Node *parent = acct.ensure_folders(p.comps, p.comps.size() - 1, e);
    if (!parent)
        return write_error_at(*this, c, "path_write",
                              e == WErr::conflict_file ? WErr::conflict_file_ancestor : e);
    // A deleted file comes back with its id; the links it had went with it.
    prune_links();
    Node *n = acct.store_file(parent, p.comps.back(), rev.data, rev.size, rev.hash,
                              rev.client_modified, rev.id);
    ok_json(c, meta_out(c, n, false));
}

} // namespace wfemu
