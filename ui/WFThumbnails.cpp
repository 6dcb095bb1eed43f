#include "ui/WFThumbnails.h"

#include "ui/WFIconView.h"
#include "ui/WFTable.h"
#include "ui/WFWindow.h"

#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The image kinds the service makes thumbnails of, by the name's ending.
const QStringList kPictureSuffixes = {
    QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
    QStringLiteral("tiff"), QStringLiteral("tif"),  QStringLiteral("gif"),
    QStringLiteral("webp"), QStringLiteral("ppm"),  QStringLiteral("bmp")};

// The square sizes of the service's thumbnails.
const struct {
    int pixels;
    const char *tag;
} kSquareSizes[] = {{32, "w32h32"}, {64, "w64h64"}, {128, "w128h128"}, {256, "w256h256"}};

// What a burst of scrolling, resizing and row changes waits for before it
// is told as one report of the rows on screen.
constexpr int kReportDelayMs = 20;

// The decoding threads: pictures come a batch at a time, and each takes a
// millisecond or so.
constexpr int kDecodeThreads = 2;

// Thumbnails are asked for as JPEG: the smallest for photos, and pictures
// that are not photos show well enough over white.
const QString kFormat = QStringLiteral("jpeg");

} // namespace

bool WFHasThumbnail(const WFEntry &entry) {
    if (entry.isFolder() || entry.isDeleted() || entry.id().isEmpty() || entry.rev().isEmpty())
        return false;
    const QString name = entry.name();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && kPictureSuffixes.contains(name.mid(dot + 1).toLower());
}

QString WFThumbnailSizeFor(int pixels) {
    for (const auto &s : kSquareSizes)
        if (pixels <= s.pixels)
            return QLatin1String(s.tag);
    return QLatin1String(std::end(kSquareSizes)[-1].tag);
}

QString WFPreviewText(const QByteArray &bytes, bool cut) {
    qsizetype length = bytes.size();
    if (cut) {
        // A cut may fall inside a character: the lead byte of the last
        // sequence and the continuation bytes after it, if too few follow it.
        qsizetype lead = length;
        int continuations = 0;
        while (lead > 0 && continuations < 4 && (quint8(bytes.at(lead - 1)) & 0xC0) == 0x80) {
            --lead;
            ++continuations;
        }
        if (lead > 0) {
            const quint8 first = quint8(bytes.at(lead - 1));
            const int needs = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
            if (needs > continuations)
                length = lead - 1;
        }
    }
    return QString::fromUtf8(bytes.constData(), length);
}

// --- The decoded pictures ----------------------------------------------------

QPixmap WFThumbnailPictures::find(const QString &id, const QString &rev) const {
    auto it = m_pictures.constFind(id);
    return it != m_pictures.constEnd() && it->rev == rev ? it->pixmap : QPixmap();
}

void WFThumbnailPictures::insert(const QString &id, const QString &rev, const QPixmap &picture) {
    remove(id);
    const qint64 bytes = qint64(picture.width()) * picture.height() * 4;
    m_uses.push_back(id);
    m_pictures.insert(id, Picture{rev, picture, bytes, std::prev(m_uses.end())});
    m_bytes += bytes;
    while (m_bytes > m_budget && m_uses.front() != id)
        remove(m_uses.front());
}

void WFThumbnailPictures::touch(const QString &id) {
    auto it = m_pictures.find(id);
    if (it != m_pictures.end())
        m_uses.splice(m_uses.end(), m_uses, it->use);
}

void WFThumbnailPictures::remove(const QString &id) {
    auto it = m_pictures.find(id);
    if (it == m_pictures.end())
        return;
    m_bytes -= it->bytes;
    m_uses.erase(it->use);
    m_pictures.erase(it);
}

void WFThumbnailPictures::clear() {
    m_pictures.clear();
    m_uses.clear();
    m_bytes = 0;
}

// --- The owner of the thumbnails ---------------------------------------------

WFThumbnails::WFThumbnails(const Parts &parts, QObject *parent)
    : QObject(parent), m_window(parts.window),
      m_cache(std::make_shared<WFThumbnailCache>(
          parts.cacheFolder.isEmpty() ? WFDefaultThumbnailFolder() : parts.cacheFolder,
          parts.cacheLimit)),
      m_queue([cache = m_cache](const WFThumbnailKey &key) { return cache->contains(key); }),
      m_reportTimer(new QTimer(this)),
      m_folderNow(std::make_shared<std::atomic<quint64>>(m_folder)) {
    m_fetcher =
        std::make_unique<WFThumbnailFetcher>(parts.credentials, m_cache, this, this, parts.caPath);
    m_pool.setMaxThreadCount(kDecodeThreads);
    m_pixels = int(std::ceil(WFIconView::kPictureSize * m_window->window()->devicePixelRatioF()));
    m_sizeTag = WFThumbnailSizeFor(m_pixels);
    m_reportTimer->setSingleShot(true);
    m_reportTimer->setInterval(kReportDelayMs);
    connect(m_reportTimer, &QTimer::timeout, this, [this] { report(); });

    WFTableModel *model = m_window->model();
    model->setThumbnailSource(this);
    const auto soon = [this] { m_reportTimer->start(); };
    connect(model, &QAbstractItemModel::modelReset, this, [this] { rowsReset(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, soon);
    connect(model, &QAbstractItemModel::rowsRemoved, this, soon);
    connect(model, &QAbstractItemModel::rowsMoved, this, soon);
    connect(model, &QAbstractItemModel::layoutChanged, this, soon);
    // A row changed in place may be a new revision, another picture; the
    // change that a picture came is this object's own.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (!roles.contains(WFTableModel::ThumbnailRole))
                    m_reportTimer->start();
            });
    follow(m_window->table());
    follow(m_window->iconView());
}

WFThumbnails::~WFThumbnails() {
    m_reportTimer->stop();
    m_fetcher.reset(); // its thread ends here
    m_folderNow->store(0);
    m_pool.clear();
    m_pool.waitForDone();
    m_window->model()->setThumbnailSource(nullptr);
}

void WFThumbnails::follow(QAbstractItemView *view) {
    const auto soon = [this] { m_reportTimer->start(); };
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, soon);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, soon);
    view->viewport()->installEventFilter(this);
}

bool WFThumbnails::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        m_reportTimer->start();
    return QObject::eventFilter(watched, event);
}

QPixmap WFThumbnails::thumbnail(const WFEntry &entry) const {
    return m_pictures.find(entry.id(), entry.rev());
}

WFThumbnailKey WFThumbnails::keyFor(const WFEntry &entry) const {
    return {entry.id(), entry.rev(), m_sizeTag, kFormat};
}

void WFThumbnails::viewChanged() {
    m_reportTimer->start();
}

void WFThumbnails::rowsReset() {
    const WFTableModel *model = m_window->model();
    // The same folder again (a relist, the filter) keeps its pictures;
    // another folder, or matches of a search, start afresh.
    if (model->folder().isNull() || model->folder() != m_folderPath) {
        m_folderPath = model->folder();
        m_folderNow->store(++m_folder);
        m_pictures.clear();
        m_decoding.clear();
        m_broken.clear();
        // Nothing of the folder left waits to be fetched.
        m_queue.setVisible(m_folder, {});
    }
    m_reportTimer->start();
}

void WFThumbnails::report() {
    QAbstractItemView *view = m_window->shownView();
    const WFTableModel *model = m_window->model();
    QList<int> rows;
    if (view->isVisible())
        rows = view == m_window->iconView() ? m_window->iconView()->rowsOnScreen()
                                            : WFRowsOnScreen(view, WFColumnName);
    QList<WFThumbnailRequest> wanted;
    for (int row : std::as_const(rows)) {
        const WFEntry *e = model->entry(row);
        if (!e || !WFHasThumbnail(*e))
            continue;
        if (!m_pictures.find(e->id(), e->rev()).isNull()) {
            m_pictures.touch(e->id());
            continue;
        }
        const WFThumbnailKey key = keyFor(*e);
        if (m_decoding.contains(key) || m_broken.contains(key))
            continue;
        if (m_cache->contains(key)) {
            decode(key, QByteArray()); // a folder seen before: from the disk
            continue;
        }
        // By id: the request still finds the item if it is renamed meanwhile.
        wanted.append({key, e->id()});
    }
    m_queue.setVisible(m_folder, wanted);
    pump();
}

void WFThumbnails::pump() {
    // One batch at a time: the next is made from what is on screen when the
    // last one is answered, so that no request is made for what has left.
    if (m_batchOut || !m_queue.hasWaiting())
        return;
    const QList<WFThumbnailRequest> batch = m_queue.nextBatch();
    if (batch.isEmpty())
        return;
    m_batchOut = true;
    m_fetcher->fetch(m_folder, batch, m_cache->generation());
}

void WFThumbnails::thumbnailsFetched(const WFThumbnailBatchResult &result) {
    m_batchOut = false;
    for (const WFThumbnailFetched &item : result.items) {
        const bool onScreen = m_queue.finish(result.folder, item.key, item.outcome);
        // One that left the screen meanwhile is in the cache for later.
        if (onScreen && item.outcome == WFThumbnailQueue::Outcome::Fetched)
            decode(item.key, item.image);
    }
    pump();
}

void WFThumbnails::decode(const WFThumbnailKey &key, const QByteArray &bytes) {
    m_decoding.insert(key);
    const quint64 folder = m_folder;
    const std::shared_ptr<std::atomic<quint64>> folderNow = m_folderNow;
    const std::shared_ptr<WFThumbnailCache> cache = m_cache;
    const int pixels = m_pixels;
    m_pool.start([this, key, bytes, folder, folderNow, cache, pixels] {
        if (folderNow->load() != folder)
            return; // the folder was left: nobody waits for it
        const QByteArray data = bytes.isEmpty() ? cache->read(key) : bytes;
        QImage image;
        if (!data.isEmpty() && image.loadFromData(data) &&
            (image.width() > pixels || image.height() > pixels))
            image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Back on the main thread; the destructor waits for this pool, so
        // the receiver is there.
        QMetaObject::invokeMethod(
            this, [this, folder, key, image] { decoded(folder, key, image); },
            Qt::QueuedConnection);
    });
}

void WFThumbnails::decoded(quint64 folder, const WFThumbnailKey &key, const QImage &image) {
    if (folder != m_folder)
        return;
    m_decoding.remove(key);
    if (image.isNull()) {
        m_broken.insert(key); // shown as its icon, without a word
        return;
    }
    QPixmap picture = QPixmap::fromImage(image);
    picture.setDevicePixelRatio(m_window->window()->devicePixelRatioF());
    m_pictures.insert(key.id, key.rev, picture);
    m_window->model()->thumbnailsChanged({key.id});
    Q_EMIT picturesShown();
}

void WFThumbnails::sessionEnded(bool removeCache) {
    // The request in flight ends now, and no answer of the session comes.
    m_fetcher->cancel();
    m_batchOut = false;
    m_previewTicket = 0;
    m_folderNow->store(++m_folder);
    m_folderPath = QString();
    m_pictures.clear();
    m_decoding.clear();
    m_broken.clear();
    m_queue.setVisible(m_folder, {});
    if (removeCache)
        m_cache->clear();
}

void WFThumbnails::requestPreview(const WFPreviewRequest &request) {
    m_previewTicket = request.ticket;
    m_fetcher->preview(request);
}

void WFThumbnails::previewFetched(const WFPreviewResult &result) {
    if (result.ticket != m_previewTicket)
        return;
    const std::shared_ptr<std::atomic<quint64>> folderNow = m_folderNow;
    const quint64 folder = m_folder;
    m_pool.start([this, result, folderNow, folder] {
        if (folderNow->load() != folder)
            return;
        WFPreview preview;
        preview.ticket = result.ticket;
        preview.content = result.content;
        preview.fileSize = result.fileSize;
        if (result.ok && result.content == WFPreviewContent::Picture) {
            preview.ok = preview.picture.loadFromData(result.bytes);
        } else if (result.ok) {
            preview.cut = result.fileSize > result.bytes.size();
            preview.text = WFPreviewText(result.bytes, preview.cut);
            preview.ok = true;
        }
        QMetaObject::invokeMethod(
            this,
            [this, preview] {
                if (preview.ticket == m_previewTicket)
                    Q_EMIT previewReady(preview);
            },
            Qt::QueuedConnection);
    });
}
