// 1,000 small RPC calls (get_metadata) on one client context, against the
// same 1,000 requests sent by the curl command-line tool in one process over
// one kept connection, both to the same in-process emulator on loopback and
// on the same TLS suite. Prints both rates and their ratio; never fails.
//
// Both rates are of calls over a connection that is already open. The client
// makes one call on a new context before the timed ones; curl's figure is the
// time of a run of 1 + 1,000 calls less the time of a run of 1 call, so that
// its process start, certificate load and handshake drop out just as the
// client's dbx_new and handshake do. Those one-off costs are printed apart.
//
//   bench_rpc   (WF_BENCH_SAMPLES: 3 to 5, default 5)
#include "bench/bench_emulator.h"
#include "bench/bench_support.h"
#include "client/dbx_internal.h"
#include "emulator/emulator.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

using wfbench::now_s;
using wfbench::Samples;

namespace {

constexpr int kCalls = 1000;
const char kArg[] = "{\"path\":\"/bench/a.txt\"}";

struct ClientTimes {
    double first = -1; // dbx_new, handshake and the first call
    double calls = -1; // kCalls calls after it
};

ClientTimes run_client(const wfemu::Emulator &emu, const std::string &token) {
    ClientTimes out;
    dbx_resp resp;
    const double t0 = now_s();
    dbx_ctx *ctx = dbx_new(token.c_str(), emu.ca_path().c_str());
    if (!ctx)
        return out;
    int rc = dbx_rpc(ctx, "/2/files/get_metadata", kArg, 1, &resp);
    dbx_resp_free(&resp);
    const double t1 = now_s();
    for (int i = 0; i < kCalls && rc == DBX_OK; i++) {
        rc = dbx_rpc(ctx, "/2/files/get_metadata", kArg, 1, &resp);
        dbx_resp_free(&resp);
    }
    if (rc == DBX_OK) {
        out.first = t1 - t0;
        out.calls = now_s() - t1;
    } else {
        fprintf(stderr, "client call failed: %s (%s)\n", dbx_strerror(rc), resp.message);
    }
    dbx_free(ctx);
    return out;
}

// A curl config file for `calls` requests (curl keeps the connection between
// the URLs of one run). The token goes into a private file, not onto the
// command line.
bool write_config(const std::string &path, const wfemu::Emulator &emu, const std::string &token,
                  const wfbench::TlsSuite &suite, int calls) {
    std::string text = "silent\nshow-error\nproto = \"=https\"\ncacert = " +
                       wfbench::curl_config_quote(emu.ca_path()) + "\n" +
                       wfbench::curl_tls_config(suite);
    text += "header = \"Authorization: Bearer " + token + "\"\n";
    text += "header = \"Content-Type: application/json\"\n";
    text += "data = " + wfbench::curl_config_quote(kArg) + "\n";
    text += "write-out = \"%{http_code}\\n\"\n";
    const std::string url = wfbench::curl_config_quote(emu.api_origin() + "/2/files/get_metadata");
    for (int i = 0; i < calls; i++)
        text += "url = " + url + "\noutput = \"/dev/null\"\n";
    return wfbench::write_private_file(path, text);
}

// Runs curl on a config of `calls` requests; elapsed seconds, or -1.
double run_curl(const std::string &config, int calls) {
    int status = 0;
    const double t0 = now_s();
    const std::string out = wfbench::run({"curl", "-K", config}, &status);
    const double elapsed = now_s() - t0;
    int ok = 0;
    for (size_t at = 0; (at = out.find("200\n", at)) != std::string::npos; at += 4)
        ok++;
    if (!wfbench::exited_ok(status) || ok != calls) {
        fprintf(stderr, "curl: wait status %d, %d of %d answers were 200\n", status, ok, calls);
        return -1;
    }
    return elapsed;
}

} // namespace

int main() {
    if (dbx_global_init() != 0)
        return 0;
    wfemu::Emulator emu;
    if (!wfbench::start_emulator(emu))
        return 0;
    emu.put_file("/bench/a.txt", "hello");
    const std::string token = emu.mint_access_token("", 86400);
    char dir_template[] = "/tmp/wf-bench-rpc-XXXXXX";
    const char *dir = mkdtemp(dir_template);
    if (!dir)
        return 0;
    const int samples = wfbench::sample_count(5);
    printf("RPC benchmark: %d get_metadata calls, %d samples\n", kCalls, samples);

    const wfbench::TlsSuite suite =
        wfbench::client_tls_suite(emu.api_origin(), emu.ca_path(), token);
    const std::string one = std::string(dir) + "/one.conf", many = std::string(dir) + "/many.conf";
    wfbench::print_curl_tls(suite, emu.api_origin(), emu.ca_path(), dir);
    if (!write_config(one, emu, token, suite, 1) ||
        !write_config(many, emu, token, suite, 1 + kCalls)) {
        printf("could not write the curl config files\n");
        return 0;
    }

    Samples client_rate, curl_rate, ratio, client_first, curl_one;
    for (int i = 0; i < samples; i++) {
        const ClientTimes c = run_client(emu, token);
        const double t_one = run_curl(one, 1);
        const double t_many = run_curl(many, 1 + kCalls);
        emu.clear_log();
        const double t_curl = t_one > 0 && t_many > t_one ? t_many - t_one : -1;
        if (c.calls > 0) {
            client_rate.add(kCalls / c.calls);
            client_first.add(c.first * 1e3);
        }
        if (t_curl > 0) {
            curl_rate.add(kCalls / t_curl);
            curl_one.add(t_one * 1e3);
        }
        if (c.calls > 0 && t_curl > 0)
            ratio.add(t_curl / c.calls);
    }
    wfbench::discard(one);
    wfbench::discard(many);
    rmdir(dir);
    emu.stop();

    printf("(both: %d calls on a connection already open)\n", kCalls);
    wfbench::print_figure("client", client_rate, "calls/s", 0);
    wfbench::print_figure("curl (run of 1 + 1000 calls less run of 1 call)", curl_rate, "calls/s",
                          0);
    wfbench::print_ratio("ratio (client rate / curl rate)", ratio, "target >= 1.00");
    wfbench::print_figure("one-off, client: dbx_new, handshake and first call", client_first, "ms",
                          2);
    wfbench::print_figure("one-off, curl: run of 1 call (process start, certificate load, "
                          "handshake)",
                          curl_one, "ms", 2);
#if defined(__SANITIZE_ADDRESS__)
    // The client and the emulator are instrumented here, the curl tool is not.
    printf("note: sanitizer build; compare in a Release build\n");
#endif
    curl_global_cleanup();
    return 0;
}
