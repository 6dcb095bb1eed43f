/*
 * Moves a list of files through the transfer lanes in a process of its own and prints how long the
 * timed ones took. write_peer_jobs and read_jobs are the two ends of the job file, so both must
 * keep the same six fields in the same order. peer_client_main queues the warm-up jobs and waits
 * for them, then queues and times the rest. The lanes report to a Receiver, whose running count of
 * finished jobs ends each wait.
 */
#include "bench/peer_client.h"

#include "worker/WFCredentials.h"
#include "worker/WFTransferLanes.h"

#include "bench/bench_support.h"
#include "client/dbx.h"
#include "client/dbx_testing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace wfbench {

namespace {

// Counts the lanes' last messages and ends the wait of the main thread's
// event loop on the one it waits for; nothing spins meanwhile.
class Receiver : public QObject, public WFLanesDelegate {
public:
    // The first failure's code, 0 while no job has failed; later failures change neither it nor
    // the message.
    int rc = 0;
    QString message;
    void laneJobStarted(quint64) override {}
    void laneJobProgress(quint64, qint64, qint64) override {}
    void laneJobWaiting(quint64, int, WFLaneWait) override {}
    // A failed job counts as done like any other, so that a failure cannot keep a wait going until
    // its deadline.
    void laneJobDone(quint64, const WFLaneResult &result) override {
        if (const WFOptionalFailure &failure = WFLaneFailure(result); failure && rc == 0) {
            rc = failure->code;
            message = failure->text;
            // The printed line uses rc=0 for success, so a failure that carries code 0 is turned
            // into -1.
            if (rc == 0)
                rc = -1;
        }
        if (++m_done >= m_until && m_loop)
            m_loop->quit();
    }
    // Runs the event loop until `count` jobs are done in all (or the
    // deadline passed); false when they were not.
    bool wait(int count, int timeout_s) {
        // With the count already reached, no further message might come to quit the loop. A list
        // without warm-up jobs waits for 0 and returns here.
        if (m_done >= count)
            return true;
        QEventLoop loop;
        QTimer::singleShot(timeout_s * 1000, &loop, &QEventLoop::quit);
        m_until = count;
        m_loop = &loop;
        loop.exec();
        // The loop is local to this call; a message that comes after a timeout must not find a
        // pointer to it.
        m_loop = nullptr;
        return m_done >= count;
    }

private:
    // m_done is not reset between phases, so wait() takes totals: 5 warm-up and 100 timed jobs are
    // waited for with 5, then 105.
    int m_done = 0, m_until = 0;
    QEventLoop *m_loop = nullptr;
};

WFLaneJob lane_job(const PeerJob &j) {
    WFLaneJob job;
    job.kind = j.upload ? WFLaneJobKind::Upload : WFLaneJobKind::Download;
    job.src = QString::fromStdString(j.src);
    job.dst = QString::fromStdString(j.dst);
    job.conflict = 2;
    job.size = j.size;
    job.rev = QString::fromStdString(j.rev);
    return job;
}

// False for a line with fewer than six fields, and for a list without jobs, which is also what a
// file that cannot be opened gives.
bool read_jobs(const std::string &path, std::vector<PeerJob> *out) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // kind, phase, size, rev, src, dst: tab-separated, paths last.
        std::istringstream fields(line);
        std::string kind, phase, size, rev;
        PeerJob j;
        if (!std::getline(fields, kind, '\t') || !std::getline(fields, phase, '\t') ||
            !std::getline(fields, size, '\t') || !std::getline(fields, rev, '\t') ||
            !std::getline(fields, j.src, '\t') || !std::getline(fields, j.dst, '\t'))
            return false;
        j.upload = kind == "U";
        j.warm_up = phase == "W";
        j.size = std::strtoll(size.c_str(), nullptr, 10);
        j.rev = rev == "-" ? "" : rev;
        out->push_back(j);
    }
    return !out->empty();
}

// User and system time summed over all threads of the process, so the lanes' work counts wherever
// it runs, warm-up included.
double cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

} // namespace

// A timed upload of 2048 bytes without a revision becomes U, T, 2048, -, source, destination. The
// paths are written unescaped, so they must hold no tab or newline.
bool write_peer_jobs(const std::string &path, const std::vector<PeerJob> &jobs) {
    std::string text;
    for (const PeerJob &j : jobs)
        text += std::string(j.upload ? "U" : "D") + "\t" + (j.warm_up ? "W" : "T") + "\t" +
                std::to_string(j.size) + "\t" + (j.rev.empty() ? "-" : j.rev) + "\t" + j.src +
                "\t" + j.dst + "\n";
    return write_private_file(path, text);
}

int peer_client_main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    std::vector<PeerJob> jobs;
    const char *api = std::getenv("WF_BENCH_API"), *content = std::getenv("WF_BENCH_CONTENT");
    const char *ca = std::getenv("WF_BENCH_CA"), *refresh = std::getenv("WF_BENCH_REFRESH");
    const char *key = std::getenv("WF_BENCH_APP_KEY");
    if (!api || !content || !ca || !refresh || !key || !read_jobs(argv[2], &jobs) ||
        dbx_global_init() != 0)
        return 2;
    QCoreApplication app(argc, argv);
    dbx_test_set_origins(api, content, api);
    auto creds = std::make_shared<WFCredentials>();
    creds->set(key, refresh);
    // Declared before the lanes, and so destroyed after them, because they hold pointers to it.
    Receiver rec;
    WFLanesOptions o; // the defaults, but for the emulator's CA
    o.caPath = QString::fromLocal8Bit(ca);
    WFTransferLanes lanes(creds, &rec, &rec, o);
    constexpr int kTimeout = 1800;
    // Each phase is queued as the transfer queue queues one command's files:
    // together, so that its uploads commit in one batch.
    int warm = 0;
    lanes.holdBatches();
    for (const PeerJob &j : jobs)
        if (j.warm_up) {
            lanes.enqueue(lane_job(j));
            ++warm;
        }
    lanes.releaseBatches();
    bool ok = rec.wait(warm, kTimeout);
    // Taken before the jobs are queued, so that queueing them is part of the time.
    const double t0 = now_s();
    lanes.holdBatches();
    for (const PeerJob &j : jobs)
        if (!j.warm_up)
            lanes.enqueue(lane_job(j));
    lanes.releaseBatches();
    ok = ok && rec.wait(int(jobs.size()), kTimeout);
    const double secs = now_s() - t0;
    // The time is already taken, so stopping the lanes does not add to it.
    lanes.stop();
    // A timeout is reported only when no job failed; otherwise the first failure's code and text
    // stay.
    if (!ok && rec.rc == 0) {
        rec.rc = -1;
        rec.message = QStringLiteral("timed out");
    }
    std::printf("rc=%d seconds=%.6f maxrss_kb=%ld cpu=%.6f connections=%llu message=%s\n", rec.rc,
                secs, peak_rss_kb(), cpu_seconds(),
                static_cast<unsigned long long>(lanes.connectionsForTesting()),
                qPrintable(rec.message));
    // Failed transfers also end here with status 0; the reader of the line must look at its rc.
    return 0;
}

} // namespace wfbench
