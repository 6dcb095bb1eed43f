// Pieces every benchmark shares: repeated samples with their min and median,
// child processes without a shell, and the TLS version and suite the client
// negotiates, so that each curl reference can be pinned to the same cipher
// (a reference on another cipher measures a different amount of work).
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wfbench {

double now_s();

// Samples per figure: WF_BENCH_SAMPLES when it is 3 to 5, else fallback.
int sample_count(int fallback);

// The whole number that text (a command-line argument, an environment
// value) holds, or fallback when it is missing, not a number or outside int.
int int_arg(const char *text, int fallback);

// The peak resident size of this process image in KiB (VmHWM), -1 when
// unknown. getrusage's ru_maxrss would carry the parent's peak across the
// exec that started a child; VmHWM belongs to the new address space only.
long peak_rss_kb();

// Removes a scratch file; one that is not there is fine.
void discard(const std::string &path);

// The values of one figure over the samples of a run.
class Samples {
public:
    void add(double value) { m_values.push_back(value); }
    bool empty() const { return m_values.empty(); }
    size_t size() const { return m_values.size(); }
    double min() const;
    // The middle value; the mean of the two middle ones for an even count.
    double median() const;

private:
    std::vector<double> m_values;
};

// "label: min A, median B unit (n samples[, note])", or "label: no sample".
void print_figure(const char *label, const Samples &s, const char *unit, int decimals = 1,
                  const char *note = nullptr);
// "label: min A, median B (target)" with three decimals.
void print_ratio(const char *label, const Samples &ratios, const char *target);

// Runs args[0] (looked up in PATH) with args, without a shell, and returns
// what it wrote to standard output, and to standard error too when
// merge_stderr is set (standard error is inherited otherwise). *status gets
// the wait status, or -1 when the program could not be started.
std::string run(const std::vector<std::string> &args, int *status = nullptr,
                bool merge_stderr = false);
// What run_measured saw of a child.
struct Measured {
    int status = -1;     // its wait status; -1 when it could not be started
    double seconds = -1; // from start to exit
    long peak_kb = -1;   // its peak resident size (VmHWM), sampled every 2 ms
};
// Runs args[0] like run(), standard output and error into the file log_path,
// with NAME=value entries of env over the environment run() gives, and
// waits for it while it samples the child's peak memory. getrusage of the
// child would count this process's own peak, which its exec carries over.
Measured run_measured(const std::vector<std::string> &args, const std::vector<std::string> &env,
                      const std::string &log_path);
// Starts a child as run_measured does and returns its id (-1 when it could
// not be started) without waiting; stop_child ends it with SIGTERM and
// returns its wait status.
int start_logged(const std::vector<std::string> &args, const std::vector<std::string> &env,
                 const std::string &log_path);
int stop_child(int pid);
// The peak resident size (VmHWM) in KiB of a running process, -1 when unknown.
long peak_rss_kb(int pid);
// Sets NAME=value in the environment of every child that run() starts from
// now on, over this process's own. Not setenv: the emulator's threads read
// the environment while they serve. Call it from one thread, before the
// children that need it are started.
void set_child_env(const std::string &name, const std::string &value);
// Whether a wait status of run() is a normal exit with status 0.
bool exited_ok(int status);

// Protocol version and cipher suite of one connection, as OpenSSL names them
// ("TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256").
struct TlsSuite {
    std::string version;
    std::string cipher;
    bool known() const { return !version.empty() && !cipher.empty(); }
    bool operator==(const TlsSuite &o) const = default;
    std::string text() const; // "TLSv1.3 / TLS_..." or "unknown"
};

// What the client's own transport policy negotiates with origin: one request
// set up by the client's engine steps with libcurl's handshake report read
// on the side (only that line is kept; headers are never looked at).
TlsSuite client_tls_suite(const std::string &origin, const std::string &ca_path,
                          const std::string &token);

// Lines of a curl config file that allow exactly this version and suite
// (empty for an unknown suite). Every curl reference takes its TLS options in
// this one form, so that the probe below checks what the references use.
std::string curl_tls_config(const TlsSuite &suite);
// Writes curl_tls_config(suite) to path (a config for curl -K).
bool write_curl_tls_config(const std::string &path, const TlsSuite &suite);
// value in double quotes with \ and " escaped, for a curl config file.
std::string curl_config_quote(const std::string &value);
// What the curl tool negotiates with origin given these extra options, e.g.
// {"-K", tls config} (read from its -v report of one request without
// credentials).
TlsSuite curl_tls_suite(const std::string &origin, const std::string &ca_path,
                        const std::vector<std::string> &tls_args);

// Writes the curl config of suite into dir/tls.conf, prints print_tls of the
// client's suite against what the curl tool negotiates with origin on it,
// and removes the file again.
void print_curl_tls(const TlsSuite &suite, const std::string &origin, const std::string &ca_path,
                    const std::string &dir);

// Pins a libcurl handle to this version and suite. Set again after a reset.
void pin_handle_tls(CURL *handle, const TlsSuite &suite);
// Makes the handle's next handshakes write their version and suite into *out
// (which must outlive those transfers). Turns on CURLOPT_VERBOSE, so set it
// last and only on handles whose other debug output is not wanted.
void report_handle_tls(CURL *handle, TlsSuite *out);

// "TLS: client V / S, <reference> V / S", and a warning line when they differ.
void print_tls(const TlsSuite &client, const char *reference, const TlsSuite &ref);

// Writes size pseudo-random bytes (xorshift from seed) to path, mode 0600.
bool write_random_file(const std::string &path, size_t size, uint32_t seed);

// Writes text to a new file only the owner may read (tokens go into files
// like this, never onto a command line). Returns false on failure.
bool write_private_file(const std::string &path, const std::string &text);

} // namespace wfbench
