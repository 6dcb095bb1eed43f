// WFTransfer: the transfer queue. Runs batches of uploads and downloads in
// the parallel transfer lanes, one row of its list model per file (and one per
// folder the user chose, which stands for laying out that folder's tree),
// turns the lanes' messages into the rows' states, bytes, speed and time left
// and into the totals of the transfers under way, asks the user what to do when
// a name is taken (one question at a time while the other lanes go on), and
// tells its delegate when a batch has ended. Main thread only.
//
// A batch is what one command queued: the files chosen, dropped or dragged
// out, with everything inside the folders among them. Its files run side by
// side; it ends when every row of it has finished (done, failed, skipped or
// stopped) and no question about it is open.
//
// Folders. Downloading a folder lists its whole tree first, makes the tree
// under the chosen local folder (empty folders too; a folder that is already
// there is merged into), then downloads every file into its place. Uploading
// a folder walks the local tree (symbolic links to folders are not followed),
// makes the folder at the service, then every folder inside it, then sends
// the files. A folder that cannot be made is a failure of its own, and the
// files inside it are not sent.
//
// Failures that concern one file are listed and the batch goes on; a failure
// that would hit every following file too (no network, time-out, TLS,
// refused credentials) ends the batch: the files not yet done are stopped and
// counted in the last failure line.
#pragma once

#include "model/WFEntry.h"
#include "model/WFText.h"
#include "ui/WFTransferListModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class QWidget;
class WFCredentials;
class WFTransferLanes;
struct WFLaneJob;
enum class WFLaneWait;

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

class WFTransfer : public QObject {
    Q_OBJECT
public:
    // The lanes are made here from `credentials` (the browsing worker's), the
    // certificate bundle at `caPath` and the number of lanes (clamped to
    // 1..8); no lane thread starts before the first job. `window` carries the
    // window-modal name-conflict question. Nothing is owned but the lanes and
    // the model.
    WFTransfer(WFTransferDelegate *delegate, std::shared_ptr<WFCredentials> credentials,
               const QString &caPath, int lanes, QWidget *window, QObject *parent = nullptr);
    ~WFTransfer() override;

    // The rows of every batch queued so far (until cleared in the panel).
    WFTransferListModel *model() const { return m_model; }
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

    // Stops these rows (those that can be stopped).
    void stop(const QList<WFTransferId> &ids);
    // Sends these rows again (those that failed or were stopped): into their
    // batch when it is still under way, else as a new batch.
    void retry(const QList<WFTransferId> &ids);
    // Stops every batch under way (Stop All).
    void cancel();
    // For sign-out and quitting: stops everything and waits for the lanes to
    // end, their contexts freed and no temporary file left. The rows end as
    // stopped when the lanes' last messages arrive. Later batches start new
    // lanes.
    void shutdown();
    void setLaneCount(int lanes);
    int laneCount() const;

    // Whether a row not yet finished moves the item at `remotePath` (a path at
    // the service, compared without regard to case) or something inside it,
    // or lists or fills a folder that holds it.
    bool involves(const QString &remotePath) const;

    // One download through the lanes outside any batch and without a row
    // (opening a file): `done` gets the lanes' result map, `progress` (may be
    // null) bytes done and in total. Answers a number for cancelFetch().
    using FetchDone = std::function<void(const QVariantMap &result)>;
    using FetchProgress = std::function<void(qint64 done, qint64 total)>;
    quint64 fetch(const WFEntry &entry, const QString &folder, FetchDone done,
                  FetchProgress progress = nullptr);
    void cancelFetch(quint64 fetch);

    // Asks the user's attention before a name-conflict question. Default:
    // QApplication::alert on the window.
    void setAttentionRequester(std::function<void()> fn);
    // While `busy` answers true (another sheet is on the window), questions
    // wait; call askNext() once it has gone.
    void setSheetCheck(std::function<bool()> busy);
    void askNext();
    // The name-conflict question while it is shown, else null. It has the
    // buttons Keep Both, Skip, Replace and Stop, in this order, and a check
    // box "applyAll" when its batch has more than one file.
    QMessageBox *existsQuestion() const { return m_question; }

    // Test seams: the clock of the speeds (milliseconds; null restores the
    // steady clock), and the lanes.
    void setClockForTesting(std::function<qint64()> nowMs);
    WFTransferLanes *lanesForTesting() const { return m_lanes.get(); }
    // Lane threads alive right now.
    int laneThreadsForTesting() const;

    struct Item;     // one row's work; internal
    struct Batch;    // one command's rows; internal
    struct Receiver; // takes the lanes' messages; internal

private:
    // The lanes' messages (through the receiver, on the main thread).
    void laneJobStarted(quint64 job);
    void laneJobProgress(quint64 job, qint64 done, qint64 total);
    void laneJobWaiting(quint64 job, int seconds, WFLaneWait reason);
    void laneJobDone(quint64 job, const QVariantMap &result);

    // Rows and batches (WFTransfer.cpp).
    Batch &newBatch(bool upload);
    Item &newItem(Batch &batch, bool folder);
    // Shows the rows of these new items, counts them in the totals and sends them.
    void startItems(const QList<WFTransferId> &ids);
    void showRow(const Item &item);
    WFTransferRow rowOf(const Item &item) const;
    void send(Item &item);
    quint64 enqueue(Item &item, const WFLaneJob &job);
    void setRunning(Item &item);
    void finishItem(Item &item, WFTransferState state, const QString &reason = QString());
    void fail(Item &item, int status, const QString &text);
    void endBatch(Batch &batch, WFTransferId except);
    void stopBatch(quint64 batchId);
    void stopItem(Item &item);
    void checkBatch(quint64 batchId);
    void fileDone(Item &item, const QVariantMap &result);
    void account(Item &item, int sign);
    void forgetRows(int first, int last);
    void reportTotals();
    qint64 nowMs() const;
    Item *itemOfJob(quint64 job);
    Batch *batchOf(const Item &item);

    // Folders (WFTransferFolders.cpp).
    void sendFolder(Item &item);
    void folderJobDone(Item &item, quint64 job, const QVariantMap &result);
    void treeListed(Item &item, const QVariantMap &result);
    void folderMade(Item &item, const QString &rel, const QVariantMap &result);
    void sendFolderFiles(Item &item);
    void endFolder(Item &item);
    void endStoppedFolder(Item &item, const Batch *batch);

    // The name-conflict question (WFTransferQuestion.cpp).
    void conflict(Item &item, const QVariantMap &result);
    void showQuestion(Item &item);
    void answer(quint64 itemId, int code, bool toAll);
    void apply(Item &item, int code);
    QString sidesText(const Item &item) const;

    WFTransferDelegate *m_delegate; // not owned
    QPointer<QWidget> m_window;     // not owned
    WFTransferListModel *m_model;   // a child of this object
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<WFTransferLanes> m_lanes;
    std::map<WFTransferId, std::unique_ptr<Item>> m_items;
    std::map<quint64, std::unique_ptr<Batch>> m_batches;
    QHash<quint64, WFTransferId> m_itemOfJob;
    QHash<quint64, QString> m_folderOfJob; // MakeFolder jobs: the folder's relative path
    struct Fetch {
        FetchDone done;
        FetchProgress progress;
    };
    QHash<quint64, Fetch> m_fetches;
    WFTransferId m_nextItem = 1;
    quint64 m_nextBatch = 1;
    // The totals since the queue was last idle, kept as rows change.
    WFTransferTotals m_totals;
    QSet<WFTransferId> m_running; // rows whose bytes move (their speeds add up)

    QList<WFTransferId> m_questions; // rows waiting to be asked about, in order
    QPointer<QMessageBox> m_question;
    WFTransferId m_questionItem = 0;
    std::function<void()> m_attention;
    std::function<bool()> m_sheetBusy;

    QElapsedTimer m_clock;
    std::function<qint64()> m_testClock;
};
