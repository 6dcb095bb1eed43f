// WFTransfer: the transfer queue. Runs one batch of uploads or one batch of
// downloads (a run), one file at a time through the worker, turns the
// worker's byte progress into a status text and a fraction, asks the user
// what to do when a name is taken, collects failure lines and reports the end
// of the run to its delegate. Main thread only.
#pragma once

#include "model/WFEntry.h"
#include "worker/WFWorker.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

// What the transfer queue reports, always on the main thread.
class WFTransferDelegate {
public:
    // Each status update: `fraction` is 0 to 1, or -1 when unknown.
    virtual void transferStatus(const QString &status, double fraction) = 0;
    // The service client waits before a retry.
    virtual void transferWaiting(const QString &status) = 0;
    // Once at the end of every run: the direction, the number of files
    // transferred, whether the run was cancelled, and the failure lines (one
    // per failed file, possibly followed by a line on the files not tried).
    virtual void transferFinishedUpload(bool upload, qint32 done, bool cancelled,
                                        const QStringList &failures) = 0;
    // After the finish message of a run that ended because the service
    // refused the credentials.
    virtual void transferNeedsReconnect() = 0;

protected:
    ~WFTransferDelegate() = default;
};

// Also the worker's WFTransferTarget: the worker posts transferProgress and
// transferDone here as queued calls with this object as their context.
class WFTransfer : public QObject, public WFTransferTarget {
    Q_OBJECT
public:
    // Stores the three references (none is owned). `window` carries the
    // window-modal name-conflict question.
    WFTransfer(WFTransferDelegate *delegate, WFWorker *worker, QWidget *window,
               QObject *parent = nullptr);
    ~WFTransfer() override;

    // True while a run is active (total > 0).
    bool active() const { return total > 0; }

    // Starts an upload run: one item per local path, "dst" the service folder
    // (the empty string for the root) followed by "/".
    void upload(const QStringList &paths, const QString &folder);
    // Starts a download run: one item per entry, "src" the entry's path,
    // "dst" the local folder, "name" the entry's name.
    void download(const WFEntryList &entries, const QString &folder);
    // Asks the active run to end: the worker's transfer stops at its next
    // progress call and "transfer.cancelling" is shown at once. Nothing when
    // no run is active.
    void cancel();

    // A new item {"src", "dst", "name"}.
    static QVariantMap itemFrom(const QString &src, const QString &dst, const QString &name);
    // Starts a run with these items; nothing when a run is active or the list
    // is empty.
    void begin(const QList<QVariantMap> &items, bool upload);

    // Posted by the worker (main thread): bytes done and bytes in total; a
    // negative total means the service client is waiting before a retry.
    // Ignored when no run is active, after a cancel, or with no item out.
    void transferProgress(double bytesDone, double bytesTotal) override;
    // Posted by the worker once per item with its result map.
    void transferDone(const QVariantMap &result) override;

    // Test and platform seam: asks the user's attention before the
    // name-conflict question. Defaults to QApplication::alert on the window.
    void setAttentionRequester(std::function<void()> fn);

    // The name-conflict question while it is shown, else null.
    QMessageBox *existsQuestion() const { return question; }
    // The items of the run not yet ended; the first is at the worker or being
    // asked about.
    const QList<QVariantMap> &pendingItems() const { return items; }
    bool isCancelled() const { return cancelled; }
    qint32 doneCount() const { return done; }

private:
    void startNext();
    void next();
    void finish();
    void askExists();
    void existsAlert(int code);

    WFTransferDelegate *delegate; // not owned
    WFWorker *worker;             // not owned
    QPointer<QWidget> window;     // not owned
    QList<QVariantMap> items;
    QStringList failures;
    qint32 total = 0;
    qint32 done = 0;
    bool uploadRun = false;
    bool cancelled = false;
    QPointer<QMessageBox> question;
    std::function<void()> attention;
};
