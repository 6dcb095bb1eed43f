// WFController: launch, the status and path lines, connection, navigation,
// the session and listing results, the enabling rule and the quit flow.
#include "ui/WFController.h"

#include "client/dbx.h"
#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFFileIcons.h"
#include "ui/WFSheetSupport.h"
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
    : QObject(parent), m_options(std::move(opts)) {
    if (!m_options.terminate)
        m_options.terminate = [] { QCoreApplication::quit(); };
    qApp->installEventFilter(this);
}

bool WFController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && m_autosaveTimer &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        m_autosaveTimer->start();
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() &&
        watched != m_window) {
        if (event->type() == QEvent::Show)
            adoptSheet(static_cast<QWidget *>(watched));
        // After the show or hide has completed, so isVisible() tells the truth.
        QTimer::singleShot(0, this, [this] {
            scheduleValidation();
            sheetsChanged();
        });
    }
    return QObject::eventFilter(watched, event);
}

void WFController::adoptSheet(QWidget *sheet) {
    // A window-modal sheet blocks the main window, and with it the menu bar
    // that holds the shortcuts; the quit command must still answer Ctrl+Q
    // there (it ends the sheet first).
    if (!m_window || !m_quitAction || sheet->windowModality() != Qt::WindowModal)
        return;
    for (QWidget *p = sheet->parentWidget(); p; p = p->parentWidget()) {
        if (p == m_window) {
            sheet->addAction(m_quitAction);
            return;
        }
    }
}

WFController::~WFController() {
    qApp->removeEventFilter(this);
    // The worker's thread posts to this object; stop it before the members
    // it reports into go away.
    if (m_worker)
        m_worker->stopAndJoin();
    m_transfer.reset();
    m_loginPanel.reset();
    delete m_window;
}

std::unique_ptr<QSettings> WFController::newSettings() const {
    if (m_options.settingsFile.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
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
    if (m_launched)
        return;
    m_launched = true;
    m_currentPath = QString(QLatin1String(""));

    buildWindow();
    m_model->setDateFormat(mediumDateShortTimeFormat(QLocale()));
    m_loginPanel = std::make_unique<WFLoginPanel>(this);
    m_loginPanel->setBeeper([] { WFDesktop().beep(); });
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Only now do the views have their final sizes (hidden widgets get
    // their resize events when shown): from here the columns share changes
    // of the table's width.
    m_table->startUniformResizing(!m_headerRestored);

    WFWorkerOptions wo;
    wo.caPath = m_options.caPathSet ? m_options.caPath : WFCertificateBundlePath();
    wo.settingsFile = m_options.settingsFile;
    m_worker = std::make_unique<WFWorker>(this, this, wo);
    wireTransfers();

    setLoading(true);
    setStatus(WFText("status.connecting"), false);
    m_worker->loadSession();
    scheduleValidation();
}

void WFController::setStatus(const QString &text, bool error) {
    m_statusText = text;
    m_statusError = error;
    showStatusLine();
}

void WFController::showStatusLine() {
    // While transfers run, their totals follow the message, so that neither
    // hides the other.
    QString text = m_statusText;
    if (m_transfer && m_transfer->active()) {
        const QString totals = WFTransferTotalsText(m_transferTotals);
        text = text.isEmpty() ? totals : QStringLiteral("%1  /  %2").arg(text, totals);
    }
    const bool error = m_statusError;
    m_statusField->setText(text);
    QPalette pal = m_statusField->palette();
    if (error) {
        pal.setColor(QPalette::WindowText, kErrorColor);
        // Tool tips take text that looks like markup as rich text; a failure
        // naming a file called "<img src=...>" must show as typed.
        m_statusField->setToolTip(Qt::mightBeRichText(text)
                                      ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped())
                                      : text);
    } else {
        pal.setColor(QPalette::WindowText, m_window->palette().color(QPalette::WindowText));
        m_statusField->setToolTip(QString());
    }
    m_statusField->setPalette(pal);
}

void WFController::setLoading(bool flag) {
    m_loading = flag;
    if (flag)
        m_spinner->start();
    else
        m_spinner->stop();
    scheduleValidation();
}

void WFController::setCurrentPath(const QString &path) {
    m_currentPath = path;
    if (!m_connected)
        m_pathField->setText(QString());
    else
        m_pathField->setText(QStringLiteral("Dropbox") +
                             (path.isEmpty() ? QStringLiteral("/") : path));
}

void WFController::setConnected(bool flag) {
    m_connected = flag;
    if (!flag) {
        // A listing still on its way is dropped when it arrives.
        listingEnded();
        stopTransfersForSignOut();
        m_model->setEntries({});
        setCurrentPath(QString(QLatin1String("")));
    }
    scheduleValidation();
}

void WFController::loadPath(const QString &path) {
    m_listing = true;
    setLoading(true);
    setStatus(WFText("status.loading"), false);
    m_worker->listPath(path);
    m_listStopTimer->start();
}

void WFController::showListingStop() {
    // Shown only once a listing takes a while, so that opening a small
    // folder does not flash the button.
    if (!m_listing || m_deleting || m_transfer->active())
        return;
    m_stopButton->setVisible(true);
    scheduleValidation();
}

void WFController::listingEnded() {
    m_listing = false;
    if (m_listStopTimer)
        m_listStopTimer->stop();
    // The button stays while a transfer or delete shows it.
    if (m_stopButton && !m_deleting && !(m_transfer && m_transfer->active()))
        m_stopButton->setVisible(false);
}

void WFController::stopListing() {
    // The worker drops the listing at its next check and sends nothing; the
    // rows shown before stay.
    m_worker->stopListing();
    listingEnded();
    setLoading(false);
    m_resultText = QString();
    //% "Listing stopped"
    setStatus(WFText("status.stopped"), false);
}

void WFController::refresh() {
    loadPath(m_currentPath);
}

void WFController::goUp() {
    if (m_currentPath.isEmpty())
        return;
    QString up =
        m_currentPath.left(std::max<qsizetype>(0, m_currentPath.lastIndexOf(QLatin1Char('/'))));
    if (up == QLatin1String("/"))
        up = QString(QLatin1String(""));
    // The listing of the folder above selects the folder just left.
    m_upTo = up;
    m_upFrom = m_currentPath;
    loadPath(up);
}

void WFController::toggleConnection() {
    if (!m_connected) {
        m_loginPanel->beginForWindow(m_window);
        scheduleValidation();
        return;
    }
    auto *box = new QMessageBox(m_window);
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
    stopTransfersForSignOut();
    setLoading(true);
    setStatus(WFText("status.disconnecting"), false);
    m_worker->logout();
}

void WFController::loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) {
    m_worker->loginWithCode(code, panel->pkce());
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
        m_loginPanel->beginForWindow(m_window);
        if (!warning.isEmpty())
            m_loginPanel->showError(warning);
    }
    scheduleValidation();
}

void WFController::workerDidLogin(const QVariantMap &result) {
    if (result.contains(WFErrorKey)) {
        m_loginPanel->showError(result.value(WFErrorKey).toString());
        return;
    }
    m_loginPanel->end();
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
    if (!m_loading)
        return;
    setStatus(WFText("status.loadingcount").arg(count), false);
}

void WFController::workerDidList(const QVariantMap &result) {
    const QString listed = result.value(WFPathKey).toString();
    const bool sameFolder = listed == m_currentPath;
    if (!m_connected)
        return;
    listingEnded();
    setLoading(false);
    if (result.contains(WFErrorKey)) {
        m_resultText = QString();
        if (result.value(WFStatusKey).toInt() == DBX_ERR_AUTH)
            setConnected(false);
        setStatus(result.value(WFErrorKey).toString(), true);
        return;
    }
    showListing(listed, result.value(WFEntriesKey).value<WFEntryList>(), sameFolder);
    QString status = WFCountText(QStringLiteral("status.count"), m_model->rowCount());
    if (!m_resultText.isNull()) {
        status = QStringLiteral("%1  /  %2").arg(m_resultText, status);
        m_resultText = QString();
    }
    setStatus(status, false);
    scheduleValidation();
}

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

bool WFController::canPerform(WFAction action) const {
    if (action == WFAction::Quit)
        return true;
    if (sheetAttached())
        return false;
    // Transfers run beside browsing and commands; only a delete holds the
    // window while it runs.
    const bool transfers = m_transfer && m_transfer->active();
    const bool idle = !m_deleting && m_connected && !m_loading;
    switch (action) {
    case WFAction::Quit:
        return true;
    case WFAction::StopTransfer:
        // A delete (running or waiting) or the transfers can be stopped once;
        // a listing, while it runs.
        if (m_deleting || !m_pendingDelete.isEmpty())
            return !m_stopPressed;
        if (transfers)
            return !m_transfersStopPressed;
        return m_listing;
    case WFAction::UploadFiles:
    case WFAction::UploadFolder:
    case WFAction::NewFolder:
        return idle;
    case WFAction::DownloadFiles:
        return idle && !selectedEntries().isEmpty();
    case WFAction::DeleteFiles:
        return idle && m_pendingDelete.isEmpty() && onlyFilesSelected();
    case WFAction::GoUp:
        return !m_deleting && m_connected && !m_currentPath.isEmpty();
    case WFAction::Refresh:
        return !m_deleting && m_connected;
    case WFAction::OpenSelection: {
        if (m_deleting || !m_connected)
            return false;
        const QList<int> rows = m_table->selectedRowNumbers();
        const WFEntry *e = rows.size() == 1 ? m_model->entry(rows.first()) : nullptr;
        return e && e->isFolder();
    }
    case WFAction::ToggleConnection:
    case WFAction::ShowPrivacy:
    case WFAction::ShowLicenses:
        return !m_deleting;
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
    m_options.terminate();
}
