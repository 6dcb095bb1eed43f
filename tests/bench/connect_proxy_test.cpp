// The benchmarks' CONNECT proxy: a mapped service name on port 443 is
// tunnelled to its loopback listener, and everything else is answered 403
// without any connection being tried.
#include "bench/connect_proxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// A loopback listener that counts its connections and echoes what it reads.
class EchoListener {
public:
    EchoListener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(m_fd, 8), 0);
        EXPECT_EQ(getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { loop(); });
    }
    ~EchoListener() {
        m_stop = true;
        (void)shutdown(m_fd, SHUT_RDWR); // wakes the poll
        m_thread.join();
        (void)close(m_fd); // the thread is gone
    }
    uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void loop() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0 || m_stop)
                continue;
            const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++m_accepted;
            char buf[256];
            ssize_t n;
            // Echoes until the peer leaves.
            while ((n = recv(c, buf, sizeof buf, 0)) > 0)
                (void)send(c, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            (void)close(c);
        }
    }

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// Sends text through an open tunnel and reads the same length back.
std::string round_trip(int fd, const std::string &text) {
    EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    std::string out;
    char buf[256];
    while (out.size() < text.size()) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

class ConnectProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        wfbench::ServicePorts ports;
        ports.api = m_api.port();
        ports.content = m_content.port();
        wfbench::ProxyOptions o;
        o.routes = wfbench::service_routes(ports);
        o.log_refusals = false;
        m_proxy = std::make_unique<wfbench::ConnectProxy>(o);
        std::string error;
        ASSERT_TRUE(m_proxy->start(&error)) << error;
    }

    EchoListener m_api, m_content;
    std::unique_ptr<wfbench::ConnectProxy> m_proxy;
};

TEST_F(ConnectProxyTest, MappedNamesReachTheirListeners) {
    struct Case {
        const char *target;
        const EchoListener *listener;
    };
    const Case cases[] = {{"api.dropboxapi.com:443", &m_api},
                          {"content.dropboxapi.com:443", &m_content},
                          {"Content.DropboxAPI.com:443", &m_content},
                          {"api.dropbox.com:443", &m_api}};
    int tunnels = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const int before = c.listener->accepted();
        int fd = -1;
        ASSERT_EQ(wfbench::proxy_connect(m_proxy->port(), c.target, &fd), 200);
        EXPECT_EQ(round_trip(fd, "hello through the tunnel"), "hello through the tunnel");
        (void)close(fd); // done with this tunnel
        EXPECT_EQ(c.listener->accepted(), before + 1);
        EXPECT_EQ(m_proxy->tunnels(), ++tunnels);
    }
    EXPECT_TRUE(m_proxy->refusals().empty());
}

TEST_F(ConnectProxyTest, EverythingElseIsRefusedWithoutAConnection) {
    // Another name, another port, a name that only starts or ends like a
    // service host, a loopback address, an unmapped service name (notify
    // has no port here), and a target without a port.
    const char *targets[] = {"example.com:443",
                             "api.dropboxapi.com:80",
                             "api.dropboxapi.com.example.com:443",
                             "evil-api.dropboxapi.com:443",
                             "127.0.0.1:443",
                             "notify.dropboxapi.com:443",
                             "api.dropboxapi.com"};
    for (const char *target : targets) {
        SCOPED_TRACE(target);
        EXPECT_EQ(wfbench::proxy_connect(m_proxy->port(), target), 403);
    }
    int fd = -1;
    ASSERT_EQ(wfbench::proxy_connect(m_proxy->port(), "example.com:443", &fd), 403);
    (void)close(fd); // refused anyway
    EXPECT_EQ(m_proxy->refusals().size(), std::size(targets) + 1);
    EXPECT_EQ(m_proxy->refusals().front(), "example.com:443");
    EXPECT_EQ(m_proxy->connect_attempts(), 0);
    EXPECT_EQ(m_proxy->tunnels(), 0);
    EXPECT_EQ(m_api.accepted() + m_content.accepted(), 0);
}

TEST_F(ConnectProxyTest, TheSelfTestPassesOnlyOnARefusingProxy) {
    std::string why;
    EXPECT_TRUE(wfbench::proxy_refuses_foreign(*m_proxy, &why)) << why;
    // A proxy that maps the foreign name as well fails the self-test.
    wfbench::ProxyOptions open;
    open.routes = {{"example.com", m_api.port()}};
    wfbench::ConnectProxy lax(open);
    ASSERT_TRUE(lax.start());
    EXPECT_FALSE(wfbench::proxy_refuses_foreign(lax, &why));
    EXPECT_NE(why.find("200"), std::string::npos) << why;
}

} // namespace
