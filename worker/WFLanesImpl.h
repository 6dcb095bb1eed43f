// Internals of the transfer lanes shared by their source files: a lane's
// state, a job and its work, the steps of a job spread over lanes, an upload
// waiting for its batch, and the job bodies that run on a lane's thread.
#pragma once

#include "worker/WFTransferLanes.h"

#include "client/dbx_parts.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QObject;

// What the contexts of one session share: the access token (one refresh for
// every lane) and the libcurl share of addresses and TLS sessions. A lane
// holds the session of its context and lets go of it after freeing the
// context, so it is released after the last context pointing at it.
struct WFTransferLanes::Session {
    std::uint64_t generation = 0;
    dbx_token_share *token = nullptr;
    dbx_share *curl = nullptr;
    Session() = default;
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
};

struct WFTransferLanes::Lane {
    // Its own hook, so that cancelling a job ends only the requests of the
    // lanes working for it. A raised hook cannot be lowered: after a cancel
    // the lane frees its context and takes a new hook. Replaced by the lane's
    // thread and raised by others only with the lanes' lock held; freed after
    // the context that points at it.
    dbx_abort *abort = nullptr;
    quint64 job = 0;       // the job it works for, 0 when none (lock held)
    bool retiring = false; // shrunk away: end instead of taking work (lock held)
    bool finished = false; // the thread is past its last use of the lock (lock held)
    bool aborted = false;  // its hook has been raised (lock held)
    std::thread thread;

    // The lane's thread only: its context, the session the context belongs
    // to and the credentials' generation it was made from.
    dbx_ctx *ctx = nullptr;
    std::shared_ptr<Session> session;
    std::uint64_t generation = 0;
};

// What a running job tells the lanes; called on the lane threads working for
// the job, several at once.
class WFLaneReporter {
public:
    virtual ~WFLaneReporter() = default;
    // Whether the job is to stop (asked by the client's callbacks).
    virtual bool cancelled() const = 0;
    // Bytes (or items) done and in total; throttled here, not by the caller.
    virtual void progress(qint64 done, qint64 total) = 0;
    // Whether what the job made for going on later stays when it stops.
    virtual bool keeping() const { return false; }
    // Tells the journal (WFLanesDelegate::laneJobNote); with `wait`, returns
    // once the delegate has taken it, or once the job is cancelled.
    virtual void note(const WFLaneNote &note, bool wait) {
        (void)note;
        (void)wait;
    }
};

// Runs fn on the thread of `context` and waits until it has run, or until
// giveUp() holds (asked every few milliseconds: a stop on that thread waits
// for this one, and must not be waited for).
void WFRunOnContext(QObject *context, std::function<void()> fn,
                    const std::function<bool()> &giveUp);

// A job's messages to the delegate, from whichever lanes work for it: its
// progress about three times a second, and the seconds of its waits.
class WFLaneMessages : public WFLaneReporter {
public:
    WFLaneMessages(quint64 id, WFLanesDelegate *delegate, QObject *context)
        : m_id(id), m_delegate(delegate), m_context(context) {}
    bool cancelled() const override { return m_cancelled.load(); }
    void cancel() { m_cancelled.store(true); }
    bool keeping() const override { return m_keep.load(); }
    void keep() { m_keep.store(true); }
    void note(const WFLaneNote &note, bool wait) override;
    void progress(qint64 done, qint64 total) override;
    // The client's announcement of every second of a wait (a dbx_wait_fn;
    // user is the WFLaneMessages).
    static void waiting(void *user, int seconds, int reason);

private:
    quint64 m_id;
    WFLanesDelegate *m_delegate;
    QObject *m_context;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_keep{false};
    std::mutex m_lock; // the throttle's state below
    double m_last = 0;
    bool m_reported = false;
};

struct WFTransferLanes::Job {
    Job(quint64 jobId, WFLaneJob what, WFLanesDelegate *delegate, QObject *context)
        : id(jobId), job(std::move(what)), messages(jobId, delegate, context) {}
    quint64 id;
    WFLaneJob job;
    WFLaneMessages messages;
    quint64 place = 0;    // the queue is in the order of places (its own id, or the one it took)
    bool sending = false; // an upload counted in m_sending (lock held)
};

// The steps of one job that its lane spreads over the free lanes (the parts
// of a download, the pieces of an upload). Lives on the stack of the job's
// lane, which returns only when no step runs any more.
struct WFTransferLanes::Fan {
    std::shared_ptr<Job> job;
    const std::function<void(dbx_ctx *, int)> *step = nullptr;
    int count = 0;
    int cap = 1;     // steps running at once at most
    int next = 0;    // the first step no lane has taken (lock held)
    int running = 0; // steps running now (lock held)
};

// An upload whose content is at the service, waiting for its batch.
struct WFTransferLanes::Ready {
    std::shared_ptr<Job> job;
    WFUploadSession session;
    QByteArray remote; // the path to commit it as, form C
    int mode = 0;
    std::chrono::steady_clock::time_point since;
};

// What a job's body asks of the pool, on the lane that runs it.
class WFLaneCrew {
public:
    virtual ~WFLaneCrew() = default;
    // Requests that may be in flight at once (the lane count).
    virtual int requestsAtOnce() const = 0;
    // Runs step(ctx, i) for every i in [0, count): on this lane and on up to
    // cap - 1 other lanes as they come free, each with its own context, and
    // returns when every step has ended. Steps see a cancel of the job
    // through its reporter and should return at once then.
    virtual void fanOut(int count, int cap, const std::function<void(dbx_ctx *, int)> &step) = 0;
    // Hands the upload's content, at the service, to the batches: the job is
    // done when its batch answers (or at once as cancelled when it was
    // cancelled first). The body returns nothing after it.
    virtual void commitLater(const WFUploadSession &session, const QString &remote, int mode) = 0;
};

// Runs one job with the lane's context (null when signed out) and returns its
// result, or nothing when the job went to the batches.
std::optional<WFLaneResult> WFRunLaneJob(dbx_ctx *ctx, const WFLaneJob &job,
                                         WFLaneReporter &reporter, WFLaneCrew &crew);

// The result of a job of that kind that failed before it could start.
WFLaneResult WFLaneFailed(WFLaneJobKind kind, WFFailure failure);

// The job bodies of big files and uploads (WFTransferLanesParts.cpp,
// WFTransferLanesUploads.cpp). A download of a file big enough to go in
// parts on the lanes' slots, into the local folder open as dir (shown as
// `shown`) or, with dir below 0, to job.dst; nothing when it goes whole.
std::optional<WFDownloadResult> WFDownloadInParts(const WFLaneJob &job, int dir,
                                                  const QString &shown, WFLaneReporter &reporter,
                                                  WFLaneCrew &crew);
// An upload: its content sent (whole, or in pieces of a concurrent session)
// and handed to the batches, or a failure before that.
std::optional<WFLaneResult> WFUploadToBatch(dbx_ctx *ctx, const WFLaneJob &job,
                                            WFLaneReporter &reporter, WFLaneCrew &crew);

// The pieces of one big file's transfer and what is known of each, kept in
// one place per job so that a journal of transfers in progress can record
// them: the byte ranges in file order, which are done, the bytes each has
// moved, and the block digests of the whole file, each range filling those
// of its own blocks (so ranges on several threads never touch the same).
struct WFLanePieces {
    qint64 size = 0;
    std::vector<dbx_part> ranges;
    std::vector<unsigned char> digests; // DBX_DIGEST_SIZE per block of the file
    std::vector<std::atomic<qint64>> moved;
    std::vector<char> done; // each written by the step of its range only

    // Ranges of at most `most` bytes (whole blocks) inside each of the
    // `count` parts of `plan`, which cover a file of `fileSize` bytes.
    void split(const dbx_part *plan, int count, double most, qint64 fileSize);
    // Where range i's digests go, and how many it has.
    unsigned char *digestsOf(size_t i);
    size_t blocksOf(size_t i) const;
    // The bytes all ranges have moved.
    qint64 movedTotal() const;
    // Whether every range is done.
    bool complete() const;
    // The content hash joined from every block's digest; empty when a digest
    // call fails.
    QByteArray contentHash() const;
};

// What the steps of one job's pieces share: the pieces, the job's reporter,
// and the first failure for good, which stops the steps not yet sent.
struct WFLaneSteps {
    WFLanePieces pieces;
    WFLaneReporter *reporter = nullptr;

    std::mutex lock; // guards what follows
    bool failed = false;
    bool sessionGone = false; // the first failure: the service knows no such session
    int code = 0;             // the first failure's, with its message and answer's metadata
    char message[sizeof(dbx_resp::message)] = "";
    QByteArray failedResult;

    // The job was cancelled, or a step failed for good.
    bool stopping();
    // Keeps the first failure for good (resp its answer).
    void fail(int rc, const dbx_resp &resp);
    // The client's progress callback of the piece `index` (user: a Step).
    struct Step {
        WFLaneSteps *steps;
        size_t index;
    };
    static int progress(void *user, double done, double total);
};

// The client's progress callback of a whole transfer (user: its reporter):
// stops on the job's cancel and passes the byte counts on (a zero total is an
// empty file or a wait, and tells nothing).
int WFLaneProgress(void *user, double done, double total);

// A download's result from the client's outcome: the local path (perhaps
// numbered), the verified metadata, whether the file changed since it was
// listed, what holds a taken name.
WFDownloadResult WFLaneDownloadResult(const WFLaneJob &job, int rc, const char *localPath,
                                      const dbx_meta &meta, const dbx_resp *resp);
// The file as the service holds it, from the client's metadata.
WFEntry WFLaneEntryOf(const dbx_meta &meta);
// The item at a path of the service, or an empty entry when a lookup cannot
// tell (it is only ever shown).
WFEntry WFLaneRemoteEntry(dbx_ctx *ctx, const char *path);
