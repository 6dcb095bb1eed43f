// 1,000 small RPC calls (get_metadata) on one client context, against the
// same 1,000 requests sent by the curl command-line tool in one process over
// one kept connection, both to the same in-process emulator on loopback.
// Prints both rates and their ratio; never fails the build.
#include "client/dbx_internal.h"
#include "emulator/emulator.h"

#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kCalls = 1000;
const char kArg[] = "{\"path\":\"/bench/a.txt\"}";

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the client; returns elapsed seconds, or -1 on a failed call.
double run_client(const wfemu::Emulator &emu, const std::string &token) {
    dbx_ctx *ctx = dbx_new(token.c_str(), emu.ca_path().c_str());
    if (!ctx)
        return -1;
    dbx_resp resp;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; i++) {
        int rc = dbx_rpc(ctx, "/2/files/get_metadata", kArg, 1, &resp);
        dbx_resp_free(&resp);
        if (rc != DBX_OK) {
            fprintf(stderr, "client call %d failed: %s (%s)\n", i, dbx_strerror(rc), resp.message);
            dbx_free(ctx);
            return -1;
        }
    }
    double elapsed = seconds_since(t0);
    dbx_free(ctx);
    return elapsed;
}

// Runs curl once with a config file of kCalls URLs (curl keeps the connection
// between the URLs of one run). Returns elapsed seconds, or -1.
double run_curl(const wfemu::Emulator &emu, const std::string &token, const std::string &dir) {
    std::string config = dir + "/curl.conf";
    FILE *f = fopen(config.c_str(), "w");
    if (!f)
        return -1;
    // The token goes into a private file, not onto the command line.
    fprintf(f, "silent\nshow-error\nproto = \"=https\"\ncacert = \"%s\"\n", emu.ca_path().c_str());
    fprintf(f, "header = \"Authorization: Bearer %s\"\n", token.c_str());
    fprintf(f, "header = \"Content-Type: application/json\"\n");
    fprintf(f, "data = \"{\\\"path\\\":\\\"/bench/a.txt\\\"}\"\n");
    fprintf(f, "write-out = \"%%{http_code}\\n\"\n");
    for (int i = 0; i < kCalls; i++)
        fprintf(f, "url = \"%s/2/files/get_metadata\"\noutput = \"/dev/null\"\n",
                emu.api_origin().c_str());
    fclose(f);
    std::string cmd = "curl -K '" + config + "'";
    auto t0 = std::chrono::steady_clock::now();
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    int ok = 0;
    char line[64];
    while (fgets(line, sizeof line, p))
        ok += strncmp(line, "200", 3) == 0;
    int status = pclose(p);
    double elapsed = seconds_since(t0);
    unlink(config.c_str());
    if (status != 0 || ok != kCalls) {
        fprintf(stderr, "curl: exit status %d, %d of %d answers were 200\n", status, ok, kCalls);
        return -1;
    }
    return elapsed;
}

} // namespace

int main() {
    if (dbx_global_init() != 0)
        return 1;
    wfemu::Emulator emu;
    std::string error;
    if (!emu.start(&error)) {
        fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    dbx_test_set_origins(emu.api_origin().c_str(), emu.content_origin().c_str(),
                         emu.auth_origin().c_str());
    emu.put_file("/bench/a.txt", "hello");
    std::string token = emu.mint_access_token("", 86400);
    char dir_template[] = "/tmp/wf-bench-rpc-XXXXXX";
    char *dir = mkdtemp(dir_template);
    if (!dir)
        return 1;

    double client = run_client(emu, token);
    emu.clear_log();
    double tool = run_curl(emu, token, dir);
    rmdir(dir);
    emu.stop();

    if (client > 0)
        printf("client: %d calls in %.3f s = %.0f calls/s\n", kCalls, client, kCalls / client);
    else
        printf("client: failed\n");
    if (tool > 0)
        printf("curl:   %d calls in %.3f s = %.0f calls/s\n", kCalls, tool, kCalls / tool);
    else
        printf("curl:   failed (is the curl tool installed?)\n");
    if (client > 0 && tool > 0)
        printf("ratio (client rate / curl rate): %.2f (target >= 1.00)\n", tool / client);
#if defined(__SANITIZE_ADDRESS__)
    // The client and the emulator are instrumented here, the curl tool is not.
    printf("note: sanitizer build; compare in a Release build\n");
#endif
    curl_global_cleanup();
    return 0;
}
