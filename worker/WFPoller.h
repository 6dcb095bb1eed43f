// Live updates of the folder the window shows: a thread of its own beside
// the browsing worker (a long poll waits minutes, and the worker must stay
// free for the user's requests), with client contexts of its own made from
// the session's credentials.
//
// For the watched folder it gets a cursor of the folder's current state
// (get_latest_cursor), then long-polls the notify host with it, one poll at a
// time. When a poll reports changes it asks what changed since the cursor
// (one list_folder/continue) and moves the cursor on; only when the folder's
// own entries changed does it tell the receiver, handing over those entries
// (files and folders as they are now, removed items as deleted entries), so
// that the receiver can change its rows without listing the folder, and a
// wake-up for a change elsewhere in the account costs that one request and
// nothing else. A cursor the service no longer knows is replaced and told as
// a change to list again.
// Whatever the service answers, every request of a watch but its first waits
// at least a second after the one before; the pause before a poll also waits
// out the service's backoff and doubles (up to a minute) while wake-ups keep
// finding nothing, and pauses after failures grow (1, 2, 4 ... s) until a
// good answer. Every wait goes through the client's sleep seam in steps of at
// most a second.
//
// The watch ends when the session is signed out (the credentials are
// cleared), when the service refuses the credentials, when the folder is gone
// (told once as a change to list again), and on stop(). A new watch() replaces the old one
// at once: the poll in flight is abandoned within about a second.
#pragma once

#include "model/WFEntry.h"
#include "worker/WFResults.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class WFCredentials;
struct dbx_abort;
// The client's result codes, declared ahead under the client's own name.
enum dbx_code : int; // NOLINT(readability-identifier-naming)
struct dbx_resp;

// Receiver of the poller's messages. Runs on the thread of the context object
// given to the poller (the main thread).
class WFPollerDelegate {
public:
    virtual ~WFPollerDelegate() = default;
    // The folder at `changes.path` (as given to watch()) changed: its entries
    // that changed, or (relist) a change that is not known in detail. A
    // message may arrive after the watch moved on; compare the path.
    virtual void folderChanged(const WFFolderChanges &changes) = 0;
};

struct WFPollerOptions {
    // Path of the certificate bundle (as for the worker); empty: never polls.
    QString caPath;
    // Seconds the service waits in one poll (30 to 480).
    int pollTimeout = 30;
    // The longest pause after repeated failures, in seconds.
    int longestPause = 300;
};

class WFPoller {
public:
    // Starts the thread, which waits for watch(). `delegate` and `context`
    // are not owned and must outlive the poller; messages still queued when
    // `context` goes are dropped by Qt.
    WFPoller(std::shared_ptr<WFCredentials> credentials, WFPollerDelegate *delegate,
             QObject *context, WFPollerOptions options);
    // Ends the watch, aborts the request in flight and any pause, and waits
    // for the thread: well within a second, also during a poll.
    ~WFPoller();
    WFPoller(const WFPoller &) = delete;
    WFPoller &operator=(const WFPoller &) = delete;

    // Main thread. Watches the folder at `path` ("" is the root) in place of
    // any other. Watching the folder already watched changes nothing, so that
    // a reload after a change keeps the cursor and misses nothing.
    void watch(const QString &path);
    // Main thread. Ends the watch; the thread waits for the next watch().
    void stop();

    // Whether a watch is running (it ends by itself as described above).
    bool watching() const;

    struct Watch; // one watch as the thread sees it; internal

private:
    void threadMain();
    void runWatch(Watch &w);
    void endWatch(int generation);
    bool stale(const Watch &w) const;
    bool pause(Watch &w, double seconds);
    bool pace(Watch &w, double least);
    bool pauseAfterFailure(Watch &w, dbx_code rc, int retryAfter, int &failures);
    bool folderRequestFailed(Watch &w, dbx_code rc, const dbx_resp &resp, int &failures);
    bool ensureContext(Watch &w);
    bool renewCursor(Watch &w);
    bool readChanges(Watch &w, WFEntryList &changed, bool &relist);
    void post(const Watch &w, WFEntryList entries, bool relist) const;
    static int pollCancel(void *user, double done, double total);

    std::shared_ptr<WFCredentials> m_credentials;
    WFPollerDelegate *m_delegate;
    QObject *m_context;
    WFPollerOptions m_options;
    std::string m_caPath; // file-system encoding

    mutable std::mutex m_lock; // guards m_path, m_watching, m_quit
    std::condition_variable m_wake;
    QString m_path;
    bool m_watching = false;
    bool m_quit = false;
    // Raised by every watch() that changes the watch and by stop(); read by
    // the thread without the lock to notice that its watch is over.
    std::atomic<int> m_generation{0};
    std::atomic<bool> m_quitting{false};

    // Raised by the destructor: both contexts point at it, so that the
    // request in flight and a pause end at once. Made before the thread
    // starts, released after it has ended and freed its contexts.
    struct AbortDeleter {
        void operator()(dbx_abort *abort) const;
    };
    std::unique_ptr<dbx_abort, AbortDeleter> m_abort;

    // The thread's own: its API context and the generation of the
    // credentials it was made from, and the context of the polls (no token).
    struct dbx_ctx *m_api = nullptr;
    std::uint64_t m_apiGeneration = 0;
    struct dbx_ctx *m_notify = nullptr;

    std::thread m_thread;
};
