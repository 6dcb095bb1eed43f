/*
 * Gathers the times of the client and a peer sample by sample and prints their medians, their
 * ratio and whether it meets the target. add() takes one sample of both sides, with a negative
 * time for a run that failed, and print() sums up what was added. Memory peaks are printed
 * separately, from figures the caller has already gathered.
 */
#include "bench/peer_report.h"

#include <cstdio>

namespace wfbench {

void Comparison::add(double ours_s, const std::string &ours_error, double theirs_s,
                     const std::string &theirs_error) {
    if (ours_s >= 0)
        ours.add(ours_s);
    else if (ours_failed.empty())
        ours_failed = ours_error.empty() ? "failed" : ours_error;
    if (theirs_s >= 0)
        theirs.add(theirs_s);
    else if (theirs_failed.empty())
        theirs_failed = theirs_error.empty() ? "failed" : theirs_error;
    // The ratio pairs the two runs of one sample, peer over client, so 3.0 s against 1.5 s gives
    // 2.0. A time of 0 still counts in its side's median but gives no ratio.
    if (ours_s > 0 && theirs_s > 0)
        ratios.add(theirs_s / ours_s);
}

void Comparison::print() const {
    std::printf("%s: ", what.c_str());
    if (ours.empty())
        std::printf("client not measured (%s)", ours_failed.c_str());
    else
        std::printf("client %.3f s", ours.median());
    if (theirs.empty())
        std::printf(", %s not measured (%s)", peer.c_str(), theirs_failed.c_str());
    else
        std::printf(", %s %.3f s", peer.c_str(), theirs.median());
    if (target <= 0) {
        if (!ratios.empty())
            std::printf(", ratio %.2fx", ratios.median());
        std::printf(" (no target)\n");
        return;
    }
    if (ratios.empty()) {
        std::printf(", target >= %.2fx: not measured\n", target);
        return;
    }
    // The median of the ratios, not the ratio of the medians: client times 1, 2, 3 against 2, 2, 9
    // print medians of 2 and 2, yet a ratio of 2.00x.
    const double r = ratios.median();
    std::printf(", ratio %.2fx (min %.2fx, %zu samples), target >= %.2fx: %s\n", r, ratios.min(),
                ratios.size(), target, r >= target ? "met" : "not met");
    // A side that failed in some samples is named even when others ran.
    if (!ours_failed.empty())
        std::printf("  client failed in a sample: %s\n", ours_failed.c_str());
    if (!theirs_failed.empty())
        std::printf("  %s failed in a sample: %s\n", peer.c_str(), theirs_failed.c_str());
}

void print_memory(const char *what, long ours_kb, long target_kb, long peer_min_kb,
                  long peer_max_kb, const char *peer) {
    std::printf("%s: ", what);
    if (ours_kb <= 0)
        std::printf("client not measured");
    else
        std::printf("client %.1f MiB", double(ours_kb) / 1024);
    if (peer_max_kb > 0)
        std::printf(", %s %.1f-%.1f MiB", peer, double(peer_min_kb) / 1024,
                    double(peer_max_kb) / 1024);
    else
        std::printf(", %s not measured", peer);
    const double target = double(target_kb) / 1024;
    // Compared in KiB before rounding, so 65540 against a target of 65536 prints 64.0 MiB and
    // still "not met".
    if (ours_kb <= 0)
        std::printf(", target <= %.0f MiB: not measured\n", target);
    else
        std::printf(", target <= %.0f MiB: %s\n", target, ours_kb <= target_kb ? "met" : "not met");
}

} // namespace wfbench
