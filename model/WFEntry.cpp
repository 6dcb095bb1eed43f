#include "model/WFEntry.h"

#include "model/WFText.h"

#include <QAnyStringView>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The kind cache: one per process, never emptied. Entries are normally built
// on the worker thread only, but the mutex keeps the cache sound when a
// test or the window side builds entries as well; uncontended it costs a few
// nanoseconds per entry.
struct KindCache {
    QMutex lock;
    QHash<QString, QString> kinds;
    QString folder;  // the text of "kind.folder", looked up on first use
    QString deleted; // the text of "kind.deleted", likewise
    WFKindSource source = nullptr;
};

KindCache &kindCache() {
    static KindCache cache;
    return cache;
}

// Every folder entry shares one copy of the folder kind, as files share the
// kind of their extension, instead of a translation lookup per entry.
QString folderKind() {
    KindCache &cache = kindCache();
    QMutexLocker locker(&cache.lock);
    if (cache.folder.isNull())
        cache.folder = WFText("kind.folder");
    return cache.folder;
}

// A removed item has no kind of its own at the service: its kind says that
// it is gone.
QString deletedKind() {
    KindCache &cache = kindCache();
    QMutexLocker locker(&cache.lock);
    if (cache.deleted.isNull())
        //% "Deleted"
        cache.deleted = WFText("kind.deleted");
    return cache.deleted;
}

QString systemKind(const QString &ext) {
    // Probe with a made-up name: the whole file name would let the database
    // match on names ("Makefile") or on double extensions ("a.tar.gz").
    static const QMimeDatabase db;
    const QMimeType type =
        db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QString();
    return type.comment();
}

QString extensionOf(QStringView name) {
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return QString();
    return name.mid(dot + 1).toString();
}

// One decimal integer as "%d" reads it (leading white space, an optional
// sign), refused when it does not fit an int: the text comes from the
// service, and an out-of-range "%d" conversion is undefined behaviour.
bool readInt(const char *&p, int *out) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = int(v);
    p = end;
    return true;
}

bool readLiteral(const char *&p, char c) {
    if (*p != c)
        return false;
    ++p;
    return true;
}

// The pattern "%d-%d-%dT%d:%d:%d"; anything after the seconds is ignored.
bool parseModified(const char *text, qint64 *outSecs) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char *p = text;
    if (!readInt(p, &year) || !readLiteral(p, '-') || !readInt(p, &month) || !readLiteral(p, '-') ||
        !readInt(p, &day) || !readLiteral(p, 'T') || !readInt(p, &hour) || !readLiteral(p, ':') ||
        !readInt(p, &minute) || !readLiteral(p, ':') || !readInt(p, &second))
        return false;
    if (year < INT_MIN + 1900)
        return false;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    *outSecs = static_cast<qint64>(timegm(&tm));
    return true;
}

} // namespace

QString WFKindForExtension(const QString &extension) {
    const QString key = extension.toLower();
    KindCache &cache = kindCache();
    QMutexLocker locker(&cache.lock);
    auto it = cache.kinds.constFind(key);
    if (it != cache.kinds.constEnd())
        return it.value();
    QString kind;
    if (!key.isEmpty())
        kind = cache.source ? cache.source(key) : systemKind(key);
    if (kind.isEmpty())
        kind = WFText("kind.file");
    cache.kinds.insert(key, kind);
    return kind;
}

void WFSetKindSourceForTesting(WFKindSource source) {
    KindCache &cache = kindCache();
    QMutexLocker locker(&cache.lock);
    cache.source = source;
}

WFEntry WFEntry::fromRecord(const WFEntryRecord &record) {
    QString unused;
    return fromRecord(record, unused);
}

WFEntry WFEntry::fromRecord(const WFEntryRecord &record, QString &sharedParent) {
    WFEntry e;
    e.m_folder = record.folder && !record.deleted;
    e.m_deleted = record.deleted;
    e.m_name = QString::fromUtf8(record.name ? record.name : "");
    e.m_size = record.size;
    if (record.rev)
        e.m_rev = QString::fromUtf8(record.rev);
    if (record.pathLower)
        e.m_pathLower = QString::fromUtf8(record.pathLower);
    if (record.id)
        e.m_id = QString::fromUtf8(record.id);
    if (record.serverModified)
        e.m_hasModified = parseModified(record.serverModified, &e.m_modifiedSecs);
    if (record.clientModified)
        e.m_hasClientModified = parseModified(record.clientModified, &e.m_clientModifiedSecs);
    if (record.pathDisplay) {
        // Most paths are the folder's path, "/" and the name: keep only the
        // folder part, shared with the previous entry when it is the same.
        const size_t pathLen = std::strlen(record.pathDisplay);
        const size_t nameLen = record.name ? std::strlen(record.name) : 0;
        if (nameLen > 0 && pathLen > nameLen && record.pathDisplay[pathLen - nameLen - 1] == '/' &&
            std::memcmp(record.pathDisplay + pathLen - nameLen, record.name, nameLen) == 0) {
            const QUtf8StringView parent(record.pathDisplay,
                                         static_cast<qsizetype>(pathLen - nameLen - 1));
            if (sharedParent.isNull() || !QAnyStringView::equal(sharedParent, parent))
                sharedParent = parent.toString();
            e.m_pathHead = sharedParent;
            e.m_pathIsWhole = false;
        } else {
            e.m_pathHead = QString::fromUtf8(record.pathDisplay);
        }
    }
    if (e.m_deleted)
        e.m_kind = deletedKind();
    else
        e.m_kind = e.m_folder ? folderKind() : WFKindForExtension(extensionOf(e.m_name));
    return e;
}

QString WFEntry::path() const {
    if (m_pathIsWhole)
        return m_pathHead;
    return m_pathHead + u'/' + m_name;
}

QDateTime WFEntry::modified() const {
    if (!m_hasModified)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(m_modifiedSecs, Qt::UTC);
}

QDateTime WFEntry::shownModified() const {
    if (!hasShownModified())
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(shownModifiedSecs(), Qt::UTC);
}

QString WFEntry::sizeText() const {
    if (m_folder)
        return QStringLiteral("--");
    return WFSizeText(m_size);
}

static inline char16_t foldCase(char16_t c) {
    if (c < 128)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

static inline bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

QString WFMatchKey(QStringView name) {
    const QString decomposed = name.toString().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        // The kana voicing marks change the letter itself, not its accent.
        const bool voicing = c.unicode() == 0x3099 || c.unicode() == 0x309A;
        if (!voicing && (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
                         cat == QChar::Mark_Enclosing))
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

int WFCompareNames(QStringView a, QStringView b) {
    const char16_t *p = a.utf16(), *pe = p + a.size();
    const char16_t *q = b.utf16(), *qe = q + b.size();
    // Names in one folder often share a long prefix: skip the identical
    // characters up to the first digit, whose run must be compared by value.
    while (p < pe && q < qe && *p == *q && !isDigit(*p)) {
        ++p;
        ++q;
    }
    while (p < pe && q < qe) {
        if (isDigit(*p) && isDigit(*q)) {
            // Compare the runs by value: skip leading zeros, then the longer
            // run is larger, then the first differing digit decides.
            while (p < pe && *p == u'0')
                ++p;
            while (q < qe && *q == u'0')
                ++q;
            const char16_t *ps = p, *qs = q;
            while (p < pe && isDigit(*p))
                ++p;
            while (q < qe && isDigit(*q))
                ++q;
            const ptrdiff_t lp = p - ps, lq = q - qs;
            if (lp != lq)
                return lp < lq ? -1 : 1;
            for (ptrdiff_t i = 0; i < lp; ++i)
                if (ps[i] != qs[i])
                    return ps[i] < qs[i] ? -1 : 1;
            continue;
        }
        if (*p != *q) {
            const char16_t x = foldCase(*p), y = foldCase(*q);
            if (x != y)
                return x < y ? -1 : 1;
        }
        ++p;
        ++q;
    }
    if (p < pe)
        return 1;
    if (q < qe)
        return -1;
    return 0;
}

namespace {
enum class SortKey { Name, Size, Modified, Kind, Other };

SortKey sortKeyOf(const QString &key) {
    if (key == u"name")
        return SortKey::Name;
    if (key == u"size")
        return SortKey::Size;
    if (key == u"modified")
        return SortKey::Modified;
    if (key == u"kind")
        return SortKey::Kind;
    return SortKey::Other;
}

// What the comparator reads of one entry, packed together. For a sort the
// name is turned into a byte key once, so that each comparison is a memcmp:
// letters case-folded, each digit run as a marker in the digits' place, its
// significant length and its significant digits, every unit big-endian.
// Comparing two keys bytewise (shorter first on a common prefix) orders
// exactly as WFCompareNames does: a digit meets a non-digit as any digit
// would, and two runs meet by length, then by digits.
struct SortItem {
    const WFEntry *entry;
    size_t keyOffset;
    size_t keyLen;
    double size;
    qint64 modified;
    bool hasModified;
    bool folder;
};

void appendUnit(std::vector<unsigned char> &key, char16_t u) {
    key.push_back(static_cast<unsigned char>(u >> 8));
    key.push_back(static_cast<unsigned char>(u & 0xff));
}

void appendNameKey(std::vector<unsigned char> &key, QStringView name) {
    const char16_t *p = name.utf16(), *pe = p + name.size();
    while (p < pe) {
        if (!isDigit(*p)) {
            appendUnit(key, foldCase(*p));
            ++p;
            continue;
        }
        while (p < pe && *p == u'0')
            ++p;
        const char16_t *start = p;
        while (p < pe && isDigit(*p))
            ++p;
        appendUnit(key, u'0');
        appendUnit(key, char16_t(p - start));
        for (const char16_t *d = start; d < p; ++d)
            appendUnit(key, *d);
    }
}

template <class T> int threeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareKeys(const unsigned char *keys, const SortItem &a, const SortItem &b) {
    const size_t common = std::min(a.keyLen, b.keyLen);
    if (common > 0) {
        const int r = std::memcmp(keys + a.keyOffset, keys + b.keyOffset, common);
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    return threeWay(a.keyLen, b.keyLen);
}

int compareItems(const unsigned char *keys, const SortItem &a, const SortItem &b, SortKey key,
                 bool ascending) {
    if (a.folder != b.folder)
        return a.folder ? -1 : 1;
    int r = 0;
    switch (key) {
    case SortKey::Size:
        r = threeWay(a.size, b.size);
        break;
    case SortKey::Modified:
        if (a.hasModified && b.hasModified)
            r = threeWay(a.modified, b.modified);
        break;
    case SortKey::Kind:
        r = threeWay(QString::compare(a.entry->kind(), b.entry->kind(), Qt::CaseSensitive), 0);
        break;
    case SortKey::Name:
    case SortKey::Other:
        break;
    }
    if (r != 0)
        return ascending ? r : -r;
    r = compareKeys(keys, a, b);
    // The name order turns round only when the names are the sort key; as
    // the tie-break of another key it stays A to Z.
    return (key == SortKey::Name && !ascending) ? -r : r;
}
} // namespace

int WFCompareEntries(const WFEntry &a, const WFEntry &b, const QString &key, bool ascending) {
    const WFEntry *pair[2] = {&a, &b};
    std::vector<unsigned char> keys;
    SortItem items[2];
    for (int i = 0; i < 2; ++i) {
        const WFEntry &e = *pair[i];
        const size_t offset = keys.size();
        appendNameKey(keys, e.nameView());
        items[i] = {&e,
                    offset,
                    keys.size() - offset,
                    e.size(),
                    e.shownModifiedSecs(),
                    e.hasShownModified(),
                    e.isFolder()};
    }
    return compareItems(keys.data(), items[0], items[1], sortKeyOf(key), ascending);
}

void WFSortEntries(WFEntryList &entries, const QString &key, bool ascending) {
    const SortKey k = sortKeyOf(key);
    std::vector<SortItem> items;
    std::vector<unsigned char> keys;
    items.reserve(size_t(entries.size()));
    keys.reserve(size_t(entries.size()) * 64);
    for (const WFEntry &e : entries) {
        const size_t offset = keys.size();
        appendNameKey(keys, e.nameView());
        items.push_back({&e, offset, keys.size() - offset, e.size(), e.shownModifiedSecs(),
                         e.hasShownModified(), e.isFolder()});
    }
    const unsigned char *base = keys.data();
    std::sort(items.begin(), items.end(),
              [base, k, ascending](const SortItem &a, const SortItem &b) {
                  return compareItems(base, a, b, k, ascending) < 0;
              });
    // Move each entry once into its place.
    WFEntryList sorted;
    sorted.reserve(entries.size());
    for (const SortItem &item : items)
        sorted.append(std::move(*const_cast<WFEntry *>(item.entry)));
    entries = std::move(sorted);
}
