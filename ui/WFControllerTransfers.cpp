// WFController: the transfers beside browsing: the transfers panel at the
// bottom of the window, the transfer controls and totals of the status line,
// the outcome of each batch (with a desktop notification when the window is
// not active), the number of lanes, and stopping the lanes on sign-out.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFPreferencesDialog.h"
#include "ui/WFTransferPanel.h"
#include "ui/WFWindowWidgets.h"
#include "worker/WFSettings.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>

#include <algorithm>

void WFController::buildTransferPanel() {
    // Made with the window, so that its saved state (shown, height) applies;
    // the panel itself comes with the transfer queue.
    m_transferDock = new QDockWidget(WFText("panel.title"), m_window);
    m_transferDock->setObjectName(QStringLiteral("transferDock"));
    m_transferDock->setFeatures(QDockWidget::DockWidgetClosable);
    m_transferDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_window->addDockWidget(Qt::BottomDockWidgetArea, m_transferDock);
    m_transferDock->hide();
    QAction *toggle = m_transferDock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("menu.transfers"));
    //% "Transfers"
    toggle->setText(WFText("menu.transfers"));
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    if (m_menus) {
        if (auto *win = m_menus->findChild<QMenu *>(QStringLiteral("menu.window"))) {
            win->addSeparator();
            win->addAction(toggle);
        }
    }
}

void WFController::wireTransfers() {
    // The lanes make contexts of their own from the session the browsing
    // worker signs in to.
    m_transfer = std::make_unique<WFTransfer>(this, m_worker->credentials(),
                                              m_options.caPathSet ? m_options.caPath
                                                                  : WFCertificateBundlePath(),
                                              m_settings->lanes(), m_window);
    m_transfer->setAttentionRequester([this] { WFDesktop().requestAttention(m_window); });
    m_transfer->setSheetCheck([this] { return sheetAttached(); });

    m_transferPanel = new WFTransferPanel(m_transfer->model(), m_transferDock);
    m_transferPanel->setObjectName(QStringLiteral("transferPanel"));
    m_transferDock->setWidget(m_transferPanel);
    connect(m_transferPanel, &WFTransferPanel::stopRequested, this,
            [this](const QList<WFTransferId> &ids) { m_transfer->stop(ids); });
    connect(m_transferPanel, &WFTransferPanel::retryRequested, this,
            [this](const QList<WFTransferId> &ids) {
                // Without a session every row would only fail again.
                if (!m_connected) {
                    WFDesktop().beep();
                    return;
                }
                startTransferUI();
                m_transfer->retry(ids);
                showTransferControls(true);
                scheduleValidation();
            });
    connect(m_transferPanel, &WFTransferPanel::stopAllRequested, this,
            [this] { m_transfer->cancel(); });
    connect(m_transferPanel, &WFTransferPanel::openFolderRequested, this,
            [](const QString &folder) {
                if (!WFDesktop().openDocument(folder))
                    WFDesktop().beep();
            });
}

void WFController::watchPreferences(WFPreferencesDialog *dialog) {
    connect(dialog, &WFPreferencesDialog::lanesChanged, this,
            [this](int lanes) { setLaneCount(lanes); });
}

void WFController::setLaneCount(int lanes) {
    // Running files finish on their lanes; queued ones take the new count.
    if (m_transfer)
        m_transfer->setLaneCount(lanes);
}

void WFController::transferTotals(const WFTransferTotals &totals) {
    m_transferTotals = totals;
    // A run that holds the window shows its own progress on the bar.
    if (m_transfer->active() && !runActive())
        showProgress(totals.bytesTotal <= 0
                         ? -1.0
                         : std::max(0.0, double(totals.bytesDone) / double(totals.bytesTotal)));
    showStatusLine();
    startWaitingDelete();
}

void WFController::transferNeedsReconnect() {
    setConnected(false);
}

void WFController::transferFinished(const WFBatchOutcome &outcome) {
    showTransferControls(runActive());
    if (m_quitting)
        return;
    const QString text =
        outcomeText(WFCountText(outcome.upload ? QStringLiteral("transfer.upresult")
                                               : QStringLiteral("transfer.downresult"),
                                outcome.done),
                    outcome.cancelled);
    setStatus(text, false);
    scheduleValidation();
    notifyBatch(outcome);
    if (outcome.upload && (outcome.done > 0 || outcome.folders > 0) && m_connected) {
        setResultText(text);
        // A listing the user asked for (perhaps of another folder) shows the
        // outcome itself; a reload now would take the user back. One for a
        // change seen elsewhere gives way.
        if (!(m_listing && !m_quiet) && !m_searching)
            reloadView();
        refreshAccount();
    }
    showFailures(outcome.failures, WFText("transfer.failed"));
}

void WFController::notifyBatch(const WFBatchOutcome &outcome) {
    // Only someone looking elsewhere needs telling: not while the window, or
    // one of its sheets and dialogs, is the active one.
    for (QWidget *w = QApplication::activeWindow(); w; w = w->parentWidget())
        if (w == m_window)
            return;
    const qint32 failed = outcome.failed;
    const QString title = WFText(failed > 0 ? "notify.title.failed" : "notify.title");
    QString body = WFCountText(QStringLiteral("notify.done"), outcome.done);
    if (failed > 0)
        body += QLatin1Char(' ') + WFCountText(QStringLiteral("notify.failed"), failed);
    WFDesktop().notify(title, outcomeText(body, outcome.cancelled));
}

void WFController::sheetsChanged() {
    if (!m_launched || sheetAttached())
        return;
    if (!m_waitingFailures.isEmpty()) {
        const QPair<QStringList, QString> next = m_waitingFailures.takeFirst();
        showFailures(next.first, next.second);
        return;
    }
    if (m_transfer)
        m_transfer->askNext();
}

void WFController::stopTransfersForSignOut() {
    // The lanes end and free their contexts (their tokens wiped) before the
    // session goes; a delete waiting for them is dropped with them.
    m_pendingDelete.clear();
    if (m_transfer)
        m_transfer->shutdown();
}
