// The hand-off server over real sockets. Every server binds 127.0.0.1 and
// every client talks to 127.0.0.1 only, from 127.0.0.1 or, to be another
// peer, from 127.0.0.2 or 127.0.0.3.
#include "codeserver/code_server.h"
#include "codeserver/code_server_testing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The initialisers are positional. The pages checked below show where each one lands: title and
// heading, instruction, button, done page text, rejection text, and the placeholder of the text
// area.
const code_server_texts k_texts = {"Sign in",       "Paste the code", "Send",
                                   "Done, go back", "Not a code",     "code here"};

// Collects what the server hands over. The callback runs while the test thread is busy elsewhere,
// so got is touched only under the mutex. An instance has to outlive the server it was given to,
// because the server keeps a pointer to it as user data.
struct Codes {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> got;

    // Static because the server takes a plain function pointer; the object comes back through
    // user, which must be the Codes passed to code_server_start.
    static void callback(const char *code, void *user) {
        auto *self = static_cast<Codes *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        // Copies the characters, so the entry does not depend on the pointer once the callback has
        // returned.
        self->got.emplace_back(code);
        self->cv.notify_all();
    }
    // Returns true once at least n codes have arrived, false after ten seconds. The predicate is
    // tested before sleeping, so a code that came in before the call is not missed.
    bool wait_for(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
    }
    // Hands out a copy so that the caller can examine it without holding the lock while the server
    // may still add codes.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return got;
    }
};

// Gives each test its own running server and takes port and path out of the URL, the way a user of
// the server would learn them. TearDown stops the server while m_codes still exists, which the
// callback needs.
class CodeServerSocket : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = code_server_start("127.0.0.1", &k_texts, &Codes::callback, &m_codes, m_url,
                                     sizeof m_url);
        ASSERT_NE(m_server, nullptr);
        std::cmatch m;
        // The pattern has to cover the whole URL: the port in group 1, and in group 2 a slash with
        // exactly 32 lowercase hex digits. The assertion must come before the groups are used,
        // since std::stoi throws on an empty string.
        ASSERT_TRUE(std::regex_match(m_url, m,
                                     std::regex("http://127\\.0\\.0\\.1:([0-9]+)(/[0-9a-f]{32})")))
            << m_url;
        m_port = std::stoi(m[1].str());
        m_path = m[2].str();
        // The URL and the struct fields have to agree, because some tests below address the server
        // through the fields instead of the URL.
        EXPECT_EQ(m_port, m_server->port);
        EXPECT_EQ(m_path, m_server->path);
    }
    // Also runs when an assertion in SetUp failed or a test has stopped the server itself;
    // m_server is null then, and code_server_stop accepts null.
    void TearDown() override { code_server_stop(m_server); }

    code_server *m_server = nullptr;
    Codes m_codes;
    char m_url[128] = {};
    int m_port = 0;
    std::string m_path;
};

// A client socket connected to the server on loopback, with a receive limit
// so that a broken server fails the test instead of hanging it; from is the
// loopback address the connection comes from.
int connect_to(int port, int recv_timeout_s = 15, const char *from = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval tv{recv_timeout_s, 0};
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        (void)close(fd);
        return -1;
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons((uint16_t)port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0) {
        (void)close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the data. It reports no error; a caller notices a
// failed send by the answer it reads afterwards.
void send_all(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the test program.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return; // the server may close early on purpose
        done += (size_t)n;
    }
}

// Everything the server sends until it closes. "<timeout>" when the
// connection stayed open past the receive limit.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0)
            return out;
        // Any error other than the receive limit, such as a connection reset, counts as a close
        // and returns what has arrived so far. A reset is normal when a server closes a socket
        // that still holds unread bytes, as it may with an oversized request.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? out + "<timeout>" : out;
        out.append(buf, (size_t)n);
    }
}

std::string talk(int port, const std::string &request, const char *from = "127.0.0.1") {
    int fd = connect_to(port, 15, from);
    if (fd < 0)
        return "<no connection>";
    send_all(fd, request);
    std::string answer = read_all(fd);
    (void)close(fd);
    return answer;
}

// The exact header bytes, in order, that an answer must carry, so an added, missing or moved
// header fails the comparison. Callers pass the size of the body they received, which checks the
// announced Content-Length against it.
std::string header_block(const char *status, size_t body_len) {
    return std::string("HTTP/1.1 ") + status +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body_len) +
           "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: "
           "nosniff\r\nContent-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
           "form-action 'self'\r\nConnection: close\r\n\r\n";
}

// Without a blank line the result is empty. The callers then treat the whole answer as headers,
// and the comparison with header_block fails as it should.
std::string body_of(const std::string &answer) {
    size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// Content-Length counts the body as sent, before percent decoding: "code=abc%2D123" is 14 bytes
// although the code in it has 7 characters.
std::string post(const std::string &path, const std::string &body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(CodeServerSocket, GetGivesTheFormPage) {
    std::string answer = talk(m_port, "GET " + m_path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string body = body_of(answer);
    EXPECT_EQ(answer.substr(0, answer.size() - body.size()), header_block("200 OK", body.size()));
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(body.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\">", 0), 0u);
    EXPECT_NE(body.find("<title>Sign in</title>"), std::string::npos);
    // One unbroken fragment from the heading to the closing tag, so anything inserted between the
    // elements fails. The form's action is the server's own path, which brings the submitted code
    // back to the target that accepts it.
    EXPECT_NE(body.find("<h1>Sign in</h1><p>Paste the code</p><form method=\"post\" action=\"" +
                        m_path +
                        "\"><textarea name=\"code\" rows=\"3\" autocomplete=\"off\" "
                        "autocapitalize=\"off\" autocorrect=\"off\" spellcheck=\"false\" "
                        "placeholder=\"code here\"></textarea><button>Send</button></form>"
                        "</body></html>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("textarea{width:100%;box-sizing"), std::string::npos);
}

TEST_F(CodeServerSocket, WrongTargetsAndMethods) {
    const std::string expect_404 = header_block("404 Not Found", 3) + "404";
    const std::string expect_405 = header_block("405 Method Not Allowed", 3) + "405";
    EXPECT_EQ(talk(m_port, "GET / HTTP/1.1\r\n\r\n"), expect_404);
    // The target is compared with its query string included: the right path followed by ?code=abc
    // is a different target and gives 404.
    EXPECT_EQ(talk(m_port, "GET " + m_path + "?code=abc HTTP/1.1\r\n\r\n"), expect_404);
    // A complete, well-formed code sent to the wrong path. It gets a 404, and the check at the end
    // of the test expects that no code was handed over.
    EXPECT_EQ(talk(m_port, "POST /elsewhere HTTP/1.1\r\nContent-Length: 8\r\n\r\ncode=abc"),
              expect_404);
    // The 405 is for the right path with a method other than GET or POST.
    EXPECT_EQ(talk(m_port, "PUT " + m_path + " HTTP/1.1\r\n\r\n"), expect_405);
    EXPECT_TRUE(m_codes.snapshot().empty());
}

TEST_F(CodeServerSocket, PostedCodesReachTheCallbackAfterTheDonePage) {
    // The cases fix the decoding rules. %2D becomes a hyphen, a plus sign disappears from the
    // code, and the value ends at the ampersand. 256 characters pass and 257 do not. The code has
    // to be the first field, and an empty value, a broken escape or a byte outside ASCII is
    // rejected.
    struct Case {
        std::string body;
        std::string code; // empty: rejected
    } cases[] = {
        {"code=abc%2D123", "abc-123"},
        {"code=ab+cd", "abcd"},
        {"code=abc&x=1", "abc"},
        {"code=" + std::string(256, 'k'), std::string(256, 'k')},
        {"code=" + std::string(257, 'k'), ""},
        {"x=1&code=abc", ""},
        {"code=", ""},
        {"code=%zz", ""},
        {"code=caf\xc3\xa9", ""},
    };
    size_t delivered = 0;
    for (const Case &c : cases) {
        std::string answer = talk(m_port, post(m_path, c.body));
        std::string body = body_of(answer);
        if (c.code.empty()) {
            EXPECT_EQ(answer.substr(0, answer.size() - body.size()),
                      header_block("400 Bad Request", body.size()))
                << c.body;
            // A rejected code brings back the form with the rejection text in place of the
            // instruction, so the user can try again at once.
            EXPECT_NE(body.find("<p>Not a code</p><form method=\"post\""), std::string::npos);
        } else {
            EXPECT_EQ(answer.substr(0, answer.size() - body.size()),
                      header_block("200 OK", body.size()))
                << c.body;
            EXPECT_NE(body.find("<h1>Sign in</h1><p>Done, go back</p></body></html>"),
                      std::string::npos);
            EXPECT_EQ(body.find("<form"), std::string::npos);
            // The page goes out before the callback runs, so having read the answer does not mean
            // the code is there yet. The wait has to come before looking at the last entry.
            ASSERT_TRUE(m_codes.wait_for(++delivered)) << c.body;
            EXPECT_EQ(m_codes.snapshot().back(), c.code);
        }
    }
    // Four of the nine cases are accepted, so four codes must have arrived; a rejected one that
    // slipped through would raise the count.
    EXPECT_EQ(m_codes.snapshot().size(), delivered);
}

TEST_F(CodeServerSocket, RequestInPiecesIsAnsweredWhenComplete) {
    int fd = connect_to(m_port);
    ASSERT_GE(fd, 0);
    std::string request = post(m_path, "code=split-code");
    // The first cut falls inside the path: "POST " takes 5 of the 20 bytes, which leaves 15 for
    // the path.
    send_all(fd, request.substr(0, 20));
    // The pauses make it likely that the server reads the pieces separately instead of finding
    // them joined in its receive buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Sends everything up to the last four bytes: the rest of the headers and 11 of the 15 body
    // bytes. The server must keep waiting although the headers are complete.
    send_all(fd, request.substr(20, request.size() - 24));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send_all(fd, request.substr(request.size() - 4));
    EXPECT_NE(read_all(fd).find("Done, go back"), std::string::npos);
    (void)close(fd);
    ASSERT_TRUE(m_codes.wait_for(1));
    EXPECT_EQ(m_codes.snapshot()[0], "split-code");
}

TEST_F(CodeServerSocket, MalformedAndOversizedRequestsAreClosedWithoutAnswer) {
    std::string no_length = "POST " + m_path + " HTTP/1.1\r\nHost: x\r\n\r\ncode=abc";
    // Here the announced length alone is too large; only eight body bytes follow.
    std::string too_long = "POST " + m_path + " HTTP/1.1\r\nContent-Length: 8150\r\n\r\ncode=abc";
    // The header line never ends, so the server has to give up by size, as it will find no blank
    // line to stop at.
    std::string huge_headers = "GET " + m_path + " HTTP/1.1\r\nX: " + std::string(9000, 'a');
    EXPECT_EQ(talk(m_port, no_length), "");
    EXPECT_EQ(talk(m_port, too_long), "");
    EXPECT_EQ(talk(m_port, huge_headers), "");
    EXPECT_EQ(talk(m_port, "\r\n\r\n"), "");
    EXPECT_TRUE(m_codes.snapshot().empty());
}

TEST_F(CodeServerSocket, AmbiguousFramingIsRefusedWith400) {
    const std::string expect_400 = header_block("400 Bad Request", 3) + "400";
    const std::string head = "POST " + m_path + " HTTP/1.1\r\nHost: x\r\n";
    const std::string cases[] = {
        head + "Content-Length: 8x\r\n\r\ncode=abc",
        head + "Content-Length: 3\r\nContent-Length: 8\r\n\r\ncode=abc",
        head + "Content-Length: 8\r\nTransfer-Encoding: chunked\r\n\r\ncode=abc",
        // Refused as soon as the header block is in, without waiting for a body.
        head + "Transfer-Encoding: chunked\r\nContent-Length: 8\r\n\r\n",
        "GET " + m_path + " HTTP/1.1\r\nContent-Length: +0\r\n\r\n",
    };
    for (const std::string &request : cases)
        EXPECT_EQ(talk(m_port, request), expect_400) << request;
    EXPECT_TRUE(m_codes.snapshot().empty());
}

TEST_F(CodeServerSocket, NinthConnectionIsClosedAtOnce) {
    // Two peers fill the table, each with its share.
    std::vector<int> open_fds;
    for (int i = 0; i < CODE_SERVER_SLOTS; i++) {
        int fd = connect_to(m_port, 15, i < CODE_SERVER_PEER_SLOTS ? "127.0.0.1" : "127.0.0.2");
        ASSERT_GE(fd, 0);
        open_fds.push_back(fd);
    }
    // The accept queue is first in, first out: the ninth is accepted after
    // the eight have taken every slot.
    int ninth = connect_to(m_port, 5, "127.0.0.3");
    ASSERT_GE(ninth, 0);
    EXPECT_EQ(read_all(ninth), "");
    (void)close(ninth);
    // The eight are still served.
    send_all(open_fds[3], "GET " + m_path + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_all(open_fds[3]).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    for (int fd : open_fds)
        (void)close(fd);
    // Once slots are free again, new connections are served.
    EXPECT_EQ(talk(m_port, "GET / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
}

// A peer that holds its share of the slots open (a slowloris) keeps out its
// own further connections only; another peer is served at once.
TEST_F(CodeServerSocket, PeerHoldingItsShareDoesNotKeepAnotherOut) {
    std::vector<int> held;
    for (int i = 0; i < CODE_SERVER_PEER_SLOTS; i++) {
        int fd = connect_to(m_port);
        ASSERT_GE(fd, 0);
        send_all(fd, "GET " + m_path + " HTTP/1.1\r\nX-Slow: "); // never finished
        held.push_back(fd);
    }
    int over = connect_to(m_port, 5);
    ASSERT_GE(over, 0);
    EXPECT_EQ(read_all(over), "");
    (void)close(over);
    const std::string get = "GET " + m_path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(talk(m_port, get, "127.0.0.2").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(talk(m_port, post(m_path, "code=other-peer"), "127.0.0.2").find("Done, go back"),
              std::string::npos);
    ASSERT_TRUE(m_codes.wait_for(1));
    EXPECT_EQ(m_codes.snapshot()[0], "other-peer");
    // The held connections are still served, and a slot one of them leaves
    // is the peer's again.
    send_all(held[0], "1\r\n\r\n");
    EXPECT_EQ(read_all(held[0]).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(talk(m_port, get).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    for (int fd : held)
        (void)close(fd);
}

TEST_F(CodeServerSocket, VanishedPeerDoesNotEndTheProgram) {
    // The client sends a request and resets the connection at once, so the
    // server's answer meets a dead socket (without MSG_NOSIGNAL: SIGPIPE).
    for (int i = 0; i < 20; i++) {
        int fd = connect_to(m_port);
        ASSERT_GE(fd, 0);
        send_all(fd, "GET " + m_path + " HTTP/1.1\r\n\r\n");
        if (i % 2) {
            // Lingering switched on with a time of zero makes close send a reset. The even rounds
            // close normally, so both kinds of disappearance are covered.
            linger lg{1, 0};
            EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0) << errno;
        }
        (void)close(fd);
    }
    // The server lives in the test's own process, so a SIGPIPE would have ended the program before
    // this line. The request also shows that the server still serves after the twenty lost
    // clients.
    EXPECT_EQ(talk(m_port, "GET " + m_path + " HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A server started with timings of its own through the test seam (the
// program's are seconds long), and one client connection to it. The seam is
// emptied again right after the start, which copies the timings into the
// record.
class CodeServerTimed : public ::testing::Test {
protected:
    void start(const code_server_timing &timing) {
        m_timing = timing;
        code_server_test_set_timing(&m_timing);
        m_server = code_server_start("127.0.0.1", &k_texts, &Codes::callback, &m_codes, m_url,
                                     sizeof m_url);
        code_server_test_set_timing(nullptr);
        ASSERT_NE(m_server, nullptr);
        m_path = m_server->path;
        m_start = Clock::now();
        m_fd = connect_to(m_server->port, 10);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override {
        if (m_fd >= 0)
            (void)close(m_fd);
        code_server_stop(m_server);
    }

    code_server_timing m_timing = {};
    code_server *m_server = nullptr;
    Codes m_codes;
    char m_url[128] = {};
    std::string m_path;
    Clock::time_point m_start;
    int m_fd = -1; // connected right after the start, at m_start
};

TEST_F(CodeServerTimed, TimingsComeFromTheSeamOnlyWhileItIsSet) {
    ASSERT_NO_FATAL_FAILURE(start({3, 4, 500}));
    EXPECT_EQ(m_server->timing.lifetime, 3);
    EXPECT_EQ(m_server->timing.header_deadline, 4);
    EXPECT_EQ(m_server->timing.wait_ms, 500);
    Codes codes;
    char url[128];
    code_server *plain =
        code_server_start("127.0.0.1", &k_texts, &Codes::callback, &codes, url, sizeof url);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->timing.lifetime, CODE_SERVER_LIFETIME);
    EXPECT_EQ(plain->timing.header_deadline, CODE_SERVER_HEADER_DEADLINE);
    EXPECT_EQ(plain->timing.wait_ms, CODE_SERVER_WAIT * 1000);
    code_server_stop(plain);
}

TEST_F(CodeServerTimed, SilentConnectionIsClosedAfterItsLifetime) {
    ASSERT_NO_FATAL_FAILURE(start({1, 60, 100}));
    EXPECT_EQ(read_all(m_fd), "");
    double waited = seconds_since(m_start);
    // More than one whole second after the accept, seen at a wake-up of the
    // loop (every 0.1 seconds here): after 1 and about 2 seconds.
    EXPECT_GT(waited, 1.0);
    EXPECT_LT(waited, 4.0);
}

// Sends the bytes one at a time, pause apart, until all went out or the
// server closed the connection. Returns whether it was closed, and when.
bool dribble_until_closed(int fd, const std::string &bytes, std::chrono::milliseconds pause,
                          Clock::time_point start, double *closed_after) {
    for (char c : bytes) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, (int)pause.count()) > 0) {
            char buf[64];
            if (recv(fd, buf, sizeof buf, 0) <= 0) {
                *closed_after = seconds_since(start);
                return true;
            }
        }
        if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
            *closed_after = seconds_since(start);
            return true;
        }
    }
    return false;
}

// A peer that keeps sending a byte now and then is never idle, so only the
// header deadline ends it.
TEST_F(CodeServerTimed, DribblingPeerIsClosedAtTheHeaderDeadline) {
    ASSERT_NO_FATAL_FAILURE(start({60, 1, 100}));
    std::string slow = "GET " + m_path + " HTTP/1.1\r\nX-Slow: ";
    slow.resize(slow.size() + 60, 'a'); // six seconds of bytes at 0.1 s each
    double closed_after = 0;
    EXPECT_TRUE(
        dribble_until_closed(m_fd, slow, std::chrono::milliseconds(100), m_start, &closed_after));
    EXPECT_GT(closed_after, 1.0);
    EXPECT_LT(closed_after, 4.0);
    EXPECT_EQ(talk(m_server->port, "GET / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
}

// Once the header block is in, the deadline no longer applies: a body that
// comes slowly but steadily is read to its end.
TEST_F(CodeServerTimed, SlowBodyAfterTheHeadersOutlivesTheHeaderDeadline) {
    ASSERT_NO_FATAL_FAILURE(start({60, 1, 100}));
    std::string request = post(m_path, "code=slow-body");
    size_t body_at = request.size() - 14;
    send_all(m_fd, request.substr(0, body_at));
    double closed_after = 0;
    // 14 bytes 0.2 s apart: the deadline has passed before the last one.
    EXPECT_FALSE(dribble_until_closed(m_fd, request.substr(body_at), std::chrono::milliseconds(200),
                                      m_start, &closed_after))
        << closed_after;
    EXPECT_GT(seconds_since(m_start), 2.0);
    EXPECT_NE(read_all(m_fd).find("Done, go back"), std::string::npos);
    ASSERT_TRUE(m_codes.wait_for(1));
    EXPECT_EQ(m_codes.snapshot()[0], "slow-body");
}

// Another program may bind 48123 in the same moment and start listening
// between this server's bind and listen; the server then takes another port
// instead of failing to start.
TEST(CodeServer, PreferredPortTakenBetweenBindAndListenFallsBack) {
    std::atomic<bool> done{false};
    // The rival binds, listens and closes without pause, so that over many starts some fall
    // between the server's bind and listen.
    std::thread rival([&] {
        while (!done) {
            // The option lets the rival bind the port the server has bound and not yet
            // listens on; without it the test would try nothing.
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
                ADD_FAILURE() << "rival socket: " << errno;
                if (fd >= 0)
                    (void)close(fd);
                return;
            }
            sockaddr_in sin{};
            sin.sin_family = AF_INET;
            sin.sin_port = htons(CODE_SERVER_PORT);
            sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == 0)
                (void)listen(fd, 1); // a try; failing is as good as a rival
            (void)close(fd);
        }
    });
    Codes codes;
    char url[128];
    int failed = 0;
    // Hitting the gap is a matter of timing, hence 300 tries. Failures are counted instead of
    // asserted, because leaving the test while the thread is still joinable would end the program
    // through std::terminate.
    for (int i = 0; i < 300; i++) {
        code_server *server =
            code_server_start("127.0.0.1", &k_texts, &Codes::callback, &codes, url, sizeof url);
        if (!server)
            failed++;
        code_server_stop(server);
    }
    // Must be set before the join, or the rival would loop for ever.
    done = true;
    rival.join();
    EXPECT_EQ(failed, 0);
}

TEST(CodeServer, TakenPreferredPortFallsBackToAnother) {
    // Hold 48123 on loopback (another test's server may hold it already,
    // which serves the purpose as long as it is held throughout; so keep
    // trying until this test holds it itself).
    int holder = -1;
    // Up to 600 tries with 50 ms between them, about 30 seconds in all.
    for (int i = 0; i < 600 && holder < 0; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        // Without it, connections an earlier server closed (TIME_WAIT on
        // 48123) would keep the port from this test for a minute.
        int one = 1;
        (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(CODE_SERVER_PORT);
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Listening is part of holding the port: with SO_REUSEADDR on both sides, Linux lets a
        // second socket bind a port that is bound but not listened on.
        if (bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == 0 && listen(fd, 1) == 0) {
            holder = fd;
        } else {
            (void)close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_GE(holder, 0);
    Codes codes;
    char url[128];
    code_server *server =
        code_server_start("127.0.0.1", &k_texts, &Codes::callback, &codes, url, sizeof url);
    ASSERT_NE(server, nullptr);
    EXPECT_NE(server->port, CODE_SERVER_PORT);
    // The URL must name the port really in use, not the preferred one, or the client would reach
    // the holder.
    EXPECT_EQ(std::string(url).find("http://127.0.0.1:" + std::to_string(server->port) + "/"), 0u);
    EXPECT_EQ(talk(server->port, post(server->path, "code=moved")).find("HTTP/1.1 200 OK"), 0u);
    ASSERT_TRUE(codes.wait_for(1));
    code_server_stop(server);
    (void)close(holder);
}

TEST_F(CodeServerSocket, StopWhileConnectionsAreOpen) {
    std::vector<int> fds;
    for (int i = 0; i < 3; i++)
        fds.push_back(connect_to(m_port, 5));
    // One of them is half-way through a request carrying a code.
    std::string request = post(m_path, "code=never-delivered");
    // Leaves out the last three of the 20 body bytes, so the server is still waiting for the rest
    // when it is stopped.
    send_all(fds[1], request.substr(0, request.size() - 3));
    // Let the loop accept them before it is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Clock::time_point start = Clock::now();
    code_server_stop(m_server);
    // Keeps TearDown from stopping the same server a second time.
    m_server = nullptr;
    // The limit is below the two seconds the loop may sleep, so stopping has to wake the loop and
    // cannot simply wait for its next turn.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
    for (int fd : fds) {
        ASSERT_GE(fd, 0);
        // For the second connection these are the three missing bytes: the body would now be
        // complete, and still no code may arrive.
        send_all(fd, "xyz");
        EXPECT_EQ(read_all(fd).find("<timeout>"), std::string::npos);
        (void)close(fd);
    }
    EXPECT_TRUE(m_codes.snapshot().empty());
    code_server_stop(nullptr);
}

TEST(CodeServer, StartRefusesWhatIsNotAnIPv4AddressOfThisMachine) {
    Codes codes;
    // A known content shows whether a failed start writes to the URL buffer.
    char url[128] = "unchanged";
    const char *bad[] = {"",          "localhost", "::1", "127.0.0.1:80",
                         "256.1.1.1", "192.0.2.1"}; // the last: a documentation address, not ours
    for (const char *address : bad) {
        EXPECT_EQ(code_server_start(address, &k_texts, &Codes::callback, &codes, url, sizeof url),
                  nullptr)
            << address;
    }
    EXPECT_STREQ(url, "unchanged");
    EXPECT_EQ(code_server_start(nullptr, &k_texts, &Codes::callback, &codes, url, sizeof url),
              nullptr);
}

TEST(CodeServer, UrlIsCutToTheBuffer) {
    Codes codes;
    char url[20];
    code_server *server =
        code_server_start("127.0.0.1", &k_texts, &Codes::callback, &codes, url, sizeof url);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(std::string(url),
              std::string("http://127.0.0.1:" + std::to_string(server->port) + server->path)
                  .substr(0, sizeof url - 1));
    code_server_stop(server);
}

} // namespace

namespace {

// The phone has the done page before the sheet hears of the code: when the
// callback runs, the answer already sits in the client's receive queue.
struct OrderProbe {
    int client_fd = -1;
    bool page_was_there = false;
    std::string code;
    Codes codes;
    static void callback(const char *code, void *user) {
        auto *self = static_cast<OrderProbe *>(user);
        char c;
        // MSG_PEEK leaves the byte in the queue for the full read later in the test, and
        // MSG_DONTWAIT makes a missing page show up at once as -1 instead of blocking the server.
        self->page_was_there = recv(self->client_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
        self->code = code;
        // Comes last on purpose: it takes the lock of codes, so once wait_for returns, the test
        // thread also sees the two fields written above.
        Codes::callback(code, &self->codes);
    }
};

TEST(CodeServer, CallbackRunsAfterThePageWentOut) {
    OrderProbe probe;
    char url[128];
    code_server *server =
        code_server_start("127.0.0.1", &k_texts, &OrderProbe::callback, &probe, url, sizeof url);
    ASSERT_NE(server, nullptr);
    // Set before the request is sent. The callback can run only after a request, so it never sees
    // the initial -1.
    probe.client_fd = connect_to(server->port);
    ASSERT_GE(probe.client_fd, 0);
    send_all(probe.client_fd, post(server->path, "code=ordered"));
    ASSERT_TRUE(probe.codes.wait_for(1));
    EXPECT_TRUE(probe.page_was_there);
    EXPECT_EQ(probe.code, "ordered");
    EXPECT_NE(read_all(probe.client_fd).find("Done, go back"), std::string::npos);
    (void)close(probe.client_fd);
    code_server_stop(server);
}

TEST(CodeServer, TextsAreCopiedAtStart) {
    std::string title = "Title <b>as given</b>";
    std::string instruction = "Paste it";
    code_server_texts texts = {title.c_str(), instruction.c_str(), nullptr, nullptr, nullptr,
                               nullptr};
    Codes codes;
    char url[128];
    code_server *server =
        code_server_start("127.0.0.1", &texts, &Codes::callback, &codes, url, sizeof url);
    ASSERT_NE(server, nullptr);
    // Overwrites the characters in place, since a string of the same length keeps its buffer. A
    // server that had kept the pointers would now show hash signs.
    title.assign(title.size(), '#');
    instruction.assign(instruction.size(), '#');
    std::string page = talk(server->port, "GET " + std::string(server->path) + " HTTP/1.1\r\n\r\n");
    EXPECT_NE(page.find("<h1>Title <b>as given</b></h1><p>Paste it</p>"), std::string::npos);
    // The texts passed as null turn into empty strings in the page.
    EXPECT_NE(page.find("placeholder=\"\"></textarea><button></button>"), std::string::npos);
    code_server_stop(server);
}

TEST(CodeServer, MachineAddressIsPrivateIPv4WhenThereIsOne) {
    // Only reads the interface list; nothing is bound or sent.
    char buf[CODE_SERVER_ADDRESS_SIZE];
    if (code_server_address(buf, sizeof buf) != 0)
        GTEST_SKIP() << "no private IPv4 address on this machine";
    in_addr a;
    ASSERT_EQ(inet_pton(AF_INET, buf, &a), 1) << buf;
    uint32_t h = ntohl(a.s_addr);
    EXPECT_TRUE((h >> 24) == 10 || (h >> 20) == 0xAC1 || (h >> 16) == 0xC0A8) << buf;
}

} // namespace
