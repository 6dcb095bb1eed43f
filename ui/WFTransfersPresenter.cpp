#include "ui/WFTransfersPresenter.h"

#include "model/WFText.h"
#include "ui/WFChooser.h"
#include "ui/WFDesktop.h"
#include "ui/WFFolderView.h"
#include "ui/WFSession.h"
#include "ui/WFSheets.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTransferPanel.h"
#include "worker/WFNavigation.h"
#include "worker/WFLeftoverCleaner.h"
#include "worker/WFReachability.h"
#include "worker/WFSettings.h"
#include "worker/WFTransferJournal.h"

#include <QApplication>
#include <QDockWidget>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

WFTransfersPresenter::WFTransfersPresenter(const Parts &parts,
                                           std::shared_ptr<WFCredentials> credentials,
                                           const QString &caPath, QObject *parent)
    : QObject(parent), m_parts(parts) {
    // The lanes make contexts of their own from the session the browsing
    // worker signs in to.
    m_transfer = std::make_unique<WFTransfer>(this, std::move(credentials), caPath,
                                              m_parts.settings->lanes(), m_parts.window);
    // The speed limits apply to what runs as soon as Preferences stores them.
    WFSettings *settings = m_parts.settings;
    m_transfer->setDownloadLimit(settings->downloadLimit());
    m_transfer->setUploadLimit(settings->uploadLimit());
    connect(settings, &WFSettings::changed, this, [this, settings](WFSettings::Key key) {
        if (key == WFSettings::Key::DownloadLimit)
            m_transfer->setDownloadLimit(settings->downloadLimit());
        else if (key == WFSettings::Key::UploadLimit)
            m_transfer->setUploadLimit(settings->uploadLimit());
    });
    m_transfer->setAttentionRequester([this] { WFDesktop().requestAttention(m_parts.window); });
    WFSheets *sheets = m_parts.sheets;
    m_transfer->setSheetCheck([sheets] { return sheets->attached(); });
    // A question waiting for another sheet comes once that has gone.
    connect(sheets, &WFSheets::freed, this, [this] { m_transfer->askNext(); });
    m_parts.status->setSuffix([this] { return totalsText(); });
    wirePanel();
    openJournal(m_parts.stateFolder, m_parts.cleanLeftovers);
    // Rows under way pause while the service cannot be reached (never for
    // an origin on loopback).
    WFReachability::Options reach;
    reach.origin = WFServiceOrigin();
    m_reachability = std::make_unique<WFReachability>(reach);
    m_transfer->queue()->setReachability(m_reachability.get());
    connect(m_parts.session, &WFSession::accountIdentified, this, &WFTransfersPresenter::restore);
}

void WFTransfersPresenter::openJournal(const QString &folder, bool cleanLeftovers) {
    if (folder.isEmpty())
        return;
    WFTransferJournal::Options options;
    options.folder = folder;
    m_journal = std::make_unique<WFTransferJournal>(options);
    m_lost = m_journal->open().lost;
    if (cleanLeftovers) {
        // Only the program that holds the instance lock gets here: no other
        // one's temporary files can be in these folders.
        WFRemoveLeftovers(m_journal->leftoverScope());
        m_journal->leftoversCleaned();
    }
    m_transfer->queue()->setJournal(m_journal.get());
}

void WFTransfersPresenter::restore(const QString &accountId) {
    if (!m_journal)
        return;
    if (m_transfer->queue()->setAccount(accountId) > 0)
        m_parts.dock->show();
    if (m_lost > 0) {
        //% "%n transfer(s) under way when Wrenfold last ended could not be read and were left out."
        m_parts.sheets->showFailures({WFCountText(QStringLiteral("transfer.lost"), m_lost)},
                                     WFText("transfer.failed"));
        m_lost = 0;
    }
}

WFTransfersPresenter::~WFTransfersPresenter() {
    m_parts.status->setSuffix(nullptr);
    // The queue reports to the journal until it goes.
    m_transfer.reset();
}

void WFTransfersPresenter::wirePanel() {
    m_panel = new WFTransferPanel(m_transfer->model(), m_parts.dock);
    m_panel->setObjectName(QStringLiteral("transferPanel"));
    m_parts.dock->setWidget(m_panel);
    connect(m_panel, &WFTransferPanel::stopRequested, this,
            [this](const QList<WFTransferId> &ids) { m_transfer->stop(ids); });
    connect(m_panel, &WFTransferPanel::retryRequested, this,
            [this](const QList<WFTransferId> &ids) {
                // Without a session every row would only fail again.
                if (!m_parts.session->isConnected()) {
                    WFDesktop().beep();
                    return;
                }
                began();
                m_transfer->retry(ids);
                Q_EMIT changed();
            });
    connect(m_panel, &WFTransferPanel::stopAllRequested, this, [this] { m_transfer->cancel(); });
    connect(m_panel, &WFTransferPanel::showInFolderRequested, this,
            [](const QStringList &paths) { WFDesktop().showInFolder(paths); });
    WFTransferQueue *queue = m_transfer->queue();
    connect(m_panel, &WFTransferPanel::pauseRequested, queue, &WFTransferQueue::pause);
    connect(m_panel, &WFTransferPanel::pauseAllRequested, queue, &WFTransferQueue::pauseAll);
    connect(m_panel, &WFTransferPanel::discardRequested, queue, &WFTransferQueue::discard);
    const auto resuming = [this](const QList<WFTransferId> &ids) {
        // Without a session every row would only fail.
        if (!m_parts.session->isConnected()) {
            WFDesktop().beep();
            return;
        }
        began();
        if (ids.isEmpty())
            m_transfer->queue()->resumeAll();
        else
            m_transfer->queue()->resume(ids);
        Q_EMIT changed();
    };
    connect(m_panel, &WFTransferPanel::resumeRequested, this, resuming);
    connect(m_panel, &WFTransferPanel::resumeAllRequested, this, [resuming] { resuming({}); });
}

// --- Commands ----------------------------------------------------------------

QFileDialog *WFTransfersPresenter::chooser(const QString &name, bool folders, const QString &accept,
                                           const QString &title, const QString &last) {
    QFileDialog *dialog = WFNewChooser(m_parts.window, name, folders, accept, title, last);
    connect(dialog, &QDialog::finished, this, [this] { Q_EMIT changed(); });
    return dialog;
}

void WFTransfersPresenter::chooseUploadFiles() {
    //% "&Upload"
    //% "Choose files to upload"
    QFileDialog *dialog = chooser(QStringLiteral("uploadPanel"), false, WFText("upload.button"),
                                  WFText("upload.where"), m_parts.settings->uploadFolder());
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &paths) {
        if (paths.isEmpty())
            return;
        m_parts.settings->setUploadFolder(QFileInfo(paths.first()).absolutePath());
        startUpload(paths, m_parts.navigation->folder());
    });
    dialog->open();
    Q_EMIT changed();
}

void WFTransfersPresenter::chooseUploadFolder() {
    //% "Choose a folder to upload"
    QFileDialog *dialog =
        chooser(QStringLiteral("uploadFolderPanel"), true, WFText("upload.button"),
                WFText("uploadfolder.where"), m_parts.settings->uploadFolder());
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        if (folder.isEmpty())
            return;
        // The next time it opens where the folder is, so that it shows.
        m_parts.settings->setUploadFolder(QFileInfo(QDir::cleanPath(folder)).absolutePath());
        startUpload({folder}, m_parts.navigation->folder());
    });
    dialog->open();
    Q_EMIT changed();
}

void WFTransfersPresenter::chooseDownload(const WFEntryList &entries) {
    // The entries travel with the chooser, so a later change of the
    // selection does not matter.
    //% "&Download Here"
    QFileDialog *dialog = chooser(QStringLiteral("downloadPanel"), true, WFText("download.save"),
                                  WFText("download.where"), m_parts.settings->downloadFolder());
    connect(dialog, &QFileDialog::fileSelected, this, [this, entries](const QString &folder) {
        if (folder.isEmpty() || !m_parts.session->isConnected() || entries.isEmpty())
            return;
        m_parts.settings->setDownloadFolder(folder);
        startDownload(entries, folder);
    });
    dialog->open();
    Q_EMIT changed();
}

void WFTransfersPresenter::began() {
    if (!m_transfer->active())
        m_stopPressed = false;
    m_parts.dock->show();
}

void WFTransfersPresenter::startUpload(const QStringList &paths, const QString &folder) {
    if (!m_parts.session->isConnected() || paths.isEmpty())
        return;
    began();
    m_transfer->upload(paths, folder);
    Q_EMIT changed(); // the batch is under way only now
}

void WFTransfersPresenter::startDownload(const WFEntryList &entries, const QString &folder) {
    if (!m_parts.session->isConnected() || entries.isEmpty())
        return;
    began();
    m_transfer->download(entries, folder);
    Q_EMIT changed();
}

WFTransferId WFTransfersPresenter::startUpdate(const QString &local, const QString &remote,
                                               const QString &rev,
                                               WFTransferQueue::UpdateDone done) {
    began();
    const WFTransferId row = m_transfer->queue()->update(local, remote, rev, std::move(done));
    Q_EMIT changed();
    return row;
}

void WFTransfersPresenter::retryUpdate(WFTransferId row) {
    began();
    m_transfer->retry({row});
    Q_EMIT changed();
}

void WFTransfersPresenter::stop() {
    m_stopPressed = true;
    m_transfer->cancel();
    Q_EMIT changed();
}

void WFTransfersPresenter::shutdownForSignOut() {
    m_transfer->shutdown();
}

void WFTransfersPresenter::shutdownForQuit(bool pause) {
    m_quitting = true;
    if (pause)
        m_transfer->queue()->shutdownPaused();
    else
        m_transfer->shutdown();
}

void WFTransfersPresenter::setLaneCount(int lanes) {
    // Running files finish on their lanes; queued ones take the new count.
    m_transfer->setLaneCount(lanes);
}

// --- What the queue reports --------------------------------------------------

QString WFTransfersPresenter::totalsText() const {
    return m_transfer && m_transfer->active() ? WFTransferTotalsText(m_totals) : QString();
}

void WFTransfersPresenter::showProgress() {
    m_parts.status->showProgress(
        m_totals.bytesTotal <= 0
            ? -1.0
            : std::max(0.0, double(m_totals.bytesDone) / double(m_totals.bytesTotal)));
}

void WFTransfersPresenter::transferTotals(const WFTransferTotals &totals) {
    m_totals = totals;
    // A run that holds the window shows its own progress on the bar.
    if (m_transfer->active() && !(m_runActive && m_runActive()))
        showProgress();
    m_parts.status->refresh();
    Q_EMIT totalsChanged();
}

void WFTransfersPresenter::transferNeedsReconnect() {
    m_parts.session->disconnect();
}

void WFTransfersPresenter::transferFinished(const WFBatchOutcome &outcome) {
    Q_EMIT changed();
    if (m_quitting)
        return;
    const QString text =
        WFOutcomeText(WFCountText(outcome.upload ? QStringLiteral("transfer.upresult")
                                                 : QStringLiteral("transfer.downresult"),
                                  outcome.done),
                      outcome.cancelled);
    m_parts.status->set(text);
    notifyBatch(outcome);
    if (outcome.upload && (outcome.done > 0 || outcome.folders > 0) &&
        m_parts.session->isConnected()) {
        showArrived(outcome, text);
        m_parts.session->refreshAccount();
    }
    m_parts.sheets->showFailures(outcome.failures, WFText("transfer.failed"));
}

void WFTransfersPresenter::showArrived(const WFBatchOutcome &outcome, const QString &text) {
    WFNavigation *nav = m_parts.navigation;
    WFFolderView *folder = m_parts.folder;
    // A listing the user asked for (perhaps of another folder) or a search
    // under way shows the outcome itself, with its count.
    if (folder->userListing() || nav->isSearching()) {
        m_parts.status->setOutcome(text);
        if (!nav->isSearchShown())
            folder->changeRows(outcome.arrived);
        return;
    }
    if (nav->isSearchShown()) {
        // Matches come from the whole account: the search is run again.
        m_parts.status->setOutcome(text);
        folder->refresh();
        return;
    }
    // What arrived in the folder shown becomes its rows; the rest is
    // elsewhere.
    folder->changeRows(outcome.arrived);
    folder->showOutcome(text);
}

void WFTransfersPresenter::notifyBatch(const WFBatchOutcome &outcome) {
    // Only someone looking elsewhere needs telling: not while the window, or
    // one of its sheets and dialogs, is the active one.
    for (QWidget *w = QApplication::activeWindow(); w; w = w->parentWidget())
        if (w == m_parts.window)
            return;
    const qint32 failed = outcome.failed;
    const QString title = WFText(failed > 0 ? "notify.title.failed" : "notify.title");
    QString body = WFCountText(QStringLiteral("notify.done"), outcome.done);
    if (failed > 0)
        body += QLatin1Char(' ') + WFCountText(QStringLiteral("notify.failed"), failed);
    WFDesktop().notify(title, WFOutcomeText(body, outcome.cancelled));
}
