// Transfer lanes beside a signed-in worker, against the worker fixture's
// emulator; the lanes' messages are recorded per job in the order they run.
#pragma once

#include "tests/worker/worker_fixture.h"

#include "worker/WFCredentials.h"
#include "worker/WFTransferLanes.h"

#include <QDir>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wftest {

// Keeps two views of the lanes' messages: each job's events in order of arrival, and its final
// result. A job counts as done once it has a result, so the tests wait on done() or doneCount()
// before they read one.
class LanesRecorder : public QObject, public WFLanesDelegate {
public:
    struct Event {
        std::string name; // "started", "progress", "waiting", "done"
        // For "progress" these are the bytes done and the total, for "waiting" the seconds and the
        // reason; otherwise both stay 0.
        qint64 a = 0, b = 0;
    };
    std::map<quint64, std::vector<Event>> events;
    std::map<quint64, QVariantMap> results;

    void laneJobStarted(quint64 job) override { events[job].push_back({"started"}); }
    void laneJobProgress(quint64 job, qint64 done, qint64 total) override {
        events[job].push_back({"progress", done, total});
    }
    void laneJobWaiting(quint64 job, int seconds, WFLaneWait reason) override {
        events[job].push_back({"waiting", seconds, qint64(reason)});
    }
    void laneJobDone(quint64 job, const QVariantMap &result) override {
        EXPECT_EQ(result.contains(WFErrorKey), result.contains(WFStatusKey)) << job;
        // Checked before the result is stored, because a second message would overwrite the first
        // one.
        EXPECT_FALSE(results.count(job)) << "a second done message for job " << job;
        events[job].push_back({"done"});
        results[job] = result;
    }

    bool done(quint64 job) const { return results.count(job) > 0; }
    int doneCount() const { return int(results.size()); }
    bool started(quint64 job) const { return has(job, "started"); }
    bool progressed(quint64 job) const { return has(job, "progress"); }
    // Gives an empty map for a job that is not done, which looks like a success to a check for
    // WFErrorKey; wait for the job first.
    QVariantMap result(quint64 job) const {
        auto it = results.find(job);
        return it == results.end() ? QVariantMap() : it->second;
    }
    std::string error(quint64 job) const {
        return result(job).value(WFErrorKey).toString().toStdString();
    }
    std::vector<std::pair<qint64, qint64>> progressOf(quint64 job) const {
        std::vector<std::pair<qint64, qint64>> out;
        for (const Event &e : eventsOf(job))
            if (e.name == "progress")
                out.emplace_back(e.a, e.b);
        return out;
    }
    // Looks up with find, so asking about an unknown job adds no entry to the map.
    std::vector<Event> eventsOf(quint64 job) const {
        auto it = events.find(job);
        return it == events.end() ? std::vector<Event>() : it->second;
    }
    // Started first (unless cancelled in the queue), done last and once.
    bool orderIsSound(quint64 job) const {
        // For example, started, progress, done is sound, and so is done alone; progress, done is
        // not, nor is a job without events.
        const std::vector<Event> all = eventsOf(job);
        if (all.empty() || all.back().name != "done")
            return false;
        for (size_t i = 0; i + 1 < all.size(); ++i)
            if (all[i].name == "done" || (i > 0 && all[i].name == "started"))
                return false;
        return all.size() == 1 || all.front().name == "started";
    }

private:
    bool has(quint64 job, const char *name) const {
        for (const Event &e : eventsOf(job))
            if (e.name == name)
                return true;
        return false;
    }
};

// SetUp makes the worker but no lanes. Each test calls startLanes itself, before or after signIn,
// as the lanes take the worker's credentials object and not a token.
class LanesTest : public WorkerTest {
protected:
    void TearDown() override {
        // The lanes go first, while the recorder and the worker's credentials they were given
        // still exist. Messages still queued then run against a live recorder.
        m_lanes.reset();
        QCoreApplication::processEvents();
        m_lrec.reset();
        WorkerTest::TearDown();
    }
    void startLanes(int count) {
        m_lrec = std::make_unique<LanesRecorder>();
        WFLanesOptions o;
        o.caPath = QString::fromStdString(ca());
        o.lanes = count;
        m_lanes = std::make_unique<WFTransferLanes>(m_worker->credentials(), m_lrec.get(),
                                                    m_lrec.get(), o);
    }
    // A download of the emulator's file at `path` as the table would ask for
    // it: with the entry's size and revision.
    WFLaneJob downloadJob(const std::string &path, const QString &local) const {
        const auto meta = m_emu->metadata(path);
        EXPECT_TRUE(meta) << path;
        WFLaneJob job;
        job.kind = WFLaneJobKind::Download;
        job.src = QString::fromStdString(path);
        job.dst = local;
        // An unknown path has already failed the test above; the job then keeps its default size
        // and revision.
        if (meta) {
            job.size = qint64(meta->size);
            job.rev = QString::fromStdString(meta->rev);
        }
        return job;
    }
    QString localFolder(const std::string &name) const {
        const QString path = QString::fromStdString(m_tmp.file(name));
        // Makes missing parents too, and also succeeds when the folder is already there.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // Temporary download files in a folder.
    int partFiles(const QString &folder) const {
        return int(QDir(folder)
                       .entryList({QStringLiteral(".wfdpart-*")}, QDir::Files | QDir::Hidden)
                       .size());
    }
    // Holds the next n downloads in the service until the client leaves.
    int stallDownloads(int n) {
        // The returned id goes to fault_hits, which tells how many downloads have reached the
        // service and are held there.
        wfemu::Fault f = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall);
        f.count = n;
        return m_emu->add_fault(f);
    }

    std::unique_ptr<LanesRecorder> m_lrec;
    std::unique_ptr<WFTransferLanes> m_lanes;
};

} // namespace wftest
