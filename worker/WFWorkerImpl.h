// Worker-thread state and helpers shared by the worker's source files.
#pragma once

#include "worker/WFIdleInhibitor.h"
#include "worker/WFRenameJournal.h"
#include "worker/WFWorker.h"

#include "client/dbx.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Frees a response record on every way out of an operation; dbx_resp_free
// may be called again before that.
using WFRespGuard = dbx_resp_guard;

struct dbx_entry;
struct dbx_meta;
// The model's record of an item that a listing or a search handed out; its
// texts point into the item (WFEntry::fromRecord copies them).
WFEntryRecord WFEntryRecordOf(const dbx_entry &item);
// The same for one item's metadata (a lookup, or what a write answered); its
// texts point into meta.
WFEntryRecord WFEntryRecordOfMeta(const dbx_meta &meta);

// The folder part of a service path: "/A/b.txt" gives "/A", "/b.txt" gives "".
QString WFParentOfPath(const QString &path);

struct WFAbortDeleter {
    void operator()(dbx_abort *abort) const { dbx_abort_free(abort); }
};

struct WFWorker::Impl {
    explicit Impl(WFWorker *worker) : w(worker) {}
    WFWorker *w;
    // Raised by stopAndJoin (main thread): every context the worker makes
    // points at it, so that the request in flight and any wait between
    // retries end at once. Made before the thread starts and released after
    // it has ended, when no context is left.
    std::unique_ptr<dbx_abort, WFAbortDeleter> abort{dbx_abort_new()};
    // Set by stopAndJoin before the abort: from then on nothing is posted,
    // so an aborted operation reports nothing.
    std::atomic<bool> stopping{false};
    dbx_ctx *ctx = nullptr; // worker thread only
    std::thread::id threadId;
    std::unique_ptr<WFIdleInhibitor> inhibitor;
    std::string caPath; // file-system encoding; empty when the bundle is missing
    std::string appKey;
    std::unique_ptr<WFRenameJournal> journal; // worker thread only
    // True while a case-only rename moves its item (worker thread writes,
    // stopAndJoin waits on it from the main thread).
    std::mutex renameLock;
    std::condition_variable renameEnded;
    bool renaming = false;

    // The client context; only ever touched on the worker thread.
    dbx_ctx *context() const {
        assert(std::this_thread::get_id() == threadId);
        return ctx;
    }
    void replaceContext(dbx_ctx *next);
    // A new context without an access token, or null (no bundle, no memory).
    dbx_ctx *newContext() const;

    // Posts fn to run on the thread of `context` (the main thread) without
    // waiting. Queued calls run in the order posted; a call whose context
    // has been destroyed in the meantime is dropped by Qt.
    template <class Fn> static void post(QObject *context, Fn fn) {
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
    }
    // post, unless the worker is stopping.
    template <class Fn> void send(QObject *context, Fn fn) const {
        if (!stopping.load())
            post(context, std::move(fn));
    }
    template <class Member, class... Args> void reply(Member member, Args... args) {
        WFWorkerDelegate *d = w->m_delegate;
        send(w->m_context, [d, member, args...] { (d->*member)(args...); });
    }
    // reply for a listing or search of that generation: a newer one may be
    // asked for after it was posted and before it arrives, so it is checked
    // again on the main thread, where the generation is raised. Only the
    // newest reports.
    template <class Member, class Arg>
    void replyCurrent(const std::shared_ptr<std::atomic<int>> &generations, int generation,
                      Member member, Arg arg) {
        WFWorkerDelegate *d = w->m_delegate;
        std::shared_ptr<const std::atomic<int>> current = generations;
        send(w->m_context, [d, member, arg, generation, current] {
            if (current->load() == generation)
                (d->*member)(arg);
        });
    }
    template <class Member, class Arg> void replyListing(int generation, Member member, Arg arg) {
        replyCurrent(w->m_listGeneration, generation, member, arg);
    }
    // The reply of an item operation: to `done` on the main thread, while the
    // receiver lives. The guard is made on the main thread by the request
    // and read there only; the worker merely carries it.
    template <class R>
    void answer(const QPointer<QObject> &receiver, const WFReply<R> &done, const R &result) const {
        send(w->m_context, [receiver, done, result] {
            if (receiver && done)
                done(result);
        });
    }

    // Session operations (WFWorkerSession.cpp).
    bool savedLogin() const;
    void setSavedLogin(bool saved) const;
    void removeSavedLogin() const;
    void doLoad();
    void doLogin(const std::string &code, const dbx_pkce &pkce);
    void doLogout();

    // File operations (WFWorkerFiles.cpp).
    void doList(const QString &path, int generation, bool withDeleted = false);
    // The deleted files below the folder at `path`, which is gone, into
    // result (WFWorkerItems.cpp); the code of the listing that told them.
    dbx_code listDeletedBelow(const QString &path, int generation, WFListing &result,
                              dbx_resp *resp);
    void doCreate(const QString &path);
    void doDelete(const WFEntryList &entries, bool folders = false);

    // Browsing operations (WFWorkerBrowse.cpp).
    void doRename(const QString &path, const QString &newName);
    // The two moves of a case-only rename, journaled; the final code and the
    // item's metadata: at its new name on DBX_OK, at its temporary name when
    // it could be given neither name (then *leftAtTemporary is set).
    dbx_code renameCaseOnly(const QString &path, const QString &target, dbx_meta *meta,
                            dbx_resp *resp, bool *leftAtTemporary);
    // After a sign-in: the renames the journal still holds.
    void finishJournaledRenames();
    void setRenaming(bool on);
    void doRelocate(const QString &path, const QString &toFolder, bool copy, bool autorename,
                    const QString &name);
    void doSearch(const QString &query, const QString &scope, int generation);
    void doLoadAccount();
    // Item operations (WFWorkerItems.cpp, WFWorkerLinks.cpp). Without a
    // session (signed out) each answers at once: signedOut() says so and
    // puts the failure into the result's `failure`.
    bool signedOut(std::optional<WFFailure> &failure);
    WFItemDetails details(const QString &path);
    void count(const QString &path, const WFStopFlag &stop, const QPointer<QObject> &receiver,
               const WFReply<WFFolderCount> &progress);
    WFRevisionList revisions(const QString &path, int limit);
    WFRestoreResult restoreOne(const QString &path, const QString &rev);
    WFDeletedRestore restoreDeleted(const WFEntryList &entries);
    WFLinkResult createLink(const QString &path);
    WFLinksResult listLinks(const QString &path);
    WFLinkResult setLinkExpiry(const QString &url, const QDateTime &expires);
    WFLinkResult revokeLink(const QString &url);

    // The session's credentials for other threads: published after a
    // successful load or login (the token is copied, the caller still wipes
    // its own), withdrawn on logout, a failed load and at the end.
    void publishCredentials(const char *refreshToken) const;
    void withdrawCredentials() const;
};
