// Folders through the transfer queue, over the real lanes against the
// emulator with no widgets: both ways, merged into, refused when something
// is in the way, listings that name items outside the folder or names that
// must not become local paths, symbolic links neither followed where a
// download's folders go (planted before or swapped in midway) nor uploaded,
// and what a folder that could not be made keeps back.
#include "tests/support/planted_listing.h"
#include "tests/worker/worker_queue_fixture.h"

#include "model/WFText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <vector>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

// symlink() stores the target as it is given and does not look for it, so a link to nothing can be
// made as well. It fails when something already has the link's name or the link's folder does not
// exist, so callers make that folder first.
bool makeLink(const QString &target, const QString &link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

// A path that does not exist is not an empty folder: isDir() decides before the contents are
// looked at. Hidden and System are asked for because a dot file or a broken link would otherwise
// go uncounted and the folder would pass as empty.
bool isEmptyFolder(const QString &path) {
    return QFileInfo(path).isDir() && QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
}

TEST_F(QueueTest, UploadOfFilesAndAFolder) {
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/a.txt")), "alpha"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/Album/p1.jpg")), "p1"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/Album/2024/p2.jpg")), "p2"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/Album/.hidden")), "h"));
    // No file lies in this folder, so it can reach the service only if folders are created in
    // their own right and not as a side effect of uploading files.
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("up/Album/Empty"))));
    // The file's own time goes along as its client_modified.
    const QDateTime mtime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    {
        // setFileTime() needs an open file, and ReadWrite opens it without cutting its contents.
        // The block's end closes the file before the upload starts.
        QFile a(local(QStringLiteral("up/a.txt")));
        ASSERT_TRUE(a.open(QIODevice::ReadWrite));
        ASSERT_TRUE(a.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
    folder("/Docs");
    m_queue->upload({local(QStringLiteral("up/a.txt")), local(QStringLiteral("up/Album"))},
                    QStringLiteral("/Docs"));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_TRUE(fin.failures.isEmpty()) << fin.failures.join(u'\n').toStdString();
    EXPECT_TRUE(fin.upload);
    // Only files count as done: a.txt, p1.jpg, p2.jpg and .hidden. The folders made are counted
    // apart.
    EXPECT_EQ(fin.done, 4);
    EXPECT_EQ(fin.folders, 3); // Album, Album/2024, Album/Empty
    EXPECT_EQ(stateOf(QStringLiteral("Album")), WFTransferState::Done);
    ASSERT_TRUE(row(QStringLiteral("Album")));
    EXPECT_TRUE(row(QStringLiteral("Album"))->folder);
    EXPECT_EQ(m_emu->read_file("/Docs/Album/2024/p2.jpg").value_or(""), std::string("p2"));
    EXPECT_EQ(m_emu->read_file("/Docs/Album/.hidden").value_or(""), std::string("h"));
    EXPECT_TRUE(m_emu->metadata("/Docs/Album/Empty") &&
                m_emu->metadata("/Docs/Album/Empty")->folder);
    EXPECT_EQ(m_emu->read_file("/Docs/a.txt").value_or(""), std::string("alpha"));
    EXPECT_EQ(m_emu->metadata("/Docs/a.txt")->client_modified, "2020-01-02T03:04:05Z");
    // Without this flag the loop would pass in silence if a.txt were not among the arrived
    // entries.
    bool arrived = false;
    for (const WFEntry &e : fin.arrived)
        if (e.name() == QLatin1String("a.txt")) {
            arrived = true;
            EXPECT_EQ(e.shownModified(), mtime);
        }
    EXPECT_TRUE(arrived);
    // Each row says where it went: the service folder chosen, and the folder
    // inside the chosen one that holds the file.
    const struct {
        const char *name;
        const char *within;
    } places[] = {{"a.txt", ""}, {"Album", ""}, {"p1.jpg", "Album"}, {"p2.jpg", "Album/2024"}};
    // a.txt and Album were chosen themselves, so nothing lies between them and /Docs and their
    // inner path is empty. p2.jpg comes from up/Album/2024, and the path is counted from the
    // parent of the chosen folder, which gives Album/2024.
    for (const auto &p : places) {
        const WFTransferRecord *r = row(QLatin1String(p.name));
        ASSERT_TRUE(r) << p.name;
        EXPECT_EQ(r->destination, QStringLiteral("/Docs")) << p.name;
        EXPECT_EQ(r->within, QLatin1String(p.within)) << p.name;
    }
}

// One refused subfolder must not stop the rest: its siblings still arrive, while the row of the
// chosen folder ends as failed so that it can be retried as a whole.
TEST_F(QueueTest, FolderDownloadMergesAndRefusesWhatIsInTheWay) {
    const WFEntry tree = folder("/T");
    put("/T/a.txt", "a");
    put("/T/Sub/b.txt", "bb");
    folder("/T/Empty");
    put("/T/Blocked/c.txt", "c");
    // Already here: the folder (merged into, its own file kept) and a file
    // where the service has a folder.
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/T/mine.txt")), "mine"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/T/Blocked")), "in the way"));
    m_queue->download({tree}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    // a.txt and b.txt arrive. c.txt gets no failure line of its own, since the line for T/Blocked
    // stands for everything below it.
    EXPECT_EQ(fin.done, 2);
    EXPECT_EQ(fin.failures,
              QStringList{QStringLiteral("T/Blocked: ") + WFText("transfer.localinway")});
    EXPECT_EQ(stateOf(QStringLiteral("T")), WFTransferState::Failed);
    EXPECT_EQ(treeOf(local(QStringLiteral("down"))).join(u' '),
              QStringLiteral("T/ T/Blocked T/Empty/ T/Sub/ T/Sub/b.txt T/a.txt T/mine.txt"));
    EXPECT_EQ(readLocal(local(QStringLiteral("down/T/Blocked"))), QByteArray("in the way"));
    EXPECT_EQ(readLocal(local(QStringLiteral("down/T/Sub/b.txt"))), QByteArray("bb"));
    ASSERT_TRUE(row(QStringLiteral("b.txt")));
    // The three places fit together: destination is the folder chosen, within is the path inside
    // it, and localFolder is the two joined, here down and T/Sub giving down/T/Sub. The row of T
    // itself has an empty within.
    EXPECT_EQ(row(QStringLiteral("b.txt"))->localFolder, local(QStringLiteral("down/T/Sub")));
    EXPECT_EQ(row(QStringLiteral("b.txt"))->destination, local(QStringLiteral("down")));
    EXPECT_EQ(row(QStringLiteral("b.txt"))->within, QStringLiteral("T/Sub"));
    EXPECT_EQ(row(QStringLiteral("a.txt"))->within, QStringLiteral("T"));
    EXPECT_EQ(row(QStringLiteral("T"))->within, QString());
    // Nothing was asked of the service for the file inside the refused folder.
    for (const auto &r : m_emu->log_for("/2/files/download"))
        EXPECT_TRUE(r.arg.find("c.txt") == std::string::npos) << r.arg.c_str();

    // Retry of the folder row once the way is clear sends only what is missing.
    ASSERT_TRUE(QFile::remove(local(QStringLiteral("down/T/Blocked"))));
    // The first run already logged downloads of a.txt and b.txt. Cleared here, the log counts the
    // retry alone, and a single request below proves that neither file was fetched again.
    m_emu->clear_log();
    m_queue->retry({idOf(QStringLiteral("T"))});
    ASSERT_TRUE(waitFinished(2));
    EXPECT_TRUE(m_delegate->finished[1].failures.isEmpty());
    EXPECT_EQ(m_delegate->finished[1].done, 1);
    EXPECT_EQ(readLocal(local(QStringLiteral("down/T/Blocked/c.txt"))), QByteArray("c"));
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), size_t(1));
}

// Every listed name is made unusable, so the test expects no file, no new folder and not even a
// download request.
TEST_F(QueueTest, NamesThatWouldLeaveTheFolderAreRefused) {
    const WFEntry tree = folder("/Evil");
    put("/Evil/x.txt", "x");
    put("/Evil/In/y.txt", "y");
    // A service that names every listed item "..": the relative paths would
    // climb out of the chosen folder.
    Fault dots = Fault::make("/2/files/list_folder*", FaultAction::set_field);
    // The value is JSON text, so the quotes belong to it. The star in the path also covers the
    // calls that continue a listing, and a count of -1 keeps the fault in force for all of them.
    dots.field = "name";
    dots.value = "\"..\"";
    dots.count = -1;
    m_emu->add_fault(dots);
    // Chosen deep enough that even a climb stays inside the test's folder.
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("down/a/b/c"))));
    // The whole test folder is recorded, not just the chosen one: a name of ".." would put an item
    // of down/a/b/c into down/a/b, where a look at the chosen folder alone would miss it.
    const QStringList before = treeOf(root());
    m_queue->download({tree}, local(QStringLiteral("down/a/b/c")));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_EQ(fin.done, 0);
    // Needed beside the loop below, which checks nothing when the list is empty.
    EXPECT_TRUE(!fin.failures.isEmpty());
    for (const QString &line : fin.failures)
        EXPECT_TRUE(line.endsWith(WFText("transfer.badname"))) << line.toStdString();
    EXPECT_EQ(treeOf(root()), before);
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), size_t(0));
}

// The chosen folder itself cannot be made because a file has its path on the service. The whole
// upload then comes down to one failure line, and the file in the way keeps its contents.
TEST_F(QueueTest, UploadOfAFolderThatAFileBlocks) {
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/Photos/p.jpg")), "p"));
    put("/Docs/Photos", "a file, not a folder");
    m_queue->upload({local(QStringLiteral("up/Photos"))}, QStringLiteral("/Docs"));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_EQ(fin.done, 0);
    // ASSERT rather than EXPECT, because the next check reads the first element and must not run
    // on an empty list.
    ASSERT_EQ(fin.failures.size(), 1);
    EXPECT_TRUE(fin.failures[0].startsWith(QStringLiteral("Photos: ")))
        << fin.failures[0].toStdString();
    EXPECT_EQ(stateOf(QStringLiteral("Photos")), WFTransferState::Failed);
    // A file gets a row only once its folder is there, so p.jpg has none, and no upload session is
    // opened for it.
    EXPECT_TRUE(!row(QStringLiteral("p.jpg")));
    EXPECT_EQ(m_emu->log_for("/2/files/upload_session/start").size(), size_t(0));
    EXPECT_EQ(m_emu->read_file("/Docs/Photos").value_or(""), std::string("a file, not a folder"));
}

TEST_F(QueueTest, EntriesWithNoPlaceInTheFolderLandNowhere) {
    // Files the account really has, listed as if they were inside /F.
    const WFEntry tree = folder("/F");
    put("/F/ok.txt", "ok");
    // "/Foo/x" and "/Fx/x" begin with "/F" but not with "/F/", so a comparison of leading
    // characters that forgets the slash would let them in. "/.bashrc" has a namesake in the local
    // folder, planted below, which must keep its contents.
    const char *elsewhere[] = {"/Foo/x", "/Fx/x", "/etc/x", "/x", "/.bashrc"};
    for (const char *p : elsewhere)
        put(p, "theirs");
    put("/F/a/b", "theirs");
    put("/F/ab.txt", "theirs");
    put("/F/Sub/z.txt", "theirs");
    // The page also lists the folder being downloaded. That entry is no item inside it and must be
    // passed over without a failure line.
    std::vector<PlantedEntry> page = {planted(*m_emu, "/F"), planted(*m_emu, "/F/ok.txt")};
    for (const char *p : elsewhere)
        page.push_back(planted(*m_emu, p));
    page.push_back(planted(*m_emu, "/F/a/b"));
    // Only the name is changed and the path stays /F/a/b, so the entry offers a name with a slash
    // in it, which would be read locally as two levels.
    page.back().name = "a/b";
    page.push_back(planted(*m_emu, "/F/ab.txt"));
    page.back().name = "b.txt"; // only the tail of the path's last part
    page.push_back(planted(*m_emu, "/F/Sub"));
    // The path ends in Sub and the name says Other, so the folder is refused for the mismatch.
    // z.txt, listed next, is sound in itself and is refused only because its parent was.
    page.back().name = "Other";
    page.push_back(planted(*m_emu, "/F/Sub/z.txt"));
    m_emu->add_fault(planted_listing(page));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/.bashrc")), "mine"));
    const QStringList before = treeOf(root());
    // Should a name be asked about, the answer is the worst one.
    m_questions->answer = ScriptedQuestions::Answer{WFConflictChoice::Replace, false};
    m_queue->download({tree}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_EQ(fin.done, 1);
    // Nine lines in all, five for the paths outside and four for the odd names. The order in which
    // they are reported is not part of the check, so both lists are sorted before they are
    // compared.
    QStringList want;
    for (const char *p : elsewhere)
        want << QString::fromUtf8(p) + QStringLiteral(": ") + WFText("transfer.outside");
    want << QStringLiteral("/F/a/b: ") + WFText("transfer.badname")
         << QStringLiteral("/F/ab.txt: ") + WFText("transfer.namemismatch")
         << QStringLiteral("/F/Sub: ") + WFText("transfer.namemismatch")
         << QStringLiteral("/F/Sub/z.txt: ") + WFText("transfer.parentrefused");
    QStringList got = fin.failures;
    got.sort();
    want.sort();
    EXPECT_EQ(got, want);
    EXPECT_EQ(stateOf(QStringLiteral("F")), WFTransferState::Failed);
    EXPECT_EQ(readLocal(local(QStringLiteral("down/.bashrc"))), QByteArray("mine"));
    // Exactly two additions are allowed, the folder and ok.txt. Anything written elsewhere under
    // the test's root would make the trees differ.
    QStringList after = before;
    after << QStringLiteral("down/F/") << QStringLiteral("down/F/ok.txt");
    after.sort();
    EXPECT_EQ(treeOf(root()), after);
    const auto downloads = m_emu->log_for("/2/files/download");
    ASSERT_EQ(downloads.size(), size_t(1));
    EXPECT_TRUE(downloads[0].arg.find("ok.txt") != std::string::npos) << downloads[0].arg.c_str();
}

// A link to a folder passes an ordinary is-it-a-folder check, so merging into T/Sub would write
// the files through it into outside. The link has to count as something in the way, like a plain
// file.
TEST_F(QueueTest, ALinkWhereASubfolderGoesIsNotFollowed) {
    const WFEntry tree = folder("/T");
    put("/T/top.txt", "top");
    for (int i = 1; i <= 20; ++i)
        put("/T/Sub/f" + std::to_string(i) + ".txt", "f");
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("outside"))));
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("down/T"))));
    ASSERT_TRUE(makeLink(local(QStringLiteral("outside")), local(QStringLiteral("down/T/Sub"))));
    m_queue->download({tree}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_EQ(fin.done, 1);
    EXPECT_EQ(fin.failures, QStringList{QStringLiteral("T/Sub: ") + WFText("transfer.localinway")});
    EXPECT_TRUE(isEmptyFolder(local(QStringLiteral("outside"))));
    EXPECT_EQ(readLocal(local(QStringLiteral("down/T/top.txt"))), QByteArray("top"));
    // The one request is for top.txt. None of the twenty files behind the link was even asked for.
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), size_t(1));
}

TEST_F(QueueTest, ASubfolderSwappedForALinkMidwayTakesNothingOutside) {
    // One lane, and the first file held a second in the service: the swap
    // comes while the download runs, before the other files go.
    m_queue->setLaneCount(1);
    Fault slow = Fault::make("/2/files/download", FaultAction::delay);
    slow.ms = 1000;
    m_emu->add_fault(slow);
    const WFEntry tree = folder("/T");
    for (int i = 1; i <= 20; ++i)
        put("/T/Sub/f" + std::to_string(i) + ".txt", "f");
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("outside"))));
    m_queue->download({tree}, local(QStringLiteral("down")));
    const QString sub = local(QStringLiteral("down/T/Sub"));
    // The folder must have been made by the queue before it can be swapped. The swap then has to
    // fit into the second for which the first download is held.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(sub).isDir(); }));
    // Renaming moves the folder itself, so a folder handle opened earlier still leads to it under
    // its new name, while the old path is free for the link.
    ASSERT_TRUE(QDir().rename(sub, sub + QStringLiteral(".old")));
    ASSERT_TRUE(makeLink(local(QStringLiteral("outside")), sub));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_TRUE(isEmptyFolder(local(QStringLiteral("outside"))));
    // A file whose folder was open before the swap lands where it was.
    EXPECT_EQ(QDir(sub + QStringLiteral(".old")).entryList(QDir::Files).size(), fin.done);
    // Each of the twenty files ends exactly once, either done or failed. At most the one already
    // under way when the swap came can succeed, so the split is 0 and 20 or 1 and 19.
    EXPECT_EQ(fin.done + fin.failures.size(), 20);
    EXPECT_TRUE(fin.failures.size() >= 19) << fin.failures.join(u'\n').toStdString();
    for (const QString &line : fin.failures)
        EXPECT_TRUE(line.startsWith(QStringLiteral("T/Sub/f")) &&
                    line.endsWith(QStringLiteral(".txt: ") + WFText("transfer.localinway")))
            << line.toStdString();
}

// Here the block is one level down: the chosen folder is made and p.jpg goes up, while Sub and
// what lies below it, Deeper included, are held back.
TEST_F(QueueTest, UploadSendsNothingOfASubfolderThatCouldNotBeMade) {
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/Photos/p.jpg")), "p"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/Photos/Sub/s.jpg")), "s"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/Photos/Sub/Deeper/d.jpg")), "d"));
    put("/Docs/Photos/Sub", "a file, not a folder");
    m_queue->upload({local(QStringLiteral("up/Photos"))}, QStringLiteral("/Docs"));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_EQ(fin.done, 1);
    ASSERT_EQ(fin.failures.size(), 2);
    // One of the two lines must be about Photos/Sub, but which comes first is left open.
    EXPECT_TRUE(fin.failures[0].startsWith(QStringLiteral("Photos/Sub: ")) ||
                fin.failures[1].startsWith(QStringLiteral("Photos/Sub: ")))
        << fin.failures.join(u'\n').toStdString();
    EXPECT_TRUE(!row(QStringLiteral("s.jpg")));
    EXPECT_TRUE(!row(QStringLiteral("d.jpg")));
    EXPECT_EQ(m_emu->log_for("/2/files/upload_session/start").size(), size_t(1));
    // The finishing request names the paths being committed, so it shows which file the single
    // session was for.
    const auto uploads = m_emu->log_for("/2/files/upload_session/finish_batch_v2");
    ASSERT_EQ(uploads.size(), size_t(1));
    EXPECT_TRUE(uploads[0].arg.find("p.jpg") != std::string::npos) << uploads[0].arg.c_str();
    EXPECT_TRUE(uploads[0].arg.find("s.jpg") == std::string::npos) << uploads[0].arg.c_str();
    EXPECT_EQ(m_emu->read_file("/Docs/Photos/Sub").value_or(""),
              std::string("a file, not a folder"));
}

TEST_F(QueueTest, UploadSkipsSymbolicLinks) {
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/Album/a.txt")), "a"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("secret/s.txt")), "secret"));
    // Three kinds of link are planted: to a file, to a folder and to nothing. Following the first
    // two would send contents from outside the chosen folder.
    ASSERT_TRUE(
        makeLink(local(QStringLiteral("secret/s.txt")), local(QStringLiteral("up/Album/ln.txt"))));
    ASSERT_TRUE(makeLink(local(QStringLiteral("secret")), local(QStringLiteral("up/Album/dl"))));
    // QFileInfo::exists() follows links and says false for this one, so code that relies on it
    // could drop the link without a word. The test wants it reported like the other two.
    ASSERT_TRUE(
        makeLink(local(QStringLiteral("nowhere")), local(QStringLiteral("up/Album/dangling"))));
    m_queue->upload({local(QStringLiteral("up/Album"))}, QStringLiteral("/Docs"));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_EQ(fin.done, 1);
    QStringList got = fin.failures;
    got.sort();
    const QString link = WFText("transfer.link");
    // This is the sorted order: "dangling" comes before "dl" because a sorts before l.
    EXPECT_EQ(got, (QStringList{QStringLiteral("Album/dangling: ") + link,
                                QStringLiteral("Album/dl: ") + link,
                                QStringLiteral("Album/ln.txt: ") + link}));
    EXPECT_EQ(m_emu->read_file("/Docs/Album/a.txt").value_or(""), std::string("a"));
    for (const char *p : {"/Docs/Album/ln.txt", "/Docs/Album/dl", "/Docs/Album/dangling"})
        EXPECT_TRUE(!m_emu->exists(p)) << p;
    EXPECT_EQ(m_emu->log_for("/2/files/upload_session/start").size(), size_t(1));
}

} // namespace
} // namespace wftest
