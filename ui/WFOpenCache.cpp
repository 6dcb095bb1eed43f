#include "ui/WFOpenCache.h"

#include "client/dbx_hash.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString kRevFile = QStringLiteral("rev");
const QString kHashFile = QStringLiteral("hash");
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

// The whole of a small record file of a slot, or a null string.
QString readRecord(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Writes a small record file, private; false when it was not written in full.
bool writeRecord(const QString &path, const QString &text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    const bool written = f.write(bytes) == bytes.size();
    f.close();
    QFile::setPermissions(path, kPrivateFile);
    return written;
}

bool insideFolder(const QString &path, const QString &folder) {
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString base = QFileInfo(folder).canonicalFilePath();
    return !real.isEmpty() && !base.isEmpty() && real.startsWith(base + QLatin1Char('/'));
}

} // namespace

QString WFDefaultOpenCacheFolder() {
    // Not CacheLocation: that adds the organization and the application, both
    // "Wrenfold".
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Wrenfold/open"));
}

WFOpenCache::WFOpenCache(const QString &folder, qint64 limit) : m_folder(folder), m_limit(limit) {}

QString WFOpenCache::slotOf(const WFEntry &entry) const {
    // The service compares paths without regard to case, on form C.
    const QByteArray key =
        entry.path().normalized(QString::NormalizationForm_C).toCaseFolded().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QDir(m_folder).filePath(QString::fromLatin1(hash.left(32)));
}

QString WFOpenCache::cachedCopy(const WFEntry &entry, QString *outHash) const {
    if (entry.isFolder() || entry.rev().isEmpty())
        return QString();
    const QString slot = slotOf(entry);
    const QString revFile = slot + QLatin1Char('/') + kRevFile;
    if (readRecord(revFile) != entry.rev())
        return QString();
    // A slot without the hash (made before hashes were recorded) cannot be
    // checked: it is fetched again.
    const QString hash = readRecord(slot + QLatin1Char('/') + kHashFile);
    if (hash.size() != DBX_HASH_HEX_SIZE - 1)
        return QString();
    const QFileInfo copy = copyIn(slot + QLatin1Char('/') + kFileFolder);
    if (!copy.exists() || double(copy.size()) != entry.size() ||
        !insideFolder(copy.filePath(), slot))
        return QString();
    // The revision file's time is the slot's last use.
    QFile touch(revFile);
    if (touch.open(QIODevice::ReadWrite))
        touch.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    if (outHash)
        *outHash = hash;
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

QString WFOpenCache::finish(const WFEntry &entry, const QString &contentHash) const {
    const QString slot = slotOf(entry);
    const QFileInfo copy = copyIn(slot + QLatin1Char('/') + kFileFolder);
    if (!copy.exists() || !insideFolder(copy.filePath(), slot))
        return QString();
    QFile::setPermissions(copy.filePath(), kCopyMode);
    // The revision goes last: it makes the slot a hit. A record that did not
    // get written in full matches nothing, so the copy is only fetched again
    // next time.
    if (writeRecord(slot + QLatin1Char('/') + kHashFile, contentHash))
        (void)writeRecord(slot + QLatin1Char('/') + kRevFile, entry.rev());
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

bool WFOpenCache::clear() const {
    return QDir(m_folder).removeRecursively();
}

WFCopyCheck::WFCopyCheck(const QString &path, const QString &contentHash, Progress progress,
                         Done done, QObject *parent)
    : QObject(parent), m_file(path), m_expected(contentHash), m_progress(std::move(progress)),
      m_done(std::move(done)), m_hasher(dbx_hasher_new()) {
    QMetaObject::invokeMethod(this, &WFCopyCheck::step, Qt::QueuedConnection);
}

WFCopyCheck::~WFCopyCheck() {
    dbx_hasher_free(m_hasher);
}

void WFCopyCheck::cancel() {
    m_ended = true;
    m_file.close();
    deleteLater();
}

void WFCopyCheck::step() {
    if (m_ended)
        return;
    if (!m_hasher || (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))) {
        answer(false);
        return;
    }
    // One block of the service's hash per turn: the digest work of a turn
    // stays short whatever the file's size.
    if (m_block.isEmpty())
        m_block.resize(DBX_HASH_BLOCK_SIZE);
    const qint64 n = m_file.read(m_block.data(), m_block.size());
    if (n < 0) {
        answer(false);
        return;
    }
    if (n > 0) {
        dbx_hasher_update(m_hasher, m_block.constData(), uint32_t(n));
        m_read += n;
        if (m_progress)
            m_progress(m_read, m_file.size());
        QMetaObject::invokeMethod(this, &WFCopyCheck::step, Qt::QueuedConnection);
        return;
    }
    char hex[DBX_HASH_HEX_SIZE];
    answer(dbx_hasher_final(m_hasher, hex) == 0 && m_expected == QLatin1String(hex));
}

void WFCopyCheck::answer(bool same) {
    m_ended = true;
    m_file.close();
    deleteLater();
    if (m_done)
        m_done(same);
}
