#include "worker/WFThumbnailFetcher.h"

#include "worker/WFCredentials.h"
#include "worker/WFNetThread.h"

#include "client/dbx_preview.h"

#include <QFile>
#include <QMetaObject>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const char *const kSizeTags[] = {"w32h32",   "w64h64",   "w128h128",  "w256h256",  "w480h320",
                                 "w640h480", "w960h640", "w1024h768", "w2048h1536"};
const char *const kFormatTags[] = {"jpeg", "png", "webp"};

template <size_t N> int indexOfTag(const char *const (&tags)[N], const QString &tag) {
    for (size_t i = 0; i < N; i++)
        if (tag == QLatin1String(tags[i]))
            return int(i);
    return -1;
}

// What the client's batch callback fills: the result, and for each argument
// sent the place of its request in the batch.
struct BatchUser {
    WFThumbnailBatchResult *result;
    const std::vector<int> *places;
};

// Runs inside dbx_get_thumbnail_batch on the fetcher's thread: the picture
// is copied out of the client's record before the call goes on (which then
// wipes and frees its own).
void takeThumbnail(void *user, size_t index, dbx_thumb *thumb) {
    auto *u = static_cast<BatchUser *>(user);
    WFThumbnailFetched &item = (*u->result).items[u->places->at(index)];
    if (thumb->status != DBX_THUMB_OK || thumb->image.len == 0) {
        // Unsupported, damaged, too large, gone: the service makes none, and
        // the item keeps its icon without a word.
        item.outcome = WFThumbnailQueue::Outcome::Unavailable;
        return;
    }
    item.image = QByteArray(thumb->image.data, qsizetype(thumb->image.len));
    item.outcome = WFThumbnailQueue::Outcome::Fetched;
}

} // namespace

void WFThumbnailFetcher::AbortDeleter::operator()(dbx_abort *abort) const {
    dbx_abort_free(abort);
}

WFThumbnailFetcher::WFThumbnailFetcher(std::shared_ptr<WFCredentials> credentials,
                                       std::shared_ptr<WFThumbnailCache> cache,
                                       WFThumbnailFetcherDelegate *delegate, QObject *context,
                                       const QString &caPath)
    : m_credentials(std::move(credentials)), m_cache(std::move(cache)), m_delegate(delegate),
      m_context(context), m_epoch(std::make_shared<std::atomic<quint64>>(1)) {
    if (!caPath.isEmpty())
        m_caPath = QFile::encodeName(caPath).toStdString();
    // libcurl is set up before the thread exists (a second call only counts up).
    static const int curlInit = dbx_global_init();
    (void)curlInit;
    m_thread = std::thread([this] { threadMain(); });
}

WFThumbnailFetcher::~WFThumbnailFetcher() {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    cancel();
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int WFThumbnailFetcher::sizeOfTag(const QString &tag) {
    return indexOfTag(kSizeTags, tag);
}

int WFThumbnailFetcher::formatOfTag(const QString &tag) {
    return indexOfTag(kFormatTags, tag);
}

void WFThumbnailFetcher::fetch(quint64 folder, const QList<WFThumbnailRequest> &batch,
                               quint64 cacheGeneration) {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_batch = Batch{folder, cacheGeneration, batch.mid(0, WFThumbnailQueue::kBatchSize)};
    }
    m_wake.notify_all();
}

void WFThumbnailFetcher::preview(const WFPreviewRequest &request) {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_preview = request;
    }
    m_wake.notify_all();
}

void WFThumbnailFetcher::cancel() {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_batch.reset();
    m_preview.reset();
    m_epoch->fetch_add(1);
    // The request in flight ends now, a stalled one too; the raised hook is
    // never used again.
    if (m_liveAbort)
        dbx_abort_raise(m_liveAbort);
}

void WFThumbnailFetcher::threadMain() {
    WFBlockSigpipe();
    for (;;) {
        std::optional<Batch> batch;
        std::optional<WFPreviewRequest> preview;
        quint64 epoch = 0;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_quit || m_batch || m_preview; });
            if (m_quit)
                break;
            // The user waits for a preview; a batch can wait a moment.
            if (m_preview)
                preview.swap(m_preview);
            else
                batch.swap(m_batch);
            epoch = m_epoch->load();
        }
        const bool ready = ensureContext(epoch);
        if (preview) {
            WFPreviewResult result;
            result.ticket = preview->ticket;
            result.content = preview->content;
            if (ready)
                result = runPreview(*preview);
            post(epoch, std::move(result),
                 [d = m_delegate](const WFPreviewResult &r) { d->previewFetched(r); });
            continue;
        }
        WFThumbnailBatchResult result;
        result.folder = batch->folder;
        for (const WFThumbnailRequest &r : std::as_const(batch->requests))
            result.items.append({r.key, WFThumbnailQueue::Outcome::Failed, {}});
        if (ready)
            result = runBatch(*batch);
        post(epoch, result,
             [d = m_delegate](const WFThumbnailBatchResult &r) { d->thumbnailsFetched(r); });
        // Kept after the receiver has them, so that the disk's pace never
        // delays a picture on screen.
        for (const WFThumbnailFetched &item : std::as_const(result.items)) {
            if (m_epoch->load() != epoch)
                break;
            if (item.outcome == WFThumbnailQueue::Outcome::Fetched)
                (void)m_cache->write(item.key, item.image, batch->cacheGeneration);
        }
    }
    dropContext();
}

bool WFThumbnailFetcher::ensureContext(quint64 epoch) {
    if (m_ctx && m_ctxEpoch == epoch && m_credentials->generation() == m_ctxGeneration)
        return true;
    // A context of another session, or one whose hook a cancel raised, is
    // never used again.
    dropContext();
    AbortHook hook(dbx_abort_new());
    if (!hook || m_caPath.empty())
        return false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_quit || m_epoch->load() != epoch)
            return false;
        m_liveAbort = hook.get();
    }
    m_abort = std::move(hook);
    m_ctx = m_credentials->newContext(m_caPath, &m_ctxGeneration);
    if (!m_ctx) {
        dropContext(); // signed out
        return false;
    }
    dbx_set_abort(m_ctx, m_abort.get());
    m_ctxEpoch = epoch;
    return true;
}

void WFThumbnailFetcher::dropContext() {
    // The context first: libcurl closes its connections through the hook.
    dbx_free(m_ctx);
    m_ctx = nullptr;
    const std::lock_guard<std::mutex> lock(m_lock);
    m_liveAbort = nullptr;
    m_abort.reset();
}

WFThumbnailBatchResult WFThumbnailFetcher::runBatch(const Batch &batch) {
    WFThumbnailBatchResult result;
    result.folder = batch.folder;
    std::vector<QByteArray> paths;
    std::vector<dbx_thumb_arg> args;
    std::vector<int> places;
    paths.reserve(size_t(batch.requests.size()));
    for (int i = 0; i < batch.requests.size(); i++) {
        const WFThumbnailRequest &r = batch.requests.at(i);
        result.items.append({r.key, WFThumbnailQueue::Outcome::Failed, {}});
        const int size = sizeOfTag(r.key.size);
        const int format = formatOfTag(r.key.format);
        if (size < 0 || format < 0 || r.path.isEmpty()) {
            result.items.last().outcome = WFThumbnailQueue::Outcome::Unavailable;
            continue;
        }
        paths.push_back(r.path.toUtf8());
        args.push_back({paths.back().constData(), format, size, DBX_THUMB_STRICT});
        places.push_back(i);
    }
    if (args.empty())
        return result;
    BatchUser user{&result, &places};
    dbx_resp_guard r;
    // A failure of the whole batch leaves its items Failed: they are asked
    // for again when they come back on screen.
    (void)dbx_get_thumbnail_batch(m_ctx, args.data(), args.size(), takeThumbnail, &user, &r.resp);
    return result;
}

WFPreviewResult WFThumbnailFetcher::runPreview(const WFPreviewRequest &request) {
    WFPreviewResult result;
    result.ticket = request.ticket;
    result.content = request.content;
    const QByteArray path = request.path.toUtf8();
    if (path.isEmpty())
        return result;
    dbx_resp_guard r;
    dbx_blob blob{};
    dbx_code rc = DBX_ERR_INTERNAL;
    if (request.content == WFPreviewContent::Picture) {
        const dbx_thumb_arg arg{path.constData(), DBX_THUMB_JPEG, DBX_THUMB_W1024H768,
                                DBX_THUMB_STRICT};
        rc = dbx_get_thumbnail(m_ctx, &arg, &blob, &r.resp);
    } else if (request.maxBytes > 0) {
        rc = dbx_download_range(m_ctx, path.constData(), size_t(request.maxBytes), &blob, &r.resp);
    }
    if (rc == DBX_OK) {
        result.ok = true;
        result.bytes = QByteArray(blob.data, qsizetype(blob.len));
        result.fileSize = qint64(blob.meta.size);
    }
    dbx_blob_free(&blob);
    return result;
}

template <class Record, class Handler>
void WFThumbnailFetcher::post(quint64 epoch, Record record, Handler handler) const {
    const std::shared_ptr<std::atomic<quint64>> epochNow = m_epoch;
    if (epochNow->load() != epoch)
        return;
    // The receiver's thread runs it; a receiver already gone drops it, and
    // one that cancelled meanwhile is not told. The record is a value:
    // nothing of it stays with this thread.
    QMetaObject::invokeMethod(
        m_context,
        [epochNow, epoch, record = std::move(record), handler] {
            if (epochNow->load() == epoch)
                handler(record);
        },
        Qt::QueuedConnection);
}
