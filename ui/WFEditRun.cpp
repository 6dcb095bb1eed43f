#include "ui/WFEditRun.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFOpenRun.h"
#include "ui/WFOpenWithDialog.h"
#include "ui/WFSaveBack.h"
#include "ui/WFSession.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTransfersPresenter.h"
#include "ui/WFWindowContext.h"
#include "worker/WFFailure.h"
#include "worker/WFTransferLanes.h"

#include <QMimeDatabase>

WFEditRun::WFEditRun(const WFWindowContext &context, WFSaveBack *saveBack, QObject *parent)
    : QObject(parent), m_ctx(context), m_saveBack(saveBack) {}

void WFEditRun::edit(const WFEntry &entry) {
    start(entry, std::nullopt);
}

void WFEditRun::openWith(const WFEntry &entry) {
    if (entry.isFolder())
        return;
    const QString type =
        QMimeDatabase().mimeTypeForFile(entry.name(), QMimeDatabase::MatchExtension).name();
    auto *dialog = new WFOpenWithDialog(entry.name(), WFApplicationsFor(type), m_ctx.window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &WFOpenWithDialog::chosen, this,
            [this, entry](const WFDesktopApp &app) { start(entry, app); });
    connect(dialog, &QDialog::finished, this, [this] { m_ctx.changed(); });
    m_question = dialog;
    dialog->open();
    m_ctx.changed();
}

void WFEditRun::endSheet() {
    if (m_question)
        m_question->reject();
}

void WFEditRun::start(const WFEntry &entry, const std::optional<WFDesktopApp> &app) {
    if (!m_ctx.session->isConnected() || m_ctx.running() || entry.isFolder())
        return;
    m_entry = entry;
    m_app = app;
    m_stopPressed = false;
    // Edited already: the copy, with whatever it holds, is the file.
    const QString copy = m_saveBack->copyOf(entry.pathLower());
    if (!copy.isEmpty()) {
        launch(copy);
        return;
    }
    m_slot = m_saveBack->copies().newSlot();
    if (m_slot.isEmpty()) {
        //% "“%1” could not be opened for editing: the cache folder cannot be written."
        m_ctx.status->set(WFText("edit.nocache").arg(entry.name()), true);
        return;
    }
    m_opening = true;
    m_ctx.changed();
    progress(0, 0);
    // Through a lane, with the entry's size and revision: one request, and
    // browsing goes on beside it. The slot is new and empty, so the download
    // never has to put a file over another.
    m_fetch = m_ctx.transfers->queue()->fetch(
        entry, m_slot, [this](const WFDownloadResult &result) { fetched(result); },
        [this](qint64 done, qint64 total) { progress(double(done), double(total)); });
}

void WFEditRun::progress(double done, double total) {
    if (m_opening)
        WFShowOpenProgress(m_ctx.status.get(), m_entry.name(), done, total);
}

void WFEditRun::stop() {
    m_stopPressed = true;
    m_ctx.transfers->queue()->cancelFetch(m_fetch);
}

void WFEditRun::end() {
    m_opening = false;
    m_fetch = 0;
    m_ctx.changed();
}

void WFEditRun::fetched(const WFDownloadResult &result) {
    if (!m_opening)
        return;
    const WFEntry entry = m_entry;
    end();
    const QString copy = result.failure ? QString() : m_saveBack->copies().finish(m_slot);
    if (copy.isEmpty()) {
        (void)m_saveBack->copies().remove(m_slot);
        if (result.failure)
            WFShowOpenFailure(m_ctx, entry.name(), *result.failure);
        else
            m_ctx.status->set(WFText("edit.nocache").arg(entry.name()), true);
        return;
    }
    // The body was verified against this hash as it arrived: the revision's.
    m_saveBack->add(entry, result.rev.isEmpty() ? entry.rev() : result.rev, m_slot, copy,
                    result.contentHash);
    launch(copy);
}

void WFEditRun::launch(const QString &copy) {
    const QString name = m_entry.name();
    bool started = false;
    if (!m_app) {
        started = WFDesktop().openDocument(copy);
    } else {
        const QStringList command = WFExecArguments(*m_app, copy);
        started = !command.isEmpty() && WFDesktop().launch(command.first(), command.mid(1));
    }
    if (started)
        //% "Editing “%1”: what you save is uploaded to the account"
        m_ctx.status->set(WFText("edit.done").arg(name));
    else if (m_app)
        //% "“%1” could not be started."
        m_ctx.status->set(WFText("edit.nostart").arg(m_app->name), true);
    else
        m_ctx.status->set(WFText("open.noapp").arg(name), true);
}
