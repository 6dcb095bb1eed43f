// WFController: the commands that move or change files (upload, download,
// drag and drop, delete, new folder) and the transfer and delete controls.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFDragOut.h"
#include "ui/WFTable.h"
#include "ui/WFWindowWidgets.h"
#include "worker/WFSettings.h"

#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cmath>

// The bar's range stands for the fraction 0 to 1.
static constexpr int kBarScale = 1000;
// Failure lines shown before the rest is summed up.
static constexpr int kFailureLinesShown = 8;

// The items of a delete in words, the files and the folders each with its
// own plural form: "3 files", "1 folder", "2 files and 1 folder".
static QString deleteCounts(int files, int folders) {
    //% "%1 files"
    const QString fileText = WFCountText(QStringLiteral("delete.count.files"), files);
    //% "%1 folders"
    const QString folderText = WFCountText(QStringLiteral("delete.count.folders"), folders);
    if (folders == 0)
        return fileText;
    if (files == 0)
        return folderText;
    //% "%1 and %2"
    return WFText("delete.count.both").arg(fileText, folderText);
}

void WFController::wireCommands() {
    connect(m_stopButton, &QPushButton::clicked, this, [this] { perform(WFAction::StopTransfer); });
}

void WFController::showTransferControls(bool show) {
    // The transfers keep the controls while they run, whatever a delete does.
    const bool transfers = m_transfer && m_transfer->active();
    show = show || transfers || !m_pendingDelete.isEmpty();
    m_progressBar->setVisible(show);
    m_stopButton->setVisible(show);
    // The account line gives way to the controls of a run.
    m_accountField->setVisible(!show);
    layoutStatusRow();
    if (!show) {
        m_progressBar->setRange(0, kBarScale);
        m_progressBar->setValue(0);
    } else if (transfers && !runActive()) {
        transferTotals(m_transferTotals);
    }
}

void WFController::startRunUI() {
    // A run that holds the window: a delete, an open, a move or copy.
    m_stopPressed = false;
    showTransferControls(true);
    scheduleValidation();
}

void WFController::showRunStatus(const QString &text, double fraction) {
    setStatus(text, false);
    showProgress(fraction);
}

void WFController::showProgress(double fraction) {
    const bool indeterminate = m_progressBar->maximum() == 0;
    if (fraction < 0) {
        if (!indeterminate)
            m_progressBar->setRange(0, 0);
    } else {
        if (indeterminate)
            m_progressBar->setRange(0, kBarScale);
        m_progressBar->setValue(int(std::lround(std::min(1.0, fraction) * kBarScale)));
    }
}

void WFController::startTransferUI() {
    if (!(m_transfer && m_transfer->active()))
        m_transfersStopPressed = false;
    m_transferDock->show();
    showTransferControls(true);
    scheduleValidation();
}

void WFController::setResultText(const QString &text) {
    m_resultText = text;
}

QString WFController::outcomeText(const QString &text, bool cancelled) {
    return cancelled ? QStringLiteral("%1 %2").arg(WFText("transfer.cancelled"), text) : text;
}

// --- Uploads ---------------------------------------------------------------

void WFController::uploadFiles() {
    if (!canPerform(WFAction::UploadFiles))
        return;
    auto *dialog = new QFileDialog(m_window);
    dialog->setObjectName(QStringLiteral("uploadPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, WFText("tool.upload"));
    connect(dialog, &QFileDialog::filesSelected, this,
            [this](const QStringList &paths) { uploadPanel(paths); });
    connect(dialog, &QDialog::finished, this, [this] { scheduleValidation(); });
    dialog->open();
    scheduleValidation();
}

void WFController::uploadPanel(const QStringList &paths) {
    if (!paths.isEmpty())
        startUpload(paths, m_currentPath);
}

void WFController::startUpload(const QStringList &paths, const QString &folder) {
    if (!m_connected || paths.isEmpty())
        return;
    startTransferUI();
    m_transfer->upload(paths, folder);
    showTransferControls(true); // the batch is under way only now
    scheduleValidation();
}

void WFController::uploadFolder() {
    if (!canPerform(WFAction::UploadFolder))
        return;
    auto *dialog = new QFileDialog(m_window);
    dialog->setObjectName(QStringLiteral("uploadFolderPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    //% "Choose a folder to upload"
    dialog->setWindowTitle(WFText("uploadfolder.where"));
    dialog->setLabelText(QFileDialog::Accept, WFText("tool.upload"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        if (!folder.isEmpty())
            startUpload({folder}, m_currentPath);
    });
    connect(dialog, &QDialog::finished, this, [this] { scheduleValidation(); });
    dialog->open();
    scheduleValidation();
}

// --- Downloads -------------------------------------------------------------

void WFController::downloadFiles() {
    if (!canPerform(WFAction::DownloadFiles))
        return;
    // The entries travel with the chooser, so a later change of the
    // selection does not matter.
    const WFEntryList chosen = selectedEntries();
    auto *dialog = new QFileDialog(m_window);
    dialog->setObjectName(QStringLiteral("downloadPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowTitle(WFText("download.where"));
    dialog->setLabelText(QFileDialog::Accept, WFText("download.save"));
    const QString last = m_settings->downloadFolder();
    if (!last.isEmpty())
        dialog->setDirectory(last);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, chosen](const QString &folder) { downloadPanel(folder, chosen); });
    connect(dialog, &QDialog::finished, this, [this] { scheduleValidation(); });
    dialog->open();
    scheduleValidation();
}

void WFController::downloadPanel(const QString &folder, const WFEntryList &items) {
    if (folder.isEmpty() || !m_connected || items.isEmpty())
        return;
    m_settings->setDownloadFolder(folder);
    startDownload(items, folder);
}

void WFController::startDownload(const WFEntryList &items, const QString &folder) {
    if (!m_connected || items.isEmpty())
        return;
    startTransferUI();
    m_transfer->download(items, folder);
    showTransferControls(true); // the batch is under way only now
    scheduleValidation();
}

// --- Drags out of the table (downloads) ------------------------------------

QMimeData *WFController::writeRows(const QList<int> &rows) {
    if (!m_connected || m_loading || runActive() || sheetAttached())
        return nullptr;
    const WFEntryList items = entriesAtRows(rows);
    if (items.isEmpty())
        return nullptr;
    // Inside the window the drag moves the items; the data carries only a
    // token for them (see validateRowDrop).
    m_rowDragToken = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    m_rowDragEntries = items;
    bool folders = false;
    for (const WFEntry &e : items)
        folders = folders || e.isFolder();
    if (folders) {
        // Folders cannot be downloaded by a drop elsewhere: only moved.
        auto *inside = new QMimeData;
        inside->setData(WFRowDragMime, m_rowDragToken);
        return inside;
    }
    auto promise = std::make_shared<WFDragPromise>(
        [this, items](const QString &folder) { promisedFilesDropped(items, folder); });
    // One drag's object at a time: a new drag retires the previous one.
    delete m_dragExtractor.data();
    auto *ark = new WFArkExtractor(promise, this);
    if (!ark->registerOnBus()) {
        delete ark;
        ark = nullptr;
    }
    m_dragExtractor = ark;
    const bool xds = WFXdsAvailable();
    if (xds) {
        // Runs inside the drag's own event loop, once Qt has asked for the
        // drag selection. A drag nobody can read must not end in silence.
        const QString hint = items.first().name();
        QTimer::singleShot(0, this, [this, hint] {
            if (!WFXdsBeginDrag(hint))
                setStatus(WFText("drag.refused"), true);
        });
    }
    auto *data = new WFPromiseMimeData(promise, ark, xds, [] { return WFXdsReadProperty(); });
    data->setData(WFRowDragMime, m_rowDragToken);
    return data;
}

void WFController::promisedFilesDropped(const WFEntryList &items, const QString &folder) {
    // The drag (and the file manager's call) must finish before sheets or
    // progress appear.
    QTimer::singleShot(0, this, [this, items, folder] { startDownload(items, folder); });
}

// --- Failures and stopping ----------------------------------------------

void WFController::showFailures(const QStringList &lines, const QString &title) {
    if (lines.isEmpty())
        return;
    // One sheet at a time: a list that ends while another sheet is up (a
    // question of the transfers, a chooser) waits for it to go.
    if (sheetAttached()) {
        m_waitingFailures.append({lines, title});
        return;
    }
    QString info = lines.mid(0, kFailureLinesShown).join(QLatin1Char('\n'));
    if (lines.size() > kFailureLinesShown)
        info += WFText("transfer.more").arg(lines.size() - kFailureLinesShown);
    WFDesktop().requestAttention(m_window);
    auto *box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("failureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    box->setInformativeText(info);
    box->setStandardButtons(QMessageBox::Ok);
    WFPlainTextAlert(box); // the lines carry file names
    connect(box, &QDialog::finished, this, [this] { scheduleValidation(); });
    box->open();
    scheduleValidation();
}

void WFController::stopTransfer() {
    // A run that holds the window first (a delete, an open, a move or copy),
    // then a delete that waits, then the transfers, then a listing or a
    // search. Each can be stopped once: the command stays off until it ends.
    if (runActive()) {
        m_stopPressed = true;
        if (m_deleting)
            m_worker->cancelTransfer();
        else if (m_opening)
            stopOpening();
        else
            m_relocation->cancel();
    } else if (!m_pendingDelete.isEmpty()) {
        m_pendingDelete.clear();
        WFDeleteResult cancelled;
        cancelled.cancelled = true;
        workerDidDelete(cancelled);
    } else if (m_transfer->active()) {
        m_transfersStopPressed = true;
        m_transfer->cancel();
    } else if (m_listing || m_searching) {
        stopListing();
    }
    scheduleValidation();
}

// --- Deleting --------------------------------------------------------------

void WFController::deleteFiles() {
    const WFEntryList chosen = selectedEntries();
    if (!canPerform(WFAction::DeleteFiles))
        return;
    auto *box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("deleteAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    int folders = 0;
    for (const WFEntry &e : chosen)
        folders += e.isFolder() ? 1 : 0;
    const int files = int(chosen.size()) - folders;
    //% "Delete %1?"
    box->setText(chosen.size() == 1 ? WFText("delete.title.one").arg(chosen.first().name())
                                    : WFText("delete.question").arg(deleteCounts(files, folders)));
    const char *info = "delete.info";
    if (chosen.size() == 1 && folders)
        //% "The folder is deleted with everything in it. It is removed from your Dropbox;
        //% you cannot undo this in Wrenfold."
        info = "delete.info.folders.one";
    else if (chosen.size() == 1)
        //% "The file is removed from your Dropbox. You cannot undo this in Wrenfold."
        info = "delete.info.one";
    else if (folders)
        //% "Folders are deleted with everything in them. You cannot undo this in Wrenfold."
        info = "delete.info.folders";
    box->setInformativeText(WFText(info));
    WFPlainTextAlert(box); // the title carries a file name
    QPushButton *cancel = box->addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box->addButton(WFText("button.delete"), QMessageBox::DestructiveRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QDialog::finished, this, [this, box, remove, chosen] {
        deleteAlert(box->clickedButton() == remove ? 1001 : 1000, chosen);
    });
    box->open();
    scheduleValidation();
}

void WFController::deleteAlert(int code, const WFEntryList &items) {
    scheduleValidation();
    if (code != 1001 || !m_connected || runActive() || !m_pendingDelete.isEmpty())
        return;
    m_stopPressed = false;
    m_pendingDelete = items;
    startWaitingDelete();
    if (!m_pendingDelete.isEmpty()) {
        // An item being moved must not go from under its transfer: the delete
        // waits, and starts as soon as no transfer of its items is left.
        //% "The delete waits for the transfers of these items to end"
        setStatus(WFText("delete.waiting"), false);
        showTransferControls(true);
        scheduleValidation();
    }
}

void WFController::startWaitingDelete() {
    if (m_pendingDelete.isEmpty() || m_deleting || !m_connected)
        return;
    for (const WFEntry &e : std::as_const(m_pendingDelete))
        if (m_transfer->involves(e.path()))
            return;
    const WFEntryList items = m_pendingDelete;
    m_pendingDelete.clear();
    startDelete(items);
}

void WFController::startDelete(const WFEntryList &items) {
    m_deleting = true;
    m_deleteTotal = qint32(items.size());
    m_stopPressed = false;
    setLoading(true);
    showTransferControls(true);
    scheduleValidation();
    workerDeleteProgress(0);
    // Folders go with everything in them; files keep their revision guard.
    m_worker->deleteEntries(items, true);
}

void WFController::workerDeleteProgress(quint32 processed) {
    if (m_deleteTotal <= 0 || processed >= quint32(m_deleteTotal))
        return;
    if (m_deleteTotal == 1)
        setStatus(WFText("delete.progress.one"), false);
    else
        setStatus(WFText("delete.progress").arg(processed + 1).arg(m_deleteTotal), false);
    if (m_progressBar->maximum() == 0)
        m_progressBar->setRange(0, kBarScale);
    m_progressBar->setValue(int(double(processed) / m_deleteTotal * kBarScale));
}

void WFController::workerDidDelete(const WFDeleteResult &result) {
    const int folders = result.doneFolders;
    const int files = result.done - folders;
    //% "%1 deleted."
    const QString text =
        outcomeText(WFText("delete.done").arg(deleteCounts(files, folders)), result.cancelled);
    m_deleting = false;
    setLoading(false);
    showTransferControls(false);
    if (result.refused) {
        setConnected(false);
        setStatus(text, false);
    } else {
        m_table->clearSelection();
        setResultText(text);
        reloadView();
        refreshAccount();
    }
    scheduleValidation();
    showFailures(result.failures, WFText("delete.failed"));
}

// --- New folder ------------------------------------------------------------

void WFController::newFolder() {
    if (!canPerform(WFAction::NewFolder))
        return;
    if (!m_folderPanel) {
        m_folderPanel = new QDialog(m_window, Qt::Sheet | Qt::Dialog);
        m_folderPanel->setObjectName(QStringLiteral("folderPanel"));
        m_folderPanel->setWindowModality(Qt::WindowModal);
        auto *content = new WFContentView(QSize(340, 112), m_folderPanel);
        m_folderPanel->setFixedSize(340, 112);
        auto *label = new QLabel(WFText("folder.prompt"));
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        content->place(label, QRect(17, 80, 306, 17), WFResizeNone);
        m_folderField = new QLineEdit;
        m_folderField->setObjectName(QStringLiteral("folderField"));
        content->place(m_folderField, QRect(20, 52, 300, 22), WFResizeNone);
        auto *create = new QPushButton(WFText("button.create"));
        create->setObjectName(QStringLiteral("createButton"));
        create->setDefault(true);
        create->setAutoDefault(true);
        content->place(create, QRect(226, 10, 100, 32), WFResizeNone);
        auto *cancel = new QPushButton(WFText("button.cancel"));
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setAutoDefault(false);
        content->place(cancel, QRect(122, 10, 104, 32), WFResizeNone);
        connect(create, &QPushButton::clicked, this, [this] { createFolder(); });
        connect(cancel, &QPushButton::clicked, this, [this] { endFolderPanel(); });
        // Escape closes the dialog through reject(); keep the state in step.
        connect(m_folderPanel, &QDialog::finished, this, [this] { scheduleValidation(); });
    }
    m_folderField->setText(WFText("folder.default"));
    m_folderPanel->open();
    m_folderField->setFocus();
    m_folderField->selectAll();
    scheduleValidation();
}

void WFController::endFolderPanel() {
    if (m_folderPanel && m_folderPanel->isVisible())
        m_folderPanel->done(QDialog::Rejected);
    scheduleValidation();
}

void WFController::createFolder() {
    const QString name = m_folderField->text().trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        WFDesktop().beep();
        return;
    }
    endFolderPanel();
    setLoading(true);
    setStatus(WFText("folder.creating"), false);
    m_worker->createFolder(QStringLiteral("%1/%2").arg(m_currentPath, name));
}

void WFController::workerDidCreateFolder(const WFFolderCreated &result) {
    setLoading(false);
    if (result.failure) {
        if (result.failure->refusedCredentials())
            setConnected(false);
        setStatus(result.failure->text, true);
        return;
    }
    m_selectName = result.entry.name();
    loadPath(m_currentPath);
}
