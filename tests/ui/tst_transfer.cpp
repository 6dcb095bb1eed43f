// The transfer queue over the real lanes against the service emulator on
// loopback: rows and their states, batch outcomes, the name-conflict question
// with both sides and Apply to all, one question at a time, stopping and
// retrying a row, a failure that ends a batch, refused credentials, Stop All
// and shutdown with no temporary file left, and the paths a delete must wait
// for. Folders are in tst_transfer_tree.cpp.
#include "tests/ui/local_files.h"
#include "tests/ui/transfer_fixture.h"

#include "client/dbx.h"
#include "model/WFText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <cstring>

using wfwin::partFiles;
using wfwin::readLocal;
using wfwin::writeLocal;
using namespace wftransfer;

class TestTransfer : public QObject, public TransferFixture {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void cleanupTestCase() { endCase(); }
    void init() { startTest(); }
    void cleanup() { endTest(); }

    void rowsAndOutcomeOfABatch();
    void aChangedFileFailsAndRetryFetchesItAsItIsNow();
    void questionShowsBothSidesAndSkips();
    void applyToAllAnswersTheRestOfTheBatch();
    void applyToAllAnswersAConflictThatComesLater();
    void questionsComeOneAtATime();
    void aNameTooLongForThisComputerSaysSo();
    void stopAndRetryOneRow();
    void networkFailureEndsTheBatch();
    void refusedCredentialsAskForReconnect();
    void stopAllAndShutdownLeaveNoTemporaryFile_data();
    void stopAllAndShutdownLeaveNoTemporaryFile();
    void involvesTheRowsNotFinished();
    void fetchHasNoRow();
};

void TestTransfer::rowsAndOutcomeOfABatch() {
    const WFEntryList entries = {put("/Docs/one.txt", "1"), put("/Docs/two.txt", "22"),
                                 put("/Docs/three.txt", "333")};
    // The second is gone by the time it is fetched: a failure of that file
    // alone, and the batch goes on.
    m_emu->remove("/Docs/two.txt");
    m_transfer->download(entries, local(QStringLiteral("down")));
    QVERIFY(m_transfer->active());
    QCOMPARE(m_transfer->model()->rowCount(), 3);
    // Sizes are known from the entries: the totals count them from the start.
    QCOMPARE(m_transfer->totals().filesTotal, 3);
    QCOMPARE(m_transfer->totals().bytesTotal, qint64(6));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.upload, false);
    QCOMPARE(fin.done, 2);
    QCOMPARE(fin.failed, 1);
    QVERIFY(!fin.cancelled);
    QCOMPARE(fin.failures.size(), 1);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("two.txt: ")), qPrintable(fin.failures[0]));
    QCOMPARE(stateOf(QStringLiteral("one.txt")), WFTransferState::Done);
    QCOMPARE(stateOf(QStringLiteral("two.txt")), WFTransferState::Failed);
    QVERIFY(!row(QStringLiteral("two.txt"))->reason.isEmpty());
    QCOMPARE(row(QStringLiteral("three.txt"))->localFolder, local(QStringLiteral("down")));
    QCOMPARE(row(QStringLiteral("three.txt"))->bytesDone, qint64(3));
    QCOMPARE(readLocal(local(QStringLiteral("down/three.txt"))), QByteArray("333"));
    QVERIFY(!m_transfer->active());
    // With no batch under way the totals are empty again.
    QCOMPARE(m_delegate->totals.last().filesTotal, 0);
    QCOMPARE(m_delegate->events, QStringList{QStringLiteral("finished")});
    // Files listed by the table go with their size and revision: one request each.
    QCOMPARE(m_emu->log_for("/2/files/get_metadata").size(), size_t(0));
    QCOMPARE(m_emu->log_for("/2/files/download").size(), size_t(3));
}

void TestTransfer::aChangedFileFailsAndRetryFetchesItAsItIsNow() {
    const WFEntry listed = put("/Docs/report.txt", "as listed");
    m_emu->put_file("/Docs/report.txt", "changed since"); // a new revision
    m_transfer->download({listed}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    QCOMPARE(m_delegate->finished[0].failures,
             QStringList{QStringLiteral("report.txt: ") + WFText("transfer.changed")});
    QCOMPARE(stateOf(QStringLiteral("report.txt")), WFTransferState::Failed);
    QVERIFY(!QFile::exists(local(QStringLiteral("down/report.txt"))));
    // The retry no longer holds the old revision: it looks the file up and
    // fetches what is there now.
    m_transfer->retry({row(QStringLiteral("report.txt"))->id});
    QVERIFY(waitFinished(2));
    QVERIFY(m_delegate->finished[1].failures.isEmpty());
    QCOMPARE(readLocal(local(QStringLiteral("down/report.txt"))), QByteArray("changed since"));
}

void TestTransfer::questionShowsBothSidesAndSkips() {
    const WFEntry taken = put("/Docs/taken.txt", std::string(2048, 't'));
    QVERIFY(writeLocal(local(QStringLiteral("down/taken.txt")), "mine"));
    m_transfer->download({taken}, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(m_transfer->existsQuestion() != nullptr, 30000);
    QMessageBox *box = m_transfer->existsQuestion();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(m_attention, 1);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->text(), WFText("exists.title").arg(QStringLiteral("taken.txt")));
    const QString info = box->informativeText();
    QVERIFY2(info.startsWith(WFText("exists.info.down")), qPrintable(info));
    const QString remoteWhen =
        QLocale().toString(taken.modified().toLocalTime(), QLocale::ShortFormat);
    QVERIFY2(info.contains(WFText("exists.remote").arg(QStringLiteral("2 KB"), remoteWhen)),
             qPrintable(info));
    const QString localWhen = QLocale().toString(
        QFileInfo(local(QStringLiteral("down/taken.txt"))).lastModified(), QLocale::ShortFormat);
    QVERIFY2(info.contains(WFText("exists.local").arg(WFText("size.bytes").arg(4), localWhen)),
             qPrintable(info));
    // Four buttons in this order, keep both the default, Escape the stop; no
    // "Apply to all" for a batch of one file.
    const char *keys[] = {"exists.keepboth", "exists.skip", "exists.replace", "exists.stop"};
    int lastX = -1;
    for (const char *key : keys) {
        QAbstractButton *b = button(key);
        QVERIFY2(b, key);
        const int x = b->mapTo(box, QPoint(0, 0)).x();
        QVERIFY2(x > lastX, key);
        lastX = x;
    }
    QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), button("exists.keepboth"));
    QCOMPARE(box->escapeButton(), button("exists.stop"));
    QVERIFY(!box->checkBox());
    QCOMPARE(stateOf(QStringLiteral("taken.txt")), WFTransferState::Asking);
    QTest::mouseClick(button("exists.skip"), Qt::LeftButton);
    QVERIFY(waitFinished(1));
    QCOMPARE(m_delegate->finished[0].done, 0);
    QVERIFY(m_delegate->finished[0].failures.isEmpty());
    QVERIFY(!m_delegate->finished[0].cancelled);
    QCOMPARE(stateOf(QStringLiteral("taken.txt")), WFTransferState::Skipped);
    QCOMPARE(readLocal(local(QStringLiteral("down/taken.txt"))), QByteArray("mine"));
}

void TestTransfer::applyToAllAnswersTheRestOfTheBatch() {
    WFEntryList entries;
    for (const char *n : {"k1.txt", "k2.txt", "k3.txt", "k4.txt"}) {
        entries << put(std::string("/Docs/") + n, "new");
        if (std::strcmp(n, "k4.txt") != 0)
            QVERIFY(writeLocal(local(QStringLiteral("down/") + QLatin1String(n)), "old"));
    }
    m_transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(button("exists.replace"), 30000);
    QCheckBox *all = m_transfer->existsQuestion()->checkBox();
    QVERIFY(all);
    QCOMPARE(all->objectName(), QStringLiteral("applyAll"));
    QCOMPARE(all->text(), WFText("exists.applyall"));
    all->setChecked(true);
    QTest::mouseClick(button("exists.replace"), Qt::LeftButton);
    QVERIFY(waitFinished(1));
    // One question for the whole batch.
    QCOMPARE(m_attention, 1);
    QCOMPARE(m_delegate->finished[0].done, 4);
    for (const char *n : {"k1.txt", "k2.txt", "k3.txt", "k4.txt"})
        QCOMPARE(readLocal(local(QStringLiteral("down/") + QLatin1String(n))), QByteArray("new"));
    QCOMPARE(QDir(local(QStringLiteral("down"))).entryList(QDir::Files).size(), 4);

    // The answer held for that batch only: the next one asks again.
    QVERIFY(writeLocal(local(QStringLiteral("down/k5.txt")), "old"));
    m_transfer->download({put("/Docs/k5.txt", "5")}, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(button("exists.skip"), 30000);
    QTest::mouseClick(button("exists.skip"), Qt::LeftButton);
    QVERIFY(waitFinished(2));
}

void TestTransfer::applyToAllAnswersAConflictThatComesLater() {
    // One lane, so the files go in order: late.txt is taken only after the
    // answer, because held.txt (between them) hangs at the service until it
    // is stopped.
    m_transfer->setLaneCount(1);
    m_emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    QVERIFY(writeLocal(local(QStringLiteral("down/early.txt")), "old"));
    QVERIFY(writeLocal(local(QStringLiteral("down/late.txt")), "old"));
    m_transfer->download({put("/Docs/early.txt", "new"), put("/Docs/held.txt", "held"),
                          put("/Docs/late.txt", "new")},
                         local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(button("exists.replace"), 30000);
    QVERIFY(m_transfer->existsQuestion()->text().contains(QStringLiteral("early.txt")));
    QTRY_COMPARE_WITH_TIMEOUT(m_emu->log_for("/2/files/download").size(), size_t(1), 30000);
    QCOMPARE(stateOf(QStringLiteral("late.txt")), WFTransferState::Queued);
    m_transfer->existsQuestion()->checkBox()->setChecked(true);
    QTest::mouseClick(button("exists.replace"), Qt::LeftButton);
    QTRY_VERIFY(!m_transfer->existsQuestion());
    // Now the lane goes on to late.txt, whose name is taken: the answer
    // given holds for it too.
    m_transfer->stop({row(QStringLiteral("held.txt"))->id});
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->finished.size() == 1 || m_transfer->existsQuestion(),
                             30000);
    QVERIFY(!m_transfer->existsQuestion());
    QCOMPARE(m_attention, 1);
    QCOMPARE(stateOf(QStringLiteral("held.txt")), WFTransferState::Stopped);
    for (const char *n : {"early.txt", "late.txt"}) {
        QCOMPARE(stateOf(QLatin1String(n)), WFTransferState::Done);
        QCOMPARE(readLocal(local(QStringLiteral("down/") + QLatin1String(n))), QByteArray("new"));
    }
}

void TestTransfer::questionsComeOneAtATime() {
    QVERIFY(writeLocal(local(QStringLiteral("down/a.txt")), "old"));
    QVERIFY(writeLocal(local(QStringLiteral("down/b.txt")), "old"));
    m_transfer->download({put("/A/a.txt", "a"), put("/A/free1.txt", "1")},
                         local(QStringLiteral("down")));
    m_transfer->download({put("/B/b.txt", "b"), put("/B/free2.txt", "2")},
                         local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(m_transfer->existsQuestion(), 30000);
    // Both names are taken, but one question is up; the other files go on.
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Asking), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Done), 2, 30000);
    int boxes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        boxes += qobject_cast<QMessageBox *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(boxes, 1);
    const QString first = m_transfer->existsQuestion()->text();
    QTest::mouseClick(button("exists.keepboth"), Qt::LeftButton);
    QTRY_VERIFY(m_transfer->existsQuestion() && m_transfer->existsQuestion()->isVisible());
    QVERIFY(m_transfer->existsQuestion()->text() != first);
    QTest::mouseClick(button("exists.keepboth"), Qt::LeftButton);
    QVERIFY(waitFinished(2));
    QCOMPARE(m_delegate->finished[0].done + m_delegate->finished[1].done, 4);
    QCOMPARE(QDir(local(QStringLiteral("down"))).entryList(QDir::Files).size(), 6);
}

void TestTransfer::aNameTooLongForThisComputerSaysSo() {
    // The service's longest name fits here, but not with " (1)" after it.
    const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".txt");
    QVERIFY(writeLocal(local(QStringLiteral("down/") + name), "mine"));
    const WFEntry entry = put("/Docs/" + name.toStdString(), "theirs");
    m_transfer->download({entry}, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(button("exists.keepboth"), 30000);
    QTest::mouseClick(button("exists.keepboth"), Qt::LeftButton);
    QVERIFY(waitFinished(1));
    QCOMPARE(stateOf(name), WFTransferState::Failed);
    QCOMPARE(row(name)->reason,
             QStringLiteral("%1 (%2)").arg(
                 WFText("err.12"),
                 WFText("ファイル名がこのコンピュータのファイルシステムには長すぎます")));
    QCOMPARE(partFiles(local(QStringLiteral("down"))), 0);
    QCOMPARE(readLocal(local(QStringLiteral("down/") + name)), QByteArray("mine"));
}

void TestTransfer::stopAndRetryOneRow() {
    // The first download to arrive hangs at the service until the client
    // leaves; which of the two that is, is up to the lanes.
    m_emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    m_transfer->download({put("/Docs/one.txt", "one"), put("/Docs/two.txt", "two")},
                         local(QStringLiteral("down")));
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Done), 1, 30000);
    const QString held = stateOf(QStringLiteral("one.txt")) == WFTransferState::Done
                             ? QStringLiteral("two.txt")
                             : QStringLiteral("one.txt");
    QCOMPARE(stateOf(held), WFTransferState::Running);
    m_transfer->stop({row(held)->id});
    QVERIFY(waitFinished(1));
    QCOMPARE(stateOf(held), WFTransferState::Stopped);
    // One row stopped is not the batch stopped.
    QCOMPARE(m_delegate->finished[0].done, 1);
    QVERIFY(!m_delegate->finished[0].cancelled);
    QVERIFY(m_delegate->finished[0].failures.isEmpty());
    QCOMPARE(partFiles(local(QStringLiteral("down"))), 0);
    QVERIFY(!QFile::exists(local(QStringLiteral("down/")) + held));

    m_transfer->retry({row(held)->id});
    QVERIFY(m_transfer->active());
    QVERIFY(waitFinished(2));
    QCOMPARE(m_delegate->finished[1].done, 1);
    QCOMPARE(stateOf(held), WFTransferState::Done);
    QCOMPARE(readLocal(local(QStringLiteral("down/")) + held), held.left(3).toUtf8());
    // A row that is done cannot be retried.
    m_transfer->retry({row(held)->id});
    QVERIFY(!m_transfer->active());
}

void TestTransfer::networkFailureEndsTheBatch() {
    m_transfer->setLaneCount(1);
    WFEntryList entries;
    for (const char *n : {"n1.txt", "n2.txt", "n3.txt", "n4.txt"})
        entries << put(std::string("/Docs/") + n);
    // From the second download on, every connection is dropped unanswered.
    wfemu::Fault drop = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::drop_before);
    drop.nth = 2;
    drop.count = -1;
    m_emu->add_fault(drop);
    m_transfer->download(entries, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 1);
    QVERIFY(!fin.cancelled);
    QCOMPARE(fin.failures.size(), 2);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("n2.txt: ")), qPrintable(fin.failures[0]));
    QCOMPARE(fin.failures[1], WFCountText(QStringLiteral("transfer.remaining"), 2));
    QCOMPARE(stateOf(QStringLiteral("n4.txt")), WFTransferState::Failed);
    QCOMPARE(row(QStringLiteral("n4.txt"))->reason, row(QStringLiteral("n2.txt"))->reason);
    QVERIFY(!m_delegate->events.contains(QStringLiteral("reconnect")));
    QVERIFY(!QFile::exists(local(QStringLiteral("down/n3.txt"))));
}

void TestTransfer::refusedCredentialsAskForReconnect() {
    const WFEntry last = put("/Docs/c4.txt");
    // The grant is withdrawn: the access token and the refresh token are
    // both refused from now on.
    m_emu->revoke_all();
    m_transfer->download({last}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    QCOMPARE(m_delegate->finished[0].done, 0);
    QCOMPARE(m_delegate->finished[0].failures.size(), 1);
    QVERIFY(m_delegate->finished[0].failures[0].startsWith(QStringLiteral("c4.txt: ")));
    // Reconnect comes once, after the finish message.
    QCOMPARE(m_delegate->events,
             (QStringList{QStringLiteral("finished"), QStringLiteral("reconnect")}));
}

void TestTransfer::stopAllAndShutdownLeaveNoTemporaryFile_data() {
    QTest::addColumn<bool>("shutdown");
    QTest::newRow("stop all") << false;
    QTest::newRow("shutdown") << true;
}

void TestTransfer::stopAllAndShutdownLeaveNoTemporaryFile() {
    QFETCH(bool, shutdown);
    // Slow enough that both files are half way when the stop comes.
    m_emu->set_network({0, 64});
    const std::string body(1 << 20, 'b');
    m_transfer->download({put("/Docs/big1.bin", body), put("/Docs/big2.bin", body)},
                         local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(
        partFiles(local(QStringLiteral("down"))) == 2 && m_transfer->totals().bytesDone > 0, 30000);
    QCOMPARE(m_transfer->totals().bytesTotal, qint64(2) << 20);
    if (shutdown) {
        m_transfer->shutdown();
        // The lanes have ended and cleaned up before it returns.
        QCOMPARE(partFiles(local(QStringLiteral("down"))), 0);
    } else {
        m_transfer->cancel();
    }
    QVERIFY(waitFinished(1, 15000));
    QVERIFY(m_delegate->finished[0].cancelled);
    QCOMPARE(m_delegate->finished[0].done, 0);
    QVERIFY(m_delegate->finished[0].failures.isEmpty());
    QCOMPARE(rowsIn(WFTransferState::Stopped), 2);
    QCOMPARE(partFiles(local(QStringLiteral("down"))), 0);
    QVERIFY(treeOf(local(QStringLiteral("down"))).isEmpty());
    // Later batches run on new lanes.
    m_emu->set_network({});
    m_transfer->download({put("/Docs/after.txt", "after")}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(2));
    QCOMPARE(m_delegate->finished[1].done, 1);
}

void TestTransfer::involvesTheRowsNotFinished() {
    m_emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    wfemu::Fault slowTree = wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::stall);
    m_emu->add_fault(slowTree);
    QVERIFY(writeLocal(local(QStringLiteral("up/u.txt")), "u"));
    m_emu->add_fault(wfemu::Fault::make("/2/files/upload", wfemu::FaultAction::stall));
    m_transfer->download({put("/Docs/Held.txt", "h")}, local(QStringLiteral("down")));
    m_transfer->download({folder("/Tree")}, local(QStringLiteral("down")));
    m_transfer->upload({local(QStringLiteral("up/u.txt"))}, QStringLiteral("/Up"));
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Running), 3, 30000);
    QVERIFY(m_transfer->involves(QStringLiteral("/docs/held.TXT")));
    QVERIFY(m_transfer->involves(QStringLiteral("/Tree/inside/x.txt")));
    QVERIFY(m_transfer->involves(QStringLiteral("/Up/u.txt")));
    QVERIFY(m_transfer->involves(QStringLiteral("/DOCS")));
    QVERIFY(!m_transfer->involves(QStringLiteral("/Docs/other.txt")));
    QVERIFY(!m_transfer->involves(QStringLiteral("/Do")));
    QVERIFY(!m_transfer->involves(QStringLiteral("/Treetop.txt")));
    m_transfer->cancel();
    QVERIFY(waitFinished(3, 15000));
    QVERIFY(!m_transfer->involves(QStringLiteral("/Docs/Held.txt")));
}

void TestTransfer::fetchHasNoRow() {
    QVariantMap result;
    bool done = false;
    m_transfer->fetch(put("/Docs/open.txt", "opened"), local(QStringLiteral("down")),
                      [&](const QVariantMap &r) {
                          result = r;
                          done = true;
                      });
    QVERIFY(!m_transfer->active());
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(!result.contains(WFErrorKey));
    QCOMPARE(result.value(WFPathKey).toString(), local(QStringLiteral("down/open.txt")));
    QCOMPARE(m_transfer->model()->rowCount(), 0);
    QVERIFY(m_delegate->finished.isEmpty());
}

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
