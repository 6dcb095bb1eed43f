// Internals of the transfer queue shared by its source files: one row's work
// and one batch.
#pragma once

#include "ui/WFTransfer.h"
#include "worker/WFTransferLanes.h"

#include <QPair>

// Hands the lanes' messages to the queue. A class of its own keeps the lanes'
// header out of the queue's, which the window's files include.
struct WFTransfer::Receiver : WFLanesDelegate {
    explicit Receiver(WFTransfer *queue) : m_queue(queue) {}
    void laneJobStarted(quint64 job) override { m_queue->laneJobStarted(job); }
    void laneJobProgress(quint64 job, qint64 done, qint64 total) override {
        m_queue->laneJobProgress(job, done, total);
    }
    void laneJobWaiting(quint64 job, int seconds, WFLaneWait reason) override {
        m_queue->laneJobWaiting(job, seconds, reason);
    }
    void laneJobDone(quint64 job, const QVariantMap &result) override {
        m_queue->laneJobDone(job, result);
    }

private:
    WFTransfer *m_queue;
};

struct WFTransfer::Item {
    WFTransferId id = 0;
    quint64 batch = 0;
    bool folder = false; // a chosen folder: the row lays out its tree
    bool upload = false;
    QString name;  // the row's name
    QString label; // the item's path inside the batch, for failure lines
    // Upload: the local path and the service folder followed by "/".
    // Download: the path at the service and the local folder.
    QString src;
    QString dst;
    WFEntry entry; // downloads: the item at the service as it was listed
    int conflict = 0;
    // A file of a folder download: dst is the folder the user chose, and the
    // file goes into its folder treeFolder (relative to dst), reached
    // through no link.
    bool tree = false;
    QString treeFolder;
    // The file changed at the service after it was listed: its size and
    // revision no longer hold, and a retry looks it up first.
    bool staleRev = false;

    WFTransferState state = WFTransferState::Queued;
    qint64 done = 0;
    qint64 total = -1; // -1: not known yet
    double speed = 0;  // bytes a second, smoothed; 0 while not known
    qint64 sampleMs = -1;
    qint64 sampleBytes = 0;
    qint64 retrySeconds = 0;
    QString reason;
    QString localFolder;      // a finished download's folder
    QStringList failureLines; // its lines among the batch's failures
    bool inTotals = false;    // counted in the totals of the batches under way

    WFEntry existing; // what holds the name, when a conflict could tell
    bool hasExisting = false;

    QSet<quint64> jobs;    // the lanes' jobs working for this row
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
};

struct WFTransfer::Batch {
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
    int applyAll = 0;  // the answer for every later conflict; 0: ask each time
    int endStatus = 0; // the code of the failure that ended it; 0 while none
    QString endText;   // and its text
    bool reconnect = false;
};

// Answers of the name-conflict question, by button order.
inline constexpr int kAnswerKeepBoth = 1000;
inline constexpr int kAnswerSkip = 1001;
inline constexpr int kAnswerReplace = 1002;
inline constexpr int kAnswerStop = 1003;
