// WFController: opening a file of the account with the desktop's default
// application. The file is downloaded (verified as every download) into its
// slot of the private cache folder and opened from there; a copy already
// there at the same revision is read and hashed again first, and fetched
// anew when its bytes are no longer those of the revision.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"

#include <QProgressBar>
#include <QPushButton>

void WFController::openFile(const WFEntry &entry) {
    if (!m_connected || runActive() || entry.isFolder())
        return;
    m_opening = true;
    m_openEntry = entry;
    startRunUI();
    openProgress(0, 0);
    QString hash;
    const QString cached = m_openCache.cachedCopy(entry, &hash);
    if (cached.isEmpty()) {
        fetchForOpen(entry);
        return;
    }
    // Whatever has the folder's owner's rights may have changed the copy
    // since it was downloaded: the application gets it only once its bytes
    // are the revision's again.
    m_openCheck = new WFCopyCheck(
        cached, hash,
        [this](qint64 done, qint64 total) { openProgress(double(done), double(total)); },
        [this, cached](bool same) {
            m_openCheck = nullptr;
            if (same)
                openCopy(m_openEntry, cached);
            else
                fetchForOpen(m_openEntry);
        },
        this);
}

void WFController::fetchForOpen(const WFEntry &entry) {
    const QString folder = m_openCache.prepare(entry);
    if (folder.isEmpty()) {
        endOpening();
        //% "“%1” could not be opened: the cache folder cannot be written."
        setStatus(WFText("open.nocache").arg(entry.name()), true);
        return;
    }
    downloadForOpen(entry, folder);
}

// The one place that sends the download of a file to be opened.
void WFController::downloadForOpen(const WFEntry &entry, const QString &folder) {
    // Through a lane, with the entry's size and revision: one request, and
    // browsing goes on beside it. The slot was emptied, so the download
    // never has to put a file over another.
    m_openFetch = m_transfer->fetch(
        entry, folder, [this](const QVariantMap &result) { openDone(result); },
        [this](qint64 done, qint64 total) { openProgress(double(done), double(total)); });
}

void WFController::openProgress(double done, double total) {
    if (!m_opening)
        return;
    //% "Opening “%1”…"
    QString text = WFText("open.progress").arg(m_openEntry.name());
    if (total > 0)
        text +=
            QLatin1String("  ") + WFText("panel.bytes").arg(WFSizeText(done), WFSizeText(total));
    showRunStatus(text, total > 0 ? done / total : -1);
}

void WFController::stopOpening() {
    if (m_openCheck) {
        m_openCheck->cancel();
        m_openCheck = nullptr;
        endOpening();
        setStatus(WFText("transfer.cancelled"), false);
        return;
    }
    m_transfer->cancelFetch(m_openFetch);
}

void WFController::endOpening() {
    m_opening = false;
    m_openFetch = 0;
    showTransferControls(false);
    scheduleValidation();
}

void WFController::openDone(const QVariantMap &result) {
    if (!m_opening)
        return;
    const WFEntry entry = m_openEntry;
    if (result.contains(WFErrorKey)) {
        endOpening();
        // The lanes' result as the failure it stands for.
        const WFFailure failure{result.value(WFStatusKey).toInt(),
                                result.value(WFErrorKey).toString()};
        if (failure.cancelled()) {
            setStatus(WFText("transfer.cancelled"), false);
            return;
        }
        if (failure.refusedCredentials())
            setConnected(false);
        setStatus(QStringLiteral("%1: %2").arg(entry.name(), failure.text), true);
        return;
    }
    // The body was verified against this hash as it arrived.
    const QString copy = m_openCache.finish(entry, result.value(WFContentHashKey).toString());
    if (copy.isEmpty()) {
        endOpening();
        setStatus(WFText("open.nocache").arg(entry.name()), true);
        return;
    }
    m_openCache.prune(m_openCache.slotOf(entry));
    openCopy(entry, copy);
}

void WFController::openCopy(const WFEntry &entry, const QString &copy) {
    endOpening();
    if (WFDesktop().openDocument(copy))
        //% "Opened “%1”"
        setStatus(WFText("open.done").arg(entry.name()), false);
    else
        //% "No application could open “%1”."
        setStatus(WFText("open.noapp").arg(entry.name()), true);
}
