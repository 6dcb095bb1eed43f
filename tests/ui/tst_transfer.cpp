// The transfer queue on the window, over the real lanes against the service
// emulator on loopback: the name-conflict question as a window-modal box with
// both sides, its buttons in order, Escape (this file only) and "Apply to
// all", one box at a time, and no box while another sheet is up. The queue's rules without
// widgets are tests/worker/worker_queue_test.cpp's.
#include "tests/support/emulator_entry.h"
#include "tests/ui/local_files.h"
#include "tests/ui/transfer_fixture.h"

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

    void questionShowsBothSidesAndSkips();
    void applyToAllAnswersTheRestOfTheBatch();
    void questionsComeOneAtATime();
    void escapeSkipsThatFileOnly();
    void questionWaitsWhileAnotherSheetIsUp();
};

void TestTransfer::questionShowsBothSidesAndSkips() {
    // The file's own time differs from the service's: the question shows the
    // one the table shows.
    const auto meta =
        m_emu->put_file("/Docs/taken.txt", std::string(2048, 't'), "2021-06-01T08:00:00Z");
    QVERIFY(meta);
    const WFEntry taken = wftest::entryOf(*meta);
    QCOMPARE(taken.shownModified(), QDateTime(QDate(2021, 6, 1), QTime(8, 0), Qt::UTC));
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
    // Sizes and dates as the table writes them.
    const QString remoteWhen = WFDateTimeText(taken.shownModified());
    QVERIFY2(remoteWhen.contains(QStringLiteral("2021")), qPrintable(remoteWhen));
    QVERIFY2(info.contains(WFText("exists.remote").arg(WFSizeText(2048), remoteWhen)),
             qPrintable(info));
    QVERIFY2(WFSizeText(2048).contains(QStringLiteral("KiB")), qPrintable(WFSizeText(2048)));
    const QString localWhen =
        WFDateTimeText(QFileInfo(local(QStringLiteral("down/taken.txt"))).lastModified());
    QVERIFY2(info.contains(WFText("exists.local").arg(WFText("size.bytes").arg(4), localWhen)),
             qPrintable(info));
    // Four buttons in this order, keep both the default, Escape a skip; no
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
    QCOMPARE(box->escapeButton(), button("exists.skip"));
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
        // k4.txt has no local copy, so the batch mixes three conflicts with one plain download.
        if (std::strcmp(n, "k4.txt") != 0)
            QVERIFY(writeLocal(local(QStringLiteral("down/") + QLatin1String(n)), "old"));
    }
    m_transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(button("exists.replace"), 30000);
    QCheckBox *all = m_transfer->existsQuestion()->checkBox();
    QVERIFY(all);
    QCOMPARE(all->objectName(), QStringLiteral("applyAll"));
    QCOMPARE(all->text(), WFText("exists.applyall"));
    // Ticked before the click, because the click on Replace closes the question and takes the
    // box's state with it.
    all->setChecked(true);
    QTest::mouseClick(button("exists.replace"), Qt::LeftButton);
    QVERIFY(waitFinished(1));
    // One question for the whole batch.
    QCOMPARE(m_attention, 1);
    QCOMPARE(m_delegate->finished[0].done, 4);
    for (const char *n : {"k1.txt", "k2.txt", "k3.txt", "k4.txt"})
        QCOMPARE(readLocal(local(QStringLiteral("down/") + QLatin1String(n))), QByteArray("new"));
    // Still four files: the old ones were replaced, and no second copy was saved beside them.
    QCOMPARE(QDir(local(QStringLiteral("down"))).entryList(QDir::Files).size(), 4);

    // The answer held for that batch only: the next one asks again.
    QVERIFY(writeLocal(local(QStringLiteral("down/k5.txt")), "old"));
    m_transfer->download({put("/Docs/k5.txt", "5")}, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(button("exists.skip"), 30000);
    QTest::mouseClick(button("exists.skip"), Qt::LeftButton);
    QVERIFY(waitFinished(2));
}

void TestTransfer::questionsComeOneAtATime() {
    QVERIFY(writeLocal(local(QStringLiteral("down/a.txt")), "old"));
    QVERIFY(writeLocal(local(QStringLiteral("down/b.txt")), "old"));
    // Two batches with one taken name and one free name each, so that two questions fall due
    // together.
    m_transfer->download({put("/A/a.txt", "a"), put("/A/free1.txt", "1")},
                         local(QStringLiteral("down")));
    m_transfer->download({put("/B/b.txt", "b"), put("/B/free2.txt", "2")},
                         local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(m_transfer->existsQuestion(), 30000);
    // Both names are taken, but one question is up; the other files go on.
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Asking), 2, 30000);
    // free1.txt and free2.txt finish while both taken names wait, so a waiting question doesn't
    // hold up the lanes for other files.
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Done), 2, 30000);
    // Counted over all windows of the application, because existsQuestion() could not show a
    // second box.
    int boxes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        boxes += qobject_cast<QMessageBox *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(boxes, 1);
    // The text names the file. It is kept before the click, since the box may be gone afterwards.
    const QString first = m_transfer->existsQuestion()->text();
    QTest::mouseClick(button("exists.keepboth"), Qt::LeftButton);
    QTRY_VERIFY(m_transfer->existsQuestion() && m_transfer->existsQuestion()->isVisible());
    QVERIFY(m_transfer->existsQuestion()->text() != first);
    QTest::mouseClick(button("exists.keepboth"), Qt::LeftButton);
    QVERIFY(waitFinished(2));
    // Two files from each batch. The sum is compared because either batch may end first.
    QCOMPARE(m_delegate->finished[0].done + m_delegate->finished[1].done, 4);
    // a.txt and b.txt, a second copy of each under a new name, free1.txt and free2.txt.
    QCOMPARE(QDir(local(QStringLiteral("down"))).entryList(QDir::Files).size(), 6);
}

void TestTransfer::escapeSkipsThatFileOnly() {
    // Two files in the way; "Apply to all" is ticked, but Escape answers for
    // the file asked about alone: the next one is asked about, and the free
    // one is downloaded.
    QVERIFY(writeLocal(local(QStringLiteral("down/e1.txt")), "old"));
    QVERIFY(writeLocal(local(QStringLiteral("down/e2.txt")), "old"));
    m_transfer->download(
        {put("/Docs/e1.txt", "new"), put("/Docs/e2.txt", "new"), put("/Docs/e3.txt", "new")},
        local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(m_transfer->existsQuestion(), 30000);
    QMessageBox *box = m_transfer->existsQuestion();
    QTRY_VERIFY(box->isVisible());
    const QString first = box->text();
    QVERIFY(box->checkBox());
    box->checkBox()->setChecked(true);
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_transfer->existsQuestion() && m_transfer->existsQuestion()->isVisible(), 30000);
    QVERIFY(m_transfer->existsQuestion()->text() != first);
    // The second is answered by a click with "Apply to all": that counts.
    m_transfer->existsQuestion()->checkBox()->setChecked(true);
    QTest::mouseClick(button("exists.replace"), Qt::LeftButton);
    QVERIFY(waitFinished(1));
    QVERIFY(!m_transfer->existsQuestion());
    QVERIFY(!m_delegate->finished[0].cancelled);
    QCOMPARE(m_delegate->finished[0].done, 2);
    const bool e1First = first.contains(QStringLiteral("e1.txt"));
    const QString skipped = e1First ? QStringLiteral("e1.txt") : QStringLiteral("e2.txt");
    const QString replaced = e1First ? QStringLiteral("e2.txt") : QStringLiteral("e1.txt");
    QCOMPARE(stateOf(skipped), WFTransferState::Skipped);
    QCOMPARE(readLocal(local(QStringLiteral("down/") + skipped)), QByteArray("old"));
    QCOMPARE(readLocal(local(QStringLiteral("down/") + replaced)), QByteArray("new"));
    QCOMPARE(readLocal(local(QStringLiteral("down/e3.txt"))), QByteArray("new"));
}

void TestTransfer::questionWaitsWhileAnotherSheetIsUp() {
    bool sheet = true;
    m_transfer->setSheetCheck([&sheet] { return sheet; });
    QVERIFY(writeLocal(local(QStringLiteral("down/s.txt")), "old"));
    m_transfer->download({put("/Docs/s.txt", "new")}, local(QStringLiteral("down")));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(QStringLiteral("s.txt")), WFTransferState::Asking, 30000);
    QVERIFY(!m_transfer->existsQuestion());
    QCOMPARE(m_attention, 0);
    // The other sheet has gone: the question comes now.
    sheet = false;
    m_transfer->askNext();
    QVERIFY(m_transfer->existsQuestion());
    QCOMPARE(m_attention, 1);
    QTest::mouseClick(button("exists.replace"), Qt::LeftButton);
    QVERIFY(waitFinished(1));
    QCOMPARE(readLocal(local(QStringLiteral("down/s.txt"))), QByteArray("new"));
}

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
