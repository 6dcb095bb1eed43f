#include "ui/WFDeleteRun.h"

#include "model/WFText.h"
#include "ui/WFFolderView.h"
#include "ui/WFSession.h"
#include "ui/WFSheets.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTransfersPresenter.h"
#include "ui/WFWindowContext.h"
#include "worker/WFWorker.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// The items of a delete in words, the files and the folders each with its
// own plural form: "3 files", "1 folder", "2 files and 1 folder".
QString deleteCounts(int files, int folders) {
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

} // namespace

WFDeleteRun::WFDeleteRun(const WFWindowContext &context, QObject *parent)
    : QObject(parent), m_ctx(context) {}

void WFDeleteRun::ask(const WFEntryList &chosen) {
    if (chosen.isEmpty())
        return;
    auto *box = new QMessageBox(m_ctx.window());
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
    //% "The files are removed from your Dropbox. While the service keeps them, View > Show
    //% Deleted Files brings them back."
    const char *info = "delete.info";
    if (chosen.size() == 1 && folders)
        //% "The folder is deleted with everything in it. While the service keeps its files,
        //% View > Show Deleted Files brings them back."
        info = "delete.info.folders.one";
    else if (chosen.size() == 1)
        //% "The file is removed from your Dropbox. While the service keeps it, View > Show
        //% Deleted Files brings it back."
        info = "delete.info.one";
    else if (folders)
        //% "Folders are deleted with everything in them. While the service keeps their files,
        //% View > Show Deleted Files brings them back."
        info = "delete.info.folders";
    box->setInformativeText(WFText(info));
    WFPlainTextAlert(box); // the title carries a file name
    QPushButton *cancel = box->addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box->addButton(WFText("button.delete"), QMessageBox::DestructiveRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QDialog::finished, this,
            [this, box, remove, chosen] { answered(box->clickedButton() == remove, chosen); });
    box->open();
    m_ctx.changed();
}

void WFDeleteRun::answered(bool confirmed, const WFEntryList &items) {
    m_ctx.changed();
    if (!confirmed || !m_ctx.session->isConnected() || m_ctx.running() || waiting())
        return;
    m_stopPressed = false;
    m_waiting = items;
    startWaiting();
    if (waiting()) {
        // An item being moved must not go from under its transfer: the delete
        // waits, and starts as soon as no transfer of its items is left.
        //% "The delete waits for the transfers of these items to end"
        m_ctx.status->set(WFText("delete.waiting"));
        m_ctx.changed();
    }
}

void WFDeleteRun::startWaiting() {
    if (m_waiting.isEmpty() || m_deleting || !m_ctx.session->isConnected())
        return;
    for (const WFEntry &e : std::as_const(m_waiting))
        if (m_ctx.transfers->queue()->involves(e.path()))
            return;
    const WFEntryList items = m_waiting;
    m_waiting.clear();
    start(items);
}

void WFDeleteRun::start(const WFEntryList &items) {
    m_deleting = true;
    m_total = qint32(items.size());
    m_stopPressed = false;
    m_ctx.status->setBusy(true);
    m_ctx.changed();
    progress(0);
    // Folders go with everything in them; files keep their revision guard.
    m_ctx.worker->deleteEntries(items, true);
}

void WFDeleteRun::stop() {
    if (m_deleting) {
        m_stopPressed = true;
        m_ctx.worker->cancelDelete();
    } else if (waiting()) {
        m_waiting.clear();
        WFDeleteResult stopped;
        stopped.cancelled = true;
        didDelete(stopped);
    }
    m_ctx.changed();
}

void WFDeleteRun::progress(quint32 processed) {
    if (m_total <= 0 || processed >= quint32(m_total))
        return;
    if (m_total == 1)
        m_ctx.status->set(WFText("delete.progress.one"));
    else
        m_ctx.status->set(
            WFText("delete.progress").arg(WFNumberText(processed + 1), WFNumberText(m_total)));
    m_ctx.status->showSteps(int(processed), m_total);
}

void WFDeleteRun::didDelete(const WFDeleteResult &result) {
    const int folders = result.doneFolders;
    const int files = result.done - folders;
    //% "%1 deleted."
    const QString text =
        WFOutcomeText(WFText("delete.done").arg(deleteCounts(files, folders)), result.cancelled);
    m_deleting = false;
    m_ctx.status->setBusy(false);
    m_ctx.changed();
    if (result.refused) {
        m_ctx.session->disconnect();
        m_ctx.status->set(text);
    } else {
        // The rows of what went go; what failed stays, no longer selected.
        QStringList gone;
        for (const WFEntry &e : result.deleted)
            gone.append(WFRowKey(e));
        m_ctx.folder->removeRows(gone);
        m_ctx.folder->clearSelection();
        m_ctx.folder->showOutcome(text);
        if (result.done > 0)
            m_ctx.session->refreshAccount();
    }
    m_ctx.changed();
    m_ctx.sheets->showFailures(result.failures, WFText("delete.failed"));
}
