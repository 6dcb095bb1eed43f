// The batches of uploads: an upload whose content is at the service waits
// here for its commit, which goes with up to 999 others in one
// upload_session/finish_batch_v2, one batch at a time (the service commits
// under one lock per account, and a batch takes it once). Each entry is
// answered as a single upload is.
#include "worker/WFLanesImpl.h"

#include "client/dbx.h"
#include "client/dbx_batch.h"
#include "client/dbx_list.h"
#include "model/WFText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One entry's outcome, as the batch told it.
struct Outcome {
    bool told = false;
    int code = DBX_ERR_INTERNAL;
    dbx_meta meta{};
    char message[sizeof(dbx_resp::message)] = "";
};

void outcome(void *user, size_t index, dbx_code code, const dbx_meta *meta, const char *message) {
    Outcome &o = (*static_cast<std::vector<Outcome> *>(user))[index];
    o.told = true;
    o.code = code;
    if (meta)
        o.meta = *meta;
    std::snprintf(o.message, sizeof o.message, "%s", message ? message : "");
}

// The seconds of the batch's waits, for every job in it.
struct BatchWaits {
    std::vector<WFLaneMessages *> jobs;
    static void waiting(void *user, int seconds, int reason) {
        for (WFLaneMessages *m : static_cast<BatchWaits *>(user)->jobs)
            WFLaneMessages::waiting(m, seconds, reason);
    }
};

WFFailure failureOf(const Outcome &o) {
    dbx_resp_guard r;
    std::snprintf(r.resp.message, sizeof r.resp.message, "%s", o.message);
    return WFFailure::of(o.code, &r.resp);
}

} // namespace

bool WFTransferLanes::commitDue() const {
    if (m_committing || m_ready.empty() || m_stopping)
        return false;
    // A lone upload, or the last of many, goes at once; while more are on
    // their way the batch fills, up to its limit or its longest wait.
    return m_ready.size() >= DBX_BATCH_MAX ||
           (m_sending == 0 && m_queuedUploads == 0 && m_batchHolds == 0) ||
           std::chrono::steady_clock::now() >= m_ready.front().since + m_commitWait;
}

void WFTransferLanes::holdBatches() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_batchHolds;
}

void WFTransferLanes::releaseBatches() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_batchHolds = std::max(0, m_batchHolds - 1);
    }
    m_wake.notify_all();
}

void WFTransferLanes::commitLater(const std::shared_ptr<Job> &job, const WFUploadSession &session,
                                  const QString &remote, int mode) {
    bool cancelled;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (job->sending) {
            job->sending = false;
            --m_sending;
        }
        cancelled = job->messages.cancelled() || m_stopping;
        if (cancelled) {
            m_open.erase(job->id);
        } else {
            Ready r;
            r.job = job;
            r.session = session;
            r.remote = remote.toUtf8();
            r.mode = mode;
            r.since = std::chrono::steady_clock::now();
            m_ready.push_back(std::move(r));
        }
    }
    if (cancelled)
        postDone(job->id, WFLaneFailed(WFLaneJobKind::Upload, WFFailure::of(DBX_ERR_CANCELLED)));
    m_wake.notify_all();
}

void WFTransferLanes::runCommit(Lane &lane, std::vector<Ready> batch) {
    prepare(lane);
    const size_t n = batch.size();
    std::vector<QByteArray> ids(n), hashes(n);
    std::vector<dbx_batch_entry> entries(n);
    BatchWaits waits;
    for (size_t i = 0; i < n; ++i) {
        const Ready &r = batch[i];
        ids[i] = r.session.id.toUtf8();
        hashes[i] = r.session.contentHash.toLatin1();
        entries[i].session_id = ids[i].constData();
        entries[i].size = double(r.session.size);
        entries[i].computed = hashes[i].constData();
        entries[i].remote_path = r.remote.constData();
        entries[i].mode = r.mode;
        entries[i].mtime = time_t(r.session.modified);
        waits.jobs.push_back(&r.job->messages);
    }
    // What the journal holds of these uploads (their sessions) is on disk
    // before they are committed: a crash during the batch then finds them.
    WFLanesDelegate *d = m_delegate;
    WFRunOnContext(
        m_context, [d] { d->laneCommitting(); },
        [this] {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_stopping;
        });
    std::vector<Outcome> outcomes(n);
    dbx_resp_guard whole;
    int rc = DBX_ERR_AUTH;
    if (lane.ctx) {
        dbx_set_wait_fn(lane.ctx, &BatchWaits::waiting, &waits);
        rc = dbx_batch_finish(lane.ctx, entries.data(), n, outcome, &outcomes, &whole.resp);
        dbx_set_wait_fn(lane.ctx, nullptr, nullptr);
    }
    std::vector<WFUploadResult> results(n);
    for (size_t i = 0; i < n; ++i) {
        Outcome &o = outcomes[i];
        if (!o.told) { // the batch could not be sent at all
            o.code = rc == DBX_OK ? DBX_ERR_INTERNAL : rc;
            std::snprintf(o.message, sizeof o.message, "%s", whole.resp.message);
        }
        WFUploadResult &res = results[i];
        if (o.code == DBX_OK) {
            res.entry = WFLaneEntryOf(o.meta);
            res.contentHash = QString::fromLatin1(o.meta.content_hash);
            continue;
        }
        res.failure =
            !lane.ctx ? WFFailure{DBX_ERR_AUTH, WFText("status.disconnected")} : failureOf(o);
        if (o.code == DBX_ERR_EXISTS) {
            // What is in the way, for the question; the content stays at the
            // service for the answer.
            const WFEntry there = WFLaneRemoteEntry(lane.ctx, batch[i].remote.constData());
            if (!there.name().isEmpty())
                res.existing = there;
            res.session = batch[i].session;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_committing = false;
    }
    renew(lane);
    for (size_t i = 0; i < n; ++i)
        finish(batch[i].job, results[i]);
    m_wake.notify_all();
}
