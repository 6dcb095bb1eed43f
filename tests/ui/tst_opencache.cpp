// The cache folder of opened files on its own: slots named by a hash of the
// path, a copy found again only at its revision and size, nothing taken from
// outside the slot, private modes, and pruning of the least recently used.
#include "ui/WFOpenCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

WFEntry file(const char *path, const char *rev, double size) {
    const QByteArray p(path);
    const QByteArray name = p.mid(p.lastIndexOf('/') + 1);
    WFEntryRecord r;
    r.name = name.constData();
    r.pathDisplay = p.constData();
    r.rev = rev;
    r.size = size;
    return WFEntry::fromRecord(r);
}

// What a verified download leaves in the slot's folder.
bool download(const WFOpenCache &cache, const WFEntry &entry, const QByteArray &bytes) {
    const QString folder = cache.prepare(entry);
    if (folder.isEmpty())
        return false;
    QFile f(QDir(folder).filePath(entry.name()));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void setUsed(const WFOpenCache &cache, const WFEntry &entry, const QDateTime &when) {
    QFile rev(cache.slotOf(entry) + QStringLiteral("/rev"));
    QVERIFY(rev.open(QIODevice::ReadWrite));
    QVERIFY(rev.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

class TestOpenCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slotsAreHashesOfThePath();
    void copyFoundOnlyAtItsRevisionAndSize();
    void nothingFromOutsideTheSlot();
    void privateModes();
    void pruneRemovesTheLeastRecentlyUsed();
};

void TestOpenCache::slotsAreHashesOfThePath() {
    QTemporaryDir dir;
    WFOpenCache cache(dir.path(), 1000);
    const QString slot = cache.slotOf(file("/Docs/../../etc/passwd", "1", 1));
    // No name of the service becomes part of a path here.
    QCOMPARE(QFileInfo(slot).absolutePath(), QDir(dir.path()).absolutePath());
    QVERIFY(!slot.contains(QLatin1String("passwd")));
    QCOMPARE(QFileInfo(slot).fileName().size(), 32);
    // The service's paths ignore case: one slot per item.
    QCOMPARE(cache.slotOf(file("/Docs/Report.PDF", "1", 1)),
             cache.slotOf(file("/docs/report.pdf", "2", 1)));
    QVERIFY(cache.slotOf(file("/Docs/a.txt", "1", 1)) != cache.slotOf(file("/Docs/b.txt", "1", 1)));
}

void TestOpenCache::copyFoundOnlyAtItsRevisionAndSize() {
    QTemporaryDir dir;
    WFOpenCache cache(dir.filePath(QStringLiteral("open")), 1000);
    const WFEntry v1 = file("/Docs/report.txt", "015a1", 5);
    QVERIFY(cache.cachedCopy(v1).isEmpty());
    QVERIFY(download(cache, v1, "hello"));
    // Not before the download is finished (its revision recorded).
    QVERIFY(cache.cachedCopy(v1).isEmpty());
    const QString copy = cache.finish(v1);
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("report.txt"));
    QCOMPARE(cache.cachedCopy(v1), copy);
    QVERIFY(cache.cachedCopy(file("/Docs/report.txt", "015a2", 5)).isEmpty());
    QVERIFY(cache.cachedCopy(file("/Docs/report.txt", "015a1", 6)).isEmpty());
    QVERIFY(cache.cachedCopy(file("/Docs/report.txt", "", 5)).isEmpty());
    // A new revision empties the slot first.
    const WFEntry v2 = file("/Docs/report.txt", "015a2", 3);
    QVERIFY(download(cache, v2, "new"));
    QVERIFY(cache.cachedCopy(v1).isEmpty());
    QCOMPARE(cache.finish(v2), copy);
    QCOMPARE(cache.cachedCopy(v2), copy);
    QCOMPARE(cache.size(), qint64(3));
}

void TestOpenCache::nothingFromOutsideTheSlot() {
    QTemporaryDir dir;
    WFOpenCache cache(dir.filePath(QStringLiteral("open")), 1000);
    const WFEntry entry = file("/x.txt", "1", 6);
    // A link in the slot's folder to a file elsewhere is not a copy.
    const QString folder = cache.prepare(entry);
    QVERIFY(!folder.isEmpty());
    QFile outside(dir.filePath(QStringLiteral("secret.txt")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    QCOMPARE(outside.write("secret"), qint64(6));
    outside.close();
    QVERIFY(QFile::link(outside.fileName(), QDir(folder).filePath(QStringLiteral("x.txt"))));
    QVERIFY(cache.finish(entry).isEmpty());
    QVERIFY(cache.cachedCopy(entry).isEmpty());
    // Nor is a folder left with two files (an interrupted run).
    QVERIFY(download(cache, entry, "abcdef"));
    QFile other(QDir(folder).filePath(QStringLiteral("y.txt")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QVERIFY(cache.finish(entry).isEmpty());
    // The hidden temporary file of a download is ignored.
    QVERIFY(download(cache, entry, "abcdef"));
    QFile part(QDir(folder).filePath(QStringLiteral(".wfdpart-abc123")));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.close();
    QVERIFY(!cache.finish(entry).isEmpty());
}

void TestOpenCache::privateModes() {
    QTemporaryDir dir;
    WFOpenCache cache(dir.filePath(QStringLiteral("open")), 1000);
    const WFEntry entry = file("/p.txt", "1", 2);
    QVERIFY(download(cache, entry, "pp"));
    const QString copy = cache.finish(entry);
    const QFile::Permissions folder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (const QString &path : {cache.folder(), cache.slotOf(entry)}) {
        QCOMPARE(QFile::permissions(path) & folder, folder);
        QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
    }
    QCOMPARE(QFile::permissions(copy) & others, QFile::Permissions());
    // Read-only and never executable: edits would never reach the account.
    QCOMPARE(QFile::permissions(copy) & (QFile::WriteOwner | QFile::ExeOwner),
             QFile::Permissions());
    QVERIFY(QFile::permissions(copy) & QFile::ReadOwner);
    // A new revision replaces the read-only copy.
    const WFEntry next = file("/p.txt", "2", 3);
    QVERIFY(download(cache, next, "ppp"));
    QCOMPARE(cache.finish(next), copy);
}

void TestOpenCache::pruneRemovesTheLeastRecentlyUsed() {
    QTemporaryDir dir;
    WFOpenCache cache(dir.filePath(QStringLiteral("open")), 12);
    const WFEntry a = file("/a.bin", "1", 6), b = file("/b.bin", "1", 6),
                  c = file("/c.bin", "1", 6);
    const QDateTime now = QDateTime::currentDateTime();
    int age = 3;
    for (const WFEntry &e : {a, b, c}) {
        QVERIFY(download(cache, e, "123456"));
        QVERIFY(!cache.finish(e).isEmpty());
        setUsed(cache, e, now.addSecs(-60 * age--));
    }
    QCOMPARE(cache.size(), qint64(18));
    // Opening a again makes it the most recent; b is then the oldest, and
    // removing it is enough.
    QVERIFY(!cache.cachedCopy(a).isEmpty());
    cache.prune(cache.slotOf(c));
    QCOMPARE(cache.size(), qint64(12));
    QVERIFY(cache.cachedCopy(b).isEmpty());
    QVERIFY(!QFileInfo::exists(cache.slotOf(b)));
    QVERIFY(!cache.cachedCopy(a).isEmpty());
    QVERIFY(!cache.cachedCopy(c).isEmpty());
    // The slot just opened stays, however large.
    WFOpenCache tiny(cache.folder(), 1);
    tiny.prune(cache.slotOf(c));
    QVERIFY(!tiny.cachedCopy(c).isEmpty());
    QCOMPARE(tiny.size(), qint64(6));
}

QTEST_GUILESS_MAIN(TestOpenCache)
#include "tst_opencache.moc"
