// WFTransferQueue: the lanes' messages. A row runs, moves, waits and ends here;
// a file's end decides between done, failed, asking about a taken name and
// ending its batch.
#include "worker/WFTransferQueueImpl.h"

#include "client/dbx.h"
#include "model/WFText.h"
#include "worker/WFReachability.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <variant>

namespace {
// The text of the failure that ended the batch, for the rows it stopped.
QString endText(const WFTransferQueue::Batch &batch) {
    return batch.ended ? batch.ended->text : QString();
}
} // namespace

void WFTransferQueue::setRunning(Item &item) {
    if (item.stopping || item.finished())
        return;
    if (item.state != WFTransferState::Running) {
        account(item, -1);
        item.state = WFTransferState::Running;
        item.reason.clear();
        item.restartMeasure();
        account(item, 1);
    }
    if (!item.folder)
        m_running.insert(item.id);
}

void WFTransferQueue::laneJobStarted(quint64 job) {
    Item *item = itemOfJob(job);
    if (!item)
        return;
    setRunning(*item);
    showRow(*item);
    reportTotals();
}

void WFTransferQueue::laneJobProgress(quint64 job, qint64 done, qint64 total) {
    if (const auto fetch = m_fetches.constFind(job); fetch != m_fetches.cend()) {
        if (fetch->progress)
            fetch->progress(done, total);
        return;
    }
    Item *item = itemOfJob(job);
    // A folder's listing counts items, not bytes.
    if (!item || item->folder || total < 0)
        return;
    setRunning(*item);
    account(*item, -1);
    item->measure(done, total, m_rows->nowMs());
    account(*item, 1);
    showRow(*item);
    reportTotals();
}

void WFTransferQueue::laneJobWaiting(quint64 job, int seconds, WFLaneWait reason) {
    Item *item = itemOfJob(job);
    if (!item || item->stopping)
        return;
    account(*item, -1);
    item->state = WFTransferState::Waiting;
    // The lanes give the seconds left as of now: the countdown starts again.
    item->retrySeconds = seconds;
    item->waitStartMs = m_rows->nowMs();
    item->reason = reason == WFLaneWait::RateLimit
                       //% "the service asked to slow down"
                       ? WFText("panel.wait.ratelimit")
                       //% "the connection was interrupted"
                       : WFText("panel.wait.retry");
    account(*item, 1);
    // A connection that broke off may be a network gone: asked about.
    if (reason == WFLaneWait::Retry && m_reachability)
        m_reachability->requestFailed();
    // A waiting row moves nothing: its speed leaves the sum.
    m_running.remove(item->id);
    showRow(*item);
    reportTotals();
}

void WFTransferQueue::laneJobDone(quint64 job, const WFLaneResult &result) {
    if (m_fetches.contains(job)) {
        const Fetch fetch = m_fetches.take(job);
        if (fetch.done) {
            // Fetches are downloads, whose every end (a cancel in the queue
            // too) is a download's result.
            const auto *download = std::get_if<WFDownloadResult>(&result);
            fetch.done(download ? *download : WFDownloadResult{});
        }
        return;
    }
    Item *item = itemOfJob(job);
    m_itemOfJob.remove(job);
    if (!item)
        return;
    item->jobs.remove(job);
    if (item->folder)
        folderJobDone(*item, job, result);
    else if (const auto *download = std::get_if<WFDownloadResult>(&result))
        downloadDone(*item, *download);
    else if (const auto *upload = std::get_if<WFUploadResult>(&result))
        uploadDone(*item, *upload);
}

void WFTransferQueue::uploadDone(Item &item, const WFUploadResult &result) {
    // What arrived is shown in the folder without a listing.
    if (!result.failure)
        if (Batch *batch = batchOf(item))
            batch->arrived.append(result.entry);
    const WFTransferId id = item.id;
    // What an earlier run left at the service that no longer serves: the
    // file goes again from the start.
    if (result.failure && !result.failure->cancelled() && !result.failure->nameTaken() &&
        !result.failure->endsBatch() && startOver(item, WFText("transfer.over.session")))
        return;
    // A name taken hands back the content still at the service, for the answer.
    item.session = result.session;
    fileDone(item, result.failure, result.existing);
    // After the batch's outcome, so that what the update's owner says of it
    // is the last word.
    if (const UpdateDone done = m_updates.value(id))
        done(id, result);
}

void WFTransferQueue::downloadDone(Item &item, const WFDownloadResult &result) {
    if (!result.failure) {
        item.localFolder =
            result.localPath.isEmpty() ? item.dst : QFileInfo(result.localPath).absolutePath();
        item.localPath = result.localPath;
        // The size the body really had.
        fileDone(item, result.failure, result.existing, result.size);
        return;
    }
    const Batch *batch = batchOf(item);
    //% "the file changed at the service since: fetched again from the start"
    if (result.changed)
        item.staleRev = true; // whatever comes next looks the file up first
    if (result.changed && startOver(item, WFText("transfer.over.changed")))
        return;
    if (result.failure->code == DBX_ERR_HASH_MISMATCH &&
        //% "the part kept on this computer no longer matched: fetched again from the start"
        startOver(item, WFText("transfer.over.kept")))
        return;
    if (result.changed && !item.stopping && batch && !batch->cancelled) {
        item.staleRev = true;
        account(item, -1);
        item.bytesTotal = -1;
        account(item, 1);
        //% "the file was changed after the folder was listed; Retry fetches it as it is now"
        fail(item, WFFailure{result.failure->code, WFText("transfer.changed")});
        return;
    }
    fileDone(item, result.failure, result.existing);
}

void WFTransferQueue::fileDone(Item &item, const WFOptionalFailure &failure,
                               const std::optional<WFEntry> &existing, std::optional<qint64> size) {
    m_running.remove(item.id);
    Batch *batch = batchOf(item);
    // A commit stopped on its way may or may not have gone through: the
    // resumed row settles that.
    if (failure && (failure->cancelled() || failure->unconfirmed() || failure->networkLost()) &&
        item.pausing) {
        setPaused(item);
        return;
    }
    if (pauseForNetwork(item, failure))
        return;
    if (!failure) {
        account(item, -1);
        if (size)
            item.bytesTotal = *size;
        item.bytesDone = std::max<qint64>(item.bytesTotal, 0);
        account(item, 1);
        if (batch)
            ++batch->done;
        finishItem(item, WFTransferState::Done);
        return;
    }
    if (failure->cancelled() || item.stopping || !batch || batch->cancelled) {
        if (item.notTried && batch)
            finishItem(item, WFTransferState::Failed, endText(*batch));
        else if (failure->cancelled() || failure->nameTaken())
            finishItem(item, WFTransferState::Stopped);
        else
            fail(item, *failure); // it failed on its own before the stop took effect
        return;
    }
    if (failure->nameTaken()) {
        if (batch->ended) {
            item.notTried = true;
            finishItem(item, WFTransferState::Failed, endText(*batch));
        } else {
            conflict(item, existing);
        }
        return;
    }
    fail(item, *failure);
}

bool WFTransferQueue::endsBatch(Batch &batch, const WFFailure &failure) {
    if (!failure.endsBatch() || batch.ended || batch.cancelled)
        return false;
    batch.ended = failure;
    batch.reconnect = failure.refusedCredentials();
    return true;
}

void WFTransferQueue::fail(Item &item, const WFFailure &failure) {
    Batch *batch = batchOf(item);
    if (!batch) {
        finishItem(item, WFTransferState::Failed, failure.text);
        return;
    }
    const QString line = QStringLiteral("%1: %2").arg(item.label, failure.text);
    batch->failures.append(line);
    item.failureLines.append(line);
    if (endsBatch(*batch, failure))
        endBatch(*batch, item.id);
    finishItem(item, WFTransferState::Failed, failure.text);
}

void WFTransferQueue::finishItem(Item &item, WFTransferState state, const QString &reason) {
    if (item.finished())
        return;
    forgetEntry(item, state == WFTransferState::Done);
    item.pausing = false;
    account(item, -1);
    item.state = state;
    item.reason = reason;
    item.bytesPerSecond = 0;
    item.secondsLeft = -1;
    account(item, 1);
    m_running.remove(item.id);
    m_waiting.removeAll(item.id);
    showRow(item);
    if (m_asked == item.id)
        withdrawQuestion();
    if (Batch *batch = batchOf(item)) {
        --batch->open;
        checkBatch(batch->id);
    } else {
        reportTotals();
    }
}

void WFTransferQueue::endBatch(Batch &batch, WFTransferId except) {
    // The others would fail the same way: those still queued or running are
    // stopped and reported as not tried; one that finishes meanwhile counts.
    const QList<WFTransferId> ids = batch.items;
    const QString text = endText(batch);
    for (WFTransferId id : ids) {
        const auto it = m_items.find(id);
        if (id == except || it == m_items.end())
            continue;
        Item &item = *it->second;
        if (item.finished())
            continue;
        item.notTried = true;
        if (!item.jobs.isEmpty()) {
            item.stopping = true;
            for (quint64 job : std::as_const(item.jobs))
                m_lanes->cancel(job);
        } else {
            finishItem(item, WFTransferState::Failed, text);
        }
    }
}
