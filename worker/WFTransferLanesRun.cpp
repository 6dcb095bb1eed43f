// How a lane picks its work and runs it: a batch of uploads that is due
// first, then a step of a running job that its lane spread over the lanes
// (the parts of a big file), then the next job of the queue. A job's
// messages to the delegate come from here too.
#include "worker/WFLanesImpl.h"

#include "worker/WFClock.h"
#include "worker/WFNetThread.h"

#include "client/dbx.h"
#include "client/dbx_batch.h"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <mutex>

// What a job's body may ask of the pool: everything through the lane that
// runs the job.
struct WFTransferLanes::Crew : WFLaneCrew {
    Crew(WFTransferLanes &lanes, Lane &lane, std::shared_ptr<Job> job)
        : m_lanes(lanes), m_lane(lane), m_job(std::move(job)) {}
    int requestsAtOnce() const override { return m_lanes.requestsAtOnce(); }
    void fanOut(int count, int cap, const std::function<void(dbx_ctx *, int)> &step) override {
        m_lanes.fanOut(m_lane, m_job, count, cap, step);
    }
    void commitLater(const WFUploadSession &session, const QString &remote, int mode) override {
        m_lanes.commitLater(m_job, session, remote, mode);
    }

private:
    WFTransferLanes &m_lanes;
    Lane &m_lane;
    std::shared_ptr<Job> m_job;
};

void WFLaneMessages::waiting(void *user, int seconds, int reason) {
    auto *self = static_cast<WFLaneMessages *>(user);
    WFLanesDelegate *d = self->m_delegate;
    const quint64 id = self->m_id;
    const WFLaneWait why =
        reason == DBX_WAIT_RATE_LIMIT ? WFLaneWait::RateLimit : WFLaneWait::Retry;
    QMetaObject::invokeMethod(
        self->m_context, [d, id, seconds, why] { d->laneJobWaiting(id, seconds, why); },
        Qt::QueuedConnection);
}

void WFLaneMessages::progress(qint64 done, qint64 total) {
    {
        // Several lanes report the parts of one file: one throttle for all.
        std::lock_guard<std::mutex> lock(m_lock);
        const double now = WFWallClock();
        // A clock set back reports at once instead of waiting for it to
        // catch up.
        if (m_reported && now - m_last < 0.33 && now >= m_last)
            return;
        m_reported = true;
        m_last = now;
    }
    WFLanesDelegate *d = m_delegate;
    const quint64 id = m_id;
    QMetaObject::invokeMethod(
        m_context, [d, id, done, total] { d->laneJobProgress(id, done, total); },
        Qt::QueuedConnection);
}

void WFRunOnContext(QObject *context, std::function<void()> fn,
                    const std::function<bool()> &giveUp) {
    struct Ran {
        std::mutex lock;
        std::condition_variable done;
        bool ran = false;
    };
    // Shared, as postDone's record is: the call may be freed on either thread.
    auto ran = std::make_shared<Ran>();
    auto call = std::make_shared<std::function<void()>>(std::move(fn));
    QMetaObject::invokeMethod(
        context,
        [ran, call] {
            (*call)();
            std::lock_guard<std::mutex> lock(ran->lock);
            ran->ran = true;
            ran->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(ran->lock);
    while (!ran->ran) {
        if (ran->done.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::timeout &&
            giveUp())
            return;
    }
}

void WFLaneMessages::note(const WFLaneNote &note, bool wait) {
    WFLanesDelegate *d = m_delegate;
    const quint64 id = m_id;
    auto call = [d, id, note] { d->laneJobNote(id, note); };
    if (wait)
        WFRunOnContext(m_context, call, [this] { return cancelled(); });
    else
        QMetaObject::invokeMethod(m_context, call, Qt::QueuedConnection);
}

WFTransferLanes::Fan *WFTransferLanes::openFan() const {
    for (Fan *fan : m_fans)
        if (fan->running < fan->cap)
            return fan;
    return nullptr;
}

void WFTransferLanes::laneMain(Lane *lane) {
    WFBlockSigpipe();
    for (;;) {
        jobEnded(); // lets the inhibitor go when nothing is left to do
        std::shared_ptr<Job> job;
        Fan *fan = nullptr;
        int step = -1;
        std::vector<Ready> batch;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            for (;;) {
                if (m_stopping || lane->retiring)
                    break;
                if (commitDue()) {
                    const size_t n = std::min<size_t>(m_ready.size(), DBX_BATCH_MAX);
                    batch.assign(std::make_move_iterator(m_ready.begin()),
                                 std::make_move_iterator(m_ready.begin() + ptrdiff_t(n)));
                    m_ready.erase(m_ready.begin(), m_ready.begin() + ptrdiff_t(n));
                    m_committing = true;
                    break;
                }
                if ((fan = openFan())) {
                    step = fan->next++;
                    ++fan->running;
                    if (fan->next == fan->count)
                        m_fans.remove(fan);
                    lane->job = fan->job->id;
                    break;
                }
                if (!m_queue.empty()) {
                    job = std::move(m_queue.front());
                    m_queue.pop_front();
                    if (job->job.kind == WFLaneJobKind::Upload) {
                        --m_queuedUploads;
                        ++m_sending;
                        job->sending = true;
                    }
                    m_open.emplace(job->id, job);
                    lane->job = job->id;
                    break;
                }
                // Uploads ready but held for others to join them: a batch
                // goes once the first has waited long enough.
                if (!m_ready.empty() && !m_committing)
                    m_wake.wait_until(lock, m_ready.front().since + m_commitWait);
                else
                    m_wake.wait(lock);
            }
            if (!job && !fan && batch.empty())
                break;
        }
        if (!batch.empty()) {
            runCommit(*lane, std::move(batch));
        } else if (fan) {
            runFanStep(*lane, *fan, step);
        } else {
            jobStarting();
            runJob(*lane, job);
        }
    }
    // A context of this session must not outlive the lane: its tokens are
    // wiped here.
    dbx_free(lane->ctx);
    lane->ctx = nullptr;
    lane->session.reset();
    std::lock_guard<std::mutex> lock(m_lock);
    lane->finished = true;
}

void WFTransferLanes::runJob(Lane &lane, const std::shared_ptr<Job> &job) {
    {
        WFLanesDelegate *d = m_delegate;
        const quint64 id = job->id;
        QMetaObject::invokeMethod(
            m_context, [d, id] { d->laneJobStarted(id); }, Qt::QueuedConnection);
    }
    prepare(lane);
    std::optional<WFLaneResult> result;
    if (!lane.ctx && m_caPath.empty()) {
        result = WFLaneFailed(job->job.kind, WFFailure::of(DBX_ERR_INTERNAL));
    } else {
        Crew crew(*this, lane, job);
        dbx_set_wait_fn(lane.ctx, &WFLaneMessages::waiting, &job->messages);
        result = WFRunLaneJob(lane.ctx, job->job, job->messages, crew);
        dbx_set_wait_fn(lane.ctx, nullptr, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        lane.job = 0;
        if (job->sending) { // it ended before its content was ready
            job->sending = false;
            --m_sending;
        }
    }
    renew(lane);
    if (result)
        finish(job, *result);
    // No upload on its way any more may make a batch due.
    m_wake.notify_all();
}

void WFTransferLanes::fanOut(Lane &lane, const std::shared_ptr<Job> &job, int count, int cap,
                             const std::function<void(dbx_ctx *, int)> &step) {
    Fan fan;
    fan.job = job;
    fan.step = &step;
    fan.count = count;
    fan.cap = std::max(1, cap);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (count > 0)
            m_fans.push_back(&fan);
    }
    m_wake.notify_all();
    for (;;) {
        int index;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // This lane runs every step no other lane has taken, so it never
            // waits for a step that nobody runs.
            m_wake.wait(lock, [&] {
                return fan.next >= fan.count ? fan.running == 0 : fan.running < fan.cap;
            });
            if (fan.next >= fan.count)
                return; // every step ended: no lane holds the fan any more
            index = fan.next++;
            ++fan.running;
            if (fan.next == fan.count)
                m_fans.remove(&fan);
        }
        step(lane.ctx, index);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            --fan.running;
        }
        m_wake.notify_all();
    }
}

void WFTransferLanes::runFanStep(Lane &lane, Fan &fan, int index) {
    // The fan lives while a step of it runs: everything it gives is read
    // before this lane's step is counted off.
    const std::shared_ptr<Job> job = fan.job;
    const std::function<void(dbx_ctx *, int)> &step = *fan.step;
    prepare(lane);
    dbx_set_wait_fn(lane.ctx, &WFLaneMessages::waiting, &job->messages);
    step(lane.ctx, index);
    dbx_set_wait_fn(lane.ctx, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        --fan.running; // the last use of the fan
        lane.job = 0;
    }
    renew(lane);
    m_wake.notify_all();
}
