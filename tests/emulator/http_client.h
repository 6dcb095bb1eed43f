// A minimal libcurl client for the emulator's own tests: one call, whole answer in memory.
#pragma once

#include <curl/curl.h>

#include <string>
#include <utility>
#include <vector>

namespace wftest {

struct HttpAnswer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string http_version; // "1.1", "2"
    std::string header(const std::string &name) const;
    bool has_header(const std::string &name) const;
};

struct HttpCall {
    std::string method = "POST";
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::string body;
    bool send_body = true; // false: no body at all (no Content-Length)
    bool chunked = false;  // send the body with Transfer-Encoding: chunked
    std::string ca_path;
    long timeout_ms = 10000;
    bool want_h2 = false;             // offer h2 in ALPN
    bool expect_continue = false;     // let curl send "Expect: 100-continue" for big bodies
    std::vector<std::string> resolve; // CURLOPT_RESOLVE entries
};

HttpAnswer perform(const HttpCall &call);

// Shorthands for the three request styles.
HttpAnswer rpc(const std::string &origin, const std::string &route, const std::string &ca,
               const std::string &token, const std::string &json,
               const std::string &content_type = "application/json");
HttpAnswer content_call(const std::string &origin, const std::string &route, const std::string &ca,
                        const std::string &token, const std::string &arg, const std::string &body,
                        const std::vector<std::string> &extra_headers = {});

// A member of a JSON object text (path2: a member of that member) as text: strings as they are,
// numbers as integers, booleans as "true" / "false"; "" when it is missing or of another type.
std::string jfield(const std::string &json, const char *path1, const char *path2 = nullptr);
// The string member `member` of each object in the list `list` of a JSON object text, in order.
std::vector<std::string> jlist(const std::string &json, const char *list, const char *member);
// The error_summary of an error answer without the variable dots after its last '/'.
std::string summary_of(const std::string &body);

} // namespace wftest
