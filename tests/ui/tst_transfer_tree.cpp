// Folders through the transfer queue, over the real lanes against the
// service emulator on loopback: both ways, merged into, refused when
// something is in the way, listings that name items outside the folder or
// names that must not become local paths, symbolic links neither followed
// where a download's folders go (planted before or swapped in midway) nor
// uploaded, and what a folder that could not be made keeps back.
#include "tests/support/planted_listing.h"
#include "tests/ui/local_files.h"
#include "tests/ui/transfer_fixture.h"

#include "model/WFText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <unistd.h>

#include <vector>

using wftest::planted;
using wfwin::readLocal;
using wfwin::writeLocal;
using namespace wftransfer;

namespace {

// symlink(2) does not need the target to exist, which the dangling link in
// uploadSkipsSymbolicLinks relies on. It fails when something already has the link's name or the
// folder above it is missing, so callers make that folder first and check the result.
bool makeLink(const QString &target, const QString &link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

// isDir() is asked first so that a path that is gone, or is a file, does not pass for an empty
// folder. The filter names hidden and system entries because the default one leaves them out: a
// dot file or a broken link that landed here has to count.
bool isEmptyFolder(const QString &path) {
    return QFileInfo(path).isDir() && QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// QObject is the first base because moc requires it. The tests share one pattern: lay out files on
// both sides, start a batch, wait, then read its outcome from m_delegate->finished. That list
// grows by one outcome per batch, and waitFinished takes the total expected so far, so a second
// batch in the same test waits for 2 and reads index 1.
class TestTransferTree : public QObject, public TransferFixture {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void cleanupTestCase() { endCase(); }
    void init() { startTest(); }
    void cleanup() { endTest(); }

    void uploadOfFilesAndAFolder();
    void folderDownloadMergesAndRefusesWhatIsInTheWay();
    void namesThatWouldLeaveTheFolderAreRefused();
    void entriesWithNoPlaceInTheFolderLandNowhere();
    void aLinkWhereASubfolderGoesIsNotFollowed();
    void aSubfolderSwappedForALinkMidwayTakesNothingOutside();
    void uploadOfAFolderThatAFileBlocks();
    void uploadSendsNothingOfASubfolderThatCouldNotBeMade();
    void uploadSkipsSymbolicLinks();
};

void TestTransferTree::uploadOfFilesAndAFolder() {
    QVERIFY(writeLocal(local(QStringLiteral("up/a.txt")), "alpha"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/p1.jpg")), "p1"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/2024/p2.jpg")), "p2"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/.hidden")), "h"));
    // An empty folder has no file whose upload could bring it into being on the service, so it
    // shows whether folders are made in their own right.
    QVERIFY(QDir().mkpath(local(QStringLiteral("up/Album/Empty"))));
    folder("/Docs");
    m_transfer->upload({local(QStringLiteral("up/a.txt")), local(QStringLiteral("up/Album"))},
                       QStringLiteral("/Docs"));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QVERIFY2(fin.failures.isEmpty(), qPrintable(fin.failures.join(u'\n')));
    QCOMPARE(fin.upload, true);
    QCOMPARE(fin.done, 4);
    QCOMPARE(fin.folders, 3); // Album, Album/2024, Album/Empty
    QCOMPARE(stateOf(QStringLiteral("Album")), WFTransferState::Done);
    QVERIFY(row(QStringLiteral("Album"))->folder);
    QCOMPARE(m_emu->read_file("/Docs/Album/2024/p2.jpg").value_or(""), std::string("p2"));
    QCOMPARE(m_emu->read_file("/Docs/Album/.hidden").value_or(""), std::string("h"));
    QVERIFY(m_emu->metadata("/Docs/Album/Empty") && m_emu->metadata("/Docs/Album/Empty")->folder);
    QCOMPARE(m_emu->read_file("/Docs/a.txt").value_or(""), std::string("alpha"));
}

void TestTransferTree::folderDownloadMergesAndRefusesWhatIsInTheWay() {
    const WFEntry tree = folder("/T");
    put("/T/a.txt", "a");
    put("/T/Sub/b.txt", "bb");
    folder("/T/Empty");
    put("/T/Blocked/c.txt", "c");
    // Already here: the folder (merged into, its own file kept) and a file
    // where the service has a folder.
    QVERIFY(writeLocal(local(QStringLiteral("down/T/mine.txt")), "mine"));
    QVERIFY(writeLocal(local(QStringLiteral("down/T/Blocked")), "in the way"));
    m_transfer->download({tree}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    // a.txt and Sub/b.txt. c.txt is in neither count: the refusal of T/Blocked stands for
    // everything under it, so there is one failure line and not one per file.
    QCOMPARE(fin.done, 2);
    QCOMPARE(fin.failures,
             QStringList{QStringLiteral("T/Blocked: ") + WFText("transfer.localinway")});
    QCOMPARE(stateOf(QStringLiteral("T")), WFTransferState::Failed);
    // Folders end in a slash in this listing, so T/Blocked without one shows that the local file
    // was not replaced by a folder, while T/Empty/ shows that a folder without files is made too.
    // The order is by character code, capitals before small letters.
    QCOMPARE(treeOf(local(QStringLiteral("down"))).join(u' '),
             QStringLiteral("T/ T/Blocked T/Empty/ T/Sub/ T/Sub/b.txt T/a.txt T/mine.txt"));
    QCOMPARE(readLocal(local(QStringLiteral("down/T/Blocked"))), QByteArray("in the way"));
    QCOMPARE(readLocal(local(QStringLiteral("down/T/Sub/b.txt"))), QByteArray("bb"));
    QCOMPARE(row(QStringLiteral("b.txt"))->localFolder, local(QStringLiteral("down/T/Sub")));
    // Nothing was asked of the service for the file inside the refused folder.
    for (const auto &r : m_emu->log_for("/2/files/download"))
        QVERIFY2(r.arg.find("c.txt") == std::string::npos, r.arg.c_str());

    // Retry of the folder row once the way is clear sends only what is missing.
    QVERIFY(QFile::remove(local(QStringLiteral("down/T/Blocked"))));
    // Emptied so that the count at the end covers the retry alone; a.txt and b.txt were already
    // asked for in the first batch.
    m_emu->clear_log();
    m_transfer->retry({row(QStringLiteral("T"))->id});
    QVERIFY(waitFinished(2));
    QVERIFY(m_delegate->finished[1].failures.isEmpty());
    QCOMPARE(m_delegate->finished[1].done, 1);
    QCOMPARE(readLocal(local(QStringLiteral("down/T/Blocked/c.txt"))), QByteArray("c"));
    QCOMPARE(m_emu->log_for("/2/files/download").size(), size_t(1));
}

void TestTransferTree::namesThatWouldLeaveTheFolderAreRefused() {
    const WFEntry tree = folder("/Evil");
    put("/Evil/x.txt", "x");
    put("/Evil/In/y.txt", "y");
    // A service that names every listed item "..": the relative paths would
    // climb out of the chosen folder.
    wfemu::Fault dots = wfemu::Fault::make("/2/files/list_folder*", wfemu::FaultAction::set_field);
    dots.field = "name";
    dots.value = "\"..\"";
    dots.count = -1;
    m_emu->add_fault(dots);
    // Chosen deep enough that even a climb stays inside the test's folder.
    QVERIFY(QDir().mkpath(local(QStringLiteral("down/a/b/c"))));
    // Taken over the whole temporary folder, not just the chosen one, so that a file written one
    // or two levels up, in b or a, would show. Evil is not in this list, so the equal tree at the
    // end also means that not even the downloaded folder itself was made.
    const QStringList before = treeOf(m_tmp->path());
    m_transfer->download({tree}, local(QStringLiteral("down/a/b/c")));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 0);
    // Checked before the loop, which would pass without testing anything on an empty list. The
    // number of lines is left open.
    QVERIFY(!fin.failures.isEmpty());
    for (const QString &line : fin.failures)
        QVERIFY2(line.endsWith(WFText("transfer.badname")), qPrintable(line));
    QCOMPARE(treeOf(m_tmp->path()), before);
    QCOMPARE(m_emu->log_for("/2/files/download").size(), size_t(0));
}

void TestTransferTree::uploadOfAFolderThatAFileBlocks() {
    QVERIFY(writeLocal(local(QStringLiteral("up/Photos/p.jpg")), "p"));
    put("/Docs/Photos", "a file, not a folder");
    m_transfer->upload({local(QStringLiteral("up/Photos"))}, QStringLiteral("/Docs"));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 0);
    QCOMPARE(fin.failures.size(), 1);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("Photos: ")), qPrintable(fin.failures[0]));
    QCOMPARE(stateOf(QStringLiteral("Photos")), WFTransferState::Failed);
    QVERIFY(!row(QStringLiteral("p.jpg")));
    QCOMPARE(m_emu->log_for("/2/files/upload").size(), size_t(0));
    QCOMPARE(m_emu->read_file("/Docs/Photos").value_or(""), std::string("a file, not a folder"));
}

void TestTransferTree::entriesWithNoPlaceInTheFolderLandNowhere() {
    // Files the account really has, listed as if they were inside /F.
    const WFEntry tree = folder("/F");
    put("/F/ok.txt", "ok");
    // /Foo/x and /Fx/x begin with the same two characters as /F, so a plain prefix test would take
    // them for its contents; the slash after the folder's name is what tells them apart. /.bashrc
    // shares its name with a local file made below, so landing in the chosen folder would
    // overwrite something the test can check.
    const char *elsewhere[] = {"/Foo/x", "/Fx/x", "/etc/x", "/x", "/.bashrc"};
    for (const char *p : elsewhere)
        put(p, "theirs");
    put("/F/a/b", "theirs");
    put("/F/ab.txt", "theirs");
    put("/F/Sub/z.txt", "theirs");
    std::vector<wftest::PlantedEntry> page = {planted(*m_emu, "/F"), planted(*m_emu, "/F/ok.txt")};
    for (const char *p : elsewhere)
        page.push_back(planted(*m_emu, p));
    page.push_back(planted(*m_emu, "/F/a/b"));
    // The entry keeps its path and gets another name, so the two disagree. back() is the entry
    // just pushed, so each change has to follow its own push. This name holds a slash and would
    // lead into a subfolder if used as a local path.
    page.back().name = "a/b";
    page.push_back(planted(*m_emu, "/F/ab.txt"));
    page.back().name = "b.txt"; // only the tail of the path's last part
    page.push_back(planted(*m_emu, "/F/Sub"));
    page.back().name = "Other";
    page.push_back(planted(*m_emu, "/F/Sub/z.txt"));
    m_emu->add_fault(wftest::planted_listing(page));
    QVERIFY(writeLocal(local(QStringLiteral("down/.bashrc")), "mine"));
    const QStringList before = treeOf(m_tmp->path());
    m_transfer->download({tree}, local(QStringLiteral("down")));
    // Should a name be asked about, the answer is the worst one.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // waitFinished is not used here because a question about an existing name could hold
            // the batch up until it is answered. The condition is polled, so each round answers
            // such a question with Replace and then looks for the outcome.
            if (QAbstractButton *replace = button("exists.replace"))
                replace->click();
            return !m_delegate->finished.isEmpty();
        },
        60000));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 1);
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
    QCOMPARE(got, want);
    QCOMPARE(stateOf(QStringLiteral("F")), WFTransferState::Failed);
    QCOMPARE(readLocal(local(QStringLiteral("down/.bashrc"))), QByteArray("mine"));
    QStringList after = before;
    after << QStringLiteral("down/F/") << QStringLiteral("down/F/ok.txt");
    after.sort();
    QCOMPARE(treeOf(m_tmp->path()), after);
    const auto downloads = m_emu->log_for("/2/files/download");
    QCOMPARE(downloads.size(), size_t(1));
    QVERIFY2(downloads[0].arg.find("ok.txt") != std::string::npos, downloads[0].arg.c_str());
}

void TestTransferTree::aLinkWhereASubfolderGoesIsNotFollowed() {
    const WFEntry tree = folder("/T");
    put("/T/top.txt", "top");
    for (int i = 1; i <= 20; ++i)
        put("/T/Sub/f" + std::to_string(i) + ".txt", "f");
    QVERIFY(QDir().mkpath(local(QStringLiteral("outside"))));
    QVERIFY(QDir().mkpath(local(QStringLiteral("down/T"))));
    // The link leads to a real folder, so a check that follows links would see a folder at T/Sub
    // and merge into it.
    QVERIFY(makeLink(local(QStringLiteral("outside")), local(QStringLiteral("down/T/Sub"))));
    m_transfer->download({tree}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 1);
    QCOMPARE(fin.failures, QStringList{QStringLiteral("T/Sub: ") + WFText("transfer.localinway")});
    QVERIFY(isEmptyFolder(local(QStringLiteral("outside"))));
    QCOMPARE(readLocal(local(QStringLiteral("down/T/top.txt"))), QByteArray("top"));
    QCOMPARE(m_emu->log_for("/2/files/download").size(), size_t(1));
}

void TestTransferTree::aSubfolderSwappedForALinkMidwayTakesNothingOutside() {
    // One lane, and the first file held a second in the service: the swap
    // comes while the download runs, before the other files go.
    m_transfer->setLaneCount(1);
    wfemu::Fault slow = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::delay);
    slow.ms = 1000;
    m_emu->add_fault(slow);
    const WFEntry tree = folder("/T");
    for (int i = 1; i <= 20; ++i)
        put("/T/Sub/f" + std::to_string(i) + ".txt", "f");
    QVERIFY(QDir().mkpath(local(QStringLiteral("outside"))));
    m_transfer->download({tree}, local(QStringLiteral("down")));
    const QString sub = local(QStringLiteral("down/T/Sub"));
    // Waits until the download has made Sub, so that there is something to swap. The 1000 ms delay
    // leaves time for the rename and the link.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(sub).isDir(), 30000);
    // A rename changes the folder's name and leaves the folder itself, so a descriptor opened on
    // it earlier still leads to it, now under Sub.old. The name Sub has to be free before the link
    // can take it.
    QVERIFY(QDir().rename(sub, sub + QStringLiteral(".old")));
    QVERIFY(makeLink(local(QStringLiteral("outside")), sub));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QVERIFY(isEmptyFolder(local(QStringLiteral("outside"))));
    // A file whose folder was open before the swap lands where it was.
    QCOMPARE(QDir(sub + QStringLiteral(".old")).entryList(QDir::Files).size(), fin.done);
    // At most one file, the one under way, can have got in before the swap: either 1 done and 19
    // failed, or 0 done and 20 failed. Both are accepted, as the timing decides between them.
    QCOMPARE(fin.done + fin.failures.size(), 20);
    QVERIFY2(fin.failures.size() >= 19, qPrintable(fin.failures.join(u'\n')));
    // Here each file has its own line, unlike with a folder refused at the start: Sub was made in
    // order, and the files meant for it then find a link where their folder was.
    for (const QString &line : fin.failures)
        QVERIFY2(line.startsWith(QStringLiteral("T/Sub/f")) &&
                     line.endsWith(QStringLiteral(".txt: ") + WFText("transfer.localinway")),
                 qPrintable(line));
}

void TestTransferTree::uploadSendsNothingOfASubfolderThatCouldNotBeMade() {
    QVERIFY(writeLocal(local(QStringLiteral("up/Photos/p.jpg")), "p"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Photos/Sub/s.jpg")), "s"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Photos/Sub/Deeper/d.jpg")), "d"));
    put("/Docs/Photos/Sub", "a file, not a folder");
    m_transfer->upload({local(QStringLiteral("up/Photos"))}, QStringLiteral("/Docs"));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 1);
    // One of the two is Photos/Sub; which comes first is left open, so either position is accepted
    // below. Neither s.jpg nor d.jpg gets a row, so the refusal also holds for the folder deeper
    // down.
    QCOMPARE(fin.failures.size(), 2);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("Photos/Sub: ")) ||
                 fin.failures[1].startsWith(QStringLiteral("Photos/Sub: ")),
             qPrintable(fin.failures.join(u'\n')));
    QVERIFY(!row(QStringLiteral("s.jpg")));
    QVERIFY(!row(QStringLiteral("d.jpg")));
    const auto uploads = m_emu->log_for("/2/files/upload");
    QCOMPARE(uploads.size(), size_t(1));
    QVERIFY2(uploads[0].arg.find("p.jpg") != std::string::npos, uploads[0].arg.c_str());
    QCOMPARE(m_emu->read_file("/Docs/Photos/Sub").value_or(""),
             std::string("a file, not a folder"));
}

void TestTransferTree::uploadSkipsSymbolicLinks() {
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/a.txt")), "a"));
    QVERIFY(writeLocal(local(QStringLiteral("secret/s.txt")), "secret"));
    // Three kinds of link: to a file, to a folder and, below, to a path that does not exist. The
    // first two lead to s.txt outside the uploaded folder, directly or through its folder, so
    // following either would send it.
    QVERIFY(
        makeLink(local(QStringLiteral("secret/s.txt")), local(QStringLiteral("up/Album/ln.txt"))));
    QVERIFY(makeLink(local(QStringLiteral("secret")), local(QStringLiteral("up/Album/dl"))));
    QVERIFY(makeLink(local(QStringLiteral("nowhere")), local(QStringLiteral("up/Album/dangling"))));
    m_transfer->upload({local(QStringLiteral("up/Album"))}, QStringLiteral("/Docs"));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 1);
    QStringList got = fin.failures;
    got.sort();
    const QString link = WFText("transfer.link");
    QCOMPARE(got, (QStringList{QStringLiteral("Album/dangling: ") + link,
                               QStringLiteral("Album/dl: ") + link,
                               QStringLiteral("Album/ln.txt: ") + link}));
    QCOMPARE(m_emu->read_file("/Docs/Album/a.txt").value_or(""), std::string("a"));
    for (const char *p : {"/Docs/Album/ln.txt", "/Docs/Album/dl", "/Docs/Album/dangling"})
        QVERIFY2(!m_emu->exists(p), p);
    QCOMPARE(m_emu->log_for("/2/files/upload").size(), size_t(1));
}

// Supplies main(). The moc output is included after it because a class with Q_OBJECT declared in a
// .cpp file needs its meta-object code compiled in that same file.
QTEST_MAIN(TestTransferTree)
#include "tst_transfer_tree.moc"
