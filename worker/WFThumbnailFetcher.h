// Pictures and first bytes of account files for the icon view and the quick
// preview: a thread of its own beside the browsing worker (which must stay
// free for the user's requests) with a client context of its own made from
// the session's credentials, as the watcher has.
//
// It takes one batch of thumbnails at a time (WFThumbnailQueue hands them
// out: at most 25, only items on screen), asks the service for them in one
// files/get_thumbnail_batch, keeps each picture in the cache on disk and
// hands the pictures' bytes to the receiver, which decodes them off this
// layer (the worker layer links no image library). A preview (one picture of
// w1024h768, or the first bytes of a text) goes before a batch waiting, and
// is kept in memory only. A batch or preview not begun yet is replaced by the
// next one; every one begun is answered exactly once.
//
// cancel() (sign-out) drops what waits, ends the request in flight within a
// second (the abort hook of that request's context is raised; the next
// request gets a new context) and nothing of it is told; the destructor does
// the same and waits for the thread. Messages already queued for the
// receiver are dropped as they arrive.
#pragma once

#include "worker/WFThumbnailCache.h"
#include "worker/WFThumbnailQueue.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class WFCredentials;
struct dbx_abort;
struct dbx_ctx;

// What became of one thumbnail of a batch.
struct WFThumbnailFetched {
    WFThumbnailKey key;
    WFThumbnailQueue::Outcome outcome = WFThumbnailQueue::Outcome::Failed;
    QByteArray image; // Fetched: the picture as the service encoded it
};

// The answer to a batch: one entry per request, in the batch's order.
struct WFThumbnailBatchResult {
    quint64 folder = 0; // as given to fetch()
    QList<WFThumbnailFetched> items;
};

// What a preview shows of a file.
enum class WFPreviewContent {
    Picture, // a thumbnail of w1024h768
    Text,    // the first bytes
};

struct WFPreviewRequest {
    quint64 ticket = 0; // the caller's, handed back with the answer
    WFPreviewContent content = WFPreviewContent::Picture;
    QString path;     // "/a.jpg", "id:..." or "rev:..."
    int maxBytes = 0; // Text: how many bytes at most
};

struct WFPreviewResult {
    quint64 ticket = 0;
    WFPreviewContent content = WFPreviewContent::Picture;
    bool ok = false;      // false: no preview (the service made none, or the request failed)
    QByteArray bytes;     // the picture, or the first bytes of the text
    qint64 fileSize = -1; // the whole file's size as the answer gives it
};

// Receiver of the fetcher's answers; runs on the thread of the context object
// (the main thread).
class WFThumbnailFetcherDelegate {
public:
    virtual ~WFThumbnailFetcherDelegate() = default;
    virtual void thumbnailsFetched(const WFThumbnailBatchResult &result) = 0;
    virtual void previewFetched(const WFPreviewResult &result) = 0;
};

class WFThumbnailFetcher {
public:
    // Starts the thread. `cache` receives the pictures of batches (it may be
    // cleared meanwhile: a write for an ended generation is dropped);
    // `delegate` and `context` are not owned and must outlive the fetcher.
    // caPath: the certificate bundle (empty: every request fails).
    WFThumbnailFetcher(std::shared_ptr<WFCredentials> credentials,
                       std::shared_ptr<WFThumbnailCache> cache,
                       WFThumbnailFetcherDelegate *delegate, QObject *context,
                       const QString &caPath);
    // cancel(), then waits for the thread: well within a second.
    ~WFThumbnailFetcher();
    WFThumbnailFetcher(const WFThumbnailFetcher &) = delete;
    WFThumbnailFetcher &operator=(const WFThumbnailFetcher &) = delete;

    // Main thread. Fetches these (1 to 25) next, for the folder of generation
    // `folder`, written to the cache under its generation `cacheGeneration`
    // (read before the batch was made). Replaces a batch that has not begun.
    void fetch(quint64 folder, const QList<WFThumbnailRequest> &batch, quint64 cacheGeneration);
    // Main thread. Fetches this preview before any batch, in place of one
    // that has not begun.
    void preview(const WFPreviewRequest &request);
    // Drops what waits and ends the request in flight; nothing asked for
    // before is answered any more.
    void cancel();

    // The service's tags of a thumbnail size ("w64h64") and format
    // ("jpeg"): the client's numbers, or -1 for a tag it has none for.
    static int sizeOfTag(const QString &tag);
    static int formatOfTag(const QString &tag);

private:
    struct Batch {
        quint64 folder = 0;
        quint64 cacheGeneration = 0;
        QList<WFThumbnailRequest> requests;
    };
    struct AbortDeleter {
        void operator()(dbx_abort *abort) const;
    };
    using AbortHook = std::unique_ptr<dbx_abort, AbortDeleter>;

    void threadMain();
    bool ensureContext(quint64 epoch);
    void dropContext();
    WFThumbnailBatchResult runBatch(const Batch &batch);
    WFPreviewResult runPreview(const WFPreviewRequest &request);
    template <class Record, class Handler>
    void post(quint64 epoch, Record record, Handler handler) const;

    std::shared_ptr<WFCredentials> m_credentials;
    std::shared_ptr<WFThumbnailCache> m_cache;
    WFThumbnailFetcherDelegate *m_delegate;
    QObject *m_context;
    std::string m_caPath; // file-system encoding

    std::mutex m_lock; // guards everything down to m_liveAbort
    std::condition_variable m_wake;
    std::optional<Batch> m_batch;
    std::optional<WFPreviewRequest> m_preview;
    bool m_quit = false;
    // The hook of the context in use, raised by cancel(); the thread frees
    // it (after its context) only with the lock held.
    dbx_abort *m_liveAbort = nullptr;
    // Raised by every cancel(). Shared with the messages on their way, which
    // are told only while it still has the value their job began with.
    std::shared_ptr<std::atomic<quint64>> m_epoch;

    // The thread's own: its context, the hook it points at, the credentials'
    // generation and the epoch they were made for.
    dbx_ctx *m_ctx = nullptr;
    AbortHook m_abort;
    std::uint64_t m_ctxGeneration = 0;
    quint64 m_ctxEpoch = 0;

    std::thread m_thread;
};
