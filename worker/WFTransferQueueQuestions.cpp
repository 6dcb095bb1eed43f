// WFTransferQueue: names taken. Files whose name is taken wait in one queue
// and are asked about one at a time while the other lanes go on; "Apply to
// all" answers the rest of the file's batch the same way.
#include "worker/WFTransferQueueImpl.h"

#include "client/dbx_transfer.h"

#include <QFileInfo>
#include <QMetaObject>

namespace {

// The local file being uploaded as an entry (its name, size and modified
// time), as it is when the question comes.
WFEntry localSide(const QString &path) {
    const QFileInfo info(path);
    const QByteArray name = info.fileName().toUtf8();
    const QByteArray display = path.toUtf8();
    const QDateTime when = info.lastModified();
    const QByteArray stamp =
        when.isValid() ? when.toUTC().toString(Qt::ISODate).toUtf8() : QByteArray();
    WFEntryRecord record;
    record.name = name.constData();
    record.pathDisplay = display.constData();
    record.serverModified = stamp.isEmpty() ? nullptr : stamp.constData();
    record.size = double(info.size());
    return WFEntry::fromRecord(record);
}

} // namespace

void WFTransferQueue::conflict(Item &item, const std::optional<WFEntry> &existing) {
    item.existing = existing;
    Batch *batch = batchOf(item);
    if (batch && batch->applyAll) {
        apply(item, *batch->applyAll);
        return;
    }
    account(item, -1);
    item.state = WFTransferState::Asking;
    item.reason.clear();
    account(item, 1);
    showRow(item);
    m_waiting.append(item.id);
    reportTotals();
    askNext();
}

WFConflict WFTransferQueue::conflictOf(const Item &item) const {
    WFConflict c;
    c.id = item.id;
    c.name = item.name;
    c.upload = item.isUpload();
    c.source = item.isUpload() ? localSide(item.src) : item.entry;
    c.existing = item.existing;
    const auto batch = m_batches.find(item.batch);
    c.applyAllOffered = batch != m_batches.end() && batch->second->files > 1;
    return c;
}

void WFTransferQueue::askNext() {
    while (!m_asked && !m_waiting.isEmpty()) {
        // Another sheet on the window goes first; askNext() comes again when
        // it has gone.
        if (m_questions && !m_questions->mayAsk())
            return;
        const auto it = m_items.find(m_waiting.takeFirst());
        if (it == m_items.end() || it->second->state != WFTransferState::Asking)
            continue;
        Item &item = *it->second;
        const Batch *batch = batchOf(item);
        if (!batch)
            continue;
        if (batch->applyAll) {
            apply(item, *batch->applyAll);
        } else if (!m_questions) {
            apply(item, WFConflictChoice::Stop); // no one to ask
        } else {
            m_asked = item.id;
            m_questions->askConflict(conflictOf(item));
        }
    }
}

void WFTransferQueue::withdrawQuestion() {
    if (!m_asked)
        return;
    const WFTransferId id = m_asked;
    m_asked = 0;
    if (m_questions)
        m_questions->withdrawConflict(id);
    // The next question once this one is gone.
    QMetaObject::invokeMethod(this, &WFTransferQueue::askNext, Qt::QueuedConnection);
}

void WFTransferQueue::answer(WFTransferId id, WFConflictChoice choice, bool toAll) {
    if (id == 0 || id != m_asked)
        return; // withdrawn, or never asked
    m_asked = 0;
    // The next question once this one is gone from the screen.
    QMetaObject::invokeMethod(this, &WFTransferQueue::askNext, Qt::QueuedConnection);
    const auto it = m_items.find(id);
    // A row stopped while it was asked about has nothing left to answer.
    if (it == m_items.end() || it->second->state != WFTransferState::Asking)
        return;
    Item &item = *it->second;
    Batch *batch = batchOf(item);
    if (!batch)
        return;
    const quint64 batchId = batch->id;
    if (choice == WFConflictChoice::Stop) {
        stopBatch(batchId);
        return;
    }
    if (toAll)
        batch->applyAll = choice;
    apply(item, choice);
    if (!toAll)
        return;
    // The files of the batch that already wait for a question take the same
    // answer now.
    const QList<WFTransferId> waiting = m_waiting;
    for (WFTransferId other : waiting) {
        const auto found = m_items.find(other);
        if (found != m_items.end() && found->second->batch == batchId &&
            found->second->state == WFTransferState::Asking)
            apply(*found->second, choice);
    }
}

void WFTransferQueue::apply(Item &item, WFConflictChoice choice) {
    m_waiting.removeAll(item.id);
    switch (choice) {
    case WFConflictChoice::KeepBoth:
    case WFConflictChoice::Replace:
        account(item, -1);
        item.conflict =
            choice == WFConflictChoice::KeepBoth ? DBX_CONFLICT_KEEP_BOTH : DBX_CONFLICT_REPLACE;
        item.state = WFTransferState::Queued;
        item.existing.reset();
        account(item, 1);
        showRow(item);
        // It had its turn already: it goes ahead of the files queued after it.
        send(item, true);
        reportTotals();
        break;
    case WFConflictChoice::Skip:
        finishItem(item, WFTransferState::Skipped);
        break;
    case WFConflictChoice::Stop:
        stopBatch(item.batch);
        break;
    }
}
