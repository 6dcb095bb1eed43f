// Lists a folder of 100,000 files and one of 1,000 from the in-process emulator with the bare
// client (dbx_list_folder on one context and connection, an empty per-item callback, pages of 500
// as the program asks for), several times each. Prints the time per entry of both, minimum and
// median, and their ratio: a listing page must cost its own entries only, so the big folder's
// time per entry should be at most 1.5 times the small one's. Prints figures only; never fails.
//
// Usage: wf_bench_listing_cost [big entries] [small entries] [samples]
//        (default 100000 1000 5)
#include "bench/bench_emulator.h"
#include "bench/bench_support.h"
#include "client/dbx_internal.h"
#include "client/dbx_list.h"
#include "emulator/emulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kPageSize = 500;

int count_entry(const dbx_entry *, void *user) {
    ++*static_cast<long *>(user);
    return 0;
}

void fill(wfemu::Emulator &emu, const std::string &folder, int count) {
    emu.put_folder(folder);
    char name[128];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%s/Report %06d.%s", folder.c_str(), i,
                      (i % 2) ? "pdf" : "txt");
        emu.put_file(name, "x");
    }
}

// One listing; returns microseconds per entry, or -1 when it failed or missed entries.
double list_once(dbx_ctx *ctx, const std::string &folder, int expected) {
    long seen = 0;
    int pages = 0, stopped = 0;
    dbx_resp resp{};
    auto t0 = std::chrono::steady_clock::now();
    int rc = dbx_list_folder(ctx, folder.c_str(), kPageSize, count_entry, &seen, &pages, &stopped,
                             &resp);
    double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (rc != DBX_OK || seen != expected) {
        std::fprintf(stderr, "listing %s: %s, %ld of %d entries\n", folder.c_str(),
                     dbx_strerror(rc), seen, expected);
        dbx_resp_free(&resp);
        return -1;
    }
    dbx_resp_free(&resp);
    return us / expected;
}

// A count from the command line; fallback when it is missing, not a whole
// number or negative.
int count_arg(const char *text, int fallback) {
    const int n = wfbench::int_arg(text, fallback);
    return n >= 0 ? n : fallback;
}

} // namespace

int main(int argc, char **argv) {
    const int big = count_arg(argc > 1 ? argv[1] : nullptr, 100000);
    const int small = count_arg(argc > 2 ? argv[2] : nullptr, 1000);
    const int samples = std::max(1, count_arg(argc > 3 ? argv[3] : nullptr, 5));
    if (big < 1 || small < 1 || dbx_global_init() != 0)
        return 1;
    wfemu::Emulator emu;
    if (!wfbench::start_emulator(emu))
        return 0;
    std::printf("filling the emulator with %d + %d files...\n", big, small);
    (void)std::fflush(stdout); // progress only
    fill(emu, "/big", big);
    fill(emu, "/small", small);
    const std::string token = emu.mint_access_token("", 86400);
    dbx_ctx *ctx = dbx_new(token.c_str(), emu.ca_path().c_str());
    if (!ctx)
        return 1;
    // The connection is made before any figure is taken.
    if (list_once(ctx, "/small", small) < 0) {
        dbx_free(ctx);
        return 0;
    }
    wfbench::Samples big_us, small_us;
    for (int i = 0; i < samples; ++i) {
        double b = list_once(ctx, "/big", big);
        double s = list_once(ctx, "/small", small);
        if (b < 0 || s < 0) {
            dbx_free(ctx);
            return 0;
        }
        big_us.add(b);
        small_us.add(s);
        // The request log is for tests; it would only grow here.
        emu.clear_log();
    }
    dbx_free(ctx);
    emu.stop();

    const double big_min = big_us.min(), small_min = small_us.min();
    std::printf("pages of %d entries, %d samples each\n", kPageSize, samples);
    std::printf("%6d entries: %.2f us per entry (min), %.2f us (median)\n", big, big_min,
                big_us.median());
    std::printf("%6d entries: %.2f us per entry (min), %.2f us (median)\n", small, small_min,
                small_us.median());
    std::printf("ratio big/small per entry: %.2f (min), %.2f (median) (target <= 1.50)\n",
                big_min / small_min, big_us.median() / small_us.median());
#if defined(__SANITIZE_ADDRESS__)
    std::printf("note: sanitizer build; take the figures from a Release build\n");
#endif
    return 0;
}
