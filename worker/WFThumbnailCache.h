// WFThumbnailCache: the thumbnails of account files on disk, shared by the
// views, so that a folder seen before shows its pictures at once. One file
// per picture in one private folder ("thumbnails" in the user's cache
// location), named by a hash of what it is of (WFThumbnailKey), so that no
// text from the service ever becomes part of a path. Folders are made 0700
// and files 0600 as they are created. A picture is written to a temporary
// file, flushed and only then renamed to its name: a crash leaves no half
// picture under a real name, and what one leaves under a temporary name is
// removed at the next start.
//
// The cache is bounded by the bytes of its pictures: after each write the
// least recently used are removed until the rest fits. The order of use is
// kept in memory (a read counts as a use) and on disk as the files'
// modification times, from which it is rebuilt when the cache is made.
//
// Thread-safe: the main thread asks for the visible items (contains and
// read are cheap: a hash and an in-memory lookup, then one small file),
// while a worker thread writes what it fetched. clear() (Disconnect) waits
// for a write under way, then removes the whole folder; a write begun for an
// earlier generation is dropped, so nothing of a session reappears after it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

// What a picture is of: one revision of one file, at one size, in one format.
struct WFThumbnailKey {
    QString id;     // the item's id ("id:..."), which stays across renames
    QString rev;    // the file's revision: a new one is another picture
    QString size;   // the size class asked for ("w64h64")
    QString format; // "jpeg", "png" or "webp"

    bool operator==(const WFThumbnailKey &other) const = default;
    // Every part is known; a key without one names no picture.
    bool isValid() const;
};

// For QHash, which finds it by this name.
size_t qHash(const WFThumbnailKey &key, size_t seed = 0); // NOLINT(readability-identifier-naming)

// The cache folder in the user's cache location ("thumbnails" under
// QStandardPaths::CacheLocation).
QString WFDefaultThumbnailFolder();

// The size limit by default: 200 MiB of pictures.
inline constexpr qint64 kDefaultThumbnailCacheLimit = qint64(200) << 20;

class WFThumbnailCache {
public:
    // The cache in folder (made when the first picture is written), bounded
    // by limit bytes. Reads the folder once: the pictures there in the order
    // of their modification times, the oldest first out; temporary files
    // are removed, and so are the oldest pictures beyond the limit.
    explicit WFThumbnailCache(const QString &folder = WFDefaultThumbnailFolder(),
                              qint64 limit = kDefaultThumbnailCacheLimit);
    WFThumbnailCache(const WFThumbnailCache &) = delete;
    WFThumbnailCache &operator=(const WFThumbnailCache &) = delete;

    QString folder() const { return m_folder; }
    qint64 limit() const { return m_limit; }

    // The file name of the key's picture in the folder: 64 hexadecimal
    // digits of a hash of all its parts.
    static QString fileNameOf(const WFThumbnailKey &key);

    // Whether the cache holds the key's picture. No file is touched.
    bool contains(const WFThumbnailKey &key) const;

    // The key's picture, or an empty array when the cache does not hold it
    // (a picture that is gone from the disk or no longer as long as written
    // is forgotten). Counts as a use.
    QByteArray read(const WFThumbnailKey &key);

    // Generations end with clear(); a writer reads this before it fetches.
    quint64 generation() const { return m_generation.load(); }

    // Keeps bytes as the key's picture (replacing an older one) and removes
    // the least recently used pictures until the cache fits its limit.
    // False, with nothing kept, for an invalid key, no bytes, a picture
    // larger than the limit, a generation that clear() has ended, or a
    // failure of the disk.
    bool write(const WFThumbnailKey &key, const QByteArray &bytes, quint64 generation);

    // Removes the folder with every picture and ends the generation. True
    // when the folder is gone.
    bool clear();

    // What the cache holds: pictures and their bytes.
    int count() const;
    qint64 bytes() const;

private:
    struct Item {
        qint64 bytes = 0;
        std::list<QString>::iterator use; // its place in m_uses
    };
    class WriteTurn;

    void load();
    bool makeFolder() const;
    QString tempFileIn() const;
    void insertLocked(const QString &name, qint64 bytes);
    void forgetLocked(const QString &name);
    void evictLocked(const QString &keep);
    bool removeAll();

    const QString m_folder;
    const qint64 m_limit;
    // Writes under way from their first file step to their rename, and a
    // clear() that waits for them to end while no new one begins, so that it
    // never races a file being made. (Standard locks, not Qt's: the thread
    // checker sees only these.)
    std::mutex m_turns; // guards m_writing and m_clearing
    std::condition_variable m_turnEnded;
    int m_writing = 0;
    bool m_clearing = false;
    mutable std::mutex m_lock; // guards the index below
    QHash<QString, Item> m_items;
    std::list<QString> m_uses; // least recently used first
    qint64 m_bytes = 0;
    std::atomic<quint64> m_generation{1};
};
