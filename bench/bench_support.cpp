/*
 * Starts and measures child programs and finds out which TLS suite a connection uses, so that
 * benchmark figures for the client and for curl can be compared. Children go through spawn():
 * run() collects their output from a pipe, while start_logged() sends it to a file and
 * run_measured() polls such a child for time and peak memory. Suites are read by one parser, fed
 * by a libcurl debug callback or by the curl tool's verbose output, then turned back into config
 * lines or handle options. The entries of set_child_env() are unlocked process-wide state, so they
 * must be set before the children start.
 */
#include "bench/bench_support.h"

#include "client/dbx_internal.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char **environ;

namespace wfbench {

namespace {

// Reads "SSL connection using TLSv1.3 / TLS_AES_128_GCM_SHA256[ / ...]", the
// line libcurl's OpenSSL backend reports after each handshake.
bool parse_tls_line(std::string_view line, TlsSuite *out) {
    static constexpr std::string_view kPrefix = "SSL connection using ";
    // The prefix may stand anywhere in the line, because the curl tool puts "* " before it while
    // the libcurl callback gets the bare text.
    const size_t at = line.find(kPrefix);
    if (at == std::string_view::npos)
        return false;
    line.remove_prefix(at + kPrefix.size());
    // The line end is cut before the split; otherwise a line without a third part would leave it
    // in the cipher name.
    line = line.substr(0, line.find_first_of("\r\n"));
    const size_t sep = line.find(" / ");
    if (sep == std::string_view::npos)
        return false;
    std::string_view rest = line.substr(sep + 3);
    out->version = std::string(line.substr(0, sep));
    out->cipher = std::string(rest.substr(0, rest.find(" / ")));
    return true;
}

// Only informational text is looked at: header and data lines carry the
// bearer token and bodies.
int tls_debug(CURL *, curl_infotype type, char *data, size_t size, void *user) {
    if (type == CURLINFO_TEXT)
        parse_tls_line(std::string_view(data, size), static_cast<TlsSuite *>(user));
    return 0;
}

} // namespace

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int sample_count(int fallback) {
    const int n = int_arg(getenv("WF_BENCH_SAMPLES"), 0);
    return n >= 3 && n <= 5 ? n : fallback;
}

int int_arg(const char *text, int fallback) {
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    errno = 0;
    const long n = strtol(text, &end, 10);
    // errno catches numbers too large for a long, the INT_MIN and INT_MAX tests those too large
    // for an int, and *end trailing text: "12x" stops at the x and gives the fallback.
    if (errno != 0 || *end != '\0' || n < INT_MIN || n > INT_MAX)
        return fallback;
    return static_cast<int>(n);
}

long peak_rss_kb() {
    FILE *f = fopen("/proc/self/status", "re");
    if (!f)
        return -1;
    long kb = -1;
    char line[256];
    static const char kField[] = "VmHWM:";
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, kField, sizeof(kField) - 1) != 0)
            continue;
        char *end = nullptr;
        // strtol skips the blanks after the field name and stops at the unit, so "VmHWM:   5120
        // kB" gives 5120. Without digits end does not move and kb stays -1.
        const long n = strtol(line + sizeof(kField) - 1, &end, 10);
        if (end != line + sizeof(kField) - 1)
            kb = n;
        break;
    }
    (void)fclose(f); // read only
    return kb;
}

void discard(const std::string &path) {
    (void)unlink(path.c_str());
}

namespace {

// NAME=value entries that run() gives its children over environ.
std::vector<std::string> &child_env() {
    static std::vector<std::string> entries;
    return entries;
}

} // namespace

void set_child_env(const std::string &name, const std::string &value) {
    std::vector<std::string> &entries = child_env();
    // The '=' belongs to the key, so that setting PATH replaces "PATH=..." but leaves an entry
    // such as "PATH_INFO=..." alone.
    const std::string key = name + "=";
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::string &e) { return e.rfind(key, 0) == 0; }),
                  entries.end());
    entries.push_back(key + value);
}

double Samples::min() const {
    return m_values.empty() ? 0 : *std::min_element(m_values.begin(), m_values.end());
}

double Samples::median() const {
    if (m_values.empty())
        return 0;
    std::vector<double> v = m_values;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    // For 4, 1, 3, 2 the sorted copy is 1, 2, 3, 4 and mid is 2, so the result is (2 + 3) / 2 =
    // 2.5.
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

void print_figure(const char *label, const Samples &s, const char *unit, int decimals,
                  const char *note) {
    if (s.empty()) {
        std::printf("%s: no sample\n", label);
        return;
    }
    std::printf("%s: min %.*f, median %.*f %s (%zu samples%s%s)\n", label, decimals, s.min(),
                decimals, s.median(), unit, s.size(), note ? ", " : "", note ? note : "");
}

void print_ratio(const char *label, const Samples &ratios, const char *target) {
    if (ratios.empty()) {
        std::printf("%s: no sample\n", label);
        return;
    }
    std::printf("%s: min %.3f, median %.3f (%s)\n", label, ratios.min(), ratios.median(), target);
}

namespace {

// Starts args[0] (looked up in PATH) without a shell, its standard output on
// out_fd and its standard error on err_fd (-1: inherited), in this process's
// environment less what child_env() and then `extra` replace. Returns the
// child's id, or -1.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extra, int out_fd,
            int err_fd, int close_fd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the child in this order: out_fd must be copied to 1 and 2 before it is
    // closed below. The copies stay open across the exec even when out_fd itself is close-on-exec.
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    if (close_fd >= 0)
        posix_spawn_file_actions_addclose(&fa, close_fd);
    posix_spawn_file_actions_addclose(&fa, out_fd);
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries = child_env();
    for (const std::string &x : extra) {
        // Entries must have the form NAME=value: the part up to the '=' decides which earlier
        // entry is replaced, so a later setting wins.
        const std::string key = x.substr(0, x.find('=') + 1);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string &e) { return e.rfind(key, 0) == 0; }),
                      entries.end());
        entries.push_back(x);
    }
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // An inherited variable is left out when entries holds the same name. With both in the
        // list, it would be up to the child which value counts.
        const bool replaced =
            std::any_of(entries.begin(), entries.end(), [&](const std::string &x) {
                return entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
            });
        if (!replaced)
            envp.push_back(*e);
    }
    for (const std::string &x : entries)
        envp.push_back(const_cast<char *>(x.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return err == 0 ? pid : -1;
}

// VmHWM of another process in KiB, -1 when it cannot be read (it has ended).
long peak_rss_kb_of(const std::string &status_path) {
    FILE *f = fopen(status_path.c_str(), "re");
    if (!f)
        return -1;
    long kb = -1;
    char line[256];
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, "VmHWM:", 6) == 0) {
            kb = strtol(line + 6, nullptr, 10);
            break;
        }
    (void)fclose(f); // read only
    return kb;
}

} // namespace

std::string run(const std::vector<std::string> &args, int *status, bool merge_stderr) {
    if (status)
        *status = -1;
    int fds[2];
    if (args.empty() || pipe(fds) != 0)
        return "";
    const pid_t pid = spawn(args, {}, fds[1], merge_stderr ? fds[1] : -1, fds[0]);
    (void)close(fds[1]); // the child's end
    std::string out;
    if (pid > 0) {
        char buf[4096];
        ssize_t n;
        // The output is read to its end before the wait: a child that fills the pipe blocks until
        // someone reads, so waiting first could hang both sides.
        while ((n = read(fds[0], buf, sizeof(buf))) > 0)
            out.append(buf, static_cast<size_t>(n));
        int st = 0;
        if (waitpid(pid, &st, 0) == pid && status)
            *status = st;
    }
    (void)close(fds[0]); // read to the end
    return out;
}

int start_logged(const std::vector<std::string> &args, const std::vector<std::string> &env,
                 const std::string &log_path) {
    const int fd = open(log_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const pid_t pid = args.empty() ? -1 : spawn(args, env, fd, fd, -1);
    (void)close(fd); // the child has its own copy
    return pid;
}

// Blocks until the child has ended, so a child that ignores SIGTERM holds the caller. The test for
// a positive id also takes the -1 of a failed start, which kill() would read as every process it
// may signal.
int stop_child(int pid) {
    int st = -1;
    if (pid > 0 && kill(pid, SIGTERM) == 0)
        (void)waitpid(pid, &st, 0);
    return st;
}

Measured run_measured(const std::vector<std::string> &args, const std::vector<std::string> &env,
                      const std::string &log_path) {
    Measured m;
    const double t0 = now_s();
    const pid_t pid = start_logged(args, env, log_path);
    if (pid <= 0)
        return m;
    // The id cannot pass to another process before waitpid() below has collected the child, so
    // this path keeps meaning the same child.
    const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
    // The high-water mark only grows: the last reading before the end is the
    // peak but for what the child took in its last 2 ms.
    for (;;) {
        int st = 0;
        const pid_t got = waitpid(pid, &st, WNOHANG);
        if (got == pid) {
            m.seconds = now_s() - t0;
            m.status = st;
            break;
        }
        if (got < 0)
            break;
        // A child that ended after the waitpid() above reads as -1 here; the maximum keeps the
        // earlier value, so 5120 followed by -1 stays 5120.
        m.peak_kb = std::max(m.peak_kb, peak_rss_kb_of(status_path));
        usleep(2000);
    }
    return m;
}

long peak_rss_kb(int pid) {
    return peak_rss_kb_of("/proc/" + std::to_string(pid) + "/status");
}

bool exited_ok(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string TlsSuite::text() const {
    return known() ? version + " / " + cipher : std::string("unknown");
}

// Sends one request through the client's own context and lets the debug callback fill out during
// dbx_perform(). The result stays unknown when the context or the headers cannot be made, or when
// no handshake line arrives.
TlsSuite client_tls_suite(const std::string &origin, const std::string &ca_path,
                          const std::string &token) {
    TlsSuite out;
    dbx_ctx *ctx = dbx_new(token.c_str(), ca_path.c_str());
    if (!ctx)
        return out;
    // Any route will do: the handshake is over before the answer matters.
    const std::string url = origin + "/2/users/get_space_usage";
    struct curl_slist *headers = dbx_build_headers(ctx, "Content-Type: application/json", nullptr);
    if (headers) {
        dbx_xfer xfer;
        memset(&xfer, 0, sizeof xfer);
        dbx_resp resp;
        memset(&resp, 0, sizeof resp);
        dbx_setup_request(ctx, &xfer, url.c_str(), headers);
        curl_easy_setopt(xfer.handle, CURLOPT_POSTFIELDS, "null");
        // This has to stand between the setup, before which xfer.handle is still null, and
        // dbx_perform(), during which the handshake is reported.
        report_handle_tls(xfer.handle, &out);
        dbx_perform(ctx, &xfer, &resp);
        dbx_resp_free(&resp);
        dbx_free_headers(headers);
    }
    dbx_free(ctx);
    return out;
}

std::string curl_config_quote(const std::string &value) {
    std::string q = "\"";
    for (char c : value) {
        // The value a"b\c becomes "a\"b\\c", quotes included.
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string curl_tls_config(const TlsSuite &suite) {
    // The tlsv1.3 option alone sets the lowest version allowed and tls-max the highest; both are
    // needed to pin one. TLS 1.3 suites have an option apart from the older cipher list.
    if (suite.version == "TLSv1.3")
        return "tlsv1.3\ntls-max = \"1.3\"\ntls13-ciphers = " + curl_config_quote(suite.cipher) +
               "\n";
    if (suite.version == "TLSv1.2")
        return "tlsv1.2\ntls-max = \"1.2\"\nciphers = " + curl_config_quote(suite.cipher) + "\n";
    return "";
}

bool write_curl_tls_config(const std::string &path, const TlsSuite &suite) {
    return write_private_file(path, curl_tls_config(suite));
}

// The curl tool writes its -v report to standard error, hence the merge in run(); the body goes to
// /dev/null to keep it out of the text searched. The first line that parses ends the search.
TlsSuite curl_tls_suite(const std::string &origin, const std::string &ca_path,
                        const std::vector<std::string> &tls_args) {
    std::vector<std::string> args = {"curl", "-v", "-sS", "-o", "/dev/null", "--cacert", ca_path};
    args.insert(args.end(), tls_args.begin(), tls_args.end());
    args.push_back(origin + "/");
    TlsSuite out;
    const std::string report = run(args, nullptr, true);
    size_t start = 0;
    while (start < report.size() && !out.known()) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos)
            end = report.size();
        parse_tls_line(std::string_view(report).substr(start, end - start), &out);
        start = end + 1;
    }
    return out;
}

void pin_handle_tls(CURL *handle, const TlsSuite &suite) {
    if (suite.version == "TLSv1.3") {
        // One option carries both the lowest and the highest version, joined by the or. The casts
        // matter because curl_easy_setopt() is variadic and reads a long here. An unknown suite
        // leaves the handle unchanged.
        curl_easy_setopt(handle, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_3) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
        curl_easy_setopt(handle, CURLOPT_TLS13_CIPHERS, suite.cipher.c_str());
    } else if (suite.version == "TLSv1.2") {
        curl_easy_setopt(handle, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(handle, CURLOPT_SSL_CIPHER_LIST, suite.cipher.c_str());
    }
}

void report_handle_tls(CURL *handle, TlsSuite *out) {
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, tls_debug);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, out);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
}

void print_tls(const TlsSuite &client, const char *reference, const TlsSuite &ref) {
    std::printf("TLS: client %s, %s %s\n", client.text().c_str(), reference, ref.text().c_str());
    // Two unknown suites compare equal, as all their strings are empty, so the client's suite must
    // also be known to pass without a warning.
    if (!client.known() || !(client == ref))
        std::printf("warning: the reference does not run on the client's TLS suite; its figures "
                    "compare unlike work\n");
}

void print_curl_tls(const TlsSuite &suite, const std::string &origin, const std::string &ca_path,
                    const std::string &dir) {
    const std::string tls = dir + "/tls.conf";
    // When the config cannot be written, no TLS line is printed; the file is removed in either
    // case, as a failed write may leave a part.
    if (write_curl_tls_config(tls, suite))
        print_tls(suite, "curl", curl_tls_suite(origin, ca_path, {"-K", tls}));
    discard(tls);
}

bool write_random_file(const std::string &path, size_t size, uint32_t seed) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> buf(std::min<size_t>(size, 1u << 20));
    // A xorshift state of zero would stay zero and fill the file with zeros, so seed 0 is
    // replaced.
    uint32_t x = seed ? seed : 7;
    bool ok = true;
    for (size_t done = 0; done < size && ok;) {
        for (auto &c : buf) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        const size_t n = std::min(buf.size(), size - done);
        // A short write counts as failure and ends the loop. A size of 1500000 takes two rounds,
        // of 1048576 and 451424 bytes.
        ok = write(fd, buf.data(), n) == static_cast<ssize_t>(n);
        done += n;
    }
    // close() comes first in the condition so that it also runs after a failed write; its own
    // error makes the result false too.
    return close(fd) == 0 && ok;
}

bool write_private_file(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open() applies only to a file it creates. One that already existed keeps
    // its old mode, so fchmod() narrows it before any text goes in, and nothing is written if that
    // fails.
    bool ok = fchmod(fd, 0600) == 0 &&
              write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

} // namespace wfbench
