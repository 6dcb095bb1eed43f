/*
 * Keeps an account's folder and file tree in memory, together with the hashing, encoding, name
 * folding and time helpers it needs. Account::split turns a path into components, and find or
 * ensure_folders walks them through the children maps, which are keyed by fold_name. Those maps
 * own the nodes; the maps by id and by change number and the parent links are plain pointers, so a
 * node must leave both lookups before its owner drops it. Changes draw their numbers from m_seq,
 * through touch for live items and through tombstones for vanished ones, and file contents are
 * also recorded in the history.
 */
#include "emulator/account.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <utf8proc.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace wfemu {

namespace {

constexpr size_t kBlock = 4 * 1024 * 1024;

// A digest that failed would leave `out` unset and store a wrong content hash, so it throws (a
// request then gets a 500).
void sha256(const void *p, size_t n, unsigned char out[32]) {
    unsigned int len = 32;
    if (EVP_Digest(p, n, out, &len, EVP_sha256(), nullptr) != 1 || len != 32)
        throw std::runtime_error("SHA-256 failed");
}

std::string hex(const unsigned char *p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half goes first and leading zeros stay, so byte 0x0a gives "0a" and 32 bytes
        // always give 64 characters.
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

} // namespace

// Returns the raw 32 bytes, not hex, because hash_of_digests hashes the concatenated raw digests.
std::string block_digest(const char *p, size_t n) {
    unsigned char d[32];
    sha256(p, n, d);
    return std::string(reinterpret_cast<char *>(d), 32);
}

std::string hash_of_digests(const std::string &digests) {
    unsigned char out[32];
    sha256(digests.data(), digests.size(), out);
    return hex(out, 32);
}

// Digests the bytes in 4 MiB steps, the last one possibly shorter, and then hashes the joined
// digests. 10 MiB gives blocks of 4, 4 and 2 MiB, so the outer hash runs over 96 bytes. Empty
// content has no blocks and gives the hash of an empty digest list.
std::string content_hash(const std::string &bytes) {
    std::string digests;
    for (size_t off = 0; off < bytes.size(); off += kBlock)
        digests += block_digest(bytes.data() + off, std::min(kBlock, bytes.size() - off));
    return hash_of_digests(digests);
}

// Gives what content_hash would give for `size` zero bytes, without building the whole file. Full
// blocks are all alike, so their digest is computed once and repeated: 9 MiB takes it twice and
// adds the digest of a 1 MiB remainder.
std::string zero_hash(uint64_t size) {
    static std::once_flag once;
    static unsigned char full[32];
    // call_once lets concurrent first callers share one computation. If sha256 throws, the flag
    // stays unset and a later call tries again.
    std::call_once(once, [] {
        std::string z(kBlock, '\0');
        sha256(z.data(), z.size(), full);
    });
    std::string digests;
    for (uint64_t i = 0; i < size / kBlock; ++i)
        digests.append(reinterpret_cast<char *>(full), 32);
    if (size % kBlock) {
        std::string z(size % kBlock, '\0');
        unsigned char d[32];
        sha256(z.data(), z.size(), d);
        digests.append(reinterpret_cast<char *>(d), 32);
    }
    unsigned char out[32];
    sha256(digests.data(), digests.size(), out);
    return hex(out, 32);
}

constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Three bytes become four characters, and a short tail is written without '=': one left-over byte
// gives two characters, two give three. Byte 0xff alone becomes "_w", and a 32-byte digest becomes
// 43 characters.
std::string base64url(const unsigned char *p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = p[i] << 16;
        if (i + 1 < n)
            v |= p[i + 1] << 8;
        if (i + 2 < n)
            v |= p[i + 2];
        s += kBase64Url[(v >> 18) & 63];
        s += kBase64Url[(v >> 12) & 63];
        if (i + 1 < n)
            s += kBase64Url[(v >> 6) & 63];
        if (i + 2 < n)
            s += kBase64Url[v & 63];
    }
    return s;
}

std::string base64url_decode(const std::string &s) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : s) {
        // strchr also matches the terminating NUL, which would pass as value 64, so a zero
        // character is ruled out first.
        const char *at = ch ? std::strchr(kBase64Url, ch) : nullptr;
        if (!at)
            return "";
        // Old bits run off the top of acc harmlessly: at most 12 are pending here, and the mask
        // below takes just the 8 wanted.
        acc = (acc << 6) | static_cast<uint32_t>(at - kBase64Url);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    // Fewer than 8 left-over bits are dropped unchecked: "_w" carries 12 bits and yields one byte.
    // Empty input also returns "", so the result alone does not tell it from a bad character.
    return out;
}

void random_bytes(unsigned char *p, size_t n) {
    // RAND_bytes takes its length as an int, so a larger n has to be refused before the cast.
    if (n > INT_MAX || RAND_bytes(p, static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes");
}

std::string random_token(size_t bytes) {
    std::string b(bytes, '\0');
    random_bytes(reinterpret_cast<unsigned char *>(b.data()), bytes);
    return base64url(reinterpret_cast<const unsigned char *>(b.data()), bytes);
}

// The S256 challenge of PKCE: base64url over the raw digest, not over its hex form.
std::string pkce_challenge(const std::string &verifier) {
    unsigned char d[32];
    sha256(verifier.data(), verifier.size(), d);
    return base64url(d, 32);
}

// On failure `out` is left as it was. The length is passed explicitly, so a NUL inside the text
// does not end it.
bool to_nfc(const std::string &in, std::string &out) {
    utf8proc_uint8_t *res = nullptr;
    utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(in.data()),
                     static_cast<utf8proc_ssize_t>(in.size()), &res,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0)
        return false;
    out.assign(reinterpret_cast<char *>(res), static_cast<size_t>(n));
    // utf8proc_map allocates the result with malloc, and the caller has to free it.
    std::free(res);
    return true;
}

// Makes the key under which children are stored and looked up. Composing first lets an "e"
// followed by a combining accent meet the single code point "é"; then each code point is lowered
// by itself, so "É" gets the same key too. An empty name also gives "".
std::string fold_name(const std::string &name) {
    std::string nfc;
    if (!to_nfc(name, nfc))
        return "";
    std::string out;
    const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(nfc.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(nfc.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0)
            return "";
        utf8proc_uint8_t buf[4];
        utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
        out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(m));
        p += n;
        left -= n;
    }
    return out;
}

std::string format_time(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    gmtime_r(&tt, &tm);
    char b[32];
    strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return b;
}

// Accepts exactly 20 characters with the separators in place and writes `out` on success alone.
bool parse_time(const std::string &s, int64_t &out) {
    struct tm tm {};
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || s[19] != 'Z')
        return false;
    // The digits of s[at, at + n) as a number, -1 unless they are all digits.
    auto number = [&s](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    const int year = number(0, 4), mon = number(5, 2), mday = number(8, 2), hour = number(11, 2),
              min = number(14, 2), sec = number(17, 2);
    if (year < 0 || mon < 0 || mday < 0 || hour < 0 || min < 0 || sec < 0)
        return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    // Month 00 became -1 above and is caught here. Second 60 is let in for leap seconds; timegm
    // carries it over, so 23:59:60 becomes 00:00:00 of the next day.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return false;
    // timegm reads the fields as UTC, whatever the local time zone, which makes this the inverse
    // of format_time.
    out = timegm(&tm);
    return true;
}

Account::Account() {
    unsigned char r[8];
    random_bytes(r, sizeof r);
    // A random start keeps revisions of separate accounts apart. The low byte starts at zero:
    // bytes 01 02 03 04 give 0x0102030400, and the first new_rev is then "000000102030401".
    m_revCounter = (static_cast<uint64_t>(r[0]) << 24 | r[1] << 16 | r[2] << 8 | r[3]) << 8;
    m_idSalt = base64url(r + 4, 4);
    m_root.folder = true;
}

// The lookups hold plain pointers into the tree, so they are emptied along with it. m_seq moves on
// instead of restarting, so numbers handed out before are not used again.
void Account::clear() {
    m_root.children.clear();
    m_byId.clear();
    m_bySeq.clear();
    m_tombs.clear();
    m_history.clear();
    ++m_seq;
}

// A name is limited to 255 characters (code points of its NFC form), not bytes: 255 letters of
// any script fit. False also for invalid UTF-8.
static bool name_fits(const std::string &name) {
    std::string nfc;
    if (!to_nfc(name, nfc))
        return false;
    size_t count = 0;
    for (unsigned char ch : nfc)
        count += (ch & 0xC0) != 0x80; // every byte but a continuation byte starts a code point
    return count <= 255;
}

// Takes "" as the root, with no components, but refuses "/" because it ends in a slash. "/a/b"
// gives "a" and "b". After a false return `out` may hold the components read so far.
bool Account::split(const std::string &path, std::vector<std::string> &out) {
    out.clear();
    if (path.empty())
        return true;
    if (path[0] != '/' || path.back() == '/')
        return false;
    size_t p = 1;
    while (p <= path.size()) {
        size_t e = path.find('/', p);
        if (e == std::string::npos)
            e = path.size();
        std::string c = path.substr(p, e - p);
        if (c.empty() || c == "." || c == ".." || c.find('\0') != std::string::npos ||
            !name_fits(c))
            return false;
        out.push_back(c);
        p = e + 1;
    }
    return true;
}

// Compares the folded name, so "Thumbs.db" and "THUMBS.DB" are caught alike.
bool Account::disallowed(const std::string &name) {
    std::string k = fold_name(name);
    return k == "desktop.ini" || k == "thumbs.db" || k == ".ds_store" || k == "icon\r" ||
           k == ".dropbox" || k == ".dropbox.attr";
}

// Folds each component to match the map keys, so any casing of a path finds the item. No
// components gives the root; a path that goes on below a file gives null.
const Node *Account::find(const std::vector<std::string> &comps) const {
    const Node *n = &m_root;
    for (const auto &c : comps) {
        if (!n->folder)
            return nullptr;
        auto it = n->children.find(fold_name(c));
        if (it == n->children.end())
            return nullptr;
        n = it->second.get();
    }
    return n;
}

Node *Account::find(const std::vector<std::string> &comps) {
    return const_cast<Node *>(static_cast<const Account *>(this)->find(comps));
}

Node *Account::find_id(const std::string &id) {
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

// Scans the live items, so the cost grows with the account. A revision that has been overwritten
// or deleted is not found here.
Node *Account::find_rev(const std::string &rev) {
    for (auto &[id, n] : m_byId)
        if (!n->folder && n->rev == rev)
            return n;
    return nullptr;
}

// Climbs the parent links and puts each key in front, so it works only while the node and its
// ancestors are still attached. The root gives "".
std::string Account::path_lower(const Node *n) const {
    std::string p;
    for (; n && n != &m_root; n = n->parent)
        p = "/" + n->key + p;
    return p;
}

std::string Account::path_display(const Node *n) const {
    std::string p;
    for (; n && n != &m_root; n = n->parent)
        p = "/" + n->name + p;
    return p;
}

Metadata Account::meta(const Node *n) const {
    Metadata m;
    m.folder = n->folder;
    m.name = n->name;
    m.path_lower = path_lower(n);
    m.path_display = path_display(n);
    m.id = n->id;
    // A folder keeps the defaults in these fields.
    if (!n->folder) {
        m.rev = n->rev;
        m.client_modified = format_time(n->client_modified);
        m.server_modified = format_time(n->server_modified);
        m.size = n->size;
        m.content_hash = n->hash;
    }
    return m;
}

JObj Account::meta_json(const Node *n, bool tagged) const {
    JObj o;
    if (tagged)
        o.s(".tag", n->folder ? "folder" : "file");
    o.s("name", n->name).s("path_lower", path_lower(n)).s("path_display", path_display(n));
    o.s("id", n->id);
    if (!n->folder) {
        o.s("client_modified", format_time(n->client_modified));
        o.s("server_modified", format_time(n->server_modified));
        o.s("rev", n->rev).u("size", n->size).b("is_downloadable", true);
        o.s("content_hash", n->hash);
    }
    return o;
}

std::string Account::new_id() {
    unsigned char r[12];
    random_bytes(r, sizeof r);
    // Comes to 25 characters: "id:", five of the account's salt, "_" and 16 from the 12 random
    // bytes.
    return "id:" + m_idSalt.substr(0, 5) + "_" + base64url(r, sizeof r);
}

// Zero padding to 15 digits keeps the text order of revisions equal to the order they were made
// in.
std::string Account::new_rev() {
    char b[32];
    std::snprintf(b, sizeof b, "%015llx", static_cast<unsigned long long>(++m_revCounter));
    return b;
}

void Account::index(Node *n) {
    m_byId[n->id] = n;
    for (auto &[k, c] : n->children)
        index(c.get());
}

// Must run while the subtree is still owned, because it reads the nodes to find their entries.
void Account::unindex(Node *n) {
    m_byId.erase(n->id);
    m_bySeq.erase(n->seq);
    for (auto &[k, c] : n->children)
        unindex(c.get());
}

// Keeps one entry per item in m_bySeq: an item last changed at 5 and touched when m_seq is 9 loses
// entry 5 and gets entry 10. Number 0 means not entered yet.
void Account::touch(Node *n) {
    if (n->seq)
        m_bySeq.erase(n->seq);
    n->seq = ++m_seq;
    m_bySeq[n->seq] = n;
}

Node *Account::ensure_folders(const std::vector<std::string> &comps, size_t count, WErr &err,
                              bool *created) {
    err = WErr::ok;
    Node *n = &m_root;
    if (created)
        *created = false;
    for (size_t i = 0; i < count; ++i) {
        std::string k = fold_name(comps[i]);
        auto it = n->children.find(k);
        if (it != n->children.end()) {
            n = it->second.get();
            if (!n->folder) {
                // With "/a/f" where f is a file, f is the last component and gives conflict_file;
                // with "/a/f/b" it gives conflict_file_ancestor. A folder made in this call has no
                // children to clash with, so a failure comes before anything was created.
                err = i + 1 == count ? WErr::conflict_file : WErr::conflict_file_ancestor;
                return nullptr;
            }
            if (created)
                *created = false;
            continue;
        }
        auto f = std::make_unique<Node>();
        f->folder = true;
        f->name = comps[i];
        f->key = k;
        f->id = new_id();
        f->parent = n;
        // A new parent is numbered before the folders made below it, so the change map lists it
        // first.
        touch(f.get());
        Node *raw = f.get();
        n->children[k] = std::move(f);
        m_byId[raw->id] = raw;
        n = raw;
        if (created)
            *created = true;
    }
    return n;
}

// The caller must have ruled out a folder of the same name, as put_any does. An overwritten file
// keeps its id and the display name it already had, and just its content, times and revision
// change.
Node *Account::store_file(Node *parent, const std::string &name,
                          std::shared_ptr<const std::string> data, uint64_t size,
                          const std::string &hash, int64_t client_modified, const std::string &id) {
    std::string k = fold_name(name);
    auto it = parent->children.find(k);
    Node *n;
    std::string replaced;
    if (it != parent->children.end() && !it->second->folder) {
        n = it->second.get();
        replaced = n->rev;
    } else {
        auto f = std::make_unique<Node>();
        f->folder = false;
        f->name = name;
        f->key = k;
        f->id = id.empty() || m_byId.count(id) ? new_id() : id;
        f->parent = parent;
        n = f.get();
        parent->children[k] = std::move(f);
        m_byId[n->id] = n;
    }
    n->data = std::move(data);
    n->size = size;
    n->hash = hash;
    n->rev = new_rev();
    n->server_modified = static_cast<int64_t>(time(nullptr));
    // A client time of 0 stands for none given.
    n->client_modified = client_modified ? client_modified : n->server_modified;
    touch(n);
    // Comes last because the history entry copies the fields set above.
    record(n, replaced);
    return n;
}

// Copies the name and paths as they are now, since the node may be moved or destroyed later. The
// content is shared through the pointer, not duplicated. An empty `replaced` means nothing was
// overwritten.
void Account::record(const Node *n, const std::string &replaced) {
    Revision r;
    r.rev = n->rev;
    r.id = n->id;
    r.name = n->name;
    r.path_lower = path_lower(n);
    r.path_display = path_display(n);
    r.client_modified = n->client_modified;
    r.server_modified = n->server_modified;
    r.size = n->size;
    r.hash = n->hash;
    r.data = n->data;
    m_history.written(std::move(r), replaced);
}

// Afterwards n and everything below it are destroyed, so callers must drop their pointers.
void Account::remove(Node *n) {
    if (n == &m_root)
        return;
    const int64_t now = static_cast<int64_t>(time(nullptr));
    std::function<void(const Node *)> bury = [&](const Node *x) {
        // The whole subtree shares one number, the one m_seq takes just after, and a parent's
        // tombstone comes before its children's.
        m_tombs.push_back({path_lower(x), path_display(x), x->name, m_seq + 1, now});
        if (!x->folder)
            m_history.gone(x->rev);
        for (const auto &[k, c] : x->children)
            bury(c.get());
    };
    // Has to precede unindex and erase: the paths are built from parent links that end with the
    // nodes.
    bury(n);
    ++m_seq;
    unindex(n);
    n->parent->children.erase(n->key);
}

// The caller must make sure that the new parent is not n or below it, and that no other item holds
// the target name, since its entry would be overwritten.
Node *Account::move(Node *n, Node *parent, const std::string &name) {
    const int64_t now = static_cast<int64_t>(time(nullptr));
    std::function<void(const Node *)> bury = [&](const Node *x) {
        m_tombs.push_back({path_lower(x), path_display(x), x->name, m_seq + 1, now});
        for (const auto &[k, c] : x->children)
            bury(c.get());
    };
    // The old paths can be built only before the relinking. With m_seq at 7 the tombstones get 8,
    // and mark then gives n itself 8 and its first child 9.
    bury(n);
    // Taking ownership first keeps the erase from destroying the node. The old entry is gone
    // before the new one is set, so a rename that changes only letter case, and thus keeps the
    // key, works too.
    std::unique_ptr<Node> own = std::move(n->parent->children[n->key]);
    n->parent->children.erase(n->key);
    n->name = name;
    n->key = fold_name(name);
    n->parent = parent;
    parent->children[n->key] = std::move(own);
    std::function<void(Node *)> mark = [&](Node *x) {
        touch(x);
        if (!x->folder)
            m_history.moved(x->rev, x->name, path_lower(x), path_display(x));
        for (auto &[k, c] : x->children)
            mark(c.get());
    };
    // Runs after the relinking so that the history receives the new paths. Descendants are marked
    // as well, because their paths changed with n's.
    mark(n);
    return n;
}

// Copies share the content pointer but get ids and, for files, revisions of their own. The client
// time is kept while the server time is now. The target must lie outside n, or the recursion would
// meet its own output.
Node *Account::copy(const Node *n, Node *parent, const std::string &name) {
    auto c = std::make_unique<Node>();
    c->folder = n->folder;
    c->name = name;
    c->key = fold_name(name);
    c->id = new_id();
    c->parent = parent;
    c->data = n->data;
    c->size = n->size;
    c->hash = n->hash;
    c->client_modified = n->client_modified;
    c->server_modified = static_cast<int64_t>(time(nullptr));
    if (!n->folder)
        c->rev = new_rev();
    touch(c.get());
    Node *raw = c.get();
    parent->children[raw->key] = std::move(c);
    m_byId[raw->id] = raw;
    if (!raw->folder)
        record(raw, "");
    for (const auto &[k, child] : n->children)
        copy(child.get(), raw, child->name);
    return raw;
}

std::string Account::free_name(const Node *parent, const std::string &name) const {
    size_t dot = name.rfind('.');
    // A leading dot is no extension: ".profile" gives ".profile (1)", while "a.tar.gz" gives
    // "a.tar (1).gz". The plain name itself is not tried.
    if (dot == 0 || dot == std::string::npos)
        dot = name.size();
    std::string base = name.substr(0, dot), ext = name.substr(dot);
    for (int k = 1;; ++k) {
        std::string cand = base + " (" + std::to_string(k) + ")" + ext;
        if (!parent->children.count(fold_name(cand)))
            return cand;
    }
}

// Adds up nominal sizes, so copies that share content and zero files without stored bytes count in
// full. Old revisions in the history do not count.
uint64_t Account::used() const {
    uint64_t total = 0;
    std::function<void(const Node *)> walk = [&](const Node *n) {
        total += n->folder ? 0 : n->size;
        for (const auto &[k, c] : n->children)
            walk(c.get());
    };
    walk(&m_root);
    return total;
}

} // namespace wfemu
