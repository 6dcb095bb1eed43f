// The client against its parallel peers, each comparison printed as the
// client's figure, the peer's, their ratio and the target:
// - 100 files of 1 to 64 KiB down and up at a round trip of 40 ms, against
//   rclone's defaults (target: 2x faster);
// - one large file (1 GiB) under a cap of 50 MiB/s per connection, down
//   against rclone with 4 streams (1.2x) and up against rclone (3x);
// - the same small files and the large file on unshaped loopback, against the
//   curl tool (--parallel --parallel-max 3 over the same request files,
//   downloads followed by `sync`) and, for the large upload, libcurl doing
//   the client's upload session (0.95x);
// - the client's peak memory at the defaults (at most 64 MiB).
// Every run is made cold (a new process: tokens, connections and start
// inside the time) and warm (connections and token made by a warm-up first).
//
// One in-process emulator serves all of them, with write contention on (a
// commit time) and its shaper as the one delaying path. rclone knows only the
// service's host names: it reaches the emulator solely through the loopback
// CONNECT proxy of this benchmark, which maps those names to the emulator's
// listeners and refuses every other host (the emulator's certificate names
// them; rclone trusts its CA through SSL_CERT_FILE). Without that proxy
// refusing a foreign host first, rclone is never started and its comparisons
// print "not measured".
//
// The client runs in a child process (this program again with "--client"):
// today's transfer lanes at their default count, waited for with a blocking
// event loop, never a spinning one, so that its CPU and memory are its own.
//
//   wf_bench_peer [--latency-ms 40] [--rate-mib 50] [--big-mib 1024]
//                 [--commit-ms 30] [--only small|big|loopback]
//   (WF_BENCH_SAMPLES: 3 to 5, default 3)
#include "bench/bench_emulator.h"
#include "bench/connect_proxy.h"
#include "bench/peer_bench.h"
#include "bench/peer_client.h"
#include "bench/peer_rclone.h"
#include "bench/transfer_reference.h"
#include "client/dbx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

bool read_args(int argc, char **argv, wfbench::PeerArgs *out) {
    // Every switch takes a value: "--name value".
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        int *target = a == "--latency-ms"  ? &out->latency_ms
                      : a == "--rate-mib"  ? &out->rate_mib
                      : a == "--big-mib"   ? &out->big_mib
                      : a == "--commit-ms" ? &out->commit_ms
                                           : nullptr;
        if (target) {
            *target = wfbench::int_arg(value, -1);
            if (*target < 0 || (target == &out->big_mib && *target == 0))
                return false;
        } else if (a == "--only" && value) {
            out->only = value;
        } else {
            return false;
        }
    }
    return out->only.empty() || out->only == "small" || out->only == "big" ||
           out->only == "loopback";
}

int driver(const std::string &self, const wfbench::PeerArgs &args) {
    char dir_tmpl[] = "/tmp/wf-bench-peer-XXXXXX";
    if (!mkdtemp(dir_tmpl) || dbx_global_init() != 0)
        return 0;
    const std::string dir = dir_tmpl;
    wfemu::Options options;
    options.extra_dns_names = wfbench::service_host_names();
    options.commit.commit_ms = args.commit_ms; // write contention
    wfemu::Emulator emu(options);
    if (!wfbench::start_emulator(emu))
        return 0;
    wfbench::ProxyOptions po;
    po.log_refusals = false; // the summary names them, less the self-tests
    po.routes = wfbench::service_routes(
        {emu.port(wfemu::Listener::api), emu.port(wfemu::Listener::content),
         emu.port(wfemu::Listener::notify), emu.port(wfemu::Listener::auth)});
    wfbench::ConnectProxy proxy(po);
    std::string error;
    if (!proxy.start(&error))
        std::printf("proxy: %s (rclone will not be started)\n", error.c_str());
    (void)mkdir((dir + "/rclone").c_str(), 0700);
    wfbench::Rclone rclone(emu, options.app_secret, proxy, dir + "/rclone");
    if (rclone.ready(&error))
        std::printf("peer: %s through the proxy on %s\n", rclone.version().c_str(),
                    proxy.url().c_str());
    else
        std::printf("peer: rclone cannot run: %s; its comparisons are not measured\n",
                    error.c_str());

    // The client's children make their contexts from a refresh token, as
    // the program does; curl and the upload reference get an access token.
    const std::string token = emu.mint_access_token("", 86400);
    const wfemu::TokenPair pair = emu.mint_tokens();
    const wfbench::TlsSuite suite =
        wfbench::client_tls_suite(emu.content_origin(), emu.ca_path(), token);
    for (const auto &[name, value] : std::initializer_list<std::pair<const char *, std::string>>{
             {"WF_BENCH_REFRESH", pair.refresh_token},
             {"WF_BENCH_APP_KEY", emu.app_key()},
             {"WF_BENCH_API", emu.api_origin()},
             {"WF_BENCH_CONTENT", emu.content_origin()},
             {"WF_BENCH_CA", emu.ca_path()},
             {"WF_BENCH_TOKEN", token},
             {"WF_BENCH_TLS_VERSION", suite.version},
             {"WF_BENCH_TLS_CIPHER", suite.cipher}})
        wfbench::set_child_env(name, value);
    wfbench::print_curl_tls(suite, emu.content_origin(), emu.ca_path(), dir);

    const int samples = wfbench::sample_count(3);
    std::printf("peer benchmark: %d samples; write contention %s; small files at %d ms; "
                "%d MiB file at %d MiB/s per connection\n",
                samples,
                args.commit_ms > 0
                    ? ("on, " + std::to_string(args.commit_ms) + " ms per commit").c_str()
                    : "off",
                args.latency_ms, args.big_mib, args.rate_mib);
    (void)std::fflush(stdout); // progress only
    wfbench::PeerBench bench(self, dir, emu, rclone, args);
    if (bench.prepare(token, suite)) {
        if (args.only.empty() || args.only == "small")
            bench.small_files(samples);
        if (args.only.empty() || args.only == "big")
            bench.big_file(samples);
        if (args.only.empty() || args.only == "loopback")
            bench.loopback(samples);
        bench.print_memory_figures();
        // Every check before an rclone start is one refusal; any other was rclone's.
        const std::vector<std::string> refused = proxy.refusals();
        std::string others;
        for (size_t i = size_t(rclone.self_tests()); i < refused.size(); i++)
            others += " " + refused[i];
        std::printf("proxy: %d tunnels; %d refusals of the self-tests; %s\n", proxy.tunnels(),
                    rclone.self_tests(),
                    others.empty() ? "rclone asked for no other host"
                                   : ("refused for rclone:" + others).c_str());
    } else {
        std::printf("could not write the files in %s\n", dir.c_str());
    }
    bench.cleanup();
    rclone.stop_daemon();
    proxy.stop();
    emu.stop();
    // rclone leaves its cache and configuration folders in its home.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--client") == 0)
        return wfbench::peer_client_main(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "--reference-upload") == 0)
        return reference_upload_main(argv[2], argv[3]);
    wfbench::PeerArgs args;
    if (!read_args(argc, argv, &args)) {
        std::fprintf(stderr, "usage: wf_bench_peer [--latency-ms N] [--rate-mib N] [--big-mib N] "
                             "[--commit-ms N] [--only small|big|loopback]\n");
        return 2;
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return 0;
    self[n] = '\0';
    return driver(self, args);
}
