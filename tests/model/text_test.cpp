#include "model/WFText.h"

#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

struct Table {
    const char *file;
    QTranslator translator;
    explicit Table(const char *f) : file(f) { EXPECT_TRUE(translator.load(QString::fromUtf8(f))); }
    QString text(const char *key) const { return translator.translate(nullptr, key); }
};

// Keys whose texts are formats, with the number of arguments their users
// pass (filled with QString::arg as %1, %2).
const QList<std::pair<const char *, int>> kFormats = {
    {"status.loadingcount", 1}, {"status.count", 1},        {"size.bytes", 1},
    {"transfer.upresult", 1},   {"transfer.downresult", 1}, {"transfer.more", 1},
    {"delete.title", 1},        {"delete.title.one", 1},    {"delete.progress", 2},
    {"delete.result", 1},       {"transfer.up", 1},         {"transfer.down", 1},
    {"transfer.nth", 2},        {"transfer.remaining", 1},  {"exists.title", 1},
    {"keychain.error", 1},      {"delete.remaining", 1},    {"login.saved.unreadable", 1},
    {"login.saved.missing", 1}, {"login.notsaved.info", 1}, {"login.count", 2},
    {"rename.different", 1},    {"rename.leftat", 1},
};

int argumentsOf(const char *key) {
    for (const auto &f : kFormats)
        if (qstrcmp(f.first, key) == 0)
            return f.second;
    return 0;
}

class TablesTest : public ::testing::TestWithParam<const char *> {};

TEST_P(TablesTest, EveryKeyHasAText) {
    Table table(GetParam());
    for (const char *key : WFAllTextKeys())
        EXPECT_FALSE(table.text(key).isEmpty()) << table.file << ": " << key;
    for (const char *key : WFClientMessageKeys())
        EXPECT_FALSE(table.text(key).isEmpty()) << table.file << ": " << key;
}

TEST_P(TablesTest, FormatsKeepTheirArguments) {
    Table table(GetParam());
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
    for (const char *key : WFAllTextKeys()) {
        const QString text = table.text(key);
        QSet<int> seen;
        auto it = placeholder.globalMatch(text);
        while (it.hasNext())
            seen.insert(it.next().captured(1).toInt());
        QSet<int> want;
        for (int i = 1; i <= argumentsOf(key); ++i)
            want.insert(i);
        EXPECT_EQ(seen, want) << table.file << ": " << key << " = " << text.toStdString();
        // No printf-style conversions: the texts are filled with QString::arg.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("%[a-z@]"))))
            << table.file << ": " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Both, TablesTest,
                         ::testing::Values(":/i18n/wrenfold_en.qm", ":/i18n/wrenfold_ja.qm"));

TEST(Text, ClientMessagesAreJapaneseKeysTranslatedToEnglish) {
    Table en(":/i18n/wrenfold_en.qm"), ja(":/i18n/wrenfold_ja.qm");
    for (const char *key : WFClientMessageKeys()) {
        EXPECT_EQ(ja.text(key), QString::fromUtf8(key));
        EXPECT_NE(en.text(key), QString::fromUtf8(key)) << key;
    }
}

TEST(Text, MissingKeyShowsAsTheKey) {
    EXPECT_EQ(WFText("no.such.key"), QStringLiteral("no.such.key"));
    EXPECT_EQ(WFText(QStringLiteral("err.99")), QStringLiteral("err.99"));
    EXPECT_EQ(WFText("col.name"), QStringLiteral("Name"));
}

TEST(Text, LanguageFollowsTheLocale) {
    ASSERT_TRUE(WFInstallStringTable(QLocale(QLocale::Japanese, QLocale::Japan)));
    EXPECT_EQ(WFText("col.name"), QStringLiteral("名前"));
    ASSERT_TRUE(WFInstallStringTable(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_EQ(WFText("col.name"), QStringLiteral("Name"));
    ASSERT_TRUE(WFInstallStringTable(QLocale(QLocale::English)));
}

TEST(Text, CountTextUsesTheOneKeyOnlyForOne) {
    EXPECT_EQ(WFCountText(QStringLiteral("status.count"), 1), WFText("status.count.one"));
    EXPECT_EQ(WFCountText(QStringLiteral("status.count"), 0), QStringLiteral("0 items"));
    EXPECT_EQ(WFCountText(QStringLiteral("status.count"), 1200), QStringLiteral("1200 items"));
    // A table without the key: the key, formatted when it is a format.
    EXPECT_EQ(WFCountText(QStringLiteral("x.missing"), 1), QStringLiteral("x.missing.one"));
    EXPECT_EQ(WFCountText(QStringLiteral("x.missing"), 3), QStringLiteral("x.missing"));
}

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

} // namespace
