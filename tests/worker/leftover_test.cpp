// The cleaner of leftover temporary download files: what it removes, and
// everything it must leave alone.
#include "worker/WFLeftoverCleaner.h"

#include "tests/support/temp_dir.h"
#include "tests/worker/resume_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace wftest {
namespace {

// A name passes with the exact lower-case prefix and then six ASCII letters or digits; each false
// row breaks one part of that: five or seven characters, a dash or dot among them, text before the
// prefix, or another prefix.
TEST(LeftoverNames, OnlyTheClientsExactPattern) {
    const struct {
        const char *name;
        bool temporary;
    } cases[] = {
        {".wfdpart-abc123", true},  {".wfdpart-ABCxyz", true},   {".wfdpart-000000", true},
        {".wfdpart-abc12", false},  {".wfdpart-abc1234", false}, {".wfdpart-abc-12", false},
        {".wfdpart-abc12.", false}, {"x.wfdpart-abc123", false}, {"wfdpart-abc123", false},
        {".wfdpart-", false},       {".wfrename-abc123", false}, {".WFDPART-abc123", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WFIsTemporaryName(QString::fromLatin1(c.name)), c.temporary) << c.name;
    // Six characters follow the prefix here, so the length is right and only the letter outside
    // ASCII can refuse the name. It stays out of the table because fromLatin1 would turn its UTF-8
    // bytes into two characters.
    EXPECT_FALSE(WFIsTemporaryName(QStringLiteral(".wfdpart-abc12é")));
}

class LeftoverTest : public TempDirTest {
protected:
    QString path(const char *name) const { return qs(m_tmp.file(name)); }
    QString make(const char *name) const { return qs(m_tmp.write(name, "part")); }
    bool exists(const QString &p) const {
        // QFileInfo::exists follows a link, so it is false for one whose target is gone; isSymLink
        // still counts such a link as present.
        return QFileInfo(p).exists() || QFileInfo(p).isSymLink();
    }
};

TEST_F(LeftoverTest, RemovesUnownedTemporaryFilesOfTheNamedFoldersOnly) {
    const QString unowned = make("a/.wfdpart-unown1");
    const QString owned = make("a/.wfdpart-owned1");
    // "short" has five characters, one too few for the pattern.
    const QString lookalike = make("a/.wfdpart-short");
    const QString plain = make("a/photo.jpg");
    const QString below = make("a/sub/.wfdpart-below1"); // a subfolder is not named
    const QString unnamed = make("b/.wfdpart-other1");   // nor is this folder
    const QString target = make("outside/target.doc");
    // The link and the folder below have names that fit the pattern, so only the check of what
    // kind of entry they are can keep them.
    ASSERT_TRUE(QFile::link(target, path("a/.wfdpart-link11")));
    ASSERT_TRUE(QDir().mkpath(path("a/.wfdpart-dir111")));

    WFLeftoverScope scope;
    // The folder is named twice on purpose: the second pass must neither list the removed file
    // again nor report it as failed.
    scope.folders = {path("a"), path("a")};
    scope.owned = {owned};
    const WFLeftoverReport report = WFRemoveLeftovers(scope);
    EXPECT_EQ(report.removed, QStringList{unowned});
    EXPECT_TRUE(report.failed.isEmpty());
    EXPECT_TRUE(report.skipped.isEmpty());
    EXPECT_FALSE(exists(unowned));
    for (const QString &kept : {owned, lookalike, plain, below, unnamed, target})
        EXPECT_TRUE(exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(path("a/.wfdpart-link11")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("a/.wfdpart-dir111")).isDir());
}

TEST_F(LeftoverTest, FoldersReachedThroughALinkOrNotCleanAreSkipped) {
    // Both files fit the pattern and no scope owns them, so they would go if the cleaner entered
    // even one of the folders below.
    const QString inReal = make("real/.wfdpart-abc123");
    const QString deeper = make("real/deep/.wfdpart-abc456");
    ASSERT_TRUE(QFile::link(path("real"), path("link")));
    WFLeftoverScope scope;
    scope.folders = {path("link"),                                   // the folder is a link
                     path("link") + QStringLiteral("/deep"),         // a link on the way
                     path("real") + QStringLiteral("/deep/../deep"), // not clean
                     QStringLiteral("real/deep"),                    // relative
                     path("missing")};
    const WFLeftoverReport report = WFRemoveLeftovers(scope);
    EXPECT_TRUE(report.removed.isEmpty());
    // A missing folder is reported like the refused ones, and the report keeps the order of the
    // scope.
    EXPECT_EQ(report.skipped, scope.folders);
    EXPECT_TRUE(exists(inReal));
    EXPECT_TRUE(exists(deeper));
}

TEST_F(LeftoverTest, OneTemporaryFileIsRemovedOnlyWhenItIsOne) {
    const QString part = make("f/.wfdpart-abc123");
    EXPECT_TRUE(WFRemoveTemporaryFile(part));
    EXPECT_FALSE(exists(part));
    EXPECT_TRUE(WFRemoveTemporaryFile(part)) << "already gone counts as removed";

    const QString document = make("f/report.doc");
    EXPECT_FALSE(WFRemoveTemporaryFile(document));
    EXPECT_TRUE(exists(document));

    const QString target = make("outside/target.doc");
    // The name fits, but the entry is a link: the call must refuse it and leave both the link and
    // its target.
    const QString link = path("f/.wfdpart-link11");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(WFRemoveTemporaryFile(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(exists(target));

    const QString throughLink = make("g/.wfdpart-abc999");
    ASSERT_TRUE(QFile::link(path("g"), path("h")));
    // Same file as throughLink, reached through the linked folder h: the file itself would
    // qualify, its path does not.
    EXPECT_FALSE(WFRemoveTemporaryFile(path("h") + QStringLiteral("/.wfdpart-abc999")));
    EXPECT_TRUE(exists(throughLink));
}

} // namespace
} // namespace wftest
