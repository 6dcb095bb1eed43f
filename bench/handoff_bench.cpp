// The hand-off server under a slowloris: slow connections from 127.0.0.1
// that send the start of a request and then one more header line a second,
// never the blank line that ends the headers, each opened again on its next
// second once the server has closed it; meanwhile a phone from 127.0.0.2
// asks for the page every 100 ms. The figure is the share of the phone's
// requests answered with the whole page within 2 seconds (target: at least
// 0.9), next to the same requests to a quiet server, and the answer time of
// those served. The server runs with the program's own timings. Everything
// stays on loopback; prints figures, never fails.
//
//   wf_bench_handoff [slow connections] [seconds per sample]
//                    (default 50 and 15; WF_BENCH_SAMPLES: 3 to 5, default 3)
#include "bench/bench_support.h"
#include "codeserver/code_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const double kPhoneBudgetS = 2.0; // a request not answered by then counts as refused
const double kPhoneGapS = 0.1;    // between the phone's requests
const double kSlowTickS = 1.0;    // between a slow connection's header lines
const double kWarmUpS = 2.0;      // for the slow connections to take their slots

void ignore_code(const char *, void *) {}

// A non-blocking socket bound to from and connecting to 127.0.0.1:port, or -1.
int open_from(const char *from, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons((uint16_t)port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0 &&
         errno != EINPROGRESS)) {
        (void)close(fd);
        return -1;
    }
    return fd;
}

bool connected(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

bool send_text(int fd, const std::string &text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t)text.size();
}

// The slow peer: its connections on a thread of their own, all through poll.
class SlowPeer {
public:
    SlowPeer(int port, std::string path, int count)
        : m_port(port), m_path(std::move(path)), m_conns((size_t)count) {}
    ~SlowPeer() { stop(); }
    SlowPeer(const SlowPeer &) = delete;
    SlowPeer &operator=(const SlowPeer &) = delete;

    void start() {
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (Conn &c : m_conns)
            drop(c, 0);
    }
    long opened() const { return m_opened; }
    // How long the connections that held a slot kept it until the server
    // closed them; those it closes at once (beyond the peer's share, or with
    // the table full) are left out.
    const wfbench::Samples &held() const { return m_held; }

private:
    struct Conn {
        int fd = -1;
        bool up = false;  // connected, request started
        double next = 0;  // time of the next step
        double since = 0; // when the request was started
    };

    void drop(Conn &c, double now) {
        if (c.fd >= 0)
            (void)close(c.fd);
        c.fd = -1;
        c.up = false;
        c.next = now + kSlowTickS;
    }

    void step(Conn &c, short revents, double now) {
        if (c.fd < 0) {
            if (now >= c.next) {
                c.fd = open_from("127.0.0.1", m_port);
                c.next = now + kSlowTickS;
                m_opened++;
            }
            return;
        }
        if (!c.up) {
            if (revents & (POLLOUT | POLLERR | POLLHUP)) {
                c.up = connected(c.fd) &&
                       send_text(c.fd, "GET " + m_path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                c.since = now;
                if (!c.up)
                    drop(c, now);
            }
            return;
        }
        if (revents & (POLLIN | POLLERR | POLLHUP)) {
            char buf[256];
            ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                if (now - c.since > 2 * kSlowTickS)
                    m_held.add(now - c.since);
                drop(c, now);
                return;
            }
        }
        if (now >= c.next) {
            c.next += kSlowTickS;
            if (!send_text(c.fd, "X-Wait: a\r\n"))
                drop(c, now);
        }
    }

    void run() {
        std::vector<pollfd> fds(m_conns.size());
        while (!m_stop) {
            for (size_t i = 0; i < m_conns.size(); i++) {
                const Conn &c = m_conns[i];
                fds[i] = {c.fd, (short)(c.up ? POLLIN : POLLOUT), 0};
            }
            (void)poll(fds.data(), fds.size(), 20);
            double now = wfbench::now_s();
            for (size_t i = 0; i < m_conns.size(); i++)
                step(m_conns[i], m_conns[i].fd >= 0 ? fds[i].revents : (short)0, now);
        }
    }

    int m_port;
    std::string m_path;
    std::vector<Conn> m_conns;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    wfbench::Samples m_held; // written by the thread, read after stop()
};

// One request of the phone: the seconds until the whole page was in, or -1
// when it was refused or did not come within the budget.
double phone_request(int port, const std::string &path) {
    const double start = wfbench::now_s();
    const double deadline = start + kPhoneBudgetS;
    int fd = open_from("127.0.0.2", port);
    if (fd < 0)
        return -1;
    std::string answer;
    bool sent = false;
    bool closed = false;
    while (!closed) {
        const double left = deadline - wfbench::now_s();
        pollfd p{fd, (short)(sent ? POLLIN : POLLOUT), 0};
        if (left <= 0 || poll(&p, 1, (int)(left * 1000) + 1) <= 0)
            break;
        if (!sent) {
            sent = connected(fd) && send_text(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
            if (!sent)
                break;
            continue;
        }
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            answer.append(buf, (size_t)n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            closed = true;
    }
    (void)close(fd);
    const bool page = closed && answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && answer.size() >= 7 &&
                      answer.compare(answer.size() - 7, 7, "</html>") == 0;
    return page ? wfbench::now_s() - start : -1;
}

struct Round {
    double served = 0; // share of the requests
    double median_ms = -1;
    int requests = 0;
};

Round phone_round(int port, const std::string &path, double seconds) {
    std::vector<double> times;
    Round r;
    const double end = wfbench::now_s() + seconds;
    while (wfbench::now_s() < end) {
        double t = phone_request(port, path);
        r.requests++;
        if (t >= 0)
            times.push_back(t * 1000);
        std::this_thread::sleep_for(std::chrono::duration<double>(kPhoneGapS));
    }
    if (r.requests > 0)
        r.served = (double)times.size() / r.requests;
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        r.median_ms = times[times.size() / 2];
    }
    return r;
}

} // namespace

int main(int argc, char **argv) {
    const int slow = std::max(1, wfbench::int_arg(argc > 1 ? argv[1] : nullptr, 50));
    const int seconds = std::max(1, wfbench::int_arg(argc > 2 ? argv[2] : nullptr, 15));
    const int samples = wfbench::sample_count(3);
    const code_server_texts texts = {"Sign in", "Paste the code", "Send", "Done", "Not a code", ""};
    std::printf("hand-off server: %d slow connections from 127.0.0.1, phone from 127.0.0.2, "
                "%d s per sample, page within %.0f s counts as served\n",
                slow, seconds, kPhoneBudgetS);
    wfbench::Samples quiet, attacked, quiet_ms, attacked_ms;
    long opened = 0;
    wfbench::Samples held;
    for (int i = 0; i < samples; i++) {
        char url[128];
        code_server *server =
            code_server_start("127.0.0.1", &texts, &ignore_code, nullptr, url, sizeof url);
        if (!server) {
            std::printf("the server did not start\n");
            return 0;
        }
        const std::string path = server->path;
        Round q = phone_round(server->port, path, std::min(seconds, 3));
        SlowPeer peer(server->port, path, slow);
        peer.start();
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpS));
        Round a = phone_round(server->port, path, seconds);
        peer.stop();
        code_server_stop(server);
        quiet.add(q.served);
        attacked.add(a.served);
        if (q.median_ms >= 0)
            quiet_ms.add(q.median_ms);
        if (a.median_ms >= 0)
            attacked_ms.add(a.median_ms);
        opened += peer.opened();
        if (!peer.held().empty())
            held.add(peer.held().median());
        std::printf("sample %d: quiet %d requests, %.3f served; under the slow peer %d requests, "
                    "%.3f served\n",
                    i + 1, q.requests, q.served, a.requests, a.served);
    }
    wfbench::print_ratio("phone served, quiet server", quiet, "reference");
    wfbench::print_ratio("phone served, under the slow peer", attacked, "target: at least 0.900");
    wfbench::print_figure("phone answer, quiet server", quiet_ms, "ms (median of a sample)", 2);
    wfbench::print_figure("phone answer, under the slow peer", attacked_ms,
                          "ms (median of a sample)", 2);
    std::printf("slow peer: %ld connections opened\n", opened);
    wfbench::print_figure("slow peer, time a slot was held until the server closed it", held,
                          "s (median of a sample)");
    return 0;
}
