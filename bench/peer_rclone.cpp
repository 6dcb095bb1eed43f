/*
 * Times rclone's copies against the emulator, either with a new process for each copy or through a
 * daemon driven over HTTP on loopback. Both ways first pass ready(), which tests the proxy, then
 * write_config(), which makes new tokens, and start the child with env(), which leads it to the
 * proxy, the emulator's CA and a private home. rc_copy() needs an earlier start_daemon() that
 * succeeded; the daemon's process id and port are the state they share. Failures come back as
 * text, from rclone's log or its HTTP answer.
 */
#include "bench/peer_rclone.h"

#include "bench/bench_support.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace wfbench {

namespace {

// A free loopback port for the daemon's remote control (bound, read, let go).
uint16_t free_port() {
    // The address leaves the port at 0, so bind() lets the kernel choose one and getsockname()
    // reads it back. A failed step returns 0, which start_daemon() treats as no port.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        (void)close(fd); // only the number was wanted
    return port;
}

// libcurl may deliver an answer in several pieces, so each is appended; returning anything but the
// full byte count would abort the transfer.
size_t collect(char *data, size_t size, size_t n, void *out) {
    static_cast<std::string *>(out)->append(data, size * n);
    return size * n;
}

// POSTs JSON to the daemon's remote control on loopback; never through a
// proxy whatever this process's environment says. Returns the status.
long rc_post(uint16_t port, const std::string &route, const std::string &json, std::string *out) {
    // Returns 0 when there is no handle or the transfer failed, so a caller that compares with 200
    // needs no other check.
    CURL *h = curl_easy_init();
    if (!h)
        return 0;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + route;
    struct curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer to the body, so json must live until the transfer ends.
    // Setting it also makes the request a POST.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, json.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, out);
    long status = 0;
    if (curl_easy_perform(h) == CURLE_OK)
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return status;
}

// Escapes quotes and backslashes only, so a"b becomes "a\"b"; control characters pass through
// unchanged and must not be in the input.
std::string json_quote(const std::string &s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

} // namespace

Rclone::Rclone(wfemu::Emulator &emu, std::string app_secret, const ConnectProxy &proxy,
               std::string dir)
    : m_emu(emu), m_proxy(proxy), m_secret(std::move(app_secret)), m_dir(std::move(dir)),
      m_config(m_dir + "/rclone.conf") {
    // mkdir() makes one level at a time, so the home comes before its subfolders.
    for (const char *sub : {"/home", "/home/.config", "/home/.cache"})
        (void)mkdir((m_dir + sub).c_str(), 0700); // exists already on a second bench
}

Rclone::~Rclone() {
    // The daemon runs with this configuration file, so it is stopped before the file is removed.
    stop_daemon();
    discard(m_config);
}

// The version is asked for once and kept, while the proxy is tested on each call, since it may
// have stopped since the last one.
bool Rclone::ready(std::string *why) {
    if (m_version.empty()) {
        int status = 0;
        const std::string out = run({"rclone", "version"}, &status);
        if (!exited_ok(status)) {
            *why = "rclone is not installed (scripts/install-deps installs it)";
            return false;
        }
        m_version = out.substr(0, out.find('\n'));
    }
    std::string refusal;
    // Counted only with the proxy running, as each such test adds one refusal to the proxy's list;
    // the driver skips that many entries when it looks for refusals rclone itself caused.
    if (m_proxy.port() != 0)
        ++m_selfTests;
    if (m_proxy.port() == 0 || !proxy_refuses_foreign(m_proxy, &refusal)) {
        *why = "the proxy does not refuse foreign hosts: " +
               (refusal.empty() ? std::string("it is not running") : refusal);
        return false;
    }
    return true;
}

// A new configuration with a new token pair whose access token has expired:
// rclone refreshes it with the application's key and secret first.
bool Rclone::write_config() {
    // rclone saves a refreshed token in its configuration, so keeping the old file would spare the
    // next start the refresh that a cold run is meant to include.
    const wfemu::TokenPair pair = m_emu.mint_tokens();
    const std::string token =
        "{\"access_token\":" + json_quote(pair.access_token) +
        ",\"token_type\":\"bearer\",\"refresh_token\":" + json_quote(pair.refresh_token) +
        ",\"expiry\":\"2000-01-01T00:00:00Z\"}";
    return write_private_file(m_config, "[emu]\ntype = dropbox\nclient_id = " + m_emu.app_key() +
                                            "\nclient_secret = " + m_secret + "\ntoken = " + token +
                                            "\n");
}

std::vector<std::string> Rclone::env() const {
    const std::string proxy = m_proxy.url(), home = m_dir + "/home";
    std::vector<std::string> out;
    for (const char *name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
        out.push_back(std::string(name) + "=" + proxy);
    // Set to nothing, so that no host is exempt from the proxy and no other proxy is named; both
    // spellings are set because programs differ in which they read.
    for (const char *name : {"NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"})
        out.push_back(std::string(name) + "=");
    // SSL_CERT_DIR names the private home so that Go's TLS code does not add the system's
    // certificate folder to the emulator's CA.
    out.insert(out.end(),
               {"SSL_CERT_FILE=" + m_emu.ca_path(), "SSL_CERT_DIR=" + m_dir + "/home",
                "RCLONE_CONFIG=" + m_config, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                "XDG_CACHE_HOME=" + home + "/.cache"});
    return out;
}

// The last line that is not empty at the end of the log: "a\nb\n\n" gives "b". A log that cannot
// be read gives an empty string.
std::string Rclone::log_tail(const std::string &log) const {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// A run stopped before its start keeps seconds at -1. Once rclone was started, the time is filled
// in whatever its exit status, so ok must be read first.
RcloneRun Rclone::copy(const std::string &src, const std::string &dst,
                       const std::vector<std::string> &extra) {
    RcloneRun r;
    if (!ready(&r.error))
        return r;
    if (!write_config()) {
        r.error = "could not write " + m_config;
        return r;
    }
    std::vector<std::string> args = {"rclone", "copy", src, dst};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string log = m_dir + "/rclone-" + std::to_string(++m_runs) + ".log";
    const Measured m = run_measured(args, env(), log);
    r.ok = exited_ok(m.status);
    r.seconds = m.seconds;
    r.peak_kb = m.peak_kb;
    if (!r.ok)
        r.error =
            "rclone exited with wait status " + std::to_string(m.status) + ": " + log_tail(log);
    // Removed only now, because log_tail() above reads it for the error text.
    discard(log);
    return r;
}

bool Rclone::start_daemon(std::string *why) {
    // One daemon is held at a time; starting over without this would lose the old one's process
    // id.
    stop_daemon();
    if (!ready(why))
        return false;
    m_rcPort = free_port();
    if (m_rcPort == 0 || !write_config()) {
        *why = "no port or configuration for rclone rcd";
        return false;
    }
    const std::string addr = "127.0.0.1:" + std::to_string(m_rcPort);
    m_daemon = start_logged({"rclone", "rcd", "--rc-no-auth", "--rc-addr", addr}, env(),
                            m_dir + "/rcd.log");
    // Ready once its remote control answers; bounded, as it may not start.
    for (int i = 0; i < 200 && m_daemon > 0; i++) {
        // Up to 200 tries with pauses of 50 ms give the daemon at least 10 seconds to answer.
        std::string out;
        if (rc_post(m_rcPort, "rc/noop", "{}", &out) == 200)
            return true;
        // A daemon that has exited is reaped here, and its id is forgotten so that stop_daemon()
        // does not act on a process that is gone.
        if (waitpid(m_daemon, nullptr, WNOHANG) == m_daemon) {
            m_daemon = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *why = "rclone rcd did not start: " + log_tail(m_dir + "/rcd.log");
    // Comes after the error text is built, since it also removes the log that the text quotes.
    stop_daemon();
    return false;
}

RcloneRun Rclone::rc_copy(const std::string &src, const std::string &dst, const std::string &config,
                          const std::string &file) {
    RcloneRun r;
    if (m_daemon <= 0) {
        r.error = "rclone rcd is not running";
        return r;
    }
    // The object is left open so that _config can follow. Source emu:small, destination /tmp/x and
    // config "MultiThreadStreams": 4 give
    // {"srcFs":"emu:small","dstFs":"/tmp/x","_config":{"MultiThreadStreams": 4}}. config goes in
    // as it is, so it must be valid JSON members.
    std::string body =
        file.empty() ? "{\"srcFs\":" + json_quote(src) + ",\"dstFs\":" + json_quote(dst)
                     : "{\"srcFs\":" + json_quote(src) + ",\"srcRemote\":" + json_quote(file) +
                           ",\"dstFs\":" + json_quote(dst) + ",\"dstRemote\":" + json_quote(file);
    if (!config.empty())
        body += ",\"_config\":{" + config + "}";
    body += "}";
    std::string out;
    const double t0 = now_s();
    // Without _async in the body, rclone answers only when the copy has ended, so the time of this
    // one request is the time of the copy.
    const long status =
        rc_post(m_rcPort, file.empty() ? "sync/copy" : "operations/copyfile", body, &out);
    r.seconds = now_s() - t0;
    r.peak_kb = peak_rss_kb(m_daemon);
    r.ok = status == 200;
    if (!r.ok)
        r.error = "rclone rcd answered " + std::to_string(status) + ": " + out;
    return r;
}

// May be called with no daemon running, as start_daemon() and the destructor do.
void Rclone::stop_daemon() {
    if (m_daemon > 0)
        (void)stop_child(m_daemon); // ends its uploads' batches first
    m_daemon = -1;
    discard(m_dir + "/rcd.log");
}

} // namespace wfbench
