// How soon a test expects a stalled request or a wait between retries to end
// once it is cancelled or stopped.
#pragma once

#include <chrono>

namespace wftest {

// Far below libcurl's 60-second stall limit and the service's retry waits,
// and generous for a slow machine.
constexpr double kQuick = 3.0;

// Seconds on the steady clock since t0.
inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace wftest
