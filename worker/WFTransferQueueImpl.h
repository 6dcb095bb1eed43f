// Internals of the transfer queue shared by its source files: one row's record
// and work, and one batch.
#pragma once

#include "worker/WFTransferQueue.h"

#include "worker/WFTransferJournal.h"

#include <QPair>

// Hands the lanes' messages to the queue.
struct WFTransferQueue::Receiver : WFLanesDelegate {
    explicit Receiver(WFTransferQueue *queue) : m_queue(queue) {}
    void laneJobStarted(quint64 job) override { m_queue->laneJobStarted(job); }
    void laneJobProgress(quint64 job, qint64 done, qint64 total) override {
        m_queue->laneJobProgress(job, done, total);
    }
    void laneJobWaiting(quint64 job, int seconds, WFLaneWait reason) override {
        m_queue->laneJobWaiting(job, seconds, reason);
    }
    void laneJobDone(quint64 job, const WFLaneResult &result) override {
        m_queue->laneJobDone(job, result);
    }
    void laneJobNote(quint64 job, const WFLaneNote &note) override {
        m_queue->laneJobNote(job, note);
    }
    void laneCommitting() override { m_queue->laneCommitting(); }

private:
    WFTransferQueue *m_queue;
};

// One row: the record the rows show (shared with them), and the work behind it.
struct WFTransferQueue::Item : WFTransferRecord {
    quint64 batch = 0;
    QString label; // the item's path inside the batch, for failure lines
    // Upload: the local path and the service folder followed by "/".
    // Download: the path at the service and the local folder.
    QString src;
    QString dst;
    WFEntry entry; // downloads: the item at the service as it was listed
    int conflict = 0;
    QString rev; // an update upload: the revision it replaces (dst is the file's path)
    // A file of a folder download: dst is the folder the user chose, and the
    // file goes into its folder treeFolder (relative to dst), reached
    // through no link.
    bool tree = false;
    QString treeFolder;
    // The file changed at the service after it was listed: its size and
    // revision no longer hold, and a retry looks it up first.
    bool staleRev = false;

    QStringList failureLines; // its lines among the batch's failures
    bool inTotals = false;    // counted in the totals of the batches under way

    std::optional<WFEntry> existing; // what holds the name, when a conflict could tell
    WFUploadSession session;         // upload: its content at the service, for the answer

    QSet<quint64> jobs;    // the lanes' jobs working for this row
    quint64 place = 0;     // its place in the lanes' queue: its last job's number when sent
    bool stopping = false; // asked to stop: what its jobs answer ends it as stopped
    bool notTried = false; // its batch ended on another row's failure first

    // Folders. Relative paths start with the chosen folder's own name.
    QString remote;                       // upload: the folder's path at the service
    QStringList subfolders;               // upload: the folders inside, parents first
    QList<QPair<QString, QString>> files; // upload: (relative path, local path)
    QStringList links;                    // upload: relative paths of symbolic links, not sent
    int foldersPending = 0;               // MakeFolder jobs not answered yet
    QStringList failedFolders;            // relative paths of folders not made
    QSet<QString> sent;                   // relative paths of files sent (a retry sends the rest)

    // The journal's entry (its id, "" when not recorded) and what it holds.
    QString journalId;
    std::shared_ptr<WFJournalDownload> download;
    std::shared_ptr<WFJournalUpload> upload;
    bool restored = false; // from an earlier run's journal: what it sent may have arrived
    bool pausing = false;  // asked to pause: a cancelled end pauses it
    QString pauseReason;   // the reason it pauses with
    bool overOnce = false; // started over once already
    bool resuming = false; // sent by Resume: what an earlier run left is used
    bool offline = false;  // paused until the service can be reached again

    bool finished() const { return WFTransferRecord::isFinished(state); }
};

struct WFTransferQueue::Batch {
    quint64 id = 0;
    bool upload = false;
    QList<WFTransferId> items; // in the order queued
    int open = 0;              // rows not finished
    int files = 0;             // file rows
    qint32 done = 0;
    qint32 folders = 0;
    QStringList failures;
    WFEntryList arrived; // uploads: what the service answered for each file and chosen folder
    bool cancelled = false;
    // The answer for every later conflict; none: ask each time.
    std::optional<WFConflictChoice> applyAll;
    // The failure that ended it; none while none has.
    std::optional<WFFailure> ended;
    bool reconnect = false;
};
