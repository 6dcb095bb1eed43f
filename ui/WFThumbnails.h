// WFThumbnails: the pictures of the items shown, the one owner of the
// thumbnails: the cache on disk (shared with the fetcher's thread), the
// choice of what to fetch (WFThumbnailQueue), the fetcher, and the pictures
// decoded for the folder shown, which the rows model shows through
// WFThumbnailSource (the icon view large, the table's icon column small).
//
// It follows the view shown, the table or the icon view: whenever what is on
// screen may have changed (a scroll, a resize, rows changed, the other view
// shown) it tells the queue the rows on screen, a moment later so that a
// burst of changes makes one report. Only items on screen are asked for, and
// a new folder drops what the old one asked. Pictures are decoded off the
// main thread, on a pool of its own, from the fetcher's bytes or the
// cache's file, and come back by queued calls; the main thread only turns
// each into a pixmap. Decoded pictures are kept within a byte budget, the
// least recently on screen dropped first (the cache has them still).
//
// It carries the quick preview's requests to the fetcher too, and decodes
// what comes back off the main thread: a picture, or the first bytes of a
// text as UTF-8. Main thread only.
#pragma once

#include "model/WFEntry.h"
#include "ui/WFTableModel.h"
#include "worker/WFThumbnailFetcher.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <list>
#include <memory>

class QAbstractItemView;
class QTimer;
class WFCredentials;
class WFWindow;

// Whether the service makes a thumbnail of the entry: a file (with an id and
// a revision) whose name ends in one of the image kinds it reads.
bool WFHasThumbnail(const WFEntry &entry);

// The size of the thumbnails asked for (the service's tag): the smallest
// class that holds a picture of `pixels` square.
QString WFThumbnailSizeFor(int pixels);

// A preview as the quick preview shows it, decoded.
struct WFPreview {
    quint64 ticket = 0;
    WFPreviewContent content = WFPreviewContent::Picture;
    bool ok = false; // false: nothing to show but the item's icon
    QImage picture;
    QString text;
    bool cut = false; // the text is the first part of a longer file
    qint64 fileSize = -1;
};

// The first bytes of a text file as text: UTF-8, with every sequence that is
// not UTF-8 replaced by U+FFFD, except an incomplete one at the very end of
// a file that was cut (`cut`), which is left out.
QString WFPreviewText(const QByteArray &bytes, bool cut);

// The decoded pictures of one folder, within a budget of bytes: adding one
// beyond it drops the least recently used, never the one added.
class WFThumbnailPictures {
public:
    explicit WFThumbnailPictures(qint64 budget) : m_budget(budget) {}
    // The picture of this revision of the item, or a null pixmap.
    QPixmap find(const QString &id, const QString &rev) const;
    // Keeps `picture` as the item's (replacing an older revision's).
    void insert(const QString &id, const QString &rev, const QPixmap &picture);
    // The item's picture is on screen: the last to be dropped.
    void touch(const QString &id);
    void clear();
    int count() const { return int(m_pictures.size()); }
    qint64 bytes() const { return m_bytes; }

private:
    struct Picture {
        QString rev;
        QPixmap pixmap;
        qint64 bytes = 0;
        std::list<QString>::iterator use;
    };
    void remove(const QString &id);

    QHash<QString, Picture> m_pictures;
    std::list<QString> m_uses; // least recently used first
    qint64 m_bytes = 0;
    qint64 m_budget;
};

class WFThumbnails : public QObject, public WFThumbnailSource, public WFThumbnailFetcherDelegate {
    Q_OBJECT
public:
    struct Parts {
        WFWindow *window = nullptr; // not owned
        std::shared_ptr<WFCredentials> credentials;
        QString caPath;
        QString cacheFolder; // empty: WFDefaultThumbnailFolder()
        qint64 cacheLimit = kDefaultThumbnailCacheLimit;
    };
    // The decoded pictures kept: 48 MiB.
    static constexpr qint64 kPictureBudget = qint64(48) << 20;

    // Becomes the rows model's thumbnail source and follows both views.
    explicit WFThumbnails(const Parts &parts, QObject *parent = nullptr);
    // Stops the fetcher and waits for the decoding under way.
    ~WFThumbnails() override;

    // WFThumbnailSource
    QPixmap thumbnail(const WFEntry &entry) const override;

    // The other view is shown: its rows on screen count from now.
    void viewChanged();
    // The session ended: fetching stops at once and the pictures go; with
    // `removeCache` (the user's Disconnect) the cache on disk goes too.
    void sessionEnded(bool removeCache);

    // Asks for a preview; previewReady answers it unless another request
    // or the end of the session came first.
    void requestPreview(const WFPreviewRequest &request);

    const WFThumbnailCache &cache() const { return *m_cache; }
    const WFThumbnailPictures &pictures() const { return m_pictures; }

    // WFThumbnailFetcherDelegate
    void thumbnailsFetched(const WFThumbnailBatchResult &result) override;
    void previewFetched(const WFPreviewResult &result) override;

Q_SIGNALS:
    void previewReady(const WFPreview &preview);
    // Pictures of items on screen were shown (the benchmark's clock).
    void picturesShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QAbstractItemView *view);
    void rowsReset();
    void report();
    void pump();
    WFThumbnailKey keyFor(const WFEntry &entry) const;
    void decode(const WFThumbnailKey &key, const QByteArray &bytes);
    void decoded(quint64 folder, const WFThumbnailKey &key, const QImage &image);

    WFWindow *m_window; // not owned
    std::shared_ptr<WFThumbnailCache> m_cache;
    WFThumbnailQueue m_queue;
    std::unique_ptr<WFThumbnailFetcher> m_fetcher;
    WFThumbnailPictures m_pictures{kPictureBudget};
    QThreadPool m_pool;    // decoding
    QTimer *m_reportTimer; // one report after a burst of changes
    QString m_sizeTag;     // what the thumbnails are asked for at
    int m_pixels = 0;      // and decoded to
    // The folder shown: its path as the rows model has it, and its
    // generation (also seen by the decoding, which drops what is not its).
    QString m_folderPath;
    quint64 m_folder = 1;
    std::shared_ptr<std::atomic<quint64>> m_folderNow;
    QSet<WFThumbnailKey> m_decoding; // read or decoded now
    QSet<WFThumbnailKey> m_broken;   // bytes that are no picture
    bool m_batchOut = false;         // the fetcher has a batch of ours
    quint64 m_previewTicket = 0;     // the preview asked for last
};
