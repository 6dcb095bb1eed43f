/*
 * Checks the string tables and the functions that turn counts, sizes, speeds, dates and transfer
 * totals into text. The table tests load each .qm file directly and compare it with the key lists,
 * while the others go through the table installed for the application, which the test program's
 * main sets to English before the run. Number and date formats follow the default QLocale, a
 * separate setting from the table, so tests that depend on it fix it for their own scope. Expected
 * texts are literals, so a change of wording in the English table has to be made here as well.
 */
#include "model/WFText.h"

#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sets the default locale for one test and puts the earlier one back.
struct DefaultLocale {
    // Initialised before the constructor's body runs, so it copies the default that was in force
    // before setDefault replaces it.
    QLocale before;
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(before); }
};

// Gives a comma between thousands and a point before decimals, whatever the machine's own locale
// is.
const QLocale kUS(QLocale::English, QLocale::UnitedStates);

// One translation file, loaded without being installed in the application, so that the English and
// Japanese tables can be read side by side.
struct Table {
    const char *file;
    QTranslator translator;
    // A failed load is reported but does not stop the test; the lookups then return empty strings.
    explicit Table(const char *f) : file(f) { EXPECT_TRUE(translator.load(QString::fromUtf8(f))); }
    // A missing key gives an empty string here, unlike WFText, which returns the key itself. This
    // is what lets the tests notice a gap in a table.
    QString text(const char *key) const { return translator.translate(nullptr, key); }
};

// Keys whose texts are formats, with the number of arguments their users
// pass (filled with QString::arg as %1, %2).
const QList<std::pair<const char *, int>> kFormats = {
    {"status.loadingcount", 1},
    {"status.count", 1},
    {"size.bytes", 1},
    {"transfer.upresult", 1},
    {"transfer.downresult", 1},
    {"transfer.more", 1},
    {"delete.question", 1},
    {"delete.count.files", 1},
    {"delete.count.folders", 1},
    {"delete.count.both", 2},
    {"delete.done", 1},
    {"delete.title.one", 1},
    {"delete.progress", 2},
    {"transfer.up", 1},
    {"transfer.down", 1},
    {"transfer.nth", 2},
    {"transfer.remaining", 1},
    {"exists.title", 1},
    {"exists.local", 2},
    {"exists.local.nodate", 1},
    {"exists.remote", 2},
    {"exists.remote.nodate", 1},
    {"keychain.error", 1},
    {"delete.remaining", 1},
    {"login.saved.unreadable", 1},
    {"login.saved.missing", 1},
    {"login.notsaved.info", 1},
    {"login.count", 2},
    {"rename.different", 1},
    {"rename.leftat", 1},
    {"panel.state.retry", 1},
    {"panel.state.retrywhy", 2},
    {"panel.state.failedwhy", 1},
    {"panel.folder.within", 2},
    {"panel.speed", 1},
    {"panel.left.seconds", 1},
    {"panel.left.minutes", 1},
    {"panel.left.hours", 1},
    {"panel.left.hoursminutes", 2},
    {"panel.files", 2},
    {"panel.files.one", 1},
    {"panel.bytes", 2},
    {"panel.totals", 2},
    {"panel.totals.rate", 4},
    {"notify.done", 1},
    {"notify.failed", 1},
    {"about.version", 1},
    {"account.used", 1},
    {"account.space", 2},
    {"about.atbuild", 1},
    {"viewer.missing", 1},
    {"viewer.unreadable", 2},
    {"account.who", 2},
    {"account.team", 1},
    {"account.line", 2},
    {"clipboard.cut", 1},
    {"clipboard.copy", 1},
    {"empty.filter", 1},
    {"empty.search", 1},
    {"open.progress", 1},
    {"open.done", 1},
    {"open.noapp", 1},
    {"open.nocache", 1},
    {"path.notfound", 1},
    {"relocate.moving", 1},
    {"relocate.copying", 1},
    {"relocate.moved", 1},
    {"relocate.copied", 1},
    {"relocate.intoitself", 1},
    {"rename.progress", 1},
    {"search.progress", 1},
    {"search.count", 2},
    {"search.count.one", 1},
    {"search.more", 1},
    {"restore.remaining", 1},
    {"link.progress", 1},
    {"link.copied", 1},
    {"link.copied.download", 1},
    {"restore.title.one", 1},
    {"restore.title", 1},
    {"restore.done", 1},
    {"deleted.probe", 1},
    {"prop.title", 1},
    {"prop.sizebytes", 2},
    {"prop.folders", 1},
    {"prop.files", 1},
    {"prop.counting", 3},
    {"prop.countstopped", 3},
    {"prop.counted", 3},
    {"versions.count", 1},
    {"versions.downloading", 1},
    {"versions.saved", 2},
    {"versions.restore.title", 2},
    {"versions.restoring", 1},
    {"links.count", 1},
    {"status.filtered", 2},
    {"cli.usage", 1},
    {"cli.unknown", 2},
    {"cli.unexpected", 2},
    {"cli.tryhelp", 1},
    {"start.origins", 1},
    {"instance.activatefailed", 2},
    {"instance.otherhost", 2},
    {"instance.nolock", 1},
    {"preview.cut", 1},
    {"panel.state.over", 2},
    {"panel.state.pausedwhy", 1},
    {"transfer.lost", 1},
};

// Compares the characters, not the pointers, since the keys come from different arrays. A key that
// is not listed gives 0, which means that its text may hold no placeholder, so a new format has to
// be added to kFormats.
int argumentsOf(const char *key) {
    for (const auto &f : kFormats)
        if (qstrcmp(f.first, key) == 0)
            return f.second;
    return 0;
}

// The parameter is the resource path of a table.
class TablesTest : public ::testing::TestWithParam<const char *> {};

// A gap would show the user a raw key. The checks do not stop at the first failure, so one run
// names all the missing keys.
TEST_P(TablesTest, EveryKeyHasAText) {
    Table table(GetParam());
    for (const char *key : WFAllTextKeys())
        EXPECT_FALSE(table.text(key).isEmpty()) << table.file << ": " << key;
    for (const char *key : WFClientMessageKeys())
        EXPECT_FALSE(table.text(key).isEmpty()) << table.file << ": " << key;
}

// Applies to both languages, because a translator can lose or mistype a placeholder in one of
// them. QString::arg would then leave a value out or a %2 standing in the text.
TEST_P(TablesTest, FormatsKeepTheirArguments) {
    Table table(GetParam());
    // Takes all the digits after the sign, so %10 is read as ten and not as one.
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
    for (const char *key : WFAllTextKeys()) {
        const QString text = table.text(key);
        // A set, since a translation may put the arguments in another order or repeat one.
        QSet<int> seen;
        auto it = placeholder.globalMatch(text);
        while (it.hasNext())
            seen.insert(it.next().captured(1).toInt());
        // The numbers must run from 1 without a gap: delete.count.both takes two arguments and
        // needs 1 and 2, while a plain text needs the empty set.
        QSet<int> want;
        for (int i = 1; i <= argumentsOf(key); ++i)
            want.insert(i);
        EXPECT_EQ(seen, want) << table.file << ": " << key << " = " << text.toStdString();
        // No printf-style conversions: the texts are filled with QString::arg.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("%[a-z@]"))))
            << table.file << ": " << key;
    }
}

// Runs both table tests once for each file, four runs in all.
INSTANTIATE_TEST_SUITE_P(Both, TablesTest,
                         ::testing::Values(":/i18n/wrenfold_en.qm", ":/i18n/wrenfold_ja.qm"));

// These messages use their Japanese text as the key, so the Japanese table must return it
// unchanged and the English one must not. An entry missing from the English table would also
// differ from the key; EveryKeyHasAText is the test that finds it.
TEST(Text, ClientMessagesAreJapaneseKeysTranslatedToEnglish) {
    Table en(":/i18n/wrenfold_en.qm"), ja(":/i18n/wrenfold_ja.qm");
    for (const char *key : WFClientMessageKeys()) {
        EXPECT_EQ(ja.text(key), QString::fromUtf8(key));
        EXPECT_NE(en.text(key), QString::fromUtf8(key)) << key;
    }
}

// Covers the C string and the QString forms of the call. The known key at the end shows that a
// table is installed, without which every key would come back as itself.
TEST(Text, MissingKeyShowsAsTheKey) {
    EXPECT_EQ(WFText("no.such.key"), QStringLiteral("no.such.key"));
    EXPECT_EQ(WFText(QStringLiteral("err.99")), QStringLiteral("err.99"));
    EXPECT_EQ(WFText("col.name"), QStringLiteral("Name"));
}

// A language without a table of its own, here German, gets the English one. It is tried after
// Japanese, so the English text shows that the table was really exchanged.
TEST(Text, LanguageFollowsTheLocale) {
    ASSERT_TRUE(WFInstallStringTable(QLocale(QLocale::Japanese, QLocale::Japan)));
    EXPECT_EQ(WFText("col.name"), QStringLiteral("名前"));
    ASSERT_TRUE(WFInstallStringTable(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_EQ(WFText("col.name"), QStringLiteral("Name"));
    // The installed table is shared by the whole process, and later tests expect English.
    ASSERT_TRUE(WFInstallStringTable(QLocale(QLocale::English)));
}

// For a count of 1 the key gets ".one" added, and other counts, zero included, use the plain key.
// The missing key makes this visible: 1 gives x.missing.one and 3 gives x.missing.
TEST(Text, CountTextUsesTheOneKeyOnlyForOne) {
    const DefaultLocale us(kUS);
    EXPECT_EQ(WFCountText(QStringLiteral("status.count"), 1), WFText("status.count.one"));
    EXPECT_EQ(WFCountText(QStringLiteral("status.count"), 0), QStringLiteral("0 items"));
    EXPECT_EQ(WFCountText(QStringLiteral("status.count"), 1200), QStringLiteral("1,200 items"));
    // A table without the key: the key, formatted when it is a format.
    EXPECT_EQ(WFCountText(QStringLiteral("x.missing"), 1), QStringLiteral("x.missing.one"));
    EXPECT_EQ(WFCountText(QStringLiteral("x.missing"), 3), QStringLiteral("x.missing"));
}

TEST(Text, CountsHaveTheLocalesSeparators) {
    // 5 shifted by 32 bits is 21,474,836,480, whose low 32 bits are all zero, so a count cut to 32
    // bits would show as 0. The C locale writes no separators.
    const struct {
        QLocale locale;
        qint64 count;
        const char *want;
    } cases[] = {
        {kUS, 20000, "20,000"},
        {kUS, 999, "999"},
        {kUS, qint64(5) << 32, "21,474,836,480"},
        {QLocale(QLocale::German, QLocale::Germany), 20000, "20.000"},
        {QLocale(QLocale::Japanese, QLocale::Japan), 1234567, "1,234,567"},
        {QLocale::c(), 20000, "20000"},
    };
    for (const auto &c : cases) {
        // Lives for one pass of the loop, so the earlier default is back before the next row sets
        // its own.
        const DefaultLocale locale(c.locale);
        EXPECT_EQ(WFNumberText(c.count), QString::fromUtf8(c.want)) << c.count;
    }
    const DefaultLocale us(kUS);
    EXPECT_EQ(WFCountText(QStringLiteral("status.count"), 20000), QStringLiteral("20,000 items"));
}

// The part before the colon is looked up as a key and the rest, such as a system error, is kept as
// it came. In "a: b: c" the first part is no key, so the whole message stays unchanged.
TEST(Text, MessageTextTranslatesOnlyTheFixedPart) {
    const struct {
        const char *message;
        const char *want;
    } cases[] = {
        {"一時ファイルを作れません: No space left on device",
         "cannot create the temporary file: No space left on device"},
        {"保存先の空き容量が足りません", "not enough free space at the destination"},
        {"path/not_found/..", "path/not_found/.."},
        {"a: b: c", "a: b: c"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WFMessageText(QString::fromUtf8(c.message)), QString::fromUtf8(c.want))
            << c.message;
}

TEST(Text, SizeTextUsesBinaryUnitsNamedAsSuch) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // The number follows the locale but the unit names come from the installed table, so German
    // gives 1,5 KiB with English units. 2400000 divided by 1048576 is 2.289, shown as 2.3.
    // Negative sizes and NaN count as zero, and 1e30 is held at 8.0 EiB, which is 2 to the power
    // of 63.
    const struct {
        QLocale locale;
        double bytes;
        const char *want;
    } cases[] = {
        {kUS, 0, "0 bytes"},
        {kUS, 1, "1 byte"},
        {kUS, 1023, "1,023 bytes"},
        {kUS, 1024, "1.0 KiB"},
        {kUS, 1536, "1.5 KiB"},
        {kUS, 1048575, "1,024.0 KiB"}, // the unit by the count, the number rounded
        {kUS, 1048576, "1.0 MiB"},
        {kUS, 2400000, "2.3 MiB"},
        {kUS, 1073741824, "1.0 GiB"},
        {kUS, 5.0 * 1073741824 + 1, "5.0 GiB"},
        {kUS, 2199023255552.0, "2.0 TiB"},
        {kUS, 9.0e15, "8.0 PiB"}, // 64-bit sizes fit
        {kUS, 1e30, "8.0 EiB"},   // beyond them: the largest
        {kUS, -5, "0 bytes"},
        {kUS, std::nan(""), "0 bytes"},
        {german, 1536, "1,5 KiB"},
        {german, 1023, "1.023 bytes"},
        {japanese, 117.7 * 1048576, "117.7 MiB"},
        {QLocale::c(), 1023, "1023 bytes"},
    };
    for (const auto &c : cases) {
        const DefaultLocale locale(c.locale);
        EXPECT_EQ(WFSizeText(c.bytes), QString::fromUtf8(c.want))
            << c.bytes << " " << c.locale.name().toStdString();
    }
}

// Both amounts choose their unit separately, so GiB can stand beside TiB. A total of -1 means that
// it is not known, and the text then gives the used space alone.
TEST(Text, SpaceUsageIsInTheSizeUnits) {
    const DefaultLocale us(kUS);
    EXPECT_EQ(WFSpaceUsageText(4.2 * 1073741824, 2199023255552.0),
              QStringLiteral("4.2 GiB of 2.0 TiB used"));
    EXPECT_EQ(WFSpaceUsageText(1048576, -1), QStringLiteral("1.0 MiB used"));
    EXPECT_EQ(WFSpaceUsageText(512, 1023), QStringLiteral("512 bytes of 1,023 bytes used"));
}

TEST(Text, SpeedTextIsTheSizeOfOneSecond) {
    const DefaultLocale us(kUS);
    EXPECT_EQ(WFSpeedText(1.2 * 1048576), QStringLiteral("1.2 MiB/s"));
    EXPECT_EQ(WFSpeedText(512), QStringLiteral("512 bytes/s"));
    EXPECT_EQ(WFSpeedText(300 * 1024), QStringLiteral("300.0 KiB/s"));
    // Without a usable speed the text is empty instead of "0 bytes/s", which differs from
    // WFSizeText, where zero, negative and NaN all give "0 bytes".
    EXPECT_EQ(WFSpeedText(0), QString());
    EXPECT_EQ(WFSpeedText(-1), QString());
    EXPECT_EQ(WFSpeedText(std::nan("")), QString());
}

// The format and the finished text are checked separately, since the text also depends on the
// locale's month names and its AM and PM.
TEST(Text, OneDateFormatTheLocalesMediumDateAndShortTime) {
    const struct {
        QLocale locale;
        const char *format;
        const char *text;
    } cases[] = {
        {kUS, "MMM d, yyyy h:mm AP", "Mar 4, 2024 10:15 AM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "d MMM yyyy HH:mm", "4 Mar 2024 10:15"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "yyyy年M月d日 H:mm", "2024年3月4日 10:15"},
        {QLocale(QLocale::German, QLocale::Germany), "d. MMM yyyy HH:mm", "4. März 2024 10:15"},
    };
    // Made in local time, so the expected hour is the same on a machine in any zone.
    const QDateTime when(QDate(2024, 3, 4), QTime(10, 15));
    for (const auto &c : cases) {
        const DefaultLocale locale(c.locale);
        EXPECT_EQ(WFDateTimeFormat(), QString::fromUtf8(c.format)) << c.locale.name().toStdString();
        // The cached format follows a change of the default locale.
        EXPECT_EQ(WFDateTimeText(when), QString::fromUtf8(c.text)) << c.locale.name().toStdString();
    }
    const DefaultLocale us(kUS);
    // Shown in local time, whatever the time's own zone.
    EXPECT_EQ(WFDateTimeText(when.toUTC()), QStringLiteral("Mar 4, 2024 10:15 AM"));
    // A format given by the caller replaces the locale's.
    EXPECT_EQ(WFDateTimeText(when, QStringLiteral("yyyy-MM-dd")), QStringLiteral("2024-03-04"));
    // An invalid time gives an empty text, not a placeholder date.
    EXPECT_EQ(WFDateTimeText(QDateTime()), QString());
}

TEST(Text, TimeLeftRoundsToTheUnitShown) {
    const struct {
        qint64 seconds;
        const char *want;
    } cases[] = {
        {0, "0 s"},    {5, "5 s"},          {59, "59 s"},   {60, "1 min"},
        {89, "1 min"}, {90, "2 min"},       {180, "3 min"}, {3569, "59 min"},
        {3570, "1 h"}, {3900, "1 h 5 min"}, {7200, "2 h"},  {90061, "25 h 1 min"},
        {-1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WFTimeLeftText(c.seconds), QString::fromUtf8(c.want)) << c.seconds;
}

TEST(Text, TotalsShowTheRateOnlyWhenKnown) {
    const DefaultLocale us(kUS);
    // The same object is changed step by step, so each check also depends on the fields set before
    // it.
    WFTransferTotals t;
    t.filesDone = 3;
    t.filesTotal = 10;
    t.bytesDone = 4 * 1048576;
    t.bytesTotal = 20 * 1048576;
    EXPECT_EQ(WFTransferTotalsText(t), QStringLiteral("3 of 10 files, 4.0 MiB of 20.0 MiB"));
    // A speed alone changes nothing, because secondsLeft still has its default value. Speed and
    // time left appear together once both are set.
    t.bytesPerSecond = 1.2 * 1048576;
    EXPECT_EQ(WFTransferTotalsText(t), QStringLiteral("3 of 10 files, 4.0 MiB of 20.0 MiB"));
    // 130 s is 2.17 min, shown as 2 min.
    t.secondsLeft = 130;
    EXPECT_EQ(WFTransferTotalsText(t),
              QStringLiteral("3 of 10 files, 4.0 MiB of 20.0 MiB, 1.2 MiB/s, 2 min left"));
    t.filesDone = 1200;
    t.filesTotal = 20000;
    EXPECT_EQ(WFTransferTotalsText(t),
              QStringLiteral("1,200 of 20,000 files, 4.0 MiB of 20.0 MiB, 1.2 MiB/s, 2 min left"));
    t.filesDone = 0;
    // The singular follows the total and not the number done, hence "0 of 1 file".
    t.filesTotal = 1;
    t.bytesDone = 0;
    t.bytesTotal = qint64(5) << 32; // beyond 32 bits
    EXPECT_EQ(WFTransferTotalsText(t),
              QStringLiteral("0 of 1 file, 0 bytes of 20.0 GiB, 1.2 MiB/s, 2 min left"));
}

} // namespace
