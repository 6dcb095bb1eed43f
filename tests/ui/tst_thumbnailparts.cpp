// The thumbnails' and the quick preview's rules on their own: which entries
// get a thumbnail and at what size, what a preview shows of an entry, the
// first bytes of a text read as UTF-8 when the file was cut, and the decoded
// pictures kept within their budget.
#include "ui/WFQuickPreview.h"
#include "ui/WFThumbnails.h"

#include "model/WFText.h"

#include <QApplication>
#include <QTest>

namespace {

// Builds an entry under /Box from a plain record. The defaults describe an ordinary live file, so
// a case overrides just what it is about; a null id or rev stands for an entry that lacks it.
WFEntry entry(const char *name, bool folder = false, const char *id = "id:1",
              const char *rev = "015f1", bool deleted = false) {
    WFEntryRecord r;
    r.name = name;
    // Held in a named local because c_str() has to stay valid until fromRecord() has read the
    // record.
    const std::string path = std::string("/Box/") + name;
    r.pathDisplay = path.c_str();
    r.folder = folder;
    r.deleted = deleted;
    r.id = id;
    // A folder gets no revision, whatever the caller passed.
    r.rev = folder ? nullptr : rev;
    return WFEntry::fromRecord(r);
}

// Filled because a new QPixmap has undefined contents. The budget test counts on four bytes for
// each pixel.
QPixmap picture(int width, int height) {
    QPixmap p(width, height);
    p.fill(Qt::blue);
    return p;
}

} // namespace

class TestThumbnailParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests; if the English strings can't be installed, QTest runs none of
    // them.
    void initTestCase() { QVERIFY(WFInstallStringTable(QLocale(QLocale::English))); }
    void whichEntriesHaveThumbnails();
    void sizesAskedFor();
    void whatAPreviewShows();
    void textOfTheFirstBytes_data();
    void textOfTheFirstBytes();
    void picturesStayWithinTheirBudget();
};

void TestThumbnailParts::whichEntriesHaveThumbnails() {
    // The last suffix decides, in either case, and needs a name before it: "jpg", ".jpg" and
    // "photo.jpg.zip" get nothing. A folder, a deleted entry or one without id or rev is refused
    // even with a picture's name.
    const struct {
        WFEntry e;
        bool has;
    } cases[] = {
        {entry("a.jpg"), true},
        {entry("B.JPEG"), true},
        {entry("c.png"), true},
        {entry("d.gif"), true},
        {entry("e.webp"), true},
        {entry("scan.tif"), true},
        {entry("f.bmp"), true},
        {entry("notes.txt"), false},
        {entry("jpg"), false},
        {entry(".jpg"), false},
        {entry("photo.jpg.zip"), false},
        {entry("Pictures.jpg", true), false},
        {entry("gone.jpg", false, "id:2", "015f1", true), false},
        {entry("noid.jpg", false, nullptr), false},
        {entry("norev.jpg", false, "id:3", nullptr), false},
    };
    // QVERIFY2 leaves the function at the first mismatch, so the message names the entry that
    // failed.
    for (const auto &c : cases)
        QVERIFY2(WFHasThumbnail(c.e) == c.has, qPrintable(c.e.name()));
}

void TestThumbnailParts::sizesAskedFor() {
    // The size is rounded up to the next tag: 32 still fits w32h32, 33 needs w64h64. Past 256 the
    // largest tag here is the answer.
    const struct {
        int pixels;
        const char *tag;
    } cases[] = {{1, "w32h32"},     {32, "w32h32"},    {33, "w64h64"},   {80, "w128h128"},
                 {128, "w128h128"}, {160, "w256h256"}, {999, "w256h256"}};
    for (const auto &c : cases)
        QCOMPARE(WFThumbnailSizeFor(c.pixels), QLatin1String(c.tag));
}

void TestThumbnailParts::whatAPreviewShows() {
    const struct {
        WFEntry e;
        WFPreviewKind kind;
    } cases[] = {
        {entry("a.jpg"), WFPreviewKind::Picture},
        {entry("b.png"), WFPreviewKind::Picture},
        {entry("notes.txt"), WFPreviewKind::Text},
        {entry("main.cpp"), WFPreviewKind::Text},
        {entry("table.csv"), WFPreviewKind::Text},
        {entry("archive.zip"), WFPreviewKind::Other},
        {entry("movie.mp4"), WFPreviewKind::Other},
        {entry("Folder.txt", true), WFPreviewKind::Other},
        {entry("gone.txt", false, "id:2", "015f1", true), WFPreviewKind::Other},
    };
    for (const auto &c : cases)
        QVERIFY2(WFPreviewKindOf(c.e) == c.kind, qPrintable(c.e.name()));
}

// Each row feeds one run of textOfTheFirstBytes(), which fetches the columns by these names and
// types. An unfinished character at the end is dropped when the file was cut and replaced when it
// was not.
void TestThumbnailParts::textOfTheFirstBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("text");
    const QString r = QString(QChar::ReplacementCharacter);
    QTest::newRow("plain") << QByteArray("abc") << true << QStringLiteral("abc");
    // Given as hex because in a literal the "b" after \xff would be read as another hex digit.
    QTest::newRow("not UTF-8 inside")
        << QByteArray::fromHex("61ff62") << false << QStringLiteral("a") + r + QStringLiteral("b");
    QTest::newRow("cut in a two-byte character")
        << QByteArray("ab\xc3") << true << QStringLiteral("ab");
    // 0xe3 announces three bytes and two are there; both go, leaving no replacement character.
    QTest::newRow("cut in a three-byte character")
        << QByteArray("a\xe3\x81") << true << QStringLiteral("a");
    QTest::newRow("cut in a four-byte character")
        << QByteArray("a\xf0\x9f\x98") << true << QStringLiteral("a");
    QTest::newRow("cut after a whole character")
        << QByteArray("a\xe3\x81\x82") << true << QStringLiteral("a") + QChar(0x3042);
    // The same bytes as in the two-byte row, but nothing was cut off, so the damage has to show.
    QTest::newRow("a whole file that ends badly")
        << QByteArray("ab\xc3") << false << QStringLiteral("ab") + r;
    // 0x80 begins no character, so the cut can't explain it and it is replaced.
    QTest::newRow("a stray continuation at the cut")
        << QByteArray("a\x80") << true << QStringLiteral("a") + r;
    QTest::newRow("nothing") << QByteArray() << true << QString();
}

void TestThumbnailParts::textOfTheFirstBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cut);
    QFETCH(QString, text);
    QCOMPARE(WFPreviewText(bytes, cut), text);
}

void TestThumbnailParts::picturesStayWithinTheirBudget() {
    // 10 by 10 pictures are 400 bytes each: three fit in 1,200.
    WFThumbnailPictures pictures(1200);
    pictures.insert(QStringLiteral("id:a"), QStringLiteral("1"), picture(10, 10));
    pictures.insert(QStringLiteral("id:b"), QStringLiteral("1"), picture(10, 10));
    pictures.insert(QStringLiteral("id:c"), QStringLiteral("1"), picture(10, 10));
    QCOMPARE(pictures.count(), 3);
    QCOMPARE(pictures.bytes(), 1200);
    // Another revision is another picture.
    QVERIFY(!pictures.find(QStringLiteral("id:a"), QStringLiteral("1")).isNull());
    QVERIFY(pictures.find(QStringLiteral("id:a"), QStringLiteral("2")).isNull());
    // The one on screen stays; the least recently used goes.
    pictures.touch(QStringLiteral("id:a"));
    // A fourth picture would make 1,600 bytes. With "a" just touched, "b" is the oldest and makes
    // room.
    pictures.insert(QStringLiteral("id:d"), QStringLiteral("1"), picture(10, 10));
    QCOMPARE(pictures.count(), 3);
    QVERIFY(!pictures.find(QStringLiteral("id:a"), QStringLiteral("1")).isNull());
    QVERIFY(pictures.find(QStringLiteral("id:b"), QStringLiteral("1")).isNull());
    // A new revision replaces the old one's picture.
    pictures.insert(QStringLiteral("id:c"), QStringLiteral("2"), picture(10, 5));
    QCOMPARE(pictures.count(), 3);
    // Two pictures of 400 bytes and the new one of 10 by 5 by 4, 200 bytes; the old revision's 400
    // are no longer counted.
    QCOMPARE(pictures.bytes(), 1000);
    QVERIFY(pictures.find(QStringLiteral("id:c"), QStringLiteral("1")).isNull());
    // One larger than the whole budget is kept, alone.
    pictures.insert(QStringLiteral("id:e"), QStringLiteral("1"), picture(30, 30));
    // 30 by 30 by 4 is 3,600 bytes, so all the others are dropped and the newest still stays.
    QCOMPARE(pictures.count(), 1);
    QVERIFY(!pictures.find(QStringLiteral("id:e"), QStringLiteral("1")).isNull());
    pictures.clear();
    QCOMPARE(pictures.count(), 0);
    QCOMPARE(pictures.bytes(), 0);
}

QTEST_MAIN(TestThumbnailParts)
#include "tst_thumbnailparts.moc"
