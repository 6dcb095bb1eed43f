// WFOpenCache: the private folder that files opened from the window are
// downloaded into before the desktop opens them. Each item of the account
// has a slot of its own, named by a hash of its path (so that no name from
// the service ever becomes part of a folder name here):
//
//   <folder>/<slot>/rev          the revision the copy was downloaded at
//   <folder>/<slot>/file/<name>  the copy, under the item's own name
//
// A copy whose revision and size match the item is opened again as it is.
// The folder is kept under a size limit: after each download the least
// recently opened slots are removed until the rest fits. Folders are made
// private (0700), copies read-only for their owner (0400): an edit saved
// there would never reach the account, and a copy is never executable.
// Main thread only; plain file operations.
#pragma once

#include "model/WFEntry.h"
#include "worker/WFWorker.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// The cache folder in the user's cache location ("open" under
// QStandardPaths::CacheLocation).
QString WFDefaultOpenCacheFolder();

// The size limit of the cache folder by default: 1 GiB.
inline constexpr qint64 WFDefaultOpenCacheLimit = qint64(1) << 30;

class WFOpenCache {
public:
    WFOpenCache(const QString &folder, qint64 limit);

    QString folder() const { return m_folder; }
    qint64 limit() const { return m_limit; }

    // The slot folder of the item (not made).
    QString slotOf(const WFEntry &entry) const;

    // The path of the copy of the item when the slot holds it at the item's
    // revision and size, else an empty string. A hit counts as a use (it
    // moves to the end of the pruning order).
    QString cachedCopy(const WFEntry &entry) const;

    // Empties the item's slot and makes its download folder: the folder to
    // download into, or an empty string when it could not be made.
    QString prepare(const WFEntry &entry) const;

    // After a download into the slot's folder: records the revision and
    // answers the copy's path (the one regular file there, which must lie
    // inside the slot), or an empty string when there is no such file.
    QString finish(const WFEntry &entry) const;

    // Removes the least recently used slots until the files of the cache
    // take at most the limit; the slot `keep` (a slot path) always stays.
    void prune(const QString &keep) const;

    // The bytes the copies of the cache take now.
    qint64 size() const;

private:
    QString m_folder;
    qint64 m_limit;
};
