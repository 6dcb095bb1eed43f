/*
 * Times an upload made of consecutive blocking POSTs on one libcurl handle, so the connection
 * opened by the first can carry the rest. The entry point sets the CA and TLS options once; each
 * request then replaces the URL, headers and body source, and body bytes are read from the file by
 * offset. The answer to the start request must yield its session id before the next request clears
 * it. Later requests name that id and the offset reached, and the first failed one ends the
 * sequence.
 */
#include "bench/transfer_reference.h"

#include "bench/bench_support.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr curl_off_t kChunk = 16 * 1024 * 1024;

struct CurlFree {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct SlistFree {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// One request body: the bytes [pos, end) of the file.
struct Piece {
    int fd = -1;
    curl_off_t pos = 0;
    curl_off_t end = 0;
};

// pos moves by what pread really returned, so a short read simply continues on libcurl's next
// call. pread takes its offset from the piece and leaves the descriptor's own position alone, so
// all pieces can share one fd.
size_t read_piece(char *buf, size_t size, size_t nmemb, void *user) {
    auto *p = static_cast<Piece *>(user);
    const size_t want = std::min<size_t>(size * nmemb, static_cast<size_t>(p->end - p->pos));
    if (want == 0)
        return 0;
    const ssize_t n = pread(p->fd, buf, want, p->pos);
    // Bytes of the announced length are still due here, so end of file (the file shrank) fails
    // like a read error; returning 0 would signal a complete body.
    if (n <= 0)
        return CURL_READFUNC_ABORT;
    p->pos += n;
    return static_cast<size_t>(n);
}

size_t keep_answer(char *data, size_t size, size_t nmemb, void *user) {
    auto *body = static_cast<std::string *>(user);
    const size_t n = size * nmemb;
    // A count other than n makes libcurl end the transfer with a write error. An answer may reach
    // exactly 1048576 bytes.
    if (body->size() + n > 1u << 20)
        return 0; // no answer of these routes is this long
    body->append(data, n);
    return n;
}

class SessionUpload {
public:
    SessionUpload(CURL *h, std::string origin, std::string token)
        : m_handle(h), m_origin(std::move(origin)), m_token(std::move(token)) {}

    // POSTs [pos, end) of the file to route with arg; true on a 200 answer.
    bool post(const char *route, const std::string &arg, Piece piece) {
        Slist headers(curl_slist_append(nullptr, ("Authorization: Bearer " + m_token).c_str()));
        bool listed = headers != nullptr;
        // Once the list has a first node, curl_slist_append returns that same head, so headers
        // keeps owning the whole list and the result needs only a null test. The empty Expect line
        // removes libcurl's own header, so a large body does not wait for a 100 answer.
        for (const std::string &line :
             {"Dropbox-API-Arg: " + arg, std::string("Content-Type: application/octet-stream"),
              std::string("Expect:")})
            listed = listed && curl_slist_append(headers.get(), line.c_str()) != nullptr;
        if (!listed) {
            // A request without all its headers would measure something else.
            m_failure = std::string(route) + ": no memory for the headers";
            return false;
        }
        const std::string url = m_origin + route;
        m_answer.clear();
        curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(m_handle, CURLOPT_POST, 1L);
        curl_easy_setopt(m_handle, CURLOPT_READFUNCTION, read_piece);
        // libcurl keeps only this address; the by-value piece lives long enough because
        // curl_easy_perform blocks until the transfer ends.
        curl_easy_setopt(m_handle, CURLOPT_READDATA, &piece);
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, piece.end - piece.pos);
        curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, keep_answer);
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &m_answer);
        const CURLcode rc = curl_easy_perform(m_handle);
        // libcurl does not copy the list, and headers frees it on return, so the handle must let
        // go of it first.
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, nullptr);
        // The handshake has been reported; the kept connection makes no
        // other, and the chunks need not pass the debug callback.
        curl_easy_setopt(m_handle, CURLOPT_VERBOSE, 0L);
        long status = 0, connects = 0;
        curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(m_handle, CURLINFO_NUM_CONNECTS, &connects);
        // Counts the connections opened by this transfer alone; the sum stays 1 while later
        // requests reuse the first connection.
        m_connects += connects;
        if (rc != CURLE_OK || status != 200) {
            m_failure =
                std::string(route) + ": " +
                (rc != CURLE_OK ? curl_easy_strerror(rc) : "status " + std::to_string(status));
            return false;
        }
        return true;
    }

    // Reads the answer of the latest post. Unparsable JSON gives a null root, which the cJSON
    // lookups accept, so it ends as an empty string just like a missing or non-string id.
    std::string session_id() const {
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(m_answer.c_str()),
                                                             &cJSON_Delete);
        const cJSON *id = cJSON_GetObjectItemCaseSensitive(root.get(), "session_id");
        return cJSON_IsString(id) ? id->valuestring : "";
    }

    long connects() const { return m_connects; }
    const std::string &failure() const { return m_failure; }

private:
    CURL *m_handle;
    std::string m_origin;
    std::string m_token;
    std::string m_answer;
    std::string m_failure;
    long m_connects = 0;
};

// Closes the inner object but leaves the outer one open, so the caller can add members: an append
// adds just the last brace, the finish adds the commit and then the brace.
std::string cursor(const std::string &session, curl_off_t offset) {
    return "{\"cursor\":{\"session_id\":\"" + session + "\",\"offset\":" + std::to_string(offset) +
           "}";
}

// start (no body), one append_v2 per 16 MiB, finish (no body) with the commit.
bool upload_session(SessionUpload &up, int fd, curl_off_t size, const std::string &remote) {
    if (!up.post("/2/files/upload_session/start", "{\"close\":false}", Piece{fd, 0, 0}))
        return false;
    const std::string session = up.session_id();
    if (session.empty())
        return false;
    // A 40 MiB file goes out as 16, 16 and 8 MiB at offsets 0, 16 and 32 MiB, and the finish then
    // names offset 40 MiB. An empty file skips the loop.
    for (curl_off_t offset = 0; offset < size; offset += kChunk) {
        const curl_off_t end = std::min(size, offset + kChunk);
        if (!up.post("/2/files/upload_session/append_v2", cursor(session, offset) + "}",
                     Piece{fd, offset, end}))
            return false;
    }
    // The remote path is the benchmark's own ASCII name: no escaping needed.
    const std::string commit =
        ",\"commit\":{\"path\":\"" + remote + "\",\"mode\":\"overwrite\",\"autorename\":false}}";
    return up.post("/2/files/upload_session/finish", cursor(session, size) + commit,
                   Piece{fd, size, size});
}

} // namespace

int reference_upload_main(const std::string &remote, const std::string &local) {
    const char *content = getenv("WF_BENCH_CONTENT"), *ca = getenv("WF_BENCH_CA");
    const char *token = getenv("WF_BENCH_TOKEN");
    wfbench::TlsSuite pin;
    pin.version = getenv("WF_BENCH_TLS_VERSION") ? getenv("WF_BENCH_TLS_VERSION") : "";
    pin.cipher = getenv("WF_BENCH_TLS_CIPHER") ? getenv("WF_BENCH_TLS_CIPHER") : "";
    if (!content || !ca || !token || curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return 2;
    const int fd = open(local.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat sb;
    std::unique_ptr<CURL, CurlFree> h(curl_easy_init());
    if (fd < 0 || fstat(fd, &sb) != 0 || !h)
        return 2;
    curl_easy_setopt(h.get(), CURLOPT_CAINFO, ca);
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    wfbench::pin_handle_tls(h.get(), pin);
    wfbench::TlsSuite used;
    wfbench::report_handle_tls(h.get(), &used);
    SessionUpload up(h.get(), content, token);

    // The clock covers every request, including the first one's connection and handshake, but not
    // opening the file or setting up the handle.
    const double t0 = wfbench::now_s();
    const bool ok = upload_session(up, fd, sb.st_size, remote);
    const double secs = wfbench::now_s() - t0;
    (void)close(fd); // read only
    // A failed upload is told by rc=1 in this line, while the function still returns 0.
    std::printf("rc=%d seconds=%.6f maxrss_kb=0 tail=0 cpu=0 message=%s, %ld connection(s), %s\n",
                ok ? 0 : 1, secs, ok ? "ok" : up.failure().c_str(), up.connects(),
                used.text().c_str());
    // The handle must be gone before libcurl's global state is torn down.
    h.reset();
    curl_global_cleanup();
    return 0;
}
