// WFOpenCache: the private folder that files opened from the window are
// downloaded into before the desktop opens them. Each item of the account
// has a slot of its own, named by a hash of its path (so that no name from
// the service ever becomes part of a folder name here):
//
//   <folder>/<slot>/rev          the revision the copy was downloaded at
//   <folder>/<slot>/hash         the content hash its download was verified against
//   <folder>/<slot>/file/<name>  the copy, under the item's own name
//
// A copy whose revision and size match the item is a candidate to open
// again; its bytes are read and hashed first (WFCopyCheck), since anything
// may have changed them on disk since. The folder is kept under a size limit:
// after each download the least recently opened slots are removed until the
// rest fits. Folders are made private (0700), copies read-only for their
// owner (0400): an edit saved there would never reach the account, and a
// copy is never executable. Main thread only; plain file operations.
#pragma once

#include "model/WFEntry.h"
#include "worker/WFWorker.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

struct dbx_hasher;

// The cache folder in the user's cache location: "Wrenfold/open" under
// $XDG_CACHE_HOME (~/.cache when unset).
QString WFDefaultOpenCacheFolder();

// The size limit of the cache folder by default: 1 GiB.
inline constexpr qint64 kDefaultOpenCacheLimit = qint64(1) << 30;

class WFOpenCache {
public:
    WFOpenCache(const QString &folder, qint64 limit);

    QString folder() const { return m_folder; }
    qint64 limit() const { return m_limit; }

    // The slot folder of the item (not made).
    QString slotOf(const WFEntry &entry) const;

    // The path of the copy of the item when the slot holds it at the item's
    // revision and size with the content hash it was verified against (put
    // into *outHash when given), else an empty string. The bytes are not
    // read here: check them with WFCopyCheck before anything opens them. A
    // hit counts as a use (it moves to the end of the pruning order).
    QString cachedCopy(const WFEntry &entry, QString *outHash = nullptr) const;

    // Empties the item's slot and makes its download folder: the folder to
    // download into, or an empty string when it could not be made.
    QString prepare(const WFEntry &entry) const;

    // After a download into the slot's folder: records the content hash the
    // download was verified against and the revision, and answers the copy's
    // path (the one regular file there, which must lie inside the slot), or
    // an empty string when there is no such file.
    QString finish(const WFEntry &entry, const QString &contentHash) const;

    // Removes the least recently used slots until the files of the cache
    // take at most the limit; the slot `keep` (a slot path) always stays.
    void prune(const QString &keep) const;

    // The bytes the copies of the cache take now.
    qint64 size() const;

    // Removes the whole cache folder (signing out: the copies belong to the
    // account). False when something could not be removed.
    bool clear() const;

private:
    QString m_folder;
    qint64 m_limit;
};

// Reads a copy of the cache and compares its content hash with the one
// recorded for it, one hash block per turn of the event loop, so that the
// window keeps answering while a large copy is read. Main thread only.
class WFCopyCheck : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;
    using Done = std::function<void(bool same)>;
    // Starts on the next turn of the loop. `progress` (may be null) gets the
    // bytes read so far and the file's size after each block; `done` gets
    // once whether the bytes have `contentHash` (false when the file cannot
    // be read). The check deletes itself after answering, or when cancelled.
    WFCopyCheck(const QString &path, const QString &contentHash, Progress progress, Done done,
                QObject *parent = nullptr);
    ~WFCopyCheck() override;
    // No answer comes; the check goes.
    void cancel();

private:
    void step();
    void answer(bool same);

    QFile m_file;
    QString m_expected;
    Progress m_progress;
    Done m_done;
    dbx_hasher *m_hasher = nullptr; // owned
    QByteArray m_block;
    qint64 m_read = 0;
    bool m_ended = false;
};
