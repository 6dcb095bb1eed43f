// WFTransferQueue: the transfer queue's rules. Runs batches of uploads and
// downloads in the parallel transfer lanes, one row of its WFTransferRows per
// file (and one per folder the user chose, which stands for laying out that
// folder's tree), turns the lanes' messages into the rows' states, bytes,
// speed and time left and into the totals of the transfers under way, asks
// what to do when a name is taken (through its WFTransferQuestions, one
// question at a time while the other lanes go on), and tells its delegate
// when a batch has ended. Qt Core only; main thread only.
//
// A batch is what one command queued: the files chosen, dropped or dragged
// out, with everything inside the folders among them. Its files run side by
// side; it ends when every row of it has finished (done, failed, skipped or
// stopped) and no question about it is open.
//
// Folders. Downloading a folder lists its whole tree first, makes the tree
// under the chosen local folder (empty folders too; a folder that is already
// there is merged into), then downloads every file into its place. Uploading
// a folder walks the local tree (symbolic links are not followed, nor sent),
// makes the folder at the service, then every folder inside it, then sends
// the files. A folder that cannot be made is a failure of its own, and the
// files inside it are not sent.
//
// Failures that concern one file are listed and the batch goes on; a failure
// that would hit every following file too (WFFailure::endsBatch) ends the
// batch: the files not yet done are stopped and counted in the last failure
// line.
//
// Names taken. A file whose name is taken waits in one queue of questions,
// asked one at a time; "Apply to all" answers the rest of the file's batch
// (those waiting and those still to come) the same way. While the questions'
// receiver says it may not ask (another sheet is on the window), questions
// wait until askNext().
//
// Journal. With a journal of transfers (worker/WFTransferJournal.h) and the
// account known, every file row is recorded as it goes: a download's file at
// the service, its destination, its temporary file and the ranges of it
// written and hashed; an upload's local file (size, modified time, device,
// inode), its commit and its session at the service with what of it was
// acknowledged. An entry is durable before a concurrent session's first
// byte, after each acknowledged piece and before a batch of commits; other
// changes are coalesced. A row that ends (done, failed, skipped, stopped,
// discarded) takes its entry with it, and its temporary file unless the file
// took its final name. A paused row keeps both. Save-backs (update) and
// fetches are not recorded: their owner is gone after a restart.
//
// Pausing. A paused row's requests end as a Stop ends them, but its entry
// and temporary file stay; it leaves its batch. Resume sends it again in a
// new batch and it goes on from what the entry holds: a download in parts
// fetches the ranges not yet written (those written are hashed again from
// the disk), an upload commits the session that holds it, or sends the
// pieces of its concurrent session not acknowledged. What no longer holds
// starts it over, and the row says why: another revision at the service, a
// local file changed since, a session the service no longer knows (after a
// lookup of the path and the content hash, since a commit may have gone
// through just before a crash), bytes kept on the disk that no longer match.
// The entries of the account found at the start appear as paused rows.
//
// Reachability. With a reachability of the service (worker/WFReachability.h),
// a row whose requests break off tells it (it probes); while it says the
// service cannot be reached, recorded rows under way pause with the reason
// WFNetworkGoneText() instead of failing after their retries, and they
// resume once it can be reached again. Rows the user paused stay paused.
#pragma once

#include "model/WFEntry.h"
#include "model/WFText.h"
#include "worker/WFTransferLanes.h"
#include "worker/WFTransferQueueRows.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class WFCredentials;
class WFReachability;
class WFTransferJournal;
struct WFJournalDownload;
struct WFJournalUpload;

// How one batch ended.
struct WFBatchOutcome {
    bool upload = false;
    qint32 done = 0;        // files transferred
    qint32 failed = 0;      // files and folders that failed or were not tried
    qint32 folders = 0;     // folders made or merged into (the chosen ones and those inside)
    bool cancelled = false; // stopped as a whole (Stop All, the question's Stop, quitting)
    QStringList failures;   // "name: reason" per failed file or folder, perhaps a last
                            // line on the files not tried
    // Uploads: the files sent and the chosen folders made, as the service
    // now holds them, so that the window can show them without a listing.
    WFEntryList arrived;
};

// What the transfer queue reports, always on the main thread.
class WFTransferDelegate {
public:
    // The totals changed: after every change of a row's state and with the
    // lanes' progress. They count every file queued since the queue was last
    // idle (batches that have ended too, so that the count of files never
    // goes back while others run); the bytes of a file that failed, was
    // skipped or stopped leave them. All zero again once no batch is under way.
    virtual void transferTotals(const WFTransferTotals &totals) = 0;
    // Once at the end of every batch.
    virtual void transferFinished(const WFBatchOutcome &outcome) = 0;
    // After the finish message of a batch that ended because the service
    // refused the credentials.
    virtual void transferNeedsReconnect() = 0;

protected:
    ~WFTransferDelegate() = default;
};

// The answers to a name that is taken.
enum class WFConflictChoice {
    KeepBoth, // send it again under a free name
    Skip,     // leave the file out
    Replace,  // send it again over what is there
    Stop,     // stop the whole batch
};

// A file whose name is taken, as the question shows it.
struct WFConflict {
    WFTransferId id = 0; // its row
    QString name;
    bool upload = false;
    // The item being transferred: the local file (upload: its size and
    // modified time) or the service's file as it was listed (download).
    WFEntry source;
    // The item in its way, when the lanes could tell.
    std::optional<WFEntry> existing;
    // Its batch has more than one file: "Apply to all" may answer the rest.
    bool applyAllOffered = false;
};

// Asks the user about names that are taken, for the queue; on the main thread.
class WFTransferQuestions {
public:
    // Asks about `conflict`; the answer comes back through
    // WFTransferQueue::answer(conflict.id, ...), now or later. No other
    // question comes before it.
    virtual void askConflict(const WFConflict &conflict) = 0;
    // The question about row `id` is no longer wanted (the row ended while it
    // was up, or the queue shuts down): close it without an answer.
    virtual void withdrawConflict(WFTransferId id) = 0;
    // Whether a question may come now; while false, questions wait until
    // WFTransferQueue::askNext().
    virtual bool mayAsk() const { return true; }

protected:
    ~WFTransferQuestions() = default;
};

class WFTransferQueue : public QObject {
    Q_OBJECT
public:
    // The lanes are made here from `credentials` (the browsing worker's), the
    // certificate bundle at `caPath` and the number of requests in flight
    // (lanes, clamped to 1..16); no lane thread starts before the first job. `delegate` and
    // `questions` are not owned and must outlive the queue (the delegate may
    // be null).
    WFTransferQueue(WFTransferDelegate *delegate, WFTransferQuestions *questions,
                    std::shared_ptr<WFCredentials> credentials, const QString &caPath, int lanes,
                    QObject *parent = nullptr);
    // Stops the lanes; tells neither the delegate nor the questions.
    ~WFTransferQueue() override;

    // The rows of every batch queued so far (until cleared from them).
    WFTransferRows *rows() const { return m_rows; }
    // True while any batch is under way.
    bool active() const { return !m_batches.empty(); }
    // The totals as last reported (see transferTotals), speed and time left
    // from the rows moving now.
    WFTransferTotals totals() const;

    // Queues an upload batch: each local path (a file or a folder) into the
    // service folder `folder` ("" is the root). Nothing for an empty list.
    void upload(const QStringList &paths, const QString &folder);
    // Queues a download batch: each entry (a file or a folder) into the local
    // folder `folder`. Files go with their size and revision, so that each
    // takes one request.
    void download(const WFEntryList &entries, const QString &folder);

    // Queues an upload batch of one file: the local file `local` as the next
    // revision of `rev` of the file at the service path `remote` (mode
    // update). When `rev` is no longer the file's revision, the service keeps
    // both and names the upload a conflicted copy, whose path the result's
    // entry gives. `done` gets the result each time the row's upload ends (a
    // Retry sends it again, as the same update); answers the row's id.
    using UpdateDone = std::function<void(WFTransferId row, const WFUploadResult &result)>;
    WFTransferId update(const QString &local, const QString &remote, const QString &rev,
                        UpdateDone done);

    // The journal (not owned, must outlive the queue; null: none) and the
    // account the rows are recorded under (empty: nothing is recorded; rows
    // sent meanwhile are recorded once it is known). The journal's entries
    // of the account that no row holds yet become paused rows; answers how
    // many.
    void setJournal(WFTransferJournal *journal);
    int setAccount(const QString &accountId);
    // Pauses these rows (file rows the journal records that are queued,
    // running or waiting), or every such row.
    void pause(const QList<WFTransferId> &ids);
    void pauseAll();
    // Sends these paused rows again (or every paused row) as a new batch.
    void resume(const QList<WFTransferId> &ids);
    void resumeAll();
    // Ends these paused rows as stopped: their entries and temporary files go.
    void discard(const QList<WFTransferId> &ids);
    // The service's reachability (not owned, must outlive the queue; null:
    // none, and no row pauses for the network).
    void setReachability(WFReachability *reachability);

    // Stops these rows (those that can be stopped).
    void stop(const QList<WFTransferId> &ids);
    // Sends these rows again (those that failed or were stopped): into their
    // batch when it is still under way, else as a new batch.
    void retry(const QList<WFTransferId> &ids);
    // Stops every batch under way (Stop All).
    void cancel();
    // For sign-out and quitting: stops everything and waits for the lanes to
    // end, their contexts freed and no temporary file left; a question still
    // up is withdrawn. The rows end as stopped when the lanes' last messages
    // arrive. Later batches start new lanes. Their journal entries (and
    // temporary files) go at once.
    void shutdown();
    // For quitting to go on next time: as shutdown(), but every recorded row
    // keeps its entry and temporary file, and the journal is written out.
    void shutdownPaused();
    // The number of requests in flight (lanes, clamped to 1..16), and the
    // speed limits of downloads and uploads in KiB per second (0: none),
    // shared by every request in flight; each may change while transfers
    // run.
    void setLaneCount(int lanes);
    int laneCount() const;
    void setDownloadLimit(int kibPerSecond);
    void setUploadLimit(int kibPerSecond);
    int downloadLimit() const;
    int uploadLimit() const;

    // Whether a row not yet finished moves the item at `remotePath` (a path at
    // the service, compared without regard to case) or something inside it,
    // or lists or fills a folder that holds it.
    bool involves(const QString &remotePath) const;

    // One download through the lanes outside any batch and without a row
    // (opening a file): `done` gets its result, `progress` (may be null)
    // bytes done and in total. Answers a number for cancelFetch().
    using FetchDone = std::function<void(const WFDownloadResult &result)>;
    using FetchProgress = std::function<void(qint64 done, qint64 total)>;
    quint64 fetch(const WFEntry &entry, const QString &folder, FetchDone done,
                  FetchProgress progress = nullptr);
    void cancelFetch(quint64 fetch);

    // Asks the next waiting question, unless one is up or the questions'
    // receiver may not ask now.
    void askNext();
    // The answer to the question about row `id`; with `toAll` it holds for
    // every other file of the batch whose name is taken. An answer to a
    // question not up (withdrawn, or never asked) does nothing.
    void answer(WFTransferId id, WFConflictChoice choice, bool toAll);
    // The row the question up is about; 0 when none is up.
    WFTransferId asking() const { return m_asked; }

    // Test seams: the clock of the speeds and countdowns (milliseconds; null
    // restores the steady clock), and the lanes.
    void setClockForTesting(std::function<qint64()> nowMs);
    WFTransferLanes *lanesForTesting() const { return m_lanes.get(); }
    // Lane threads alive right now.
    int laneThreadsForTesting() const;

    struct Item;     // one row's record and work; internal
    struct Batch;    // one command's rows; internal
    struct Receiver; // takes the lanes' messages; internal

private:
    // The lanes' messages (through the receiver, on the main thread).
    void laneJobStarted(quint64 job);
    void laneJobProgress(quint64 job, qint64 done, qint64 total);
    void laneJobWaiting(quint64 job, int seconds, WFLaneWait reason);
    void laneJobDone(quint64 job, const WFLaneResult &result);
    void laneJobNote(quint64 job, const WFLaneNote &note);
    void laneCommitting();

    // The journal (WFTransferQueueJournal.cpp).
    void record(Item &item);
    void resumeInto(Item &item, WFLaneJob &job) const;
    void forgetEntry(Item &item, bool done);
    void pauseItem(Item &item, const QString &reason);
    void setPaused(Item &item);
    void leaveBatch(Item &item);
    // A resumed row whose earlier run no longer holds: false when it had
    // nothing to resume from, or started over once already.
    bool startOver(Item &item, const QString &why);
    Item &restoredItem(const QString &name, bool upload);
    void restore(const WFJournalDownload &download);
    void restore(const WFJournalUpload &upload);
    void reachableChanged(bool reachable);
    // A resumed upload whose local file changed since: its session goes.
    void checkLocalFile(Item &item);
    // Puts the row into the new batch of its direction among `fresh` (made
    // when missing): resumed and retried rows whose batch has ended.
    Batch &joinFreshBatch(Batch *(&fresh)[2], Item &item);
    QList<WFTransferId> allRows() const;
    // A row's requests failed as a lost network makes them: paused to go on
    // when the service can be reached (true), or not (false: it fails).
    bool pauseForNetwork(Item &item, const WFOptionalFailure &failure);

    // Rows and batches (WFTransferQueue.cpp).
    Batch &newBatch(bool upload);
    Item &newItem(Batch &batch, bool folder);
    // Shows the rows of these new items, counts them in the totals and sends them.
    void startItems(const QList<WFTransferId> &ids);
    void showRow(const Item &item);
    // With `keepPlace` the row's job takes the place in the lanes' queue that
    // its last one had (an answer to a name taken), else it goes last.
    void send(Item &item, bool keepPlace = false);
    quint64 enqueue(Item &item, const WFLaneJob &job, bool keepPlace = false);
    void stopBatch(quint64 batchId);
    void stopItem(Item &item);
    void checkBatch(quint64 batchId);
    void account(Item &item, int sign);
    void forgetRows(int first, int last);
    void reportTotals();
    Item *itemOfJob(quint64 job);
    Batch *batchOf(const Item &item);

    // A row's messages and its end (WFTransferQueueResults.cpp).
    void setRunning(Item &item);
    void fileDone(Item &item, const WFOptionalFailure &failure,
                  const std::optional<WFEntry> &existing, std::optional<qint64> size = {});
    void downloadDone(Item &item, const WFDownloadResult &result);
    void uploadDone(Item &item, const WFUploadResult &result);
    void finishItem(Item &item, WFTransferState state, const QString &reason = QString());
    void fail(Item &item, const WFFailure &failure);
    void endBatch(Batch &batch, WFTransferId except);
    // Keeps the first failure that ends the batch; false when it was ended
    // already (or stopped) before.
    bool endsBatch(Batch &batch, const WFFailure &failure);

    // Folders (WFTransferQueueFolders.cpp).
    void sendFolder(Item &item);
    void folderJobDone(Item &item, quint64 job, const WFLaneResult &result);
    void treeListed(Item &item, const WFTreeListing &result);
    void folderMade(Item &item, const QString &rel, const WFFolderMade &result);
    void sendFolderFiles(Item &item);
    void endFolder(Item &item);
    void endStoppedFolder(Item &item, const Batch *batch);

    // Names taken (WFTransferQueueQuestions.cpp).
    void conflict(Item &item, const std::optional<WFEntry> &existing);
    void apply(Item &item, WFConflictChoice choice);
    void withdrawQuestion();
    WFConflict conflictOf(const Item &item) const;

    WFTransferDelegate *m_delegate;   // not owned
    WFTransferQuestions *m_questions; // not owned
    WFTransferRows *m_rows;           // a child of this object
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<WFTransferLanes> m_lanes;
    std::map<WFTransferId, std::shared_ptr<Item>> m_items;
    std::map<quint64, std::unique_ptr<Batch>> m_batches;
    QHash<quint64, WFTransferId> m_itemOfJob;
    QHash<quint64, QString> m_folderOfJob; // MakeFolder jobs: the folder's relative path
    struct Fetch {
        FetchDone done;
        FetchProgress progress;
    };
    QHash<quint64, Fetch> m_fetches;
    QHash<WFTransferId, UpdateDone> m_updates; // update rows: who hears of their ends
    WFTransferId m_nextItem = 1;
    quint64 m_nextBatch = 1;
    // The totals since the queue was last idle, kept as rows change.
    WFTransferTotals m_totals;
    QSet<WFTransferId> m_running;             // rows whose bytes move (their speeds add up)
    QList<WFTransferId> m_waiting;            // rows waiting to be asked about, in order
    WFTransferId m_asked = 0;                 // the row the question up is about
    bool m_holdingBatches = false;            // the lanes' batches wait for this turn's jobs
    WFTransferJournal *m_journal = nullptr;   // not owned
    QString m_account;                        // the entries are recorded under it
    WFReachability *m_reachability = nullptr; // not owned
};
