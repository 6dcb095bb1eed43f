/*
 * Queues COUNT jobs of one kind on a WFTransferLanes pool and pumps the Qt event loop until a
 * Receiver has counted them all done. Arguments give the work, the environment gives origins, CA
 * and credentials. Job failures travel in the printed line, while setup failures only show in the
 * exit code.
 */
#include "bench/transfer_lanes.h"

#include "worker/WFCredentials.h"
#include "worker/WFTransferLanes.h"

#include "bench/bench_support.h"
#include "client/dbx.h"
#include "client/dbx_list.h"
#include "client/dbx_testing.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The counters have no lock, so the callbacks must run on the thread that polls done.
class Receiver : public QObject, public WFLanesDelegate {
public:
    int done = 0;
    int rc = 0;
    QString message;
    void laneJobStarted(quint64) override {}
    void laneJobProgress(quint64, qint64, qint64) override {}
    void laneJobWaiting(quint64, int, WFLaneWait) override {}
    void laneJobDone(quint64, const WFLaneResult &result) override {
        // Failed jobs count too, otherwise the wait loop would not end after a failure.
        ++done;
        if (const WFOptionalFailure &failure = WFLaneFailure(result); failure && rc == 0) {
            rc = failure->code;
            message = failure->text;
        }
    }
};

// With count 8, "/many.bin" and i 2 give "/many.bin-2"; with count 1 the name stays as it is. The
// driver builds the same names to remove the files afterwards.
std::string nth(const std::string &base, int count, int i) {
    return count > 1 ? base + "-" + std::to_string(i) : base;
}

} // namespace

int lanes_child_main(int argc, char **argv) {
    if (argc < 7)
        return 2;
    const int lanes = wfbench::int_arg(argv[2], 0), count = wfbench::int_arg(argv[3], 0);
    const std::string op = argv[4], remote = argv[5], local = argv[6];
    const char *api = std::getenv("WF_BENCH_API"), *content = std::getenv("WF_BENCH_CONTENT");
    const char *ca = std::getenv("WF_BENCH_CA"), *refresh = std::getenv("WF_BENCH_REFRESH");
    const char *key = std::getenv("WF_BENCH_APP_KEY");
    if (!api || !content || !ca || !refresh || !key || count < 1)
        return 2;
    QCoreApplication app(argc, argv);
    dbx_test_set_origins(api, content, api);
    auto creds = std::make_shared<WFCredentials>();
    creds->set(key, refresh);
    Receiver rec;
    WFLanesOptions o;
    o.caPath = QString::fromLocal8Bit(ca);
    o.lanes = lanes;
    // Downloads name the file's size and revision, as the window's table has
    // them (one request for a small file, parts for a big one); the lookup
    // is not timed.
    dbx_meta meta{};
    if (op == "download") {
        dbx_ctx *ctx = creds->newContext(ca);
        dbx_resp_guard r;
        const int found = dbx_get_metadata(ctx, remote.c_str(), &meta, &r.resp);
        dbx_free(ctx);
        // No result line is printed here, so run_child reads fewer than five fields and sets rc to
        // -1.
        if (found != DBX_OK)
            return 2;
    }
    // Declared after rec and app, so the pool is destroyed before both.
    WFTransferLanes pool(creds, &rec, &rec, o);
    const double t0 = wfbench::now_s();
    pool.holdBatches(); // queued together, as one command's files are
    for (int i = 0; i < count; i++) {
        WFLaneJob job;
        job.conflict = 2;
        if (op == "download") {
            job.kind = WFLaneJobKind::Download;
            job.src = QString::fromStdString(remote);
            job.dst = QString::fromStdString(nth(local, count, i));
            job.size = qint64(meta.size);
            job.rev = QString::fromUtf8(meta.rev);
        } else {
            job.kind = WFLaneJobKind::Upload;
            job.src = QString::fromStdString(local);
            job.dst = QString::fromStdString(nth(remote, count, i));
        }
        pool.enqueue(job);
    }
    pool.releaseBatches();
    while (rec.done < count)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // Taken before stop(), so shutting the pool down is not timed.
    const double secs = wfbench::now_s() - t0;
    pool.stop();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    // Covers the whole process, the lookup and stop() included. User 1.6 s and system 0.7 s add up
    // as 1 + 1300000 / 1e6 = 2.3.
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // Field order must match the sscanf in run_child; message comes last because it is read to the
    // end of the line, and may be empty.
    std::printf("rc=%d seconds=%.6f maxrss_kb=%ld tail=0 cpu=%.6f message=%s\n", rec.rc, secs,
                wfbench::peak_rss_kb(), cpu, qPrintable(rec.message));
    return 0;
}
