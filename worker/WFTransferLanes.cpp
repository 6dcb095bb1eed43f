// The lanes' pool: the queue, the lane threads, their contexts and abort
// hooks, cancelling and stopping, and the idle-sleep inhibitor. The job
// bodies are in WFLaneJobs.cpp.
#include "worker/WFTransferLanes.h"

#include "worker/WFClock.h"
#include "worker/WFCredentials.h"
#include "worker/WFIdleInhibitor.h"
#include "worker/WFLanesImpl.h"
#include "worker/WFNetThread.h"

#include "client/dbx.h"
#include "model/WFText.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <memory>
#include <sys/time.h>

struct WFTransferLanes::Shared {
    Shared() : gate(dbx_gate_new()) {}
    // Released after every lane context: the lanes have ended by then.
    ~Shared() { dbx_gate_free(gate); }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    // Every lane context points at it: a rate limit on one lane holds the
    // next request of all of them (the service counts per account).
    dbx_gate *gate;
    // Held from the first job's start until no job runs or waits; taken and
    // released on lane threads (its D-Bus calls block), one at a time.
    std::mutex inhibitLock;
    WFIdleInhibitor inhibitor{std::chrono::milliseconds(0)};
    std::atomic<bool> inhibiting{false};
};

namespace {

int clampLanes(int lanes) {
    return std::clamp(lanes, WFTransferLanes::kMinLanes, WFTransferLanes::kMaxLanes);
}

std::atomic<WFTransferLanes::ClockFn> testClock{nullptr};

WFLaneResult cancelledResult(WFLaneJobKind kind) {
    return WFLaneFailed(kind, WFFailure::of(DBX_ERR_CANCELLED));
}

// Reports one job's progress to the delegate, about three times a second.
class Reporter : public WFLaneReporter {
public:
    Reporter(const WFTransferLanes::Lane &lane, quint64 id, WFLanesDelegate *delegate,
             QObject *context)
        : m_lane(lane), m_id(id), m_delegate(delegate), m_context(context) {}

    bool cancelled() const override { return m_lane.cancelled.load(); }

    // The client announces every second of a wait; each becomes a message.
    static void waiting(void *user, int seconds, int reason) {
        auto *self = static_cast<Reporter *>(user);
        WFLanesDelegate *d = self->m_delegate;
        const quint64 id = self->m_id;
        const WFLaneWait why =
            reason == DBX_WAIT_RATE_LIMIT ? WFLaneWait::RateLimit : WFLaneWait::Retry;
        QMetaObject::invokeMethod(
            self->m_context, [d, id, seconds, why] { d->laneJobWaiting(id, seconds, why); },
            Qt::QueuedConnection);
    }

    void progress(qint64 done, qint64 total) override {
        const double now = WFWallClock();
        // A clock set back reports at once instead of waiting for it to
        // catch up.
        if (m_reported && now - m_last < 0.33 && now >= m_last)
            return;
        m_reported = true;
        m_last = now;
        WFLanesDelegate *d = m_delegate;
        const quint64 id = m_id;
        QMetaObject::invokeMethod(
            m_context, [d, id, done, total] { d->laneJobProgress(id, done, total); },
            Qt::QueuedConnection);
    }

private:
    const WFTransferLanes::Lane &m_lane;
    quint64 m_id;
    WFLanesDelegate *m_delegate;
    QObject *m_context;
    double m_last = 0;
    bool m_reported = false;
};

} // namespace

double WFWallClock() {
    if (WFTransferLanes::ClockFn fn = testClock.load())
        return fn();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1000000.0;
}

void WFTransferLanes::setClockForTesting(ClockFn clock) {
    testClock.store(clock);
}

WFLaneJob WFLaneJob::download(const WFEntry &entry, const QString &local, int conflict) {
    WFLaneJob job;
    job.kind = WFLaneJobKind::Download;
    job.src = entry.path();
    job.dst = local;
    job.conflict = conflict;
    if (!entry.isFolder() && entry.hasRev()) {
        job.size = qint64(entry.size());
        job.rev = entry.rev();
    }
    return job;
}

WFTransferLanes::WFTransferLanes(std::shared_ptr<WFCredentials> credentials,
                                 WFLanesDelegate *delegate, QObject *context,
                                 WFLanesOptions options)
    : m_credentials(std::move(credentials)), m_delegate(delegate), m_context(context),
      m_target(clampLanes(options.lanes)), m_shared(std::make_unique<Shared>()) {
    if (!options.caPath.isEmpty())
        m_caPath = QFile::encodeName(options.caPath).toStdString();
    // libcurl is set up before any lane exists (a second call only counts up).
    static const int curlInit = dbx_global_init();
    (void)curlInit;
    static const bool registered = [] {
        qRegisterMetaType<WFDownloadResult>();
        qRegisterMetaType<WFUploadResult>();
        qRegisterMetaType<WFFolderMade>();
        qRegisterMetaType<WFTreeListing>();
        qRegisterMetaType<WFLaneResult>();
        return true;
    }();
    (void)registered;
}

WFTransferLanes::~WFTransferLanes() {
    stop();
}

quint64 WFTransferLanes::enqueue(const WFLaneJob &job, quint64 placeOf) {
    quint64 id;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        id = m_nextId++;
        const quint64 place = placeOf != 0 && placeOf < id ? placeOf : id;
        const auto at = std::upper_bound(m_queue.begin(), m_queue.end(), place,
                                         [](quint64 p, const Job &j) { return p < j.place; });
        m_queue.insert(at, Job{id, job, place});
        reapRetired();
        ensureLanes();
    }
    m_wake.notify_one();
    return id;
}

void WFTransferLanes::cancelRunning(Lane &lane) {
    lane.cancelled.store(true);
    // An upload stopped after its last byte went settles what the service
    // did with a lookup, which a raised hook would refuse: it stops at its
    // next progress call instead (within about a second). Everything else
    // ends at once.
    if (lane.kind == WFLaneJobKind::Upload)
        return;
    lane.aborted = true;
    dbx_abort_raise(lane.abort);
}

void WFTransferLanes::cancel(quint64 id) {
    bool dropped = false;
    WFLaneJobKind kind = WFLaneJobKind::Download;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it =
            std::find_if(m_queue.begin(), m_queue.end(), [id](const Job &j) { return j.id == id; });
        if (it != m_queue.end()) {
            kind = it->job.kind;
            m_queue.erase(it);
            dropped = true;
        }
        for (auto *lanes : {&m_lanes, &m_retired}) {
            for (auto &lane : *lanes) {
                if (lane && lane->job == id)
                    cancelRunning(*lane);
            }
        }
    }
    if (dropped) {
        postDone(id, cancelledResult(kind));
        // An idle lane may have to let the inhibitor go now.
        m_wake.notify_all();
    }
}

void WFTransferLanes::cancelAll() {
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(m_queue);
        for (auto *lanes : {&m_lanes, &m_retired}) {
            for (auto &lane : *lanes) {
                if (lane && lane->job != 0)
                    cancelRunning(*lane);
            }
        }
    }
    for (const Job &j : dropped)
        postDone(j.id, cancelledResult(j.job.kind));
    m_wake.notify_all();
}

void WFTransferLanes::stop() {
    std::deque<Job> dropped;
    std::vector<std::unique_ptr<Lane>> lanes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        dropped.swap(m_queue);
        for (auto *list : {&m_lanes, &m_retired}) {
            for (auto &lane : *list) {
                if (!lane)
                    continue;
                // Every request in flight and every wait of the lane ends now,
                // so the joins below are short.
                lane->cancelled.store(true);
                lane->aborted = true;
                dbx_abort_raise(lane->abort);
                lanes.push_back(std::move(lane));
            }
        }
        m_lanes.clear();
        m_retired.clear();
    }
    m_wake.notify_all();
    for (const Job &j : dropped)
        postDone(j.id, cancelledResult(j.job.kind));
    for (auto &lane : lanes) {
        if (lane->thread.joinable())
            lane->thread.join();
        // The thread freed its context; the hook can go now.
        dbx_abort_free(lane->abort);
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->inhibitLock);
        m_shared->inhibitor.release();
        m_shared->inhibiting.store(false);
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = false;
}

void WFTransferLanes::setLaneCount(int lanes) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_target = clampLanes(lanes);
        while (int(m_lanes.size()) > m_target) {
            std::unique_ptr<Lane> lane = std::move(m_lanes.back());
            m_lanes.pop_back();
            if (!lane)
                continue;
            // It finishes its running job first; then it ends.
            lane->retiring = true;
            m_retired.push_back(std::move(lane));
        }
        reapRetired();
        if (!m_lanes.empty() || !m_queue.empty())
            ensureLanes();
    }
    m_wake.notify_all();
}

int WFTransferLanes::laneCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_target;
}

int WFTransferLanes::queuedCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_queue.size());
}

int WFTransferLanes::runningCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

int WFTransferLanes::threadCountForTesting() const {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const auto *lanes : {&m_lanes, &m_retired})
        for (const auto &lane : *lanes)
            n += lane && !lane->finished ? 1 : 0;
    return n;
}

bool WFTransferLanes::inhibitingForTesting() const {
    return m_shared->inhibiting.load();
}

void WFTransferLanes::ensureLanes() {
    if (m_stopping)
        return;
    if (int(m_lanes.size()) < m_target)
        m_lanes.resize(size_t(m_target));
    for (auto &slot : m_lanes) {
        if (slot)
            continue;
        auto lane = std::make_unique<Lane>();
        lane->abort = dbx_abort_new();
        if (!lane->abort)
            continue; // no memory: fewer lanes; the others take the jobs
        Lane *raw = lane.get();
        try {
            lane->thread = std::thread([this, raw] { laneMain(raw); });
        } catch (const std::system_error &) {
            dbx_abort_free(lane->abort);
            continue;
        }
        slot = std::move(lane);
    }
}

void WFTransferLanes::reapRetired() {
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if (!(*it)->finished) {
            ++it;
            continue;
        }
        // Past its last use of the lock, so the join cannot wait for us.
        (*it)->thread.join();
        dbx_abort_free((*it)->abort);
        it = m_retired.erase(it);
    }
}

void WFTransferLanes::postDone(quint64 id, const WFLaneResult &result) const {
    WFLanesDelegate *d = m_delegate;
    // Qt counts the references to a posted functor inside libQt6Core and may
    // free it on this lane's thread after the main thread has run it. The
    // record travels behind a shared pointer that the call holds a reference
    // of too, so that it is freed by whichever thread lets go last, after the
    // other's last use, through a count ThreadSanitizer sees.
    auto shared = std::make_shared<const WFLaneResult>(result);
    QMetaObject::invokeMethod(
        m_context,
        [d, id, shared] {
            const std::shared_ptr<const WFLaneResult> held = shared;
            d->laneJobDone(id, *held);
        },
        Qt::QueuedConnection);
}

void WFTransferLanes::jobStarting() {
    std::lock_guard<std::mutex> lock(m_shared->inhibitLock);
    if (m_shared->inhibiting.load())
        return;
    m_shared->inhibitor.pulse();
    m_shared->inhibiting.store(true);
}

void WFTransferLanes::jobEnded() {
    std::lock_guard<std::mutex> lock(m_shared->inhibitLock);
    if (!m_shared->inhibiting.load())
        return;
    {
        // Asked with the inhibitor's lock held, so that a job starting
        // meanwhile either is counted here or takes the inhibitor after us.
        std::lock_guard<std::mutex> queue(m_lock);
        if (m_running > 0 || !m_queue.empty())
            return;
    }
    m_shared->inhibitor.release();
    m_shared->inhibiting.store(false);
}

void WFTransferLanes::laneMain(Lane *lane) {
    WFBlockSigpipe();
    for (;;) {
        jobEnded(); // lets the inhibitor go when nothing is left to do
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || lane->retiring || !m_queue.empty(); });
            if (m_stopping || lane->retiring)
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            lane->job = job.id;
            lane->kind = job.job.kind;
            lane->cancelled.store(false);
            ++m_running;
        }
        jobStarting();
        runJob(*lane, job);
    }
    // A context of this session must not outlive the lane: its tokens are
    // wiped here.
    dbx_free(lane->ctx);
    lane->ctx = nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    lane->finished = true;
}

void WFTransferLanes::runJob(Lane &lane, const Job &job) {
    {
        WFLanesDelegate *d = m_delegate;
        const quint64 id = job.id;
        QMetaObject::invokeMethod(
            m_context, [d, id] { d->laneJobStarted(id); }, Qt::QueuedConnection);
    }
    if (lane.ctx && m_credentials->generation() != lane.generation) {
        // Signed out or signed in anew since: the old session's context goes.
        dbx_free(lane.ctx);
        lane.ctx = nullptr;
    }
    if (!lane.ctx) {
        lane.ctx = m_credentials->newContext(m_caPath, &lane.generation);
        dbx_set_abort(lane.ctx, lane.abort);
        dbx_set_gate(lane.ctx, m_shared->gate);
    }
    WFLaneResult result;
    if (!lane.ctx && m_caPath.empty()) {
        result = WFLaneFailed(job.job.kind, WFFailure::of(DBX_ERR_INTERNAL));
    } else {
        Reporter reporter(lane, job.id, m_delegate, m_context);
        dbx_set_wait_fn(lane.ctx, &Reporter::waiting, &reporter);
        result = WFRunLaneJob(lane.ctx, job.job, reporter);
        dbx_set_wait_fn(lane.ctx, nullptr, nullptr); // the reporter goes now
    }
    dbx_abort *spent = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        lane.job = 0;
        --m_running;
        // A cancel raised this lane's hook: the context pointing at it goes
        // first (its connections close through the hook), then the hook.
        if (lane.aborted && !m_stopping) {
            spent = lane.abort;
            lane.abort = dbx_abort_new();
            lane.aborted = false;
        }
    }
    if (spent) {
        dbx_free(lane.ctx);
        lane.ctx = nullptr;
        dbx_abort_free(spent);
    }
    postDone(job.id, result);
}
