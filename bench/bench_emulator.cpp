/*
 * Serves benchmarks that time transfers against an in-process emulator, both through the client
 * and through the curl tool as a yardstick. The emulator is started first, since its origins feed
 * both the client and the curl requests. The request methods append blocks to one growing config
 * text, which is then written to a file and handed to a timed curl process. Each block makes curl
 * print a status and a connection count, and the runner parses those lines to decide whether the
 * timing counts.
 */
#include "bench/bench_emulator.h"

#include "bench/bench_support.h"
#include "client/dbx_testing.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wfbench {

bool start_emulator(wfemu::Emulator &emu) {
    std::string error;
    if (!emu.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return false;
    }
    dbx_test_set_origins(emu.api_origin().c_str(), emu.content_origin().c_str(),
                         emu.auth_origin().c_str());
    return true;
}

std::string small_file_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f-%03d.bin", i);
    return name;
}

size_t make_small_files(wfemu::Emulator &emu, const std::string &src,
                        std::vector<std::string> *up) {
    size_t total = 0;
    for (int i = 0; i < kSmallFiles; i++) {
        // Multiplying before dividing keeps the spread even in whole bytes: i = 0 gives 1024, i =
        // 50 gives 1024 + 64512 * 50 / 99 = 33605, and i = 99 gives exactly 65536. The divisor
        // needs kSmallFiles to be at least 2.
        const size_t size =
            kSmallMinSize + (kSmallMaxSize - kSmallMinSize) * size_t(i) / (kSmallFiles - 1);
        std::string bytes(size, '\0');
        // The state of a xorshift generator, which would stay at zero for ever if it started
        // there; the + 1 gives file 0 a start of 1.
        uint32_t x = uint32_t(i) * 2654435761u + 1;
        for (char &c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        emu.put_file("/small/" + small_file_name(i), bytes);
        // Appended before the write, so after a failure the last path in *up is the file that
        // could not be written.
        up->push_back(src + "/" + small_file_name(i));
        if (!write_random_file(up->back(), size, uint32_t(i + 1)))
            return 0;
        total += size;
    }
    // Left out of the total, which covers the numbered files alone.
    emu.put_file("/small/warm.bin", std::string(kSmallMinSize, 'w'));
    return total;
}

void empty_small_folder(const std::string &dir) {
    discard(dir + "/warm.bin");
    for (int i = 0; i < kSmallFiles; i++)
        discard(dir + "/" + small_file_name(i));
}

CurlRequests::CurlRequests(const wfemu::Emulator &emu, const TlsSuite &suite,
                           const std::string &token)
    : m_api(emu.api_origin()), m_content(emu.content_origin()) {
    m_common =
        "silent\nshow-error\nproto = \"=https\"\ncacert = " + curl_config_quote(emu.ca_path()) +
        "\n" + curl_tls_config(suite) +
        "header = " + curl_config_quote("Authorization: Bearer " + token) +
        "\nwrite-out = \"%{http_code} %{num_connects}\\n\"\n";
}

void CurlRequests::retry_busy(int times, const std::string &scratch) {
    // Blocks copy m_common when they begin, so requests added earlier keep their text without the
    // retry.
    m_common += "retry = " + std::to_string(times) + "\n";
    m_scratch = scratch;
}

std::string CurlRequests::sink() const {
    // begin() has already counted the current request, hence the - 1: the first one writes to
    // answer-0. Call this only after begin().
    return m_scratch.empty() ? "/dev/null"
                             : m_scratch + "/answer-" + std::to_string(m_requests - 1);
}

void CurlRequests::get_metadata(const std::string &remote) {
    begin(m_api + "/2/files/get_metadata");
    line("header", "Content-Type: application/json");
    line("data", "{\"path\":\"" + remote + "\"}");
    line("output", sink());
}

void CurlRequests::download(const std::string &remote, const std::string &local) {
    begin(m_content + "/2/files/download");
    line("header", "Dropbox-API-Arg: {\"path\":\"" + remote + "\"}");
    // A header with no value makes curl drop the Content-Type it would add for a data request; the
    // empty data below still makes it a POST.
    line("header", "Content-Type:");
    line("data", "");
    line("output", local);
}

void CurlRequests::upload(const std::string &local, const std::string &remote) {
    struct stat sb;
    char when[32] = "";
    struct tm tm;
    // If the file time cannot be read, `when` stays empty and client_modified is left out. A time
    // of 0 would give 1970-01-01T00:00:00Z.
    if (stat(local.c_str(), &sb) == 0 && gmtime_r(&sb.st_mtime, &tm))
        strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    begin(m_content + "/2/files/upload");
    line("header", "Dropbox-API-Arg: {\"path\":\"" + remote +
                       "\",\"mode\":\"overwrite\",\"autorename\":false" +
                       (when[0] ? ",\"client_modified\":\"" + std::string(when) + "\"}" : "}"));
    line("header", "Content-Type: application/octet-stream");
    line("data-binary", "@" + local);
    line("output", sink());
}

bool CurlRequests::write(const std::string &path) const {
    return write_private_file(path, m_text);
}

void CurlRequests::begin(const std::string &url) {
    // The separator goes before every block but the first, so the text never ends in a dangling
    // "next".
    if (m_requests++ > 0)
        m_text += "next\n";
    m_text += m_common;
    line("url", url);
}

void CurlRequests::line(const char *option, const std::string &value) {
    m_text += std::string(option) + " = " + curl_config_quote(value) + "\n";
}

CurlResult run_curl_requests(const std::string &config, int requests, int parallel_max) {
    CurlResult r;
    int status = 0;
    std::vector<std::string> args = {"curl", "-K", config};
    if (parallel_max > 0)
        // The meter of parallel transfers is global: "silent" in the blocks does not reach it.
        args.insert(args.end(), {"--parallel", "--parallel-max", std::to_string(parallel_max),
                                 "--no-progress-meter"});
    const double t0 = now_s();
    const std::string out = run(args, &status);
    const double elapsed = now_s() - t0;
    int ok = 0;
    long code = 0, connects = 0;
    // One "<status> <connections>" line per request (curl's -w).
    for (const char *p = out.c_str();;) {
        char *end = nullptr;
        code = std::strtol(p, &end, 10);
        const char *second = end;
        connects = std::strtol(second, &end, 10);
        // strtol leaves its end pointer at the start when it finds no number, which ends the loop
        // at the end of the output or at a malformed line. "200 1" then "200 0" gives ok = 2 and
        // connects = 1.
        if (second == p || end == second)
            break;
        ok += code == 200;
        r.connects += connects;
        const char *nl = std::strchr(p, '\n');
        if (!nl)
            break;
        p = nl + 1;
    }
    // On failure seconds stays -1, while connects keeps what was parsed.
    if (exited_ok(status) && ok == requests)
        r.seconds = elapsed;
    else
        std::printf("curl: wait status %d, %d of %d answers were 200\n", status, ok, requests);
    return r;
}

} // namespace wfbench
