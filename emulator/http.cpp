/*
 * Serves HTTP/1.x over TLS on IPv4 loopback and can misbehave on request: answers may be delayed,
 * stalled, padded, corrupted or cut short, and traffic may be slowed. start() binds and spawns the
 * accept thread, which gives each connection a Conn and a thread running serve(). That loop reads
 * a head and body through Reader, calls m_handler, and hands the result to write_response(); its
 * result decides whether the connection lives on. m_mu guards the connection list and each Conn's
 * closing, while m_stopping and m_stopCv cut every timed wait short. stop() ends accepting first,
 * then wakes and joins the connections.
 */
#include "emulator/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace wfemu {

namespace {

// strerror's text for e. strerror may share its buffer between threads (the listeners start on
// any thread); the GNU strerror_r returns the text in buf or a static one.
std::string errno_text(int e) {
    char buf[128];
    return strerror_r(e, buf, sizeof buf);
}

// A peer that goes away mid-answer makes the next write fail with EPIPE. The
// signal it raises is kept blocked on the server's threads, so it never
// reaches the process's handler, whatever the host program installed there.
void block_sigpipe() {
    // The mask belongs to the calling thread alone, so the accept thread and every connection
    // thread call this before doing anything else.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

constexpr uint64_t kMaxBody = 200ull << 20; // above the service's 150 MiB per-call limit
// Bounds a header block or line whose end has not arrived. It is tested before each read, so the
// buffer can pass it by one read of up to 64 KiB.
constexpr size_t kMaxHead = 64 * 1024;

const char *standard_reason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Unknown";
    }
}

// Strips spaces and tabs at both ends and a CR at the end only. For "  text/plain " b is 2 and e
// is 11, so 10 characters are kept.
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The per-block SHA-256 of a body fed to it in pieces. A step of the digest that fails makes
// finish() give up (ok() false): the routes then hash the body themselves.
class BlockDigest {
public:
    // A context that could not be allocated is caught in start(), which turns m_ok false.
    BlockDigest() : m_md(EVP_MD_CTX_new()) { start(); }
    ~BlockDigest() { EVP_MD_CTX_free(m_md); }
    // A copy would free the same context twice.
    BlockDigest(const BlockDigest &) = delete;
    BlockDigest &operator=(const BlockDigest &) = delete;
    // Cuts the input at block borders, whatever the size of the pieces. With 10 bytes left in the
    // block and n at 25, 10 bytes close the block and 15 open the next.
    void update(const char *p, size_t n) {
        while (n > 0 && m_ok) {
            size_t take = std::min<uint64_t>(n, kHashBlock - m_fill);
            m_ok = EVP_DigestUpdate(m_md, p, take) == 1;
            m_fill += take;
            p += take;
            n -= take;
            if (m_fill == kHashBlock)
                close_block();
        }
    }
    bool ok() const { return m_ok; }
    // All digests, the short last block's included ("" when a step failed).
    std::string finish() {
        // m_fill is 0 for an empty body and for one that ends on a block border, so neither gets
        // an extra digest. An empty body thus yields "" with ok() still true, which is why callers
        // need ok() as well.
        if (m_fill > 0 && m_ok)
            close_block();
        // The result is moved out, so this works once per object. Read ok() afterwards, as closing
        // the last block can still fail.
        return m_ok ? std::move(m_out) : std::string();
    }

private:
    void start() {
        // Keeping the old m_ok in the condition makes a failure permanent: a later block cannot
        // turn it true again.
        m_ok = m_ok && m_md && EVP_DigestInit_ex(m_md, EVP_sha256(), nullptr) == 1;
        m_fill = 0;
    }
    void close_block() {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        // Digests are joined without separators, so each must be exactly 32 bytes: block i is
        // found at offset 32 * i.
        m_ok = m_ok && EVP_DigestFinal_ex(m_md, d, &len) == 1 && len == 32;
        if (m_ok)
            m_out.append(reinterpret_cast<char *>(d), len);
        // A finalised context takes no more data until it is initialised again.
        start();
    }
    EVP_MD_CTX *m_md;
    bool m_ok = true;
    // Bytes in the open block; below kHashBlock whenever update() returns.
    uint64_t m_fill = 0;
    // Raw digest bytes, not hex.
    std::string m_out;
};

} // namespace

// A token bucket for one direction of one connection: take(n) returns once n more bytes may pass
// at the server's current rate. The burst is about 20 ms of traffic, and at least one TLS record,
// so that the rate holds on average whatever the size of the pieces.
class HttpServer::Bucket {
public:
    // Each connection thread owns its buckets, so their fields need no lock; only the rate is
    // shared, and it is read afresh at every take.
    explicit Bucket(HttpServer &server) : m_server(server) {}
    bool active() const { return m_server.m_rate.load() > 0; }
    // Returns false only when a stop interrupts the sleep. n may exceed the burst. At 1,000,000
    // bytes per second the burst is 20,000, so a first take of 65,536 leaves -45,536 tokens and
    // sleeps about 45.5 ms.
    bool take(uint64_t n) {
        using namespace std::chrono;
        const uint64_t rate = m_server.m_rate.load();
        const auto now = steady_clock::now();
        if (rate == 0) {
            // Forgets tokens and debt while unshaped, so that a limit set later starts from a full
            // burst.
            m_primed = false;
            return true;
        }
        // Exact: the rate is bounded to 2^42 bytes per second.
        const double per_second = static_cast<double>(rate);
        // The 16384 floor decides up to 819,200 bytes per second; above that the 20 ms share is
        // larger.
        const double burst = std::max(16384.0, per_second / 50);
        if (!m_primed)
            m_tokens = burst;
        else
            m_tokens =
                std::min(burst, m_tokens + duration<double>(now - m_last).count() * per_second);
        m_primed = true;
        m_last = now;
        m_tokens -= static_cast<double>(n);
        if (m_tokens >= 0)
            return true;
        // The debt stays in the bucket; the time slept refills it at the next take.
        return m_server.pause(microseconds(static_cast<int64_t>(-m_tokens * 1e6 / per_second) + 1));
    }

private:
    HttpServer &m_server;
    bool m_primed = false;
    double m_tokens = 0;
    // Time of the last refill; it means something only while m_primed is true.
    std::chrono::steady_clock::time_point m_last;
};

namespace {

// Buffered reads from one TLS connection, paced by the connection's incoming bucket.
class Reader {
public:
    Reader(SSL *ssl, HttpServer::Bucket *in) : m_ssl(ssl), m_in(in) {}
    // Returns false on end of stream, on a TLS error, or when a stop cuts the pacing sleep.
    bool fill() {
        // Drops consumed bytes. A fully read buffer is simply cleared; otherwise the remainder is
        // moved to the front only after 1 MiB has been consumed, so that small reads do not each
        // pay for a move.
        if (m_pos > 0 && m_pos == m_buf.size()) {
            m_buf.clear();
            m_pos = 0;
        } else if (m_pos > (1u << 20)) {
            m_buf.erase(0, m_pos);
            m_pos = 0;
        }
        char tmp[65536];
        int n = SSL_read(m_ssl, tmp, sizeof tmp);
        if (n <= 0)
            return false;
        m_buf.append(tmp, static_cast<size_t>(n));
        return m_in->take(static_cast<uint64_t>(n));
    }
    // Reads up to and including the blank line that ends a header block.
    bool head(std::string &out) {
        for (;;) {
            // Searches again from m_pos after each read, so a terminator split between two reads
            // is still found.
            size_t e = m_buf.find("\r\n\r\n", m_pos);
            if (e != std::string::npos) {
                out = m_buf.substr(m_pos, e + 4 - m_pos);
                // Anything after the blank line stays buffered: it is the start of the body or the
                // next request.
                m_pos = e + 4;
                return true;
            }
            if (m_buf.size() - m_pos > kMaxHead || !fill())
                return false;
        }
    }
    // Returns the line without its CRLF, so an empty string with true means a blank line, not a
    // failure.
    bool line(std::string &out) {
        for (;;) {
            size_t e = m_buf.find("\r\n", m_pos);
            if (e != std::string::npos) {
                out = m_buf.substr(m_pos, e - m_pos);
                m_pos = e + 2;
                return true;
            }
            if (m_buf.size() - m_pos > kMaxHead || !fill())
                return false;
        }
    }
    // Appends the next n bytes to out (and feeds them to dg). Bytes beyond what is already
    // buffered are read straight into out's tail, not through the line buffer.
    bool exact(uint64_t n, std::string &out, BlockDigest *dg) {
        // Bytes that came in with the head must be used first, or the body would lose its
        // beginning. On failure out keeps whatever part had arrived.
        uint64_t have = std::min<uint64_t>(n, m_buf.size() - m_pos);
        out.append(m_buf, m_pos, have);
        if (dg)
            dg->update(m_buf.data() + m_pos, have);
        m_pos += have;
        n -= have;
        char tmp[65536];
        while (n > 0) {
            // Never asks for more than n, because bytes in tmp beyond this body would be lost to
            // the next request.
            int got = SSL_read(m_ssl, tmp, static_cast<int>(std::min<uint64_t>(n, sizeof tmp)));
            if (got <= 0 || !m_in->take(static_cast<uint64_t>(got)))
                return false;
            out.append(tmp, static_cast<size_t>(got));
            if (dg)
                dg->update(tmp, static_cast<size_t>(got));
            n -= static_cast<uint64_t>(got);
        }
        return true;
    }

private:
    SSL *m_ssl;
    HttpServer::Bucket *m_in;
    std::string m_buf;
    size_t m_pos = 0;
};

// Writes everything, paced by out; a shaped connection writes pieces of one TLS record.
bool write_all(SSL *ssl, const char *p, size_t n, HttpServer::Bucket *out) {
    while (n > 0) {
        // The choice is made per piece, so a rate set in the middle of an answer takes effect at
        // the next one.
        int chunk = static_cast<int>(std::min<size_t>(n, out->active() ? 16384 : 1 << 20));
        if (!out->take(static_cast<uint64_t>(chunk)))
            return false;
        int w = SSL_write(ssl, p, chunk);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Expects the block as Reader::head returns it, blank line included. "GET /a?x=1 HTTP/1.1" gives
// s1 = 3 and s2 = 10, hence target "/a?x=1", path "/a" and query "x=1". Nothing is
// percent-decoded.
bool parse_head(const std::string &head, HttpRequest &req, std::string &version) {
    size_t e = head.find("\r\n");
    std::string first = head.substr(0, e);
    size_t s1 = first.find(' '), s2 = first.rfind(' ');
    // Needs two separate spaces; with only one, both searches find the same position.
    if (s1 == std::string::npos || s2 == s1)
        return false;
    req.method = first.substr(0, s1);
    req.target = first.substr(s1 + 1, s2 - s1 - 1);
    version = first.substr(s2 + 1);
    if (version.rfind("HTTP/1.", 0) != 0)
        return false;
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    size_t p = e + 2;
    while (p < head.size()) {
        size_t le = head.find("\r\n", p);
        if (le == std::string::npos || le == p)
            break;
        std::string l = head.substr(p, le - p);
        p = le + 2;
        size_t c = l.find(':');
        if (c == std::string::npos || c == 0)
            return false;
        // Repeated names are kept as separate entries in order of arrival.
        req.headers.emplace_back(l.substr(0, c), trim(l.substr(c + 1)));
    }
    return true;
}

} // namespace

bool iequals(const std::string &a, const std::string &b) {
    // The size test comes first because comparing only a.size() characters would let "Range" match
    // "Range-X".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The first match wins among duplicates. found, which may be null, tells an absent header from an
// empty one.
std::string header_value(const HeaderList &h, const std::string &name, bool *found) {
    for (const auto &[k, v] : h)
        if (iequals(k, name)) {
            if (found)
                *found = true;
            return v;
        }
    if (found)
        *found = false;
    return "";
}

// Overwrites the first entry of that name, keeping its position and spelling; later duplicates
// stay as they are.
void HttpResponse::set_header(const std::string &name, const std::string &value) {
    for (auto &[k, v] : headers)
        if (iequals(k, name)) {
            v = value;
            return;
        }
    headers.emplace_back(name, value);
}

HttpServer::~HttpServer() {
    stop();
}

// On failure no thread is running and m_listenFd is -1; error may be null.
bool HttpServer::start(uint16_t port, std::string *error) {
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        if (error)
            *error = "socket: " + errno_text(errno);
        return false;
    }
    // Without it a fixed port may be refused while the last run's connections linger; bind then
    // says so.
    int one = 1;
    (void)setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(m_listenFd, 128) != 0) {
        if (error)
            *error =
                "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + errno_text(errno);
        (void)close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t len = sizeof a;
    // With port 0 the system picks a free port. It is read back before the accept thread starts.
    getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_acceptThread = std::thread([this] {
        block_sigpipe();
        accept_loop();
    });
    return true;
}

void HttpServer::stop() {
    // Only the first call does the work; a later one, such as the destructor's after an explicit
    // stop, returns at once.
    if (m_stopping.exchange(true))
        return;
    // Shutting down wakes a blocked accept4. The close waits for the join, since the descriptor
    // number could otherwise be reused while the loop still holds it.
    if (m_listenFd >= 0)
        shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_listenFd >= 0)
        (void)close(m_listenFd);
    m_listenFd = -1;
    {
        // No connection can be added now that the accept thread is joined. Passing through m_mu
        // after setting m_stopping also means that a waiter which saw it false is already asleep
        // when notify_all comes, so no wake-up is lost.
        std::lock_guard<std::mutex> lk(m_mu);
        for (auto &c : m_conns)
            if (!c->done)
                shutdown(c->fd, SHUT_RDWR);
    }
    m_stopCv.notify_all();
    // Must run without m_mu, which every connection thread takes on its way out.
    reap(true);
}

// Moves entries out under the lock and joins them after releasing it. Joining with m_mu held would
// deadlock with the end of serve().
void HttpServer::reap(bool all) {
    std::list<std::unique_ptr<Conn>> finished;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        for (auto it = m_conns.begin(); it != m_conns.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = m_conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &c : finished)
        if (c->thread.joinable())
            c->thread.join();
}

void HttpServer::accept_loop() {
    while (!m_stopping) {
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a connection aborted before it was accepted is no reason to
            // stop listening.
            if (m_stopping || (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN))
                break;
            continue;
        }
        // A connection accepted while stop() runs is not in m_conns yet, so it is closed here.
        if (m_stopping) {
            (void)close(fd);
            break;
        }
        // Headers and body must not wait for the peer's acknowledgement (about 40 ms each); should
        // the option fail, the answers are only slower.
        int one = 1;
        (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Collects finished threads at each new connection so they do not pile up. It locks m_mu
        // itself and so has to come before the lock below.
        reap(false);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        // Stays valid after the move into the list, because only ownership moves, not the Conn.
        Conn *raw = c.get();
        std::lock_guard<std::mutex> lk(m_mu);
        m_conns.push_back(std::move(c));
        raw->thread = std::thread([this, raw] {
            block_sigpipe();
            serve(raw);
        });
    }
}

// Holds the connection open and silent until the peer closes its side or the server stops; the 100
// ms timeout bounds how long a stop goes unseen.
void HttpServer::wait_stall(int fd) {
    while (!m_stopping) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        int n = poll(&p, 1, 100);
        if (n > 0) {
            if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
                return;
            char c;
            // Peeks, so that unread bytes stay in place; 0 means end of stream.
            ssize_t r = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (r == 0)
                return;
            // Pending input makes poll return at once every time, so this wait keeps the loop from
            // spinning.
            std::unique_lock<std::mutex> lk(m_mu);
            m_stopCv.wait_for(lk, std::chrono::milliseconds(50),
                              [this] { return m_stopping.load(); });
        }
    }
}

void HttpServer::serve(Conn *c) {
    SSL *ssl = SSL_new(m_ctx);
    Bucket in(*this), out(*this);
    // A new connection costs a round trip before its TLS set-up can begin.
    const int latency = m_latencyMs.load();
    bool go = latency == 0 || pause(std::chrono::milliseconds(latency));
    if (go && ssl && SSL_set_fd(ssl, c->fd) == 1 && SSL_accept(ssl) == 1) {
        Reader rd(ssl, &in);
        // A body buffer the handler left behind serves the next request on this connection, so
        // that a client sending chunk after chunk does not make us fault in fresh pages for each.
        std::string spare;
        constexpr size_t kSpareMax = 32u << 20;
        for (;;) {
            std::string head, version;
            HttpRequest req;
            // Asks without blocking. Only hang-up and error events count, so unread input from a
            // live peer does not look like a departure.
            req.peer_gone = [fd = c->fd] {
                pollfd p{fd, POLLRDHUP, 0};
                return poll(&p, 1, 0) > 0 &&
                       (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
            };
            req.body.swap(spare);
            // clear() drops the old contents but in practice keeps the capacity, which is the
            // point of the swap.
            req.body.clear();
            if (!rd.head(head) || !parse_head(head, req, version))
                break;
            bool chunked = iequals(req.header("Transfer-Encoding"), "chunked");
            bool has_len = false;
            std::string cl = req.header("Content-Length", &has_len);
            uint64_t len = has_len ? std::strtoull(cl.c_str(), nullptr, 10) : 0;
            HttpResponse too_big;
            // Refused before the body is read. The connection must then close, or the unread body
            // would be parsed as the next request.
            if (len > kMaxBody) {
                too_big.status = 413;
                too_big.body = "Request body too large\n";
                too_big.close = true;
                write_response(ssl, &req, too_big, c->fd, &out);
                break;
            }
            // The client holds its body back until told to go on, so the interim answer has to
            // precede the first body read.
            if (iequals(req.header("Expect"), "100-continue") && (chunked || len > 0)) {
                static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
                if (!write_all(ssl, cont, sizeof cont - 1, &out))
                    break;
            }
            bool ok = true;
            std::unique_ptr<BlockDigest> dg;
            if (m_digestBodies)
                dg = std::make_unique<BlockDigest>();
            if (chunked) {
                for (;;) {
                    std::string l;
                    if (!rd.line(l)) {
                        ok = false;
                        break;
                    }
                    char *end = nullptr;
                    // Parses the hexadecimal chunk size and ignores any extension: "1a;x=1" gives
                    // 26, with end at the semicolon. The first character is checked because
                    // strtoull would also accept blanks or a sign.
                    uint64_t n = std::strtoull(l.c_str(), &end, 16);
                    if (l.empty() || !isxdigit(static_cast<unsigned char>(l[0])) ||
                        (*end && *end != ';' && *end != ' ')) {
                        ok = false;
                        break;
                    }
                    // A zero size ends the body. Trailer lines are read and dropped up to the
                    // blank line, so the next request starts at the right byte.
                    if (n == 0) {
                        std::string trailer;
                        while ((ok = rd.line(trailer)) && !trailer.empty()) {
                        }
                        break;
                    }
                    // The line read after the data consumes the CRLF that closes a chunk; left
                    // there, it would be taken for an empty size line and fail the request.
                    if (req.body.size() + n > kMaxBody || !rd.exact(n, req.body, dg.get()) ||
                        !rd.line(l)) {
                        ok = false;
                        break;
                    }
                }
            } else if (len > 0) {
                req.body.reserve(len);
                ok = rd.exact(len, req.body, dg.get());
            }
            if (!ok)
                break;
            if (dg) {
                // finish() comes before ok() because it may close one more block.
                req.block_digests = dg->finish();
                req.digested = dg->ok();
            }
            HttpResponse resp;
            // An exception leaving the thread function would end the process. The response is
            // rebuilt from scratch, so nothing half-filled by the handler is sent.
            try {
                m_handler(req, resp);
            } catch (const std::exception &e) {
                resp = HttpResponse();
                resp.status = 500;
                resp.body = std::string("emulator failure: ") + e.what() + "\n";
            }
            if (version == "HTTP/1.0" || iequals(req.header("Connection"), "close"))
                resp.close = true;
            // A false result covers failed writes as well as answers cut short on purpose; either
            // way the stream cannot carry another answer.
            if (!write_response(ssl, &req, resp, c->fd, &out) || resp.close)
                break;
            // A buffer above 32 MiB is freed with req instead of being held by an idle connection.
            if (req.body.capacity() <= kSpareMax)
                spare.swap(req.body);
        }
        if (!m_stopping)
            SSL_shutdown(ssl);
    }
    ERR_clear_error();
    if (ssl)
        SSL_free(ssl);
    {
        // Closing and marking done under one lock keeps stop() from shutting down a descriptor
        // number that is already closed and perhaps reused. SSL_free does not close the socket set
        // by SSL_set_fd.
        std::lock_guard<std::mutex> lk(m_mu);
        (void)close(c->fd);
        c->done = true;
    }
}

// Returns true after the full time and false once the server is stopping, at once if it already
// was. The wait releases m_mu, so other connections go on meanwhile.
bool HttpServer::pause(std::chrono::microseconds d) {
    std::unique_lock<std::mutex> lk(m_mu);
    return !m_stopCv.wait_for(lk, d, [this] { return m_stopping.load(); });
}

// Returns true only if the whole answer went out and the connection can be used again. The order
// counts: latency, delay, stall, drop, then the writing.
bool HttpServer::write_response(SSL *ssl, const HttpRequest *, HttpResponse &r, int fd,
                                Bucket *pace) {
    // The answer's way back over the shaped network.
    const int latency = m_latencyMs.load();
    if (latency > 0 && !r.drop_before && !pause(std::chrono::milliseconds(latency)))
        return false;
    if (r.delay_ms > 0)
        (void)pause(std::chrono::milliseconds(r.delay_ms)); // a stop is seen just below
    if (r.stall) {
        wait_stall(fd);
        return false;
    }
    if (r.drop_before || m_stopping)
        return false;
    uint64_t real = r.body_size();
    // Padding counts towards the declared length: 10 real bytes with pad_to 100 announce 100 and
    // are followed by 90 spaces.
    uint64_t total = std::max<uint64_t>(real, r.pad_to);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " +
                      (r.reason.empty() ? standard_reason(r.status) : r.reason) + "\r\n";
    for (const auto &[k, v] : r.headers)
        out += k + ": " + v + "\r\n";
    if (r.status != 304 && r.status >= 200)
        out += "Content-Length: " + std::to_string(total) + "\r\n";
    if (r.close)
        out += "Connection: close\r\n";
    out += "\r\n";
    // Only the bytes sent are cut, not the announced length. With total 1000 and drop_after 300
    // the client is promised 1000, gets 300, and then sees the connection end. A negative
    // drop_after means no cut.
    uint64_t limit = r.drop_after >= 0 ? std::min<uint64_t>(total, r.drop_after) : total;
    if (r.status == 304)
        limit = total = 0;
    // Small answers go out in one write together with the headers.
    uint64_t sent = 0;
    const uint64_t step = 256 * 1024;
    static const std::string zeros(step, '\0');
    // The second condition sends the headers even when there is no body to send.
    while (sent < limit || !out.empty()) {
        uint64_t n = std::min(step, limit - sent);
        std::string piece;
        if (sent < real) {
            // A piece may straddle the end of the real body. With 300,000 real bytes and a total
            // of 400,000, the second piece takes 37,856 from the body and 100,000 spaces.
            uint64_t m = std::min(n, real - sent);
            if (!r.use_source)
                piece.assign(r.body, sent, m);
            else if (r.source.data)
                piece.assign(*r.source.data, r.source.offset + sent, m);
            else
                piece.assign(zeros, 0, m);
            piece.append(n - m, ' ');
        } else {
            piece.assign(n, ' ');
        }
        // corrupt_at is an offset in the body, so the byte is inverted before the headers are put
        // in front. An offset past the bytes sent changes nothing.
        if (r.corrupt_at >= 0 && static_cast<uint64_t>(r.corrupt_at) >= sent &&
            static_cast<uint64_t>(r.corrupt_at) < sent + n)
            piece[r.corrupt_at - sent] = static_cast<char>(piece[r.corrupt_at - sent] ^ 0xff);
        if (!out.empty()) {
            out += piece;
            // Now piece holds headers plus body, and out is emptied so that later pieces carry
            // body only.
            piece.swap(out);
            out.clear();
        }
        if (!write_all(ssl, piece.data(), piece.size(), pace))
            return false;
        sent += n;
    }
    // False after a deliberate cut, which makes serve() end the connection.
    return limit == total;
}

} // namespace wfemu
