// WFController: opening a file of the account with the desktop's default
// application. The file is downloaded (verified as every download) into its
// slot of the private cache folder and opened from there; a copy already
// there at the same revision opens at once.
#include "ui/WFController.h"

#include "client/dbx.h"
#include "client/dbx_transfer.h"
#include "model/WFText.h"
#include "ui/WFDesktop.h"

#include <QProgressBar>
#include <QPushButton>

void WFController::openFile(const WFEntry &entry) {
    if (!m_connected || runActive() || entry.isFolder())
        return;
    const QString cached = m_openCache.cachedCopy(entry);
    if (!cached.isEmpty()) {
        if (WFDesktop().openDocument(cached))
            //% "Opened “%1”"
            setStatus(WFText("open.done").arg(entry.name()), false);
        else
            //% "No application could open “%1”."
            setStatus(WFText("open.noapp").arg(entry.name()), true);
        return;
    }
    const QString folder = m_openCache.prepare(entry);
    if (folder.isEmpty()) {
        //% "“%1” could not be opened: the cache folder cannot be written."
        setStatus(WFText("open.nocache").arg(entry.name()), true);
        return;
    }
    m_opening = true;
    m_openEntry = entry;
    startRunUI();
    openProgress(0, 0);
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

void WFController::openDone(const QVariantMap &result) {
    if (!m_opening)
        return;
    m_opening = false;
    m_openFetch = 0;
    const WFEntry entry = m_openEntry;
    showTransferControls(false);
    scheduleValidation();
    if (result.contains(WFErrorKey)) {
        const int status = result.value(WFStatusKey).toInt();
        if (status == DBX_ERR_CANCELLED) {
            setStatus(WFText("transfer.cancelled"), false);
            return;
        }
        if (status == DBX_ERR_AUTH)
            setConnected(false);
        setStatus(QStringLiteral("%1: %2").arg(entry.name(), result.value(WFErrorKey).toString()),
                  true);
        return;
    }
    const QString copy = m_openCache.finish(entry);
    if (copy.isEmpty()) {
        setStatus(WFText("open.nocache").arg(entry.name()), true);
        return;
    }
    m_openCache.prune(m_openCache.slotOf(entry));
    if (WFDesktop().openDocument(copy))
        setStatus(WFText("open.done").arg(entry.name()), false);
    else
        setStatus(WFText("open.noapp").arg(entry.name()), true);
}
