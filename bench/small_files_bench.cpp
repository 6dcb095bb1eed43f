// 100 files of 1 to 64 KiB downloaded and then uploaded one by one through
// the client (dbx_download_file, dbx_upload_file on one context), against the
// curl tool making the same requests (get_metadata and download per file,
// then one upload per file) in one process over kept connections, on the
// same TLS suite, both to an in-process emulator on loopback. The client
// flushes every downloaded file to disk, so curl's downloads are followed by
// `sync` of its files. Client and curl take turns for several samples.
// Prints the min and median of each figure and ratio; never fails.
//
// Both sides are timed over connections already open: the client downloads
// one extra file on its new context first; curl's figure is a run of the
// same warm-up plus the measured requests less a run of the warm-up alone,
// so that process start, certificate load and handshakes drop out.
//
//   wf_bench_small_files   (WF_BENCH_SAMPLES: 3 to 5, default 5)
#include "bench/bench_emulator.h"
#include "bench/bench_support.h"
#include "client/dbx.h"
#include "client/dbx_internal.h"
#include "client/dbx_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using wfbench::CurlRequests;
using wfbench::CurlResult;
using wfbench::empty_small_folder;
using wfbench::kSmallFiles;
using wfbench::now_s;
using wfbench::run_curl_requests;
using wfbench::Samples;
using wfbench::small_file_name;

namespace {

// The folders and files of one run.
struct Layout {
    std::string dir;             // private temporary folder
    std::string client_down;     // dir/client-down: the client's downloads
    std::string curl_down;       // dir/curl-down: curl's downloads
    std::string src;             // dir/src: the files both upload
    std::vector<std::string> up; // src/f-NNN.bin
};

bool make_layout(Layout &l, wfemu::Emulator &emu, size_t *total) {
    l.client_down = l.dir + "/client-down";
    l.curl_down = l.dir + "/curl-down";
    l.src = l.dir + "/src";
    if (mkdir(l.client_down.c_str(), 0700) != 0 || mkdir(l.curl_down.c_str(), 0700) != 0 ||
        mkdir(l.src.c_str(), 0700) != 0)
        return false;
    *total = wfbench::make_small_files(emu, l.src, &l.up);
    return *total > 0;
}

// Route and argument of each logged request, upload folders made alike, so
// that the client's requests and curl's can be compared.
std::vector<std::string> signatures(const std::vector<wfemu::LoggedRequest> &log, size_t skip) {
    std::vector<std::string> out;
    for (size_t i = skip; i < log.size(); i++) {
        std::string arg = log[i].arg;
        for (const char *folder : {"/up-client/", "/up-curl/"})
            for (size_t at; (at = arg.find(folder)) != std::string::npos;)
                arg.replace(at, std::string(folder).size(), "/up-*/");
        out.push_back(std::string(wfemu::listener_name(log[i].listener)) + " " + log[i].path + " " +
                      arg + " " + std::to_string(log[i].status));
    }
    return out;
}

// ---- The client. -----------------------------------------------------------

struct ClientRun {
    double down = -1, up = -1;
    std::vector<std::string> down_requests, up_requests;
};

ClientRun run_client(wfemu::Emulator &emu, const Layout &l, const std::string &token) {
    ClientRun out;
    dbx_ctx *ctx = dbx_new(token.c_str(), emu.ca_path().c_str());
    if (!ctx)
        return out;
    char path[DBX_LOCAL_PATH_SIZE];
    dbx_meta meta;
    dbx_resp resp;
    // Opens the connections to both hosts outside the timing.
    int rc = dbx_download_file(ctx, "/small/warm.bin", l.client_down.c_str(), DBX_CONFLICT_REPLACE,
                               nullptr, nullptr, path, &meta, &resp);
    dbx_resp_free(&resp);
    emu.clear_log();
    double t0 = now_s();
    for (int i = 0; i < kSmallFiles && rc == DBX_OK; i++) {
        const std::string remote = "/small/" + small_file_name(i);
        rc = dbx_download_file(ctx, remote.c_str(), l.client_down.c_str(), DBX_CONFLICT_REPLACE,
                               nullptr, nullptr, path, &meta, &resp);
        dbx_resp_free(&resp);
    }
    if (rc == DBX_OK) {
        out.down = now_s() - t0;
        out.down_requests = signatures(emu.log(), 0);
    }
    emu.remove("/up-client");
    emu.clear_log();
    t0 = now_s();
    for (int i = 0; i < kSmallFiles && rc == DBX_OK; i++) {
        const std::string remote = "/up-client/" + small_file_name(i);
        rc = dbx_upload_file(ctx, l.up[size_t(i)].c_str(), remote.c_str(), DBX_CONFLICT_REPLACE,
                             nullptr, nullptr, &meta, &resp);
        dbx_resp_free(&resp);
    }
    if (rc == DBX_OK && out.down > 0) {
        out.up = now_s() - t0;
        out.up_requests = signatures(emu.log(), 0);
    }
    if (rc != DBX_OK)
        std::printf("client failed: %s (%s)\n", dbx_strerror(rc), resp.message);
    dbx_free(ctx);
    return out;
}

// ---- curl. -----------------------------------------------------------------

struct CurlConfigs {
    std::string warm, down, up;
    int warm_n = 0, down_n = 0, up_n = 0;
};

// The warm-up (one get_metadata and one download, a connection to each
// host) starts every config, so that subtracting its run leaves the rest.
bool write_configs(const wfemu::Emulator &emu, const wfbench::TlsSuite &suite,
                   const std::string &token, const Layout &l, CurlConfigs *out) {
    auto warm = [&](CurlRequests &c) {
        c.get_metadata("/small/warm.bin");
        c.download("/small/warm.bin", l.curl_down + "/warm.bin");
    };
    CurlRequests w(emu, suite, token), d(emu, suite, token), u(emu, suite, token);
    warm(w);
    warm(d);
    warm(u);
    for (int i = 0; i < kSmallFiles; i++) {
        d.get_metadata("/small/" + small_file_name(i));
        d.download("/small/" + small_file_name(i), l.curl_down + "/" + small_file_name(i));
        u.upload(l.up[size_t(i)], "/up-curl/" + small_file_name(i));
    }
    out->warm = l.dir + "/warm.conf";
    out->down = l.dir + "/down.conf";
    out->up = l.dir + "/up.conf";
    out->warm_n = w.requests();
    out->down_n = d.requests();
    out->up_n = u.requests();
    return w.write(out->warm) && d.write(out->down) && u.write(out->up);
}

struct CurlRun {
    double down = -1, up = -1, sync = 0;
    long connects = 0; // of the download run, warm-up included
    std::vector<std::string> down_requests, up_requests;
};

CurlRun run_curl_sample(wfemu::Emulator &emu, const Layout &l, const CurlConfigs &c) {
    CurlRun out;
    const CurlResult warm = run_curl_requests(c.warm, c.warm_n);
    emu.clear_log();
    const CurlResult down = run_curl_requests(c.down, c.down_n);
    std::vector<std::string> sync = {"sync"};
    for (int i = 0; i < kSmallFiles; i++)
        sync.push_back(l.curl_down + "/" + small_file_name(i));
    int status = 0;
    const double t0 = now_s();
    wfbench::run(sync, &status);
    const double sync_secs = now_s() - t0;
    out.down_requests = signatures(emu.log(), size_t(c.warm_n));
    out.connects = down.connects;
    emu.remove("/up-curl");
    emu.clear_log();
    const CurlResult up = run_curl_requests(c.up, c.up_n);
    out.up_requests = signatures(emu.log(), size_t(c.warm_n));
    if (warm.seconds > 0 && down.seconds > warm.seconds && wfbench::exited_ok(status)) {
        out.down = down.seconds - warm.seconds + sync_secs;
        out.sync = sync_secs;
    }
    if (warm.seconds > 0 && up.seconds > warm.seconds)
        out.up = up.seconds - warm.seconds;
    return out;
}

void print_same(const char *what, const std::vector<std::string> &client,
                const std::vector<std::string> &curl) {
    std::printf("%s requests: client %zu, curl %zu, %s\n", what, client.size(), curl.size(),
                client == curl ? "the same routes, arguments and answers"
                               : "NOT the same requests: the figures compare unlike work");
}

} // namespace

int main() {
    if (dbx_global_init() != 0)
        return 0;
    wfemu::Emulator emu;
    char dir_template[] = "/tmp/wf-bench-small-XXXXXX";
    if (!wfbench::start_emulator(emu) || !mkdtemp(dir_template))
        return 0;
    const std::string token = emu.mint_access_token("", 86400);
    Layout l;
    l.dir = dir_template;
    size_t total = 0;
    const wfbench::TlsSuite suite =
        wfbench::client_tls_suite(emu.api_origin(), emu.ca_path(), token);
    CurlConfigs configs;
    if (!make_layout(l, emu, &total) || !write_configs(emu, suite, token, l, &configs)) {
        std::printf("could not write the files in %s\n", l.dir.c_str());
        return 0;
    }
    const int samples = wfbench::sample_count(5);
    std::printf("small files: %d files of %zu to %zu KiB (%.1f MiB in all), %d samples\n",
                kSmallFiles, wfbench::kSmallMinSize >> 10, wfbench::kSmallMaxSize >> 10,
                double(total) / 1048576.0, samples);
    wfbench::print_curl_tls(suite, emu.api_origin(), emu.ca_path(), l.dir);

    Samples client_down, curl_down, curl_sync, down_ratio, client_up, curl_up, up_ratio;
    ClientRun last_client;
    CurlRun last_curl;
    for (int i = 0; i < samples; i++) {
        last_client = run_client(emu, l, token);
        last_curl = run_curl_sample(emu, l, configs);
        empty_small_folder(l.client_down);
        empty_small_folder(l.curl_down);
        const ClientRun &c = last_client;
        const CurlRun &r = last_curl;
        if (c.down > 0)
            client_down.add(c.down * 1e3);
        if (c.up > 0)
            client_up.add(c.up * 1e3);
        if (r.down > 0) {
            curl_down.add(r.down * 1e3);
            curl_sync.add(r.sync * 1e3);
        }
        if (r.up > 0)
            curl_up.add(r.up * 1e3);
        if (c.down > 0 && r.down > 0)
            down_ratio.add(r.down / c.down);
        if (c.up > 0 && r.up > 0)
            up_ratio.add(r.up / c.up);
    }
    print_same("download", last_client.down_requests, last_curl.down_requests);
    print_same("upload", last_client.up_requests, last_curl.up_requests);
    std::printf("curl connections in a download run (warm-up included): %ld\n", last_curl.connects);
    wfbench::print_figure("download, client (get_metadata, download, fsync per file)", client_down,
                          "ms");
    wfbench::print_figure("download, curl + sync", curl_down, "ms");
    wfbench::print_figure("download, of that the sync (one process for all files)", curl_sync,
                          "ms");
    wfbench::print_ratio("download ratio (client rate / curl rate)", down_ratio, "no target");
    wfbench::print_figure("upload, client", client_up, "ms");
    wfbench::print_figure("upload, curl", curl_up, "ms");
    wfbench::print_ratio("upload ratio (client rate / curl rate)", up_ratio, "no target");

    for (const std::string &f : {configs.warm, configs.down, configs.up})
        wfbench::discard(f);
    for (const std::string &f : l.up)
        wfbench::discard(f);
    empty_small_folder(l.client_down);
    empty_small_folder(l.curl_down);
    for (const std::string &d : {l.client_down, l.curl_down, l.src, l.dir})
        rmdir(d.c_str());
    emu.stop();
    curl_global_cleanup();
    return 0;
}
