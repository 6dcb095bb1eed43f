// Folders through the transfer queue, over the real lanes against the
// service emulator on loopback: both ways, merged into, refused when
// something is in the way, and names that must not become local paths.
#include "tests/ui/local_files.h"
#include "tests/ui/transfer_fixture.h"

#include "model/WFText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using wfwin::readLocal;
using wfwin::writeLocal;
using namespace wftransfer;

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
    void uploadOfAFolderThatAFileBlocks();
};

void TestTransferTree::uploadOfFilesAndAFolder() {
    QVERIFY(writeLocal(local(QStringLiteral("up/a.txt")), "alpha"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/p1.jpg")), "p1"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/2024/p2.jpg")), "p2"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/.hidden")), "h"));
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
    QCOMPARE(fin.done, 2);
    QCOMPARE(fin.failures,
             QStringList{QStringLiteral("T/Blocked: ") + WFText("transfer.localinway")});
    QCOMPARE(stateOf(QStringLiteral("T")), WFTransferState::Failed);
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
    const QStringList before = treeOf(m_tmp->path());
    m_transfer->download({tree}, local(QStringLiteral("down/a/b/c")));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 0);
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

QTEST_MAIN(TestTransferTree)
#include "tst_transfer_tree.moc"
