// Download and upload of large files through the client against the
// emulator on loopback, each next to the curl command-line tool moving the
// same bytes in the same run, and the peak resident memory of the client for
// a small and a large file.
//
// The emulator runs in this process; every client transfer runs in a child
// process (this program started again with "--client"), so that its time and
// its peak memory are its own. Prints figures and ratios; never fails.
//
//   wf_bench_transfer [size in MiB, default 1024]
#include "client/dbx.h"
#include "client/dbx_internal.h"
#include "client/dbx_transfer.h"
#include "emulator/emulator.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Child: one transfer through the client. ----------------------------

// The peak resident size of this process image. getrusage's ru_maxrss would
// carry the parent's peak across the exec that started us; VmHWM belongs to
// the new address space only.
long peak_rss_kb() {
    FILE *f = fopen("/proc/self/status", "re");
    long kb = -1;
    if (!f)
        return kb;
    char line[256];
    while (fgets(line, sizeof(line), f))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    fclose(f);
    return kb;
}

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
                peak_rss_kb(), tail, cpu, resp.message);
    dbx_resp_free(&resp);
    dbx_free(ctx);
    return 0;
}

// ---- Driver. ---------------------------------------------------------------

struct ChildResult {
    int rc = -1;
    double seconds = 0;
    long maxrss_kb = 0;
    double tail = 0;
    double cpu = 0;
    std::string message;
};

// Runs argv, returns its standard output (and its exit status in *status).
std::string run(const std::vector<std::string> &args, int *status = nullptr) {
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    if (err == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0)
            out.append(buf, static_cast<size_t>(n));
        int st = 0;
        waitpid(pid, &st, 0);
        if (status)
            *status = st;
    } else if (status) {
        *status = -1;
    }
    close(fds[0]);
    return out;
}

ChildResult run_client(const std::string &self, const std::string &op, const std::string &remote,
                       const std::string &local) {
    ChildResult r;
    std::string out = run({self, "--client", op, remote, local});
    char msg[512] = "";
    std::sscanf(out.c_str(), "rc=%d seconds=%lf maxrss_kb=%ld tail=%lf cpu=%lf message=%511[^\n]",
                &r.rc, &r.seconds, &r.maxrss_kb, &r.tail, &r.cpu, msg);
    r.message = msg;
    return r;
}

// Runs a shell-free command and returns its wall time, or -1 on failure.
double timed(const std::vector<std::string> &args) {
    int status = 0;
    const double t0 = now_s();
    run(args, &status);
    const double t = now_s() - t0;
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? t : -1;
}

bool write_file(const std::string &path, size_t size) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> buf(1u << 20);
    uint32_t x = 7;
    bool ok = true;
    for (size_t done = 0; done < size && ok;) {
        for (auto &c : buf) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        size_t n = std::min(buf.size(), size - done);
        ok = write(fd, buf.data(), n) == static_cast<ssize_t>(n);
        done += n;
    }
    close(fd);
    return ok;
}

double mbps(size_t bytes, double secs) {
    return secs > 0 ? static_cast<double>(bytes) / secs / 1e6 : 0;
}

void report(const char *what, size_t bytes, const ChildResult &ours, double ref_secs,
            size_t ref_bytes, const char *ref_name, double target) {
    std::printf("%s, client: rc=%d %.2f s = %.1f MB/s (client CPU %.2f s)%s%s\n", what, ours.rc,
                ours.seconds, mbps(bytes, ours.seconds), ours.cpu,
                ours.message.empty() ? "" : " message=", ours.message.c_str());
    if (ref_secs > 0) {
        const double ratio = mbps(bytes, ours.seconds) / mbps(ref_bytes, ref_secs);
        std::printf("%s, %s: %.2f s = %.1f MB/s\n%s ratio: %.3f (target >= %.2f)\n", what, ref_name,
                    ref_secs, mbps(ref_bytes, ref_secs), what, ratio, target);
    } else {
        std::printf("%s, %s: failed to run\n", what, ref_name);
    }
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
    if (!emu.start(&err)) {
        std::fprintf(stderr, "emulator: %s\n", err.c_str());
        return 0;
    }
    const std::string token = emu.mint_access_token("", 86400);
    setenv("WF_BENCH_API", emu.api_origin().c_str(), 1);
    setenv("WF_BENCH_CONTENT", emu.content_origin().c_str(), 1);
    setenv("WF_BENCH_CA", emu.ca_path().c_str(), 1);
    setenv("WF_BENCH_TOKEN", token.c_str(), 1);
    // curl reads its headers from a private file, so that the token is not
    // on a command line.
    auto header_file = [&](const std::string &name, const std::string &arg, bool octet) {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        if (f) {
            fchmod(fileno(f), 0600);
            std::fprintf(f, "Authorization: Bearer %s\nDropbox-API-Arg: %s\n%s", token.c_str(),
                         arg.c_str(), octet ? "Content-Type: application/octet-stream\n" : "");
            fclose(f);
        }
        return path;
    };
    std::printf("transfer benchmark: %zu MiB, emulator on %s\n", size >> 20,
                emu.content_origin().c_str());

    // Download: verification and fsync in the client; curl into a file and sync it.
    emu.put_zero_file("/bench.bin", size);
    const std::string down_local = dir + "/down.bin";
    ChildResult down = run_client(self, "download", "/bench.bin", down_local);
    unlink(down_local.c_str());
    const std::string dh = header_file("down.h", "{\"path\":\"/bench.bin\"}", false);
    const std::string curl_out = dir + "/curl.bin";
    const double t0 = now_s();
    double curl_down =
        timed({"curl", "-sS", "--fail", "--cacert", emu.ca_path(), "-X", "POST", "-H", "@" + dh,
               "-H", "Content-Type:", "-o", curl_out, emu.content_origin() + "/2/files/download"});
    if (curl_down > 0 && timed({"sync", curl_out}) >= 0)
        curl_down = now_s() - t0;
    unlink(curl_out.c_str());
    report("download", size, down, curl_down, size, "curl + sync", 0.90);

    // Upload: 16 MiB session chunks in the client. The service (and the
    // emulator) take at most 150 MiB per request, so curl streams a file of
    // 128 MiB in one request per call, as many times as make up the size.
    const std::string up_local = dir + "/up.bin";
    write_file(up_local, size);
    ChildResult up = run_client(self, "upload", "/up.bin", up_local);
    emu.remove("/up.bin");
    const size_t piece = std::min<size_t>(size, 128u << 20);
    const std::string piece_file = dir + "/piece.bin";
    write_file(piece_file, piece);
    const std::string uh = header_file(
        "up.h", "{\"path\":\"/curl.bin\",\"mode\":\"overwrite\",\"autorename\":false}", true);
    double curl_up = 0;
    size_t curl_bytes = 0;
    while (curl_bytes < size && curl_up >= 0) {
        double t = timed({"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", emu.ca_path(),
                          "-X", "POST", "-H", "@" + uh, "-T", piece_file,
                          emu.content_origin() + "/2/files/upload"});
        curl_up = t < 0 ? -1 : curl_up + t;
        curl_bytes += piece;
    }
    emu.remove("/curl.bin");
    unlink(piece_file.c_str());
    report("upload", size, up, curl_up, curl_bytes, "curl -T (one request per 128 MiB)", 0.85);
    std::printf(
        "upload, client: %.2f s of it after the last byte was sent (the service's commit)\n",
        up.tail);

    // Peak resident memory: a small file against the large one above.
    const size_t small = 64u << 20;
    emu.put_zero_file("/small.bin", small);
    ChildResult down_small = run_client(self, "download", "/small.bin", down_local);
    unlink(down_local.c_str());
    write_file(up_local, small);
    ChildResult up_small = run_client(self, "upload", "/small-up.bin", up_local);
    unlink(up_local.c_str());
    std::printf("peak RSS download: %ld KiB (64 MiB) vs %ld KiB (%zu MiB): difference %ld KiB "
                "(target < 8192)\n",
                down_small.maxrss_kb, down.maxrss_kb, size >> 20,
                down.maxrss_kb - down_small.maxrss_kb);
    std::printf("peak RSS upload:   %ld KiB (64 MiB) vs %ld KiB (%zu MiB): difference %ld KiB "
                "(target < 8192)\n",
                up_small.maxrss_kb, up.maxrss_kb, size >> 20, up.maxrss_kb - up_small.maxrss_kb);

    unlink(dh.c_str());
    unlink(uh.c_str());
    rmdir(dir.c_str());
    emu.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--client") == 0)
        return client_main(argc, argv);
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
