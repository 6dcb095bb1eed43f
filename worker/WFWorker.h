// The background worker: one thread that runs every request to the service,
// one at a time and in the order asked, and owns the program's only client
// context. The main thread calls the request methods below; each packs its
// arguments, appends an operation to the queue and returns at once. Each
// operation ends with exactly one message to the delegate (or, for a
// transfer, to the transfer's target), posted to the receiver's thread as a
// queued call and never waited for; progress messages come before it. The one
// exception: a listing overtaken by a newer listPath() sends no result.
//
// Result maps (QVariantMap). A result is a failure exactly when it holds
// WFErrorKey ("error", QString: the user text); failures always hold
// WFStatusKey ("status", int: the result code DBX_ERR_...). Other keys:
//   WFWarningKey   "warning"   QString     extra user text (load and login only)
//   WFEntriesKey   "entries"   WFEntryList the listed items, service order (list)
//   WFPathKey      "path"      QString     the listed path, success or failure
//   WFNameKey      "name"      QString     the created folder's name as the service gave it
//   WFDoneKey      "done"      int         files deleted (delete)
//   WFFailuresKey  "failures"  QStringList "name: text" lines, maybe a last "remaining" line
//   WFAuthKey      "auth"      QString ""  the service refused the credentials (delete)
//   WFCancelledKey "cancelled" QString ""  the delete stopped on the cancel flag, no failure
// A success with nothing to say is an empty map.
#pragma once

#include "model/WFEntry.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct dbx_ctx;
struct dbx_pkce;
class WFIdleInhibitor;

inline const QString WFErrorKey = QStringLiteral("error");
inline const QString WFStatusKey = QStringLiteral("status");
inline const QString WFWarningKey = QStringLiteral("warning");
inline const QString WFEntriesKey = QStringLiteral("entries");
inline const QString WFPathKey = QStringLiteral("path");
inline const QString WFDoneKey = QStringLiteral("done");
inline const QString WFFailuresKey = QStringLiteral("failures");
inline const QString WFAuthKey = QStringLiteral("auth");
inline const QString WFCancelledKey = QStringLiteral("cancelled");
// The keys of a transfer item (see transfer()).
inline const QString WFSrcKey = QStringLiteral("src");
inline const QString WFDstKey = QStringLiteral("dst");
inline const QString WFNameKey = QStringLiteral("name");
inline const QString WFConflictKey = QStringLiteral("conflict");

// Receiver of all worker messages except the transfer messages. Every member
// runs on the thread of the context object given to the worker (the main
// thread), in the order the worker posted them.
class WFWorkerDelegate {
public:
    virtual ~WFWorkerDelegate() = default;
    virtual void workerDidLoadSession(const QVariantMap &result) = 0;
    virtual void workerDidLogin(const QVariantMap &result) = 0;
    virtual void workerDidLogout(const QVariantMap &result) = 0;
    // Items received so far by the running listing, every 500 items.
    virtual void workerListCount(quint32 count) = 0;
    virtual void workerDidList(const QVariantMap &result) = 0;
    virtual void workerDidCreateFolder(const QVariantMap &result) = 0;
    // Items processed so far by the running delete, after each item.
    virtual void workerDeleteProgress(quint32 processed) = 0;
    virtual void workerDidDelete(const QVariantMap &result) = 0;
};

// Receiver of one transfer's messages (the transfer queue).
class WFTransferTarget {
public:
    virtual ~WFTransferTarget() = default;
    // Bytes done and bytes in total; a total of -1 means that the service
    // client waits before sending again. At most about three a second.
    virtual void transferProgress(double done, double total) = 0;
    virtual void transferDone(const QVariantMap &result) = 0;
};

struct WFWorkerOptions {
    // Path of the certificate bundle; empty when the bundle is missing (then
    // load and login fail with DBX_ERR_INTERNAL).
    QString caPath;
    // Where "SavedLogin" lives: empty for the application's default QSettings
    // (organization and application name of the QCoreApplication), else an
    // INI file (tests).
    QString settingsFile;
    // How long the idle-sleep inhibitor is held after the last progress pulse.
    int idleHoldMs = 60000;
    // The application key; empty for dbx_default_app_key().
    QString appKey;
};

class WFWorker {
public:
    // Starts the worker thread (and initializes libcurl once). `delegate`
    // and `context` are not owned; `context` (a QObject on the main thread,
    // usually the delegate itself) decides the thread the messages run on,
    // and messages still pending when it is destroyed are dropped. Both must
    // outlive the worker (or stopAndJoin() must have returned).
    WFWorker(WFWorkerDelegate *delegate, QObject *context, WFWorkerOptions options);
    WFWorker(WFWorkerDelegate *delegate, QObject *context, const QString &caPath)
        : WFWorker(delegate, context, WFWorkerOptions{caPath, QString(), 60000, QString()}) {}
    // Calls stopAndJoin().
    ~WFWorker();
    WFWorker(const WFWorker &) = delete;
    WFWorker &operator=(const WFWorker &) = delete;

    // Request methods: main thread only; each queues one operation and returns.
    void loadSession();                                            // -> workerDidLoadSession
    void loginWithCode(const QString &code, const dbx_pkce *pkce); // -> workerDidLogin
    void logout();                                                 // -> workerDidLogout
    // Raises the list generation, then queues the listing of `path` ("" is
    // the root) -> workerListCount*, workerDidList (unless overtaken).
    void listPath(const QString &path);
    // Raises the list generation, so that the running listing (and any still
    // queued) ends at its next check without sending a result.
    void stopListing();
    void createFolder(const QString &path); // full path -> workerDidCreateFolder
    // Clears the cancel flag, then queues -> workerDeleteProgress*, workerDidDelete.
    void deleteEntries(const WFEntryList &entries);
    // `item`: "src", "dst", "name", optional "conflict" (0 fail, 1 keep both,
    // 2 replace); see the transfer queue. Clears the cancel flag, then queues
    // -> target->transferProgress*, target->transferDone. `target` and
    // `targetContext` (a QObject on the main thread) as for the delegate.
    void transfer(const QVariantMap &item, bool upload, WFTransferTarget *target,
                  QObject *targetContext);
    // Asks the running transfer or delete to stop at its next check.
    void cancelTransfer() { m_transferCancel.store(1); }

    int transferCancel() const { return m_transferCancel.load(); }
    int listGeneration() const { return m_listGeneration.load(); }

    // For tests and orderly shutdown: aborts the request in flight (any
    // request, stalled or not: listing, folder creation, delete, sign-in and
    // sign-out, token refresh, transfers) and any wait between retries at
    // once, drops the operations not yet started, waits for the thread to
    // end (well within a second), releases the idle-sleep inhibitor and frees
    // the client context. Nothing is posted once it has been called: the
    // aborted operation reports nothing. Request methods do nothing
    // afterwards. Safe to call twice.
    void stopAndJoin();

    // Test seam for the progress throttle: the wall clock in seconds since
    // 1970 as the transfer callback reads it. Null restores gettimeofday.
    using ClockFn = double (*)();
    static void setClockForTesting(ClockFn clock);

    struct Impl; // the worker thread's state; internal to worker/

private:
    friend struct Impl;
    using Op = std::function<void()>;
    void enqueue(Op op);
    void threadMain();

    WFWorkerDelegate *m_delegate;
    QObject *m_context; // not owned; outlives the worker
    WFWorkerOptions m_options;
    std::unique_ptr<Impl> m_impl; // worker-thread state: context, inhibitor
    std::mutex m_lock;            // guards m_queue and m_stop only
    std::condition_variable m_wake;
    std::deque<Op> m_queue;
    bool m_stop = false;
    std::atomic<int> m_transferCancel{0};
    std::atomic<int> m_listGeneration{0};
    std::thread m_thread;
};
