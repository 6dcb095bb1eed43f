// Move and copy (one item or a batch), and deletes (one item, a whole folder, or a batch).
#include "emulator/internal.h"

namespace wfemu {

namespace {

std::string lower_of(const std::vector<std::string> &comps) {
    std::string pl;
    for (const auto &comp : comps)
        pl.append("/").append(fold_name(comp));
    return pl;
}

std::string display_of(const std::vector<std::string> &comps) {
    std::string pd;
    for (const auto &comp : comps)
        pd.append("/").append(comp);
    return pd;
}

// The item and everything under it.
uint64_t count_items(const Node *n) {
    uint64_t k = 1;
    for (const auto &[key, c] : n->children)
        k += count_items(c.get());
    return k;
}

uint64_t bytes_of(const Node *n) {
    uint64_t b = n->folder ? 0 : n->size;
    for (const auto &[key, c] : n->children)
        b += bytes_of(c.get());
    return b;
}

// inner is outer or lies inside it (lower-case paths).
bool within(const std::string &inner, const std::string &outer) {
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            inner[outer.size()] == '/');
}

bool nested(const std::string &a, const std::string &b) {
    return within(a, b) || within(b, a);
}

RouteFailure void_failure(const std::string &tag) {
    return {tag, jtag(tag)};
}

enum class Outcome { ok, failed, answered };

struct Relocation {
    std::string from, to; // the arguments as sent
    bool move = false, autorename = false;
    std::string prefix; // "entries[3]." in batches, for 400 texts
    PathArg from_arg, to_arg;
};

// Checks both paths of a relocation (a 400 is written for a path that is not of the pattern).
bool resolve_both(Emulator::Impl &im, Ctx &c, Relocation &rl, Resolve &rf, Resolve &rt) {
    rf = im.resolve(c, rl.from, PathKind::write_or_id, rl.from_arg, rl.prefix + "from_path");
    if (rf == Resolve::done)
        return false;
    rt = im.resolve(c, rl.to, PathKind::write_or_id, rl.to_arg, rl.prefix + "to_path");
    return rt != Resolve::done;
}

// Looks both paths up again, as the account stands now (after earlier entries of a batch, or a
// wait for the account's lock).
bool resolve_again(Emulator::Impl &im, Ctx &c, Relocation &rl, Resolve &rf, Resolve &rt) {
    rl.from_arg = PathArg();
    rl.to_arg = PathArg();
    return resolve_both(im, c, rl, rf, rt);
}

// The relocation of the paths in entry (the call's own arguments, or one entry of a batch), with
// the call's autorename.
Relocation relocation_of(const cJSON *entry, const cJSON *call, bool move, std::string prefix) {
    Relocation rl;
    rl.from = jget_str(entry, "from_path");
    rl.to = jget_str(entry, "to_path");
    rl.move = move;
    rl.autorename = jget_bool(call, "autorename");
    rl.prefix = std::move(prefix);
    return rl;
}

// Everything that can refuse a relocation, in the order the service reports it; sets *parent to
// the existing folder the item goes into (null when folders are still to be made) and *name.
bool relocation_refused(Emulator::Impl &im, const Relocation &rl, Resolve rf, Resolve rt,
                        RouteFailure &f, Node **parent, std::string *name) {
    const PathArg &from = rl.from_arg, &to = rl.to_arg;
    if (rf == Resolve::malformed || (rf == Resolve::ok && from.root))
        return f = lookup_failure("from_lookup", "malformed_path"), true;
    if (rf == Resolve::not_found || !from.node)
        return f = lookup_failure("from_lookup", "not_found"), true;
    if (rt != Resolve::ok || to.root)
        return f = write_failure("to", WErr::malformed), true;
    // The very same argument twice; a different spelling of the same item (a case-only rename)
    // is not refused (see relocate_one).
    if (rl.from == rl.to)
        return f = void_failure("duplicated_or_nested_paths"), true;
    std::string from_lower = im.acct.path_lower(from.node), to_lower = lower_of(to.comps);
    if (from.node->folder && to_lower != from_lower && within(to_lower, from_lower))
        return f = void_failure("cant_move_folder_into_itself"), true;
    for (const auto &comp : to.comps)
        if (Account::disallowed(comp))
            return f = write_failure("to", WErr::disallowed_name), true;
    // Walk to the destination folder without making anything: a refused call changes nothing.
    Node *p = im.acct.root();
    for (size_t i = 0; p && i + 1 < to.comps.size(); ++i) {
        auto it = p->children.find(fold_name(to.comps[i]));
        if (it == p->children.end())
            p = nullptr;
        else if (!it->second->folder)
            return f = write_failure("to", WErr::conflict_file_ancestor), true;
        else
            p = it->second.get();
    }
    *parent = p;
    *name = to.comps.back();
    if (p) {
        auto it = p->children.find(fold_name(*name));
        if (it != p->children.end() && !rl.autorename) {
            WErr e = it->second->folder ? WErr::conflict_folder : WErr::conflict_file;
            return f = write_failure("to", e), true;
        }
        if (it != p->children.end())
            *name = im.acct.free_name(p, *name);
    }
    if (count_items(from.node) > im.relocation_file_limit)
        return f = void_failure("too_many_files"), true;
    if (!rl.move && im.used() + bytes_of(from.node) > im.limit())
        return f = void_failure("insufficient_quota"), true;
    return false;
}

// Carries out one move or copy whose paths resolve_both() accepted. On success *metadata is the
// item at its new place (a Metadata with ".tag").
Outcome relocate_one(Emulator::Impl &im, Ctx &c, Relocation &rl, Resolve rf, Resolve rt,
                     RouteFailure &f, std::string *metadata) {
    Node *from = rl.from_arg.node;
    // Another spelling of the item's own path: the service answers success and keeps the name
    // as it was, and later listings report nothing.
    if (rl.move && rf == Resolve::ok && rt == Resolve::ok && from && rl.to_arg.node == from &&
        rl.from != rl.to) {
        JObj o = im.acct.meta_json(from, true);
        im.fault_meta(c, o);
        *metadata = o.str();
        return Outcome::ok;
    }
    Node *parent = nullptr;
    std::string name;
    if (relocation_refused(im, rl, rf, rt, f, &parent, &name))
        return Outcome::failed;
    const std::vector<std::string> &comps = rl.to_arg.comps;
    if (!parent) {
        WErr e;
        parent = im.acct.ensure_folders(comps, comps.size() - 1, e);
        if (!parent)
            return f = write_failure("to", e), Outcome::failed;
    }
    Node *n = rl.move ? im.acct.move(from, parent, name) : im.acct.copy(from, parent, name);
    JObj o = im.acct.meta_json(n, true);
    // The answer spells the ancestors as the call did, whatever their stored casing.
    std::vector<std::string> shown(comps.begin(), comps.end() - 1);
    shown.push_back(name);
    o.s("path_display", display_of(shown));
    im.fault_meta(c, o);
    *metadata = o.str();
    return Outcome::ok;
}

const std::vector<FSpec> kRelocationFields = {{"from_path", FType::str, true},
                                              {"to_path", FType::str, true},
                                              {"allow_shared_folder", FType::boolean},
                                              {"autorename", FType::boolean},
                                              {"allow_ownership_transfer", FType::boolean}};

// One delete; on success *metadata is the item as it was (a Metadata with ".tag").
Outcome delete_one(Emulator::Impl &im, Ctx &c, const cJSON *a, const std::string &prefix,
                   RouteFailure &f, std::string *metadata) {
    PathArg p;
    Resolve r = im.resolve(c, jget_str(a, "path"), PathKind::write_or_id, p, prefix + "path");
    if (r == Resolve::done)
        return Outcome::answered;
    if (r == Resolve::malformed || (r == Resolve::ok && p.root))
        return f = lookup_failure("path_lookup", "malformed_path"), Outcome::failed;
    if (r == Resolve::not_found || !p.node)
        return f = lookup_failure("path_lookup", "not_found"), Outcome::failed;
    std::string parent_rev = jget_str(a, "parent_rev");
    if (!parent_rev.empty()) {
        // parent_rev is for files only.
        if (p.node->folder)
            return f = lookup_failure("path_lookup", "not_file"), Outcome::failed;
        if (p.node->rev != parent_rev)
            return f = write_failure("path_write", WErr::conflict_file), Outcome::failed;
    }
    if (count_items(p.node) > im.delete_file_limit)
        return f = void_failure("too_many_files"), Outcome::failed;
    *metadata = im.meta_out(c, p.node, true);
    im.acct.remove(p.node);
    return Outcome::ok;
}

// Keeps a finished job's answer for its check route and returns the job's id.
std::string new_job(Emulator::Impl &im, bool relocation, const std::string &answer) {
    // A long demo run must not keep every answer.
    if (im.batch_jobs.size() >= 10000)
        im.batch_jobs.clear();
    std::string id = "dbjid:" + random_token(33);
    im.batch_jobs[id] = {relocation, answer};
    return id;
}

// The check route of a batch: the kept answer, or invalid_async_job_id for an id that is not a
// job of that kind.
void check_job(Emulator::Impl &im, Ctx &c, const cJSON *a, bool relocation) {
    std::string d;
    if (!check_fields(a, {{"async_job_id", FType::str, true}}, "", &d))
        return im.err400(c, c.where + ": " + d);
    auto it = im.batch_jobs.find(jget_str(a, "async_job_id"));
    if (it == im.batch_jobs.end() || it->second.first != relocation)
        return im.route_error(c, 409, "invalid_async_job_id", jtag("invalid_async_job_id"));
    im.ok_json(c, it->second.second);
}

std::string launched(const std::string &id) {
    return "{\".tag\": \"async_job_id\", \"async_job_id\": " + jstr(id) + "}";
}

} // namespace

void Emulator::set_file_limits(uint64_t relocation, uint64_t deletion) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->relocation_file_limit = relocation;
    m_impl->delete_file_limit = deletion;
}

void Emulator::Impl::relocate(Ctx &c, cJSON *a, bool move) {
    std::string d;
    if (!check_fields(a, kRelocationFields, "", &d))
        return err400(c, c.where + ": " + d);
    Relocation rl = relocation_of(a, a, move, "");
    Resolve rf, rt;
    if (!resolve_both(*this, c, rl, rf, rt))
        return;
    if (!commit_take(c))
        return commit_refused(c);
    if (c.commit_held && !resolve_again(*this, c, rl, rf, rt))
        return;
    RouteFailure f;
    std::string meta;
    if (relocate_one(*this, c, rl, rf, rt, f, &meta) == Outcome::failed)
        return route_error(c, 409, f.chain, f.json);
    ok_json(c, "{\"metadata\": " + meta + "}");
}

void Emulator::Impl::relocate_batch(Ctx &c, cJSON *a, bool move) {
    std::vector<FSpec> fields = {{"entries", FType::list, true}, {"autorename", FType::boolean}};
    if (move)
        fields.push_back({"allow_ownership_transfer", FType::boolean});
    std::string d;
    if (!check_fields(a, fields, "", &d))
        return err400(c, c.where + ": " + d);
    const cJSON *entries = cJSON_GetObjectItemCaseSensitive(a, "entries");
    int count = cJSON_GetArraySize(entries);
    if (count < 1 || count > 1000)
        return err400(c, c.where + ": entries: list must have between 1 and 1000 items, got " +
                             std::to_string(count));
    // Every entry is checked before anything moves, so that a 400 leaves the account as it was.
    std::vector<Relocation> all;
    int i = 0;
    for (const cJSON *e = entries->child; e; e = e->next, ++i) {
        const std::string prefix = "entries[" + std::to_string(i) + "].";
        if (!check_fields(e, {{"from_path", FType::str, true}, {"to_path", FType::str, true}},
                          prefix, &d))
            return err400(c, c.where + ": " + d);
        Relocation rl = relocation_of(e, a, move, prefix);
        Resolve rf, rt;
        if (!resolve_both(*this, c, rl, rf, rt))
            return;
        all.push_back(std::move(rl));
    }
    // Paths as they were when the call came, to find entries that touch each other.
    std::vector<std::pair<std::string, std::string>> spans;
    for (const auto &rl : all)
        spans.emplace_back(rl.from_arg.node ? acct.path_lower(rl.from_arg.node)
                                            : lower_of(rl.from_arg.comps),
                           lower_of(rl.to_arg.comps));
    std::string out = "{\".tag\": \"complete\", \"entries\": [";
    for (size_t k = 0; k < all.size(); ++k) {
        RouteFailure f;
        std::string meta;
        bool clash = false;
        for (size_t j = 0; j < k; ++j)
            for (const std::string &mine : {spans[k].first, spans[k].second})
                for (const std::string &theirs : {spans[j].first, spans[j].second})
                    clash = clash || (!mine.empty() && !theirs.empty() && nested(mine, theirs));
        Outcome o = Outcome::failed;
        // Each entry commits on its own: one that cannot get the account's lock fails alone.
        bool busy = false;
        if (clash) {
            f = void_failure("duplicated_or_nested_paths");
        } else if (!commit_take(c)) {
            busy = true;
        } else {
            Resolve rf, rt;
            if (!resolve_again(*this, c, all[k], rf, rt))
                return;
            o = relocate_one(*this, c, all[k], rf, rt, f, &meta);
        }
        commit_release(c);
        out += k ? ", " : "";
        if (o == Outcome::ok)
            out += "{\".tag\": \"success\", \"success\": " + meta + "}";
        else if (busy)
            out +=
                "{\".tag\": \"failure\", \"failure\": " + jtag("too_many_write_operations") + "}";
        else
            out += "{\".tag\": \"failure\", \"failure\": {\".tag\": \"relocation_error\", "
                   "\"relocation_error\": " +
                   f.json + "}}";
    }
    ok_json(c, launched(new_job(*this, true, out + "]}")));
}

void Emulator::Impl::relocate_check(Ctx &c, cJSON *a) {
    check_job(*this, c, a, true);
}

void Emulator::Impl::delete_v2(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"path", FType::str, true}, {"parent_rev", FType::str}}, "", &d))
        return err400(c, c.where + ": " + d);
    // The path's form is checked before the commit waits; delete_one looks it up after.
    PathArg p;
    if (resolve(c, jget_str(a, "path"), PathKind::write_or_id, p, "path") == Resolve::done)
        return;
    if (!commit_take(c))
        return commit_refused(c);
    RouteFailure f;
    std::string meta;
    Outcome o = delete_one(*this, c, a, "", f, &meta);
    if (o == Outcome::answered)
        return;
    if (o == Outcome::failed)
        return route_error(c, 409, f.chain, f.json);
    ok_json(c, "{\"metadata\": " + meta + "}");
}

void Emulator::Impl::delete_batch(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"entries", FType::list, true}}, "", &d))
        return err400(c, c.where + ": " + d);
    const cJSON *entries = cJSON_GetObjectItemCaseSensitive(a, "entries");
    int count = cJSON_GetArraySize(entries);
    if (count > 1000)
        return err400(c, c.where + ": entries: list must have at most 1000 items, got " +
                             std::to_string(count));
    int i = 0;
    for (const cJSON *e = entries->child; e; e = e->next, ++i) {
        std::string pre = "entries[" + std::to_string(i) + "].";
        PathArg p;
        if (!check_fields(e, {{"path", FType::str, true}, {"parent_rev", FType::str}}, pre, &d))
            return err400(c, c.where + ": " + d);
        if (resolve(c, jget_str(e, "path"), PathKind::write_or_id, p, pre + "path") ==
            Resolve::done)
            return;
    }
    std::string out = "{\".tag\": \"complete\", \"entries\": [";
    i = 0;
    for (const cJSON *e = entries->child; e; e = e->next, ++i) {
        RouteFailure f;
        std::string meta;
        // Each entry commits on its own: one that cannot get the account's lock fails alone.
        Outcome o = Outcome::failed;
        if (!commit_take(c))
            f = void_failure("too_many_write_operations");
        else
            o = delete_one(*this, c, e, "entries[" + std::to_string(i) + "].", f, &meta);
        commit_release(c);
        if (o == Outcome::answered)
            return;
        out += i ? ", " : "";
        if (o == Outcome::ok)
            out += "{\".tag\": \"success\", \"metadata\": " + meta + "}";
        else
            out += "{\".tag\": \"failure\", \"failure\": " + f.json + "}";
    }
    ok_json(c, launched(new_job(*this, false, out + "]}")));
}

void Emulator::Impl::delete_check(Ctx &c, cJSON *a) {
    check_job(*this, c, a, false);
}

} // namespace wfemu
