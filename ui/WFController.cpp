// WFController: launch, the status and path lines, connection, navigation,
// the session and listing results, the enabling rule and the quit flow.
#include "ui/WFController.h"

#include "client/dbx.h"
#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFFileIcons.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFTable.h"
#include "ui/WFWindowWidgets.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolBar>

// The dark red of failures in the status line.
static const QColor kErrorColor = QColor::fromRgbF(0.7f, 0.0f, 0.0f, 1.0f);

// A medium date and a short time in the user's locale. Qt has no medium
// style, so it is made from the long date without the weekday and with the
// month abbreviated.
static QString mediumDateShortTimeFormat(const QLocale &locale) {
    QString date = locale.dateFormat(QLocale::LongFormat);
    date.replace(QRegularExpression(QStringLiteral("dddd[,\\s]*")), QString());
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    date = date.trimmed();
    if (date.isEmpty())
        date = locale.dateFormat(QLocale::ShortFormat);
    return date + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat);
}

void WFPlainTextAlert(QMessageBox *box) {
    box->setTextFormat(Qt::PlainText);
    // The informative label does not follow setTextFormat.
    if (auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
}

WFController::WFController(WFControllerOptions opts, QObject *parent)
    : QObject(parent), options(std::move(opts)) {
    if (!options.terminate)
        options.terminate = [] { QCoreApplication::quit(); };
    qApp->installEventFilter(this);
}

bool WFController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window && autosaveTimer &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        autosaveTimer->start();
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() &&
        watched != window) {
        // After the show or hide has completed, so isVisible() tells the truth.
        QTimer::singleShot(0, this, [this] { scheduleValidation(); });
    }
    return QObject::eventFilter(watched, event);
}

WFController::~WFController() {
    qApp->removeEventFilter(this);
    // The worker's thread posts to this object; stop it before the members
    // it reports into go away.
    if (worker)
        worker->stopAndJoin();
    transfer.reset();
    loginPanel.reset();
    delete window;
}

QSettings *WFController::newSettings() const {
    if (options.settingsFile.isEmpty())
        return new QSettings();
    return new QSettings(options.settingsFile, QSettings::IniFormat);
}

void WFController::launch() {
    applicationWillFinishLaunching();
    applicationDidFinishLaunching();
}

void WFController::applicationWillFinishLaunching() {
    WFPrepareIconTheme();
    buildMenu();
}

void WFController::applicationDidFinishLaunching() {
    if (launched)
        return;
    launched = true;
    entries.clear();
    iconCache.clear();
    currentPath = QString(QLatin1String(""));
    sortKey = QStringLiteral("name");
    sortAscending = true;
    dateFormat = mediumDateShortTimeFormat(QLocale());

    buildWindow();
    loginPanel = std::make_unique<WFLoginPanel>(this);
    loginPanel->setBeeper([] { WFDesktop().beep(); });
    window->show();
    window->raise();
    window->activateWindow();
    // Only now do the views have their final sizes (hidden widgets get
    // their resize events when shown): from here the columns share changes
    // of the table's width.
    table->startUniformResizing(!headerRestored);

    WFWorkerOptions wo;
    wo.caPath = options.caPathSet ? options.caPath : WFCertificateBundlePath();
    wo.settingsFile = options.settingsFile;
    worker = std::make_unique<WFWorker>(this, this, wo);
    transfer = std::make_unique<WFTransfer>(this, worker.get(), window);
    transfer->setAttentionRequester([this] { WFDesktop().requestAttention(window); });

    setLoading(true);
    setStatus(WFText("status.connecting"), false);
    worker->loadSession();
    scheduleValidation();
}

void WFController::setStatus(const QString &text, bool error) {
    statusField->setText(text);
    QPalette pal = statusField->palette();
    if (error) {
        pal.setColor(QPalette::WindowText, kErrorColor);
        // Tool tips take text that looks like markup as rich text; a failure
        // naming a file called "<img src=...>" must show as typed.
        statusField->setToolTip(Qt::mightBeRichText(text)
                                    ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped())
                                    : text);
    } else {
        pal.setColor(QPalette::WindowText, window->palette().color(QPalette::WindowText));
        statusField->setToolTip(QString());
    }
    statusField->setPalette(pal);
}

void WFController::setLoading(bool flag) {
    loading = flag;
    if (flag)
        spinner->start();
    else
        spinner->stop();
    scheduleValidation();
}

bool WFController::spinnerRunning() const {
    return spinner && spinner->isSpinning();
}

void WFController::setCurrentPath(const QString &path) {
    currentPath = path;
    if (!connected)
        pathField->setText(QString());
    else
        pathField->setText(QStringLiteral("Dropbox") +
                           (path.isEmpty() ? QStringLiteral("/") : path));
}

void WFController::setConnected(bool flag) {
    connected = flag;
    if (!flag) {
        entries.clear();
        model->reload();
        setCurrentPath(QString(QLatin1String("")));
    }
    scheduleValidation();
}

void WFController::loadPath(const QString &path) {
    setLoading(true);
    setStatus(WFText("status.loading"), false);
    worker->listPath(path);
}

void WFController::refresh() {
    if (!canPerform(WFAction::Refresh))
        return;
    loadPath(currentPath);
}

void WFController::goUp() {
    if (currentPath.isEmpty() || !canPerform(WFAction::GoUp))
        return;
    QString up =
        currentPath.left(std::max<qsizetype>(0, currentPath.lastIndexOf(QLatin1Char('/'))));
    if (up == QLatin1String("/"))
        up = QString(QLatin1String(""));
    loadPath(up);
}

void WFController::openSelection(WFOpenSender sender, int clickedRow) {
    if (sender == WFOpenSender::TableClick && clickedRow < 0)
        return;
    if (!connected || deleting || (transfer && transfer->active()))
        return;
    const QList<int> rows = table->selectedRowNumbers();
    if (rows.size() != 1 || rows.first() >= entries.size())
        return;
    const WFEntry &e = entries.at(rows.first());
    if (e.isFolder())
        loadPath(e.path());
}

void WFController::toggleConnection() {
    if (!canPerform(WFAction::ToggleConnection))
        return;
    if (!connected) {
        loginPanel->beginForWindow(window);
        scheduleValidation();
        return;
    }
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("logoutAlert"));
    WFPlainTextAlert(box);
    box->setText(WFText("logout.title"));
    box->setInformativeText(WFText("logout.info"));
    QPushButton *disconnect = box->addButton(WFText("button.disconnect"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(disconnect);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, disconnect] {
        logoutAlert(box->clickedButton() == disconnect ? 1000 : 1001);
    });
    box->open();
    scheduleValidation();
}

void WFController::logoutAlert(int code) {
    scheduleValidation();
    if (code != 1000)
        return;
    setLoading(true);
    setStatus(WFText("status.disconnecting"), false);
    worker->logout();
}

void WFController::loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) {
    worker->loginWithCode(code, panel->pkce());
}

void WFController::workerDidLoadSession(const QVariantMap &result) {
    setLoading(false);
    if (!result.contains(WFErrorKey)) {
        setConnected(true);
        loadPath(QString(QLatin1String("")));
        return;
    }
    setConnected(false);
    const QString warning = result.value(WFWarningKey).toString();
    if (!warning.isEmpty())
        setStatus(warning, true);
    else
        setStatus(result.value(WFErrorKey).toString(), false);
    if (!sheetAttached()) {
        loginPanel->beginForWindow(window);
        if (!warning.isEmpty())
            loginPanel->showError(warning);
    }
    scheduleValidation();
}

void WFController::workerDidLogin(const QVariantMap &result) {
    if (result.contains(WFErrorKey)) {
        loginPanel->showError(result.value(WFErrorKey).toString());
        return;
    }
    loginPanel->end();
    setConnected(true);
    loadPath(QString(QLatin1String("")));
    const QString warning = result.value(WFWarningKey).toString();
    if (!warning.isEmpty())
        showFailures({warning}, WFText("login.notsaved"));
    scheduleValidation();
}

void WFController::workerDidLogout(const QVariantMap &result) {
    setLoading(false);
    setConnected(false);
    if (result.contains(WFErrorKey))
        setStatus(result.value(WFErrorKey).toString(), true);
    else
        setStatus(WFText("status.disconnected"), false);
}

void WFController::workerListCount(quint32 count) {
    if (!loading)
        return;
    setStatus(WFText("status.loadingcount").arg(count), false);
}

void WFController::workerDidList(const QVariantMap &result) {
    const QString listed = result.value(WFPathKey).toString();
    const bool sameFolder = listed == currentPath;
    if (!connected)
        return;
    setLoading(false);
    if (result.contains(WFErrorKey)) {
        resultText = QString();
        if (result.value(WFStatusKey).toInt() == DBX_ERR_AUTH)
            setConnected(false);
        setStatus(result.value(WFErrorKey).toString(), true);
        return;
    }
    const QList<int> keptRows = table->selectedRowNumbers();
    entries = result.value(WFEntriesKey).value<WFEntryList>();
    WFSortEntries(entries, sortKey, sortAscending);
    setCurrentPath(listed);
    model->reload();
    if (!sameFolder) {
        table->clearSelection();
        table->scrollToTop();
    } else {
        // A reload of the folder shown keeps the selected row numbers.
        QList<int> rows;
        for (int r : keptRows)
            if (r < entries.size())
                rows.append(r);
        table->selectRows(rows);
    }
    if (!selectName.isNull()) {
        for (int r = 0; r < entries.size(); ++r) {
            if (entries.at(r).name() == selectName) {
                table->selectRows({r});
                table->scrollTo(model->index(r, WFColumnName));
            }
        }
        selectName = QString();
    }
    QString status = WFCountText(QStringLiteral("status.count"), int(entries.size()));
    if (!resultText.isNull()) {
        status = QStringLiteral("%1  /  %2").arg(resultText, status);
        resultText = QString();
    }
    setStatus(status, false);
    scheduleValidation();
}

bool WFController::onlyFilesSelected() const {
    const WFEntryList sel = selectedEntries();
    if (sel.isEmpty())
        return false;
    for (const WFEntry &e : sel)
        if (e.isFolder())
            return false;
    return true;
}

bool WFController::sheetAttached() const {
    if (!window)
        return false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible() || w->windowModality() != Qt::WindowModal)
            continue;
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (p == window)
                return true;
    }
    return false;
}

bool WFController::canPerform(WFAction action) const {
    if (action == WFAction::Quit)
        return true;
    if (sheetAttached())
        return false;
    const bool running = deleting || (transfer && transfer->active());
    if (action == WFAction::StopTransfer)
        return running && stopButton && stopButton->isEnabled();
    if (running)
        return false;
    switch (action) {
    case WFAction::UploadFiles:
    case WFAction::NewFolder:
        return connected && !loading;
    case WFAction::DownloadFiles:
    case WFAction::DeleteFiles:
        return connected && !loading && onlyFilesSelected();
    case WFAction::GoUp:
        return connected && !currentPath.isEmpty();
    case WFAction::Refresh:
        return connected;
    case WFAction::OpenSelection: {
        if (!connected)
            return false;
        const QList<int> rows = table->selectedRowNumbers();
        return rows.size() == 1 && rows.first() < entries.size() &&
               entries.at(rows.first()).isFolder();
    }
    default:
        return true;
    }
}

void WFController::scheduleValidation() {
    // Menu shortcuts only fire on enabled items, so the items follow every
    // change of state at once rather than on the next turn of the loop.
    if (!window || validationQueued)
        return;
    validationQueued = true; // guards against re-entry from a validation
    validateMenuItems();
    validateToolbarItems();
    validationQueued = false;
}

void WFController::quit() {
    loginPanel->end();
    endFolderPanel();
    decideTermination();
}

WFTerminateReply WFController::terminateRequestedBySystem() {
    if (terminationPending)
        return WFTerminateReply::Later;
    return decideTermination();
}

WFTerminateReply WFController::decideTermination() {
    const WFTerminateReply reply = applicationShouldTerminate();
    if (reply == WFTerminateReply::Now)
        terminateNow();
    else if (reply == WFTerminateReply::Later)
        terminationPending = true;
    return reply;
}

bool WFController::windowShouldClose() {
    quit();
    return false;
}

WFTerminateReply WFController::applicationShouldTerminate() {
    if (!transfer || !transfer->active())
        return WFTerminateReply::Now;
    if (sheetAttached())
        return WFTerminateReply::Cancel;
    QMessageBox box(window);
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
    if (!transfer->active())
        return WFTerminateReply::Now;
    quitting = true;
    stopTransfer();
    return WFTerminateReply::Later;
}

void WFController::replyToApplicationShouldTerminate(bool yes) {
    if (!terminationPending)
        return;
    terminationPending = false;
    if (yes)
        terminateNow();
}

void WFController::terminateNow() {
    saveWindowState();
    options.terminate();
}
