/*
 * Checks how a WFEntry built from a WFEntryRecord reports its kind, times, paths and size text,
 * and how entries and names are matched, compared and sorted. The small builders fill a record,
 * pass it through WFEntry::fromRecord and leave unset whatever the test does not need. Sorted
 * lists are then reduced to their names and compared with literal ones. Some tests replace
 * process-wide state, namely the kind source, the TZ variable or the default locale, and put it
 * back at their end, because later tests in the same process read the same state.
 */
#include "model/WFEntry.h"
#include "model/WFText.h"

#include <QMimeDatabase>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Extensions passed to recordingSource, in the order of the calls. It is global and grows with
// every call, so a test clears it before it counts.
QStringList g_asked;
// Answers for one made-up extension and returns a null string for the rest, which is how a source
// says that it knows no kind. The log shows whether a kind came from the source or from the cache.
QString recordingSource(const QString &ext) {
    g_asked << ext;
    return ext == u"zzpdf" ? QStringLiteral("Made-up document") : QString();
}

// The defaults give an empty file without a date, so a test names only the fields it is about. The
// rev is the same for every file.
WFEntry file(const char *name, double size = 0, const char *modified = nullptr) {
    WFEntryRecord r;
    r.name = name;
    r.size = size;
    r.serverModified = modified;
    r.rev = "015f";
    return WFEntry::fromRecord(r);
}

// Sets no rev, size or time. FieldsAndPaths relies on the missing rev.
WFEntry folder(const char *name) {
    WFEntryRecord r;
    r.folder = true;
    r.name = name;
    return WFEntry::fromRecord(r);
}

// Decodes UTF-8 so that the literals compare equal to the QString names that names() collects.
QStringList sl(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *s : items)
        out << QString::fromUtf8(s);
    return out;
}

QStringList names(const WFEntryList &list) {
    QStringList out;
    for (const WFEntry &e : list)
        out << e.name();
    return out;
}

// Two names that differ in the case of their extension must lead to one question, in lower case:
// after Report.ZZPDF and notes.zzpdf the log holds a single zzpdf.
TEST(Entry, KindIsCachedPerLowercasedExtension) {
    WFSetKindSourceForTesting(recordingSource);
    g_asked.clear();
    EXPECT_EQ(file("Report.ZZPDF").kind(), QStringLiteral("Made-up document"));
    EXPECT_EQ(file("notes.zzpdf").kind(), QStringLiteral("Made-up document"));
    EXPECT_EQ(g_asked, QStringList{QStringLiteral("zzpdf")});
    // Unknown extensions take the file text, and are cached as well.
    EXPECT_EQ(file("a.zzunknown").kind(), WFText("kind.file"));
    EXPECT_EQ(file("b.ZZUNKNOWN").kind(), WFText("kind.file"));
    // No extension: the file text, without asking the system.
    EXPECT_EQ(file("Makefile").kind(), WFText("kind.file"));
    EXPECT_EQ(file("trailing.").kind(), WFText("kind.file"));
    EXPECT_EQ(g_asked, (QStringList{QStringLiteral("zzpdf"), QStringLiteral("zzunknown")}));
    // Folders never touch the cache.
    EXPECT_EQ(folder("x.zzfolder").kind(), WFText("kind.folder"));
    EXPECT_EQ(g_asked.size(), 2);
    // The next test compares with the real MIME database, so the recording source must be gone by
    // then.
    WFSetKindSourceForTesting(nullptr);
}

// The expected texts are read from the same database instead of being written out, since they vary
// with the installed MIME data and the language. MatchExtension looks at the name alone, so the
// files need not exist. For backup.tar.gz the expected kind is that of x.gz: the last extension
// decides, not the tar.gz pair, which the database knows as a type of its own.
TEST(Entry, KindComesFromTheMimeDatabaseByLastExtension) {
    QMimeDatabase db;
    const QString pdf =
        db.mimeTypeForFile(QStringLiteral("x.pdf"), QMimeDatabase::MatchExtension).comment();
    const QString gz =
        db.mimeTypeForFile(QStringLiteral("x.gz"), QMimeDatabase::MatchExtension).comment();
    EXPECT_EQ(file("Report.PDF").kind(), pdf);
    EXPECT_EQ(file("backup.tar.gz").kind(), gz);
    EXPECT_EQ(file("data.qqqnothing").kind(), WFText("kind.file"));
}

// Tokyo is nine hours ahead of UTC and has no summer time, so a parser that used local time would
// turn 1709194500 into 1709162100 and fail at once.
TEST(Entry, ModifiedIsReadAsUtcWhateverTheTimeZone) {
    // Qt's environment calls take a lock that Qt's own readers share, which setenv does not.
    const bool had = qEnvironmentVariableIsSet("TZ");
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    // The C library rereads TZ here; changing the variable alone need not affect its local time
    // functions.
    tzset();
    // The secs column counts only where has is true. The 1970 row shows that 0 is a real time, so
    // a missing date cannot be recognised by zero seconds. The year -2147483648 is the smallest
    // 32-bit int: it can be read as a number, but subtracting anything from it would overflow.
    const struct {
        const char *text;
        bool has;
        qint64 secs;
    } cases[] = {
        {"2024-02-29T08:15:00Z", true, 1709194500},
        {"1970-01-01T00:00:00Z", true, 0},
        {"2024-02-29T08:15:00+09:00", true, 1709194500}, // the zone is ignored
        {"2024-02-29", false, 0},
        {" 2024-02-29T08:15:00Z", true, 1709194500}, // white space before a number, as %d
        {"2024-02-29 08:15:00", false, 0},
        {"99999999999-01-01T00:00:00Z", false, 0}, // does not fit: no date, no overflow
        {"-2147483648-01-01T00:00:00Z", false, 0},
        {"yesterday", false, 0},
        {"", false, 0},
    };
    for (const auto &c : cases) {
        const WFEntry e = file("a.txt", 1, c.text);
        EXPECT_EQ(e.hasModified(), c.has) << c.text;
        if (c.has) {
            EXPECT_EQ(e.modified().toSecsSinceEpoch(), c.secs) << c.text;
            // Seconds since the epoch are the same in every zone, so the comparison above would
            // not notice a local QDateTime.
            EXPECT_EQ(e.modified().timeSpec(), Qt::UTC);
        } else {
            EXPECT_FALSE(e.modified().isValid());
        }
    }
    EXPECT_FALSE(file("a.txt").hasModified());
    // An unset TZ must be unset again: an empty value is not the same, as the C library may take
    // it for UTC instead of the system's zone.
    if (had)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(Entry, FieldsAndPaths) {
    // Passed in and out of fromRecord to carry the parent folder from one entry to the next. After
    // two files in /Docs it holds /Docs, without the name or a closing slash.
    QString shared;
    WFEntryRecord r;
    r.name = "b.txt";
    r.pathDisplay = "/Docs/b.txt";
    r.rev = "0123abc";
    r.size = 42;
    const WFEntry b = WFEntry::fromRecord(r, shared);
    // The record is reused, so rev and size carry over from b.txt, and b must not change with it.
    r.name = "c.txt";
    r.pathDisplay = "/Docs/c.txt";
    const WFEntry c = WFEntry::fromRecord(r, shared);
    EXPECT_EQ(b.path(), QStringLiteral("/Docs/b.txt"));
    EXPECT_EQ(c.path(), QStringLiteral("/Docs/c.txt"));
    EXPECT_EQ(shared, QStringLiteral("/Docs"));
    EXPECT_EQ(b.rev(), QStringLiteral("0123abc"));
    EXPECT_EQ(b.size(), 42);
    EXPECT_FALSE(b.isFolder());

    // A null path gives an empty one, and a path without a slash is kept as it is. Where the last
    // part differs from the name even by case, joining folder and name would give the wrong path.
    const struct {
        const char *name, *path, *want;
    } paths[] = {
        {"top.txt", "/top.txt", "/top.txt"},
        {"a.txt", nullptr, ""},
        {"Name.txt", "/docs/name.txt", "/docs/name.txt"}, // case differs: kept whole
        {"é.txt", "/Ünï/é.txt", "/Ünï/é.txt"},
        {"x", "x", "x"},
    };
    // The same shared string runs through all the rows, so a folder left by an earlier row must
    // not show up in a later path. The a.txt row, with no path at all, has to stay empty.
    for (const auto &p : paths) {
        WFEntryRecord q;
        q.name = p.name;
        q.pathDisplay = p.path;
        EXPECT_EQ(WFEntry::fromRecord(q, shared).path(), QString::fromUtf8(p.want)) << p.name;
    }
    // The id and the file's own time are kept apart from the service's time.
    WFEntryRecord k;
    k.name = "k.txt";
    k.pathDisplay = "/k.txt";
    k.id = "id:abc";
    k.serverModified = "2024-01-02T03:04:05Z";
    k.clientModified = "2020-01-02T03:04:05Z";
    const WFEntry kept = WFEntry::fromRecord(k);
    EXPECT_EQ(kept.id(), QStringLiteral("id:abc"));
    EXPECT_TRUE(kept.hasClientModified());
    EXPECT_EQ(kept.clientModifiedSecs(), 1577934245);
    EXPECT_EQ(kept.modifiedSecs(), 1704164645);
    EXPECT_FALSE(kept.isDeleted());
    // r is still the c.txt record, whose id was not set: the result is null, not just empty.
    EXPECT_TRUE(WFEntry::fromRecord(r).id().isNull());
    // A removed item is neither file nor folder, whatever else its record says.
    WFEntryRecord gone;
    gone.name = "old";
    gone.folder = true;
    gone.deleted = true;
    EXPECT_TRUE(WFEntry::fromRecord(gone).isDeleted());
    EXPECT_FALSE(WFEntry::fromRecord(gone).isFolder());
    const WFEntry f = folder("Docs");
    EXPECT_TRUE(f.isFolder());
    EXPECT_FALSE(f.hasRev());
    EXPECT_TRUE(f.rev().isNull());
}

TEST(Entry, SizeTexts) {
    // A default-constructed QLocale copies the current default, so this has to come before
    // setDefault.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The rows sit on both sides of each change of unit. The unit is chosen before rounding:
    // 1048575 is below 1 MiB, so it is divided by 1024, and 1023.999 is shown as 1,024.0 KiB.
    const struct {
        double size;
        const char *want;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1.0 KiB"},
        {1048575, "1,024.0 KiB"},
        {1048576, "1.0 MiB"},
        {1073741823, "1,024.0 MiB"},
        {1073741824, "1.0 GiB"},
        {1536, "1.5 KiB"},
        {5.5 * 1073741824, "5.5 GiB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(file("a.bin", c.size).sizeText(), QString::fromUtf8(c.want)) << c.size;
    EXPECT_EQ(folder("F").sizeText(), QStringLiteral("--"));
    // The checks above are EXPECT, which carry on after a failure, so this line is still reached.
    QLocale::setDefault(before);
}

// An entry with the file's own time (client_modified) and the service's.
WFEntry timed(const char *name, const char *client, const char *server) {
    // Either time may be null, which stands for a record without it.
    WFEntryRecord r;
    r.name = name;
    r.rev = "015f";
    r.clientModified = client;
    r.serverModified = server;
    return WFEntry::fromRecord(r);
}

// The client's time is shown if it can be read, otherwise the service's. A text that does not
// parse counts as no time, so one bad field does not hide the other.
TEST(Entry, ShownModifiedIsTheFilesOwnTime) {
    const WFEntry both = timed("a", "2020-05-06T07:08:09Z", "2024-01-02T03:04:05Z");
    EXPECT_TRUE(both.hasShownModified());
    EXPECT_EQ(both.shownModifiedSecs(), 1588748889);
    EXPECT_EQ(both.shownModified(), QDateTime::fromSecsSinceEpoch(1588748889, Qt::UTC));
    // The service's time stays what modified() says.
    EXPECT_EQ(both.modifiedSecs(), 1704164645);
    const WFEntry server = timed("b", nullptr, "2024-01-02T03:04:05Z");
    EXPECT_EQ(server.shownModifiedSecs(), 1704164645);
    const WFEntry client = timed("c", "2020-05-06T07:08:09Z", "not a time");
    EXPECT_TRUE(client.hasShownModified());
    EXPECT_FALSE(client.hasModified());
    EXPECT_EQ(client.shownModifiedSecs(), 1588748889);
    const WFEntry none = timed("d", "garbage", nullptr);
    EXPECT_FALSE(none.hasShownModified());
    EXPECT_FALSE(none.shownModified().isValid());

    // The Date Modified order is the order of the times shown.
    WFEntryList list = {timed("uploaded", "2019-01-01T00:00:00Z", "2025-01-01T00:00:00Z"),
                        timed("listed", nullptr, "2022-01-01T00:00:00Z"),
                        timed("kept", "2021-01-01T00:00:00Z", "2020-01-01T00:00:00Z")};
    // By shown time the years are 2019, 2021 and 2022. By the service's time they would be 2025,
    // 2020 and 2022, putting kept first and uploaded last, so the expected order can come from the
    // shown times alone.
    WFSortEntries(list, QStringLiteral("modified"), true);
    EXPECT_EQ(names(list), sl({"uploaded", "kept", "listed"}));
    // The comparison must agree with the sort. By name, uploaded would come after listed, so a
    // fallback to names would fail here.
    EXPECT_LT(WFCompareEntries(list.at(0), list.at(2), QStringLiteral("modified"), true), 0);
}

TEST(Entry, MatchKeyIgnoresCaseAndAccents) {
    // Letters are decomposed and their accents dropped, so composed and decomposed spellings give
    // one key. The kana row is decomposed too but keeps its mark, because without it two different
    // syllables would match.
    const struct {
        const char *name;
        const char *want;
    } cases[] = {
        {"Résumé.PDF", "resume.pdf"},
        {"Re\u0301sume\u0301", "resume"},             // the decomposed form
        {"STRASSE", "strasse"},                       // case folding
        {"\xef\xbc\xa1\xef\xbc\xa2", "ab"},           // full-width letters
        {"\xe3\x81\x8c", "\xe3\x81\x8b\xe3\x82\x99"}, // kana keep their voicing mark
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WFMatchKey(QString::fromUtf8(c.name)), QString::fromUtf8(c.want)) << c.name;
}

// A run of digits compares as a number, so file2 comes before file10 and leading zeros do not
// count. Different names can therefore compare equal, such as x007 and x7.
TEST(Entry, NameComparison) {
    const struct {
        const char *a, *b;
        int want;
    } cases[] = {
        {"file2", "file10", -1}, {"File2", "file10", -1},
        {"apple", "Banana", -1}, {"banana9", "banana10", -1},
        {"Banana", "banana", 0}, {"a", "ab", -1},
        {"x007", "x7", 0},       {"x10y", "x9z", 1},
        {"É", "é", 0},           {"", "a", -1},
    };
    for (const auto &c : cases) {
        const int r = WFCompareNames(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Only the sign of the result has a meaning, so it is reduced to -1, 0 or 1.
        EXPECT_EQ(r < 0 ? -1 : (r > 0 ? 1 : 0), c.want) << c.a << " vs " << c.b;
    }
}

// Folders come first in both directions. Descending order reverses them by name, but by size or
// date they stay in ascending name order. Equal sizes also fall back to ascending names: also10
// and small both have 10 bytes and keep that order either way.
TEST(Entry, SortOrders) {
    const WFEntryList list = {
        file("small", 10, "2024-01-02T00:00:00Z"),
        folder("Beta"),
        file("big", 5000, "2023-01-01T00:00:00Z"),
        folder("alpha"),
        file("also10", 10),
        file("mid", 100, "2025-06-01T00:00:00Z"),
    };
    const struct {
        const char *key;
        bool ascending;
        // Must hold as many names as the list has entries.
        const char *want[6];
    } cases[] = {
        {"name", true, {"alpha", "Beta", "also10", "big", "mid", "small"}},
        {"name", false, {"Beta", "alpha", "small", "mid", "big", "also10"}},
        {"size", true, {"alpha", "Beta", "also10", "small", "mid", "big"}},
        {"size", false, {"alpha", "Beta", "big", "mid", "also10", "small"}},
        // also10 has no date: it is ordered against everything by name alone.
        {"modified", true, {"alpha", "Beta", "also10", "big", "small", "mid"}},
        {"modified", false, {"alpha", "Beta", "also10", "mid", "small", "big"}},
    };
    for (const auto &c : cases) {
        WFEntryList sorted = list;
        WFSortEntries(sorted, QString::fromUtf8(c.key), c.ascending);
        EXPECT_EQ(names(sorted),
                  sl({c.want[0], c.want[1], c.want[2], c.want[3], c.want[4], c.want[5]}))
            << c.key << (c.ascending ? " up" : " down");
    }
    WFEntryList fruit = {file("banana10"), file("Banana"), file("banana9"), file("apple")};
    WFSortEntries(fruit, QStringLiteral("name"), true);
    EXPECT_EQ(names(fruit), sl({"apple", "Banana", "banana9", "banana10"}));
}

// Uppercase B sorts before lowercase a, so "Beta doc" comes before "alpha doc" in ascending order.
// Descending order swaps the kinds but not the names inside a kind: b.zka still precedes c.zka.
TEST(Entry, KindSortIsCaseSensitiveWithNameTieBreak) {
    WFSetKindSourceForTesting([](const QString &ext) -> QString {
        return ext == u"zka" ? QStringLiteral("alpha doc") : QStringLiteral("Beta doc");
    });
    WFEntryList list = {file("b.zka"), file("a.zkb"), file("c.zka"), folder("z")};
    WFSortEntries(list, QStringLiteral("kind"), true);
    EXPECT_EQ(names(list), sl({"z", "a.zkb", "b.zka", "c.zka"}));
    WFSortEntries(list, QStringLiteral("kind"), false);
    EXPECT_EQ(names(list), sl({"z", "b.zka", "c.zka", "a.zkb"}));
    WFSetKindSourceForTesting(nullptr);
}

} // namespace

namespace {

// The sort compares precomputed keys; they must order exactly as the name
// comparison does, tricky digit runs and case included.
TEST(Entry, SortKeysAgreeWithTheNameComparison) {
    // The array hides the names() helper inside this test. It mixes names that compare equal, such
    // as a1 and a01, with close neighbours. The last two numbers are larger than 64 bits can hold,
    // so a key that stored digit runs as integers would order them wrongly.
    const char *names[] = {"a",
                           "A",
                           "a1",
                           "a01",
                           "a001b",
                           "a1b",
                           "a10",
                           "a9",
                           "a0",
                           "a000",
                           "a-",
                           "a.",
                           "a 2",
                           "a2 ",
                           "é",
                           "É1",
                           "e",
                           "Z",
                           "_x",
                           "x_",
                           "x007y",
                           "x7z",
                           "12",
                           "012",
                           "1 2",
                           "",
                           "ÄBC9",
                           "äbc10",
                           "file2",
                           "File10",
                           "a\u00df",
                           "ASS",
                           "99999999999999999999",
                           "100000000000000000000"};
    WFEntryList list;
    for (const char *n : names)
        list.append(file(n));
    // Both orders of every pair are compared, and each name with itself, so a key that is wrong in
    // one direction is found too.
    for (const WFEntry &a : list) {
        for (const WFEntry &b : list) {
            const int want = WFCompareNames(a.nameView(), b.nameView());
            const int got = WFCompareEntries(a, b, QStringLiteral("name"), true);
            EXPECT_EQ(want < 0 ? -1 : (want > 0 ? 1 : 0), got < 0 ? -1 : (got > 0 ? 1 : 0))
                << a.name().toStdString() << " vs " << b.name().toStdString();
        }
    }
    // Neighbours may be equal, so the check allows 0 and does not ask for a fixed order among
    // ties.
    WFSortEntries(list, QStringLiteral("name"), true);
    for (qsizetype i = 1; i < list.size(); ++i)
        EXPECT_LE(WFCompareNames(list.at(i - 1).nameView(), list.at(i).nameView()), 0);
}

} // namespace
