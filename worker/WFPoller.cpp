#include "worker/WFPoller.h"

#include "worker/WFCredentials.h"
#include "worker/WFNetThread.h"
#include "worker/WFWorkerImpl.h"

#include "client/dbx_ops.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

struct WFPoller::Watch {
    QString path;
    QByteArray utf8;
    int generation = 0;
    std::string cursor;
    // The pace of its requests: whether one was sent yet, the seconds paused
    // since the last one, and the wake-ups in a row whose changes held
    // nothing (each doubles the pause before the next poll).
    bool sent = false;
    double paused = 0;
    int quiet = 0;
};

namespace {

// A text the client handed out (a cursor), freed on every way out.
struct FreeText {
    void operator()(char *text) const { std::free(text); }
};
using ClientText = std::unique_ptr<char, FreeText>;

// What the client's callbacks need: the watch they serve, and the entries
// that the change feed has returned so far.
struct PollUser {
    WFPoller *poller;
    WFPoller::Watch *watch;
    WFEntryList entries;
};

// The longest pause before a poll while wake-ups keep finding nothing: the
// service wakes a poll for a change anywhere in the account, so a busy
// account elsewhere is told this late at worst about the watched folder.
constexpr double kLongestQuietPause = 60;

} // namespace

void WFPoller::AbortDeleter::operator()(dbx_abort *abort) const {
    dbx_abort_free(abort);
}

WFPoller::WFPoller(std::shared_ptr<WFCredentials> credentials, WFPollerDelegate *delegate,
                   QObject *context, WFPollerOptions options)
    : m_credentials(std::move(credentials)), m_delegate(delegate), m_context(context),
      m_options(std::move(options)), m_abort(dbx_abort_new()) {
    if (!m_options.caPath.isEmpty())
        m_caPath = QFile::encodeName(m_options.caPath).toStdString();
    // libcurl is set up before the thread exists (the worker does the same;
    // a second call only counts up).
    static const int curlInit = dbx_global_init();
    (void)curlInit;
    WFRegisterResultTypes();
    m_thread = std::thread([this] { threadMain(); });
}

WFPoller::~WFPoller() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
        m_watching = false;
    }
    // The request in flight (a stalled one too) and a pause end now, so the
    // join is short.
    m_quitting.store(true);
    m_generation.fetch_add(1);
    dbx_abort_raise(m_abort.get());
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void WFPoller::watch(const QString &path) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_watching && m_path == path)
            return;
        m_path = path;
        m_watching = true;
        m_generation.fetch_add(1);
    }
    m_wake.notify_all();
}

void WFPoller::stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_watching)
        return;
    m_watching = false;
    m_generation.fetch_add(1);
}

bool WFPoller::watching() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_watching;
}

void WFPoller::threadMain() {
    WFBlockSigpipe();
    for (;;) {
        Watch w;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_quit || m_watching; });
            if (m_quit)
                break;
            w.path = m_path;
            w.generation = m_generation.load();
        }
        w.utf8 = w.path.toUtf8();
        // Returns when the watch is over or the credentials changed; in the
        // second case the loop starts it again with a new context.
        runWatch(w);
    }
    dbx_free(m_api);
    dbx_free(m_notify);
    m_api = m_notify = nullptr;
}

void WFPoller::endWatch(int generation) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_generation.load() == generation)
        m_watching = false;
}

bool WFPoller::stale(const Watch &w) const {
    return m_quitting.load() || m_generation.load() != w.generation ||
           m_credentials->generation() != m_apiGeneration;
}

bool WFPoller::pause(Watch &w, double seconds) {
    // In steps, so that a new watch or the end never waits long; through the
    // client's sleep seam, so that tests record the waits.
    // Counted whole, as a large wait would not change a counter that 1 is
    // taken from; beyond the cap (some thirty million years) it is as good
    // as endless anyway.
    const long steps = seconds > 0 ? static_cast<long>(std::ceil(std::min(seconds, 1e15))) : 0;
    for (long step = 0; step < steps; step++) {
        const double left = seconds - static_cast<double>(step);
        if (stale(w) || dbx_sleep_ctx(m_notify, std::min(left, 1.0)))
            return false;
        w.paused += std::min(left, 1.0);
    }
    return !stale(w);
}

bool WFPoller::pace(Watch &w, double least) {
    // Every request of a watch but its first comes a second or more after
    // the one before, whatever the service answers: a service that answers
    // at once (changes, an error, a page that comes again) cannot make the
    // watcher spin. A pause taken since (a failure's, the service's backoff)
    // counts.
    const double due = std::max(1.0, least) - w.paused;
    if (w.sent && due > 0 && !pause(w, due))
        return false;
    w.sent = true;
    w.paused = 0;
    return !stale(w);
}

bool WFPoller::pauseAfterFailure(Watch &w, dbx_code rc, int retryAfter, int &failures) {
    if (dbx_code_ends_watch(rc)) {
        endWatch(w.generation);
        return false;
    }
    // 1, 2, 4 ... seconds, or what the service asked for.
    const int shift = std::min(failures++, 16);
    const double grown = std::min<double>(double(1 << shift), double(m_options.longestPause));
    return pause(w, retryAfter > 0 ? double(retryAfter) : grown);
}

bool WFPoller::folderRequestFailed(Watch &w, dbx_code rc, const dbx_resp &resp, int &failures) {
    // The watched folder is gone (or is no folder any more): told once.
    if (dbx_folder_gone(&resp)) {
        post(w, {}, true);
        endWatch(w.generation);
        return false;
    }
    return pauseAfterFailure(w, rc, resp.retry_after, failures);
}

bool WFPoller::ensureContext(Watch &w) {
    if (m_api && m_credentials->generation() == m_apiGeneration)
        return true;
    dbx_free(m_api);
    // A context of the old session must not outlive it.
    m_api = m_credentials->newContext(m_caPath, &m_apiGeneration);
    dbx_set_abort(m_api, m_abort.get());
    if (!m_notify && !m_caPath.empty()) {
        m_notify = dbx_new(nullptr, m_caPath.c_str());
        dbx_set_abort(m_notify, m_abort.get());
    }
    // Without the abort hook a context could hold up the destructor.
    if (m_api && m_notify && m_abort)
        return true;
    endWatch(w.generation); // signed out (or no bundle, no memory)
    return false;
}

bool WFPoller::renewCursor(Watch &w) {
    dbx_list_opts opts{};
    opts.no_retry = 1; // our own pauses end when the watch does
    for (int failures = 0;;) {
        if (!pace(w, 0))
            return false;
        dbx_resp_guard r;
        char *cursor = nullptr;
        const dbx_code rc = dbx_latest_cursor(m_api, w.utf8.constData(), &opts, &cursor, &r.resp);
        const ClientText kept(cursor);
        if (rc == DBX_OK) {
            w.cursor = cursor;
            return true;
        }
        if (!folderRequestFailed(w, rc, r.resp, failures))
            return false;
    }
}

bool WFPoller::readChanges(Watch &w, WFEntryList &changed, bool &relist) {
    dbx_list_opts opts{};
    opts.no_retry = 1;
    // The client's callbacks run on this thread, inside the call; the entry
    // is copied out of the client's record before the call goes on.
    auto item = [](const dbx_entry *e, void *u) {
        static_cast<PollUser *>(u)->entries.append(WFEntry::fromRecord(WFEntryRecordOf(*e)));
        return 0;
    };
    // Asked before every further page: each waits its second too.
    auto page = [](void *u) {
        auto *p = static_cast<PollUser *>(u);
        return p->poller->pace(*p->watch, 0) ? 0 : 1;
    };
    for (int failures = 0;;) {
        if (!pace(w, 0))
            return false;
        dbx_resp_guard r;
        PollUser user{this, &w, {}};
        char *next = nullptr;
        int stopped = 0;
        const dbx_code rc = dbx_list_changes(m_api, w.cursor.c_str(), &opts, item, page, &user,
                                             &next, &stopped, &r.resp);
        const ClientText kept(next);
        if (rc == DBX_OK && !stopped && next) {
            w.cursor = next;
            changed = std::move(user.entries);
            return true;
        }
        if (rc == DBX_OK)
            return false; // stopped: the watch is over
        if (dbx_is_reset(&r.resp)) {
            // After a reset nothing tells what changed: the folder is listed
            // again. (Entries of an attempt that failed otherwise come again
            // with the next attempt.)
            relist = true;
            return renewCursor(w);
        }
        if (!folderRequestFailed(w, rc, r.resp, failures))
            return false;
    }
}

int WFPoller::pollCancel(void *user, double, double) {
    auto *p = static_cast<PollUser *>(user);
    return p->poller->stale(*p->watch) ? 1 : 0;
}

void WFPoller::post(const Watch &w, WFEntryList entries, bool relist) const {
    if (m_quitting.load() || m_generation.load() != w.generation)
        return;
    WFPollerDelegate *d = m_delegate;
    WFFolderChanges changes{w.path, std::move(entries), relist};
    // The receiver's thread runs it; a receiver already gone drops it. The
    // record is a value: nothing of it stays with this thread.
    QMetaObject::invokeMethod(
        m_context, [d, changes] { d->folderChanged(changes); }, Qt::QueuedConnection);
}

void WFPoller::runWatch(Watch &w) {
    if (!ensureContext(w) || !renewCursor(w))
        return;
    int failures = 0;
    double least = 0; // what the last answer asks to wait before the next poll
    while (pace(w, least)) {
        least = 0;
        dbx_resp_guard r;
        dbx_poll answer{};
        PollUser user{this, &w, {}};
        const dbx_code rc = dbx_longpoll(m_notify, w.cursor.c_str(), m_options.pollTimeout,
                                         pollCancel, &user, &answer, &r.resp);
        if (stale(w))
            return;
        if (rc == DBX_ERR_CONFLICT && answer.reset) {
            // Whatever happened meanwhile is unknown: one listing covers it.
            if (!renewCursor(w))
                return;
            post(w, {}, true);
            failures = 0;
            continue;
        }
        if (rc != DBX_OK) {
            if (!pauseAfterFailure(w, rc, r.resp.retry_after, failures))
                return;
            continue;
        }
        failures = 0;
        if (!answer.changes) {
            w.quiet = 0; // a poll that waited out its time: the account is calm
        } else {
            WFEntryList changed;
            bool relist = false;
            if (!readChanges(w, changed, relist))
                return;
            const bool own = relist || !changed.isEmpty();
            if (own)
                post(w, relist ? WFEntryList() : std::move(changed), relist);
            w.quiet = own ? 0 : w.quiet + 1;
        }
        const double quietPause =
            w.quiet > 0 ? std::min(std::ldexp(1.0, std::min(w.quiet, 16)), kLongestQuietPause) : 0;
        least = std::max(double(answer.backoff), quietPause);
    }
}
