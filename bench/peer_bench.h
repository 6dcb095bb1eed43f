// The peer benchmark's runs: the client (a child process through the
// transfer engine), rclone (through the proxy) and the curl tool (and the
// libcurl session of the upload reference) over the same files, against one
// in-process emulator whose shaper is the one delaying path of all of them.
#pragma once

#include "bench/bench_support.h"
#include "bench/peer_client.h"
#include "bench/peer_rclone.h"
#include "bench/peer_report.h"
#include "emulator/emulator.h"

#include <string>
#include <utility>
#include <vector>

namespace wfbench {

// The lanes' default count, which the curl reference's --parallel-max matches.
constexpr int kPeerLanes = 3;

struct PeerArgs {
    int latency_ms = 40; // round trip of the small-files comparison
    int rate_mib = 50;   // per-connection cap of the large-file comparison, MiB/s
    int big_mib = 1024;  // size of the large file
    int commit_ms = 30;  // write contention
    std::string only;    // "small", "big" or "loopback": that part alone
};

// What one run of one side gave: seconds, or -1 and why not.
struct PeerRun {
    double seconds = -1;
    long peak_kb = -1;
    std::string error;
};

class PeerBench {
public:
    PeerBench(std::string self, std::string dir, wfemu::Emulator &emu, Rclone &rclone,
              const PeerArgs &args);

    // Writes the files both ways and the job lists. False when it cannot.
    bool prepare(const std::string &token, const TlsSuite &suite);
    void small_files(int samples);
    void big_file(int samples);
    void loopback(int samples);
    void print_memory_figures() const;
    void cleanup();

private:
    enum class Set { small, big };
    PeerRun client(Set set, bool up, bool warm);
    PeerRun rclone(Set set, bool up, bool warm);
    PeerRun curl(Set set, bool up, bool warm);
    PeerRun reference_upload(bool warm);
    void reset_targets();
    std::vector<PeerJob> jobs(Set set, bool up, bool warm) const;
    std::vector<std::string> rclone_big_flags() const;
    void count_ranges(const char *who, bool warm);

    std::string m_self, m_dir, m_src, m_bigSrc, m_warm;
    std::string m_downClient, m_downRclone, m_downCurl;
    wfemu::Emulator &m_emu;
    Rclone &m_rclone;
    PeerArgs m_args;
    size_t m_bigSize;
    std::string m_token;
    TlsSuite m_suite;
    std::vector<std::string> m_up; // the small files to upload
    std::vector<std::pair<std::string, wfemu::Metadata>> m_small;
    wfemu::Metadata m_big;
    long m_clientPeak = -1, m_rclonePeakMin = -1, m_rclonePeakMax = -1;
    bool m_rangesShown[2] = {false, false};
};

} // namespace wfbench
