// The public members of Emulator: start/stop, the account, tokens, faults and the log.
#include "emulator/internal.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace wfemu {

namespace {

// Reduces a run of slashes to one: "//a///b/" becomes "/a/b/". The last slash stays, so
// Account::split still refuses such a path.
std::string collapse(const std::string &p) {
    std::string out;
    for (char ch : p)
        if (!(ch == '/' && !out.empty() && out.back() == '/'))
            out += ch;
    return out;
}

} // namespace

Fault Fault::make(const std::string &route, FaultAction action) {
    Fault f;
    f.route = route;
    f.action = action;
    return f;
}

// Builds a 429 answer whose header carries the wait in both forms. The JSON body repeats it as
// retry_after for too_many_requests only; with write_ops set the body names just the reason.
Fault Fault::rate_limit(const std::string &route, int retry_after, bool write_ops) {
    Fault f = make(route, FaultAction::respond);
    f.status = 429;
    f.headers.emplace_back("Retry-After", std::to_string(retry_after));
    std::string reason = write_ops ? "too_many_write_operations" : "too_many_requests";
    f.body = "{\"error_summary\": \"" + reason + "/\", \"error\": {\"reason\": {\".tag\": \"" +
             reason + "\"}" +
             (write_ops ? "" : ", \"retry_after\": " + std::to_string(retry_after)) + "}}";
    return f;
}

Fault Fault::http_status(const std::string &route, int status, int retry_after) {
    Fault f = make(route, FaultAction::respond);
    f.status = status;
    // A negative value means no header, while 0 is sent as "Retry-After: 0".
    if (retry_after >= 0)
        f.headers.emplace_back("Retry-After", std::to_string(retry_after));
    f.content_type = "text/plain; charset=utf-8";
    f.body = "Server trouble (emulated)\n";
    return f;
}

Emulator::Emulator(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {
    m_impl->self = this;
}

Emulator::~Emulator() {
    // The servers' handlers use m_impl, so they have to end before anything is taken down.
    stop();
    // ca_dir is set only when start made the folder itself, so a CA file at a path chosen by the
    // caller is left in place.
    if (!m_impl->ca_dir.empty()) {
        std::remove(m_impl->ca_path.c_str());
        rmdir(m_impl->ca_dir.c_str());
    }
}

// The shaper's rate in bytes per second, bounded so that it cannot overflow.
static uint64_t rate_bytes(const NetworkShape &n) {
    // With at most 2^32 KiB the product stays within 2^42, and a rate of 0 remains 0.
    return std::min<uint64_t>(n.rate_kib, 1ull << 32) * 1024;
}

// Prepares everything a request could need before it opens a listener: certificates, the CA file,
// then the saved account. A failure returns false with the reason in `error`, if one was passed,
// and leaves `started` false.
bool Emulator::start(std::string *error) {
    Impl &im = *m_impl;
    if (im.started) {
        if (error)
            *error = "already started";
        return false;
    }
    // A client that goes away mid-answer must not kill the process.
    struct sigaction sa {};
    // Only the default action is replaced, so a handler the host program has installed stays in
    // force.
    if (sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    if (!make_tls(im.opt.extra_dns_names, im.tls, error))
        return false;
    im.ca_path = im.opt.ca_path;
    if (im.ca_path.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/wfemu-XXXXXX";
        // mkdtemp writes the final name over the X's, so tmpl holds the real folder from here on.
        if (!mkdtemp(tmpl.data())) {
            if (error)
                *error = "cannot make a temporary folder for the CA file";
            return false;
        }
        // Noted before the file is written, so the destructor also clears the folder after a later
        // step has failed.
        im.ca_dir = tmpl;
        im.ca_path = tmpl + "/ca.pem";
    }
    {
        std::ofstream f(im.ca_path, std::ios::binary | std::ios::trunc);
        f << im.tls.ca_pem;
        if (!f.good()) {
            if (error)
                *error = "cannot write the CA file " + im.ca_path;
            return false;
        }
    }
    // Loading comes before the listeners open, so the first request already sees the loaded items.
    if (!im.opt.load_dir.empty() && !load_from(im.opt.load_dir, error))
        return false;
    // The order has to match the Listener values and the fixed indexes in the origin getters
    // below: API 0, content 1, auth 2, control 3, notify 4.
    uint16_t ports[5] = {im.opt.api_port, im.opt.content_port, im.opt.auth_port,
                         im.opt.control_port, im.opt.notify_port};
    for (int i = 0; i < 5; ++i) {
        // A control listener that is switched off leaves its slot null, and its origin is then ""
        // and its port 0.
        if (static_cast<Listener>(i) == Listener::control && !im.opt.control)
            continue;
        Listener l = static_cast<Listener>(i);
        im.servers[i] = std::make_unique<HttpServer>(
            im.tls.ctx,
            [this, l](HttpRequest &req, HttpResponse &resp) { m_impl->handle(l, req, resp); });
        // Body digests are switched on for the content listener alone. This and the network shape
        // are set before the server starts taking requests.
        im.servers[i]->set_digest_bodies(l == Listener::content);
        im.servers[i]->set_shape(im.network.latency_ms, rate_bytes(im.network));
        if (!im.servers[i]->start(ports[i], error)) {
            // Ends the listeners opened in earlier rounds, so a port that cannot be opened does
            // not leave half of them running.
            stop();
            return false;
        }
    }
    im.started = true;
    return true;
}

void Emulator::stop() {
    // Waiting long polls end first: the servers wait for every connection's thread.
    {
        // The lock covers just the flag and the wake-ups and is released before the servers are
        // stopped. A woken waiter must take the mutex again to finish, so holding it through the
        // stops would deadlock.
        std::lock_guard<std::mutex> lk(m_impl->mu);
        m_impl->stopping = true;
        m_impl->change_cv.notify_all();
        m_impl->commit_cv.notify_all();
    }
    for (auto &s : m_impl->servers)
        if (s)
            s->stop();
}

static std::string origin(const std::unique_ptr<HttpServer> &s) {
    return s ? "https://127.0.0.1:" + std::to_string(s->port()) : "";
}

std::string Emulator::api_origin() const {
    return origin(m_impl->servers[0]);
}
std::string Emulator::content_origin() const {
    return origin(m_impl->servers[1]);
}
std::string Emulator::auth_origin() const {
    return origin(m_impl->servers[2]);
}
std::string Emulator::control_origin() const {
    return origin(m_impl->servers[3]);
}
std::string Emulator::notify_origin() const {
    return origin(m_impl->servers[4]);
}
uint16_t Emulator::port(Listener l) const {
    const auto &s = m_impl->servers[static_cast<int>(l)];
    return s ? s->port() : 0;
}
std::string Emulator::ca_path() const {
    return m_impl->ca_path;
}
std::string Emulator::ca_pem() const {
    return m_impl->tls.ca_pem;
}
std::vector<std::string> Emulator::app_keys() const {
    return m_impl->opt.app_keys;
}
std::string Emulator::app_key() const {
    // Options must name at least one app key, since front() of an empty list is undefined.
    return m_impl->opt.app_keys.front();
}
std::string Emulator::account_id() const {
    return m_impl->account_id;
}

// The common path of the three put calls. It refuses a malformed path, the root and a bad client
// time before it takes the lock; callers pass content already hashed, so that work does not hold
// up requests either.
static std::optional<Metadata> put_any(Emulator::Impl &im, const std::string &path, bool folder,
                                       std::shared_ptr<const std::string> data, uint64_t size,
                                       const std::string &hash, const std::string &cm) {
    std::vector<std::string> comps;
    if (!Account::split(collapse(path), comps) || comps.empty())
        return std::nullopt;
    // 0 stays when no time is given, and store_file then uses the server time.
    int64_t t = 0;
    if (!cm.empty() && !parse_time(cm, t))
        return std::nullopt;
    WErr e;
    std::lock_guard<std::mutex> lk(im.mu);
    if (folder) {
        // A folder that already exists is no error: its metadata is returned.
        Node *n = im.acct.ensure_folders(comps, comps.size(), e);
        im.notify_changes();
        return n ? std::optional<Metadata>(im.acct.meta(n)) : std::nullopt;
    }
    // Makes the missing parents, all components but the last. "/a/b/f" creates "/a" and "/a/b"
    // when needed.
    Node *parent = im.acct.ensure_folders(comps, comps.size() - 1, e);
    if (!parent)
        return std::nullopt;
    auto it = parent->children.find(fold_name(comps.back()));
    // store_file relies on this check. Neither refusal has changed the tree, since a folder found
    // here means that its parent existed already; that is why both return without a notification.
    if (it != parent->children.end() && it->second->folder)
        return std::nullopt;
    Node *n = im.acct.store_file(parent, comps.back(), std::move(data), size, hash, t);
    im.notify_changes();
    return im.acct.meta(n);
}

std::optional<Metadata> Emulator::put_file(const std::string &path, const std::string &bytes,
                                           const std::string &client_modified) {
    // Copies the caller's bytes once into a shared string, which the node and its history entry
    // then hold together.
    return put_any(*m_impl, path, false, std::make_shared<const std::string>(bytes), bytes.size(),
                   content_hash(bytes), client_modified);
}

std::optional<Metadata> Emulator::put_folder(const std::string &path) {
    return put_any(*m_impl, path, true, nullptr, 0, "", "");
}

std::optional<Metadata> Emulator::put_zero_file(const std::string &path, uint64_t size,
                                                const std::string &client_modified) {
    // Null data marks a zero file: just the size and the matching hash are stored, so a huge file
    // costs no content memory.
    return put_any(*m_impl, path, false, nullptr, size, zero_hash(size), client_modified);
}

// The caller must hold the mutex, both for the search and for as long as it uses the node. Text
// starting with "id:" is looked up as an id, which cannot clash with a path, because paths start
// with a slash. "" finds the root.
static const Node *lookup(Emulator::Impl &im, const std::string &path) {
    if (path.rfind("id:", 0) == 0)
        return im.acct.find_id(path);
    std::vector<std::string> comps;
    if (!Account::split(collapse(path), comps))
        return nullptr;
    return im.acct.find(comps);
}

std::optional<std::string> Emulator::read_file(const std::string &path) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    const Node *n = lookup(*m_impl, path);
    // A zero file has to be built in memory to be returned, so one above 256 MiB gives nothing;
    // exactly 256 MiB is still served. Files with stored data have no such limit.
    if (!n || n->folder || (!n->data && n->size > (256u << 20)))
        return std::nullopt;
    return n->data ? *n->data : std::string(n->size, '\0');
}

std::optional<Metadata> Emulator::metadata(const std::string &path) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    const Node *n = lookup(*m_impl, path);
    // The root has no metadata of its own, so exists("") is false although list("") works.
    if (!n || n == m_impl->acct.root())
        return std::nullopt;
    return m_impl->acct.meta(n);
}

bool Emulator::exists(const std::string &path) const {
    // Takes no lock here, because metadata takes it and a std::mutex cannot be locked twice by one
    // thread.
    return metadata(path).has_value();
}

// Each folder's children come in the order of their folded names, and in a recursive listing a
// folder comes right before its contents. A missing path, a file and an empty folder all give an
// empty list.
std::vector<Metadata> Emulator::list(const std::string &path, bool recursive) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    std::vector<Metadata> out;
    const Node *n = lookup(*m_impl, path);
    if (!n || !n->folder)
        return out;
    std::function<void(const Node *)> walk = [&](const Node *f) {
        for (const auto &[k, c] : f->children) {
            out.push_back(m_impl->acct.meta(c.get()));
            if (recursive && c->folder)
                walk(c.get());
        }
    };
    walk(n);
    return out;
}

bool Emulator::remove(const std::string &path) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    // The cast is sound because the account itself is not const; lookup merely returns a const
    // pointer to serve the const members too.
    Node *n = const_cast<Node *>(lookup(*m_impl, path));
    if (!n || n == m_impl->acct.root())
        return false;
    m_impl->acct.remove(n);
    m_impl->notify_changes();
    return true;
}

void Emulator::set_allocation(const SpaceAllocation &a) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->alloc = a;
}

void Emulator::set_used(std::optional<uint64_t> used) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->used_override = used;
}

void Emulator::invalidate_cursors() {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    // Moves the epoch alone: the items and their change numbers stay as they are.
    ++m_impl->cursor_epoch;
    m_impl->notify_changes();
}

std::string Emulator::mint_refresh_token(const std::string &app_key) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    // 48 random bytes give a token of 64 characters.
    std::string rt = random_token(48);
    m_impl->refresh[rt] =
        RefreshToken{app_key.empty() ? this->app_key() : app_key, false, false, m_impl->app_scopes};
    return rt;
}

// A known refresh token passes on its app key and scopes. An unknown or empty one still gives a
// token, with the first app key, the app's scopes and no link to a refresh token. A negative
// lifetime means the configured one; 0 is taken as given.
std::string Emulator::mint_access_token(const std::string &refresh_token, int lifetime_s) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    std::string key = this->app_key();
    auto it = m_impl->refresh.find(refresh_token);
    if (it != m_impl->refresh.end())
        key = it->second.app_key;
    const bool own = it != m_impl->refresh.end();
    return m_impl->mint_access(key, own ? refresh_token : "",
                               lifetime_s < 0 ? m_impl->token_lifetime : lifetime_s,
                               own ? it->second.scopes : m_impl->app_scopes);
}

TokenPair Emulator::mint_tokens(const std::string &app_key) {
    TokenPair t;
    t.refresh_token = mint_refresh_token(app_key);
    t.access_token = mint_access_token(t.refresh_token);
    // Locked only now because both calls above lock the mutex themselves.
    std::lock_guard<std::mutex> lk(m_impl->mu);
    t.expires_in = m_impl->token_lifetime;
    return t;
}

// Stands in for the user's consent: takes a full authorization URL or its bare query and returns a
// code. A request that does not pass check_authorize gives "" and, when `error` is set, the
// reason.
std::string Emulator::approve(const std::string &url_or_query, std::string *error) {
    size_t q = url_or_query.find('?');
    // Without a '?' the whole text is the query.
    std::string query = q == std::string::npos ? url_or_query : url_or_query.substr(q + 1);
    auto params = parse_form(query);
    std::lock_guard<std::mutex> lk(m_impl->mu);
    std::string problem = m_impl->check_authorize(params);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return "";
    }
    return m_impl->issue_code(params);
}

void Emulator::set_access_token_lifetime(int seconds) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->token_lifetime = seconds;
}

void Emulator::set_code_lifetime(int seconds) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->code_lifetime = seconds;
}

void Emulator::expire_access_tokens() {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    int64_t t = m_impl->now();
    for (auto &[k, v] : m_impl->access)
        v.expires = std::min(v.expires, t);
}

void Emulator::forget_upload_sessions() {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->sessions.clear();
}

void Emulator::revoke(const std::string &token) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->revoke_family(token);
}

// Marks the tokens but keeps their entries, so they are still found and reported as revoked.
void Emulator::revoke_all() {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    for (auto &[k, v] : m_impl->access)
        v.revoked = true;
    for (auto &[k, v] : m_impl->refresh)
        v.revoked = true;
}

bool Emulator::access_token_valid(const std::string &token) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    auto it = m_impl->access.find(token);
    return it != m_impl->access.end() && !it->second.revoked && it->second.expires > m_impl->now();
}

bool Emulator::refresh_token_valid(const std::string &token) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    auto it = m_impl->refresh.find(token);
    return it != m_impl->refresh.end() && !it->second.revoked;
}

int Emulator::add_fault(const Fault &f) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    FaultRule r;
    // Ids count up and are not reused after remove_fault or clear_faults, so an old id cannot hit
    // a newer rule.
    r.id = m_impl->next_fault_id++;
    r.f = f;
    m_impl->faults.push_back(r);
    return r.id;
}

void Emulator::remove_fault(int id) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    auto &v = m_impl->faults;
    v.erase(std::remove_if(v.begin(), v.end(), [id](const FaultRule &r) { return r.id == id; }),
            v.end());
}

void Emulator::clear_faults() {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->faults.clear();
}

// The count lives in the rule and goes with it: 0 means no hits yet, a removed rule or an unknown
// id.
int Emulator::fault_hits(int id) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    for (const auto &r : m_impl->faults)
        if (r.id == id)
            return r.hits;
    return 0;
}

// Returns a copy made under the lock, so the caller can read it while requests go on being logged.
std::vector<LoggedRequest> Emulator::log() const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return m_impl->log;
}

std::vector<LoggedRequest> Emulator::log_for(const std::string &path) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    std::vector<LoggedRequest> out;
    for (const auto &e : m_impl->log)
        if (e.path == path)
            out.push_back(e);
    return out;
}

void Emulator::clear_log() {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    // Adds the entries about to go, so log_dropped plus the log's size is the same before and
    // after clearing.
    m_impl->log_dropped += m_impl->log.size();
    m_impl->log.clear();
}

// --- Network and long polls ----------------------------------------------------------------------

void Emulator::set_network(const NetworkShape &shape) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    // Kept as well as passed on: running servers get the new shape at once, and start reads the
    // stored one for servers it makes later.
    m_impl->network = shape;
    for (auto &s : m_impl->servers)
        if (s)
            s->set_shape(shape.latency_ms, rate_bytes(shape));
}

NetworkShape Emulator::network() const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return m_impl->network;
}

void Emulator::set_longpoll(const LongpollSettings &settings) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->poll_settings = settings;
    // Waiting polls look again: a wake-up for any change may now be due.
    m_impl->change_cv.notify_all();
}

LongpollSettings Emulator::longpoll() const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return m_impl->poll_settings;
}

// A snapshot: polls may begin or end as soon as the lock is released, so a test that waits for a
// poll has to ask repeatedly.
int Emulator::longpolls_waiting() const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return m_impl->polls_waiting;
}

} // namespace wfemu
