#include "ui/WFOpenCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString kRevFile = QStringLiteral("rev");
const QString kFileFolder = QStringLiteral("file");

constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
// A copy is for reading: changes to it would never reach the account, so
// programs that open it say it is read-only; and it is never executable.
constexpr QFile::Permissions kCopyMode = QFile::ReadOwner;

bool makePrivateFolder(const QString &path) {
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, kPrivateFolder);
}

// The one regular file of a slot's download folder (left-over temporary
// files of an interrupted download are hidden and ignored), or none.
QFileInfo copyIn(const QString &fileFolder) {
    const QFileInfoList files = QDir(fileFolder).entryInfoList(QDir::Files | QDir::NoSymLinks);
    return files.size() == 1 ? files.first() : QFileInfo();
}

qint64 slotBytes(const QString &slot) {
    qint64 total = 0;
    const QFileInfoList files = QDir(slot + QLatin1Char('/') + kFileFolder)
                                    .entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &f : files)
        total += f.size();
    return total;
}

bool insideFolder(const QString &path, const QString &folder) {
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString base = QFileInfo(folder).canonicalFilePath();
    return !real.isEmpty() && !base.isEmpty() && real.startsWith(base + QLatin1Char('/'));
}

} // namespace

QString WFDefaultOpenCacheFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("open"));
}

WFOpenCache::WFOpenCache(const QString &folder, qint64 limit) : m_folder(folder), m_limit(limit) {}

QString WFOpenCache::slotOf(const WFEntry &entry) const {
    // The service compares paths without regard to case, on form C.
    const QByteArray key =
        entry.path().normalized(QString::NormalizationForm_C).toCaseFolded().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QDir(m_folder).filePath(QString::fromLatin1(hash.left(32)));
}

QString WFOpenCache::cachedCopy(const WFEntry &entry) const {
    if (entry.isFolder() || entry.rev().isEmpty())
        return QString();
    const QString slot = slotOf(entry);
    QFile rev(slot + QLatin1Char('/') + kRevFile);
    if (!rev.open(QIODevice::ReadOnly) || QString::fromUtf8(rev.readAll()) != entry.rev())
        return QString();
    rev.close();
    const QFileInfo copy = copyIn(slot + QLatin1Char('/') + kFileFolder);
    if (!copy.exists() || double(copy.size()) != entry.size() ||
        !insideFolder(copy.filePath(), slot))
        return QString();
    // The revision file's time is the slot's last use.
    QFile touch(rev.fileName());
    if (touch.open(QIODevice::ReadWrite))
        touch.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    return copy.filePath();
}

QString WFOpenCache::prepare(const WFEntry &entry) const {
    if (!makePrivateFolder(m_folder))
        return QString();
    const QString slot = slotOf(entry);
    // A slot that cannot be emptied may still hold an older copy.
    if (!QDir(slot).removeRecursively())
        return QString();
    const QString files = slot + QLatin1Char('/') + kFileFolder;
    if (!makePrivateFolder(slot) || !makePrivateFolder(files))
        return QString();
    return files;
}

QString WFOpenCache::finish(const WFEntry &entry) const {
    const QString slot = slotOf(entry);
    const QFileInfo copy = copyIn(slot + QLatin1Char('/') + kFileFolder);
    if (!copy.exists() || !insideFolder(copy.filePath(), slot))
        return QString();
    QFile::setPermissions(copy.filePath(), kCopyMode);
    QFile rev(slot + QLatin1Char('/') + kRevFile);
    if (rev.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // A revision that did not get written in full matches no entry, so
        // the copy is only fetched again next time.
        (void)rev.write(entry.rev().toUtf8());
        rev.close();
        QFile::setPermissions(rev.fileName(), kPrivateFile);
    }
    return copy.filePath();
}

qint64 WFOpenCache::size() const {
    qint64 total = 0;
    const QFileInfoList found = QDir(m_folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &slot : found)
        total += slotBytes(slot.filePath());
    return total;
}

void WFOpenCache::prune(const QString &keep) const {
    struct Slot {
        QString path;
        QDateTime used;
        qint64 bytes;
    };
    QList<Slot> found;
    qint64 total = 0;
    const QFileInfoList entries = QDir(m_folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries) {
        const QString path = info.filePath();
        const QFileInfo rev(path + QLatin1Char('/') + kRevFile);
        // A slot without its revision file (an interrupted download) counts
        // as the oldest of all.
        const QDateTime used = rev.exists() ? rev.lastModified() : QDateTime::fromSecsSinceEpoch(0);
        const qint64 bytes = slotBytes(path);
        total += bytes;
        found.append({path, used, bytes});
    }
    std::sort(found.begin(), found.end(),
              [](const Slot &a, const Slot &b) { return a.used < b.used; });
    const QString kept = QDir::cleanPath(keep);
    for (const Slot &slot : std::as_const(found)) {
        if (total <= m_limit)
            break;
        if (QDir::cleanPath(slot.path) == kept)
            continue;
        if (QDir(slot.path).removeRecursively())
            total -= slot.bytes;
    }
}
