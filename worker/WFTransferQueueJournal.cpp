// WFTransferQueue: the journal of transfers in progress. Rows are recorded as
// they are sent and as the lanes tell what they made (notes), paused and
// resumed, started over when what an earlier run left no longer holds, and
// made again as paused rows from the entries an earlier run left.
#include "worker/WFTransferQueueImpl.h"

#include "client/dbx_transfer.h"
#include "model/WFText.h"
#include "worker/WFReachability.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Turns a row's conflict choice into the text the journal stores, which conflictOfMode reads back.
// The two are not exact mirrors: a row queued to keep both is stored as "add" and comes back as
// DBX_CONFLICT_FAIL.
QString modeOf(int conflict) {
    switch (conflict) {
    case DBX_CONFLICT_REPLACE:
        return QStringLiteral("overwrite");
    case DBX_CONFLICT_UPDATE:
        return QStringLiteral("update");
    default:
        // Keep both is asked again: the name it would have taken may be free now.
        return QStringLiteral("add");
    }
}

// A text that is neither "overwrite" nor "update", an empty one included, falls to
// DBX_CONFLICT_FAIL, so that an unfamiliar entry does not lead a resumed upload to replace a file.
int conflictOfMode(const QString &mode) {
    if (mode == QLatin1String("overwrite"))
        return DBX_CONFLICT_REPLACE;
    if (mode == QLatin1String("update"))
        return DBX_CONFLICT_UPDATE;
    return DBX_CONFLICT_FAIL;
}

// What identifies a local file's contents: size, modified time, inode and
// device; false when it cannot be read.
bool identify(const QString &path, WFJournalUpload *u) {
    // stat follows a symbolic link, so a link to a regular file is identified by its target.
    // Folders, pipes and devices are refused like a missing file, and then `u` is left as it was.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    u->localSize = qint64(st.st_size);
    // Whole seconds and the rest become one number: 5 s and 20 ns give 5000000020. Two saves
    // within the same second can so be told apart.
    u->localModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    u->localInode = quint64(st.st_ino);
    u->localDevice = quint64(st.st_dev);
    return true;
}

// All four must agree. Size and time alone would miss a file put in place of the old one with its
// time kept; that one has another inode.
bool sameLocalFile(const WFJournalUpload &recorded, const WFJournalUpload &now) {
    return recorded.localSize == now.localSize && recorded.localModifiedNs == now.localModifiedNs &&
           recorded.localInode == now.localInode && recorded.localDevice == now.localDevice;
}

// Forgets what was sent but keeps the rest of the entry: the id, the paths, the commit mode and
// the file's identity. The same entry can then go on with a new session.
void clearSession(WFJournalUpload *u) {
    u->sessionIds.clear();
    u->concurrent = false;
    u->acknowledgedOffset = 0;
    u->pieceSize = 0;
    u->acknowledgedPieces.clear();
    u->sessionStartedMs = 0;
}

// Unlike the relative paths of folder rows, these have a root to fall back on: "/docs/a.txt" gives
// "/docs", while "/a.txt" and a bare "a.txt" give "/".
QString parentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// May be null: the methods here check for that, and rows then run without being recorded, so they
// cannot be paused.
void WFTransferQueue::setJournal(WFTransferJournal *journal) {
    m_journal = journal;
}

// Takes the signed-in account and returns how many paused rows were made from its entries. An
// empty id only clears the account: new rows are no longer recorded, and rows recorded for an
// account stay paused when resumed.
int WFTransferQueue::setAccount(const QString &accountId) {
    m_account = accountId;
    if (!m_journal || accountId.isEmpty())
        return 0;
    // The entries that rows here already own, those just recorded included. It must be complete
    // before the load below, or a running transfer would get a second, paused row for the same
    // entry.
    QSet<QString> held;
    for (const auto &it : m_items) {
        Item &item = *it.second;
        // Sent before the account was known: recorded from now on.
        if (item.journalId.isEmpty() && !item.finished() && item.state != WFTransferState::Paused)
            record(item);
        if (!item.journalId.isEmpty())
            held.insert(item.journalId);
    }
    const WFJournalEntries entries = m_journal->load(accountId);
    // restoredItem numbers rows one after another, so the ids from here up to m_nextItem are just
    // the rows restored below. They reach the view in one call, after their fields are filled.
    const WFTransferId first = m_nextItem;
    for (const WFJournalDownload &d : entries.downloads)
        if (!held.contains(d.id))
            restore(d);
    for (const WFJournalUpload &u : entries.uploads)
        if (!held.contains(u.id))
            restore(u);
    QList<WFTransferRows::Record> records;
    for (WFTransferId id = first; id < m_nextItem; ++id)
        records.append(m_items.at(id));
    m_rows->add(records);
    return int(records.size());
}

// Makes the part that both directions share. The row belongs to no batch (its batch stays 0) until
// resume puts it into one, and the caller fills in paths, sizes and the journal entry.
WFTransferQueue::Item &WFTransferQueue::restoredItem(const QString &name, bool upload) {
    auto item = std::make_shared<Item>();
    item->id = m_nextItem++;
    item->direction = upload ? WFTransferDirection::Upload : WFTransferDirection::Download;
    item->name = name;
    item->label = name;
    item->state = WFTransferState::Paused;
    item->restored = true;
    //% "interrupted when Wrenfold last ended; Resume goes on where it stopped"
    item->reason = WFText("panel.paused.interrupted");
    // Taken before the move, which leaves `item` empty. The reference stays good as the map grows,
    // since the map holds a pointer to the row and not the row itself.
    Item &ref = *item;
    m_items.emplace(ref.id, std::move(item));
    return ref;
}

void WFTransferQueue::restore(const WFJournalDownload &d) {
    const QString name = d.destination.section(u'/', -1);
    Item &item = restoredItem(name, false);
    // The record below holds bare pointers into these byte arrays, so they are named variables
    // that live until fromRecord has run; temporaries would be gone by then.
    const QByteArray path = d.remotePath.toUtf8();
    const QByteArray lower = d.remotePath.toLower().toUtf8();
    const QByteArray rev = d.revision.toUtf8();
    const QByteArray id = d.remoteId.toUtf8();
    // The entry is named after its path at the service, the row after its local destination, and
    // the two may differ.
    const QByteArray utf8Name = d.remotePath.section(u'/', -1).toUtf8();
    WFEntryRecord record;
    record.name = utf8Name.constData();
    record.pathDisplay = path.constData();
    record.pathLower = lower.constData();
    record.size = double(d.size);
    record.rev = rev.isEmpty() ? nullptr : rev.constData();
    record.id = id.isEmpty() ? nullptr : id.constData();
    item.entry = WFEntry::fromRecord(record);
    item.src = d.remotePath;
    if (d.treeRoot.isEmpty()) {
        item.dst = parentOf(d.destination);
    } else {
        // Below the folder the user chose, no link is followed now either.
        item.dst = d.treeRoot;
        item.tree = true;
        item.treeFolder = d.treeFolder;
        item.within = d.treeFolder;
    }
    item.destination = item.dst;
    item.bytesTotal = d.size;
    item.bytesDone = d.verifiedBytes();
    item.journalId = d.id;
    item.download = std::make_shared<WFJournalDownload>(d);
}

// Here dst is the whole commit path with no "/" at its end, the form that record takes as it
// stands, and not a folder to which the name is added.
void WFTransferQueue::restore(const WFJournalUpload &u) {
    Item &item = restoredItem(u.commitPath.section(u'/', -1), true);
    item.src = u.localPath;
    item.dst = u.commitPath;
    item.conflict = conflictOfMode(u.commitMode);
    item.rev = u.commitRevision;
    item.destination = parentOf(u.commitPath);
    item.bytesTotal = u.localSize;
    item.bytesDone =
        u.concurrent ? qint64(u.acknowledgedPieces.size()) * u.pieceSize : u.acknowledgedOffset;
    // The last piece may be shorter than the others: a file of 10 bytes in pieces of 4 has 3
    // pieces, which count as 12 and are cut to 10.
    item.bytesDone = std::min(item.bytesDone, u.localSize);
    item.journalId = u.id;
    item.upload = std::make_shared<WFJournalUpload>(u);
}

// Gives the row a journal entry and a copy of it in memory. Calling it again does nothing once
// there is an id. Folder rows and update uploads get none, and when the journal returns no id the
// row runs on unrecorded.
void WFTransferQueue::record(Item &item) {
    if (!m_journal || m_account.isEmpty() || item.folder || !item.journalId.isEmpty() ||
        item.conflict == DBX_CONFLICT_UPDATE)
        return;
    if (item.isUpload()) {
        WFJournalUpload u;
        u.accountId = m_account;
        // Absolute, as a later run may start in another working directory.
        u.localPath = QFileInfo(item.src).absoluteFilePath();
        if (!identify(u.localPath, &u))
            return; // the lanes fail it on their own
        // A dst of "/docs/" with the name "a.txt" gives "/docs/a.txt"; a dst without the closing
        // slash already names the file.
        u.commitPath = item.dst.endsWith(u'/') ? item.dst + item.name : item.dst;
        u.commitMode = modeOf(item.conflict);
        u.commitRevision = item.rev;
        u.id = m_journal->add(u);
        if (u.id.isEmpty())
            return;
        item.journalId = u.id;
        // Copied once the id is in it: later notes change this copy and hand it to the journal's
        // update.
        item.upload = std::make_shared<WFJournalUpload>(u);
        return;
    }
    if (!item.entry.hasRev())
        return; // without its size and revision nothing can be resumed
    WFJournalDownload d;
    d.accountId = m_account;
    d.remotePath = item.entry.path();
    d.remoteId = item.entry.id();
    d.revision = item.entry.rev();
    d.size = qint64(item.entry.size());
    const QString folder =
        item.tree && !item.treeFolder.isEmpty() ? item.dst + u'/' + item.treeFolder : item.dst;
    // For a tree file with dst "/home/u/d", treeFolder "pics/old" and name "a.png" this is
    // "/home/u/d/pics/old/a.png". Outside a tree the name goes straight below dst.
    d.destination = QDir::cleanPath(QFileInfo(folder).absoluteFilePath() + u'/' + item.name);
    // The chosen folder and the part below it are also kept apart, because restore needs to know
    // where the user's folder ends and the part reached through no link begins.
    if (item.tree) {
        d.treeRoot = QFileInfo(item.dst).absoluteFilePath();
        d.treeFolder = item.treeFolder;
    }
    d.id = m_journal->add(d);
    if (d.id.isEmpty())
        return;
    item.journalId = d.id;
    item.download = std::make_shared<WFJournalDownload>(d);
}

// Copies what the row's entry knows into the job. A row without an entry leaves the job's resume
// part untouched, so it starts from nothing.
void WFTransferQueue::resumeInto(Item &item, WFLaneJob &job) const {
    if (item.download) {
        // It may have taken its name just before the crash.
        job.resume.settle = item.restored;
        job.resume.temporaryFile = item.download->temporaryFile;
        for (const WFByteRange &r : std::as_const(item.download->verified))
            job.resume.verified.emplace_back(r.offset, r.length);
    }
    if (item.upload) {
        const WFJournalUpload &u = *item.upload;
        if (!u.sessionIds.isEmpty()) {
            // A recorded session is taken up again; only without one does settle below ask whether
            // the upload arrived.
            job.resume.session = u.sessionIds.last();
            job.resume.concurrent = u.concurrent;
            job.resume.pieces.assign(u.acknowledgedPieces.begin(), u.acknowledgedPieces.end());
            job.resume.sessionStartedMs = u.sessionStartedMs;
        }
        // Sent by an earlier run without a word of its session: it may
        // have arrived whole.
        job.resume.settle = item.restored && u.sessionIds.isEmpty();
    }
}

// Lets go of the entry when the row no longer needs it. The id is used before it is cleared, and
// id and copies go together: from then on pauseItem refuses the row and late notes for it are
// dropped.
void WFTransferQueue::forgetEntry(Item &item, bool done) {
    if (item.journalId.isEmpty() || !m_journal)
        return;
    if (done)
        m_journal->remove(item.journalId);
    else
        m_journal->discard(item.journalId);
    item.journalId.clear();
    item.download.reset();
    item.upload.reset();
}

// Brings the entry up to date with what a lane reports. A note for a row that is gone or has no
// entry is ignored, as is one that does not fit the row's direction.
void WFTransferQueue::laneJobNote(quint64 job, const WFLaneNote &note) {
    Item *item = itemOfJob(job);
    if (!item || item->journalId.isEmpty() || !m_journal)
        return;
    WFJournalDownload *d = item->download.get();
    WFJournalUpload *u = item->upload.get();
    // Set for notes that must be on disk at once; the others wait for a later flush.
    bool durable = false;
    switch (note.kind) {
    case WFLaneNote::Kind::TemporaryFile:
        if (!d || d->temporaryFile == note.text)
            return;
        d->temporaryFile = note.text;
        // The verified ranges describe bytes in the former temporary file and say nothing about a
        // new one. The same name told again returns above and keeps them.
        d->verified.clear();
        break;
    case WFLaneNote::Kind::RangeDone:
        if (!d)
            return;
        d->markVerified(note.offset, note.length);
        break;
    case WFLaneNote::Kind::Session:
        if (!u)
            return;
        // Pieces acknowledged in an older session do not count in the new one.
        clearSession(u);
        u->sessionIds = {note.text};
        u->concurrent = true;
        u->pieceSize = note.length;
        u->sessionStartedMs = QDateTime::currentMSecsSinceEpoch();
        // Without the session's id on disk, a later run could not go on with what was already
        // sent.
        durable = true;
        break;
    case WFLaneNote::Kind::PieceDone:
        // An empty closing piece at the file's end is no piece to keep.
        if (!u || (note.offset >= u->localSize && note.offset != 0))
            return;
        // With a size of 8, a piece at offset 8 was dropped above; an empty file's single piece,
        // at offset 0, is kept.
        u->markPieceAcknowledged(note.offset);
        durable = true;
        break;
    case WFLaneNote::Kind::ContentSent:
        if (!u)
            return;
        // The content is now whole, so the piece list gives way to one session with the full size
        // acknowledged; a row restored from this shows all its bytes as done.
        clearSession(u);
        u->sessionIds = {note.text};
        u->acknowledgedOffset = u->localSize;
        u->sessionStartedMs = QDateTime::currentMSecsSinceEpoch();
        break;
    case WFLaneNote::Kind::SessionGone:
        if (!u)
            return;
        clearSession(u);
        //% "what was sent before is no longer at the service: sent again from the start"
        item->startedOver = WFText("transfer.over.session");
        showRow(*item);
        break;
    }
    // Each case that comes this far has found the record it needs, and a row has only one of the
    // two, so `u` is set when `d` is not.
    if (d)
        m_journal->update(*d);
    else
        m_journal->update(*u);
    if (durable)
        m_journal->flush();
}

// Puts on disk the updates that asked for no flush of their own, such as ContentSent.
void WFTransferQueue::laneCommitting() {
    if (m_journal)
        m_journal->flush();
}

// Sends a resumed row again from nothing, with `why` shown on it. False means that nothing was
// done and the caller still has the failure to deal with. It works once per Resume, so a row that
// fails the same way again does not go round for ever.
bool WFTransferQueue::startOver(Item &item, const QString &why) {
    if (item.overOnce || !item.resuming || item.stopping || item.pausing || !batchOf(item))
        return false;
    item.overOnce = true;
    if (item.download && m_journal) {
        // The journal removes the temporary file it no longer needs.
        item.download->temporaryFile.clear();
        item.download->verified.clear();
        m_journal->update(*item.download);
    }
    if (item.upload && m_journal) {
        clearSession(item.upload.get());
        m_journal->update(*item.upload);
    }
    item.startedOver = why;
    // Taken out of the totals with its old byte count and put back with none; changing bytesDone
    // while it is counted would leave the totals off by the difference.
    account(item, -1);
    item.bytesDone = 0;
    item.restartMeasure();
    account(item, 1);
    showRow(item);
    send(item);
    return true;
}

// A row without a journal entry is not paused, since there would be nothing to resume it from. A
// row with no job pauses here; otherwise the lanes are asked and the pause is completed by their
// answer.
void WFTransferQueue::pauseItem(Item &item, const QString &reason) {
    if (!WFTransferRecord::canPause(item.state) || item.journalId.isEmpty() || item.stopping)
        return;
    item.pauseReason = reason;
    if (item.jobs.isEmpty()) {
        setPaused(item);
        return;
    }
    // It pauses when the lanes answer: paused, or done if it finished first.
    item.pausing = true;
    for (quint64 job : std::as_const(item.jobs))
        m_lanes->pause(job);
}

// pauseReason must be set before this. The journal entry stays, as Resume needs it.
void WFTransferQueue::setPaused(Item &item) {
    account(item, -1);
    item.state = WFTransferState::Paused;
    item.reason = item.pauseReason;
    item.bytesPerSecond = 0;
    item.secondsLeft = -1;
    item.pausing = false;
    m_running.remove(item.id);
    m_waiting.removeAll(item.id);
    showRow(item);
    // Last, since it cuts the row's tie to its batch and may let that batch end.
    leaveBatch(item);
}

void WFTransferQueue::leaveBatch(Item &item) {
    // Looked up before the row's batch number is cleared, or it could not be found any more.
    Batch *batch = batchOf(item);
    item.batch = 0;
    if (!batch) {
        reportTotals();
        return;
    }
    batch->items.removeAll(item.id);
    // A paused row no longer holds its batch open: with three rows open and one paused, the batch
    // waits for two.
    --batch->open;
    if (!item.folder)
        --batch->files;
    checkBatch(batch->id);
}

void WFTransferQueue::pause(const QList<WFTransferId> &ids) {
    //% "paused"
    const QString reason = WFText("panel.paused.user");
    for (WFTransferId id : ids)
        if (const auto it = m_items.find(id); it != m_items.end())
            pauseItem(*it->second, reason);
}

void WFTransferQueue::pauseAll() {
    pause(allRows());
}

// Run before a recorded upload is sent again: pieces of the old contents must not be joined with
// pieces of the new. The check works on a copy, so the recorded identity is still there to compare
// with.
void WFTransferQueue::checkLocalFile(Item &item) {
    if (!item.upload || !m_journal)
        return;
    WFJournalUpload now = *item.upload;
    if (!identify(now.localPath, &now) || sameLocalFile(*item.upload, now))
        return; // the same file, or none: the lanes fail it on their own
    clearSession(&now);
    *item.upload = now;
    m_journal->update(now);
    item.bytesDone = 0;
    //% "the file changed on this computer since: sent from the start"
    item.startedOver = WFText("transfer.over.local");
}

void WFTransferQueue::resume(const QList<WFTransferId> &ids) {
    Batch *fresh[2] = {nullptr, nullptr};
    QList<WFTransferId> sent;
    for (WFTransferId id : ids) {
        const auto it = m_items.find(id);
        if (it == m_items.end() || !WFTransferRecord::canResume(it->second->state))
            continue;
        Item &item = *it->second;
        // A row of another account (signed in before) waits for its own.
        const QString &owner = item.download ? item.download->accountId
                               : item.upload ? item.upload->accountId
                                             : m_account;
        // A row with no entry counts as the present account's.
        if (owner != m_account)
            continue;
        ++joinFreshBatch(fresh, item).open;
        item.state = WFTransferState::Queued;
        item.reason.clear();
        item.startedOver.clear();
        item.stopping = false;
        // Left set, it would let the network's return lift a pause the user asks for later.
        item.offline = false;
        // Together with clearing overOnce this allows startOver one new attempt for this Resume.
        item.resuming = true;
        item.overOnce = false;
        item.restartMeasure();
        // After startedOver is cleared, as it may set it, and before the row is counted, as it may
        // put bytesDone back to 0.
        checkLocalFile(item);
        account(item, 1);
        showRow(item);
        sent.append(id);
    }
    // Sent only when all rows have joined and been counted, so that a batch cannot run out of open
    // rows while others are still to come. Each is looked up again, as sending one may change the
    // map.
    for (WFTransferId id : sent)
        if (const auto it = m_items.find(id); it != m_items.end())
            send(*it->second);
    if (!sent.isEmpty())
        reportTotals();
}

void WFTransferQueue::resumeAll() {
    resume(allRows());
}

// Gives up rows that wait to be resumed; rows in other states are left alone.
void WFTransferQueue::discard(const QList<WFTransferId> &ids) {
    for (WFTransferId id : ids)
        if (const auto it = m_items.find(id);
            it != m_items.end() && WFTransferRecord::canResume(it->second->state))
            finishItem(*it->second, WFTransferState::Stopped);
}

void WFTransferQueue::setReachability(WFReachability *reachability) {
    // Otherwise the former object would go on pausing and resuming rows.
    if (m_reachability)
        disconnect(m_reachability, nullptr, this, nullptr);
    m_reachability = reachability;
    if (reachability)
        connect(reachability, &WFReachability::reachableChanged, this,
                &WFTransferQueue::reachableChanged);
}

// When the network goes, recorded rows are paused and marked offline; when it returns, only rows
// with that mark are resumed, so those the user paused stay paused.
void WFTransferQueue::reachableChanged(bool reachable) {
    QList<WFTransferId> ids;
    for (const auto &it : m_items) {
        Item &item = *it.second;
        if (reachable && item.offline && item.state == WFTransferState::Paused)
            ids.append(it.first);
        else if (!reachable && !item.journalId.isEmpty() &&
                 WFTransferRecord::canPause(item.state) && !item.stopping) {
            // The conditions above repeat those of pauseItem, so that a row it would refuse does
            // not get the mark.
            item.offline = true;
            pauseItem(item, WFNetworkGoneText());
        }
    }
    if (!ids.isEmpty())
        resume(ids);
}

// True when the row was paused in place of failing. If the service still counts as reachable, or
// the row has no entry to resume from, the failure stays with the caller.
bool WFTransferQueue::pauseForNetwork(Item &item, const WFOptionalFailure &failure) {
    if (!failure || !failure->networkLost() || !m_reachability || item.stopping)
        return false;
    // Reported before reachable() is asked, so that the answer can take this failure into account.
    m_reachability->requestFailed();
    if (m_reachability->reachable() || item.journalId.isEmpty())
        return false;
    item.offline = true;
    item.pauseReason = WFNetworkGoneText();
    setPaused(item);
    return true;
}

// The order matters: rows are paused or stopped, then the lanes stop, then their waiting messages
// are delivered, and only then is the journal written out.
void WFTransferQueue::shutdownPaused() {
    const QString reason = WFText("panel.paused.interrupted");
    // Rows that a later run could not take up again. They are stopped after the loop, so that
    // ending them does not disturb the walk through m_items.
    QList<WFTransferId> others;
    for (const auto &it : m_items) {
        Item &item = *it.second;
        if (item.finished() || item.state == WFTransferState::Paused)
            continue;
        if (!item.journalId.isEmpty() && WFTransferRecord::canPause(item.state))
            pauseItem(item, reason);
        else
            others.append(it.first);
    }
    stop(others);
    m_lanes->stop();
    withdrawQuestion();
    // The lanes' last notes and answers are waiting for this thread: what
    // they tell goes into the journal before it is written out.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_journal)
        m_journal->flush();
}
