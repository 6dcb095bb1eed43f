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
#include <variant>
#include <vector>

namespace wftest {

// How often `word` occurs in `text` (the entries of a logged batch, say).
inline size_t occurrences(const std::string &text, const std::string &word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

class LanesRecorder : public QObject, public WFLanesDelegate {
public:
    struct Event {
        std::string name; // "started", "progress", "waiting", "done"
        // For "progress" these are the bytes done and the total, for "waiting" the seconds and the
        // reason; otherwise both stay 0.
        qint64 a = 0, b = 0;
    };
    std::map<quint64, std::vector<Event>> events;
    std::map<quint64, WFLaneResult> results;

    void laneJobStarted(quint64 job) override { events[job].push_back({"started"}); }
    void laneJobProgress(quint64 job, qint64 done, qint64 total) override {
        events[job].push_back({"progress", done, total});
    }
    void laneJobWaiting(quint64 job, int seconds, WFLaneWait reason) override {
        events[job].push_back({"waiting", seconds, qint64(reason)});
    }
    void laneJobDone(quint64 job, const WFLaneResult &result) override {
        // A failure always carries its code and a text.
        if (const WFOptionalFailure &f = WFLaneFailure(result)) {
            EXPECT_NE(f->code, 0) << job;
            EXPECT_FALSE(f->text.isEmpty()) << job;
        }
        EXPECT_FALSE(results.count(job)) << "a second done message for job " << job;
        events[job].push_back({"done"});
        results.insert_or_assign(job, result);
    }

    bool done(quint64 job) const { return results.count(job) > 0; }
    int doneCount() const { return int(results.size()); }
    bool started(quint64 job) const { return has(job, "started"); }
    bool progressed(quint64 job) const { return has(job, "progress"); }
    // The job's result as the record of its kind (a failure of the test,
    // and an empty record, when it is of another kind or not there).
    template <class Result> Result result(quint64 job) const {
        auto it = results.find(job);
        const Result *r = it == results.end() ? nullptr : std::get_if<Result>(&it->second);
        if (!r) {
            ADD_FAILURE() << "no result of that kind for job " << job;
            return Result();
        }
        return *r;
    }
    // The job's failure, empty on success or while it runs.
    WFOptionalFailure failure(quint64 job) const {
        auto it = results.find(job);
        return it == results.end() ? WFOptionalFailure() : WFLaneFailure(it->second);
    }
    bool failed(quint64 job) const { return failure(job).has_value(); }
    // The failure's code, 0 on success.
    int status(quint64 job) const {
        const WFOptionalFailure f = failure(job);
        return f ? f->code : 0;
    }
    std::string error(quint64 job) const {
        const WFOptionalFailure f = failure(job);
        return f ? f->text.toStdString() : std::string();
    }
    std::vector<std::pair<qint64, qint64>> progressOf(quint64 job) const {
        std::vector<std::pair<qint64, qint64>> out;
        for (const Event &e : eventsOf(job))
            if (e.name == "progress")
                out.emplace_back(e.a, e.b);
        return out;
    }
    std::vector<Event> eventsOf(quint64 job) const {
        auto it = events.find(job);
        return it == events.end() ? std::vector<Event>() : it->second;
    }
    // Started first (unless cancelled in the queue), done last and once.
    bool orderIsSound(quint64 job) const {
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

class LanesTest : public WorkerTest {
protected:
    void TearDown() override {
        m_lanes.reset();
        QCoreApplication::processEvents();
        m_lrec.reset();
        WorkerTest::TearDown();
    }
    void startLanes(int count) {
        WFLanesOptions o;
        o.lanes = count;
        startLanesWith(o);
    }
    // Lanes with these options, the emulator's certificate authority added.
    void startLanesWith(WFLanesOptions o) {
        m_lrec = std::make_unique<LanesRecorder>();
        o.caPath = QString::fromStdString(ca());
        m_lanes = std::make_unique<WFTransferLanes>(m_worker->credentials(), m_lrec.get(),
                                                    m_lrec.get(), o);
    }
    // Runs the event loop until every one of the jobs is done.
    bool waitAll(const std::vector<quint64> &ids, int ms = 60000) {
        return waitFor(
            [&] {
                for (quint64 id : ids)
                    if (!m_lrec->done(id))
                        return false;
                return true;
            },
            ms);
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
        if (meta) {
            job.size = qint64(meta->size);
            job.rev = QString::fromStdString(meta->rev);
        }
        return job;
    }
    // An upload of the local file at `local` into the service folder `dst`
    // ("/" the root; followed by "/").
    static WFLaneJob uploadJob(const QString &local, const QString &dst = QStringLiteral("/")) {
        WFLaneJob job;
        job.kind = WFLaneJobKind::Upload;
        job.src = local;
        job.dst = dst;
        return job;
    }
    QString localFolder(const std::string &name) const {
        const QString path = QString::fromStdString(m_tmp.file(name));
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
        wfemu::Fault f = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall);
        f.count = n;
        return m_emu->add_fault(f);
    }

    std::unique_ptr<LanesRecorder> m_lrec;
    std::unique_ptr<WFTransferLanes> m_lanes;
};

} // namespace wftest
