// The comparisons of the peer benchmark: for each, the client's figure, the
// peer's, their ratio and the target, and whether it was met. A comparison
// whose peer could not run says "not measured", never "met".
#pragma once

#include "bench/bench_support.h"

#include <string>

namespace wfbench {

// One comparison of times (seconds; the ratio is the peer's time over the
// client's, so above 1 is faster than the peer) over the samples of a run.
struct Comparison {
    std::string what; // "100 small files down, 40 ms, cold"
    std::string peer; // "rclone defaults"
    double target = 0;
    Samples ours, theirs, ratios;
    std::string ours_failed, theirs_failed; // the first failure of each side, if any

    // Adds one sample: a time below 0 is a failed run, with its reason.
    void add(double ours_s, const std::string &ours_error, double theirs_s,
             const std::string &theirs_error);
    // "what: client X s, peer Y s, ratio Rx (target >= Tx): met"
    void print() const;
};

// "peak memory of the client at the defaults: X MiB (...), target <= T MiB: met"
void print_memory(const char *what, long ours_kb, long target_kb, long peer_min_kb,
                  long peer_max_kb, const char *peer);

} // namespace wfbench
