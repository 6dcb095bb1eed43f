#include "ui/WFItemCommands.h"

#include "model/WFText.h"
#include "ui/WFFolderView.h"
#include "ui/WFSession.h"
#include "ui/WFSheets.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTableModel.h"
#include "ui/WFWindowContext.h"
#include "worker/WFNavigation.h"
#include "worker/WFWorker.h"

#include <QClipboard>
#include <QGuiApplication>

WFItemCommands::WFItemCommands(const WFWindowContext &context, const WFPropertiesParts &parts,
                               QObject *parent)
    : QObject(parent), m_ctx(context), m_parts(parts) {}

WFItemCommands::~WFItemCommands() {
    // The windows have no parent (their questions must not block the main
    // window): they go with their owner, before the worker they ask.
    for (const QPointer<WFPropertiesWindow> &w : std::as_const(m_windows))
        delete w.data();
}

WFPropertiesWindow *WFItemCommands::window(const WFEntry &entry) const {
    return m_windows.value(WFRowKey(entry)).data();
}

WFPropertiesWindow *WFItemCommands::showProperties(const WFEntry &entry, WFPropertiesTab tab) {
    const QString key = WFRowKey(entry);
    QPointer<WFPropertiesWindow> &slot = m_windows[key];
    if (!slot)
        slot = new WFPropertiesWindow(entry, m_parts);
    slot->showTab(tab);
    slot->show();
    slot->raise();
    slot->activateWindow();
    return slot.data();
}

void WFItemCommands::signedOut() {
    for (const QPointer<WFPropertiesWindow> &w : std::as_const(m_windows))
        if (w)
            w->close();
    m_windows.clear();
}

void WFItemCommands::begin(const QString &text) {
    m_ctx.status->setBusy(true);
    m_ctx.status->set(text);
    m_ctx.changed();
    Q_EMIT changed();
}

void WFItemCommands::end() {
    m_ctx.status->setBusy(false);
    m_ctx.changed();
    Q_EMIT changed();
}

// --- Links -------------------------------------------------------------------

void WFItemCommands::copyLink(const WFEntry &entry, bool download) {
    if (!m_ctx.session->isConnected() || entry.isDeleted())
        return;
    //% "Getting the link to “%1”…"
    begin(WFText("link.progress").arg(entry.name()));
    const QString name = entry.name();
    m_ctx.worker->createLink(entry.path(), this, [this, name, download](const WFLinkResult &r) {
        linkMade(r, name, download);
    });
}

void WFItemCommands::linkMade(const WFLinkResult &result, const QString &name, bool download) {
    end();
    if (result.failure) {
        const WFFailure &failure = *result.failure;
        if (failure.refusedCredentials())
            m_ctx.session->disconnect();
        // The session stays: only signing in again grants the permission.
        //% "Links need a permission that this sign-in does not have yet. Disconnect and
        //% connect again to grant it."
        const QString text =
            failure.missingPermission() ? WFText("link.missingscope") : failure.text;
        m_ctx.status->set(QStringLiteral("%1: %2").arg(name, text), true);
        return;
    }
    const QString url = download ? WFLinkDownloadUrl(result.link.url) : result.link.url;
    if (url.isEmpty()) {
        m_ctx.status->set(QStringLiteral("%1: %2").arg(name, WFText("err.10")), true);
        return;
    }
    QGuiApplication::clipboard()->setText(url);
    //% "Copied the download link to “%1”."
    const QString downloadText = WFText("link.copied.download");
    //% "Copied the link to “%1”."
    m_ctx.status->set((download ? downloadText : WFText("link.copied")).arg(name));
}

// --- Deleted items -----------------------------------------------------------

void WFItemCommands::askRestore(const WFEntryList &entries) {
    if (entries.isEmpty())
        return;
    //% "Restore “%1”?"
    const QString one = WFText("restore.title.one");
    //% "Restore %1 files?"
    const QString text = entries.size() == 1 ? one.arg(entries.first().name())
                                             : WFText("restore.title").arg(entries.size());
    //% "Each file comes back as the last version it had, where it was."
    const QString info = WFText("restore.info");
    //% "Restore"
    WFAsk(m_ctx.window(), QStringLiteral("restoreAlert"), text, info, WFText("button.restore"),
          false, [this, entries](bool confirmed) {
              Q_EMIT changed();
              if (confirmed)
                  restore(entries);
          });
    Q_EMIT changed();
}

void WFItemCommands::restore(const WFEntryList &entries) {
    // Asked again: the state may have changed while the question was up.
    if (!m_ctx.session->isConnected() || m_ctx.running() || m_ctx.status->isBusy())
        return;
    //% "Restoring…"
    begin(WFText("restore.progress"));
    m_ctx.worker->restoreDeleted(entries, this, [this](const WFDeletedRestore &r) { restored(r); });
}

void WFItemCommands::restored(const WFDeletedRestore &result) {
    if (result.refused)
        m_ctx.session->disconnect();
    if (!m_ctx.session->isConnected()) {
        end();
        return;
    }
    WFFolderView *folder = m_ctx.folder.get();
    QStringList keys;
    for (const WFEntry &e : result.restored)
        keys << WFRowKey(e);
    // In a folder that is gone the files restored are deleted files no
    // more; elsewhere their deleted rows become the files.
    if (folder->deletedFolderShown()) {
        folder->removeRows(keys);
    } else {
        folder->changeRows(result.restored);
        folder->selectKeys(keys);
    }
    // The rows changed: the commands follow them (and the selection, which
    // may be the same rows as before).
    end();
    //% "%1 files restored"
    folder->showOutcome(WFCountText(QStringLiteral("restore.done"), int(result.restored.size())));
    if (!result.failures.isEmpty())
        //% "Some files could not be restored."
        m_ctx.sheets->showFailures(result.failures, WFText("restore.failed"));
}

void WFItemCommands::openDeleted(const WFEntry &entry) {
    if (!m_ctx.session->isConnected())
        return;
    // The service gives deleted items no kind: a file has versions, a
    // folder has none.
    //% "Looking at “%1”…"
    begin(WFText("deleted.probe").arg(entry.name()));
    m_ctx.worker->listRevisions(entry.path(), this,
                                [this, entry](const WFRevisionList &r) { opened(entry, r); });
}

void WFItemCommands::opened(const WFEntry &entry, const WFRevisionList &result) {
    end();
    if (result.failure && result.failure->routeError()) {
        m_ctx.navigation->go(entry.path());
        return;
    }
    if (result.failure) {
        if (result.failure->refusedCredentials())
            m_ctx.session->disconnect();
        m_ctx.status->set(QStringLiteral("%1: %2").arg(entry.name(), result.failure->text), true);
        return;
    }
    m_ctx.folder->showOutcome(QString());
    showProperties(entry, WFPropertiesTab::Versions)->showRevisions(result);
}
