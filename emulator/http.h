// A small HTTP/1.1 server over TLS for the emulator: one accept thread per listener, one thread
// per connection, keep-alive, Content-Length and chunked request bodies. The handler builds a
// whole response (or a body source) and the connection thread writes it, so no lock of the
// handler's is held while a socket is written. Responses carry transport instructions that the
// fault rules use (drop, stall, cut after N bytes, corrupt).
#pragma once

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wfemu {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool iequals(const std::string &a, const std::string &b);
std::string header_value(const HeaderList &h, const std::string &name, bool *found = nullptr);

// The block size of the service's content hash.
constexpr uint64_t kHashBlock = 4ull << 20;

struct HttpRequest {
    std::string method;
    std::string target; // as on the request line
    std::string path;   // target up to '?'
    std::string query;  // after '?', raw
    HeaderList headers;
    std::string body;
    // On a server that digests bodies: SHA-256 of each 4 MiB block of the body (the last one may
    // be shorter), 32 bytes each, computed while the body arrived.
    bool digested = false;
    std::string block_digests;
    // Whether the client has closed its side of the connection (for handlers that wait).
    std::function<bool()> peer_gone;
    std::string header(const std::string &name, bool *found = nullptr) const {
        return header_value(headers, name, found);
    }
};

// Body bytes to send: a slice of shared immutable content, or zeros.
struct BodySource {
    std::shared_ptr<const std::string> data; // null: zeros
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct HttpResponse {
    int status = 200;
    std::string reason; // "" = the standard phrase
    HeaderList headers;
    std::string body;
    bool use_source = false; // send `source` instead of `body`
    BodySource source;
    // Transport instructions.
    bool drop_before = false; // close without answering
    bool stall = false;       // answer nothing until the client leaves or the server stops
    int64_t drop_after = -1;  // close after this many body bytes
    int64_t corrupt_at = -1;  // flip this body byte
    uint64_t pad_to = 0;      // pad the body with spaces to this size
    int delay_ms = 0;         // wait before answering
    bool close = false;       // close after answering

    void set_header(const std::string &name, const std::string &value);
    uint64_t body_size() const { return use_source ? source.length : body.size(); }
};

class HttpServer {
public:
    // The handler may take the request's body (move it away); nothing reads it afterwards.
    using Handler = std::function<void(HttpRequest &, HttpResponse &)>;
    HttpServer(SSL_CTX *ctx, Handler handler) : m_ctx(ctx), m_handler(std::move(handler)) {}
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds 127.0.0.1:port (0 = chosen by the system) and starts the accept thread.
    bool start(uint16_t port, std::string *error);
    void stop();
    uint16_t port() const { return m_port; }
    // Paces one direction of one connection (http.cpp).
    class Bucket;
    // Block digests for every request body from now on (set before start()). Hashing while the
    // bytes arrive overlaps with the client's sending, instead of making it wait afterwards.
    void set_digest_bodies(bool on) { m_digestBodies = on; }
    // Shapes every connection like a slower network: latency_ms before each answer and before
    // each new connection's TLS set-up, and at most rate bytes per second each way per
    // connection (0: unlimited). May be changed while serving; open connections follow.
    void set_shape(int latency_ms, uint64_t rate) {
        m_latencyMs = std::max(0, latency_ms);
        m_rate = rate;
    }

private:
    struct Conn {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void accept_loop();
    void serve(Conn *c);
    bool write_response(SSL *ssl, const HttpRequest *req, HttpResponse &r, int fd, Bucket *pace);
    // Waits for d; false (at once) when the server stops.
    bool pause(std::chrono::microseconds d);
    void wait_stall(int fd);
    void reap(bool all);

    SSL_CTX *m_ctx;
    Handler m_handler;
    bool m_digestBodies = false;
    std::atomic<int> m_latencyMs{0};
    std::atomic<uint64_t> m_rate{0};
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mu; // guards m_conns only
    std::list<std::unique_ptr<Conn>> m_conns;
    std::condition_variable m_stopCv;
};

} // namespace wfemu
