// Parallel transfer lanes: a pool of threads beside the browsing worker that
// run transfer jobs (download a file, upload a file, make a remote folder,
// list a remote folder's whole tree), each lane with a client context of its
// own made from the session's credentials, so that browsing never waits for a
// transfer and many requests are in flight at once.
//
// Jobs wait in one queue in the order queued (a job sent again may take the
// place of its earlier one, see enqueue); a free lane takes the first.
// Every job reports to the delegate, in this order: laneJobStarted once when a
// lane takes it, then any number of laneJobProgress and laneJobWaiting, then
// exactly one laneJobDone, which is always the job's last message (also for a
// job cancelled while queued, and for every job still open when stop() runs).
// All messages are queued calls that run on the thread of the context object
// (the main thread), in the order each job produced them; a message whose
// context has gone is dropped by Qt.
//
// Lanes. Each lane is a thread with one request in flight at a time, its own
// client context and connections (reused from request to request) and its
// own abort hook; the number of lanes is the number of requests in flight. A
// context is made when the lane first needs one and again whenever the
// credentials' generation has changed (a new sign-in), so a lane never uses a
// token of an earlier session. The contexts of one session share one access
// token (one refresh serves every lane, also when several meet its expiry at
// once) and one libcurl share of resolved addresses and TLS sessions; a new
// session gets new ones. All lanes share one rate-limit gate: when the
// service answers any lane with 429 too_many_requests and a Retry-After,
// every lane holds its next request until that wait has passed (the service
// limits per account, not per connection); requests already streaming go on.
// A write refused for contention waits alone. A lane that waits, at the gate
// or before a resend after a failure, reports the countdown as
// laneJobWaiting. They also share the speed limits of each direction, which
// may change at any time.
//
// The number of lanes is 8 unless the options say otherwise, clamped to 1..16,
// and can change at any time: growing starts lanes at once (they take queued
// jobs), shrinking lets the lanes beyond the new count finish what they run
// and then end.
//
// Big files. A download of a file above DBX_PARTS_THRESHOLD (64 MiB) whose
// size and revision the job names goes as ranged parts on several lanes at
// once (up to 8, never more than the lanes), each written in place into the
// hidden temporary file and hashed per 4 MiB block; a part that fails is
// fetched again alone, and the joined hash verifies the whole before it takes
// its name. An upload above it goes as a concurrent upload session: pieces of
// whole 4 MiB blocks on several lanes at once, the closing piece last. Free
// lanes help a running job's parts before they take a new job.
//
// Uploads commit in batches. An upload's content goes up without taking the
// account's write lock (a closed session carrying a small file whole, or the
// pieces of a session for a larger one), on as many lanes as are free; its
// commit then waits with the others for one upload_session/finish_batch_v2 of
// up to 1000 entries, one batch at a time. A batch is sent as soon as no
// upload is being sent or queued (so a lone upload waits for nothing), when
// 1000 are ready, or when the first of those ready has waited `commitWait`
// seconds. Each entry is answered as a single upload is: a success verified
// by its content hash, a taken name with what is in the way and the session
// (which a later job with the answer commits without sending the content
// again), outcomes a lost answer leaves open settled by a lookup. An update
// of a given revision (DBX_CONFLICT_UPDATE, a file saved back) goes alone in
// the requests of a single upload: a batch's commits name no revision.
//
// The idle-sleep inhibitor is held from the moment a job starts until no job
// is open and none is queued.
//
// Results. Each job ends with its own record (WFLaneResult holds the one of
// its kind); a failure is in its `failure`, empty on success, and a job
// cancelled is a failure whose cancelled() holds. See the records below.
#pragma once

#include "model/WFEntry.h"
#include "worker/WFFailure.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

class WFCredentials;
struct dbx_ctx;

enum class WFLaneJobKind {
    Download,   // src: the file's path at the service; dst: a local folder (the file goes
                // in under its own name) or the full local path
    Upload,     // src: the local file; dst: the service folder followed by "/" ("/" for the
                // root), or the full path at the service
    MakeFolder, // src: the folder's full path at the service
    ListTree,   // src: the folder's path at the service ("" is the root)
};

// An upload's content already at the service in a closed session, not yet
// committed: what a job needs to commit it without sending it again.
struct WFUploadSession {
    QString id;          // the session's id
    qint64 size = -1;    // the bytes it holds
    QString contentHash; // their content hash
    qint64 modified = 0; // the local file's modified time (seconds since 1970) when sent
    // Whether it holds anything to commit.
    bool valid() const { return !id.isEmpty() && size >= 0; }
};

// Why a job waits before sending again.
enum class WFLaneWait {
    RateLimit, // the service asked every lane to wait (429 with Retry-After)
    Retry,     // the connection broke off or the service failed; the request is sent again
};

// What a job holds from an earlier run of the same transfer (resumed from
// the journal of transfers, worker/WFTransferJournal.h).
struct WFLaneResume {
    // Download in parts: its temporary file (absolute, in the target's
    // folder) and the byte ranges of it already written and hashed. Those
    // ranges are hashed again from the disk instead of fetched; the whole is
    // verified against the content hash as ever.
    QString temporaryFile;
    std::vector<std::pair<qint64, qint64>> verified; // (offset, length)
    // Upload: the session that holds what was sent. A small file's session
    // holds it whole (it is committed as it is); a concurrent session's
    // acknowledged pieces are `pieces` (offsets), and only the others are
    // sent. A session the service no longer knows, or one older than the
    // service keeps them, is settled by a lookup of the path and the content
    // hash first, and only then sent again from the start.
    QString session;
    bool concurrent = false;
    std::vector<qint64> pieces;
    qint64 sessionStartedMs = 0; // UTC milliseconds
    // From an earlier run: an upload may have arrived whole (its answer lost
    // to the crash), a download may have taken its name; a lookup of the
    // path and the content hash comes first.
    bool settle = false;
};

// What a job tells the journal of transfers while it runs (see
// WFLanesDelegate::laneJobNote).
struct WFLaneNote {
    enum class Kind {
        TemporaryFile, // download in parts: `text` is its temporary file (absolute path)
        RangeDone,     // download in parts: [offset, offset + length) written and hashed
        Session,       // upload: `text` the concurrent session's id, `length` its piece size
        PieceDone,     // upload: the piece at `offset` was acknowledged
        ContentSent,   // upload: the small file is whole in the session `text`, closed
        SessionGone,   // upload: the resumed session is gone; sent again from the start
    };
    Kind kind = Kind::TemporaryFile;
    QString text;
    qint64 offset = 0;
    qint64 length = 0;
};

struct WFLaneJob {
    WFLaneJobKind kind = WFLaneJobKind::Download;
    QString src;
    QString dst;
    // What to do when the name is taken: 0 fail (nameTaken()), 1 keep both
    // (download: the first free "name (n).ext"; upload: the service picks), 2 replace;
    // uploads also 3 (DBX_CONFLICT_UPDATE): the next revision of `rev` (dst the file's full
    // path), or a conflicted copy beside it when that is no longer the file's revision.
    int conflict = 0;
    // Downloads only: the file as the caller knows it (the table's entry). With a size of 0
    // or more and a revision, the download skips its metadata lookup: one request per file.
    // The body is then verified against the download's own answer, and a revision other than
    // this one fails like a file changed since it was listed. An update upload reads only the
    // revision: the one it replaces.
    qint64 size = -1;
    QString rev;
    // Downloads of a folder's files (tree true): dst is the folder the user chose, opened as any
    // path is (it may be a link), and the file goes into its folder treeFolder (names joined by
    // "/", "" for dst itself), each of whose folders is opened, or made when missing, without
    // following a symbolic link. A symbolic link or another item in the way fails the file.
    bool tree = false;
    QString treeFolder;
    // Uploads only: the content as an earlier job of the same file left it at the service (a
    // name that was taken). It is committed as it is when the local file still has that size
    // and modified time; otherwise the file is sent again.
    WFUploadSession session;
    // What an earlier run of the same transfer left (resuming).
    WFLaneResume resume;

    // A download of the entry's file into the local folder (or to the local path).
    static WFLaneJob download(const WFEntry &entry, const QString &local, int conflict = 0);
};

// A Download's end.
struct WFDownloadResult {
    // The final local path (perhaps a numbered name); on a failure the local
    // target once the checks knew it (nameTaken(): the local item in the way).
    QString localPath;
    qint64 size = 0;     // bytes written
    QString rev;         // the revision that was downloaded
    QString contentHash; // the content hash the body was verified against
    // nameTaken(): the local item in the way (its name, size and modified time).
    std::optional<WFEntry> existing;
    // The file is no longer the revision the job named (a routeError()):
    // list the folder again.
    bool changed = false;
    WFOptionalFailure failure;
};

// An Upload's end.
struct WFUploadResult {
    // The file as the service now holds it: path, name as the service chose
    // it, size, revision, modified time.
    WFEntry entry;
    // The content hash the service holds for it (that of the bytes sent).
    QString contentHash;
    // nameTaken(): the remote item in the way, when a lookup could tell.
    std::optional<WFEntry> existing;
    // nameTaken(): the content, still at the service, for the job that commits it under the
    // answer (WFLaneJob::session).
    WFUploadSession session;
    WFOptionalFailure failure;
};

// A MakeFolder's end.
struct WFFolderMade {
    WFEntry entry;        // the folder as the service gives it (path, name)
    bool existed = false; // it was already there: merged into, not an error
    // nameTaken(): a file (or another item that is no folder) holds the path.
    std::optional<WFEntry> existing;
    WFOptionalFailure failure;
};

// A ListTree's end. On a listing that lacks the folder's own entry the
// failure's code is the client's "bad response".
struct WFTreeListing {
    // The listed folder itself first (unless it is the root), then every
    // folder and file inside it at any depth, empty folders included, each
    // folder before anything in it; paths as the service gives them.
    WFEntryList entries;
    // One per entry: its path relative to the listed folder's parent, built
    // from the items' own names ("Photos", "Photos/2024", "Photos/2024/a.jpg";
    // relative to the root when the root is listed), ready to become local
    // paths; "" for a refused entry.
    QStringList relative;
    // One per entry: "" when it may be placed, else the user text of why not:
    // its path_lower is not inside the folder's, its parent folder is not in
    // the listing or was refused, its name is not the last part of its path
    // or cannot be a file name.
    QStringList refused;
    WFOptionalFailure failure;
};

// A job's last message: the record of its kind.
using WFLaneResult = std::variant<WFDownloadResult, WFUploadResult, WFFolderMade, WFTreeListing>;

// The failure of any job's result, empty on success.
const WFOptionalFailure &WFLaneFailure(const WFLaneResult &result);

Q_DECLARE_METATYPE(WFUploadSession)
Q_DECLARE_METATYPE(WFDownloadResult)
Q_DECLARE_METATYPE(WFUploadResult)
Q_DECLARE_METATYPE(WFFolderMade)
Q_DECLARE_METATYPE(WFTreeListing)
Q_DECLARE_METATYPE(WFLaneResult)

// Receiver of the lanes' messages; every member runs on the thread of the
// context object given to the lanes (the main thread).
class WFLanesDelegate {
public:
    virtual ~WFLanesDelegate() = default;
    // A lane took the job out of the queue.
    virtual void laneJobStarted(quint64 job) = 0;
    // Bytes done and in total (transfers; the total is the file's size), or
    // items found so far and -1 (ListTree, every 500 items). At most about
    // three a second per job.
    virtual void laneJobProgress(quint64 job, qint64 done, qint64 total) = 0;
    // The job waits `seconds` more before it sends again (once a second, from
    // the whole wait down to 1), and why. Progress or the end follows.
    virtual void laneJobWaiting(quint64 job, int seconds, WFLaneWait reason) = 0;
    // The job's last message, exactly once.
    virtual void laneJobDone(quint64 job, const WFLaneResult &result) = 0;
    // What the journal of transfers keeps of a running job, in the order the
    // job learnt it (before its laneJobDone). A concurrent session's id comes
    // before its first byte is sent: the job waits until this returns.
    virtual void laneJobNote(quint64 job, const WFLaneNote &note) {
        (void)job;
        (void)note;
    }
    // A batch of commits is about to go out: what the notes told must be
    // durable now. The batch waits until this returns.
    virtual void laneCommitting() {}
};

struct WFLanesOptions {
    // Path of the certificate bundle; empty: every job fails (an internal error).
    QString caPath;
    // Lanes to run (requests in flight), clamped to kMinLanes..kMaxLanes.
    int lanes = 8;
    // Speed limits in KiB per second; 0 is none.
    int downloadLimit = 0;
    int uploadLimit = 0;
    // The longest an upload ready to commit waits for others to join its batch
    // while more are being sent, in seconds.
    double commitWait = 2.0;
};

class WFTransferLanes {
public:
    static constexpr int kMinLanes = 1;
    static constexpr int kMaxLanes = 16;
    static constexpr int kDefaultLanes = 8;

    // `delegate` and `context` are not owned and must outlive the lanes (or
    // stop() must have returned). No thread starts before the first job.
    WFTransferLanes(std::shared_ptr<WFCredentials> credentials, WFLanesDelegate *delegate,
                    QObject *context, WFLanesOptions options);
    // Calls stop().
    ~WFTransferLanes();
    WFTransferLanes(const WFTransferLanes &) = delete;
    WFTransferLanes &operator=(const WFTransferLanes &) = delete;

    // Main thread only, like every member below. Queues the job behind the
    // others and returns its number (1, 2, ... for the lanes' life, never 0).
    // With `placeOf`, the number of an earlier job, it takes that job's place
    // instead: ahead of every job queued after that one (a file that comes
    // again after its name was found taken keeps its turn).
    quint64 enqueue(const WFLaneJob &job, quint64 placeOf = 0);
    // Cancels one job: a queued one, or an upload waiting for its batch,
    // leaves the queue and is done at once; a running one stops at once (its
    // requests in flight on every lane and any wait end, a download's
    // temporary file goes) and is done when its lanes have cleaned up. Either
    // way laneJobDone reports a cancelled() failure, unless the job had
    // already finished: an upload whose batch is on its way is answered as
    // the batch answers it (a success when it was committed). An unknown or
    // finished job is ignored.
    void cancel(quint64 job);
    // As cancel(), but what the job made for going on later stays: a
    // download's temporary file, written in parts, is kept (pausing).
    void pause(quint64 job);
    // Cancels every queued and running job, as cancel() does.
    void cancelAll();
    // While held, a batch does not go out because no upload is on its way
    // (its other reasons, 1000 ready or the longest wait, still hold): a
    // caller that queues one command's uploads one by one holds the batches
    // meanwhile, so that the first does not commit alone before the second
    // is queued. Holds nest; each needs its release.
    void holdBatches();
    void releaseBatches();
    // For sign-out and quitting: cancels everything (a batch on its way too),
    // waits for every lane to end (well within a second, also mid-transfer or
    // during a wait), and frees their contexts, whose tokens are wiped. Every
    // job still open is done before it returns (cancelled(); an upload whose
    // batch was stopped may be unconfirmed()), and no temporary download file
    // is left. Later jobs start new lanes with new contexts. Safe to call
    // twice. With `keep`, the temporary files of downloads in parts stay, as
    // pause() keeps them (quitting, to go on next time).
    void stop(bool keep = false);

    // Changes the number of lanes (clamped to 1..16).
    void setLaneCount(int lanes);
    int laneCount() const;
    // Changes the speed limits, in KiB per second (0 or less: none); every
    // request in flight follows within a quarter of a second.
    void setDownloadLimit(int kibPerSecond);
    void setUploadLimit(int kibPerSecond);
    int downloadLimit() const;
    int uploadLimit() const;
    // Jobs waiting for a lane, and jobs a lane has taken that are not done
    // (uploads waiting for their batch among them).
    int queuedCount() const;
    int runningCount() const;
    // Lane threads alive right now, also those that finish a job before they
    // end after a shrink (tests).
    int threadCountForTesting() const;
    // Whether the lanes hold the idle-sleep inhibitor (tests).
    bool inhibitingForTesting() const;
    // Connections the lanes' requests opened in this session so far (tests,
    // benchmarks).
    quint64 connectionsForTesting() const;

    // Test seam for the progress throttle: the wall clock in seconds since
    // 1970 as the lanes read it. Null restores gettimeofday.
    using ClockFn = double (*)();
    static void setClockForTesting(ClockFn clock);

    struct Lane;    // one lane's thread and state; internal
    struct Job;     // a job and its work; internal
    struct Fan;     // the steps of one job spread over lanes; internal
    struct Ready;   // an upload waiting for its batch; internal
    struct Session; // what the contexts of one session share; internal
    struct Shared;  // the gate, the limits and the idle-sleep inhibitor; internal
    struct Crew;    // what a job's body may ask of the pool; internal

private:
    void ensureLanes();             // m_lock held
    void reapRetired();             // m_lock held
    void cancelRunning(Lane &lane); // m_lock held
    // Takes every job out of the queue and out of the wait for a batch, and
    // tells the others to stop; m_lock held.
    std::vector<std::shared_ptr<Job>> dropWaiting();
    bool commitDue() const; // m_lock held
    Fan *openFan() const;   // m_lock held
    void laneMain(Lane *lane);
    void prepare(Lane &lane);
    void renew(Lane &lane);
    void runJob(Lane &lane, const std::shared_ptr<Job> &job);
    void runFanStep(Lane &lane, Fan &fan, int index);
    void runCommit(Lane &lane, std::vector<Ready> batch);
    void fanOut(Lane &lane, const std::shared_ptr<Job> &job, int count, int cap,
                const std::function<void(dbx_ctx *, int)> &step);
    void commitLater(const std::shared_ptr<Job> &job, const WFUploadSession &session,
                     const QString &remote, int mode);
    void finish(const std::shared_ptr<Job> &job, const WFLaneResult &result);
    int requestsAtOnce() const; // the lane count, read by a job's body
    void jobStarting();
    void jobEnded();
    void postDone(quint64 id, const WFLaneResult &result) const;

    std::shared_ptr<WFCredentials> m_credentials;
    WFLanesDelegate *m_delegate;
    QObject *m_context;
    std::string m_caPath; // file-system encoding
    std::chrono::steady_clock::duration m_commitWait;

    mutable std::mutex m_lock; // guards everything below but m_shared's own
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::map<quint64, std::shared_ptr<Job>> m_open; // taken by a lane, not done
    std::list<Fan *> m_fans;                        // fans with steps no lane has taken
    std::deque<Ready> m_ready;                      // uploads waiting for their batch
    std::vector<std::unique_ptr<Lane>> m_lanes;     // slot i is lane number i
    std::vector<std::unique_ptr<Lane>> m_retired;   // shrunk away, ending
    std::shared_ptr<Session> m_session;             // of the newest generation seen
    int m_target = kDefaultLanes;
    int m_queuedUploads = 0; // uploads in m_queue
    int m_sending = 0;       // uploads taken whose content is on its way
    int m_batchHolds = 0;
    bool m_committing = false;
    quint64 m_nextId = 1;
    bool m_stopping = false;

    std::unique_ptr<Shared> m_shared;
};
