// Download and upload of large files through the client against the
// emulator on loopback, each next to a curl reference moving the same bytes
// on the same TLS suite in the same run, and the peak resident memory of the
// client for a small and a large file. The same again through the transfer
// lanes as the window uses them (8 lanes, the default: a big file goes in
// parts on several of them), and the peak memory of 8 lanes moving a large
// file each against one lane moving one.
//
// Download reference: the curl tool into a file, then `sync` of that file
// (the client verifies and flushes to disk before it names the file).
// Upload reference: libcurl on one handle doing the client's upload session
// (start, 16 MiB appends, finish) over one kept connection.
//
// The emulator runs in this process; every transfer runs in a child process
// (this program started again with "--client" or "--reference-upload"), so
// that its time and its peak memory are its own. Client and reference take
// turns, sample after sample, so that other load on the machine falls on
// both. Prints figures and ratios; never fails.
//
//   wf_bench_transfer [size in MiB, default 1024]   (WF_BENCH_SAMPLES: 3 to 5, default 3)
#include "bench/bench_support.h"
#include "bench/transfer_lanes.h"
#include "bench/transfer_reference.h"
#include "client/dbx.h"
#include "client/dbx_internal.h"
#include "client/dbx_testing.h"
#include "client/dbx_transfer.h"
#include "emulator/emulator.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using wfbench::now_s;
using wfbench::Samples;

namespace {

// ---- Child: one transfer through the client. ----------------------------

int client_main(int argc, char **argv) {
    // --client download|upload REMOTE LOCAL ; origins, CA and token from the environment.
    if (argc < 5)
        return 2;
    const std::string op = argv[2], remote = argv[3], local = argv[4];
    const char *api = getenv("WF_BENCH_API"), *content = getenv("WF_BENCH_CONTENT");
    const char *ca = getenv("WF_BENCH_CA"), *token = getenv("WF_BENCH_TOKEN");
    if (!api || !content || !ca || !token || dbx_global_init() != 0)
        return 2;
    dbx_test_set_origins(api, content, api);
    dbx_ctx *ctx = dbx_new(nullptr, ca);
    if (!ctx || dbx_set_access_token(ctx, token, 0) != 0)
        return 2;
    dbx_resp resp;
    dbx_meta meta;
    const double t0 = now_s();
    // When the last byte of the body left: the rest of an upload is the
    // service committing the file (the finish), which no client can speed up.
    static double last_byte_at = 0;
    auto progress = [](void *, double done, double total) {
        if (total > 0 && done >= total && last_byte_at == 0)
            last_byte_at = now_s();
        return 0;
    };
    int rc;
    if (op == "download") {
        char out[DBX_LOCAL_PATH_SIZE];
        rc = dbx_download_file(ctx, remote.c_str(), local.c_str(), DBX_CONFLICT_REPLACE, nullptr,
                               nullptr, out, &meta, &resp);
    } else {
        rc = dbx_upload_file(ctx, local.c_str(), remote.c_str(), DBX_CONFLICT_REPLACE, progress,
                             nullptr, &meta, &resp);
    }
    const double secs = now_s() - t0;
    const double tail = last_byte_at > 0 ? now_s() - last_byte_at : 0;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::printf("rc=%d seconds=%.6f maxrss_kb=%ld tail=%.6f cpu=%.6f message=%s\n", rc, secs,
                wfbench::peak_rss_kb(), tail, cpu, resp.message);
    dbx_resp_free(&resp);
    dbx_free(ctx);
    return 0;
}

// ---- Driver. ---------------------------------------------------------------

// The small file of the memory comparison.
constexpr size_t kSmall = 64u << 20;

struct ChildResult {
    int rc = -1;
    double seconds = 0;
    long maxrss_kb = 0;
    double tail = 0;
    double cpu = 0;
    std::string message;
};

ChildResult run_child(const std::vector<std::string> &args) {
    ChildResult r;
    const std::string out = wfbench::run(args);
    char msg[512] = "";
    // The child's own line, whose numbers it printed itself; a line that does
    // not read in full counts as a failed run.
    const int got = std::sscanf( // NOLINT(cert-err34-c)
        out.c_str(), "rc=%d seconds=%lf maxrss_kb=%ld tail=%lf cpu=%lf message=%511[^\n]", &r.rc,
        &r.seconds, &r.maxrss_kb, &r.tail, &r.cpu, msg);
    if (got < 5)
        r.rc = -1;
    r.message = msg;
    return r;
}

double mbps(size_t bytes, double secs) {
    return secs > 0 ? static_cast<double>(bytes) / secs / 1e6 : 0;
}

// Prints a failed sample once per kind, so that a broken run says why.
void note_failure(const char *what, const std::string &message, bool *noted) {
    if (!*noted)
        std::printf("%s failed: %s\n", what, message.empty() ? "(no message)" : message.c_str());
    *noted = true;
}

struct Figures {
    Samples down_client, down_ref, down_ratio, down_cpu, sync_secs;
    Samples up_client, up_ref, up_ratio, up_cpu, up_tail;
    Samples rss_down, rss_up; // large file less small file, KiB
    Samples down_lanes, down_lanes_ratio, up_lanes, up_lanes_ratio;
    Samples rss_lanes_down, rss_lanes_up; // 8 lanes less 1 lane, KiB
    bool down_failed = false, curl_failed = false, up_failed = false, ref_failed = false;
    bool lanes_failed = false;
    std::string ref_message;
};

// The lanes' count for one file (the default) and for the memory comparison.
constexpr int kLanes = 8, kManyLanes = 8;

class TransferBench {
public:
    TransferBench(std::string self, std::string dir, wfemu::Emulator &emu, size_t size)
        : m_self(std::move(self)), m_dir(std::move(dir)), m_emu(emu), m_size(size) {}

    bool prepare(const std::string &token, const wfbench::TlsSuite &suite);
    // The curl config file with the TLS options of the download reference.
    const std::string &tls_config() const { return m_tlsConfig; }
    void sample(Figures &f);
    void cleanup();

private:
    ChildResult client(const char *op, const std::string &remote, const std::string &local) {
        return run_child({m_self, "--client", op, remote, local});
    }
    ChildResult lanes(int lanes, int count, const char *op, const std::string &remote,
                      const std::string &local) {
        return run_child(
            {m_self, "--lanes", std::to_string(lanes), std::to_string(count), op, remote, local});
    }
    double curl_download_and_sync(double *sync_part);
    void sample_lanes(Figures &f, double curl_down, const ChildResult &ref_up);
    void sample_lanes_memory(Figures &f);

    std::string m_self, m_dir;
    wfemu::Emulator &m_emu;
    size_t m_size;
    std::string m_tlsConfig, m_downHeaders, m_downLocal, m_upLocal, m_smallLocal, m_curlOut;
    std::string m_zeroLocal; // a sparse file of zeros: uploads that cost the emulator no memory
};

bool TransferBench::prepare(const std::string &token, const wfbench::TlsSuite &suite) {
    // curl reads its headers from a private file, so that the token is not
    // on a command line.
    m_tlsConfig = m_dir + "/tls.conf";
    m_downHeaders = m_dir + "/down.h";
    m_downLocal = m_dir + "/down.bin";
    m_upLocal = m_dir + "/up.bin";
    m_smallLocal = m_dir + "/small-up.bin";
    m_curlOut = m_dir + "/curl.bin";
    m_zeroLocal = m_dir + "/zero.bin";
    const int fd = open(m_zeroLocal.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(m_size)) != 0) {
        if (fd >= 0)
            (void)close(fd); // failed already
        return false;
    }
    if (close(fd) != 0)
        return false;
    m_emu.put_zero_file("/bench.bin", m_size);
    m_emu.put_zero_file("/small.bin", kSmall);
    return wfbench::write_curl_tls_config(m_tlsConfig, suite) &&
           wfbench::write_private_file(m_downHeaders,
                                       "Authorization: Bearer " + token +
                                           "\nDropbox-API-Arg: {\"path\":\"/bench.bin\"}\n") &&
           wfbench::write_random_file(m_upLocal, m_size, 7) &&
           wfbench::write_random_file(m_smallLocal, kSmall, 11);
}

double TransferBench::curl_download_and_sync(double *sync_part) {
    std::vector<std::string> args = {"curl",          "-sS", "--fail",   "--cacert",
                                     m_emu.ca_path(), "-K",  m_tlsConfig};
    args.insert(args.end(), {"-X", "POST", "-H", "@" + m_downHeaders, "-H", "Content-Type:", "-o",
                             m_curlOut, m_emu.content_origin() + "/2/files/download"});
    int status = 0;
    const double t0 = now_s();
    wfbench::run(args, &status);
    const double t1 = now_s();
    int sync_status = 0;
    if (wfbench::exited_ok(status))
        wfbench::run({"sync", m_curlOut}, &sync_status);
    const double t2 = now_s();
    wfbench::discard(m_curlOut);
    *sync_part = t2 - t1;
    return wfbench::exited_ok(status) && wfbench::exited_ok(sync_status) ? t2 - t0 : -1;
}

void TransferBench::sample(Figures &f) {
    // Download: verification and fsync in the client; curl into a file and sync it.
    const ChildResult down = client("download", "/bench.bin", m_downLocal);
    wfbench::discard(m_downLocal);
    double sync_part = 0;
    const double curl = curl_download_and_sync(&sync_part);
    if (down.rc == DBX_OK) {
        f.down_client.add(mbps(m_size, down.seconds));
        f.down_cpu.add(down.cpu);
    } else {
        note_failure("download, client", down.message, &f.down_failed);
    }
    if (curl > 0) {
        f.down_ref.add(mbps(m_size, curl));
        f.sync_secs.add(sync_part);
    } else {
        note_failure("download, curl + sync", "curl or sync exited with an error", &f.curl_failed);
    }
    if (down.rc == DBX_OK && curl > 0)
        f.down_ratio.add(curl / down.seconds);

    // Upload: the client's session of 16 MiB chunks, then the same session from libcurl.
    const ChildResult up = client("upload", "/up.bin", m_upLocal);
    m_emu.remove("/up.bin");
    const ChildResult ref = run_child({m_self, "--reference-upload", "/curl.bin", m_upLocal});
    m_emu.remove("/curl.bin");
    if (up.rc == DBX_OK) {
        f.up_client.add(mbps(m_size, up.seconds));
        f.up_cpu.add(up.cpu);
        f.up_tail.add(up.tail);
    } else {
        note_failure("upload, client", up.message, &f.up_failed);
    }
    if (ref.rc == 0) {
        f.up_ref.add(mbps(m_size, ref.seconds));
        f.ref_message = ref.message;
    } else {
        note_failure("upload, libcurl session", ref.message, &f.ref_failed);
    }
    if (up.rc == DBX_OK && ref.rc == 0)
        f.up_ratio.add(ref.seconds / up.seconds);
    sample_lanes(f, curl, ref);
    sample_lanes_memory(f);

    // Peak resident memory: a small file against the large one above.
    const ChildResult down_small = client("download", "/small.bin", m_downLocal);
    wfbench::discard(m_downLocal);
    const ChildResult up_small = client("upload", "/small-up.bin", m_smallLocal);
    m_emu.remove("/small-up.bin");
    if (down.rc == DBX_OK && down_small.rc == DBX_OK)
        f.rss_down.add(static_cast<double>(down.maxrss_kb - down_small.maxrss_kb));
    if (up.rc == DBX_OK && up_small.rc == DBX_OK)
        f.rss_up.add(static_cast<double>(up.maxrss_kb - up_small.maxrss_kb));
}

// One file through lanes at their default count, against the same
// references as the client.
void TransferBench::sample_lanes(Figures &f, double curl_down, const ChildResult &ref_up) {
    const ChildResult down = lanes(kLanes, 1, "download", "/bench.bin", m_downLocal);
    wfbench::discard(m_downLocal);
    const ChildResult up = lanes(kLanes, 1, "upload", "/lanes-up.bin", m_upLocal);
    m_emu.remove("/lanes-up.bin");
    if (down.rc == 0) {
        f.down_lanes.add(mbps(m_size, down.seconds));
        if (curl_down > 0)
            f.down_lanes_ratio.add(curl_down / down.seconds);
    } else {
        note_failure("download, lanes", down.message, &f.lanes_failed);
    }
    if (up.rc == 0) {
        f.up_lanes.add(mbps(m_size, up.seconds));
        if (ref_up.rc == 0)
            f.up_lanes_ratio.add(ref_up.seconds / up.seconds);
    } else {
        note_failure("upload, lanes", up.message, &f.lanes_failed);
    }
}

// Peak memory of 8 lanes moving a large file each against one lane moving
// one. The uploads send a sparse file of zeros, which the emulator keeps as a
// count, so that 8 of them cost this machine no memory.
void TransferBench::sample_lanes_memory(Figures &f) {
    const std::string local = m_dir + "/many.bin";
    const ChildResult one_down = lanes(1, 1, "download", "/bench.bin", local);
    wfbench::discard(local);
    const ChildResult many_down = lanes(kManyLanes, kManyLanes, "download", "/bench.bin", local);
    for (int i = 0; i < kManyLanes; i++)
        wfbench::discard(local + "-" + std::to_string(i));
    const ChildResult one_up = lanes(1, 1, "upload", "/many.bin", m_zeroLocal);
    m_emu.remove("/many.bin");
    const ChildResult many_up = lanes(kManyLanes, kManyLanes, "upload", "/many.bin", m_zeroLocal);
    for (int i = 0; i < kManyLanes; i++)
        m_emu.remove("/many.bin-" + std::to_string(i));
    if (one_down.rc == 0 && many_down.rc == 0)
        f.rss_lanes_down.add(static_cast<double>(many_down.maxrss_kb - one_down.maxrss_kb));
    else
        note_failure("download, 8 lanes", many_down.message + one_down.message, &f.lanes_failed);
    if (one_up.rc == 0 && many_up.rc == 0)
        f.rss_lanes_up.add(static_cast<double>(many_up.maxrss_kb - one_up.maxrss_kb));
    else
        note_failure("upload, 8 lanes", many_up.message + one_up.message, &f.lanes_failed);
}

void TransferBench::cleanup() {
    for (const std::string &p : {m_tlsConfig, m_downHeaders, m_upLocal, m_smallLocal, m_zeroLocal})
        wfbench::discard(p);
}

void print_figures(const Figures &f, size_t size) {
    wfbench::print_figure("download, client", f.down_client, "MB/s");
    wfbench::print_figure("download, client CPU", f.down_cpu, "s", 2);
    wfbench::print_figure("download, curl + sync", f.down_ref, "MB/s");
    wfbench::print_figure("download, of that the sync", f.sync_secs, "s", 2);
    wfbench::print_ratio("download ratio (client / curl + sync)", f.down_ratio, "target >= 0.90");
    wfbench::print_figure("upload, client", f.up_client, "MB/s");
    wfbench::print_figure("upload, client CPU", f.up_cpu, "s", 2);
    wfbench::print_figure("upload, client after the last byte was sent (the service's commit)",
                          f.up_tail, "s", 2);
    wfbench::print_figure("upload, libcurl session (start, 16 MiB appends, finish)", f.up_ref,
                          "MB/s");
    if (!f.ref_message.empty())
        std::printf("upload, libcurl session: %s\n", f.ref_message.c_str());
    wfbench::print_ratio("upload ratio (client / libcurl session)", f.up_ratio, "target >= 0.85");
    char label[128];
    std::snprintf(label, sizeof label, "peak RSS download, %zu MiB less 64 MiB", size >> 20);
    wfbench::print_figure(label, f.rss_down, "KiB", 0, "target < 8192");
    std::snprintf(label, sizeof label, "peak RSS upload,   %zu MiB less 64 MiB", size >> 20);
    wfbench::print_figure(label, f.rss_up, "KiB", 0, "target < 8192");
    wfbench::print_figure("download, lanes (8, the default; one file)", f.down_lanes, "MB/s");
    wfbench::print_ratio("download ratio (lanes / curl + sync)", f.down_lanes_ratio,
                         "target >= 0.90");
    wfbench::print_figure("upload, lanes (8, the default; one file)", f.up_lanes, "MB/s");
    wfbench::print_ratio("upload ratio (lanes / libcurl session)", f.up_lanes_ratio,
                         "target >= 0.85");
    std::snprintf(label, sizeof label, "peak RSS download, 8 lanes of %zu MiB less 1 lane",
                  size >> 20);
    wfbench::print_figure(label, f.rss_lanes_down, "KiB", 0, "target < 65536");
    std::snprintf(label, sizeof label, "peak RSS upload,   8 lanes of %zu MiB less 1 lane",
                  size >> 20);
    wfbench::print_figure(label, f.rss_lanes_up, "KiB", 0, "target < 65536");
}

int driver_main(const std::string &self, size_t size) {
    char dir_tmpl[] = "/tmp/wf-bench-XXXXXX";
    if (!mkdtemp(dir_tmpl)) {
        std::perror("mkdtemp");
        return 0;
    }
    const std::string dir = dir_tmpl;
    wfemu::Emulator emu;
    std::string err;
    if (!emu.start(&err) || dbx_global_init() != 0) {
        std::fprintf(stderr, "emulator: %s\n", err.c_str());
        return 0;
    }
    const std::string token = emu.mint_access_token("", 86400);
    // The lanes make their contexts from a refresh token, as in the program.
    const wfemu::TokenPair pair = emu.mint_tokens();
    wfbench::set_child_env("WF_BENCH_REFRESH", pair.refresh_token);
    wfbench::set_child_env("WF_BENCH_APP_KEY", emu.app_key());
    wfbench::set_child_env("WF_BENCH_API", emu.api_origin());
    wfbench::set_child_env("WF_BENCH_CONTENT", emu.content_origin());
    wfbench::set_child_env("WF_BENCH_CA", emu.ca_path());
    wfbench::set_child_env("WF_BENCH_TOKEN", token);
    const int samples = wfbench::sample_count(3);
    std::printf("transfer benchmark: %zu MiB, %d samples, emulator on %s\n", size >> 20, samples,
                emu.content_origin().c_str());

    // Every reference runs on the suite the client's own policy negotiates.
    const wfbench::TlsSuite suite =
        wfbench::client_tls_suite(emu.content_origin(), emu.ca_path(), token);
    wfbench::set_child_env("WF_BENCH_TLS_VERSION", suite.version);
    wfbench::set_child_env("WF_BENCH_TLS_CIPHER", suite.cipher);

    TransferBench bench(self, dir, emu, size);
    Figures figures;
    if (bench.prepare(token, suite)) {
        wfbench::print_tls(suite, "curl",
                           wfbench::curl_tls_suite(emu.content_origin(), emu.ca_path(),
                                                   {"-K", bench.tls_config()}));
        (void)std::fflush(stdout); // progress only
        for (int i = 0; i < samples; ++i)
            bench.sample(figures);
        print_figures(figures, size);
    } else {
        std::printf("could not write the files to upload in %s\n", dir.c_str());
    }
    bench.cleanup();
    rmdir(dir.c_str());
    emu.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--client") == 0)
        return client_main(argc, argv);
    if (argc > 1 && strcmp(argv[1], "--lanes") == 0)
        return lanes_child_main(argc, argv);
    if (argc > 3 && strcmp(argv[1], "--reference-upload") == 0)
        return reference_upload_main(argv[2], argv[3]);
    size_t mib = argc > 1 ? strtoull(argv[1], nullptr, 10) : 1024;
    if (mib == 0)
        mib = 1024;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return 0;
    self[n] = '\0';
    return driver_main(self, mib << 20);
}
