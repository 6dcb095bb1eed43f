// Download, upload and upload sessions.
#include "emulator/internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace wfemu {

namespace {

// The limit for the body of one request: 150 MiB, or 157,286,400 bytes.
constexpr uint64_t kMaxCall = 150ull << 20;
// The limit for a whole session: 2 TiB less 4 MiB, one hash block.
constexpr uint64_t kMaxSession = (1ull << 41) - (1ull << 22);

// A commit's arguments after parsing. rev is filled only for mode 2, and client_modified stays 0
// when the client sends no time.
struct Commit {
    std::string path;
    int mode = 0; // 0 add, 1 overwrite, 2 update
    std::string rev;
    bool autorename = false, strict = false;
    int64_t client_modified = 0;
};

// The mode is of type any because it may be a bare string or an object with a tag; parse_commit
// sorts that out. mute and property_groups are checked for type but not read.
const std::vector<FSpec> kCommitFields = {
    {"path", FType::str, true},         {"mode", FType::any},     {"autorename", FType::boolean},
    {"client_modified", FType::str},    {"mute", FType::boolean}, {"property_groups", FType::list},
    {"strict_conflict", FType::boolean}};

const std::vector<FSpec> kCursorFields = {{"session_id", FType::str, true},
                                          {"offset", FType::uint, true}};

// Reads a CommitInfo; false with the 400 detail in *detail.
bool parse_commit(const cJSON *o, const std::string &prefix, Commit &out, std::string *detail) {
    out.path = jget_str(o, "path");
    out.autorename = jget_bool(o, "autorename");
    out.strict = jget_bool(o, "strict_conflict");
    // A missing or null mode means "add". Otherwise the tag comes from the string itself or from
    // the object's ".tag".
    const cJSON *m = cJSON_GetObjectItemCaseSensitive(o, "mode");
    std::string tag = "add";
    if (cJSON_IsString(m)) {
        tag = m->valuestring;
        // As a bare string, "update" has no place for the revision it needs, so only the object
        // form can carry it.
        if (tag == "update") {
            *detail = prefix + "mode: tag 'update' requires a value";
            return false;
        }
    } else if (cJSON_IsObject(m)) {
        tag = jget_str(m, ".tag");
        if (tag == "update") {
            out.rev = jget_str(m, "update");
            // A revision needs at least nine lowercase hex digits. A shorter one is refused with
            // the same pattern message.
            if (out.rev.size() < 9 ||
                out.rev.find_first_not_of("0123456789abcdef") != std::string::npos) {
                *detail =
                    prefix + "mode.update: '" + out.rev + "' did not match pattern '[0-9a-f]+'";
                return false;
            }
        }
    } else if (m && !cJSON_IsNull(m)) {
        *detail = prefix + "mode: expected union, got " + json_type_name(m);
        return false;
    }
    if (tag == "add")
        out.mode = 0;
    else if (tag == "overwrite")
        out.mode = 1;
    else if (tag == "update")
        out.mode = 2;
    else {
        *detail = prefix + "mode: unknown tag '" + tag + "'";
        return false;
    }
    std::string cm = jget_str(o, "client_modified");
    // An absent or empty time is skipped and leaves client_modified at 0.
    if (!cm.empty() && !parse_time(cm, out.client_modified)) {
        *detail = prefix + "client_modified: time data '" + cm +
                  "' does not match format '%Y-%m-%dT%H:%M:%SZ'";
        return false;
    }
    return true;
}

// Checks the cursor and commit of a finish argument and reads the commit; false with the 400
// detail in *detail.
bool parse_finish(const cJSON *o, const std::string &prefix, Commit &out, std::string *detail) {
    const cJSON *commit = cJSON_GetObjectItemCaseSensitive(o, "commit");
    // The && chain matters: the commit is read only after its fields have passed, and detail holds
    // the first failure.
    return check_fields(cJSON_GetObjectItemCaseSensitive(o, "cursor"), kCursorFields,
                        prefix + "cursor.", detail) &&
           check_fields(commit, kCommitFields, prefix + "commit.", detail) &&
           parse_commit(commit, prefix + "commit.", out, detail);
}

// The name the service gives the copy an update-mode write makes when the file changed since the
// revision the client had: "<stem> (conflicted copy).<ext>", then numbered when that is taken.
std::string conflicted_name(const Node *parent, const std::string &name) {
    // A dot in first place is part of the name, so ".profile" has no extension and the suffix goes
    // at its end.
    size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos)
        dot = name.size();
    std::string stem = name.substr(0, dot), ext = name.substr(dot);
    // The first try has no number. For "a.txt" the candidates are "a (conflicted copy).txt", then
    // "a (conflicted copy 1).txt" and so on, until one is free.
    for (int k = 0;; ++k) {
        std::string cand = stem + " (conflicted copy";
        if (k) {
            cand += ' ';
            cand += std::to_string(k);
        }
        cand += ')';
        cand += ext;
        // Children are keyed by folded name, so the candidate must be folded as well or a clash in
        // another spelling would be missed.
        if (!parent->children.count(fold_name(cand)))
            return cand;
    }
}

// Writes the file of a commit. Returns the stored (or unchanged identical) item, or null with e.
// Null data stands for `size` zero bytes.
Node *commit_file(Emulator::Impl &im, const std::vector<std::string> &comps, const Commit &cm,
                  std::shared_ptr<const std::string> data, uint64_t size,
                  const std::string &known_hash, WErr &e) {
    e = WErr::ok;
    // No components means that there is no file to name. finish_batch uses this: it clears the
    // components of a path that did not resolve, and the entry fails here as malformed.
    if (comps.empty()) {
        e = WErr::malformed;
        return nullptr;
    }
    std::string name = comps.back();
    if (Account::disallowed(name)) {
        e = WErr::disallowed_name;
        return nullptr;
    }
    // A hash the caller already has saves reading the data again. Null data has no bytes to read,
    // so its hash is derived from the size.
    std::string hash = !known_hash.empty() ? known_hash
                       : data              ? content_hash(*data)
                                           : zero_hash(size);
    Account &acct = im.acct;
    Node *parent = acct.ensure_folders(comps, comps.size() - 1, e);
    if (!parent) {
        // ensure_folders reports a file in the way as conflict_file, but here that file stands
        // where a parent folder is needed, which has an error of its own.
        if (e == WErr::conflict_file)
            e = WErr::conflict_file_ancestor;
        return nullptr;
    }
    auto it = parent->children.find(fold_name(name));
    Node *existing = it == parent->children.end() ? nullptr : it->second.get();
    uint64_t freed = 0;
    // A file does not replace a folder in any mode. With autorename it gets another name,
    // otherwise the write is a conflict.
    if (existing && existing->folder) {
        if (!cm.autorename) {
            e = WErr::conflict_folder;
            return nullptr;
        }
        name = cm.mode == 2 ? conflicted_name(parent, name) : acct.free_name(parent, name);
    } else if (existing) {
        // Identical content is no conflict and writes nothing, unless strict.
        if (existing->hash == hash && !cm.strict)
            return existing;
        // Overwrite replaces whatever revision is stored; update does so only if the client knew
        // the current one. If the client had r1 and the file is now at r2, the write becomes a
        // renamed copy or a conflict.
        bool replace = cm.mode == 1 || (cm.mode == 2 && existing->rev == cm.rev);
        if (replace) {
            // The stored spelling is kept, as the request's name may differ from it and still fold
            // to the same key. The old size is noted because its space becomes free.
            name = existing->name;
            freed = existing->size;
        } else if (cm.autorename) {
            name = cm.mode == 2 ? conflicted_name(parent, name) : acct.free_name(parent, name);
        } else {
            e = WErr::conflict_file;
            return nullptr;
        }
    } else if (cm.mode == 2 && cm.strict && !cm.autorename) {
        e = WErr::conflict_file;
        return nullptr;
    }
    // Space freed by a replaced file counts. With 90 used of 100, replacing a file of 30 by one of
    // 35 gives 95 and fits. The min keeps the unsigned subtraction from wrapping.
    if (im.used() - std::min(freed, im.used()) + size > im.limit()) {
        e = WErr::insufficient_space;
        return nullptr;
    }
    return acct.store_file(parent, name, std::move(data), size, hash, cm.client_modified);
}

// Session digests and concurrent offsets are counted in blocks of 4 MiB. A change to the constant
// stops the build here.
static_assert(kHashBlock == 4u << 20, "the content hash's block size");

// An empty string counts as all zero, so in session_add an empty body takes the counting path and
// adds nothing.
bool all_zero(const std::string &bytes) {
    // Compared a block at a time: uploads of several GiB pass through here.
    static const std::string zeros(1u << 16, '\0');
    for (size_t at = 0; at < bytes.size(); at += zeros.size()) {
        const size_t n = std::min(zeros.size(), bytes.size() - at);
        if (std::memcmp(bytes.data() + at, zeros.data(), n) != 0)
            return false;
    }
    return true;
}

// Hashed once, on first use, and then kept, so a long run of zeros costs one block hash in total.
const std::string &zero_block_digest() {
    static const std::string digest =
        block_digest(std::string(kHashBlock, '\0').data(), kHashBlock);
    return digest;
}

// Adds a request body to a session. The body's own block digests are the session's when the
// session so far ends on a block boundary (always, for chunks of whole blocks); otherwise the
// blocks completed now are hashed here. The body is moved, not copied, into an empty session.
void session_add(UploadSession &s, HttpRequest &req) {
    // As long as only zero bytes have arrived they are counted in s.zeros, not stored. After 10
    // MiB of zeros, data is still empty, digested is 8 MiB and digests holds two block digests.
    if (s.data.empty() && all_zero(req.body)) {
        s.zeros += req.body.size();
        while (s.zeros - s.digested >= kHashBlock) {
            s.digests += zero_block_digest();
            s.digested += kHashBlock;
        }
        return;
    }
    // The first body with other content turns the counted zeros into real bytes. From then on
    // zeros is 0 and data holds everything. The digests made so far stay valid because the bytes
    // they cover are the same.
    if (s.zeros > 0) {
        s.data.assign(s.zeros, '\0');
        s.zeros = 0;
    }
    const uint64_t before = s.data.size();
    if (s.data.empty()) {
        s.data = std::move(req.body);
    } else {
        // Growing four-fold instead of two-fold copies and faults in far fewer bytes on the way
        // to a large file; the part of the reserve never written costs no memory.
        const size_t need = s.data.size() + req.body.size();
        if (need > s.data.capacity()) {
            // The larger reserve only saves later copying. If memory for it is refused, the exact
            // size is tried before the request fails.
            try {
                s.data.reserve(std::max<size_t>(need, 4 * s.data.capacity()));
            } catch (const std::bad_alloc &) {
                s.data.reserve(need);
            }
        }
        s.data.append(req.body);
    }
    // The body's digests fit only if its first byte starts a block of the session and everything
    // before it has been digested. After a 3 MiB chunk the blocks of the next body lie
    // differently, so they can't be used.
    if (req.digested && before == s.digested && before % kHashBlock == 0) {
        // Takes whole blocks only, at 32 bytes per digest. A 10 MiB body gives two, or 64 bytes;
        // the digest of its short last block is left out, because a later append may fill that
        // block.
        uint64_t whole = (s.data.size() - before) / kHashBlock;
        s.digests.append(req.block_digests, 0, whole * 32);
        s.digested += whole * kHashBlock;
    }
    // Hashes the blocks that have become complete but have no digest yet. With 3 MiB stored and 6
    // MiB added, two blocks are hashed and 1 MiB waits. Afterwards less than one block is
    // undigested, which session_hash relies on.
    while (s.data.size() - s.digested >= kHashBlock) {
        s.digests += block_digest(s.data.data() + s.digested, kHashBlock);
        s.digested += kHashBlock;
    }
}

// The content hash of everything in the session: the kept digests and the short last block.
std::string session_hash(const UploadSession &s) {
    // True for an empty session, for one that ends on a block boundary, and for one joined by
    // concurrent_ready, whose digests already include the short last block.
    if (s.size() == s.digested)
        return hash_of_digests(s.digests);
    // The session is still only a count of zeros, so its short tail is made up here just for
    // hashing.
    if (s.data.empty())
        return hash_of_digests(
            s.digests +
            block_digest(std::string(s.zeros - s.digested, '\0').data(), s.zeros - s.digested));
    return hash_of_digests(s.digests +
                           block_digest(s.data.data() + s.digested, s.data.size() - s.digested));
}

// Reads session_type ("sequential" by default); false with the 400 detail.
bool session_type(const cJSON *a, bool &concurrent, std::string *detail) {
    const cJSON *t = cJSON_GetObjectItemCaseSensitive(a, "session_type");
    // concurrent is not touched when the field is absent or null, so the caller must set it to
    // false beforehand.
    if (!t || cJSON_IsNull(t))
        return true;
    std::string tag = cJSON_IsString(t) ? t->valuestring : jget_str(t, ".tag");
    if (!cJSON_IsString(t) && !cJSON_IsObject(t)) {
        *detail = "session_type: expected union, got " + std::string(json_type_name(t));
        return false;
    }
    if (tag != "sequential" && tag != "concurrent") {
        *detail = "session_type: unknown tag '" + tag + "'";
        return false;
    }
    concurrent = tag == "concurrent";
    return true;
}

// An append to a concurrent session: a piece at a multiple of the block size, of whole blocks
// unless it is the closing one, in any order. A piece sent again (a retry) replaces itself.
void concurrent_append(Emulator::Impl &im, Ctx &c, const cJSON *a, UploadSession &s) {
    const cJSON *cur = cJSON_GetObjectItemCaseSensitive(a, "cursor");
    uint64_t offset = jget_u64(cur, "offset");
    uint64_t size = c.req.body.size();
    bool close = jget_bool(a, "close");
    auto refuse = [&](const char *tag) { im.route_error(c, 409, tag, jtag(tag)); };
    if (size > kMaxCall)
        return refuse("payload_too_large");
    std::string want = jget_str(a, "content_hash");
    if (!want.empty() && want != c.body_hash())
        return refuse("content_hash_mismatch");
    if (s.closed && (close || offset >= s.close_offset))
        return refuse("closed");
    if (offset % kHashBlock)
        return refuse("concurrent_session_invalid_offset");
    if (!close && size % kHashBlock)
        return refuse("concurrent_session_invalid_data_size");
    if (offset > kMaxSession || size > kMaxSession - offset)
        return refuse("too_large");
    // Pieces may not overlap one another, nor reach past where the closing piece ends the file.
    for (const auto &[at, piece] : s.pieces) {
        uint64_t end = at + piece.size();
        bool overlap = at != offset && offset < end && at < offset + size;
        if (overlap || (close && at > offset))
            return refuse("concurrent_session_invalid_offset");
    }
    if (s.closed && offset + size > s.close_offset)
        return refuse("concurrent_session_invalid_offset");
    UploadSession::Piece &p = s.pieces[offset];
    p.zeros = !c.req.body.empty() && all_zero(c.req.body) ? size : 0;
    p.data = p.zeros ? std::string() : std::move(c.req.body);
    if (c.req.digested) {
        p.digests = std::move(c.req.block_digests);
    } else {
        p.digests.clear();
        for (uint64_t o = 0; o < size; o += kHashBlock) {
            const uint64_t n = std::min<uint64_t>(kHashBlock, size - o);
            p.digests += p.zeros ? (n == kHashBlock ? zero_block_digest()
                                                    : block_digest(std::string(n, '\0').data(), n))
                                 : block_digest(p.data.data() + o, n);
        }
    }
    if (close) {
        s.closed = true;
        s.close_offset = offset;
    }
    im.ok_json(c, "null");
}

// Whether a concurrent session can be finished: no data in the finish, closed, no holes. Then
// its pieces become the session's data and digests, as for a sequential one.
bool concurrent_ready(UploadSession &s, const HttpRequest *body, std::string &chain,
                      std::string &err) {
    auto refuse = [&](const char *tag) {
        chain = tag;
        err = jtag(tag);
        return false;
    };
    if (body && !body->body.empty())
        return refuse("concurrent_session_data_not_allowed");
    if (!s.closed)
        return refuse("concurrent_session_not_closed");
    uint64_t expect = 0;
    bool zeros = true;
    for (const auto &[at, piece] : s.pieces) {
        if (at != expect)
            return refuse("concurrent_session_missing_data");
        expect = at + piece.size();
        zeros = zeros && piece.data.empty();
    }
    if (expect < s.close_offset || s.pieces.empty())
        return refuse("concurrent_session_missing_data");
    std::string data, digests;
    if (!zeros)
        data.reserve(expect);
    for (auto &[at, piece] : s.pieces) {
        digests += piece.digests;
        if (zeros)
            continue;
        if (piece.zeros)
            data.append(piece.zeros, '\0');
        else
            data.append(piece.data);
    }
    // A file of zeros only stays a count, as a sequential session keeps it.
    s.zeros = zeros ? expect : 0;
    // From here on it is an ordinary closed session holding the whole file, so that a finish
    // refused for its path can be tried again.
    s.pieces.clear();
    s.concurrent = false;
    s.closed = true;
    s.data = std::move(data);
    s.digests = std::move(digests);
    s.digested = expect;
    return true;
}

// The answer to a download of one revision's bytes: its metadata in Dropbox-API-Result, the
// whole file or the range asked for.
void send_file(Ctx &c, const std::string &rev, const std::string &result,
               std::shared_ptr<const std::string> data, uint64_t size) {
    std::string etag = "W/\"" + rev + "\"";
    HttpResponse &resp = c.resp;
    resp.set_header("ETag", etag);
    if (c.req.header("If-None-Match") == etag) {
        resp.status = 304;
        resp.set_header("Content-Type", "application/json");
        return;
    }
    if (const Fault *f = c.get(FaultAction::replace_result))
        resp.set_header("Dropbox-API-Result", f->body);
    else if (!c.has(FaultAction::omit_result))
        resp.set_header("Dropbox-API-Result", ascii_json(result));
    resp.set_header("Content-Type", "application/octet-stream");
    resp.set_header("Accept-Ranges", "bytes");
    resp.use_source = true;
    resp.source.data = std::move(data);
    resp.source.offset = 0;
    resp.source.length = size;
    resp.status = 200;

    std::string range = c.req.header("Range");
    if (range.rfind("bytes=", 0) != 0 || range.find(',') != std::string::npos ||
        c.has(FaultAction::range_ignore))
        return;
    std::string spec = range.substr(6);
    size_t dash = spec.find('-');
    if (dash == std::string::npos)
        return;
    std::string s1 = spec.substr(0, dash), s2 = spec.substr(dash + 1);
    auto digits = [](const std::string &s) {
        return !s.empty() && s.size() <= 18 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    uint64_t start, end;
    if (s1.empty()) {
        if (!digits(s2))
            return;
        uint64_t k = std::stoull(s2);
        if (k == 0 || size == 0)
            start = size; // unsatisfiable
        else
            start = k >= size ? 0 : size - k;
        end = size ? size - 1 : 0;
    } else {
        if (!digits(s1) || (!s2.empty() && !digits(s2)))
            return;
        start = std::stoull(s1);
        end = s2.empty() ? (size ? size - 1 : 0) : std::stoull(s2);
        if (!s2.empty() && end < start)
            return;
        if (size && end >= size)
            end = size - 1;
    }
    if (start >= size) {
        resp.status = 416;
        resp.set_header("Content-Range", "bytes */" + std::to_string(size));
        resp.use_source = false;
        resp.body.clear();
        return;
    }
    if (const Fault *f = c.get(FaultAction::range_shift)) {
        int64_t s = static_cast<int64_t>(start) + f->shift;
        s = std::max<int64_t>(0, std::min<int64_t>(s, static_cast<int64_t>(size) - 1));
        uint64_t len = end - start;
        start = static_cast<uint64_t>(s);
        end = std::min(size - 1, start + len);
    }
    resp.status = 206;
    resp.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) +
                                         "/" + std::to_string(size));
    resp.source.offset = start;
    resp.source.length = end - start + 1;
}

} // namespace

void Emulator::Impl::download(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"path", FType::str, true}, {"rev", FType::str}}, "", &d))
        return err400(c, c.where + ": " + d);
    const std::string raw = jget_str(a, "path");
    PathArg p;
    Resolve r = resolve_lookup(c, raw, PathKind::read, p);
    if (r == Resolve::done)
        return;
    if (r == Resolve::ok && p.root)
        return err400(c, c.where + ": path: The root folder is unsupported.");
    // "rev:<rev>" names any revision the account still keeps, also one that is no longer its
    // file's (overwritten, or the file deleted): the bytes it held, described as it was written.
    if (r == Resolve::not_found && raw.rfind("rev:", 0) == 0)
        if (const Revision *old = acct.history().find(raw.substr(4)))
            return send_file(c, old->rev, revision_out(c, *old), old->data, old->size);
    std::string rev = jget_str(a, "rev");
    if (r == Resolve::not_found || !p.node ||
        (!rev.empty() && !p.node->folder && p.node->rev != rev))
        return lookup_error(*this, c, "path", "not_found");
    if (p.node->folder)
        return lookup_error(*this, c, "path", "not_file");
    const Node *n = p.node;
    send_file(c, n->rev, meta_out(c, n, false), n->data, n->size);
}

void Emulator::Impl::upload(Ctx &c, cJSON *a) {
    std::vector<FSpec> fields = kCommitFields;
    fields.push_back({"content_hash", FType::str});
    std::string d;
    Commit cm;
    if (!check_fields(a, fields, "", &d) || !parse_commit(a, "", cm, &d))
        return err400(c, c.where + ": " + d);
    PathArg p;
    Resolve r = resolve(c, cm.path, PathKind::write_or_id, p, "path");
    if (r == Resolve::done)
        return;
    auto werr = [&](WErr e) {
        auto [chain, json] = write_error(e);
        route_error(c, 409, "path/" + chain,
                    "{\".tag\": \"path\", \"reason\": " + json + ", \"upload_session_id\": \"\"}");
    };
    if (r != Resolve::ok || p.root)
        return werr(WErr::malformed);
    if (c.req.body.size() > kMaxCall)
        return route_error(c, 409, "payload_too_large", jtag("payload_too_large"));
    std::string want = jget_str(a, "content_hash");
    if (!want.empty() && want != c.body_hash())
        return route_error(c, 409, "content_hash_mismatch", jtag("content_hash_mismatch"));
    // Only the path's components are used from here on: they stay valid while the commit waits.
    if (!commit_take(c))
        return commit_refused(c);
    WErr e;
    const std::string hash = c.body_hash();
    // The body moves into the file: nothing reads it after the route.
    const uint64_t size = c.req.body.size();
    Node *n =
        commit_file(*this, p.comps, cm, std::make_shared<const std::string>(std::move(c.req.body)),
                    size, hash, e);
    if (!n)
        return werr(e);
    ok_json(c, meta_out(c, n, false));
}

void Emulator::Impl::session_start(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(
            a,
            {{"close", FType::boolean}, {"session_type", FType::any}, {"content_hash", FType::str}},
            "", &d))
        return err400(c, c.where + ": " + d);
    if (c.req.body.size() > kMaxCall)
        return route_error(c, 409, "payload_too_large", jtag("payload_too_large"));
    std::string want = jget_str(a, "content_hash");
    if (!want.empty() && want != c.body_hash())
        return route_error(c, 409, "content_hash_mismatch", jtag("content_hash_mismatch"));
    bool concurrent = false;
    if (!session_type(a, concurrent, &d))
        return err400(c, c.where + ": " + d);
    bool close = jget_bool(a, "close");
    // Concurrent sessions get all their data through appends.
    if (concurrent && !c.req.body.empty())
        return route_error(c, 409, "concurrent_session_data_not_allowed",
                           jtag("concurrent_session_data_not_allowed"));
    if (concurrent && close)
        return route_error(c, 409, "concurrent_session_close_not_allowed",
                           jtag("concurrent_session_close_not_allowed"));
    std::string id = "pid_upload_session:" + random_token(36);
    // The session is created only after every check has passed, so a refused start leaves no entry
    // behind.
    UploadSession &s = sessions[id];
    s.concurrent = concurrent;
    if (!concurrent)
        session_add(s, c.req);
    s.closed = close;
    ok_json(c, "{\"session_id\": " + jstr(id) + "}");
}

// Starts empty sessions to be filled by appends (a start with no data each, on the API host).
void Emulator::Impl::session_start_batch(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"num_sessions", FType::uint, true}, {"session_type", FType::any}}, "",
                      &d))
        return err400(c, c.where + ": " + d);
    uint64_t n = jget_u64(a, "num_sessions");
    if (n < 1 || n > 1000)
        return err400(c, c.where + ": num_sessions: " + std::to_string(n) +
                             " is not within range [1, 1000]");
    bool concurrent = false;
    if (!session_type(a, concurrent, &d))
        return err400(c, c.where + ": " + d);
    std::string ids;
    for (uint64_t i = 0; i < n; ++i) {
        std::string id = "pid_upload_session:" + random_token(36);
        sessions[id].concurrent = concurrent;
        ids += (i ? ", " : "") + jstr(id);
    }
    ok_json(c, "{\"session_ids\": [" + ids + "]}");
}

void Emulator::Impl::session_append(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a,
                      {{"cursor", FType::object, true},
                       {"close", FType::boolean},
                       {"content_hash", FType::str}},
                      "", &d) ||
        !check_fields(cJSON_GetObjectItemCaseSensitive(a, "cursor"), kCursorFields, "cursor.", &d))
        return err400(c, c.where + ": " + d);
    const cJSON *cur = cJSON_GetObjectItemCaseSensitive(a, "cursor");
    auto it = sessions.find(jget_str(cur, "session_id"));
    if (it == sessions.end())
        return route_error(c, 409, "not_found", jtag("not_found"));
    UploadSession &s = it->second;
    // Must come before the closed test, because a concurrent session still takes missing pieces
    // after it is closed.
    if (s.concurrent)
        return concurrent_append(*this, c, a, s);
    if (s.closed)
        return route_error(c, 409, "closed", jtag("closed"));
    uint64_t offset = jget_u64(cur, "offset");
    // A sequential append must continue exactly at the end. If the reply to an append was lost and
    // the client sends it again, correct_offset tells it where to go on.
    if (offset != s.size())
        return route_error(c, 409, "incorrect_offset",
                           "{\".tag\": \"incorrect_offset\", \"correct_offset\": " +
                               std::to_string(s.size()) + "}");
    if (c.req.body.size() > kMaxCall)
        return route_error(c, 409, "payload_too_large", jtag("payload_too_large"));
    if (s.size() + c.req.body.size() > kMaxSession)
        return route_error(c, 409, "too_large", jtag("too_large"));
    std::string want = jget_str(a, "content_hash");
    if (!want.empty() && want != c.body_hash())
        return route_error(c, 409, "content_hash_mismatch", jtag("content_hash_mismatch"));
    // Comes after the hash check, since session_add may move the body out of the request.
    session_add(s, c.req);
    s.closed = jget_bool(a, "close");
    ok_json(c, "null");
}

// One finish: the UploadSessionFinishError as (chain, JSON) on failure.
static Node *finish_one(Emulator::Impl &im, const cJSON *cur, const Commit &cm, const PathArg &p,
                        HttpRequest *body, std::string &chain, std::string &err) {
    auto lookup = [&](const std::string &tag, const std::string &json) {
        chain = "lookup_failed/" + tag;
        err = "{\".tag\": \"lookup_failed\", \"lookup_failed\": " + json + "}";
        return nullptr;
    };
    auto it = im.sessions.find(jget_str(cur, "session_id"));
    if (it == im.sessions.end())
        return lookup("not_found", jtag("not_found"));
    UploadSession &s = it->second;
    // On success the session has become a closed sequential one, so the checks below apply to it
    // unchanged and a retry skips this step.
    if (s.concurrent && !concurrent_ready(s, body, chain, err))
        return nullptr;
    // A batch finish carries no data: the session's last call must have closed it.
    if (!body && !s.closed)
        return lookup("not_closed", jtag("not_closed"));
    uint64_t offset = jget_u64(cur, "offset");
    if (offset != s.size())
        return lookup("incorrect_offset", "{\".tag\": \"incorrect_offset\", \"correct_offset\": " +
                                              std::to_string(s.size()) + "}");
    // An empty finish on a closed session is fine; only more data is refused.
    if (s.closed && body && !body->body.empty())
        return lookup("closed", jtag("closed"));
    if (body && !body->body.empty())
        session_add(s, *body);
    const std::string hash = session_hash(s);
    // The session's bytes move into the file; they move back if the commit fails, so that the
    // finish can be retried.
    const uint64_t size = s.size();
    // A session of nothing but zeros passes null data and its size, so the bytes need not be
    // created. Otherwise this pointer keeps its own hold on the string, not const, so that it can
    // be moved back.
    auto data =
        s.data.empty() && s.zeros > 0 ? nullptr : std::make_shared<std::string>(std::move(s.data));
    WErr e;
    Node *n = commit_file(im, p.comps, cm, data, size, hash, e);
    if (!n) {
        if (data)
            s.data = std::move(*data);
        RouteFailure f = write_failure("path", e);
        chain = std::move(f.chain);
        err = std::move(f.json);
        return nullptr;
    }
    // A finished session is gone, even if identical content meant that nothing was written. s
    // refers to the erased entry and must not be used after this.
    im.sessions.erase(it);
    return n;
}

void Emulator::Impl::session_finish(Ctx &c, cJSON *a) {
    std::string d;
    Commit cm;
    if (!check_fields(a,
                      {{"cursor", FType::object, true},
                       {"commit", FType::object, true},
                       {"content_hash", FType::str}},
                      "", &d) ||
        !parse_finish(a, "", cm, &d))
        return err400(c, c.where + ": " + d);
    PathArg p;
    Resolve r = resolve(c, cm.path, PathKind::write_or_id, p, "commit.path");
    if (r == Resolve::done)
        return;
    if (r != Resolve::ok || p.root)
        return write_error_at(*this, c, "path", WErr::malformed);
    if (c.req.body.size() > kMaxCall)
        return route_error(c, 409, "payload_too_large", jtag("payload_too_large"));
    std::string want = jget_str(a, "content_hash");
    if (!want.empty() && want != c.body_hash())
        return route_error(c, 409, "content_hash_mismatch", jtag("content_hash_mismatch"));
    // The session is looked up after the wait: another finish may have taken it meanwhile.
    if (!commit_take(c))
        return commit_refused(c);
    std::string chain, err;
    Node *n =
        finish_one(*this, cJSON_GetObjectItemCaseSensitive(a, "cursor"), cm, p, &c.req, chain, err);
    if (!n)
        return route_error(c, 409, chain, err);
    ok_json(c, meta_out(c, n, false));
}

void Emulator::Impl::finish_batch(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"entries", FType::list, true}}, "", &d))
        return err400(c, c.where + ": " + d);
    const cJSON *entries = cJSON_GetObjectItemCaseSensitive(a, "entries");
    int i = 0;
    std::vector<std::pair<Commit, PathArg>> parsed;
    for (const cJSON *e = entries->child; e; e = e->next, ++i) {
        std::string pre = "entries[" + std::to_string(i) + "].";
        Commit cm;
        if (!check_fields(e, {{"cursor", FType::object, true}, {"commit", FType::object, true}},
                          pre, &d) ||
            !parse_finish(e, pre, cm, &d))
            return err400(c, c.where + ": " + d);
        PathArg p;
        Resolve r = resolve(c, cm.path, PathKind::write_or_id, p, pre + "commit.path");
        if (r == Resolve::done)
            return;
        if (r != Resolve::ok)
            p.comps.clear();
        parsed.emplace_back(cm, p);
    }
    if (i > 1000)
        return err400(c, c.where + ": entries: list has more than 1000 items");
    // One hold for the whole batch, so that its entries never wait for one another.
    if (!commit_take(c, parsed.size()))
        return commit_refused(c);
    std::string body = "{\"entries\": [";
    i = 0;
    for (const cJSON *e = entries->child; e; e = e->next, ++i) {
        std::string chain, err;
        Node *n = finish_one(*this, cJSON_GetObjectItemCaseSensitive(e, "cursor"), parsed[i].first,
                             parsed[i].second, nullptr, chain, err);
        if (i)
            body += ", ";
        if (n) {
            JObj o = acct.meta_json(n, false);
            fault_meta(c, o);
            body += "{\".tag\": \"success\", " + o.str().substr(1);
        } else {
            body += "{\".tag\": \"failure\", \"failure\": " + err + "}";
        }
    }
    ok_json(c, body + "]}");
}

} // namespace wfemu
