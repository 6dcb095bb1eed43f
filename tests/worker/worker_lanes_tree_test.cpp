// The lanes' part of a folder download: a tree listing says where each entry
// goes inside the folder asked for, or why it may go nowhere, by the
// service's own lower-case paths; a file of the tree reaches its folder
// below the chosen one through no symbolic link.
#include "tests/support/planted_listing.h"
#include "tests/worker/worker_lanes_fixture.h"

#include "model/WFText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <map>

namespace wftest {
namespace {

PlantedEntry entry(bool folder, const std::string &name, const std::string &display,
                   const std::string &lower) {
    PlantedEntry e;
    e.folder = folder;
    e.name = name;
    e.path_display = display;
    e.path_lower = lower;
    if (!folder) {
        e.rev = "015f8ab1e2c4";
        e.size = 1;
        e.content_hash = std::string(64, '0');
    }
    return e;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class LanesTreeTest : public LanesTest {
protected:
    // Lists `folder` with the planted page; answers (relative path or "",
    // refusal text or "") per path as listed.
    std::map<std::string, std::pair<QString, QString>>
    listPlanted(const std::string &folder, const std::vector<PlantedEntry> &page) {
        m_emu->add_fault(planted_listing(page));
        WFLaneJob job;
        job.kind = WFLaneJobKind::ListTree;
        job.src = QString::fromStdString(folder);
        const quint64 id = m_lanes->enqueue(job);
        EXPECT_TRUE(waitFor([&] { return m_lrec->done(id); }));
        EXPECT_FALSE(m_lrec->failed(id)) << m_lrec->error(id);
        const WFTreeListing r = m_lrec->result<WFTreeListing>(id);
        const WFEntryList &entries = r.entries;
        const QStringList &rel = r.relative;
        const QStringList &refused = r.refused;
        EXPECT_EQ(entries.size(), qsizetype(page.size()));
        EXPECT_EQ(rel.size(), entries.size());
        EXPECT_EQ(refused.size(), entries.size());
        std::map<std::string, std::pair<QString, QString>> out;
        for (qsizetype i = 0; i < entries.size() && i < rel.size() && i < refused.size(); ++i)
            out[entries[i].path().toStdString()] = {rel[i], refused[i]};
        return out;
    }
};

TEST_F(LanesTreeTest, OnlyEntriesInsideTheFolderAskedForGetAPlace) {
    signIn();
    startLanes(1);
    const QString outside = WFText("transfer.outside");
    const QString badName = WFText("transfer.badname");
    const QString mismatch = WFText("transfer.namemismatch");
    const QString noParent = WFText("transfer.noparent");
    const QString parentRefused = WFText("transfer.parentrefused");
    struct Case {
        PlantedEntry e;
        QString rel, refused;
    };
    const std::vector<Case> cases = {
        {entry(true, "F", "/F", "/f"), QStringLiteral("F"), {}},
        {entry(false, "ok.txt", "/F/ok.txt", "/f/ok.txt"), QStringLiteral("F/ok.txt"), {}},
        // Beside the folder, or anywhere else in the account.
        {entry(false, "x", "/Foo/x", "/foo/x"), {}, outside},
        {entry(false, "x", "/Fx/x", "/fx/x"), {}, outside},
        {entry(false, "x", "/etc/x", "/etc/x"), {}, outside},
        {entry(false, "x", "/x", "/x"), {}, outside},
        {entry(false, ".bashrc", "/.bashrc", "/.bashrc"), {}, outside},
        // A path that claims to be inside while its lower-case path is not.
        {entry(false, "y", "/F/y", "/g/y"), {}, outside},
        {entry(false, "nolower.txt", "/F/nolower.txt", ""), {}, outside},
        // Names that are no single local name, or not the end of the path.
        {entry(false, "a/b", "/F/a/b", "/f/a/b"), {}, badName},
        {entry(false, "..", "/F/..", "/f/.."), {}, badName},
        {entry(false, ".", "/F/.", "/f/."), {}, badName},
        {entry(false, "b.txt", "/F/ab.txt", "/f/ab.txt"), {}, mismatch},
        {entry(false, "c.txt", "/F/other.txt", "/f/c.txt"), {}, mismatch},
        // A parent never listed, and everything under a refused folder.
        {entry(false, "y.txt", "/F/Lost/y.txt", "/f/lost/y.txt"), {}, noParent},
        {entry(true, "Other", "/F/Sub", "/f/sub"), {}, mismatch},
        {entry(false, "z.txt", "/F/Sub/z.txt", "/f/sub/z.txt"), {}, parentRefused},
        {entry(true, "Deep", "/F/Sub/Deep", "/f/sub/deep"), {}, parentRefused},
        {entry(false, "w.txt", "/F/Sub/Deep/w.txt", "/f/sub/deep/w.txt"), {}, parentRefused},
        // A file listed where the tree has a file, not a folder.
        {entry(false, "in.txt", "/F/ok.txt/in.txt", "/f/ok.txt/in.txt"), {}, noParent},
        // The service's case folding, not ours: a letter its table leaves as
        // it is, and a parent spelled in another case in the child's path.
        {entry(true, "\xd3\x81", "/F/\xd3\x81", "/f/\xd3\x81"), QStringLiteral("F/\u04c1"), {}},
        {entry(false, "d.txt", "/f/\xd3\x82/d.txt", "/f/\xd3\x81/d.txt"),
         QStringLiteral("F/\u04c1/d.txt"),
         {}},
    };
    std::vector<PlantedEntry> page;
    // Children first: the order of the pages is the service's.
    for (auto it = cases.rbegin(); it != cases.rend(); ++it)
        page.push_back(it->e);
    const auto got = listPlanted("/F", page);
    for (const Case &c : cases) {
        const auto it = got.find(c.e.path_display);
        ASSERT_NE(it, got.end()) << c.e.path_display;
        EXPECT_EQ(it->second.first, c.rel) << c.e.path_display << " (" << c.e.name << ")";
        EXPECT_EQ(it->second.second, c.refused) << c.e.path_display << " (" << c.e.name << ")";
    }
}

TEST_F(LanesTreeTest, TheFoldersOwnLowerCasePathComesFromTheListing) {
    signIn();
    startLanes(1);
    // The service's table leaves this letter as it is; ours would not.
    const std::string zhe = "\xd3\x81";
    const auto got = listPlanted(
        "/" + zhe, {entry(true, zhe, "/" + zhe, "/" + zhe),
                    entry(false, "in.txt", "/" + zhe + "/in.txt", "/" + zhe + "/in.txt")});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at("/" + zhe + "/in.txt").first, QStringLiteral("\u04c1/in.txt"));
    EXPECT_EQ(got.at("/" + zhe + "/in.txt").second, QString());

    // Without the folder's own entry nothing can be told to be inside.
    m_emu->add_fault(planted_listing({entry(false, "in.txt", "/G/in.txt", "/g/in.txt")}));
    WFLaneJob job;
    job.kind = WFLaneJobKind::ListTree;
    job.src = QStringLiteral("/G");
    const quint64 id = m_lanes->enqueue(job);
    ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
    EXPECT_EQ(m_lrec->status(id), int(DBX_ERR_BAD_RESPONSE));
}

TEST_F(LanesTreeTest, AFileOfATreeReachesItsFolderThroughNoLink) {
    m_emu->put_file("/T/Sub/f.txt", "f");
    signIn();
    startLanes(1);
    const QString outside = localFolder("outside");
    const QString down = localFolder("down");
    // The folder the user chose may itself be a link.
    const QString chosen = QString::fromStdString(m_tmp.file("chosen"));
    ASSERT_EQ(::symlink(QFile::encodeName(down).constData(), QFile::encodeName(chosen).constData()),
              0);
    auto treeJob = [&](const QString &folder) {
        WFLaneJob job = downloadJob("/T/Sub/f.txt", chosen);
        job.tree = true;
        job.treeFolder = folder;
        return job;
    };
    ASSERT_TRUE(QDir().mkpath(down + QStringLiteral("/T")));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(down + QStringLiteral("/T/Sub")).constData()),
              0);
    ASSERT_TRUE(writeFile(down + QStringLiteral("/T/File"), "in the way"));
    struct Case {
        QString folder;
        QString error; // "" for a success
    };
    const Case cases[] = {
        {QStringLiteral("T/Sub"), WFText("transfer.localinway")},
        {QStringLiteral("T/File"), WFText("transfer.localinway")},
        {QStringLiteral("T/File/Sub"), WFText("transfer.localinway")},
        {QStringLiteral("T/../T"), WFText("transfer.nolocalfolder")},
        // A folder that went missing meanwhile is made again.
        {QStringLiteral("T/Made/Again"), QString()},
    };
    for (const Case &c : cases) {
        const quint64 id = m_lanes->enqueue(treeJob(c.folder));
        ASSERT_TRUE(waitFor([&] { return m_lrec->done(id); }));
        const WFDownloadResult r = m_lrec->result<WFDownloadResult>(id);
        EXPECT_EQ(r.failure.value_or(WFFailure()).text, c.error) << c.folder.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_EQ(r.localPath, chosen + u'/' + c.folder + QStringLiteral("/f.txt"));
            EXPECT_TRUE(QFileInfo(down + u'/' + c.folder + QStringLiteral("/f.txt")).isFile());
        }
    }
    EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

} // namespace
} // namespace wftest
