/*
 * Makes single blocking HTTPS requests through libcurl for the tests and picks values out of the
 * JSON that comes back. rpc() and content_call() turn their arguments into an HttpCall and hand it
 * to perform(), which sets up a fresh curl handle and lets the callbacks fill an HttpAnswer. The
 * JSON helpers answer with empty strings or lists when something is missing, so a malformed body
 * shows up as a failed comparison in the test rather than as a crash.
 */
#include "tests/emulator/http_client.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <algorithm>
#include <memory>

namespace wftest {

namespace {

// May run several times per answer, so it appends. Returning any other count than the one received
// makes libcurl abort the transfer.
size_t on_body(char *p, size_t s, size_t n, void *ud) {
    static_cast<std::string *>(ud)->append(p, s * n);
    return s * n;
}

// libcurl passes one complete header line per call, line end included, and also the blank line
// that closes the block.
size_t on_header(char *p, size_t s, size_t n, void *ud) {
    auto *a = static_cast<HttpAnswer *>(ud);
    std::string line(p, s * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // A status line opens a new block, as when "100 Continue" comes before the real answer.
    // Clearing here leaves only the last block's headers.
    if (line.rfind("HTTP/", 0) == 0) {
        a->headers.clear();
        a->status_line = line;
    } else {
        // Splits at the first colon, so values may contain colons themselves: "Retry-After: 1"
        // becomes "Retry-After" and "1". The closing blank line has no colon and is dropped.
        size_t c = line.find(':');
        if (c != std::string::npos) {
            size_t v = line.find_first_not_of(' ', c + 1);
            a->headers.emplace_back(line.substr(0, c),
                                    v == std::string::npos ? "" : line.substr(v));
        }
    }
    return s * n;
}

// Borrows the body, which must outlive the transfer.
struct Upload {
    const std::string *body;
    size_t off = 0;
};

// A body of 2500 bytes goes out as 1000, 1000 and 500; the following call returns 0, which tells
// libcurl that the body has ended.
size_t on_read(char *p, size_t s, size_t n, void *ud) {
    auto *u = static_cast<Upload *>(ud);
    size_t k = std::min(s * n, u->body->size() - u->off);
    // Small pieces, so the request really goes out in several chunks.
    k = std::min<size_t>(k, 1000);
    std::copy_n(u->body->data() + u->off, k, p);
    u->off += k;
    return k;
}

} // namespace

// Gives the first match, ignoring case. A missing header and an empty one both give "", and
// has_header() tells them apart.
std::string HttpAnswer::header(const std::string &name) const {
    for (const auto &[k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return "";
}

bool HttpAnswer::has_header(const std::string &name) const {
    for (const auto &[k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

// A failed transfer does not throw: the curl result is left in code, which has to be looked at
// when no HTTP status arrived.
HttpAnswer perform(const HttpCall &call) {
    HttpAnswer a;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    curl_slist *hl = nullptr;
    for (const auto &x : call.headers)
        hl = curl_slist_append(hl, x.c_str());
    if (call.chunked)
        hl = curl_slist_append(hl, "Transfer-Encoding: chunked");
    Upload up{&call.body};
    CURL *c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
    // Tests call this from several threads at once, where libcurl must not use signals for its
    // timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_CAINFO, call.ca_path.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, call.timeout_ms);
    // HTTP/2 is only offered during the TLS handshake and the server may settle on 1.1, so the
    // version really used is read back after the transfer.
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                     call.want_h2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a);
    curl_slist *res = nullptr;
    for (const auto &r : call.resolve)
        res = curl_slist_append(res, r.c_str());
    if (res)
        curl_easy_setopt(c, CURLOPT_RESOLVE, res);
    if (call.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (call.chunked) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(c, CURLOPT_READDATA, &up);
    } else if (call.send_body) {
        // libcurl keeps this pointer without copying, which is fine as call outlives the transfer.
        // The explicit size lets the body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    }
    // Replaces only the method name, so a PUT, for example, still sends its body through the POST
    // set-up above.
    if (call.method != "GET" && call.method != "POST")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    // No "Expect: 100-continue" round trip unless a test asks for it.
    if (!call.expect_continue)
        hl = curl_slist_append(hl, "Expect:");
    else // long enough that a missing "100 Continue" shows as a long wait
        curl_easy_setopt(c, CURLOPT_EXPECT_100_TIMEOUT_MS, 10000L);
    // Set after the last append, so that the list is complete. libcurl does not copy it, hence it
    // is freed only after the transfer.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hl);
    a.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    long v = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_VERSION, &v);
    a.http_version = v == CURL_HTTP_VERSION_2_0 ? "2" : v == CURL_HTTP_VERSION_1_1 ? "1.1" : "?";
    curl_slist_free_all(hl);
    curl_slist_free_all(res);
    return a;
}

// An empty token sends no Authorization header at all, which is how the control listener is
// called.
HttpAnswer rpc(const std::string &origin, const std::string &route, const std::string &ca,
               const std::string &token, const std::string &json, const std::string &content_type) {
    HttpCall c;
    c.url = origin + route;
    c.ca_path = ca;
    if (!token.empty())
        c.headers.push_back("Authorization: Bearer " + token);
    // An empty type means "send none" (curl would otherwise add a form type to a POST).
    c.headers.push_back(content_type.empty() ? "Content-Type:" : "Content-Type: " + content_type);
    c.body = json;
    return perform(c);
}

// The argument travels in a header, so it must not contain line breaks; the payload is the request
// body.
HttpAnswer content_call(const std::string &origin, const std::string &route, const std::string &ca,
                        const std::string &token, const std::string &arg, const std::string &body,
                        const std::vector<std::string> &extra_headers) {
    HttpCall c;
    c.url = origin + route;
    c.ca_path = ca;
    c.headers.push_back("Authorization: Bearer " + token);
    c.headers.push_back("Dropbox-API-Arg: " + arg);
    bool has_ct = false;
    for (const auto &h : extra_headers) {
        c.headers.push_back(h);
        // The 13 is the length of "Content-Type:". A caller's own type, in whatever case,
        // suppresses the default, so two are not sent.
        has_ct = has_ct || strncasecmp(h.c_str(), "Content-Type:", 13) == 0;
    }
    if (!has_ct)
        c.headers.push_back("Content-Type: application/octet-stream");
    c.body = body;
    return perform(c);
}

std::string jfield(const std::string &json, const char *path1, const char *path2) {
    cJSON *j = cJSON_Parse(json.c_str());
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(j, path1);
    if (path2)
        v = cJSON_GetObjectItemCaseSensitive(v, path2);
    // Copied into a string here because valuestring belongs to the tree deleted below.
    std::string out = cJSON_IsString(v) ? v->valuestring : "";
    if (cJSON_IsNumber(v))
        out = std::to_string(static_cast<long long>(v->valuedouble));
    if (cJSON_IsBool(v))
        out = cJSON_IsTrue(v) ? "true" : "false";
    cJSON_Delete(j);
    return out;
}

// Adds one string per element, "" where the member is missing or not a string, so positions match
// those in the JSON list.
std::vector<std::string> jlist(const std::string &json, const char *list, const char *member) {
    std::vector<std::string> out;
    cJSON *j = cJSON_Parse(json.c_str());
    const cJSON *e;
    cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(j, list)) {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, member);
        out.emplace_back(cJSON_IsString(v) ? v->valuestring : "");
    }
    cJSON_Delete(j);
    return out;
}

// Strips the trailing dots, whose number can vary, but keeps the slash:
// "too_many_write_operations/." gives "too_many_write_operations/".
std::string summary_of(const std::string &body) {
    std::string s = jfield(body, "error_summary");
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace wftest
