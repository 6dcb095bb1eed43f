#include "ui/WFOpenRun.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFSession.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTransfersPresenter.h"
#include "ui/WFWindowContext.h"
#include "worker/WFFailure.h"
#include "worker/WFWorker.h"

WFOpenRun::WFOpenRun(const WFWindowContext &context, const QString &cacheFolder, qint64 cacheLimit,
                     QObject *parent)
    : QObject(parent), m_ctx(context), m_cache(cacheFolder, cacheLimit) {}

void WFOpenRun::open(const WFEntry &entry) {
    if (!m_ctx.session->isConnected() || m_ctx.running() || entry.isFolder())
        return;
    m_opening = true;
    m_stopPressed = false;
    m_entry = entry;
    m_ctx.changed();
    progress(0, 0);
    QString hash;
    const QString cached = m_cache.cachedCopy(entry, &hash);
    if (cached.isEmpty()) {
        fetch(entry);
        return;
    }
    // Whatever has the folder's owner's rights may have changed the copy
    // since it was downloaded: the application gets it only once its bytes
    // are the revision's again.
    m_check = new WFCopyCheck(
        cached, hash, [this](qint64 done, qint64 total) { progress(double(done), double(total)); },
        [this, cached](bool same) {
            m_check = nullptr;
            if (same)
                openCopy(m_entry, cached);
            else
                fetch(m_entry);
        },
        this);
}

void WFOpenRun::fetch(const WFEntry &entry) {
    const QString folder = m_cache.prepare(entry);
    if (folder.isEmpty()) {
        end();
        //% "“%1” could not be opened: the cache folder cannot be written."
        m_ctx.status->set(WFText("open.nocache").arg(entry.name()), true);
        return;
    }
    // Through a lane, with the entry's size and revision: one request, and
    // browsing goes on beside it. The slot was emptied, so the download
    // never has to put a file over another. An earlier version's path
    // ("rev:...") names no file: it goes under its file's name (which its
    // maker checked, WFRevisionEntry).
    const QString target = entry.path().startsWith(QLatin1String("rev:"))
                               ? folder + QLatin1Char('/') + entry.name()
                               : folder;
    m_fetch = m_ctx.transfers->queue()->fetch(
        entry, target, [this](const WFDownloadResult &result) { fetched(result); },
        [this](qint64 done, qint64 total) { progress(double(done), double(total)); });
}

void WFShowOpenProgress(WFStatusLine *status, const QString &name, double done, double total) {
    //% "Opening “%1”…"
    QString text = WFText("open.progress").arg(name);
    if (total > 0)
        text +=
            QLatin1String("  ") + WFText("panel.bytes").arg(WFSizeText(done), WFSizeText(total));
    status->set(text);
    status->showProgress(total > 0 ? done / total : -1);
}

void WFShowOpenFailure(const WFWindowContext &context, const QString &name,
                       const WFFailure &failure) {
    if (failure.cancelled()) {
        context.status->set(WFText("transfer.cancelled"));
        return;
    }
    if (failure.refusedCredentials())
        context.session->disconnect();
    context.status->set(QStringLiteral("%1: %2").arg(name, failure.text), true);
}

void WFOpenRun::progress(double done, double total) {
    if (m_opening)
        WFShowOpenProgress(m_ctx.status.get(), m_entry.name(), done, total);
}

void WFOpenRun::stop() {
    m_stopPressed = true;
    if (m_check) {
        stopChecking();
        m_ctx.status->set(WFText("transfer.cancelled"));
        return;
    }
    m_ctx.transfers->queue()->cancelFetch(m_fetch);
}

void WFOpenRun::stopChecking() {
    m_check->cancel();
    m_check = nullptr;
    end();
}

void WFOpenRun::signingOut() {
    if (m_check)
        stopChecking();
    m_cache.clear();
}

void WFOpenRun::end() {
    m_opening = false;
    m_fetch = 0;
    m_ctx.changed();
}

void WFOpenRun::fetched(const WFDownloadResult &result) {
    if (!m_opening)
        return;
    const WFEntry entry = m_entry;
    if (result.failure) {
        end();
        WFShowOpenFailure(m_ctx, entry.name(), *result.failure);
        return;
    }
    // The body was verified against this hash as it arrived.
    const QString copy = m_cache.finish(entry, result.contentHash);
    if (copy.isEmpty()) {
        end();
        m_ctx.status->set(WFText("open.nocache").arg(entry.name()), true);
        return;
    }
    m_cache.prune(m_cache.slotOf(entry));
    openCopy(entry, copy);
}

void WFOpenRun::openCopy(const WFEntry &entry, const QString &copy) {
    end();
    if (WFDesktop().openDocument(copy))
        //% "Opened “%1”"
        m_ctx.status->set(WFText("open.done").arg(entry.name()));
    else
        //% "No application could open “%1”."
        m_ctx.status->set(WFText("open.noapp").arg(entry.name()), true);
}
