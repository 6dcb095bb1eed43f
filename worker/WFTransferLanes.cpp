// The lanes' pool: the queue, the lane threads, their contexts and abort
// hooks, what the contexts of a session share, cancelling and stopping, and
// the idle-sleep inhibitor. How a lane picks its work and runs it is in
// WFTransferLanesRun.cpp, the batches of uploads in WFTransferLanesCommit.cpp,
// the job bodies in WFLaneJobs.cpp, WFTransferLanesParts.cpp and
// WFTransferLanesUploads.cpp.
#include "worker/WFTransferLanes.h"

#include "worker/WFClock.h"
#include "worker/WFCredentials.h"
#include "worker/WFIdleInhibitor.h"
#include "worker/WFLanesImpl.h"

#include "client/dbx.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <memory>
#include <sys/time.h>

struct WFTransferLanes::Shared {
    Shared() : gate(dbx_gate_new()), rate(dbx_rate_new()) {}
    // Released after every lane context: the lanes have ended by then.
    ~Shared() {
        dbx_rate_free(rate);
        dbx_gate_free(gate);
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    // Every lane context points at them: a rate limit on one lane holds the
    // next request of all of them (the service counts per account), and the
    // speed limits hold for all transfers in flight together.
    dbx_gate *gate;
    dbx_rate *rate;
    // Held from the first job's start until no job is open or queued; taken
    // and released on lane threads (its D-Bus calls block), one at a time.
    std::mutex inhibitLock;
    WFIdleInhibitor inhibitor{std::chrono::milliseconds(0)};
    std::atomic<bool> inhibiting{false};
};

WFTransferLanes::Session::~Session() {
    dbx_share_free(curl);
    dbx_token_share_free(token);
}

namespace {

int clampLanes(int lanes) {
    return std::clamp(lanes, WFTransferLanes::kMinLanes, WFTransferLanes::kMaxLanes);
}

std::atomic<WFTransferLanes::ClockFn> testClock{nullptr};

WFLaneResult cancelledResult(WFLaneJobKind kind) {
    return WFLaneFailed(kind, WFFailure::of(DBX_ERR_CANCELLED));
}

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
      m_commitWait(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(std::clamp(options.commitWait, 0.0, 1e6)))),
      m_target(clampLanes(options.lanes)), m_shared(std::make_unique<Shared>()) {
    if (!options.caPath.isEmpty())
        m_caPath = QFile::encodeName(options.caPath).toStdString();
    setDownloadLimit(options.downloadLimit);
    setUploadLimit(options.uploadLimit);
    // libcurl is set up before any lane exists (a second call only counts up).
    static const int curlInit = dbx_global_init();
    (void)curlInit;
    static const bool registered = [] {
        qRegisterMetaType<WFUploadSession>();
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
        auto queued = std::make_shared<Job>(id, job, m_delegate, m_context);
        queued->place = placeOf != 0 && placeOf < id ? placeOf : id;
        const auto at =
            std::upper_bound(m_queue.begin(), m_queue.end(), queued->place,
                             [](quint64 p, const std::shared_ptr<Job> &j) { return p < j->place; });
        m_queue.insert(at, std::move(queued));
        if (job.kind == WFLaneJobKind::Upload)
            ++m_queuedUploads;
        reapRetired();
        ensureLanes();
    }
    m_wake.notify_all();
    return id;
}

void WFTransferLanes::cancelRunning(Lane &lane) {
    // Every request in flight and every wait of the lane ends now.
    lane.aborted = true;
    dbx_abort_raise(lane.abort);
}

void WFTransferLanes::cancel(quint64 id) {
    std::shared_ptr<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                         [id](const auto &j) { return j->id == id; });
        const auto ready = std::find_if(m_ready.begin(), m_ready.end(),
                                        [id](const Ready &r) { return r.job->id == id; });
        if (queued != m_queue.end()) {
            dropped = *queued;
            if (dropped->job.kind == WFLaneJobKind::Upload)
                --m_queuedUploads;
            m_queue.erase(queued);
        } else if (ready != m_ready.end()) {
            // Waiting for its batch: its session at the service simply expires.
            dropped = ready->job;
            m_ready.erase(ready);
            m_open.erase(id);
        } else if (const auto open = m_open.find(id); open != m_open.end()) {
            open->second->messages.cancel();
            for (auto *lanes : {&m_lanes, &m_retired})
                for (auto &lane : *lanes)
                    if (lane && lane->job == id)
                        cancelRunning(*lane);
        }
    }
    if (dropped)
        postDone(id, cancelledResult(dropped->job.kind));
    // An idle lane may have to let the inhibitor go, or send a batch now.
    m_wake.notify_all();
}

void WFTransferLanes::pause(quint64 id) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (const auto open = m_open.find(id); open != m_open.end())
            open->second->messages.keep();
    }
    cancel(id);
}

std::vector<std::shared_ptr<WFTransferLanes::Job>> WFTransferLanes::dropWaiting() {
    std::vector<std::shared_ptr<Job>> dropped(m_queue.begin(), m_queue.end());
    m_queue.clear();
    m_queuedUploads = 0;
    for (const Ready &r : m_ready) {
        dropped.push_back(r.job);
        m_open.erase(r.job->id);
    }
    m_ready.clear();
    // Every job a lane works on is told to stop; the caller raises the hooks
    // it means to.
    for (auto &open : m_open)
        open.second->messages.cancel();
    return dropped;
}

void WFTransferLanes::cancelAll() {
    std::vector<std::shared_ptr<Job>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped = dropWaiting();
        for (auto *lanes : {&m_lanes, &m_retired})
            for (auto &lane : *lanes)
                if (lane && lane->job != 0)
                    cancelRunning(*lane);
    }
    for (const auto &j : dropped)
        postDone(j->id, cancelledResult(j->job.kind));
    m_wake.notify_all();
}

void WFTransferLanes::stop(bool keep) {
    std::vector<std::shared_ptr<Job>> dropped;
    std::vector<std::unique_ptr<Lane>> lanes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        if (keep)
            for (auto &open : m_open)
                open.second->messages.keep();
        dropped = dropWaiting();
        for (auto *list : {&m_lanes, &m_retired}) {
            for (auto &lane : *list) {
                if (!lane)
                    continue;
                // Every request in flight and every wait of the lane ends now,
                // a batch on its way too, so the joins below are short.
                cancelRunning(*lane);
                lanes.push_back(std::move(lane));
            }
        }
        m_lanes.clear();
        m_retired.clear();
    }
    m_wake.notify_all();
    for (const auto &j : dropped)
        postDone(j->id, cancelledResult(j->job.kind));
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
    // Every lane finished what it ran: every job taken is done.
    m_open.clear();
    m_sending = 0;
    m_committing = false;
    m_session.reset();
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
            // It finishes what it runs first; then it ends.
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

void WFTransferLanes::setDownloadLimit(int kibPerSecond) {
    dbx_rate_set(m_shared->rate, DBX_RATE_DOWN, std::max(0, kibPerSecond));
}

void WFTransferLanes::setUploadLimit(int kibPerSecond) {
    dbx_rate_set(m_shared->rate, DBX_RATE_UP, std::max(0, kibPerSecond));
}

int WFTransferLanes::downloadLimit() const {
    return int(dbx_rate_get(m_shared->rate, DBX_RATE_DOWN));
}

int WFTransferLanes::uploadLimit() const {
    return int(dbx_rate_get(m_shared->rate, DBX_RATE_UP));
}

int WFTransferLanes::queuedCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_queue.size());
}

int WFTransferLanes::runningCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_open.size());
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

quint64 WFTransferLanes::connectionsForTesting() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_session ? quint64(dbx_share_connections(m_session->curl)) : 0;
}

int WFTransferLanes::requestsAtOnce() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_target;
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

void WFTransferLanes::prepare(Lane &lane) {
    if (lane.ctx && m_credentials->generation() != lane.generation) {
        // Signed out or signed in anew since: the old session's context goes.
        dbx_free(lane.ctx);
        lane.ctx = nullptr;
        lane.session.reset();
    }
    if (lane.ctx)
        return;
    lane.ctx = m_credentials->newContext(m_caPath, &lane.generation);
    if (!lane.ctx)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_session || m_session->generation < lane.generation) {
            // A new session: a token and a libcurl share of its own.
            auto session = std::make_shared<Session>();
            session->generation = lane.generation;
            session->token = dbx_token_share_new();
            session->curl = dbx_share_new();
            m_session = std::move(session);
        }
        // A context of an older session than the newest seen is dropped at
        // its next job; until then it shares nothing.
        if (m_session->generation == lane.generation)
            lane.session = m_session;
    }
    dbx_set_abort(lane.ctx, lane.abort);
    dbx_set_gate(lane.ctx, m_shared->gate);
    dbx_set_rate(lane.ctx, m_shared->rate);
    if (lane.session) {
        dbx_set_token_share(lane.ctx, lane.session->token);
        dbx_set_share(lane.ctx, lane.session->curl);
    }
}

void WFTransferLanes::renew(Lane &lane) {
    dbx_abort *spent = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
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
        lane.session.reset();
        dbx_abort_free(spent);
    }
}

void WFTransferLanes::finish(const std::shared_ptr<Job> &job, const WFLaneResult &result) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open.erase(job->id);
    }
    postDone(job->id, result);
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
        if (!m_open.empty() || !m_queue.empty())
            return;
    }
    m_shared->inhibitor.release();
    m_shared->inhibiting.store(false);
}
