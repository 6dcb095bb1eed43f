// The cache folder of opened files on its own: slots named by a hash of the
// path, a copy found again only at its revision and size, nothing taken from
// outside the slot, private modes, pruning of the least recently used, the
// check of a copy's bytes, and where the folder is.
#include "ui/WFOpenCache.h"

#include "client/dbx_hash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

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

// The service's content hash of bytes.
QString hashOf(const QByteArray &bytes) {
    dbx_hasher *h = dbx_hasher_new();
    dbx_hasher_update(h, bytes.constData(), uint32_t(bytes.size()));
    char hex[DBX_HASH_HEX_SIZE] = "";
    const int rc = dbx_hasher_final(h, hex);
    dbx_hasher_free(h);
    return rc == 0 ? QString::fromLatin1(hex) : QString();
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
    void copyNeedsItsRecordedHash();
    void checkReadsTheBytesOnDisk_data();
    void checkReadsTheBytesOnDisk();
    void cancelledCheckAnswersNothing();
    void clearRemovesTheFolder();
    void defaultFolderIsWrenfoldOpenInTheCache();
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
    const QString copy = cache.finish(v1, hashOf("hello"));
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("report.txt"));
    QCOMPARE(cache.cachedCopy(v1), copy);
    QVERIFY(cache.cachedCopy(file("/Docs/report.txt", "015a2", 5)).isEmpty());
    QVERIFY(cache.cachedCopy(file("/Docs/report.txt", "015a1", 6)).isEmpty());
    QVERIFY(cache.cachedCopy(file("/Docs/report.txt", "", 5)).isEmpty());
    // A new revision empties the slot first.
    const WFEntry v2 = file("/Docs/report.txt", "015a2", 3);
    QVERIFY(download(cache, v2, "new"));
    QVERIFY(cache.cachedCopy(v1).isEmpty());
    QCOMPARE(cache.finish(v2, hashOf("new")), copy);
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
    QVERIFY(cache.finish(entry, hashOf("secret")).isEmpty());
    QVERIFY(cache.cachedCopy(entry).isEmpty());
    // Nor is a folder left with two files (an interrupted run).
    QVERIFY(download(cache, entry, "abcdef"));
    QFile other(QDir(folder).filePath(QStringLiteral("y.txt")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QVERIFY(cache.finish(entry, hashOf("abcdef")).isEmpty());
    // The hidden temporary file of a download is ignored.
    QVERIFY(download(cache, entry, "abcdef"));
    QFile part(QDir(folder).filePath(QStringLiteral(".wfdpart-abc123")));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.close();
    QVERIFY(!cache.finish(entry, hashOf("abcdef")).isEmpty());
}

void TestOpenCache::privateModes() {
    QTemporaryDir dir;
    WFOpenCache cache(dir.filePath(QStringLiteral("open")), 1000);
    const WFEntry entry = file("/p.txt", "1", 2);
    QVERIFY(download(cache, entry, "pp"));
    const QString copy = cache.finish(entry, hashOf("pp"));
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
    QCOMPARE(cache.finish(next, hashOf("ppp")), copy);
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
        QVERIFY(!cache.finish(e, hashOf("123456")).isEmpty());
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

void TestOpenCache::copyNeedsItsRecordedHash() {
    QTemporaryDir dir;
    WFOpenCache cache(dir.filePath(QStringLiteral("open")), 1000);
    const WFEntry entry = file("/h.txt", "1", 5);
    QVERIFY(download(cache, entry, "hello"));
    const QString copy = cache.finish(entry, hashOf("hello"));
    QString hash;
    QCOMPARE(cache.cachedCopy(entry, &hash), copy);
    QCOMPARE(hash, hashOf("hello"));
    // A slot whose hash is missing (or cut) cannot be checked: no hit.
    QFile record(cache.slotOf(entry) + QStringLiteral("/hash"));
    QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(record.write(hashOf("hello").left(20).toLatin1()), qint64(20));
    record.close();
    QVERIFY(cache.cachedCopy(entry).isEmpty());
    QVERIFY(QFile::remove(record.fileName()));
    QVERIFY(cache.cachedCopy(entry).isEmpty());
}

void TestOpenCache::checkReadsTheBytesOnDisk_data() {
    QTest::addColumn<QByteArray>("recorded"); // the bytes the download was verified as
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<bool>("missing"); // no file at all
    QTest::addColumn<bool>("same");
    const QByteArray big = QByteArray(DBX_HASH_BLOCK_SIZE + 1, 'b');
    QByteArray bigChanged = big;
    bigChanged[DBX_HASH_BLOCK_SIZE] = 'c';
    QTest::newRow("intact") << QByteArray("hello") << QByteArray("hello") << false << true;
    QTest::newRow("changed, same size")
        << QByteArray("hello") << QByteArray("jello") << false << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false << true;
    QTest::newRow("over one block, intact") << big << big << false << true;
    QTest::newRow("over one block, last byte changed") << big << bigChanged << false << false;
    QTest::newRow("gone") << QByteArray("hello") << QByteArray() << true << false;
}

void TestOpenCache::checkReadsTheBytesOnDisk() {
    QFETCH(QByteArray, recorded);
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, missing);
    QFETCH(bool, same);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.bin"));
    if (!missing) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(onDisk), qint64(onDisk.size()));
    }
    std::optional<bool> answer;
    int answers = 0;
    QList<qint64> progress;
    QPointer<WFCopyCheck> check = new WFCopyCheck(
        path, hashOf(recorded), [&progress](qint64 done, qint64) { progress.append(done); },
        [&](bool result) {
            answer = result;
            ++answers;
        });
    // Nothing is read before the loop turns.
    QVERIFY(!answer);
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, same);
    QTRY_VERIFY(!check); // it went by itself
    QCOMPARE(answers, 1);
    // One block per turn of the loop.
    if (!missing && onDisk.size() > DBX_HASH_BLOCK_SIZE)
        QCOMPARE(progress, (QList<qint64>{DBX_HASH_BLOCK_SIZE, qint64(onDisk.size())}));
}

void TestOpenCache::cancelledCheckAnswersNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.bin"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(QByteArray(3 * DBX_HASH_BLOCK_SIZE, 'x')), qint64(3 * DBX_HASH_BLOCK_SIZE));
    f.close();
    int answers = 0, steps = 0;
    QPointer<WFCopyCheck> check = new WFCopyCheck(
        path, QString(), [&](qint64, qint64) { ++steps; }, [&](bool) { ++answers; });
    QTRY_COMPARE(steps, 1);
    check->cancel();
    QTRY_VERIFY(!check);
    QCoreApplication::processEvents();
    QCOMPARE(steps, 1);
    QCOMPARE(answers, 0);
}

void TestOpenCache::clearRemovesTheFolder() {
    QTemporaryDir dir;
    WFOpenCache cache(dir.filePath(QStringLiteral("open")), 1000);
    const WFEntry entry = file("/c.txt", "1", 1);
    QVERIFY(download(cache, entry, "c"));
    QVERIFY(!cache.finish(entry, hashOf("c")).isEmpty());
    QVERIFY(cache.clear());
    QVERIFY(!QFileInfo::exists(cache.folder()));
    QVERIFY(cache.cachedCopy(entry).isEmpty());
    // An empty cache clears too.
    QVERIFY(cache.clear());
}

void TestOpenCache::defaultFolderIsWrenfoldOpenInTheCache() {
    QTemporaryDir dir;
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
    // The names the program runs under.
    QCoreApplication::setOrganizationName(QStringLiteral("Wrenfold"));
    QCoreApplication::setApplicationName(QStringLiteral("Wrenfold"));
    const QString folder = WFDefaultOpenCacheFolder();
    if (wasSet)
        qputenv("XDG_CACHE_HOME", before);
    else
        qunsetenv("XDG_CACHE_HOME");
    QCOMPARE(folder, dir.filePath(QStringLiteral("Wrenfold/open")));
}

QTEST_GUILESS_MAIN(TestOpenCache)
#include "tst_opencache.moc"
