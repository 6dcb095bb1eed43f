// WFController: launch, the status and path lines, connection, navigation,
// and the session and listing results. The enabling rule and the quit flow
// are in WFControllerRules.cpp.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFFileIcons.h"
#include "ui/WFPathBar.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFWindowWidgets.h"
#include "worker/WFSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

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

// The width of the widest date the modified column shows in this locale (the
// month names differ in length), with the cell's margins.
static int dateColumnWidth(const QFontMetrics &fm, const QString &format) {
    const QLocale locale;
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        const QDateTime sample(QDate(2024, month, 28), QTime(23, 58));
        widest = std::max(widest, fm.horizontalAdvance(locale.toString(sample, format)));
    }
    return widest + 2 * fm.averageCharWidth() + 8;
}

void WFPlainTextAlert(QMessageBox *box) {
    box->setTextFormat(Qt::PlainText);
    // The informative label does not follow setTextFormat.
    if (auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
}

WFController::WFController(WFControllerOptions opts, QObject *parent)
    : QObject(parent), m_options(std::move(opts)),
      m_settings(std::make_shared<WFSettings>(m_options.settingsFile)) {
    if (!m_options.terminate)
        m_options.terminate = [] { QCoreApplication::quit(); };
    qApp->installEventFilter(this);
}

bool WFController::eventFilter(QObject *watched, QEvent *event) {
    // The mouse's side buttons go back and forward anywhere in the window.
    if (event->type() == QEvent::MouseButtonPress && m_window && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == m_window) {
        const Qt::MouseButton b = static_cast<QMouseEvent *>(event)->button();
        if (b == Qt::BackButton || b == Qt::ForwardButton) {
            perform(b == Qt::BackButton ? WFAction::GoBack : WFAction::GoForward);
            return true;
        }
    }
    if (m_window && watched == m_window->centralWidget() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { layoutStatusRow(); });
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
    // Taking the window down moves the focus: nothing may be validated then.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    // The threads post to this object; stop them before the members they
    // report into go away.
    m_poller.reset();
    if (m_worker)
        m_worker->stopAndJoin();
    m_relocation.reset();
    m_transfer.reset();
    m_loginPanel.reset();
    delete m_window;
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
    const QString dateFormat = mediumDateShortTimeFormat(QLocale());
    m_model->setDateFormat(dateFormat);
    // Dates are never cut: the column is at least as wide as the widest.
    m_table->setColumnMinimum(WFColumnModified,
                              dateColumnWidth(QFontMetrics(m_table->font()), dateFormat));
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
    wo.settings = m_settings;
    wo.stateFolder = m_options.stateFolder;
    m_worker = std::make_unique<WFWorker>(this, this, wo);
    wireTransfers();
    m_relocation = std::make_unique<WFRelocation>(static_cast<WFRelocationDelegate *>(this),
                                                  m_worker.get(), m_window);
    m_relocation->setAttentionRequester([this] { WFDesktop().requestAttention(m_window); });
    // Live updates run beside the worker with the session it publishes.
    WFPollerOptions po;
    po.caPath = wo.caPath;
    po.pollTimeout = m_options.pollTimeout;
    m_poller = std::make_unique<WFPoller>(m_worker->credentials(), this, this, po);
    m_openCache = WFOpenCache(m_options.openCacheFolder.isEmpty() ? WFDefaultOpenCacheFolder()
                                                                  : m_options.openCacheFolder,
                              m_options.openCacheLimit);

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
    m_pathBar->setConnected(m_connected);
    m_pathBar->setPath(path);
}

void WFController::setConnected(bool flag) {
    m_connected = flag;
    if (!flag) {
        // A listing still on its way is dropped when it arrives.
        listingEnded();
        stopTransfersForSignOut();
        m_searching = false;
        m_searchShown = false;
        m_filterField->clear();
        setFilterShown(false);
        m_model->setEntries({});
        setCurrentPath(QString(QLatin1String("")));
        m_history.clear();
        m_historyIndex = -1;
        m_historyPending = -1;
        m_clipboard.clear();
        m_accountField->clear();
        m_accountField->setToolTip(QString());
        layoutStatusRow();
        if (m_poller)
            m_poller->stop();
    }
    m_pathBar->setConnected(flag);
    updateEmptyState();
    scheduleValidation();
}

void WFController::loadPath(const QString &path) {
    startListing(path, false);
}

void WFController::startListing(const QString &path, bool quiet) {
    m_listing = true;
    m_keepScroll = quiet ? m_table->verticalScrollBar()->value() : -1;
    m_quiet = quiet;
    setLoading(true);
    if (!quiet) {
        setStatus(WFText("status.loading"), false);
        m_listStopTimer->start();
    }
    m_worker->listPath(path);
    updateEmptyState();
}

void WFController::showListingStop() {
    // Shown only once a listing takes a while, so that opening a small
    // folder does not flash the button.
    if (!(m_listing || m_searching) || runActive())
        return;
    m_stopButton->setVisible(true);
    scheduleValidation();
}

void WFController::listingEnded() {
    m_listing = false;
    if (m_listStopTimer)
        m_listStopTimer->stop();
    // The button stays while a run, the transfers or a waiting delete show it.
    if (m_stopButton && !runActive() && !(m_transfer && m_transfer->active()) &&
        m_pendingDelete.isEmpty())
        m_stopButton->setVisible(false);
}

void WFController::stopListing() {
    // The worker drops the listing (or search) at its next check and sends
    // nothing; the rows shown before stay.
    m_worker->stopListing();
    m_worker->stopSearch();
    m_searching = false;
    m_typedPath = QString();
    m_historyPending = -1;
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
    navigate(up);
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
    // Signing out ends the lanes' sessions, and with them every transfer.
    box->setInformativeText(m_transfer && m_transfer->active()
                                //% "The transfers under way stop, and Wrenfold signs out and
                                //% forgets the saved login. You can connect again at any time."
                                ? WFText("logout.info.transfers")
                                : WFText("logout.info"));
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
    // The copies of opened files are the account's: they go with the
    // sign-in. Nothing writes into the folder once the lanes have ended.
    if (m_openCheck)
        stopOpening();
    m_openCache.clear();
    setLoading(true);
    setStatus(WFText("status.disconnecting"), false);
    m_worker->logout();
}

void WFController::loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) {
    m_worker->loginWithCode(code, panel->pkce());
}

void WFController::workerDidLoadSession(const WFSessionResult &result) {
    setLoading(false);
    if (!result.failure) {
        setConnected(true);
        loadPath(QString(QLatin1String("")));
        refreshAccount();
        return;
    }
    setConnected(false);
    const QString warning = result.warning;
    if (!warning.isEmpty())
        setStatus(warning, true);
    else
        setStatus(result.failure->text, false);
    if (!sheetAttached()) {
        m_loginPanel->beginForWindow(m_window);
        if (!warning.isEmpty())
            m_loginPanel->showError(warning);
    }
    scheduleValidation();
}

void WFController::workerDidLogin(const WFSessionResult &result) {
    if (result.failure) {
        m_loginPanel->showError(result.failure->text);
        return;
    }
    m_loginPanel->end();
    setConnected(true);
    loadPath(QString(QLatin1String("")));
    refreshAccount();
    if (!result.warning.isEmpty())
        showFailures({result.warning}, WFText("login.notsaved"));
    scheduleValidation();
}

void WFController::workerDidLogout(const WFSessionResult &result) {
    setLoading(false);
    setConnected(false);
    if (result.failure)
        setStatus(result.failure->text, true);
    else
        setStatus(WFText("status.disconnected"), false);
}

void WFController::workerListCount(quint32 count) {
    if (!m_loading)
        return;
    setStatus(WFText("status.loadingcount").arg(count), false);
}

void WFController::workerDidList(const WFListing &result) {
    const QString listed = result.path;
    // A folder listed while matches are shown replaces them: a move to it.
    const bool sameFolder = listed == m_currentPath && !m_searchShown;
    if (!m_connected)
        return;
    listingEnded();
    setLoading(false);
    const bool quiet = m_quiet;
    m_quiet = false;
    const QString typed = m_typedPath;
    m_typedPath = QString();
    if (result.failure) {
        m_resultText = QString();
        m_historyPending = -1;
        if (result.failure->refusedCredentials())
            setConnected(false);
        if (!typed.isNull() && typed == listed && result.failure->routeError())
            //% "There is no folder “%1” in your Dropbox."
            setStatus(WFText("path.notfound").arg(listed), true);
        else
            setStatus(result.failure->text, true);
        updateEmptyState();
        return;
    }
    if (!sameFolder)
        endSearchView();
    showListing(listed, result.entries, sameFolder);
    recordVisit(listed);
    watchShown();
    // A reload for a change elsewhere leaves an outcome shown in the status
    // line; only a count is brought up to date.
    if (!quiet || m_statusField->text() == m_countStatus) {
        QString status = countText();
        m_countStatus = status;
        if (!m_resultText.isNull()) {
            status = QStringLiteral("%1  /  %2").arg(m_resultText, status);
            m_resultText = QString();
            m_countStatus = QString();
        }
        setStatus(status, false);
    }
    updateEmptyState();
    scheduleValidation();
}
