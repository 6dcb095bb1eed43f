// Listing: list_folder (also recursive) and its continue, get_latest_cursor, and the long poll of
// the notify listener.
//
// A cursor carries where its listing stands: in the first phase the keys from the listed folder
// down to the last item handed out, afterwards the change number and tombstone index up to which
// changes were reported. A page therefore costs its own entries (and a lookup by key), never a
// walk over the whole folder.
#include "emulator/internal.h"

#include <random>
#include <set>

namespace wfemu {

namespace {

struct Cursor {
    uint64_t epoch = 0;
    std::string folder; // id, "" for the root
    bool recursive = false;
    bool deleted = false;
    uint64_t limit = 2000;
    // The first phase hands out the folder's items; then `delta` pages report later changes.
    bool delta = false;
    // First phase: whether anything was handed out yet, and the keys from the folder down to the
    // last item handed out (empty: the listed folder itself, in a recursive listing).
    bool started = false;
    std::vector<std::string> after;
    // Changes with a greater number, and tombstones from this index on, are still to report.
    uint64_t seq = 0;
    uint64_t tomb = 0;
};

std::string encode_cursor(const Cursor &c) {
    std::string keys = "[";
    for (size_t i = 0; i < c.after.size(); ++i)
        keys += (i ? ", " : "") + jstr(c.after[i]);
    keys += "]";
    JObj o;
    o.u("e", c.epoch).s("f", c.folder).b("r", c.recursive).b("d", c.deleted).u("l", c.limit);
    o.b("x", c.delta).b("b", c.started).raw("a", keys).u("s", c.seq).u("t", c.tomb);
    std::string t = o.str();
    return base64url(reinterpret_cast<const unsigned char *>(t.data()), t.size());
}

bool decode_cursor(const std::string &s, Cursor &c) {
    std::string t = base64url_decode(s);
    if (t.empty())
        return false;
    JsonPtr j(cJSON_Parse(t.c_str()));
    if (!j || !cJSON_IsObject(j.get()) || !cJSON_GetObjectItem(j.get(), "e"))
        return false;
    c.epoch = jget_u64(j.get(), "e");
    c.folder = jget_str(j.get(), "f");
    c.recursive = jget_bool(j.get(), "r");
    c.deleted = jget_bool(j.get(), "d");
    c.limit = jget_u64(j.get(), "l", 2000);
    c.delta = jget_bool(j.get(), "x");
    c.started = jget_bool(j.get(), "b");
    c.seq = jget_u64(j.get(), "s");
    c.tomb = jget_u64(j.get(), "t");
    const cJSON *keys = cJSON_GetObjectItemCaseSensitive(j.get(), "a");
    if (!cJSON_IsArray(keys))
        return false;
    const cJSON *k;
    cJSON_ArrayForEach(k, keys) {
        if (!cJSON_IsString(k))
            return false;
        c.after.emplace_back(k->valuestring);
    }
    return c.limit >= 1 && c.limit <= 2000 && (c.recursive || c.after.size() <= 1);
}

std::string deleted_entry(const Tombstone &t) {
    JObj o;
    o.s(".tag", "deleted").s("name", t.name).s("path_lower", t.path_lower);
    o.s("path_display", t.path_display);
    return o.str();
}

bool under(const std::string &path_lower, const std::string &folder, bool recursive) {
    if (path_lower.size() <= folder.size() || path_lower.compare(0, folder.size(), folder) != 0 ||
        path_lower[folder.size()] != '/')
        return false;
    return recursive || path_lower.find('/', folder.size() + 1) == std::string::npos;
}

// The item after n in the listing of top: each folder is followed by its content (when
// recursive), items in key order.
const Node *successor(const Node *top, const Node *n, bool recursive) {
    if ((recursive || n == top) && n->folder && !n->children.empty())
        return n->children.begin()->second.get();
    while (n != top) {
        const Node *parent = n->parent;
        auto it = parent->children.upper_bound(n->key);
        if (it != parent->children.end())
            return it->second.get();
        n = parent;
    }
    return nullptr;
}

// The first item of top's listing that comes after the position `after` (see Cursor). Items
// removed since that position was handed out are passed over by key.
const Node *resume(const Node *top, const std::vector<std::string> &after, bool recursive) {
    std::vector<const Node *> chain{top};
    for (const auto &k : after) {
        const Node *n = chain.back();
        auto it = n->children.find(k);
        if (it == n->children.end())
            break;
        chain.push_back(it->second.get());
    }
    if (chain.size() == after.size() + 1)
        return successor(top, chain.back(), recursive);
    // The item at the position is gone: go on with the next key after it among its siblings,
    // then upwards.
    for (size_t level = chain.size(); level > 0; --level) {
        const Node *parent = chain[level - 1];
        auto it = parent->children.upper_bound(after[level - 1]);
        if (it != parent->children.end())
            return it->second.get();
    }
    return nullptr;
}

std::vector<std::string> keys_below(const Node *top, const Node *n) {
    std::vector<std::string> keys;
    for (; n && n != top; n = n->parent)
        keys.push_back(n->key);
    return {keys.rbegin(), keys.rend()};
}

// The live item at a lower-case path, looked up by key (path_lower is made of keys).
const Node *at_lower_path(const Node *root, const std::string &path_lower) {
    const Node *n = root;
    size_t p = 1;
    while (n && p <= path_lower.size()) {
        size_t e = path_lower.find('/', p);
        if (e == std::string::npos)
            e = path_lower.size();
        auto it = n->children.find(path_lower.substr(p, e - p));
        n = it == n->children.end() ? nullptr : it->second.get();
        p = e + 1;
    }
    return n;
}

} // namespace

// The deleted entries of a first listing (include_deleted): items under the folder that were
// gone when the listing began and have not come back, once each with their latest names. They
// follow the live ones on the last page, whose size limit they may exceed as the service's pages
// may.
static void add_deleted(Emulator::Impl &im, const Node *folder, const Cursor &cur,
                        std::vector<std::string> &items) {
    std::string base = im.acct.path_lower(folder);
    const auto &ts = im.acct.tombstones();
    std::set<std::string> seen;
    for (size_t i = std::min<size_t>(cur.tomb, ts.size()); i > 0; --i) {
        const Tombstone &t = ts[i - 1];
        if (under(t.path_lower, base, cur.recursive) && seen.insert(t.path_lower).second &&
            !at_lower_path(im.acct.root(), t.path_lower))
            items.push_back(deleted_entry(t));
    }
}

// A page of the first phase: up to `limit` items from the cursor's position on.
static bool first_page(Emulator::Impl &im, Ctx &c, const Node *folder, Cursor &cur,
                       std::vector<std::string> &items) {
    const Node *n = nullptr;
    if (!cur.started)
        n = cur.recursive && folder != im.acct.root() ? folder : successor(folder, folder, false);
    else
        n = resume(folder, cur.after, cur.recursive);
    const Node *last = nullptr;
    for (; n && items.size() < cur.limit; n = successor(folder, n, cur.recursive)) {
        items.push_back(im.meta_out(c, n, true));
        last = n;
    }
    if (last) {
        cur.started = true;
        cur.after = keys_below(folder, last);
    }
    if (n)
        return true;
    cur.delta = true;
    cur.started = false;
    cur.after.clear();
    if (cur.deleted)
        add_deleted(im, folder, cur, items);
    return false;
}

// A page of later changes: deleted entries and changed items under the folder in the order the
// changes were made (a removal before a change of the same number, as a move makes them).
static bool delta_page(Emulator::Impl &im, Ctx &c, const Node *folder, Cursor &cur,
                       std::vector<std::string> &items) {
    const std::string base = im.acct.path_lower(folder);
    const auto &ts = im.acct.tombstones();
    const auto &changed = im.acct.changes();
    size_t ti = std::min<size_t>(cur.tomb, ts.size());
    auto ni = changed.upper_bound(cur.seq);
    for (;;) {
        bool tomb_first = ti < ts.size() && (ni == changed.end() || ts[ti].seq <= ni->first);
        if (!tomb_first && ni == changed.end())
            break;
        bool match = tomb_first ? under(ts[ti].path_lower, base, cur.recursive)
                                : under(im.acct.path_lower(ni->second), base, cur.recursive);
        if (match && items.size() >= cur.limit)
            return true; // this change opens the next page
        if (tomb_first) {
            if (match)
                items.push_back(deleted_entry(ts[ti]));
            cur.tomb = ++ti;
        } else {
            if (match)
                items.push_back(im.meta_out(c, ni->second, true));
            cur.seq = ni->first;
            ++ni;
        }
    }
    cur.seq = im.acct.seq();
    cur.tomb = ts.size();
    return false;
}

static void page(Emulator::Impl &im, Ctx &c, const Node *folder, Cursor cur) {
    std::vector<std::string> items;
    bool has_more = false;
    if (c.has(FaultAction::empty_page))
        has_more = true;
    else if (!cur.delta)
        has_more = first_page(im, c, folder, cur, items);
    else
        has_more = delta_page(im, c, folder, cur, items);
    std::string body = "{\"entries\": [";
    for (size_t i = 0; i < items.size(); ++i)
        body += (i ? ", " : "") + items[i];
    body += "], \"cursor\": " + jstr(encode_cursor(cur)) +
            ", \"has_more\": " + (has_more ? "true" : "false") + "}";
    im.ok_json(c, body);
}

// The checks list_folder and get_latest_cursor share; false when an answer was written.
static bool new_cursor(Emulator::Impl &im, Ctx &c, cJSON *a, Cursor &cur, const Node *&folder) {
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
                      "", &d)) {
        im.err400(c, c.where + ": " + d);
        return false;
    }
    cur.limit = jget_u64(a, "limit", 2000);
    if (cur.limit < 1 || cur.limit > 2000) {
        im.err400(c, c.where + ": limit: " + std::to_string(cur.limit) +
                         " is not within range [1, 2000]");
        return false;
    }
    PathArg p;
    Resolve r = im.resolve_lookup(c, jget_str(a, "path"), PathKind::list, p);
    if (r == Resolve::done)
        return false;
    if (r == Resolve::not_found || !p.node) {
        lookup_error(im, c, "path", "not_found");
        return false;
    }
    if (!p.node->folder) {
        lookup_error(im, c, "path", "not_folder");
        return false;
    }
    folder = p.node;
    cur.epoch = im.cursor_epoch;
    cur.folder = p.node == im.acct.root() ? "" : p.node->id;
    cur.recursive = jget_bool(a, "recursive");
    cur.deleted = jget_bool(a, "include_deleted");
    cur.seq = im.acct.seq();
    cur.tomb = im.acct.tombstones().size();
    return true;
}

// Reads the cursor argument of continue and longpoll; false when an answer was written.
static bool read_cursor(Emulator::Impl &im, Ctx &c, cJSON *a, Cursor &cur) {
    std::string text = jget_str(a, "cursor");
    if (text.empty()) {
        im.err400(c, c.where + ": cursor: '' must be at least 1 characters, got 0");
        return false;
    }
    if (!decode_cursor(text, cur)) {
        im.err400(c, "Invalid \"cursor\" parameter: " + jstr(text));
        return false;
    }
    if (cur.epoch != im.cursor_epoch) {
        im.route_error(c, 409, "reset", jtag("reset"));
        return false;
    }
    return true;
}

void Emulator::Impl::list_folder(Ctx &c, cJSON *a) {
    Cursor cur;
    const Node *folder = nullptr;
    if (new_cursor(*this, c, a, cur, folder))
        page(*this, c, folder, cur);
}

void Emulator::Impl::latest_cursor(Ctx &c, cJSON *a) {
    Cursor cur;
    const Node *folder = nullptr;
    if (!new_cursor(*this, c, a, cur, folder))
        return;
    cur.delta = true;
    ok_json(c, "{\"cursor\": " + jstr(encode_cursor(cur)) + "}");
}

void Emulator::Impl::list_continue(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"cursor", FType::str, true}}, "", &d))
        return err400(c, c.where + ": " + d);
    Cursor cur;
    if (!read_cursor(*this, c, a, cur))
        return;
    const Node *folder = cur.folder.empty() ? acct.root() : acct.find_id(cur.folder);
    if (!folder || !folder->folder)
        return lookup_error(*this, c, "path", "not_found");
    page(*this, c, folder, cur);
}

// --- Long poll ---------------------------------------------------------------------------------

static std::string poll_answer(const Emulator::Impl &im, bool changes) {
    JObj o;
    o.b("changes", changes);
    if (im.poll_settings.backoff)
        o.u("backoff", im.poll_settings.backoff);
    return o.str();
}

void Emulator::Impl::longpoll(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"cursor", FType::str, true}, {"timeout", FType::uint}}, "", &d))
        return err400(c, c.where + ": " + d);
    uint64_t timeout = jget_u64(a, "timeout", 30);
    if (timeout < 30 || timeout > 480)
        return err400(c, c.where + ": timeout: " + std::to_string(timeout) +
                             " is not within range [30, 480]");
    Cursor cur;
    if (!read_cursor(*this, c, a, cur))
        return;
    const Node *folder = cur.folder.empty() ? acct.root() : acct.find_id(cur.folder);
    // A listing with pages left, or a folder that is gone, has something for continue at once.
    if (!cur.delta || !folder || !folder->folder)
        return ok_json(c, poll_answer(*this, true));
    double wait_s = static_cast<double>(timeout);
    if (poll_settings.jitter) {
        static thread_local std::mt19937 rng{std::random_device{}()};
        wait_s += std::uniform_real_distribution<double>(0.0, 90.0)(rng);
    }
    auto w = std::make_shared<PollWait>();
    w->folder = cur.folder;
    w->recursive = cur.recursive;
    w->seq = cur.seq;
    w->tomb = cur.tomb;
    w->epoch = cur.epoch;
    w->cursor_seq = cur.seq;
    // Bounded so that no scale can overflow the clock.
    double scaled_s = std::min(wait_s * opt.longpoll_scale, 1e6);
    w->deadline = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(static_cast<int64_t>(scaled_s * 1e6));
    c.poll = std::move(w);
}

// Whether something the poll waits for happened; moves the poll's position past the changes
// that do not concern it, so that each change is looked at once.
static bool poll_ready(Emulator::Impl &im, PollWait &w) {
    if (im.poll_settings.any_change && im.acct.seq() > w.cursor_seq)
        return true;
    const Node *folder = w.folder.empty() ? im.acct.root() : im.acct.find_id(w.folder);
    if (!folder || !folder->folder)
        return true;
    const std::string base = im.acct.path_lower(folder);
    const auto &ts = im.acct.tombstones();
    for (; w.tomb < ts.size(); ++w.tomb)
        if (under(ts[w.tomb].path_lower, base, w.recursive))
            return true;
    const auto &changed = im.acct.changes();
    for (auto it = changed.upper_bound(w.seq); it != changed.end(); ++it) {
        if (under(im.acct.path_lower(it->second), base, w.recursive))
            return true;
        w.seq = it->first;
    }
    return false;
}

void Emulator::Impl::wait_longpoll(Ctx &c, std::unique_lock<std::mutex> &lk) {
    PollWait &w = *c.poll;
    ++polls_waiting;
    for (;;) {
        if (stopping) {
            c.resp.drop_before = true;
            break;
        }
        if (w.epoch != cursor_epoch) {
            route_error(c, 409, "reset", jtag("reset"));
            break;
        }
        if (poll_ready(*this, w)) {
            ok_json(c, poll_answer(*this, true));
            break;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= w.deadline) {
            ok_json(c, poll_answer(*this, false));
            break;
        }
        // A client that gave up must not keep the thread until the timeout. Changes made in the
        // process without a request are seen at the next slice even if nobody signalled them.
        if (c.req.peer_gone && c.req.peer_gone()) {
            c.resp.drop_before = true;
            break;
        }
        change_cv.wait_until(lk, std::min(w.deadline, now + std::chrono::milliseconds(200)));
    }
    --polls_waiting;
}

void Emulator::Impl::notify_changes() {
    if (acct.seq() == notified_seq && cursor_epoch == notified_epoch)
        return;
    notified_seq = acct.seq();
    notified_epoch = cursor_epoch;
    change_cv.notify_all();
}

} // namespace wfemu
