#include "worker/WFThumbnailCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary files start with this; no picture's name does.
constexpr char kTempPrefix[] = ".part-";
constexpr int kNameLength = 64;

// Made so, whatever the umask: a mask only ever takes bits away, and these
// hold the owner's alone.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

bool isPictureName(const char *name) {
    int n = 0;
    for (; name[n]; n++) {
        const char c = name[n];
        if (n >= kNameLength || !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return n == kNameLength;
}

bool writeAll(int fd, const char *data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAll(int fd, qint64 size) {
    QByteArray out(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out.data() + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QByteArray();
        done += n;
    }
    return out;
}

// A picture found in the folder when the cache is made.
struct Found {
    QString name;
    qint64 bytes;
    struct timespec used;
};

bool usedEarlier(const Found &a, const Found &b) {
    if (a.used.tv_sec != b.used.tv_sec)
        return a.used.tv_sec < b.used.tv_sec;
    if (a.used.tv_nsec != b.used.tv_nsec)
        return a.used.tv_nsec < b.used.tv_nsec;
    return a.name < b.name;
}

} // namespace

// A write's turn at the folder: none begins while clear() runs, and
// clear() waits for those under way.
class WFThumbnailCache::WriteTurn {
public:
    WriteTurn(WFThumbnailCache &cache, quint64 generation) : m_cache(cache) {
        std::unique_lock<std::mutex> lock(m_cache.m_turns);
        m_cache.m_turnEnded.wait(lock, [this] { return !m_cache.m_clearing; });
        m_granted = generation == m_cache.m_generation.load();
        if (m_granted)
            m_cache.m_writing++;
    }
    ~WriteTurn() {
        if (!m_granted)
            return;
        const std::lock_guard<std::mutex> lock(m_cache.m_turns);
        m_cache.m_writing--;
        m_cache.m_turnEnded.notify_all();
    }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;
    // False for a generation that clear() has ended.
    bool granted() const { return m_granted; }

private:
    WFThumbnailCache &m_cache;
    bool m_granted = false;
};

bool WFThumbnailKey::isValid() const {
    return !id.isEmpty() && !rev.isEmpty() && !size.isEmpty() && !format.isEmpty();
}

size_t qHash(const WFThumbnailKey &key, size_t seed) {
    return qHashMulti(seed, key.id, key.rev, key.size, key.format);
}

QString WFDefaultThumbnailFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("thumbnails"));
}

WFThumbnailCache::WFThumbnailCache(const QString &folder, qint64 limit)
    : m_folder(folder), m_limit(limit) {
    load();
}

QString WFThumbnailCache::fileNameOf(const WFThumbnailKey &key) {
    // Each part with its length before it: no two keys give the same text,
    // whatever their parts hold.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("wrenfold thumbnail 1"));
    for (const QString *part : {&key.id, &key.rev, &key.size, &key.format}) {
        const QByteArray utf8 = part->toUtf8();
        const QByteArray length = QByteArray::number(utf8.size()) + ':';
        hash.addData(length);
        hash.addData(utf8);
    }
    return QString::fromLatin1(hash.result().toHex());
}

void WFThumbnailCache::load() {
    const QByteArray path = QFile::encodeName(m_folder);
    DIR *dir = opendir(path.constData());
    if (!dir)
        return; // no folder yet: nothing cached
    const int fd = dirfd(dir);
    std::vector<Found> found;
    while (const dirent *e = readdir(dir)) {
        if (strncmp(e->d_name, kTempPrefix, sizeof(kTempPrefix) - 1) == 0) {
            // Left by a write that never finished.
            (void)unlinkat(fd, e->d_name, 0);
            continue;
        }
        struct stat sb;
        if (!isPictureName(e->d_name) || fstatat(fd, e->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(sb.st_mode))
            continue;
        found.push_back({QString::fromLatin1(e->d_name), sb.st_size, sb.st_mtim});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), usedEarlier);
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const Found &f : found)
        insertLocked(f.name, f.bytes);
    evictLocked(QString());
}

bool WFThumbnailCache::makeFolder() const {
    struct stat sb;
    if (stat(QFile::encodeName(m_folder).constData(), &sb) == 0)
        return S_ISDIR(sb.st_mode);
    // Every folder on the way that is missing is made private, not only the
    // last one: the cache location itself may not exist yet.
    const QStringList parts = QDir::cleanPath(m_folder).split(QLatin1Char('/'));
    QString path;
    for (int i = 0; i < parts.size(); i++) {
        path += (i > 0 ? QStringLiteral("/") : QString()) + parts[i];
        if (path.isEmpty())
            continue; // the root of an absolute path
        const QByteArray native = QFile::encodeName(path);
        if (mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    return stat(QFile::encodeName(m_folder).constData(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

QString WFThumbnailCache::tempFileIn() const {
    const quint64 random = QRandomGenerator::system()->generate64();
    return m_folder + QLatin1Char('/') + QLatin1String(kTempPrefix) + QString::number(random, 36);
}

int WFThumbnailCache::count() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_items.size());
}

qint64 WFThumbnailCache::bytes() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes;
}

bool WFThumbnailCache::contains(const WFThumbnailKey &key) const {
    if (!key.isValid())
        return false;
    const QString name = fileNameOf(key);
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_items.contains(name);
}

QByteArray WFThumbnailCache::read(const WFThumbnailKey &key) {
    if (!key.isValid())
        return QByteArray();
    const QString name = fileNameOf(key);
    qint64 expected = 0;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_items.find(name);
        if (it == m_items.end())
            return QByteArray();
        expected = it->bytes;
        m_uses.splice(m_uses.end(), m_uses, it->use);
    }
    // Outside the lock: a write or an eviction meanwhile replaces or removes
    // the name, never the file already open.
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + name);
    QByteArray bytes;
    const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat sb;
    if (fd >= 0 && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size == expected) {
        bytes = readAll(fd, expected);
        // The file's time is its last use, for the order after a restart.
        (void)futimens(fd, nullptr);
    }
    if (fd >= 0)
        (void)close(fd);
    if (bytes.isEmpty()) {
        // Gone, or not the picture that was written: forgotten, and not
        // found again at the next start. A picture written meanwhile under
        // the name (of another length) stays.
        const std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_items.find(name);
        if (it != m_items.end() && it->bytes == expected) {
            (void)unlink(path.constData());
            forgetLocked(name);
        }
    }
    return bytes;
}

bool WFThumbnailCache::write(const WFThumbnailKey &key, const QByteArray &bytes,
                             quint64 generation) {
    if (!key.isValid() || bytes.isEmpty() || bytes.size() > m_limit)
        return false;
    const WriteTurn turn(*this, generation);
    if (!turn.granted() || !makeFolder())
        return false;
    const QString temp = tempFileIn();
    const QByteArray tempPath = QFile::encodeName(temp);
    const int fd =
        open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return false;
    // On disk before it takes its name: a crash must never leave a short
    // picture under a real one.
    bool ok = writeAll(fd, bytes.constData(), bytes.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    const QString name = fileNameOf(key);
    if (ok) {
        // The rename and the index change together, so that a reader never
        // finds the name indexed with another picture's length.
        const std::lock_guard<std::mutex> lock(m_lock);
        const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + name);
        ok = rename(tempPath.constData(), path.constData()) == 0;
        if (ok) {
            forgetLocked(name);
            insertLocked(name, bytes.size());
            evictLocked(name);
        }
    }
    if (!ok)
        (void)unlink(tempPath.constData());
    return ok;
}

bool WFThumbnailCache::clear() {
    std::unique_lock<std::mutex> turns(m_turns);
    m_turnEnded.wait(turns, [this] { return !m_clearing; });
    m_clearing = true;
    m_turnEnded.wait(turns, [this] { return m_writing == 0; });
    m_generation.fetch_add(1);
    const bool gone = removeAll();
    m_clearing = false;
    m_turnEnded.notify_all();
    return gone;
}

bool WFThumbnailCache::removeAll() {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_items.clear();
    m_uses.clear();
    m_bytes = 0;
    // Symbolic links in it are removed, not followed.
    (void)QDir(m_folder).removeRecursively();
    return !QFileInfo::exists(m_folder);
}

void WFThumbnailCache::insertLocked(const QString &name, qint64 bytes) {
    m_uses.push_back(name);
    m_items.insert(name, Item{bytes, std::prev(m_uses.end())});
    m_bytes += bytes;
}

void WFThumbnailCache::forgetLocked(const QString &name) {
    auto it = m_items.find(name);
    if (it == m_items.end())
        return;
    m_bytes -= it->bytes;
    m_uses.erase(it->use);
    m_items.erase(it);
}

void WFThumbnailCache::evictLocked(const QString &keep) {
    while (m_bytes > m_limit && !m_uses.empty()) {
        const QString oldest = m_uses.front();
        if (oldest == keep)
            break; // never the picture just written (it fits on its own)
        const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + oldest);
        (void)unlink(path.constData());
        forgetLocked(oldest);
    }
}
