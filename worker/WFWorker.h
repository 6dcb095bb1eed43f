// The background worker: one thread that runs the browsing requests of the
// window (the session, listings, searches, new folders, deletes, renames,
// moves and copies, the account), one at a time and in the order asked, and
// owns the client context they use. Transfers run on the lanes
// (WFTransferLanes) and live updates on the watcher (WFPoller), each on
// threads of their own with contexts made from the credentials this worker
// publishes. The main thread calls the request methods below; each packs its
// arguments, appends an operation to the queue and returns at once. Each
// operation ends with exactly one message to the delegate, posted to the
// receiver's thread as a queued call and never waited for; progress messages
// come before it. The
// exceptions: a listing overtaken by a newer listPath(), and a search
// overtaken by a newer search() or stopSearch(), send no result.
//
// Results are the typed records of worker/WFResults.h; a failure carries the
// client's code and the user text (WFFailure).
#pragma once

#include "model/WFEntry.h"
#include "worker/WFResults.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct dbx_ctx;
struct dbx_pkce;
class WFCredentials;
class WFIdleInhibitor;
class WFSettings;

// Receiver of all worker messages. Every member runs on the thread of the
// context object given to the worker (the main thread), in the order the
// worker posted them.
class WFWorkerDelegate {
public:
    virtual ~WFWorkerDelegate() = default;
    virtual void workerDidLoadSession(const WFSessionResult &result) = 0;
    virtual void workerDidLogin(const WFSessionResult &result) = 0;
    virtual void workerDidLogout(const WFSessionResult &result) = 0;
    // Items received so far by the running listing, every 500 items.
    virtual void workerListCount(quint32 count) = 0;
    virtual void workerDidList(const WFListing &result) = 0;
    virtual void workerDidCreateFolder(const WFFolderCreated &result) = 0;
    // Items processed so far by the running delete, after each item.
    virtual void workerDeleteProgress(quint32 processed) = 0;
    virtual void workerDidDelete(const WFDeleteResult &result) = 0;
    // Browsing operations; receivers that never ask for them need not
    // implement them.
    virtual void workerDidRename(const WFRenameResult &result) { (void)result; }
    virtual void workerDidRelocate(const WFRelocationResult &result) { (void)result; }
    virtual void workerDidSearch(const WFSearchResult &result) { (void)result; }
    virtual void workerDidLoadAccount(const WFAccountResult &result) { (void)result; }
};

// The reply of one of the item operations (itemDetails and those after it):
// it runs on the thread of the worker's context object (the main thread),
// and only while the receiver named with the request still exists, so that a
// window closed meanwhile gets nothing.
template <class R> using WFReply = std::function<void(const R &)>;

// Raised by the caller (main thread) to stop a long item operation (a
// count) at its next check; the worker only reads it.
using WFStopFlag = std::shared_ptr<std::atomic<bool>>;

struct WFWorkerOptions {
    // Path of the certificate bundle; empty when the bundle is missing (then
    // load and login fail with DBX_ERR_INTERNAL).
    QString caPath;
    // Where "SavedLogin" lives (read and written on the worker's thread);
    // null makes the worker use the application's default settings.
    std::shared_ptr<WFSettings> settings;
    // How long the idle-sleep inhibitor is held after the last progress pulse.
    int idleHoldMs = 60000;
    // The application key; empty for dbx_default_app_key().
    QString appKey;
    // Where the worker publishes the session's credentials for other threads
    // (see credentials()); null makes the worker create its own.
    std::shared_ptr<WFCredentials> credentials;
    // The folder of the journal of renames under way (an existing folder);
    // empty for WFStateFolder().
    QString stateFolder;
    // How long stopAndJoin lets a case-only rename under way finish.
    int renameGraceMs = 5000;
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
        : WFWorker(delegate, context,
                   WFWorkerOptions{caPath, nullptr, 60000, QString(), nullptr, QString(), 5000}) {}
    // Calls stopAndJoin().
    ~WFWorker();
    WFWorker(const WFWorker &) = delete;
    WFWorker &operator=(const WFWorker &) = delete;

    // Request methods: main thread only; each queues one operation and returns.
    void loadSession();                                            // -> workerDidLoadSession
    void loginWithCode(const QString &code, const dbx_pkce *pkce); // -> workerDidLogin
    void logout();                                                 // -> workerDidLogout
    // Raises the list generation, then queues the listing of `path` ("" is
    // the root) -> workerListCount*, workerDidList (unless overtaken). With
    // `withDeleted` the listing has the items removed from the folder too
    // (entries with isDeleted(), which the service gives no kind), and a
    // folder that is gone itself is listed as the deleted files anywhere
    // below it (WFListing::deletedFolder), from a listing of everything below
    // the nearest folder above it that is still there.
    void listPath(const QString &path, bool withDeleted = false);
    // Raises the list generation, so that the running listing (and any still
    // queued) ends at its next check without sending a result.
    void stopListing();
    void createFolder(const QString &path); // full path -> workerDidCreateFolder
    // Clears the cancel flag, then queues -> workerDeleteProgress*, workerDidDelete.
    void deleteEntries(const WFEntryList &entries);
    // Asks the running delete to stop at its next check.
    void cancelDelete() { m_deleteCancel.store(1); }

    // Browsing operations. Each replies once, to the delegate.
    // Gives the item at `path` the name `newName` (sent in normalization
    // form C; a name that is empty, "." or "..", or holds "/" fails at once
    // with DBX_ERR_BAD_REQUEST). A change of case only goes through a
    // temporary name, journaled before the first move (see WFRenameJournal):
    // a rename stopped between its moves is finished, or undone when its name
    // was taken meanwhile, after the next successful load or login. A taken
    // name fails with DBX_ERR_EXISTS and the plain text of that code.
    // -> workerDidRename
    void renameEntry(const QString &path, const QString &newName);
    // Moves (copy false) or copies the item at `path` into the folder
    // `toFolder` ("" is the root) under its own name, or under `name` when
    // one is given (a copy beside the item); with `autorename` a
    // taken name makes the service pick a free one. A taken name fails with
    // DBX_ERR_EXISTS (with the taken path) so that the caller can ask
    // what to do and send the item again; a folder moved into itself fails
    // with DBX_ERR_CONFLICT and a text that says so. A move into the folder
    // the item is in succeeds without a request (and without an entry).
    // -> workerDidRelocate
    void relocateEntry(const QString &path, const QString &toFolder, bool copy, bool autorename,
                       const QString &name = QString());
    // As deleteEntries(entries), and with `folders` true folder entries are
    // deleted with everything in them; files keep their revision guard.
    void deleteEntries(const WFEntryList &entries, bool folders);
    // Raises the search generation, then searches the account under `scope`
    // ("" is the whole account) -> workerDidSearch
    // unless a newer search or stopSearch() overtakes it. At most 1,000
    // matches, each once; an empty query answers no matches without a request.
    void search(const QString &query, const QString &scope);
    void stopSearch() { m_searchGeneration->fetch_add(1); }
    // The account's name, email and space -> workerDidLoadAccount; a failure
    // may still carry the name and email when only the space could not be read.
    void loadAccount();

    // Item operations: the details, versions and links of one item. Each
    // replies once to `done` (see WFReply); `receiver` is a QObject of the
    // main thread, not owned.
    // The item at `path` as the service holds it now, with its content hash.
    void itemDetails(const QString &path, QObject *receiver, WFReply<WFItemDetails> done);
    // Counts the folders, files and bytes below the folder at `path` ("" is
    // the root) from one listing of everything below it, keeping no entry:
    // a record with the counts so far after every page, and one with `done`
    // set at the end. `stop` (may be null) ends it at the next item or page
    // (done and stopped). The worker answers nothing else while it counts.
    void countFolder(const QString &path, WFStopFlag stop, QObject *receiver,
                     WFReply<WFFolderCount> progress);
    // The revisions of the file at `path` (also of a deleted one), newest
    // first, at most 100. A folder, or a path where no file ever was, fails
    // with a routeError().
    void listRevisions(const QString &path, QObject *receiver, WFReply<WFRevisionList> done);
    // Writes the revision `rev` back as the file at `path`.
    void restoreRevision(const QString &path, const QString &rev, QObject *receiver,
                         WFReply<WFRestoreResult> done);
    // Brings each deleted file back at the last revision it had (asked for
    // with a listing of its revisions).
    void restoreDeleted(const WFEntryList &entries, QObject *receiver,
                        WFReply<WFDeletedRestore> done);
    // A link to the item at `path`: a new public one, or the one it has
    // (WFLinkResult::existing). Without the sharing permissions the failure
    // is a missingPermission().
    void createLink(const QString &path, QObject *receiver, WFReply<WFLinkResult> done);
    // The item's own links.
    void listLinks(const QString &path, QObject *receiver, WFReply<WFLinksResult> done);
    // Gives the link at `url` the expiry `expires` (UTC), or takes its expiry
    // away (an invalid time). An account that may not set expiries fails
    // with WFLinkResult::expiryRefused and a text that says so.
    void setLinkExpiry(const QString &url, const QDateTime &expires, QObject *receiver,
                       WFReply<WFLinkResult> done);
    // Revokes the link at `url`; one that is gone already counts as revoked.
    void revokeLink(const QString &url, QObject *receiver, WFReply<WFLinkResult> done);

    // The session's credentials as this worker publishes them.
    std::shared_ptr<WFCredentials> credentials() const { return m_options.credentials; }
    int searchGeneration() const { return m_searchGeneration->load(); }

    int deleteCancel() const { return m_deleteCancel.load(); }
    int listGeneration() const { return m_listGeneration->load(); }

    // For tests and orderly shutdown: aborts the request in flight (any
    // request, stalled or not: listing, folder creation, delete, sign-in and
    // sign-out, token refresh) and any wait between retries at
    // once, drops the operations not yet started, waits for the thread to
    // end (well within a second), releases the idle-sleep inhibitor and frees
    // the client context. A case-only rename under way is first let finish,
    // for renameGraceMs at most: stopped between its two moves it would keep
    // its temporary name until the next sign-in. Nothing is posted once it
    // has been called: the aborted operation reports nothing. Request methods
    // do nothing afterwards. Safe to call twice.
    void stopAndJoin();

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
    std::atomic<int> m_deleteCancel{0};
    // Shared with the listing and search replies on their way to the main
    // thread, which check them again on arrival (they may outlive the worker
    // there).
    std::shared_ptr<std::atomic<int>> m_listGeneration = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> m_searchGeneration = std::make_shared<std::atomic<int>>(0);
    std::thread m_thread;
};
