// The content hasher over 1 GiB from memory, next to `openssl speed sha256`
// measured in the same run. Prints both rates and their ratio.
#include "client/dbx_hash.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rate of `openssl speed sha256` on 16 KiB blocks, in bytes per second, or
// a negative value when it cannot be run or read.
double openssl_rate() {
    FILE *p = popen("openssl speed -seconds 3 -bytes 16384 sha256 2>/dev/null", "r");
    if (!p)
        return -1;
    char line[512];
    double rate = -1;
    while (fgets(line, sizeof(line), p)) {
        // "sha256           1957543.26k": thousands of bytes per second.
        if (strncmp(line, "sha256", 6) == 0) {
            const char *last = strrchr(line, ' ');
            double k = last ? atof(last + 1) : 0;
            if (k > 0)
                rate = k * 1000.0;
        }
    }
    pclose(p);
    return rate;
}

} // namespace

int main(int argc, char **argv) {
    const size_t total = (argc > 1 ? strtoull(argv[1], nullptr, 10) : 1024) << 20;
    const size_t buf_size = 64u << 20; // larger than any cache: the bytes really come from memory
    std::vector<unsigned char> buf(buf_size);
    uint32_t x = 12345;
    for (auto &b : buf) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    // Pieces as the transport hands them over (16 KiB), so the per-call cost counts.
    const uint32_t piece = 16384;
    dbx_hasher *h = dbx_hasher_new();
    if (!h) {
        std::fprintf(stderr, "no hasher\n");
        return 0;
    }
    auto t0 = std::chrono::steady_clock::now();
    size_t done = 0;
    while (done < total) {
        const unsigned char *p = buf.data() + (done % buf_size);
        dbx_hasher_update(h, p, piece);
        done += piece;
    }
    char out[DBX_HASH_HEX_SIZE];
    dbx_hasher_final(h, out);
    auto t1 = std::chrono::steady_clock::now();
    dbx_hasher_free(h);
    const double secs = std::chrono::duration<double>(t1 - t0).count();
    const double ours = static_cast<double>(total) / secs;
    const double ref = openssl_rate();
    std::printf("content hasher: %zu MiB in %.3f s = %.1f MB/s (hash %.16s...)\n", total >> 20,
                secs, ours / 1e6, out);
    if (ref > 0)
        std::printf(
            "openssl speed sha256 (16 KiB blocks): %.1f MB/s\nratio: %.3f (target >= 0.95)\n",
            ref / 1e6, ours / ref);
    else
        std::printf("openssl speed sha256: could not be run\n");
    return 0;
}
