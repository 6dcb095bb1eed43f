// WFOpenRun: opening a file of the account with the desktop's default
// application, the one owner of the cache of opened copies. The file is
// downloaded (verified as every download) through a lane into its slot of
// the private cache folder and opened from there; a copy already there at
// the same revision is read and hashed again first, and fetched anew when its
// bytes are no longer those of the revision. The run holds the window until
// the copy is handed over; Stop ends it. Main thread only.
#pragma once

#include "model/WFEntry.h"
#include "ui/WFOpenCache.h"
#include "worker/WFTransferLanes.h"

#include <QObject>
#include <QPointer>

class WFStatusLine;
struct WFFailure;
struct WFWindowContext;

// The status line while `name` is downloaded to be opened: the bytes so far
// of `total` (none known while it is 0), and the bar.
void WFShowOpenProgress(WFStatusLine *status, const QString &name, double done, double total);
// What the status line says of a download to be opened that failed: that it
// was stopped, or why it failed (a session the service refused ends).
void WFShowOpenFailure(const WFWindowContext &context, const QString &name,
                       const WFFailure &failure);

class WFOpenRun : public QObject {
    Q_OBJECT
public:
    // `context` is not owned and outlives the run; the cache's folder and
    // size limit.
    WFOpenRun(const WFWindowContext &context, const QString &cacheFolder, qint64 cacheLimit,
              QObject *parent = nullptr);

    bool active() const { return m_opening; }
    bool stopPressed() const { return m_stopPressed; }
    const WFOpenCache &cache() const { return m_cache; }

    void open(const WFEntry &entry);
    void stop();
    // Signing out: the copies of opened files are the account's and go with
    // the sign-in (nothing writes into the folder once the lanes have ended).
    void signingOut();

private:
    // Empties the item's slot and downloads the file into it.
    void fetch(const WFEntry &entry);
    void progress(double done, double total);
    void fetched(const WFDownloadResult &result);
    // Hands the checked copy to the desktop and ends the run.
    void openCopy(const WFEntry &entry, const QString &copy);
    void stopChecking();
    void end();

    const WFWindowContext &m_ctx;
    WFOpenCache m_cache;
    quint64 m_fetch = 0;           // the lanes' download of the file being opened
    WFEntry m_entry;               // the file being opened
    QPointer<WFCopyCheck> m_check; // reads the cached copy before it is opened
    bool m_opening = false;
    bool m_stopPressed = false;
};
