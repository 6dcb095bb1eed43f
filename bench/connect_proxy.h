// A loopback HTTP CONNECT proxy that lets a program which knows only the
// service's host names reach the emulator: `CONNECT host:443` for a mapped
// name is tunnelled to that name's emulator listener on 127.0.0.1, and every
// other request (another host, another port, another method) is answered 403
// without any connection being attempted, and logged. Bytes are only
// tunnelled, so TLS stays end to end between the program and the emulator.
// Optionally each direction is held back by a fixed delay.
//
// Threading: start, stop and the read-outs may be called from any thread;
// the proxy serves on threads of its own (one accept thread, one or more per
// tunnel), all joined by stop().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wfbench {

// One host name the proxy tunnels, and the loopback port it goes to.
struct ProxyRoute {
    std::string host; // lower case, e.g. "api.dropboxapi.com"
    uint16_t port = 0;
};

struct ProxyOptions {
    std::vector<ProxyRoute> routes; // only CONNECT name:443 of these is tunnelled
    // Milliseconds every chunk is held before it is passed on: client to
    // emulator (up) and back (down). 0 passes bytes on at once.
    int up_delay_ms = 0;
    int down_delay_ms = 0;
    // Print each refusal on standard error.
    bool log_refusals = true;
};

class ConnectProxy {
public:
    explicit ConnectProxy(ProxyOptions options);
    ~ConnectProxy(); // stops
    ConnectProxy(const ConnectProxy &) = delete;
    ConnectProxy &operator=(const ConnectProxy &) = delete;

    // Listens on 127.0.0.1 on a port the system chooses. False with a reason
    // in *error when it cannot.
    bool start(std::string *error = nullptr);
    // Closes the listener and every tunnel and joins their threads. Safe to repeat.
    void stop();

    uint16_t port() const { return m_port; }
    std::string url() const; // "http://127.0.0.1:PORT"
    // "host:port" of each refused CONNECT (or the request line of another
    // method), in order.
    std::vector<std::string> refusals() const;
    int tunnels() const { return m_tunnels.load(); }           // tunnels opened so far
    int connect_attempts() const { return m_connects.load(); } // outgoing connects tried

private:
    struct Tunnel;

    void acceptLoop();
    void serve(Tunnel *self);
    void refuse(int fd, const std::string &what);
    void reap(bool all);

    ProxyOptions m_options;
    int m_listen = -1;
    int m_wake[2] = {-1, -1}; // written by stop() to end the accept loop's poll
    uint16_t m_port = 0;
    std::thread m_acceptor;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_tunnels{0}, m_connects{0};
    mutable std::mutex m_mutex; // guards m_refusals and m_sessions
    std::vector<std::string> m_refusals;
    std::vector<std::unique_ptr<Tunnel>> m_sessions;
};

// The routes from the service's host names to the emulator's listeners:
// the API and content hosts, the notify host, and the authorization page.
struct ServicePorts {
    uint16_t api = 0, content = 0, notify = 0, auth = 0;
};
std::vector<ProxyRoute> service_routes(const ServicePorts &ports);
// The host names service_routes maps, for the emulator's certificate.
std::vector<std::string> service_host_names();

// Asks the proxy to CONNECT to a foreign name and checks that it answers 403
// and tried no connection. False with the reason in *why otherwise.
bool proxy_refuses_foreign(const ConnectProxy &proxy, std::string *why);

// Sends `CONNECT target HTTP/1.1` to the proxy at 127.0.0.1:port on a new
// socket and returns the status of its answer (0 when there was none);
// *fd_out, when given, gets the open socket (for the tunnel after a 200),
// which the caller closes; otherwise it is closed here.
int proxy_connect(uint16_t port, const std::string &target, int *fd_out = nullptr);

} // namespace wfbench
