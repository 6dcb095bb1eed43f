#include "bench/connect_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

namespace wfbench {

namespace {

constexpr size_t kMaxHead = 8192;
constexpr int kHeadTimeoutMs = 10000;
constexpr size_t kChunk = 256 * 1024;

using Clock = std::chrono::steady_clock;

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        // send() may take only a part, hence the loop. MSG_NOSIGNAL turns a vanished peer into an
        // error return instead of a SIGPIPE that would end the process.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::string &s) {
    return write_all(fd, s.data(), s.size());
}

// Reads up to the blank line that ends a request head; what came after it
// (a client that did not wait for the answer) goes to *rest.
bool read_head(int fd, std::string *head, std::string *rest) {
    std::string buf;
    char chunk[1024];
    // The limit is tested before each read, so buf can reach 8191 + 1024 = 9215 bytes. The timeout
    // starts anew for each read; it does not bound the whole head.
    while (buf.size() < kMaxHead) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kHeadTimeoutMs) <= 0)
            return false;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buf.append(chunk, static_cast<size_t>(n));
        // The whole buffer is searched again, because the four bytes of the blank line may be
        // split between two reads.
        const size_t end = buf.find("\r\n\r\n");
        if (end != std::string::npos) {
            *head = buf.substr(0, end);
            *rest = buf.substr(end + 4);
            return true;
        }
    }
    return false;
}

int connect_loopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        (void)close(fd); // never connected
        return -1;
    }
    const int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // latency only
    return fd;
}

// Bytes read from one side, held until they are due on the other.
class DelayLine {
public:
    void push(std::string bytes, Clock::time_point due) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_items.emplace_back(due, std::move(bytes));
        m_cv.notify_one();
    }
    // An empty item ends the line.
    void close() { push(std::string(), Clock::now()); }
    // The next item once it is due; empty at the end.
    std::string pop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return !m_items.empty(); });
        const Clock::time_point due = m_items.front().first;
        // The lock is released for the sleep so that push() is not held up meanwhile. The front
        // item stays in place because one thread alone pops. Times are absolute: chunks read at 0
        // and 5 ms with a 20 ms delay leave at 20 and 25 ms.
        lock.unlock();
        std::this_thread::sleep_until(due);
        lock.lock();
        std::string out = std::move(m_items.front().second);
        m_items.pop_front();
        return out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<Clock::time_point, std::string>> m_items;
};

// Copies from one socket to the other until the end or an error, each chunk
// delay_ms late; then half-closes the other side so that its peer sees the
// end, as a direct connection would show it.
void pump(int from, int to, int delay_ms) {
    std::vector<char> buf(kChunk);
    if (delay_ms <= 0) {
        for (;;) {
            const ssize_t n = recv(from, buf.data(), buf.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || !write_all(to, buf.data(), static_cast<size_t>(n)))
                break;
        }
        (void)shutdown(to, SHUT_WR); // the other side may already be gone
        return;
    }
    DelayLine line;
    // Writing has its own thread so that the delay adds latency without stopping the reads; a
    // single thread would pass on at most one chunk per delay.
    std::thread writer([&] {
        bool ok = true;
        // After a failed write the loop goes on taking items without sending them, until the empty
        // one arrives that close() queues behind all data.
        for (std::string bytes; !(bytes = line.pop()).empty();)
            ok = ok && write_all(to, bytes);
        (void)shutdown(to, SHUT_WR); // the other side may already be gone
    });
    for (;;) {
        const ssize_t n = recv(from, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.push(std::string(buf.data(), static_cast<size_t>(n)),
                  Clock::now() + std::chrono::milliseconds(delay_ms));
    }
    // The empty item must be queued before the join, or the writer would wait forever; the join
    // must precede the return, as the writer uses line and to from this frame.
    line.close();
    writer.join();
}

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// One accepted connection: its socket, the emulator's once connected, and
// the thread that serves it.
struct ConnectProxy::Tunnel {
    std::mutex mutex; // guards the sockets against stop()
    int client = -1, upstream = -1;
    bool shut = false;
    std::atomic<bool> done{false};
    std::thread thread;

    // Sets the upstream socket, or closes it when stop() came first.
    bool setUpstream(int fd) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (shut) {
            (void)close(fd); // stop() came first
            return false;
        }
        upstream = fd;
        return true;
    }
    // Wakes every blocked read of the tunnel; the sockets are closed by its thread.
    void shutDown() {
        const std::lock_guard<std::mutex> lock(mutex);
        shut = true;
        // shutdown() makes a blocked recv() return, while the descriptor numbers stay taken until
        // the tunnel's thread closes them, so no other connection can get them in between.
        for (int fd : {client, upstream})
            if (fd >= 0)
                (void)shutdown(fd, SHUT_RDWR); // wakes the pumps
    }
};

ConnectProxy::ConnectProxy(ProxyOptions options) : m_options(std::move(options)) {
    // serve() lowers the requested host before it compares, so the routes must be in lower case as
    // well.
    for (ProxyRoute &r : m_options.routes)
        r.host = lower(r.host);
}

ConnectProxy::~ConnectProxy() {
    stop();
}

bool ConnectProxy::start(std::string *error) {
    auto fail = [&](const char *what) {
        if (error)
            *error = std::string(what) + ": error " + std::to_string(errno);
        return false;
    };
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return fail("socket");
    const int one = 1;
    (void)setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one); // restarts only
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, which lets the kernel choose a free one; getsockname() then
    // reads back which, for m_port.
    if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(m_listen, 64) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return fail("listen on 127.0.0.1");
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        return fail("pipe");
    m_port = ntohs(addr.sin_port);
    // The thread starts last, since it polls both the listener and the wake pipe from its first
    // round.
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void ConnectProxy::stop() {
    if (m_stopping.exchange(true))
        return;
    if (m_acceptor.joinable()) {
        (void)write(m_wake[1], "x", 1); // ends the poll below
        // The acceptor must be gone before reap(true), or it could add a tunnel that nobody joins,
        // and before the descriptors it polls are closed.
        m_acceptor.join();
    }
    reap(true);
    for (int *fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            (void)close(*fd); // nothing left to read or write
        *fd = -1;
    }
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ConnectProxy::refusals() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_refusals;
}

void ConnectProxy::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents || m_stopping)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // latency only
        // Finished tunnels are collected whenever a new connection arrives, so their threads do
        // not pile up until stop().
        reap(false);
        auto t = std::make_unique<Tunnel>();
        t->client = fd;
        Tunnel *raw = t.get();
        // Held until the tunnel is in m_sessions, so that reap() sees it complete with its thread.
        // A refuse() in the new thread simply waits for this lock.
        const std::lock_guard<std::mutex> lock(m_mutex);
        raw->thread = std::thread([this, raw] {
            serve(raw);
            {
                const std::lock_guard<std::mutex> guard(raw->mutex);
                // Setting the fields to -1 under the tunnel's mutex keeps a later shutDown() from
                // touching a number that the system has given to another connection.
                for (int *s : {&raw->client, &raw->upstream}) {
                    if (*s >= 0)
                        (void)close(*s); // the tunnel is over
                    *s = -1;
                }
            }
            raw->done = true;
        });
        m_sessions.push_back(std::move(t));
    }
}

// Joins finished tunnels, or shuts down and joins all of them.
void ConnectProxy::reap(bool all) {
    std::vector<std::unique_ptr<Tunnel>> finished;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto keep = std::stable_partition(m_sessions.begin(), m_sessions.end(),
                                          [&](const auto &t) { return !all && !t->done; });
        std::move(keep, m_sessions.end(), std::back_inserter(finished));
        m_sessions.erase(keep, m_sessions.end());
    }
    // The joins happen outside m_mutex: a tunnel still running may need that lock in refuse(), and
    // waiting for it with the lock held would never end.
    for (auto &t : finished) {
        t->shutDown();
        t->thread.join();
    }
}

void ConnectProxy::refuse(int fd, const std::string &what) {
    {
        // The refusal is recorded before the answer is sent, so a client that has read the 403
        // finds it in refusals(); proxy_refuses_foreign() relies on that.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_refusals.push_back(what);
    }
    if (m_options.log_refusals)
        std::fprintf(stderr, "proxy: refused %s\n", what.c_str());
    (void)write_all(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

void ConnectProxy::serve(Tunnel *self) {
    const int fd = self->client;
    std::string head, rest;
    if (!read_head(fd, &head, &rest))
        return;
    const std::string line = head.substr(0, head.find("\r\n"));
    // "CONNECT host:port HTTP/1.1"
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    const std::string method = line.substr(0, sp1);
    const std::string target =
        sp1 != std::string::npos && sp2 > sp1 ? line.substr(sp1 + 1, sp2 - sp1 - 1) : "";
    const size_t colon = target.rfind(':');
    const std::string host = lower(target.substr(0, colon));
    const std::string port = colon != std::string::npos ? target.substr(colon + 1) : "";
    // A route with port 0 counts as absent, so its host is refused like an unlisted one.
    const auto route =
        std::find_if(m_options.routes.begin(), m_options.routes.end(),
                     [&](const ProxyRoute &r) { return r.host == host && r.port != 0; });
    if (method != "CONNECT" || port != "443" || route == m_options.routes.end()) {
        refuse(fd, method == "CONNECT" ? target : line);
        return;
    }
    // Counted before the attempt, so failed connects are included; refused requests have returned
    // above and are not.
    ++m_connects;
    const int up = connect_loopback(route->port);
    if (up < 0 || !self->setUpstream(up)) {
        (void)write_all(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    ++m_tunnels;
    if (!write_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n") ||
        (!rest.empty() && !write_all(up, rest)))
        return;
    // Each direction needs its own loop, as both may block. This thread takes client to upstream,
    // and the join keeps the sockets open until the other direction is done, since they are closed
    // after serve() returns.
    std::thread down([&] { pump(up, fd, m_options.down_delay_ms); });
    pump(fd, up, m_options.up_delay_ms);
    down.join();
}

std::vector<ProxyRoute> service_routes(const ServicePorts &ports) {
    // The SDKs reach the token endpoint on the API host, older ones on
    // api.dropbox.com; the authorization page is on www.
    return {{"api.dropboxapi.com", ports.api},
            {"api.dropbox.com", ports.api},
            {"content.dropboxapi.com", ports.content},
            {"notify.dropboxapi.com", ports.notify},
            {"www.dropbox.com", ports.auth}};
}

std::vector<std::string> service_host_names() {
    std::vector<std::string> names;
    // The ports do not matter here; taking the names from the route table keeps the two lists the
    // same.
    for (const ProxyRoute &r : service_routes({}))
        names.push_back(r.host);
    return names;
}

int proxy_connect(uint16_t port, const std::string &target, int *fd_out) {
    if (fd_out)
        *fd_out = -1;
    const int fd = connect_loopback(port);
    if (fd < 0)
        return 0;
    int status = 0;
    std::string head, rest;
    if (write_all(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n") &&
        read_head(fd, &head, &rest) && head.rfind("HTTP/1.", 0) == 0 && head.size() > 12)
        status = int(std::strtol(head.c_str() + 9, nullptr, 10));
    // The socket passes to the caller for any status but 0, a refusal included, and the caller
    // must then close it.
    if (fd_out && status != 0)
        *fd_out = fd;
    else
        (void)close(fd); // nothing more to say on it
    return status;
}

// Compares the proxy's counters before and after one request for an unlisted host: the answer must
// be 403, with one more refusal and no connection attempt. Other clients must be idle meanwhile,
// since their requests would change the same counters.
bool proxy_refuses_foreign(const ConnectProxy &proxy, std::string *why) {
    const int attempts = proxy.connect_attempts();
    const size_t refused = proxy.refusals().size();
    const int status = proxy_connect(proxy.port(), "example.com:443");
    if (status == 403 && proxy.connect_attempts() == attempts &&
        proxy.refusals().size() == refused + 1)
        return true;
    if (why)
        *why = "a CONNECT to example.com:443 was answered " + std::to_string(status) + " after " +
               std::to_string(proxy.connect_attempts() - attempts) + " connection attempt(s)";
    return false;
}

} // namespace wfbench
