// WFController: the enabling rule (what each command may do in the state the
// window is in) and the quit flow.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFWindowWidgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>

bool WFController::sheetAttached() const {
    if (!m_window)
        return false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == m_window || !w->isVisible() || w->windowModality() != Qt::WindowModal)
            continue;
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (p == m_window)
                return true;
    }
    return false;
}

bool WFController::runActive() const {
    // Transfers are not among them: they run beside everything else.
    return m_deleting || m_opening || (m_relocation && m_relocation->active());
}

bool WFController::selectionIsOne() const {
    return m_table && m_table->selectedRowNumbers().size() == 1;
}

bool WFController::canPerform(WFAction action) const {
    if (action == WFAction::Quit)
        return true;
    if (sheetAttached())
        return false;
    // Transfers run beside browsing and commands; a run (a delete, an open,
    // a move or copy) holds the window while it runs.
    const bool running = runActive();
    const bool transfers = m_transfer && m_transfer->active();
    const bool idle = !running && m_connected && !m_loading;
    switch (action) {
    case WFAction::Quit:
        return true;
    case WFAction::StopTransfer:
        // A run or a delete that waits, else the transfers, can be stopped
        // once; a listing or a search, while it runs.
        if (running || !m_pendingDelete.isEmpty())
            return !m_stopPressed;
        if (transfers)
            return !m_transfersStopPressed;
        return m_listing || m_searching;
    case WFAction::UploadFiles:
    case WFAction::UploadFolder:
    case WFAction::NewFolder:
        // Matches come from many folders: there is no folder to put them in.
        return idle && !m_searchShown;
    case WFAction::DownloadFiles:
        return idle && !selectedEntries().isEmpty();
    case WFAction::DeleteFiles:
        return idle && m_pendingDelete.isEmpty() && !selectedEntries().isEmpty();
    case WFAction::Cut:
    case WFAction::Copy:
        return idle && !selectedEntries().isEmpty();
    case WFAction::Rename:
        return idle && selectionIsOne();
    case WFAction::Paste:
        return idle && !m_searchShown && !m_clipboard.isEmpty();
    case WFAction::GoUp:
        return !running && m_connected && !m_currentPath.isEmpty();
    case WFAction::GoBack:
        return !running && m_connected && m_historyIndex > 0;
    case WFAction::GoForward:
        return !running && m_connected && m_historyIndex >= 0 &&
               m_historyIndex + 1 < m_history.size();
    case WFAction::Refresh:
    case WFAction::EditPath:
    case WFAction::Find:
        return !running && m_connected;
    case WFAction::OpenSelection:
        return !running && m_connected && selectionIsOne();
    case WFAction::ToggleConnection:
    case WFAction::Preferences:
    case WFAction::ShowAbout:
    case WFAction::ShowPrivacy:
    case WFAction::ShowLicenses:
        return !running;
    }
    return false;
}

void WFController::scheduleValidation() {
    // Menu shortcuts only fire on enabled items, so the items follow every
    // change of state at once rather than on the next turn of the loop.
    if (!m_window || m_validationQueued)
        return;
    m_validationQueued = true; // guards against re-entry from a validation
    validateMenuItems();
    validateToolbarItems();
    m_stopButton->setEnabled(canPerform(WFAction::StopTransfer));
    m_validationQueued = false;
}

void WFController::quit() {
    m_loginPanel->end();
    endFolderPanel();
    decideTermination();
}

WFTerminateReply WFController::terminateRequestedBySystem() {
    if (m_terminationPending)
        return WFTerminateReply::Later;
    return decideTermination();
}

WFTerminateReply WFController::decideTermination() {
    const WFTerminateReply reply = applicationShouldTerminate();
    if (reply == WFTerminateReply::Now)
        terminateNow();
    else if (reply == WFTerminateReply::Later)
        m_terminationPending = true;
    return reply;
}

bool WFController::windowShouldClose() {
    // Qt closes every window before the application quits: a close that
    // comes while the program ends is part of that end, not a new request.
    if (m_terminating)
        return true;
    quit();
    return false;
}

WFTerminateReply WFController::applicationShouldTerminate() {
    if (!m_transfer || !m_transfer->active())
        return WFTerminateReply::Now;
    if (sheetAttached())
        return WFTerminateReply::Cancel;
    QMessageBox box(m_window);
    box.setObjectName(QStringLiteral("quitAlert"));
    box.setWindowModality(Qt::ApplicationModal);
    WFPlainTextAlert(&box);
    box.setText(WFText("quit.title"));
    box.setInformativeText(WFText("quit.info"));
    QPushButton *stopIt = box.addButton(WFText("quit.stop"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(stopIt);
    box.setEscapeButton(cancel);
    // The nested loop of exec() keeps delivering worker and queue messages, so
    // the transfer may end while the question is up.
    box.exec();
    if (box.clickedButton() != stopIt)
        return WFTerminateReply::Cancel;
    m_quitting = true;
    // Every lane ends here, its request and any temporary download file
    // gone, so the program can end at once.
    m_transfer->shutdown();
    return WFTerminateReply::Now;
}

void WFController::replyToApplicationShouldTerminate(bool yes) {
    if (!m_terminationPending)
        return;
    m_terminationPending = false;
    if (yes)
        terminateNow();
}

void WFController::terminateNow() {
    saveWindowState();
    // The termination closes the windows from inside this call, which comes
    // back through windowShouldClose.
    const QScopedValueRollback<bool> terminating(m_terminating, true);
    m_options.terminate();
}
