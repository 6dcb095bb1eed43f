// WFTransfersPresenter: the transfers as the window shows them, over the
// transfer queue (WFTransfer), which it owns: the choosers of the upload and
// download commands and the batches they start (drops and drags out too),
// the transfers panel in its dock, the totals that follow the status line,
// the outcome line of each batch with a desktop notification when the window
// is not the active one, the rows of what an upload brought into the folder
// shown, Stop and Retry, the number of lanes, and the stop of every lane at
// sign-out and quitting. Main thread only.
//
// Object names: "uploadPanel", "uploadFolderPanel", "downloadPanel" (the
// choosers), "transferPanel" (in "transferDock").
#pragma once

#include "model/WFEntry.h"
#include "ui/WFTransfer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDockWidget;
class QFileDialog;
class QWidget;
class WFCredentials;
class WFFolderView;
class WFNavigation;
class WFSession;
class WFSettings;
class WFSheets;
class WFStatusLine;
class WFReachability;
class WFTransferJournal;
class WFTransferPanel;

class WFTransfersPresenter : public QObject, public WFTransferDelegate {
    Q_OBJECT
public:
    // What the presenter works with; nothing of it is owned.
    struct Parts {
        QWidget *window = nullptr;
        QDockWidget *dock = nullptr;
        WFSettings *settings = nullptr;
        WFStatusLine *status = nullptr;
        WFSession *session = nullptr;
        WFSheets *sheets = nullptr;
        WFFolderView *folder = nullptr;
        WFNavigation *navigation = nullptr;
        // The journal of transfers lives here ("" for none); with
        // cleanLeftovers the temporary files no entry owns are removed once
        // it is open.
        QString stateFolder;
        bool cleanLeftovers = false;
    };
    // Makes the queue with lanes of `credentials` and the bundle at `caPath`.
    WFTransfersPresenter(const Parts &parts, std::shared_ptr<WFCredentials> credentials,
                         const QString &caPath, QObject *parent = nullptr);
    ~WFTransfersPresenter() override;

    WFTransfer *queue() const { return m_transfer.get(); }
    bool active() const { return m_transfer->active(); }
    // Stop was pressed for every transfer under way.
    bool stopPressed() const { return m_stopPressed; }
    // A run that holds the window shows its own progress on the bar.
    void setRunActive(std::function<bool()> running) { m_runActive = std::move(running); }

    // The commands: choosers, then batches into the folder shown or the
    // folder chosen.
    void chooseUploadFiles();
    void chooseUploadFolder();
    void chooseDownload(const WFEntryList &entries);
    void startUpload(const QStringList &paths, const QString &folder);
    void startDownload(const WFEntryList &entries, const QString &folder);
    // A save back of an edited file: an update upload of one file with its
    // row in the panel (see WFTransferQueue::update); or the row of one that
    // failed or was stopped, sent again.
    WFTransferId startUpdate(const QString &local, const QString &remote, const QString &rev,
                             WFTransferQueue::UpdateDone done);
    void retryUpdate(WFTransferId row);
    // Stop for the transfers (once, until they end).
    void stop();
    // Sign-out: the lanes end and free their contexts (their tokens wiped)
    // before the session goes.
    void shutdownForSignOut();
    // Quitting: every lane ends, its request and temporary file gone; the
    // outcome is not shown. With `pause`, every recorded transfer keeps its
    // journal entry and temporary file, to go on next time.
    void shutdownForQuit(bool pause = false);
    // The journal of transfers, or null.
    WFTransferJournal *journal() const { return m_journal.get(); }
    bool quitting() const { return m_quitting; }
    void setLaneCount(int lanes);
    // The totals for the status line while transfers run; empty otherwise.
    QString totalsText() const;
    // The bar shows the transfers' progress (no run holds it).
    void showProgress();

    // WFTransferDelegate
    void transferTotals(const WFTransferTotals &totals) override;
    void transferFinished(const WFBatchOutcome &outcome) override;
    void transferNeedsReconnect() override;

Q_SIGNALS:
    // Transfers started or ended: the controls and the commands follow.
    void changed();
    // The totals changed (a file ended, bytes moved): a waiting delete may
    // start.
    void totalsChanged();

private:
    void wirePanel();
    void openJournal(const QString &folder, bool cleanLeftovers);
    // The signed-in account's entries become paused rows.
    void restore(const QString &accountId);
    // A chooser of files or of a folder, window-modal, gone when closed,
    // opening in `last` (the folder it was last left in) or else Downloads.
    QFileDialog *chooser(const QString &name, bool folders, const QString &accept,
                         const QString &title, const QString &last);
    void began();
    void notifyBatch(const WFBatchOutcome &outcome);
    void showArrived(const WFBatchOutcome &outcome, const QString &text);

    Parts m_parts;
    std::unique_ptr<WFTransferJournal> m_journal;   // outlives the queue
    std::unique_ptr<WFReachability> m_reachability; // outlives the queue too
    int m_lost = 0;                                 // entries the journal could not read
    std::unique_ptr<WFTransfer> m_transfer;
    WFTransferPanel *m_panel = nullptr; // in the dock
    WFTransferTotals m_totals;
    bool m_stopPressed = false;
    bool m_quitting = false;
    std::function<bool()> m_runActive;
};
