// 100 files of 1 to 64 KiB downloaded and then uploaded through the transfer
// lanes with 1, 3 and 8 lanes, over the emulator's network shaper at 40 ms of
// latency, against the curl tool making the same requests one after another
// over one kept connection. The downloads are timed twice on one lane: as
// today's table entries without their metadata (a lookup, then the download)
// and with it (the download alone); the other lane counts have the metadata.
// Lanes and curl take turns for several samples. Prints the min and median of
// each figure and ratio; never fails.
//
// Every lane count runs on fresh lanes whose connections and tokens are made
// by a warm-up job per lane before the timing; curl's figure is a run of the
// warm-up plus the measured requests less a run of the warm-up alone, so that
// process start, certificate load and handshakes drop out on both sides.
//
//   wf_bench_lanes [latency ms, default 40]   (WF_BENCH_SAMPLES: 3 to 5, default 3)
#include "worker/WFCredentials.h"
#include "worker/WFTransferLanes.h"

#include "bench/bench_emulator.h"
#include "bench/bench_support.h"
#include "client/dbx.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using wfbench::CurlRequests;
using wfbench::empty_small_folder;
using wfbench::kSmallFiles;
using wfbench::now_s;
using wfbench::run_curl_requests;
using wfbench::Samples;
using wfbench::small_file_name;

namespace {

class Receiver : public QObject, public WFLanesDelegate {
public:
    int done = 0, failed = 0;
    QString firstError;
    void laneJobStarted(quint64) override {}
    void laneJobProgress(quint64, qint64, qint64) override {}
    void laneJobWaiting(quint64, int, WFLaneWait) override {}
    void laneJobDone(quint64, const WFLaneResult &result) override {
        ++done;
        if (const WFOptionalFailure &failure = WFLaneFailure(result)) {
            if (failed++ == 0)
                firstError = failure->text;
        }
    }
    // Runs the event loop until `count` jobs are done in all.
    bool waitDone(int count) {
        const double deadline = now_s() + 300;
        while (done < count && now_s() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done >= count && failed == 0;
    }
};

struct Layout {
    std::string dir, src, down;
    std::vector<std::string> up; // src/f-NNN.bin
};

bool make_layout(Layout &l, wfemu::Emulator &emu) {
    l.src = l.dir + "/src";
    l.down = l.dir + "/down";
    if (mkdir(l.src.c_str(), 0700) != 0 || mkdir(l.down.c_str(), 0700) != 0)
        return false;
    return wfbench::make_small_files(emu, l.src, &l.up) > 0;
}

WFLaneJob download_job(wfemu::Emulator &emu, const std::string &remote, const Layout &l,
                       bool known) {
    WFLaneJob job;
    job.kind = WFLaneJobKind::Download;
    job.src = QString::fromStdString(remote);
    job.dst = QString::fromStdString(l.down);
    job.conflict = 2;
    if (known) {
        const auto meta = emu.metadata(remote);
        job.size = meta ? qint64(meta->size) : -1;
        job.rev = meta ? QString::fromStdString(meta->rev) : QString();
    }
    return job;
}

struct LanesRun {
    double down = -1, up = -1;
};

// One lane count: fresh lanes, a warm-up job per lane, then the timed batches.
LanesRun run_lanes(wfemu::Emulator &emu, const std::shared_ptr<WFCredentials> &creds,
                   const Layout &l, int lanes, bool known, bool upload, const char *up_folder) {
    LanesRun out;
    Receiver rec;
    WFLanesOptions o;
    o.caPath = QString::fromStdString(emu.ca_path());
    o.lanes = lanes;
    WFTransferLanes pool(creds, &rec, &rec, o);
    // A little slow, so that every lane takes one before the first is done.
    wfemu::Fault slow = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::delay);
    slow.ms = 150;
    slow.count = lanes;
    const int fault = emu.add_fault(slow);
    for (int i = 0; i < lanes; i++)
        pool.enqueue(download_job(emu, "/small/warm.bin", l, true));
    if (!rec.waitDone(lanes)) {
        std::printf("lanes warm-up failed: %s\n", qPrintable(rec.firstError));
        emu.remove_fault(fault);
        return out;
    }
    emu.remove_fault(fault);
    double t0 = now_s();
    for (int i = 0; i < kSmallFiles; i++)
        pool.enqueue(download_job(emu, "/small/" + small_file_name(i), l, known));
    if (!rec.waitDone(lanes + kSmallFiles)) {
        std::printf("lanes download failed: %s\n", qPrintable(rec.firstError));
        return out;
    }
    out.down = now_s() - t0;
    if (!upload)
        return out;
    t0 = now_s();
    // Queued together, as the transfer queue queues one command's files, so
    // that they commit in one batch.
    pool.holdBatches();
    for (int i = 0; i < kSmallFiles; i++) {
        WFLaneJob job;
        job.kind = WFLaneJobKind::Upload;
        job.src = QString::fromStdString(l.up[size_t(i)]);
        job.dst = QString::fromUtf8(up_folder);
        job.conflict = 2;
        pool.enqueue(job);
    }
    pool.releaseBatches();
    if (!rec.waitDone(lanes + 2 * kSmallFiles)) {
        std::printf("lanes upload failed: %s\n", qPrintable(rec.firstError));
        return out;
    }
    out.up = now_s() - t0;
    return out;
}

// ---- curl: the same requests one after another over one connection. -------

struct CurlRun {
    double down = -1, up = -1;
};

CurlRun run_curl_sample(wfemu::Emulator &emu, const wfbench::TlsSuite &suite,
                        const std::string &token, const Layout &l) {
    CurlRun out;
    CurlRequests warm(emu, suite, token), down(emu, suite, token), up(emu, suite, token);
    for (CurlRequests *c : {&warm, &down, &up})
        c->download("/small/warm.bin", l.down + "/warm.bin");
    for (int i = 0; i < kSmallFiles; i++) {
        down.download("/small/" + small_file_name(i), l.down + "/" + small_file_name(i));
        up.upload(l.up[size_t(i)], "/up-curl/" + small_file_name(i));
    }
    const std::string w = l.dir + "/warm.conf", d = l.dir + "/down.conf", u = l.dir + "/up.conf";
    if (!warm.write(w) || !down.write(d) || !up.write(u))
        return out;
    const double tw = run_curl_requests(w, warm.requests()).seconds;
    const double td = run_curl_requests(d, down.requests()).seconds;
    // The lanes flush every file before naming it; curl's files are synced.
    std::vector<std::string> sync = {"sync"};
    for (int i = 0; i < kSmallFiles; i++)
        sync.push_back(l.down + "/" + small_file_name(i));
    int status = 0;
    const double s0 = now_s();
    wfbench::run(sync, &status);
    const double ts = now_s() - s0;
    const double tu = run_curl_requests(u, up.requests()).seconds;
    if (tw > 0 && td > tw && wfbench::exited_ok(status))
        out.down = td - tw + ts;
    if (tw > 0 && tu > tw)
        out.up = tu - tw;
    emu.remove("/up-curl");
    for (const std::string &f : {w, d, u})
        wfbench::discard(f);
    return out;
}

struct Figures {
    Samples two1, one1, one3, one8, curl_down;
    Samples up1, up3, up8, curl_up;
    Samples r3, r8, rcurl_down, ru3, ru8, rcurl_up;
};

void add(Samples &s, double secs) {
    if (secs > 0)
        s.add(secs * 1e3);
}
void ratio(Samples &s, double slow, double fast) {
    if (slow > 0 && fast > 0)
        s.add(slow / fast);
}

void sample(wfemu::Emulator &emu, const std::shared_ptr<WFCredentials> &creds,
            const wfbench::TlsSuite &suite, const std::string &token, const Layout &l, Figures &f) {
    const LanesRun two1 = run_lanes(emu, creds, l, 1, false, false, "");
    empty_small_folder(l.down);
    const LanesRun one1 = run_lanes(emu, creds, l, 1, true, true, "/up-1/");
    empty_small_folder(l.down);
    const LanesRun one3 = run_lanes(emu, creds, l, 3, true, true, "/up-3/");
    empty_small_folder(l.down);
    const LanesRun one8 = run_lanes(emu, creds, l, 8, true, true, "/up-8/");
    empty_small_folder(l.down);
    const CurlRun curl = run_curl_sample(emu, suite, token, l);
    empty_small_folder(l.down);
    for (const char *folder : {"/up-1", "/up-3", "/up-8"})
        emu.remove(folder);
    add(f.two1, two1.down);
    add(f.one1, one1.down);
    add(f.one3, one3.down);
    add(f.one8, one8.down);
    add(f.curl_down, curl.down);
    add(f.up1, one1.up);
    add(f.up3, one3.up);
    add(f.up8, one8.up);
    add(f.curl_up, curl.up);
    ratio(f.r3, one1.down, one3.down);
    ratio(f.r8, two1.down, one8.down);
    ratio(f.rcurl_down, curl.down, one8.down);
    ratio(f.ru3, one1.up, one3.up);
    ratio(f.ru8, one1.up, one8.up);
    ratio(f.rcurl_up, curl.up, one8.up);
}

void print(const Figures &f) {
    wfbench::print_figure("download, 1 lane, lookup + download per file", f.two1, "ms");
    wfbench::print_figure("download, 1 lane, download alone", f.one1, "ms");
    wfbench::print_figure("download, 3 lanes", f.one3, "ms");
    wfbench::print_figure("download, 8 lanes", f.one8, "ms");
    wfbench::print_figure("download, curl one after another + sync", f.curl_down, "ms");
    wfbench::print_ratio("download, 3 lanes against 1 (both download alone)", f.r3,
                         "target >= 2.5");
    wfbench::print_ratio("download, 8 lanes alone against 1 lane lookup + download", f.r8,
                         "target >= 10");
    wfbench::print_ratio("download, 8 lanes against curl one after another", f.rcurl_down,
                         "no target");
    wfbench::print_figure("upload, 1 lane", f.up1, "ms");
    wfbench::print_figure("upload, 3 lanes", f.up3, "ms");
    wfbench::print_figure("upload, 8 lanes", f.up8, "ms");
    wfbench::print_figure("upload, curl one after another", f.curl_up, "ms");
    wfbench::print_ratio("upload, 3 lanes against 1", f.ru3, "target >= 2.5");
    wfbench::print_ratio("upload, 8 lanes against 1", f.ru8, "no target");
    wfbench::print_ratio("upload, 8 lanes against curl one after another", f.rcurl_up, "no target");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int latency = wfbench::int_arg(argc > 1 ? argv[1] : nullptr, 40);
    if (dbx_global_init() != 0)
        return 0;
    wfemu::Emulator emu;
    char dir_template[] = "/tmp/wf-bench-lanes-XXXXXX";
    if (!wfbench::start_emulator(emu) || !mkdtemp(dir_template))
        return 0;
    // The lanes make their own contexts from the session's refresh token, as
    // in the program; curl gets an access token of its own.
    auto creds = std::make_shared<WFCredentials>();
    const wfemu::TokenPair pair = emu.mint_tokens();
    creds->set(emu.app_key(), pair.refresh_token.c_str());
    const std::string token = emu.mint_access_token("", 86400);
    Layout l;
    l.dir = dir_template;
    if (!make_layout(l, emu)) {
        std::printf("could not write the files in %s\n", l.dir.c_str());
        return 0;
    }
    const wfbench::TlsSuite suite =
        wfbench::client_tls_suite(emu.content_origin(), emu.ca_path(), token);
    wfbench::print_curl_tls(suite, emu.content_origin(), emu.ca_path(), l.dir);
    wfemu::NetworkShape shape;
    shape.latency_ms = latency;
    emu.set_network(shape);
    const int samples = wfbench::sample_count(3);
    std::printf("lanes: %d files of %zu to %zu KiB, %d ms latency, %d samples\n", kSmallFiles,
                wfbench::kSmallMinSize >> 10, wfbench::kSmallMaxSize >> 10, latency, samples);
    (void)std::fflush(stdout); // progress only
    Figures f;
    for (int i = 0; i < samples; i++)
        sample(emu, creds, suite, token, l, f);
    print(f);

    for (const std::string &p : l.up)
        wfbench::discard(p);
    empty_small_folder(l.down);
    for (const std::string &d : {l.down, l.src, l.dir})
        rmdir(d.c_str());
    emu.stop();
    return 0;
}
