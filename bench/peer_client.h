// Our client's side of the peer benchmark: a child process that moves a set
// of files through the transfer engine (the transfer lanes at their default
// count and speed limits, as the window uses them: many requests in flight,
// big files in parts, uploads committed in batches), so that its time and
// its peak memory are its own. This adapter is the one place that knows the
// engine's API.
#pragma once

#include <string>
#include <vector>

namespace wfbench {

// One transfer of a run. Downloads name the service path and a local folder,
// with the size and revision the listing gave (as the window's table has
// them); uploads name a local file and a service folder ending in "/".
struct PeerJob {
    bool upload = false;
    bool warm_up = false; // run before the timing, to open connections and fetch tokens
    std::string src, dst;
    long long size = -1;
    std::string rev;
};

// Writes the jobs to a file for the child. False when it cannot be written.
bool write_peer_jobs(const std::string &path, const std::vector<PeerJob> &jobs);

// Child process entry, argv after the program name: --client JOBFILE.
// Runs the warm-up jobs and waits for them, then the others, timed, with a
// blocking wait on the main thread's event loop until the last is done. The
// lanes make their contexts from the refresh token WF_BENCH_REFRESH and the
// key WF_BENCH_APP_KEY; origins WF_BENCH_API and WF_BENCH_CONTENT, CA
// WF_BENCH_CA. Prints one line "rc=... seconds=... maxrss_kb=... cpu=...
// connections=... message=..." (rc 0 when every job succeeded, else the first
// failure's code and text; seconds of the timed jobs; CPU seconds of the
// whole process; connections the lanes opened).
// Returns 2 when it cannot start.
int peer_client_main(int argc, char **argv);

} // namespace wfbench
