// WFTransfer: the transfer queue on the window. Owns the queue's rules
// (WFTransferQueue: batches, rows, retries, folders, names taken, totals)
// and the panel's model over its rows, and asks the queue's questions on the
// window: a name that is taken becomes a window-modal question with the
// buttons Keep Both, Skip, Replace and Stop, one at a time, after any other
// sheet of the window has gone. Main thread only.
#pragma once

#include "model/WFEntry.h"
#include "model/WFText.h"
#include "ui/WFTransferListModel.h"
#include "worker/WFTransferQueue.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class WFCredentials;
class WFTransferLanes;

class WFTransfer : public QObject, private WFTransferQuestions {
    Q_OBJECT
public:
    // The queue's lanes are made from `credentials` (the browsing worker's),
    // the certificate bundle at `caPath` and the number of requests in flight
    // (lanes, clamped to 1..16); no lane thread starts before the first job. `window` carries the
    // window-modal name-conflict question. `delegate` is not owned.
    WFTransfer(WFTransferDelegate *delegate, std::shared_ptr<WFCredentials> credentials,
               const QString &caPath, int lanes, QWidget *window, QObject *parent = nullptr);
    ~WFTransfer() override;

    // The rules and the rows themselves.
    WFTransferQueue *queue() const { return m_queue.get(); }
    // The panel's model over the queue's rows (until cleared in the panel).
    WFTransferListModel *model() const { return m_model; }

    // The queue's, as WFTransferQueue documents them.
    bool active() const { return m_queue->active(); }
    WFTransferTotals totals() const { return m_queue->totals(); }
    void upload(const QStringList &paths, const QString &folder) { m_queue->upload(paths, folder); }
    void download(const WFEntryList &entries, const QString &folder) {
        m_queue->download(entries, folder);
    }
    void stop(const QList<WFTransferId> &ids) { m_queue->stop(ids); }
    void retry(const QList<WFTransferId> &ids) { m_queue->retry(ids); }
    void cancel() { m_queue->cancel(); }
    void shutdown() { m_queue->shutdown(); }
    void setLaneCount(int lanes) { m_queue->setLaneCount(lanes); }
    int laneCount() const { return m_queue->laneCount(); }
    void setDownloadLimit(int kibPerSecond) { m_queue->setDownloadLimit(kibPerSecond); }
    void setUploadLimit(int kibPerSecond) { m_queue->setUploadLimit(kibPerSecond); }
    int downloadLimit() const { return m_queue->downloadLimit(); }
    int uploadLimit() const { return m_queue->uploadLimit(); }
    bool involves(const QString &remotePath) const { return m_queue->involves(remotePath); }
    using FetchDone = WFTransferQueue::FetchDone;
    using FetchProgress = WFTransferQueue::FetchProgress;
    quint64 fetch(const WFEntry &entry, const QString &folder, FetchDone done,
                  FetchProgress progress = nullptr) {
        return m_queue->fetch(entry, folder, std::move(done), std::move(progress));
    }
    void cancelFetch(quint64 fetch) { m_queue->cancelFetch(fetch); }

    // Asks the user's attention before a name-conflict question. Default:
    // QApplication::alert on the window.
    void setAttentionRequester(std::function<void()> fn);
    // While `busy` answers true (another sheet is on the window), questions
    // wait; call askNext() once it has gone.
    void setSheetCheck(std::function<bool()> busy);
    void askNext() { m_queue->askNext(); }
    // The name-conflict question while it is shown, else null. It has the
    // buttons Keep Both, Skip, Replace and Stop, in this order, and a check
    // box "applyAll" when its batch has more than one file. Escape (or its
    // close button) skips that one file, whatever the check box says.
    QMessageBox *existsQuestion() const { return m_question; }

    // Test seams: the clock of the speeds and countdowns (milliseconds; null
    // restores the steady clock), and the lanes.
    void setClockForTesting(std::function<qint64()> nowMs);
    WFTransferLanes *lanesForTesting() const { return m_queue->lanesForTesting(); }
    // Lane threads alive right now.
    int laneThreadsForTesting() const { return m_queue->laneThreadsForTesting(); }

private:
    // WFTransferQuestions
    void askConflict(const WFConflict &conflict) override;
    void withdrawConflict(WFTransferId id) override;
    bool mayAsk() const override;

    void closeQuestion();

    QPointer<QWidget> m_window; // not owned
    std::unique_ptr<WFTransferQueue> m_queue;
    WFTransferListModel *m_model; // a child of this object
    QPointer<QMessageBox> m_question;
    std::function<void()> m_attention;
    std::function<bool()> m_sheetBusy;
};
