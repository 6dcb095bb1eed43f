#include "bench/peer_bench.h"

#include "bench/bench_emulator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace wfbench {

namespace {

// The warm-up file, outside /small so that a copy of that folder moves the
// 100 files alone.
constexpr const char *kWarmRemote = "/warm/warm.bin";

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The "rc=... seconds=... maxrss_kb=... message=..." line a child printed.
struct ChildLine {
    int rc = -1;
    double seconds = -1;
    long maxrss_kb = -1;
    std::string message;
};

ChildLine child_line(const std::string &log) {
    ChildLine out;
    const std::string text = read_text(log);
    const size_t at = text.rfind("rc=");
    if (at == std::string::npos) {
        out.message = text.empty() ? "no output" : text.substr(0, 300);
        return out;
    }
    const std::string line = text.substr(at, text.find('\n', at) - at);
    auto field = [&](const char *name) -> const char * {
        const size_t p = line.find(name);
        return p == std::string::npos ? nullptr : line.c_str() + p + std::strlen(name);
    };
    const char *rc = field("rc="), *secs = field("seconds="), *rss = field("maxrss_kb=");
    const char *msg = field("message=");
    if (!rc || !secs)
        return out;
    out.rc = int(std::strtol(rc, nullptr, 10));
    out.seconds = std::strtod(secs, nullptr);
    out.maxrss_kb = rss ? std::strtol(rss, nullptr, 10) : -1;
    out.message = msg ? msg : "";
    return out;
}

void note_peak(long kb, long *min, long *max) {
    if (kb <= 0)
        return;
    *min = *min < 0 ? kb : std::min(*min, kb);
    *max = std::max(*max, kb);
}

// Comparisons by direction and start: [up][warm].
using Grid = Comparison[2][2];

// Calls f(up, warm) for both directions, cold and warm, sample after
// sample, so that other load on the machine falls on every side alike.
template <typename F> void for_each_run(int samples, F f) {
    for (int s = 0; s < samples; s++)
        for (int up = 0; up < 2; up++)
            for (int warm = 0; warm < 2; warm++)
                f(up != 0, warm != 0);
}

void print_grid(const Grid &g) {
    for (const auto &row : g)
        for (const Comparison &c : row)
            c.print();
    (void)std::fflush(stdout); // a full run takes long: each part shows when it is done
}

} // namespace

PeerBench::PeerBench(std::string self, std::string dir, wfemu::Emulator &emu, Rclone &rclone,
                     const PeerArgs &args)
    : m_self(std::move(self)), m_dir(std::move(dir)), m_emu(emu), m_rclone(rclone), m_args(args),
      m_bigSize(size_t(args.big_mib) << 20) {}

bool PeerBench::prepare(const std::string &token, const TlsSuite &suite) {
    m_token = token;
    m_suite = suite;
    m_src = m_dir + "/src";
    m_bigSrc = m_dir + "/big-src";
    m_warm = m_dir + "/warm";
    m_downClient = m_dir + "/down-client";
    m_downRclone = m_dir + "/down-rclone";
    m_downCurl = m_dir + "/down-curl";
    for (const std::string &d : {m_src, m_bigSrc, m_warm, m_downClient, m_downRclone, m_downCurl})
        if (mkdir(d.c_str(), 0700) != 0)
            return false;
    if (make_small_files(m_emu, m_src, &m_up) == 0)
        return false;
    m_emu.remove("/small/warm.bin");
    m_emu.put_file(kWarmRemote, std::string(kSmallMinSize, 'w'));
    for (int i = 0; i < kSmallFiles; i++) {
        const std::string remote = "/small/" + small_file_name(i);
        m_small.emplace_back(remote, m_emu.metadata(remote).value_or(wfemu::Metadata{}));
    }
    m_big = m_emu.put_zero_file("/big/big.bin", m_bigSize).value_or(wfemu::Metadata{});
    return write_random_file(m_bigSrc + "/big.bin", m_bigSize, 5);
}

// Empties the download folders and removes what the uploads left.
void PeerBench::reset_targets() {
    for (const std::string &d : {m_downClient, m_downRclone, m_downCurl}) {
        empty_small_folder(d);
        discard(d + "/big.bin");
    }
    for (int i = 0; i < kPeerLanes; i++)
        discard(m_warm + "/warm-" + std::to_string(i) + ".bin");
    discard(m_warm + "/warm.bin");
    for (const char *f : {"/up-client", "/up-rclone", "/up-curl", "/up-ref", "/warm-up"})
        m_emu.remove(f);
}

std::vector<PeerJob> PeerBench::jobs(Set set, bool up, bool warm) const {
    std::vector<PeerJob> out;
    // One warm-up per lane: a slow answer (see client()) keeps each lane on its own.
    for (int i = 0; warm && i < kPeerLanes; i++)
        out.push_back(
            {false, true, kWarmRemote, m_warm + "/warm-" + std::to_string(i) + ".bin", -1, ""});
    if (set == Set::big) {
        if (up)
            out.push_back({true, false, m_bigSrc + "/big.bin", "/up-client/", -1, ""});
        else
            out.push_back({false, false, "/big/big.bin", m_downClient,
                           static_cast<long long>(m_big.size), m_big.rev});
        return out;
    }
    for (int i = 0; i < kSmallFiles; i++) {
        if (up)
            out.push_back({true, false, m_up[size_t(i)], "/up-client/", -1, ""});
        else
            out.push_back({false, false, m_small[size_t(i)].first, m_downClient,
                           static_cast<long long>(m_small[size_t(i)].second.size),
                           m_small[size_t(i)].second.rev});
    }
    return out;
}

// Cold: the child's whole run, from its start to its exit, tokens and
// connections inside. Warm: the child's own time of the jobs after the warm-ups.
PeerRun PeerBench::client(Set set, bool up, bool warm) {
    PeerRun r;
    const std::string file = m_dir + "/jobs.txt", log = m_dir + "/client.log";
    if (!write_peer_jobs(file, jobs(set, up, warm))) {
        r.error = "could not write the job file";
        return r;
    }
    int fault = -1;
    if (warm) {
        // Slow enough that every lane takes a warm-up before the first is done.
        wfemu::Fault slow = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::delay);
        slow.ms = 150;
        slow.count = kPeerLanes;
        fault = m_emu.add_fault(slow);
    }
    const Measured m = run_measured({m_self, "--client", file}, {}, log);
    if (fault >= 0)
        m_emu.remove_fault(fault);
    const ChildLine line = child_line(log);
    discard(file);
    discard(log);
    if (!exited_ok(m.status) || line.rc != 0) {
        r.error = "rc " + std::to_string(line.rc) + ": " + line.message;
        return r;
    }
    r.seconds = warm ? line.seconds : m.seconds;
    r.peak_kb = line.maxrss_kb;
    m_clientPeak = std::max(m_clientPeak, line.maxrss_kb);
    return r;
}

std::vector<std::string> PeerBench::rclone_big_flags() const {
    // rclone splits a file into as many streams as halves of its cutoff fit
    // (at most the streams asked for): a cutoff of a quarter of the size or
    // less than its default 250 MiB keeps four streams also for smaller files.
    // Sizes in MiB with their suffix: a bare number is KiB to rclone.
    const size_t cutoff = std::max<size_t>(1, std::min<size_t>(250u << 20, m_bigSize / 2) >> 20);
    return {"--multi-thread-streams", "4", "--multi-thread-cutoff", std::to_string(cutoff) + "M"};
}

// Cold: one `rclone copy` process. Warm: a copy through a daemon that has
// already copied the warm-up file the same way (connections and token made).
PeerRun PeerBench::rclone(Set set, bool up, bool warm) {
    PeerRun r;
    const std::string remote = kRcloneRemote;
    std::string src, dst;
    if (set == Set::small) {
        src = up ? m_src : remote + "small";
        dst = up ? remote + "up-rclone" : m_downRclone;
    } else {
        src = up ? m_bigSrc : remote + "big";
        dst = up ? remote + "up-rclone" : m_downRclone;
    }
    const std::vector<std::string> flags =
        set == Set::big && !up ? rclone_big_flags() : std::vector<std::string>{};
    RcloneRun run;
    if (!warm) {
        run = m_rclone.copy(src, dst, flags);
    } else if (!m_rclone.start_daemon(&run.error)) {
        run.ok = false;
    } else {
        std::string config;
        if (!flags.empty())
            config = "\"MultiThreadStreams\": 4, \"MultiThreadCutoff\": \"" + flags[3] + "\"";
        // The warm-up goes the same way as the timed copy: to the service or from it.
        run = up ? m_rclone.rc_copy(m_src, remote + "warm-up", "", small_file_name(0))
                 : m_rclone.rc_copy(remote + "warm", m_warm, "", "warm.bin");
        if (run.ok)
            run = m_rclone.rc_copy(src, dst, config);
        m_rclone.stop_daemon();
    }
    if (!run.ok) {
        r.error = run.error;
        return r;
    }
    r.seconds = run.seconds;
    r.peak_kb = run.peak_kb;
    note_peak(run.peak_kb, &m_rclonePeakMin, &m_rclonePeakMax);
    return r;
}

// The curl tool over the same requests (CurlRequests), kPeerLanes at a time.
// Cold: its whole run. Warm: a run of the warm-ups and the requests less a
// run of the warm-ups alone. Downloads are followed by `sync` of their files,
// as the client flushes every file before it names it.
PeerRun PeerBench::curl(Set set, bool up, bool warm) {
    PeerRun r;
    CurlRequests base(m_emu, m_suite, m_token), all(m_emu, m_suite, m_token);
    // Write contention answers overlapping uploads 429; the client waits and
    // sends again, and so does curl here.
    for (CurlRequests *c : {&base, &all})
        c->retry_busy(10, m_warm);
    for (int i = 0; warm && i < kPeerLanes; i++)
        for (CurlRequests *c : {&base, &all})
            c->download(kWarmRemote, m_warm + "/warm-" + std::to_string(i) + ".bin");
    std::vector<std::string> sync = {"sync"};
    if (set == Set::big) {
        all.download("/big/big.bin", m_downCurl + "/big.bin");
        sync.push_back(m_downCurl + "/big.bin");
    } else {
        for (int i = 0; i < kSmallFiles; i++) {
            if (up) {
                all.upload(m_up[size_t(i)], "/up-curl/" + small_file_name(i));
            } else {
                sync.push_back(m_downCurl + "/" + small_file_name(i));
                all.download(m_small[size_t(i)].first, sync.back());
            }
        }
    }
    const std::string bc = m_dir + "/base.conf", ac = m_dir + "/all.conf";
    if (!base.write(bc) || !all.write(ac)) {
        r.error = "could not write the curl configs";
        return r;
    }
    const double tb = warm ? run_curl_requests(bc, base.requests(), kPeerLanes).seconds : 0;
    const double ta = run_curl_requests(ac, all.requests(), kPeerLanes).seconds;
    int status = 0;
    const double s0 = now_s();
    if (!up)
        run(sync, &status);
    const double ts = up ? 0 : now_s() - s0;
    discard(bc);
    discard(ac);
    for (int i = 0; i < all.requests(); i++)
        discard(m_warm + "/answer-" + std::to_string(i));
    if (tb < 0 || ta < 0 || (!up && !exited_ok(status)) || ta <= tb) {
        r.error = "curl or sync failed (curl's own line above says which answers)";
        return r;
    }
    r.seconds = ta - tb + ts;
    return r;
}

// The large upload's reference: libcurl on one handle doing the client's
// upload session (the transfer benchmark's). Cold: its whole process; warm:
// its own time (one handshake on loopback inside).
PeerRun PeerBench::reference_upload(bool warm) {
    PeerRun r;
    const std::string log = m_dir + "/reference.log";
    const Measured m = run_measured(
        {m_self, "--reference-upload", "/up-ref/big.bin", m_bigSrc + "/big.bin"}, {}, log);
    const ChildLine line = child_line(log);
    discard(log);
    if (!exited_ok(m.status) || line.rc != 0) {
        r.error = line.message;
        return r;
    }
    r.seconds = warm ? line.seconds : m.seconds;
    return r;
}

// How rclone fetched the large file: its ranged requests, from the emulator's log.
void PeerBench::count_ranges(const char *who, bool warm) {
    if (m_rangesShown[warm])
        return;
    int ranged = 0, all = 0;
    for (const wfemu::LoggedRequest &q : m_emu.log_for("/2/files/download")) {
        // By path, id or revision; anything else was a warm-up.
        if (q.arg.find("/big/big.bin") == std::string::npos &&
            q.arg.find(m_big.id) == std::string::npos && q.arg.find(m_big.rev) == std::string::npos)
            continue;
        ++all;
        ranged += q.has_header("Range");
    }
    std::printf("%s fetched the large file in %d requests, %d of them ranged\n", who, all, ranged);
    m_rangesShown[warm] = true;
}

void PeerBench::small_files(int samples) {
    wfemu::NetworkShape shape;
    shape.latency_ms = m_args.latency_ms;
    m_emu.set_network(shape);
    char what[160];
    Grid rc, cu;
    for_each_run(1, [&](bool up, bool warm) {
        std::snprintf(what, sizeof what, "100 small files %s, %d ms, %s", up ? "up" : "down",
                      m_args.latency_ms, warm ? "warm" : "cold");
        rc[up][warm].what = cu[up][warm].what = what;
        rc[up][warm].peer = "rclone defaults";
        rc[up][warm].target = 2;
        cu[up][warm].peer = "curl --parallel-max 3";
    });
    for_each_run(samples, [&](bool up, bool warm) {
        reset_targets();
        const PeerRun ours = client(Set::small, up, warm);
        reset_targets();
        const PeerRun peer = rclone(Set::small, up, warm);
        reset_targets();
        const PeerRun ref = curl(Set::small, up, warm);
        rc[up][warm].add(ours.seconds, ours.error, peer.seconds, peer.error);
        cu[up][warm].add(ours.seconds, ours.error, ref.seconds, ref.error);
    });
    reset_targets();
    print_grid(rc);
    print_grid(cu);
}

void PeerBench::big_file(int samples) {
    wfemu::NetworkShape shape;
    shape.rate_kib = uint64_t(m_args.rate_mib) * 1024;
    m_emu.set_network(shape);
    char what[160];
    Grid c;
    for_each_run(1, [&](bool up, bool warm) {
        std::snprintf(what, sizeof what, "%d MiB file %s, %d MiB/s per connection, %s",
                      m_args.big_mib, up ? "up" : "down", m_args.rate_mib, warm ? "warm" : "cold");
        c[up][warm].what = what;
        c[up][warm].peer = up ? "rclone defaults" : "rclone 4 streams";
        c[up][warm].target = up ? 3 : 1.2;
    });
    for_each_run(samples, [&](bool up, bool warm) {
        reset_targets();
        const PeerRun ours = client(Set::big, up, warm);
        reset_targets();
        m_emu.clear_log();
        const PeerRun peer = rclone(Set::big, up, warm);
        if (!up && peer.seconds > 0)
            count_ranges(warm ? "rclone (warm)" : "rclone (cold)", warm);
        c[up][warm].add(ours.seconds, ours.error, peer.seconds, peer.error);
    });
    reset_targets();
    print_grid(c);
}

void PeerBench::loopback(int samples) {
    m_emu.set_network(wfemu::NetworkShape{});
    char what[160];
    Grid small, big;
    for_each_run(1, [&](bool up, bool warm) {
        const char *dir = up ? "up" : "down", *w = warm ? "warm" : "cold";
        std::snprintf(what, sizeof what, "100 small files %s, loopback, %s", dir, w);
        small[up][warm].what = what;
        small[up][warm].peer = up ? "curl --parallel-max 3" : "curl --parallel-max 3 + sync";
        std::snprintf(what, sizeof what, "%d MiB file %s, loopback, %s", m_args.big_mib, dir, w);
        big[up][warm].what = what;
        big[up][warm].peer = up ? "libcurl session" : "curl + sync";
        small[up][warm].target = big[up][warm].target = 0.95;
    });
    for_each_run(samples, [&](bool up, bool warm) {
        reset_targets();
        const PeerRun ours = client(Set::small, up, warm);
        reset_targets();
        const PeerRun ref = curl(Set::small, up, warm);
        small[up][warm].add(ours.seconds, ours.error, ref.seconds, ref.error);
        reset_targets();
        const PeerRun ours_big = client(Set::big, up, warm);
        reset_targets();
        const PeerRun ref_big = up ? reference_upload(warm) : curl(Set::big, false, warm);
        big[up][warm].add(ours_big.seconds, ours_big.error, ref_big.seconds, ref_big.error);
    });
    reset_targets();
    print_grid(small);
    print_grid(big);
}

void PeerBench::print_memory_figures() const {
    print_memory("peak memory at the defaults (8 lanes), the largest of every client run",
                 m_clientPeak, 64 * 1024, m_rclonePeakMin, m_rclonePeakMax, "rclone");
}

void PeerBench::cleanup() {
    reset_targets();
    for (const std::string &p : m_up)
        discard(p);
    discard(m_bigSrc + "/big.bin");
    for (const std::string &d : {m_src, m_bigSrc, m_warm, m_downClient, m_downRclone, m_downCurl})
        rmdir(d.c_str());
}

} // namespace wfbench
