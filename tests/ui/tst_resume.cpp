// Transfers that go on after the program ends, on the window: what an
// earlier run left in the journal comes back as paused rows after sign-in,
// with Resume, Discard and Resume All; leftover temporary files are cleaned
// where the journal says; and Pause and Quit keeps a download in parts to go
// on with the next start.
#include "tests/ui/items_support.h"
#include "tests/ui/local_files.h"
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFTransferPanel.h"
#include "worker/WFTransferJournal.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <sys/stat.h>

using namespace wfwin;

namespace {

WFTransferPanel *panel(const WFController &c) {
    return c.mainWindow()->findChild<WFTransferPanel *>(QStringLiteral("transferPanel"));
}

const WFTransferRecord *panelRow(const WFController &c, const QString &name) {
    const WFTransferListModel *model = panel(c)->model();
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->rowAt(i)->name == name)
            return model->rowAt(i);
    return nullptr;
}

WFTransferState stateOf(const WFController &c, const QString &name) {
    const WFTransferRecord *r = panelRow(c, name);
    return r ? r->state : WFTransferState(-1);
}

QPushButton *panelButton(const WFController &c, const char *name) {
    return panel(c)->findChild<QPushButton *>(QLatin1String(name));
}

void selectPanelRow(const WFController &c, const QString &name) {
    QTableView *table = panel(c)->table();
    const WFTransferId id = panelRow(c, name)->id;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QModelIndex index = table->model()->index(row, WFTransferColumnName);
        if (index.data(WFTransferListModel::IdRole).value<quint64>() == id) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                              table->visualRect(index).center());
            return;
        }
    }
}

WFJournalUpload uploadOf(const QString &account, const QString &path, const QString &remote) {
    WFJournalUpload u;
    u.accountId = account;
    u.localPath = path;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        u.localSize = qint64(st.st_size);
        u.localModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        u.localInode = quint64(st.st_ino);
        u.localDevice = quint64(st.st_dev);
    }
    u.commitPath = remote;
    u.commitMode = QStringLiteral("add");
    return u;
}

std::unique_ptr<WFTransferJournal> openJournal(const QString &folder) {
    WFTransferJournal::Options o;
    o.folder = folder;
    auto journal = std::make_unique<WFTransferJournal>(o);
    journal->open();
    return journal;
}

} // namespace

class TestResume : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initTestBinary(); }
    void interruptedTransfersComeBackPausedAfterSignIn();
    void pauseAndQuitGoesOnWithTheNextStart();
};

void TestResume::interruptedTransfersComeBackPausedAfterSignIn() {
    Harness h;
    h.cleanLeftovers = true;
    const auto a = h.emu->put_file("/a.txt", "the bytes of a");
    QVERIFY(a);
    const QString account = QString::fromStdString(h.emu->account_id());
    const QString down = h.dir.filePath(QStringLiteral("down"));
    const QString elsewhere = h.dir.filePath(QStringLiteral("elsewhere"));
    const QString up = h.dir.filePath(QStringLiteral("up.txt"));
    QVERIFY(writeLocal(up, "the bytes of up"));
    // A crash left a temporary file in the download's folder, and one in a
    // folder the journal does not name.
    QVERIFY(writeLocal(down + QStringLiteral("/.wfdpart-Lft0vr"), "left"));
    QVERIFY(writeLocal(elsewhere + QStringLiteral("/.wfdpart-Keep01"), "not ours to judge"));
    const QString theirs = QStringLiteral("dbid:AAAother-account-of-this-computer-000");
    {
        auto journal = openJournal(h.dir.path());
        WFJournalDownload d;
        d.accountId = account;
        d.remotePath = QStringLiteral("/a.txt");
        d.remoteId = QString::fromStdString(a->id);
        d.revision = QString::fromStdString(a->rev);
        d.size = qint64(a->size);
        d.destination = down + QStringLiteral("/a.txt");
        QVERIFY(!journal->add(d).isEmpty());
        QVERIFY(!journal->add(uploadOf(account, up, QStringLiteral("/up.txt"))).isEmpty());
        QVERIFY(!journal->add(uploadOf(theirs, up, QStringLiteral("/theirs.txt"))).isEmpty());
        QVERIFY(!journal->add(uploadOf(account, up, QStringLiteral("/lost.txt"))).isEmpty());
        QVERIFY(journal->flush());
    }
    {
        // The last entry's line is damaged: it cannot be read.
        QFile file(h.dir.filePath(QStringLiteral("transfers.journal")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.size() > 5);
        lines[4][lines[4].size() / 2] = '#';
        QVERIFY(file.seek(0));
        QVERIFY(file.write(lines.join('\n')) > 0);
    }
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(!QFileInfo::exists(down + QStringLiteral("/.wfdpart-Lft0vr")));
    QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/.wfdpart-Keep01")));
    QTRY_COMPARE(panel(c)->model()->rowCount(), 2); // not the other account's, nor the lost
    QTRY_VERIFY(findAlert("failureAlert"));
    QCOMPARE(findAlert("failureAlert")->informativeText(),
             WFCountText(QStringLiteral("transfer.lost"), 1));
    QVERIFY(clickButton(findAlert("failureAlert"),
                        findAlert("failureAlert")->buttons().first()->text()));
    QTRY_VERIFY(!findAlert("failureAlert"));
    activate(c);
    QCOMPARE(stateOf(c, QStringLiteral("a.txt")), WFTransferState::Paused);
    QCOMPARE(stateOf(c, QStringLiteral("up.txt")), WFTransferState::Paused);
    QCOMPARE(panelRow(c, QStringLiteral("up.txt"))->reason, WFText("panel.paused.interrupted"));
    QVERIFY(panelButton(c, "transferResumeAll")->isEnabled());

    // Discard on its key: the row ends as stopped and nothing is sent.
    selectPanelRow(c, QStringLiteral("up.txt"));
    QVERIFY(panelButton(c, "transferDiscard")->isEnabled());
    QTest::keyClick(panel(c)->table(), Qt::Key_Delete);
    QCOMPARE(stateOf(c, QStringLiteral("up.txt")), WFTransferState::Stopped);
    QVERIFY(!panelButton(c, "transferDiscard")->isEnabled());

    QTest::mouseClick(panelButton(c, "transferResumeAll"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(c, QStringLiteral("a.txt")), WFTransferState::Done, 20000);
    QCOMPARE(readLocal(down + QStringLiteral("/a.txt")), QByteArray("the bytes of a"));
    QVERIFY(!h.emu->exists("/up.txt"));
    QVERIFY(!panelButton(c, "transferResumeAll")->isEnabled());
    h.controller.reset();
    const auto journal = openJournal(h.dir.path());
    QCOMPARE(journal->load(account).downloads.size() + journal->load(account).uploads.size(),
             qsizetype(0));
    QCOMPARE(journal->load(theirs).uploads.size(), qsizetype(1));
}

void TestResume::pauseAndQuitGoesOnWithTheNextStart() {
    Harness h;
    const qint64 size = qint64(72) << 20;
    QVERIFY(h.emu->put_zero_file("/big.bin", quint64(size)));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The account is known: what is sent from now on is recorded as it goes.
    QTRY_VERIFY(!child<QLabel>(c, "accountField")->text().isEmpty());
    // Every range but the first waits at the service.
    wfemu::Fault stall = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall);
    stall.nth = 2;
    stall.count = -1;
    h.emu->add_fault(stall);
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    clickRows(c, {rowOf(c, QStringLiteral("big.bin"))});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolderIn(c.mainWindow(), "downloadPanel", down));
    // Up to as many ranges as lanes (8 at most), of whole 4 MiB blocks: 18
    // blocks shared out, the last range taking what is left.
    const int lanes = std::min(c.transferQueue()->laneCount(), 8);
    const int blocksPerRange = (18 + lanes - 1) / lanes;
    const int ranges = (18 + blocksPerRange - 1) / blocksPerRange;
    const qint64 range = qint64(blocksPerRange) << 22;
    QTRY_VERIFY_WITH_TIMEOUT(panelRow(c, QStringLiteral("big.bin")) &&
                                 panelRow(c, QStringLiteral("big.bin"))->bytesDone >= range,
                             30000);

    int asked = 0;
    answerWhenShown("quitAlert", WFText("quit.pause"), &asked);
    c.perform(WFAction::Quit);
    QCOMPARE(asked, 1);
    QCOMPARE(h.terminations, 1);
    QCOMPARE(partFiles(down), 1); // kept for the next start

    h.controller.reset();
    h.emu->clear_faults();
    h.emu->clear_log();
    QVERIFY(h.launch());
    WFController &again = *h.controller;
    QTRY_COMPARE(stateOf(again, QStringLiteral("big.bin")), WFTransferState::Paused);
    QTest::mouseClick(panelButton(again, "transferResumeAll"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(again, QStringLiteral("big.bin")), WFTransferState::Done,
                              60000);
    // Only the ranges not yet written; the whole checked against the hash.
    QCOMPARE(int(h.emu->log_for("/2/files/download").size()), ranges - 1);
    QCOMPARE(QFileInfo(down + QStringLiteral("/big.bin")).size(), size);
    QCOMPARE(partFiles(down), 0);
}

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
