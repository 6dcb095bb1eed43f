// The content hasher over 1 GiB from memory, next to `openssl speed sha256`
// measured in the same run, taking turns for several samples. Prints the min
// and median of both rates and of their ratio.
//
//   wf_bench_hash [MiB, default 1024]   (WF_BENCH_SAMPLES: 3 to 5, default 5)
#include "bench/bench_support.h"
#include "client/dbx_hash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rate of `openssl speed sha256` on 16 KiB blocks, in bytes per second, or
// a negative value when it cannot be run or read.
double openssl_rate() {
    FILE *p = popen("openssl speed -seconds 2 -bytes 16384 sha256 2>/dev/null", "r");
    if (!p)
        return -1;
    char line[512];
    double rate = -1;
    while (fgets(line, sizeof(line), p)) {
        // "sha256           1957543.26k": thousands of bytes per second.
        if (strncmp(line, "sha256", 6) == 0) {
            const char *last = strrchr(line, ' ');
            double k = last ? strtod(last + 1, nullptr) : 0;
            if (k > 0)
                rate = k * 1000.0;
        }
    }
    (void)pclose(p); // the rate read is all that counts
    return rate;
}

// Bytes per second of the content hasher over total bytes of buf, fed in
// 16 KiB pieces as the transport hands them over, so the per-call cost counts.
double hasher_rate(const std::vector<unsigned char> &buf, size_t total,
                   char (&out)[DBX_HASH_HEX_SIZE]) {
    const uint32_t piece = 16384;
    dbx_hasher *h = dbx_hasher_new();
    if (!h)
        return -1;
    const double t0 = wfbench::now_s();
    for (size_t done = 0; done < total; done += piece)
        dbx_hasher_update(h, buf.data() + (done % buf.size()), piece);
    const int hashed = dbx_hasher_final(h, out);
    const double secs = wfbench::now_s() - t0;
    dbx_hasher_free(h);
    return hashed == 0 ? static_cast<double>(total) / secs : -1;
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
    const int samples = wfbench::sample_count(5);
    wfbench::Samples ours, ref, ratio;
    char out[DBX_HASH_HEX_SIZE] = "";
    for (int i = 0; i < samples; ++i) {
        const double o = hasher_rate(buf, total, out);
        const double r = openssl_rate();
        if (o > 0)
            ours.add(o / 1e6);
        if (r > 0)
            ref.add(r / 1e6);
        if (o > 0 && r > 0)
            ratio.add(o / r);
    }
    std::printf("content hasher over %zu MiB (hash %.16s...)\n", total >> 20, out);
    wfbench::print_figure("content hasher", ours, "MB/s");
    if (ref.empty())
        std::printf("openssl speed sha256: could not be run\n");
    wfbench::print_figure("openssl speed sha256 (16 KiB blocks)", ref, "MB/s");
    wfbench::print_ratio("ratio (hasher / openssl)", ratio, "target >= 0.95");
    return 0;
}
