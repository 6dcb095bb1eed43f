// WFTransfer: the lanes' messages. A row runs, moves, waits and ends here;
// a file's end decides between done, failed, asking about a taken name and
// ending its batch.
#include "ui/WFTransferImpl.h"

#include "client/dbx.h"
#include "model/WFText.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {
// Shortest stretch over which a row's speed is measured; shorter ones say
// more about the lanes' reporting than about the connection.
constexpr qint64 kSpeedSampleMs = 500;
// Weight of the newest stretch in a row's smoothed speed.
constexpr double kSpeedWeight = 0.4;
} // namespace

void WFTransfer::setRunning(Item &item) {
    if (item.stopping || WFTransferListModel::isFinished(item.state))
        return;
    if (item.state != WFTransferState::Running) {
        account(item, -1);
        item.state = WFTransferState::Running;
        item.reason.clear();
        item.sampleMs = -1;
        account(item, 1);
    }
    if (!item.folder)
        m_running.insert(item.id);
}

void WFTransfer::laneJobStarted(quint64 job) {
    Item *item = itemOfJob(job);
    if (!item)
        return;
    setRunning(*item);
    showRow(*item);
    reportTotals();
}

void WFTransfer::laneJobProgress(quint64 job, qint64 done, qint64 total) {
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
    item->done = done;
    item->total = total;
    account(*item, 1);
    const qint64 now = nowMs();
    if (item->sampleMs < 0) {
        item->sampleMs = now;
        item->sampleBytes = done;
    } else if (now - item->sampleMs >= kSpeedSampleMs) {
        const double rate =
            double(done - item->sampleBytes) * 1000.0 / double(now - item->sampleMs);
        item->speed = item->speed > 0 ? (1 - kSpeedWeight) * item->speed + kSpeedWeight * rate
                                      : std::max(rate, 0.0);
        item->sampleMs = now;
        item->sampleBytes = done;
    }
    showRow(*item);
    reportTotals();
}

void WFTransfer::laneJobWaiting(quint64 job, int seconds, WFLaneWait reason) {
    Item *item = itemOfJob(job);
    if (!item || item->stopping)
        return;
    account(*item, -1);
    item->state = WFTransferState::Waiting;
    item->retrySeconds = seconds;
    item->reason = reason == WFLaneWait::RateLimit
                       //% "the service asked to slow down"
                       ? WFText("panel.wait.ratelimit")
                       //% "the connection was interrupted"
                       : WFText("panel.wait.retry");
    account(*item, 1);
    // A waiting row moves nothing: its speed leaves the sum.
    m_running.remove(item->id);
    showRow(*item);
    reportTotals();
}

void WFTransfer::laneJobDone(quint64 job, const QVariantMap &result) {
    if (m_fetches.contains(job)) {
        const Fetch fetch = m_fetches.take(job);
        if (fetch.done)
            fetch.done(result);
        return;
    }
    Item *item = itemOfJob(job);
    m_itemOfJob.remove(job);
    if (!item)
        return;
    item->jobs.remove(job);
    if (item->folder)
        folderJobDone(*item, job, result);
    else
        fileDone(*item, result);
}

void WFTransfer::fileDone(Item &item, const QVariantMap &result) {
    m_running.remove(item.id);
    Batch *batch = batchOf(item);
    if (!result.contains(WFErrorKey)) {
        account(item, -1);
        if (result.contains(WFSizeKey))
            item.total = result.value(WFSizeKey).toLongLong();
        item.done = std::max<qint64>(item.total, 0);
        account(item, 1);
        if (!item.upload) {
            const QString path = result.value(WFPathKey).toString();
            item.localFolder = path.isEmpty() ? item.dst : QFileInfo(path).absolutePath();
        }
        if (batch && item.upload && result.contains(WFEntryKey))
            batch->arrived.append(result.value(WFEntryKey).value<WFEntry>());
        if (batch)
            ++batch->done;
        finishItem(item, WFTransferState::Done);
        return;
    }
    const int status = result.value(WFStatusKey).toInt();
    const QString text = result.value(WFErrorKey).toString();
    if (status == DBX_ERR_CANCELLED || item.stopping || !batch || batch->cancelled) {
        if (item.notTried && batch)
            finishItem(item, WFTransferState::Failed, batch->endText);
        else if (status == DBX_ERR_CANCELLED || status == DBX_ERR_EXISTS)
            finishItem(item, WFTransferState::Stopped);
        else
            fail(item, status, text); // it failed on its own before the stop took effect
        return;
    }
    if (status == DBX_ERR_CONFLICT && result.value(WFChangedKey).toBool()) {
        item.staleRev = true;
        account(item, -1);
        item.total = -1;
        account(item, 1);
        //% "the file was changed after the folder was listed; Retry fetches it as it is now"
        fail(item, status, WFText("transfer.changed"));
        return;
    }
    if (status == DBX_ERR_EXISTS) {
        if (batch->endStatus) {
            item.notTried = true;
            finishItem(item, WFTransferState::Failed, batch->endText);
        } else {
            conflict(item, result);
        }
        return;
    }
    fail(item, status, text);
}

void WFTransfer::fail(Item &item, int status, const QString &text) {
    Batch *batch = batchOf(item);
    if (!batch) {
        finishItem(item, WFTransferState::Failed, text);
        return;
    }
    const QString line = QStringLiteral("%1: %2").arg(item.label, text);
    batch->failures.append(line);
    item.failureLines.append(line);
    if (dbx_code_ends_batch(static_cast<dbx_code>(status)) && !batch->endStatus &&
        !batch->cancelled) {
        batch->endStatus = status;
        batch->endText = text;
        batch->reconnect = status == DBX_ERR_AUTH;
        endBatch(*batch, item.id);
    }
    finishItem(item, WFTransferState::Failed, text);
}

void WFTransfer::finishItem(Item &item, WFTransferState state, const QString &reason) {
    if (WFTransferListModel::isFinished(item.state))
        return;
    account(item, -1);
    item.state = state;
    item.reason = reason;
    item.speed = 0;
    account(item, 1);
    m_running.remove(item.id);
    m_questions.removeAll(item.id);
    showRow(item);
    if (m_question && m_questionItem == item.id)
        m_question->reject(); // its answer finds the row finished and does nothing
    if (Batch *batch = batchOf(item)) {
        --batch->open;
        checkBatch(batch->id);
    } else {
        reportTotals();
    }
}

void WFTransfer::endBatch(Batch &batch, WFTransferId except) {
    // The others would fail the same way: those still queued or running are
    // stopped and reported as not tried; one that finishes meanwhile counts.
    const QList<WFTransferId> ids = batch.items;
    const QString text = batch.endText;
    for (WFTransferId id : ids) {
        const auto it = m_items.find(id);
        if (id == except || it == m_items.end())
            continue;
        Item &item = *it->second;
        if (WFTransferListModel::isFinished(item.state))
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
