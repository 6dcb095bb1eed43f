// WFTransferQueue: batches, rows, stopping and retrying, and the totals. The
// lanes' messages are in WFTransferQueueResults.cpp, folders in
// WFTransferQueueFolders.cpp, names taken in WFTransferQueueQuestions.cpp.
#include "worker/WFTransferQueueImpl.h"

#include "client/dbx_transfer.h"
#include "model/WFText.h"
#include "worker/WFCredentials.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

WFTransferQueue::WFTransferQueue(WFTransferDelegate *delegate, WFTransferQuestions *questions,
                                 std::shared_ptr<WFCredentials> credentials, const QString &caPath,
                                 int lanes, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_questions(questions),
      m_rows(new WFTransferRows(this)), m_receiver(std::make_unique<Receiver>(this)) {
    // The lanes post every message on the thread of this object (the main
    // thread), with it as their context.
    WFLanesOptions options;
    options.caPath = caPath;
    options.lanes = lanes;
    m_lanes =
        std::make_unique<WFTransferLanes>(std::move(credentials), m_receiver.get(), this, options);
    // Rows cleared from the rows take their work along.
    connect(m_rows, &WFTransferRows::rowsAboutToBeRemoved, this,
            [this](int first, int last) { forgetRows(first, last); });
}

WFTransferQueue::~WFTransferQueue() {
    // The lanes' threads report to this object: they end first. What they
    // post meanwhile dies with it.
    m_lanes->stop();
    m_lanes.reset();
}

void WFTransferQueue::setClockForTesting(std::function<qint64()> nowMs) {
    m_rows->setClockForTesting(std::move(nowMs));
}

void WFTransferQueue::setLaneCount(int lanes) {
    m_lanes->setLaneCount(lanes);
}

int WFTransferQueue::laneCount() const {
    return m_lanes->laneCount();
}

void WFTransferQueue::setDownloadLimit(int kibPerSecond) {
    m_lanes->setDownloadLimit(kibPerSecond);
}

void WFTransferQueue::setUploadLimit(int kibPerSecond) {
    m_lanes->setUploadLimit(kibPerSecond);
}

int WFTransferQueue::downloadLimit() const {
    return m_lanes->downloadLimit();
}

int WFTransferQueue::uploadLimit() const {
    return m_lanes->uploadLimit();
}

int WFTransferQueue::laneThreadsForTesting() const {
    return m_lanes->threadCountForTesting();
}

// --- Rows and batches -------------------------------------------------------

WFTransferQueue::Batch &WFTransferQueue::newBatch(bool upload) {
    auto batch = std::make_unique<Batch>();
    batch->id = m_nextBatch++;
    batch->upload = upload;
    Batch &ref = *batch;
    m_batches.emplace(ref.id, std::move(batch));
    return ref;
}

WFTransferQueue::Item &WFTransferQueue::newItem(Batch &batch, bool folder) {
    auto item = std::make_shared<Item>();
    item->id = m_nextItem++;
    item->batch = batch.id;
    item->direction = batch.upload ? WFTransferDirection::Upload : WFTransferDirection::Download;
    item->folder = folder;
    batch.items.append(item->id);
    ++batch.open;
    if (!folder)
        ++batch.files;
    Item &ref = *item;
    m_items.emplace(ref.id, std::move(item));
    return ref;
}

WFTransferQueue::Item *WFTransferQueue::itemOfJob(quint64 job) {
    const auto it = m_itemOfJob.constFind(job);
    if (it == m_itemOfJob.cend())
        return nullptr;
    const auto item = m_items.find(it.value());
    return item == m_items.end() ? nullptr : item->second.get();
}

WFTransferQueue::Batch *WFTransferQueue::batchOf(const Item &item) {
    const auto it = m_batches.find(item.batch);
    return it == m_batches.end() ? nullptr : it->second.get();
}

void WFTransferQueue::startItems(const QList<WFTransferId> &ids) {
    QList<WFTransferRows::Record> records;
    records.reserve(ids.size());
    for (WFTransferId id : ids)
        if (const auto it = m_items.find(id); it != m_items.end())
            records.append(it->second);
    m_rows->add(records);
    // Every file is in the journal on disk before its first byte goes.
    for (WFTransferId id : ids)
        record(*m_items.at(id));
    if (m_journal && !m_account.isEmpty())
        m_journal->flush();
    for (WFTransferId id : ids) {
        Item &item = *m_items.at(id);
        account(item, 1);
        send(item);
    }
}

void WFTransferQueue::showRow(const Item &item) {
    m_rows->changed(item.id);
}

// Adds (sign 1) or takes away (sign -1) what a file row gives the totals:
// every file counts once, a finished one among the files done; bytes count
// for rows under way and done ones, so that the time left leaves out what
// will never move.
void WFTransferQueue::account(Item &item, int sign) {
    if (item.folder || item.inTotals == (sign > 0))
        return;
    item.inTotals = sign > 0;
    const bool finished = item.finished();
    m_totals.filesTotal += sign;
    if (finished)
        m_totals.filesDone += sign;
    if (!finished || item.state == WFTransferState::Done) {
        m_totals.bytesTotal += sign * std::max<qint64>(item.bytesTotal, 0);
        m_totals.bytesDone += sign * item.bytesDone;
    }
}

WFTransferTotals WFTransferQueue::totals() const {
    WFTransferTotals t = m_totals;
    double speed = 0;
    for (WFTransferId id : m_running)
        if (const auto it = m_items.find(id); it != m_items.end())
            speed += it->second->bytesPerSecond;
    t.bytesPerSecond = speed;
    t.secondsLeft = speed > 0 && t.bytesTotal >= t.bytesDone
                        ? qint64(std::llround(double(t.bytesTotal - t.bytesDone) / speed))
                        : -1;
    return t;
}

void WFTransferQueue::reportTotals() {
    if (m_delegate)
        m_delegate->transferTotals(totals());
}

void WFTransferQueue::send(Item &item, bool keepPlace) {
    if (item.folder) {
        sendFolder(item);
        return;
    }
    if (item.isUpload()) {
        WFLaneJob job;
        job.kind = WFLaneJobKind::Upload;
        job.src = item.src;
        job.dst = item.dst;
        job.conflict = item.conflict;
        job.rev = item.rev;
        // The content of a name that was taken is still at the service: the
        // answer commits it without sending it again.
        job.session = std::exchange(item.session, WFUploadSession());
        record(item);
        resumeInto(item, job);
        enqueue(item, job, keepPlace);
    } else {
        WFLaneJob job = WFLaneJob::download(item.entry, item.dst, item.conflict);
        job.tree = item.tree;
        job.treeFolder = item.treeFolder;
        if (item.staleRev) {
            job.size = -1;
            job.rev.clear();
        }
        record(item);
        resumeInto(item, job);
        enqueue(item, job, keepPlace);
    }
}

quint64 WFTransferQueue::enqueue(Item &item, const WFLaneJob &job, bool keepPlace) {
    if (!m_holdingBatches) {
        // Everything queued in this turn of the event loop (a command's
        // files, a folder's, answers to all) may join one batch of commits:
        // none goes out before the turn is over.
        m_holdingBatches = true;
        m_lanes->holdBatches();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_holdingBatches = false;
                m_lanes->releaseBatches();
            },
            Qt::QueuedConnection);
    }
    const quint64 id = m_lanes->enqueue(job, keepPlace ? item.place : 0);
    if (!keepPlace || item.place == 0)
        item.place = id;
    m_itemOfJob.insert(id, item.id);
    item.jobs.insert(id);
    return id;
}

void WFTransferQueue::upload(const QStringList &paths, const QString &folder) {
    if (paths.isEmpty())
        return;
    Batch &batch = newBatch(true);
    QList<WFTransferId> ids;
    for (const QString &given : paths) {
        const QString path = QDir::cleanPath(given);
        const QFileInfo info(path);
        // A link to a folder goes as a file: the lanes refuse it on their own,
        // and a loop of links is never walked.
        Item &item = newItem(batch, info.isDir() && !info.isSymLink());
        item.name = info.fileName();
        item.label = item.name;
        item.src = path;
        item.dst = folder + QLatin1Char('/');
        item.destination = folder.isEmpty() ? QStringLiteral("/") : folder;
        if (!item.folder && info.isFile())
            item.bytesTotal = info.size();
        ids.append(item.id);
    }
    startItems(ids);
    reportTotals();
}

WFTransferId WFTransferQueue::update(const QString &local, const QString &remote,
                                     const QString &rev, UpdateDone done) {
    Batch &batch = newBatch(true);
    Item &item = newItem(batch, false);
    item.name = remote.section(QLatin1Char('/'), -1);
    item.label = item.name;
    item.src = QDir::cleanPath(local);
    item.dst = remote;
    item.conflict = DBX_CONFLICT_UPDATE;
    item.rev = rev;
    const QFileInfo info(item.src);
    if (info.isFile())
        item.bytesTotal = info.size();
    const WFTransferId id = item.id;
    m_updates.insert(id, std::move(done));
    startItems({id});
    reportTotals();
    return id;
}

void WFTransferQueue::download(const WFEntryList &entries, const QString &folder) {
    if (entries.isEmpty())
        return;
    Batch &batch = newBatch(false);
    QList<WFTransferId> ids;
    for (const WFEntry &entry : entries) {
        Item &item = newItem(batch, entry.isFolder());
        item.name = entry.name();
        item.label = item.name;
        item.src = entry.path();
        item.dst = folder;
        item.destination = folder;
        item.entry = entry;
        if (!item.folder && entry.hasRev())
            item.bytesTotal = qint64(entry.size());
        ids.append(item.id);
    }
    startItems(ids);
    reportTotals();
}

quint64 WFTransferQueue::fetch(const WFEntry &entry, const QString &folder, FetchDone done,
                               FetchProgress progress) {
    const quint64 job = m_lanes->enqueue(WFLaneJob::download(entry, folder));
    m_fetches.insert(job, Fetch{std::move(done), std::move(progress)});
    return job;
}

void WFTransferQueue::cancelFetch(quint64 fetch) {
    if (m_fetches.contains(fetch))
        m_lanes->cancel(fetch);
}

void WFTransferQueue::stopItem(Item &item) {
    if (item.finished())
        return;
    if (!item.jobs.isEmpty()) {
        // It ends when the lanes answer: stopped, or done if it finished first.
        item.stopping = true;
        for (quint64 job : std::as_const(item.jobs))
            m_lanes->cancel(job);
        return;
    }
    finishItem(item, WFTransferState::Stopped);
}

void WFTransferQueue::stopBatch(quint64 batchId) {
    const auto it = m_batches.find(batchId);
    if (it == m_batches.end())
        return;
    it->second->cancelled = true;
    // Finishing rows may end the batch, so it is looked up again each time.
    const QList<WFTransferId> ids = it->second->items;
    for (WFTransferId id : ids)
        if (const auto item = m_items.find(id); item != m_items.end())
            stopItem(*item->second);
}

void WFTransferQueue::stop(const QList<WFTransferId> &ids) {
    for (WFTransferId id : ids)
        if (const auto it = m_items.find(id); it != m_items.end())
            stopItem(*it->second);
}

void WFTransferQueue::cancel() {
    QList<quint64> ids;
    for (const auto &b : m_batches)
        ids.append(b.first);
    for (quint64 id : ids)
        stopBatch(id);
}

void WFTransferQueue::shutdown() {
    cancel();
    // Waits for every lane: no request, context or temporary file is left
    // when this returns. Their last messages arrive later and end the rows;
    // what the journal holds of them goes now (the program may end first).
    m_lanes->stop();
    withdrawQuestion();
    for (auto &it : m_items)
        if (it.second->state != WFTransferState::Paused)
            forgetEntry(*it.second, false);
}

WFTransferQueue::Batch &WFTransferQueue::joinFreshBatch(Batch *(&fresh)[2], Item &item) {
    Batch *&slot = fresh[item.isUpload() ? 1 : 0];
    if (!slot)
        slot = &newBatch(item.isUpload());
    item.batch = slot->id;
    slot->items.append(item.id);
    if (!item.folder)
        ++slot->files;
    return *slot;
}

QList<WFTransferId> WFTransferQueue::allRows() const {
    QList<WFTransferId> ids;
    for (const auto &it : m_items)
        ids.append(it.first);
    return ids;
}

void WFTransferQueue::retry(const QList<WFTransferId> &ids) {
    // Rows whose batch has ended go again as a new batch, one per direction.
    Batch *fresh[2] = {nullptr, nullptr};
    QList<WFTransferId> sent;
    for (WFTransferId id : ids) {
        const auto it = m_items.find(id);
        if (it == m_items.end() || !WFTransferRecord::canRetry(it->second->state))
            continue;
        Item &item = *it->second;
        Batch *batch = batchOf(item);
        if (batch) {
            for (const QString &line : std::as_const(item.failureLines))
                batch->failures.removeOne(line);
        } else {
            batch = &joinFreshBatch(fresh, item);
        }
        account(item, -1);
        item.state = WFTransferState::Queued;
        item.reason.clear();
        item.failureLines.clear();
        item.bytesDone = 0;
        item.bytesPerSecond = 0;
        item.secondsLeft = -1;
        item.restartMeasure();
        item.notTried = false;
        item.stopping = false;
        item.existing.reset();
        item.session = WFUploadSession();
        item.localFolder.clear();
        item.localPath.clear();
        ++batch->open;
        account(item, 1);
        showRow(item);
        sent.append(item.id);
    }
    for (WFTransferId id : sent)
        if (const auto it = m_items.find(id); it != m_items.end())
            send(*it->second);
    if (!sent.isEmpty())
        reportTotals();
}

void WFTransferQueue::checkBatch(quint64 batchId) {
    const auto it = m_batches.find(batchId);
    if (it == m_batches.end() || it->second->open > 0) {
        reportTotals();
        return;
    }
    const Batch &batch = *it->second;
    WFBatchOutcome outcome;
    outcome.upload = batch.upload;
    outcome.done = batch.done;
    outcome.folders = batch.folders;
    outcome.cancelled = batch.cancelled;
    outcome.failures = batch.failures;
    outcome.arrived = batch.arrived;
    int notTried = 0;
    for (WFTransferId id : batch.items) {
        const auto found = m_items.find(id);
        if (found == m_items.end())
            continue;
        const Item &item = *found->second;
        if (item.state == WFTransferState::Failed)
            ++outcome.failed;
        if (item.notTried && !item.folder && item.state != WFTransferState::Done)
            ++notTried;
    }
    if (notTried > 0)
        outcome.failures.append(WFCountText(QStringLiteral("transfer.remaining"), notTried));
    const bool reconnect = batch.reconnect;
    // The batch is over before the delegate hears of it, so that the delegate
    // may queue more from inside the message.
    m_batches.erase(it);
    if (m_batches.empty()) {
        m_totals = WFTransferTotals();
        m_running.clear();
        for (auto &item : m_items)
            item.second->inTotals = false;
    }
    reportTotals();
    if (m_delegate) {
        m_delegate->transferFinished(outcome);
        if (reconnect)
            m_delegate->transferNeedsReconnect();
    }
}

void WFTransferQueue::forgetRows(int first, int last) {
    for (int r = first; r <= last; ++r) {
        const WFTransferRecord *row = m_rows->at(r);
        if (!row)
            continue;
        const auto it = m_items.find(row->id);
        if (it == m_items.end() || !it->second->finished() || !it->second->jobs.isEmpty())
            continue;
        if (Batch *batch = batchOf(*it->second))
            batch->items.removeAll(row->id);
        m_updates.remove(row->id);
        m_items.erase(it);
    }
}

bool WFTransferQueue::involves(const QString &remotePath) const {
    const QString wanted = remotePath.normalized(QString::NormalizationForm_C).toLower();
    for (const auto &it : m_items) {
        const Item &item = *it.second;
        if (item.finished())
            continue;
        QString path;
        if (!item.isUpload())
            path = item.src;
        else if (item.dst.endsWith(QLatin1Char('/')))
            path = item.dst + item.name;
        else
            path = item.dst; // an update names the file itself
        path = path.normalized(QString::NormalizationForm_C).toLower();
        // The item itself, a folder being filled that holds it, or (for a
        // folder) a row inside it.
        if (path == wanted || (item.folder && wanted.startsWith(path + QLatin1Char('/'))) ||
            path.startsWith(wanted + QLatin1Char('/')))
            return true;
    }
    return false;
}
