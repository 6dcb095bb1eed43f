#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFDeleteRun.h"
#include "ui/WFDesktop.h"
#include "ui/WFDialogs.h"
#include "ui/WFEditRun.h"
#include "ui/WFEditRuns.h"
#include "ui/WFFileIcons.h"
#include "ui/WFFolderView.h"
#include "ui/WFIconView.h"
#include "ui/WFItemCommands.h"
#include "ui/WFMoves.h"
#include "ui/WFOpenRun.h"
#include "ui/WFPathBar.h"
#include "ui/WFQuickPreview.h"
#include "ui/WFRuns.h"
#include "ui/WFSaveBack.h"
#include "ui/WFSession.h"
#include "ui/WFStatusLine.h"
#include "ui/WFThumbnails.h"
#include "ui/WFTransfersPresenter.h"
#include "worker/WFStateFolder.h"
#include "ui/WFWindow.h"
#include "worker/WFNavigation.h"
#include "worker/WFSettings.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMimeData>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>

QWidget *WFWindowContext::window() const {
    return widgets ? widgets->window() : nullptr;
}

WFController::WFController(WFControllerOptions opts, QObject *parent)
    : QObject(parent), m_options(std::move(opts)),
      m_settings(std::make_shared<WFSettings>(m_options.settingsFile)) {
    if (!m_options.terminate)
        m_options.terminate = [] { QCoreApplication::quit(); };
    m_ctx.host = this;
    qApp->installEventFilter(this);
}

WFController::~WFController() {
    qApp->removeEventFilter(this);
    // Taking the window down moves the focus: nothing may be validated then.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    if (m_commands) {
        QObject::disconnect(qApp, nullptr, m_commands.get(), nullptr);
        m_commands->setState(nullptr);
    }
    m_launched = false;
    // The threads post to this object; stop them before the objects they
    // report into go away.
    if (m_ctx.folder)
        m_ctx.folder->setPoller(nullptr);
    m_poller.reset();
    m_preview.reset();
    m_thumbnails.reset(); // the fetcher ends here
    if (m_ctx.worker)
        m_ctx.worker->stopAndJoin();
    m_items.reset(); // the Properties windows, which use the runs
    m_runs.reset();
    m_ctx.transfers.reset(); // the lanes end here
    m_dialogs.reset();
    m_ctx.folder.reset();
    m_ctx.navigation.reset();
    m_ctx.session.reset(); // the sign-in sheet, before its window
    m_ctx.sheets.reset();
    m_ctx.status.reset();
    m_ctx.widgets.reset(); // the window, with the menu bar and the panel
    m_ctx.worker.reset();
    m_commands.reset();
}

void WFController::launch() {
    // The menus come first, as the application's delegate makes them before
    // the window.
    WFPrepareIconTheme();
    if (!m_commands)
        m_commands = std::make_unique<WFCommands>(m_settings.get());
    if (m_launched)
        return;
    m_launched = true;
    build();
    wireCommands();
    wireState();
    m_ctx.widgets->show();
    m_ctx.session->start();
    changed();
}

void WFController::build() {
    m_ctx.widgets = std::make_unique<WFWindow>(m_settings.get(), m_commands->menuBar(),
                                               [this] { return windowShouldClose(); });
    QWidget *window = m_ctx.widgets->window();
    m_commands->buildToolbar(m_ctx.widgets->toolbar());
    m_commands->addToMenu("menu.window", m_ctx.widgets->transferDock()->toggleViewAction());
    m_commands->setState([this] { return commandState(); });
    m_ctx.status = std::make_unique<WFStatusLine>(m_ctx.widgets->statusWidgets());
    m_ctx.sheets = std::make_unique<WFSheets>();
    m_ctx.sheets->setWindow(window);
    m_ctx.sheets->setQuitItem(m_commands->item(WFAction::Quit));

    const QString caPath = m_options.caPathSet ? m_options.caPath : WFCertificateBundlePath();
    WFWorkerOptions wo;
    wo.caPath = caPath;
    wo.settings = m_settings;
    wo.stateFolder = m_options.stateFolder;
    m_ctx.worker = std::make_unique<WFWorker>(this, this, wo);
    m_ctx.session = std::make_unique<WFSession>(m_ctx.worker.get(), m_ctx.status.get(),
                                                m_ctx.sheets.get(), window);
    m_ctx.navigation = std::make_unique<WFNavigation>();
    m_ctx.folder =
        std::make_unique<WFFolderView>(m_ctx.widgets.get(), m_ctx.navigation.get(),
                                       m_ctx.worker.get(), m_ctx.session.get(), m_ctx.status.get());
    WFTransfersPresenter::Parts parts;
    parts.window = window;
    parts.dock = m_ctx.widgets->transferDock();
    parts.settings = m_settings.get();
    parts.status = m_ctx.status.get();
    parts.session = m_ctx.session.get();
    parts.sheets = m_ctx.sheets.get();
    parts.folder = m_ctx.folder.get();
    parts.navigation = m_ctx.navigation.get();
    parts.stateFolder = m_options.stateFolder.isEmpty() ? WFStateFolder() : m_options.stateFolder;
    parts.cleanLeftovers = m_options.cleanLeftovers;
    m_ctx.transfers =
        std::make_unique<WFTransfersPresenter>(parts, m_ctx.worker->credentials(), caPath);
    m_ctx.widgets->orderTabStops();
    m_runs = std::make_unique<WFRuns>(
        m_ctx,
        m_options.openCacheFolder.isEmpty() ? WFDefaultOpenCacheFolder()
                                            : m_options.openCacheFolder,
        m_options.openCacheLimit,
        m_options.editFolder.isEmpty() ? WFDefaultEditFolder() : m_options.editFolder,
        m_options.editQuietMs);
    WFPropertiesParts items;
    items.worker = m_ctx.worker.get();
    items.session = m_ctx.session.get();
    items.folder = m_ctx.folder.get();
    items.queue = m_ctx.transfers->queue();
    items.open = m_runs->open();
    items.settings = m_settings.get();
    items.windowFree = [this] { return !running(); };
    items.rowsChanged = [this] { changed(); };
    m_items = std::make_unique<WFItemCommands>(m_ctx, items);
    m_ctx.folder->setShowDeleted(m_settings->showDeleted());
    m_dialogs = std::make_unique<WFDialogs>(m_settings.get(), window);
    // Live updates run beside the worker with the session it publishes.
    WFPollerOptions po;
    po.caPath = caPath;
    po.pollTimeout = m_options.pollTimeout;
    m_poller = std::make_unique<WFPoller>(m_ctx.worker->credentials(), this, this, po);
    m_ctx.folder->setPoller(m_poller.get());
    WFThumbnails::Parts tp;
    tp.window = m_ctx.widgets.get();
    tp.credentials = m_ctx.worker->credentials();
    tp.caPath = caPath;
    tp.cacheFolder = m_options.thumbnailCacheFolder;
    tp.cacheLimit = m_options.thumbnailCacheLimit;
    m_thumbnails = std::make_unique<WFThumbnails>(tp);
    m_preview = std::make_unique<WFQuickPreview>(m_ctx.widgets.get(), m_thumbnails.get());
}

void WFController::wireCommands() {
    WFCommands *c = m_commands.get();
    WFWindowContext &x = m_ctx;
    WFRuns *runs = m_runs.get();
    // A message in the status line is about the last command: the next one
    // clears it (the count of the rows comes back).
    c->setBeforeCommand([&x](WFAction) { x.folder->commandStarted(); });
    c->setHandler(WFAction::Quit, [this] { quit(); });
    c->setHandler(WFAction::ToggleConnection, [&x] { x.session->toggle(); });
    c->setHandler(WFAction::Refresh, [&x] { x.folder->refresh(); });
    c->setHandler(WFAction::GoUp, [&x] { x.navigation->goUp(); });
    c->setHandler(WFAction::GoBack, [&x] { x.navigation->goBack(); });
    c->setHandler(WFAction::GoForward, [&x] { x.navigation->goForward(); });
    c->setHandler(WFAction::EditPath, [&x] { x.folder->editPath(); });
    c->setHandler(WFAction::OpenSelection, [&x] { x.folder->openSelection(WFOpenSender::Menu); });
    c->setHandler(WFAction::EditFile, [&x, runs] {
        for (const WFEntry &e : x.folder->selectedEntries())
            runs->edit()->edit(e);
    });
    c->setHandler(WFAction::OpenWith, [&x, runs] {
        for (const WFEntry &e : x.folder->selectedEntries())
            runs->edit()->openWith(e);
    });
    c->setHandler(WFAction::UploadFiles, [&x] { x.transfers->chooseUploadFiles(); });
    c->setHandler(WFAction::UploadFolder, [&x] { x.transfers->chooseUploadFolder(); });
    c->setHandler(WFAction::DownloadFiles,
                  [&x] { x.transfers->chooseDownload(x.folder->selectedEntries()); });
    c->setHandler(WFAction::DeleteFiles,
                  [&x, runs] { runs->remove()->ask(x.folder->selectedEntries()); });
    c->setHandler(WFAction::NewFolder, [runs] { runs->newFolder()->begin(); });
    c->setHandler(WFAction::Rename, [runs] { runs->rename()->begin(); });
    c->setHandler(WFAction::Cut, [&x, runs] { runs->moves()->cut(x.folder->selectedEntries()); });
    c->setHandler(WFAction::Copy, [&x, runs] { runs->moves()->copy(x.folder->selectedEntries()); });
    c->setHandler(WFAction::Paste, [runs] { runs->moves()->paste(); });
    c->setHandler(WFAction::Find, [&x] { x.folder->showFilter(); });
    c->setHandler(WFAction::StopTransfer, [this] { stop(); });
    WFDialogs *dialogs = m_dialogs.get();
    c->setHandler(WFAction::Preferences, [dialogs] { dialogs->showPreferences(); });
    c->setHandler(WFAction::ShowAbout, [dialogs] { dialogs->showAbout(); });
    c->setHandler(WFAction::ShowPrivacy, [dialogs] { dialogs->showPrivacy(); });
    c->setHandler(WFAction::ShowLicenses, [dialogs] { dialogs->showLicenses(); });
    c->setHandler(WFAction::ViewAsIcons, [this] { showIcons(true); });
    c->setHandler(WFAction::ViewAsList, [this] { showIcons(false); });
    c->setHandler(WFAction::QuickPreview, [this] { m_preview->toggle(); });
    wireItemCommands();
    c->setHandler(WFAction::Close, [&x] { x.window()->close(); });
    c->setHandler(WFAction::Minimize, [&x] { x.window()->showMinimized(); });
    // The toolkit's own item: the focused widget's slot, when it has one.
    c->setHandler(WFAction::SelectAll, [] {
        if (QWidget *w = QApplication::focusWidget())
            QMetaObject::invokeMethod(w, "selectAll");
    });
}

void WFController::wireItemCommands() {
    WFCommands *c = m_commands.get();
    WFFolderView *folder = m_ctx.folder.get();
    WFItemCommands *items = m_items.get();
    const auto one = [folder] { return folder->selectedEntries().value(0); };
    c->setHandler(WFAction::Properties, [items, one] { items->showProperties(one()); });
    c->setHandler(WFAction::Versions,
                  [items, one] { items->showProperties(one(), WFPropertiesTab::Versions); });
    c->setHandler(WFAction::CopyLink, [items, one] { items->copyLink(one(), false); });
    c->setHandler(WFAction::CopyDownloadLink, [items, one] { items->copyLink(one(), true); });
    c->setHandler(WFAction::RestoreDeleted,
                  [items, folder] { items->askRestore(folder->selectedEntries()); });
    c->setHandler(WFAction::ShowDeleted, [this] { toggleShowDeleted(); });
    connect(folder, &WFFolderView::openDeletedRequested, items,
            [items](const WFEntry &entry) { items->openDeleted(entry); });
    connect(items, &WFItemCommands::changed, this, [this] { changed(); });
}

void WFController::toggleShowDeleted() {
    const bool show = !m_settings->showDeleted();
    m_settings->setShowDeleted(show);
    m_ctx.folder->setShowDeleted(show);
    changed();
}

void WFController::wireState() {
    WFTableView *table = m_ctx.widgets->table();
    WFTableModel *model = m_ctx.widgets->model();
    model->setDropTarget(m_runs->moves());
    model->setEditTarget(m_runs->rename());
    table->setDragSource([this](const QList<int> &rows) { return writeRows(rows); });
    // Enabling follows the selection (open, download, delete).
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { changed(); });
    connect(table, &WFTableView::deleteRequested, this, [this] { perform(WFAction::DeleteFiles); });
    connect(table, &WFTableView::upRequested, this, [this] { perform(WFAction::GoUp); });
    connect(table, &WFTableView::previewRequested, this,
            [this] { perform(WFAction::QuickPreview); });
    wireViews();
    WFPathBar *bar = m_ctx.widgets->pathBar();
    bar->setDropMimeType(WFRowDragMime);
    // Only this window's own drag of rows, by its token, as on the table.
    WFMoves *moves = m_runs->moves();
    bar->setDropCheck(
        [moves](const QMimeData *data) { return !moves->rowDragEntries(data).isEmpty(); });
    connect(bar, &WFPathBar::dropOnPath, this, [this](const QString &path, const QMimeData *data) {
        m_runs->moves()->dropOnPath(path, data);
    });
    connect(m_ctx.status.get(), &WFStatusLine::stopClicked, this,
            [this] { perform(WFAction::StopTransfer); });

    WFSession *session = m_ctx.session.get();
    connect(session, &WFSession::connectedChanged, this,
            [this](bool connected) { connectedChanged(connected); });
    connect(session, &WFSession::signingOut, this, [this] {
        // The lanes end and free their contexts (their tokens wiped) before
        // the session goes; the opened copies go with it.
        m_runs->signedOut();
        m_items->signedOut();
        m_ctx.transfers->shutdownForSignOut();
        m_runs->signingOut();
        m_thumbnails->sessionEnded(true); // and the pictures kept on disk
    });
    connect(session, &WFSession::changed, this, [this] { changed(); });
    WFTransfersPresenter *transfers = m_ctx.transfers.get();
    session->setTransfersActive([transfers] { return transfers->active(); });
    WFSaveBack *saveBack = m_runs->saveBack();
    session->setUnsentEdits(
        [saveBack] { return saveBack->unsent(); },
        [saveBack](std::function<void(bool)> done) { saveBack->flush(std::move(done)); });

    WFFolderView *folder = m_ctx.folder.get();
    folder->setUserBusy([this] { return running() || m_ctx.sheets->attached(); });
    folder->setMayList([this] { return canPerform(WFAction::Refresh); });
    connect(folder, &WFFolderView::changed, this, [this] { changed(); });
    connect(folder, &WFFolderView::openFileRequested, this,
            [this](const WFEntry &entry) { m_runs->open()->open(entry); });
    connect(folder, &WFFolderView::connectRequested, this,
            [this] { perform(WFAction::ToggleConnection); });

    transfers->setRunActive([this] { return running(); });
    connect(transfers, &WFTransfersPresenter::changed, this, [this] { changed(); });
    connect(transfers, &WFTransfersPresenter::totalsChanged, this,
            [this] { m_runs->remove()->startWaiting(); });
    connect(m_ctx.sheets.get(), &WFSheets::changed, this, [this] { changed(); });
    connect(m_dialogs.get(), &WFDialogs::changed, this, [this] { changed(); });
    connect(m_dialogs.get(), &WFDialogs::lanesChanged, this,
            [this](int lanes) { setLaneCount(lanes); });
}

void WFController::wireViews() {
    // Both views of the rows (one shown at a time) pop up the same menu.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_ctx.widgets->table()),
                                    static_cast<QAbstractItemView *>(m_ctx.widgets->iconView())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &pos) {
            // A click on no row is about the folder shown: nothing stays selected.
            if (!view->indexAt(pos).isValid())
                view->clearSelection();
            m_commands->popupContextMenu(view->viewport(), pos);
        });
    }
    // Space is the views' own key (they send it as previewRequested): a
    // focused button or text field elsewhere in the window keeps its Space.
    // The item shows the key all the same.
    m_commands->item(WFAction::QuickPreview)->setShortcutContext(Qt::WidgetShortcut);
}

void WFController::showIcons(bool icons) {
    m_preview->close();
    m_ctx.widgets->setIconsShown(icons);
    m_settings->setIconView(icons);
    m_thumbnails->viewChanged();
    changed(); // the items' check marks
}

void WFController::connectedChanged(bool connected) {
    if (!connected) {
        // Signed out, or the service refused the credentials: what belongs to
        // the session stops before its rows go.
        m_ctx.transfers->shutdownForSignOut();
        m_runs->signedOut();
        m_items->signedOut();
        m_thumbnails->sessionEnded(false);
    }
    m_ctx.folder->connectedChanged(connected);
    m_ctx.status->layout();
    if (connected)
        m_ctx.navigation->list(QString(QLatin1String("")));
    changed();
}

// --- State -------------------------------------------------------------------

bool WFController::running() const {
    return m_runs && m_runs->active();
}

WFCommandState WFController::commandState() const {
    WFCommandState s;
    if (!m_launched || !m_runs)
        return s;
    s.sheet = m_ctx.sheets->attached();
    s.connected = m_ctx.session->isConnected();
    s.busy = m_ctx.status->isBusy();
    s.running = m_runs->active();
    s.runStopPressed = m_runs->stopPressed();
    s.deleteWaiting = m_runs->remove()->waiting();
    s.transfers = m_ctx.transfers->active();
    s.transfersStopPressed = m_ctx.transfers->stopPressed();
    const WFNavigation *nav = m_ctx.navigation.get();
    s.listing = nav->isListing();
    s.searching = nav->isSearching();
    s.searchShown = nav->isSearchShown();
    s.atRoot = nav->folder().isEmpty();
    s.canGoBack = nav->canGoBack();
    s.canGoForward = nav->canGoForward();
    s.selected = m_ctx.folder->selectedCount();
    if (s.selected == 1) {
        const WFEntryList one = m_ctx.folder->selectedEntries();
        s.selectedFile = !one.isEmpty() && !one.first().isFolder();
    }
    s.clipboard = !m_runs->moves()->clipboard().isEmpty();
    m_ctx.folder->countSelected(&s.selectedDeleted, &s.selectedFolders);
    s.showDeleted = m_ctx.folder->showsDeleted();
    s.iconsShown = m_ctx.widgets->iconsShown();
    s.deletedFolder = m_ctx.folder->deletedFolderShown();
    return s;
}

bool WFController::canPerform(WFAction action) const {
    return WFCanPerform(action, commandState());
}

void WFController::perform(WFAction action) {
    if (m_commands)
        m_commands->perform(action);
}

void WFController::changed() {
    // Menu shortcuts only fire on enabled items, so the items follow every
    // change of state at once rather than on the next turn of the loop.
    if (!m_launched || m_validating)
        return;
    m_validating = true;
    updateControls();
    m_commands->validate();
    m_ctx.status->setStopEnabled(canPerform(WFAction::StopTransfer));
    m_validating = false;
}

void WFController::updateControls() {
    // A run, the transfers and a waiting delete show the progress bar and
    // the stop button; the transfers' bytes fill the bar when no run does.
    const bool transfers = m_ctx.transfers->active();
    const bool run = m_runs->active();
    const bool shown = run || transfers || m_runs->remove()->waiting();
    m_ctx.status->setControlsShown(shown);
    if (shown && transfers && !run)
        m_ctx.transfers->showProgress();
}

void WFController::stop() {
    // A run that holds the window first (a delete, an open, a move or copy),
    // then a delete that waits, then the transfers, then a listing or a
    // search. Each can be stopped once: the command stays off until it ends.
    if (!m_runs->stop()) {
        if (m_ctx.transfers->active())
            m_ctx.transfers->stop();
        else if (m_ctx.navigation->isListing() || m_ctx.navigation->isSearching())
            m_ctx.folder->stopListing();
    }
    changed();
}

bool WFController::eventFilter(QObject *watched, QEvent *event) {
    QWidget *window = m_ctx.window();
    if (!window)
        return QObject::eventFilter(watched, event);
    // The mouse's side buttons go back and forward anywhere in the window.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == window) {
        const Qt::MouseButton b = static_cast<QMouseEvent *>(event)->button();
        if (b == Qt::BackButton || b == Qt::ForwardButton) {
            perform(b == Qt::BackButton ? WFAction::GoBack : WFAction::GoForward);
            return true;
        }
    }
    if (watched == m_ctx.widgets->window()->centralWidget() && event->type() == QEvent::Resize) {
        WFStatusLine *status = m_ctx.status.get();
        QTimer::singleShot(0, status, [status] { status->layout(); });
    }
    if (watched == window && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        m_ctx.widgets->frameChanged();
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
        m_ctx.sheets->windowShownOrHidden(static_cast<QWidget *>(watched),
                                          event->type() == QEvent::Show);
    return QObject::eventFilter(watched, event);
}

// --- The quit flow -----------------------------------------------------------

void WFController::quit() {
    m_ctx.session->login()->end();
    m_runs->newFolder()->endSheet();
    m_runs->edit()->endSheet();
    decideTermination();
}

WFTerminateReply WFController::terminateRequestedBySystem() {
    return decideTermination();
}

WFTerminateReply WFController::decideTermination() {
    const WFTerminateReply reply = applicationShouldTerminate();
    if (reply == WFTerminateReply::Now)
        terminateNow();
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
    const QStringList unsent = m_runs ? m_runs->saveBack()->unsent() : QStringList();
    if (!unsent.isEmpty())
        return askAboutEdits(unsent);
    if (!m_ctx.transfers || !m_ctx.transfers->active())
        return WFTerminateReply::Now;
    if (m_ctx.sheets->attached())
        return WFTerminateReply::Cancel;
    QMessageBox box(m_ctx.window());
    box.setObjectName(QStringLiteral("quitAlert"));
    box.setWindowModality(Qt::ApplicationModal);
    WFPlainTextAlert(&box);
    box.setText(WFText("quit.title"));
    box.setInformativeText(WFText("quit.info"));
    // Pausing keeps the transfers in the journal to go on next time; without
    // a journal only Stop is offered.
    //% "&Pause and Quit"
    QPushButton *pauseIt = m_ctx.transfers->journal()
                               ? box.addButton(WFText("quit.pause"), QMessageBox::AcceptRole)
                               : nullptr;
    QPushButton *stopIt = box.addButton(WFText("quit.stop"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(pauseIt ? pauseIt : stopIt);
    box.setEscapeButton(cancel);
    // The nested loop of exec() keeps delivering worker and queue messages, so
    // the transfer may end while the question is up.
    box.exec();
    const QAbstractButton *answer = box.clickedButton();
    if (!answer || (answer != stopIt && answer != pauseIt))
        return WFTerminateReply::Cancel;
    // Every lane ends here, its request gone (and, unless paused, any
    // temporary download file), so the program can end at once.
    m_ctx.transfers->shutdownForQuit(answer == pauseIt);
    return WFTerminateReply::Now;
}

WFTerminateReply WFController::askAboutEdits(const QStringList &unsent) {
    if (m_ctx.sheets->attached())
        return WFTerminateReply::Cancel;
    QMessageBox box(m_ctx.window());
    box.setObjectName(QStringLiteral("editQuitAlert"));
    box.setWindowModality(Qt::ApplicationModal);
    WFPlainTextAlert(&box);
    //% "Some changes have not been uploaded yet"
    box.setText(WFText("quit.edits.title"));
    //% "What you saved in these files has not reached the account yet:\n%1\n\nOther
    //% transfers under way stop when Wrenfold quits."
    box.setInformativeText(WFText("quit.edits.info").arg(unsent.join(QLatin1Char('\n'))));
    //% "&Upload and Quit"
    QPushButton *upload = box.addButton(WFText("quit.upload"), QMessageBox::AcceptRole);
    //% "&Quit Without Uploading"
    QPushButton *discard = box.addButton(WFText("quit.discard"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(upload);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == discard) {
        m_ctx.transfers->shutdownForQuit();
        return WFTerminateReply::Now;
    }
    if (box.clickedButton() != upload)
        return WFTerminateReply::Cancel;
    //% "Uploading the changes before Wrenfold quits…"
    m_ctx.status->set(WFText("quit.uploading"));
    // The answer was to quit: once the changes are at the service the program
    // ends without asking again; if one cannot go, it stays and says so.
    m_runs->saveBack()->flush([this](bool sent) {
        if (!sent) {
            //% "Not every change could be uploaded, so Wrenfold did not quit."
            m_ctx.status->set(WFText("quit.notsent"), true);
            return;
        }
        m_ctx.transfers->shutdownForQuit();
        terminateNow();
    });
    return WFTerminateReply::Later;
}

void WFController::terminateNow() {
    saveWindowState();
    // The copies of edited files are watched only while the program runs:
    // what would be saved in them later would reach nobody.
    if (m_runs)
        m_runs->saveBack()->clear();
    // The termination closes the windows from inside this call, which comes
    // back through windowShouldClose.
    const QScopedValueRollback<bool> terminating(m_terminating, true);
    m_options.terminate();
}

// --- Forwards to the owners --------------------------------------------------

void WFController::loadPath(const QString &path) {
    m_ctx.navigation->list(path);
}

void WFController::startUpload(const QStringList &paths, const QString &folder) {
    m_ctx.transfers->startUpload(paths, folder);
}

QMimeData *WFController::writeRows(const QList<int> &rows) {
    return m_runs->moves()->writeRows(rows);
}

void WFController::setStatus(const QString &text, bool error) {
    m_ctx.status->set(text, error);
}

void WFController::showFailures(const QStringList &lines, const QString &title) {
    m_ctx.sheets->showFailures(lines, title);
}

void WFController::setLaneCount(int lanes) {
    if (m_ctx.transfers)
        m_ctx.transfers->setLaneCount(lanes);
}

void WFController::loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) {
    m_ctx.session->loginPanelSubmitCode(panel, code);
}

QStringList WFController::toolbarItems() const {
    return m_commands ? m_commands->toolbarItems() : QStringList();
}

void WFController::setToolbarItems(const QStringList &identifiers) {
    m_commands->setToolbarItems(identifiers);
}

void WFController::saveWindowState() const {
    if (!m_ctx.widgets)
        return;
    m_ctx.widgets->saveState();
    m_settings->setToolbarItems(m_commands->toolbarItems());
}

QMainWindow *WFController::mainWindow() const {
    return m_ctx.widgets ? m_ctx.widgets->window() : nullptr;
}

WFLoginPanel *WFController::login() const {
    return m_ctx.session ? m_ctx.session->login() : nullptr;
}

WFTransfer *WFController::transferQueue() const {
    return m_ctx.transfers ? m_ctx.transfers->queue() : nullptr;
}

WFRelocation *WFController::relocation() const {
    return m_runs ? m_runs->moves()->relocation() : nullptr;
}

const WFOpenCache &WFController::openCache() const {
    return m_runs->open()->cache();
}

QString WFController::path() const {
    return m_ctx.navigation ? m_ctx.navigation->folder() : QString();
}

bool WFController::isConnected() const {
    return m_ctx.session && m_ctx.session->isConnected();
}

bool WFController::isLoading() const {
    return m_ctx.status && m_ctx.status->isBusy();
}

bool WFController::isDeleting() const {
    return m_runs && m_runs->remove()->deleting();
}

bool WFController::isDeleteWaiting() const {
    return m_runs && m_runs->remove()->waiting();
}

bool WFController::isOpening() const {
    return m_runs && (m_runs->open()->active() || m_runs->edit()->active());
}

QStringList WFController::unsentEdits() const {
    return m_runs ? m_runs->saveBack()->unsent() : QStringList();
}

QString WFController::editFolder() const {
    return m_runs ? m_runs->saveBack()->copies().folder() : QString();
}

bool WFController::isQuitting() const {
    return m_ctx.transfers && m_ctx.transfers->quitting();
}

bool WFController::isSearchShown() const {
    return m_ctx.navigation && m_ctx.navigation->isSearchShown();
}

QStringList WFController::history() const {
    return m_ctx.navigation ? m_ctx.navigation->history() : QStringList();
}

int WFController::historyIndex() const {
    return m_ctx.navigation ? m_ctx.navigation->historyIndex() : -1;
}

WFEntryList WFController::clipboard() const {
    return m_runs ? m_runs->moves()->clipboard() : WFEntryList();
}

bool WFController::clipboardCuts() const {
    return m_runs && m_runs->moves()->clipboardCuts();
}

WFEntryList WFController::selectedEntries() const {
    return m_ctx.folder ? m_ctx.folder->selectedEntries() : WFEntryList();
}

bool WFController::sheetAttached() const {
    return m_ctx.sheets && m_ctx.sheets->attached();
}

// --- The worker's and the watcher's answers, to their owners -----------------

void WFController::workerDidLoadSession(const WFSessionResult &result) {
    m_ctx.session->didLoad(result);
}

void WFController::workerDidLogin(const WFSessionResult &result) {
    m_ctx.session->didLogin(result);
}

void WFController::workerDidLogout(const WFSessionResult &result) {
    m_ctx.session->didLogout(result);
}

void WFController::workerDidLoadAccount(const WFAccountResult &result) {
    m_ctx.session->didLoadAccount(result);
}

void WFController::workerListCount(quint32 count) {
    m_ctx.folder->listCount(count);
}

void WFController::workerDidList(const WFListing &result) {
    m_ctx.folder->didList(result);
}

void WFController::workerDidSearch(const WFSearchResult &result) {
    m_ctx.folder->didSearch(result);
}

void WFController::workerDidCreateFolder(const WFFolderCreated &result) {
    m_runs->newFolder()->didCreate(result);
}

void WFController::workerDeleteProgress(quint32 processed) {
    m_runs->remove()->progress(processed);
}

void WFController::workerDidDelete(const WFDeleteResult &result) {
    m_runs->remove()->didDelete(result);
}

void WFController::workerDidRename(const WFRenameResult &result) {
    m_runs->rename()->didRename(result);
}

void WFController::workerDidRelocate(const WFRelocationResult &result) {
    m_runs->moves()->relocation()->workerDidRelocate(result);
}

void WFController::folderChanged(const WFFolderChanges &changes) {
    m_ctx.folder->folderChanged(changes);
}
