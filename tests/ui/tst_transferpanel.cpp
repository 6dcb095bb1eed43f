// The transfers panel and its model over the queue's rows: rows added,
// changed in place by id and cleared under QAbstractItemModelTester; the
// cells of each state, files beyond 32 bits included; the retry countdown;
// and the real panel driven by clicks: Stop and Retry follow the selected
// rows' states, Stop All, Clear Finished, and Show in Folder (the rows' menu,
// a double click, Return) for a finished download.
#include "ui/WFTransferListModel.h"
#include "ui/WFTransferPanel.h"

#include "model/WFText.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// The cast comes before the shift so that the multiples used below are worked out in 64 bits: 5 *
// kGiB is 5368709120, more than 32 bits can hold.
constexpr qint64 kGiB = qint64(1) << 30;

using Record = WFTransferRows::Record;

// The record is shared, not copied: a test keeps the pointer, fills in more fields before add(),
// and may write to it afterwards. Without a name, id 7 becomes "file7.bin". The total of 1000
// bytes is a known, non-zero size, so tests that do not care about progress need not set one.
Record makeRow(WFTransferId id, WFTransferState state, const char *name = nullptr) {
    auto r = std::make_shared<WFTransferRecord>();
    r->id = id;
    r->name = name ? QString::fromUtf8(name) : QStringLiteral("file%1.bin").arg(id);
    r->state = state;
    r->bytesTotal = 1000;
    return r;
}

// Reads the model's own order, the one in which rows were added. The panel's table sorts them
// differently; shownIds gives that order.
QList<WFTransferId> idsOf(const WFTransferListModel &m) {
    QList<WFTransferId> out;
    for (int i = 0; i < m.rowCount(); ++i)
        out.append(m.rowAt(i)->id);
    return out;
}

QString cell(const WFTransferListModel &m, int row, int column) {
    return m.data(m.index(row, column)).toString();
}

} // namespace

// The objects form a chain: the rows hold the shared records, the model presents the rows, and the
// tester watches the model. A change is written into a record and then announced through the rows,
// and the model's signals follow from that. Each test function, and each data row of one, gets a
// fresh chain from init() and loses it in cleanup().
class TestTransferPanel : public QObject {
    Q_OBJECT
private:
    // Declared before the model, which is given a plain pointer to it: members are destroyed in
    // reverse order, so the rows outlive the model even without cleanup().
    std::unique_ptr<WFTransferRows> m_rows;
    std::unique_ptr<WFTransferListModel> m_model;
    // Checks the model's signals and indexes at every change and reports through QtTest, so a row
    // inserted or removed without the proper announcement fails the test that is running, even if
    // that test compares only the final contents.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QHash<WFTransferId, Record> m_records; // as the queue holds them: written in place

    void add(const QList<Record> &records) {
        // With an id given twice the later record replaces the earlier one in the hash, matching
        // what the rows do, so setState() writes to the record that the model shows.
        for (const Record &r : records)
            m_records.insert(r->id, r);
        m_rows->add(records);
    }
    // The queue's way of changing a row: in place, then telling the rows.
    bool setState(WFTransferId id, WFTransferState state) {
        // An unknown id yields a null record: nothing is written, but the rows are still told, so
        // that their answer of false for such an id can be tested.
        if (const Record r = m_records.value(id))
            r->state = state;
        return m_rows->changed(id);
    }

    // The index of the row `id` in a column of the panel's table (which shows
    // the rows in its own order), or an invalid index.
    static QModelIndex shown(WFTransferPanel &panel, WFTransferId id, int column) {
        const QAbstractItemModel *m = panel.table()->model();
        for (int row = 0; row < m->rowCount(); ++row) {
            const QModelIndex index = m->index(row, column);
            // The id is the link between the two orders: a row number in the table says nothing
            // about the row number in the model once the panel has sorted or hidden rows. A hidden
            // row is not found here and gives the invalid index.
            if (index.data(WFTransferListModel::IdRole).value<quint64>() == id)
                return index;
        }
        return QModelIndex();
    }
    // The ids in the order the panel's table shows them.
    static QList<WFTransferId> shownIds(WFTransferPanel &panel) {
        const QAbstractItemModel *m = panel.table()->model();
        QList<WFTransferId> ids;
        for (int row = 0; row < m->rowCount(); ++row)
            ids.append(m->index(row, 0).data(WFTransferListModel::IdRole).value<quint64>());
        return ids;
    }
    // Clicks the row `id` in the panel's table, with modifiers to extend.
    static void clickRow(WFTransferPanel &panel, WFTransferId id, Qt::KeyboardModifiers mods = {}) {
        // visualRect answers in viewport coordinates, so the click has to go to the viewport and
        // not to the table, whose header would shift it. The panel must already be shown and laid
        // out, and the row must be visible in it.
        QTableView *t = panel.table();
        const QRect r = t->visualRect(shown(panel, id, WFTransferColumnName));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, mods, r.center());
    }
    static QPushButton *button(WFTransferPanel &panel, const char *name) {
        // Buttons are found by object name, so the tests do not depend on the language of their
        // labels, but renaming one in the panel breaks the lookup.
        auto *b = panel.findChild<QPushButton *>(QString::fromLatin1(name));
        Q_ASSERT(b);
        return b;
    }

private slots:
    // The expected texts below are written out in English, so the table is fixed here whatever the
    // language of the machine.
    void initTestCase() { QVERIFY(WFInstallStringTable(QLocale(QLocale::English))); }

    void init() {
        m_rows = std::make_unique<WFTransferRows>();
        m_model = std::make_unique<WFTransferListModel>(m_rows.get());
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    void cleanup() {
        // One test installs the Japanese table. Putting English back here and not at the end of
        // that test makes it hold for the next test even when a check there has failed and
        // returned early.
        QVERIFY(WFInstallStringTable(QLocale(QLocale::English)));
        // Taken down in the reverse of the order they were built: the tester looks at the model
        // and the model at the rows, so each goes before what it refers to.
        m_tester.reset();
        m_model.reset();
        m_rows.reset();
        m_records.clear();
    }

    void addUpdateAndLookUpById() {
        QSignalSpy states(m_model.get(), &WFTransferListModel::statesChanged);
        // Id 7 comes twice in one call. The first occurrence fixes its place, ahead of 3, and the
        // last one fixes its state, Running. The whole call gives one statesChanged, not one per
        // record.
        add({makeRow(7, WFTransferState::Queued), makeRow(3, WFTransferState::Queued),
             makeRow(7, WFTransferState::Running)});
        QCOMPARE(idsOf(*m_model), (QList<WFTransferId>{7, 3}));
        QCOMPARE(m_model->rowById(7)->state, WFTransferState::Running);
        QCOMPARE(states.count(), 1);
        QVERIFY(!m_model->hasFinished());

        // An id already there updates its row rather than adding one.
        const Record again = makeRow(3, WFTransferState::Failed);
        again->reason = QStringLiteral("disk full");
        add({again});
        QCOMPARE(m_model->rowCount(), 2);
        QCOMPARE(cell(*m_model, 1, WFTransferColumnState), QStringLiteral("Failed: disk full"));
        // A failed row counts as finished. Row 7 is still running, so the model has something
        // finished and something stoppable at the same time.
        QVERIFY(m_model->hasFinished());
        QVERIFY(m_model->hasStoppable());

        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        // Written straight into the shared record. The model has no copy to bring up to date;
        // changed() only makes it announce the row, here once and for row 0, where id 7 stands.
        m_records.value(7)->bytesDone = 500;
        QVERIFY(m_rows->changed(7));
        QCOMPARE(m_model->rowById(7)->bytesDone, qint64(500));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(states.count(), 2); // progress alone is not a change of state
        QVERIFY(!setState(99, WFTransferState::Done));
        QCOMPARE(m_model->rowOfId(99), -1);
        QVERIFY(!m_model->rowById(99));
    }

    // Progress is in thousandths: 1 of 4 bytes is 250, half of 5 GiB is 500, and -1 means that it
    // can't be told. In the 5 GiB row, 1.5 * 1048576 bytes per second reads as 1.5 MiB/s, and 3900
    // seconds as 1 h 5 min, since 3600 + 300 = 3900.
    void cellsOfEachState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("speed");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("speedText");
        QTest::addColumn<QString>("leftText");
        QTest::addColumn<QString>("stateText");
        const QString none;
        QTest::newRow("queued") << int(WFTransferState::Queued) << qint64(0) << 3 * kGiB << 0.0
                                << qint64(-1) << none << 0 << "0 bytes of 3.0 GiB" << none << none
                                << "Queued";
        // Beyond 2^32 bytes: the progress and the texts stay right.
        QTest::newRow("running, 5 GiB")
            << int(WFTransferState::Running) << (5 * kGiB) / 2 << 5 * kGiB << 1.5 * 1048576
            << qint64(3900) << none << 500 << "2.5 GiB of 5.0 GiB"
            << "1.5 MiB/s"
            << "1 h 5 min"
            << "Transferring";
        // A total of -1 stands for an unknown size: there is no share to work out, so the progress
        // is -1 too and the bytes cell names only what has arrived.
        QTest::newRow("running, size unknown")
            << int(WFTransferState::Running) << qint64(2048) << qint64(-1) << 0.0 << qint64(-1)
            << none << -1 << "2.0 KiB" << none << none << "Transferring";
        // Speed and time left are given here, as left over from before the wait, yet both cells
        // stay empty: they belong to a running transfer. The seconds in the state text come from
        // the retry time of 4 that the test sets, not from the 5 seconds left.
        QTest::newRow("waiting") << int(WFTransferState::Waiting) << qint64(10) << qint64(100)
                                 << 900.0 << qint64(5) << "server busy" << 100
                                 << "10 bytes of 100 bytes" << none << none
                                 << "4 s: retrying, server busy";
        // 0 of 0 bytes has no quotient, so a finished empty file must be shown as complete, 1000,
        // without dividing.
        QTest::newRow("done, empty file")
            << int(WFTransferState::Done) << qint64(0) << qint64(0) << 0.0 << qint64(-1) << none
            << 1000 << "0 bytes of 0 bytes" << none << none << "Done";
        // No reason is given, so the state text is the bare word, without the colon that "Failed:
        // disk full" has.
        QTest::newRow("failed") << int(WFTransferState::Failed) << qint64(1) << qint64(4) << 0.0
                                << qint64(-1) << none << 250 << "1 byte of 4 bytes" << none << none
                                << "Failed";
        QTest::newRow("skipped") << int(WFTransferState::Skipped) << qint64(0) << qint64(4) << 0.0
                                 << qint64(-1) << none << 0 << "0 bytes of 4 bytes" << none << none
                                 << "Skipped";
        QTest::newRow("stopped") << int(WFTransferState::Stopped) << qint64(3) << qint64(4) << 10.0
                                 << qint64(1) << none << 750 << "3 bytes of 4 bytes" << none << none
                                 << "Stopped";
    }

    void cellsOfEachState() {
        QFETCH(int, state);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, speed);
        QFETCH(qint64, left);
        QFETCH(QString, reason);
        qint64 now = 1000;
        // The countdown is worked out from this clock, so a fixed value keeps the text of the
        // waiting row from depending on how fast the test runs.
        m_rows->setClockForTesting([&now] { return now; });
        const Record r = makeRow(1, WFTransferState(state), "report.pdf");
        r->direction = WFTransferDirection::Upload;
        r->bytesDone = done;
        r->bytesTotal = total;
        r->bytesPerSecond = speed;
        r->secondsLeft = left;
        // Set for every data row, whatever its state. Only the waiting row expects it in its text,
        // so the others also show that a retry time left in a record does not leak into the cell.
        r->retrySeconds = 4;
        r->reason = reason;
        add({r});
        QCOMPARE(cell(*m_model, 0, WFTransferColumnName), QStringLiteral("report.pdf"));
        QCOMPARE(cell(*m_model, 0, WFTransferColumnDirection), QStringLiteral("Upload"));
        QTEST(m_model->data(m_model->index(0, 0), WFTransferListModel::ProgressRole).toInt(),
              "progress");
        QTEST(cell(*m_model, 0, WFTransferColumnBytes), "bytes");
        QTEST(cell(*m_model, 0, WFTransferColumnSpeed), "speedText");
        QTEST(cell(*m_model, 0, WFTransferColumnLeft), "leftText");
        QTEST(cell(*m_model, 0, WFTransferColumnState), "stateText");
        // The id is asked for through column 3 here, because it belongs to the row and not to one
        // cell. The helper shown() depends on this when it looks a row up through any column.
        QCOMPARE(m_model->data(m_model->index(0, 3), WFTransferListModel::IdRole).value<quint64>(),
                 1u);
    }

    void retryCountdownRunsOnItsOwn() {
        qint64 now = 50000;
        m_rows->setClockForTesting([&now] { return now; });
        const Record r = makeRow(1, WFTransferState::Waiting);
        r->retrySeconds = 5;
        r->waitStartMs = now; // the queue starts each wait on the rows' clock
        r->reason = QStringLiteral("connection lost");
        add({makeRow(0, WFTransferState::Running), r});
        QCOMPARE(cell(*m_model, 1, WFTransferColumnState),
                 QStringLiteral("5 s: retrying, connection lost"));
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        // 5 seconds less 2.2 leaves 2.8, which is shown as 3 s.
        now += 2200;
        // Only the waiting row is announced, and of it only the state cell; the running row 0 has
        // no countdown and must not be redrawn.
        m_rows->refreshCountdowns();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), m_model->index(1, WFTransferColumnState));
        QCOMPARE(cell(*m_model, 1, WFTransferColumnState),
                 QStringLiteral("3 s: retrying, connection lost"));
        // Far past the end of the wait the text stops at 0 and does not go negative. No refresh
        // comes before the check: the text is worked out from the clock each time it is read, and
        // a refresh serves only to make views read it again.
        now += 60000;
        QCOMPARE(cell(*m_model, 1, WFTransferColumnState),
                 QStringLiteral("0 s: retrying, connection lost"));
        // A new wait counts from its own update.
        r->retrySeconds = 2;
        // Both the length and the start are renewed. With the old start, 62.2 seconds back, the
        // new 2 seconds would already be over and the cell would read 0 s.
        r->waitStartMs = now;
        r->reason.clear();
        m_rows->changed(1);
        QCOMPARE(cell(*m_model, 1, WFTransferColumnState), QStringLiteral("2 s: retrying"));
        // Once running again, nothing counts down any more.
        setState(1, WFTransferState::Running);
        // The change to Running has itself sent a signal, so the spy is emptied first and the
        // count covers the refresh alone.
        changed.clear();
        m_rows->refreshCountdowns();
        QCOMPARE(changed.count(), 0);
    }

    void countdownTimerRedrawsWaitingRows() {
        const Record r = makeRow(1, WFTransferState::Waiting);
        // Longer than the 5 seconds the test waits at most, so the row is still counting down when
        // it is read. The real clock runs here, hence the check of the text's end only, without
        // the number.
        r->retrySeconds = 30;
        add({r});
        // Created after add(), so that the signal waited for comes from the timer. Nothing in this
        // test calls refreshCountdowns().
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 5000);
        QVERIFY(cell(*m_model, 0, WFTransferColumnState).endsWith(QLatin1String(" s: retrying")));
    }

    void removeFinishedKeepsTheOthers() {
        add({makeRow(1, WFTransferState::Done), makeRow(2, WFTransferState::Running),
             makeRow(3, WFTransferState::Failed), makeRow(4, WFTransferState::Skipped),
             makeRow(5, WFTransferState::Queued), makeRow(6, WFTransferState::Stopped),
             makeRow(7, WFTransferState::Waiting), makeRow(8, WFTransferState::Done)});
        // A persistent index follows its row only if the model announces each removal properly. It
        // starts at row 4, on id 5; ids 1, 3 and 4 above it go, only id 2 stays, so it must end at
        // row 1. A model reset would have made it invalid instead.
        const QPersistentModelIndex queued = m_model->index(4, 0);
        QVERIFY(m_model->hasFinished());
        QCOMPARE(m_model->removeFinished(), 5);
        QCOMPARE(idsOf(*m_model), (QList<WFTransferId>{2, 5, 7}));
        QCOMPARE(queued.row(), 1);
        QCOMPARE(m_model->rowOfId(7), 2);
        QVERIFY(!m_model->hasFinished());
        QCOMPARE(m_model->removeFinished(), 0);
        QVERIFY(m_model->hasStoppable());
        // Unlike removeFinished(), this takes the queued, running and waiting rows as well.
        m_rows->clear();
        QCOMPARE(m_model->rowCount(), 0);
        QVERIFY(!m_model->hasStoppable());
        QVERIFY(!m_model->hasFinished());
    }

    void whatStatesAllow() {
        add({makeRow(1, WFTransferState::Queued), makeRow(2, WFTransferState::Running),
             makeRow(3, WFTransferState::Waiting), makeRow(4, WFTransferState::Done),
             makeRow(5, WFTransferState::Failed), makeRow(6, WFTransferState::Skipped),
             makeRow(7, WFTransferState::Stopped)});
        // Given backwards and with an id that no row has. The answers keep the order of the
        // question, 3, 2, 1, and leave 42 out. Skipped and done rows appear in neither answer:
        // they are finished, but there is nothing to retry.
        const QList<WFTransferId> all{7, 6, 5, 4, 3, 2, 1, 42};
        QCOMPARE(m_model->stoppable(all), (QList<WFTransferId>{3, 2, 1}));
        QCOMPARE(m_model->retryable(all), (QList<WFTransferId>{7, 5}));
        QVERIFY(m_model->hasStoppable());
    }

    void buttonsFollowTheSelectedStates() {
        add({makeRow(1, WFTransferState::Running), makeRow(2, WFTransferState::Failed),
             makeRow(3, WFTransferState::Done), makeRow(4, WFTransferState::Queued)});
        WFTransferPanel panel(m_model.get());
        panel.resize(900, 300);
        panel.show();
        // Until the window is exposed the rows have no dependable positions, and the clicks below
        // are aimed by position.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QPushButton *stop = button(panel, "transferStop");
        QPushButton *retry = button(panel, "transferRetry");
        QPushButton *stopAll = button(panel, "transferStopAll");
        QPushButton *clear = button(panel, "transferClear");
        QSignalSpy stops(&panel, &WFTransferPanel::stopRequested);
        QSignalSpy retries(&panel, &WFTransferPanel::retryRequested);
        QSignalSpy stopAlls(&panel, &WFTransferPanel::stopAllRequested);

        // Stop and Retry look at the selection, which is still empty. Stop All and Clear Finished
        // look at all the rows, so they are enabled already.
        QVERIFY(!stop->isEnabled());
        QVERIFY(!retry->isEnabled());
        QVERIFY(stopAll->isEnabled());
        QVERIFY(clear->isEnabled());

        clickRow(panel, 1);
        QVERIFY(stop->isEnabled());
        QVERIFY(!retry->isEnabled());
        clickRow(panel, 3, Qt::ControlModifier);
        // Clicked in the order 1, 3, 2 on purpose: selectedIds() must give the order of the table,
        // not the order of the clicks.
        clickRow(panel, 2, Qt::ControlModifier);
        // Top to bottom as shown: the row under way above the finished ones.
        QCOMPARE(panel.selectedIds(), (QList<WFTransferId>{1, 2, 3}));
        QVERIFY(stop->isEnabled());
        QVERIFY(retry->isEnabled());

        // Each button asks only for the rows it can act on.
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(stops.count(), 1);
        QCOMPARE(stops.at(0).at(0).value<QList<WFTransferId>>(), QList<WFTransferId>{1});
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(retries.count(), 1);
        QCOMPARE(retries.at(0).at(0).value<QList<WFTransferId>>(), QList<WFTransferId>{2});

        // The rows' states change (as the transfers report): the buttons follow.
        setState(1, WFTransferState::Stopped);
        // The two rows have now traded roles: 1 can be retried and 2 can be stopped. Both buttons
        // stay enabled, each because of the other row, and without a new click the selection
        // itself has not changed.
        setState(2, WFTransferState::Running);
        QVERIFY(stop->isEnabled());
        QVERIFY(retry->isEnabled());
        setState(2, WFTransferState::Done);
        setState(1, WFTransferState::Done);
        QVERIFY(!stop->isEnabled());
        QVERIFY(!retry->isEnabled());

        QTest::mouseClick(stopAll, Qt::LeftButton);
        QCOMPARE(stopAlls.count(), 1);
        // Row 4 was the last one that could be stopped, so Stop All goes off with it. All four
        // rows are now finished, which is why clearing leaves an empty model.
        setState(4, WFTransferState::Stopped);
        QVERIFY(!stopAll->isEnabled());

        // Clear Finished empties the model of finished rows by itself.
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(m_model->rowCount(), 0);
        QVERIFY(!clear->isEnabled());
        // Counted again at the end to show that Stop All and Clear Finished did not also send a
        // stop or a retry for the selected rows.
        QCOMPARE(stops.count(), 1);
        QCOMPARE(retries.count(), 1);
    }

    void clearKeepsTheSelectionOfRowsThatStay() {
        add({makeRow(1, WFTransferState::Done), makeRow(2, WFTransferState::Failed),
             makeRow(3, WFTransferState::Running)});
        WFTransferPanel panel(m_model.get());
        panel.resize(900, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        clickRow(panel, 2);
        clickRow(panel, 3, Qt::ControlModifier);
        // Row 2, failed and selected, goes; row 3, running, stays selected. Retry goes off because
        // the one row it could act on has left the selection.
        QTest::mouseClick(button(panel, "transferClear"), Qt::LeftButton);
        QCOMPARE(panel.selectedIds(), QList<WFTransferId>{3});
        QVERIFY(button(panel, "transferStop")->isEnabled());
        QVERIFY(!button(panel, "transferRetry")->isEnabled());
    }

    void finishedDownloadsShowInTheirFolder() {
        const Record down = makeRow(1, WFTransferState::Done);
        down->localFolder = QStringLiteral("/home/me/Downloads");
        down->localPath = QStringLiteral("/home/me/Downloads/file1 (1).bin");
        const Record up = makeRow(2, WFTransferState::Done);
        up->direction = WFTransferDirection::Upload;
        up->localFolder = QStringLiteral("/home/me/Pictures");
        up->localPath = QStringLiteral("/home/me/Pictures/file2.bin");
        // A failed or running download has a folder to go to but no path of its own yet, so there
        // is no file to show.
        const Record failed = makeRow(3, WFTransferState::Failed);
        failed->localFolder = QStringLiteral("/home/me/Downloads");
        const Record running = makeRow(4, WFTransferState::Running);
        running->localFolder = QStringLiteral("/home/me/Downloads");
        const Record tree = makeRow(5, WFTransferState::Done, "Photos");
        tree->folder = true;
        tree->localFolder = QStringLiteral("/home/me/Downloads");
        tree->localPath = QStringLiteral("/home/me/Downloads/Photos");
        add({down, up, failed, running, tree});
        WFTransferPanel panel(m_model.get());
        panel.resize(900, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy shows(&panel, &WFTransferPanel::showInFolderRequested);
        QTableView *t = panel.table();
        // A double click on a finished download shows that one, under the
        // name it was given (here a numbered one).
        for (WFTransferId id : {4, 3, 2, 1}) {
            const QRect r = t->visualRect(shown(panel, id, WFTransferColumnState));
            // The view opens only what the same double click pressed on.
            QTest::mousePress(t->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, r.center());
        }
        // Of the four double clicks, those on the running row, the failed row and the upload must
        // have asked for nothing.
        QCOMPARE(shows.count(), 1);
        QCOMPARE(shows.at(0).at(0).toStringList(),
                 QStringList{QStringLiteral("/home/me/Downloads/file1 (1).bin")});
        // The rows' context menu: the finished downloads among the selected
        // rows, a folder as the folder it made.
        const auto menuOn = [&panel, t](WFTransferId id) {
            const QRect r = t->visualRect(shown(panel, id, WFTransferColumnName));
            // The signal is raised by name, with the position a right click would give, so the
            // test does not depend on how the platform delivers context menu events.
            QMetaObject::invokeMethod(t, "customContextMenuRequested", Q_ARG(QPoint, r.center()));
            QMenu *menu = nullptr;
            // A menu opened earlier may still be a child of the panel after it was closed, so the
            // visible one is picked, not the first one found. None visible gives null.
            for (QMenu *m : panel.findChildren<QMenu *>(QStringLiteral("transferMenu")))
                menu = m->isVisible() ? m : menu;
            return menu;
        };
        clickRow(panel, 2);
        clickRow(panel, 3, Qt::ControlModifier);
        // Selected are a finished upload and a failed download. Neither can be shown in a folder,
        // so the first entry is there but disabled, while the failed one keeps Retry enabled.
        QMenu *menu = menuOn(3);
        QVERIFY(menu);
        QCOMPARE(menu->actions().first()->text(), WFText("panel.menu.show"));
        QVERIFY(!menu->actions().first()->isEnabled());
        // Stop and Retry, then the pausing commands, as their buttons are.
        QAction *retry = menu->actions().at(3);
        QCOMPARE(retry->text(), WFText("panel.menu.retry"));
        QVERIFY(retry->isEnabled());
        QCOMPARE(menu->actions().last()->text(), WFText("panel.menu.resumeall"));
        menu->close();
        clickRow(panel, 5, Qt::ControlModifier);
        clickRow(panel, 1, Qt::ControlModifier);
        menu = menuOn(1);
        QVERIFY(menu->actions().first()->isEnabled());
        menu->actions().first()->trigger();
        QCOMPARE(shows.count(), 2);
        // All of 1, 2, 3 and 5 are selected, but only the two finished downloads are sent, in
        // table order although 5 was clicked first. The folder is given as its own path, not as
        // the folder that contains it.
        QCOMPARE(shows.at(1).at(0).toStringList(),
                 (QStringList{QStringLiteral("/home/me/Downloads/file1 (1).bin"),
                              QStringLiteral("/home/me/Downloads/Photos")}));
        menu->close();
        // Return on a finished download does what the double click does.
        clickRow(panel, 5);
        QTest::keyClick(t, Qt::Key_Return);
        QCOMPARE(shows.count(), 3);
        QCOMPARE(shows.at(2).at(0).toStringList(),
                 QStringList{QStringLiteral("/home/me/Downloads/Photos")});
    }

    void stateKeepsItsCountdownInViewWhenCut_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Japanese") << QStringLiteral("ja");
    }

    void stateKeepsItsCountdownInViewWhenCut() {
        QFETCH(QString, language);
        // Installed before the texts are made, since the reason and both state cells are taken
        // from the table in force.
        QVERIFY(WFInstallStringTable(QLocale(language)));
        qint64 now = 1000;
        m_rows->setClockForTesting([&now] { return now; });
        // The same countdown, with a reason (a long text) and without.
        const Record slowDown = makeRow(1, WFTransferState::Waiting);
        slowDown->retrySeconds = 5;
        slowDown->waitStartMs = now;
        slowDown->reason = WFText("panel.wait.ratelimit");
        const Record plain = makeRow(2, WFTransferState::Waiting);
        plain->retrySeconds = 5;
        plain->waitStartMs = now;
        add({slowDown, plain});
        const QString full = cell(*m_model, 0, WFTransferColumnState);
        const QString changing = cell(*m_model, 1, WFTransferColumnState);
        // The countdown has to come first in the text in each language, because a cell that is too
        // narrow loses its end. With the reason in front, the part that changes would be cut away.
        QVERIFY2(full.startsWith(changing), qPrintable(full));
        QVERIFY2(changing.startsWith(WFTimeLeftText(5)), qPrintable(changing));
        QCOMPARE(
            m_model->data(m_model->index(0, WFTransferColumnState), Qt::ToolTipRole).toString(),
            full);

        // At the window's narrowest the long text is cut short; what it starts
        // with is drawn as the short one is.
        WFTransferPanel panel(m_model.get());
        panel.resize(480, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTableView *t = panel.table();
        // The two cells are compared pixel by pixel, so both rows need the same background.
        t->setAlternatingRowColors(false);
        const QRect a = t->visualRect(shown(panel, 1, WFTransferColumnState));
        const QRect b = t->visualRect(shown(panel, 2, WFTransferColumnState));
        const QFontMetrics fm = t->fontMetrics();
        // Checks that the test tests something: were the column wide enough for the full text,
        // nothing would be cut. The check on prefix then makes sure that the countdown itself does
        // fit.
        QVERIFY2(fm.horizontalAdvance(full) > a.width(), "the state is not cut at this width");
        const int prefix = fm.horizontalAdvance(changing);
        QVERIFY2(prefix < a.width(),
                 qPrintable(QStringLiteral("%1 >= %2").arg(prefix).arg(a.width())));
        QVERIFY(a.right() < t->viewport()->width());
        const QImage image = t->viewport()->grab().toImage();
        // Cell positions are in logical pixels and the image is in device pixels, so each
        // coordinate is multiplied: at a ratio of 2, logical x 10 is read at image x 20.
        const qreal ratio = image.devicePixelRatio();
        int inked = 0;
        for (int x = 0; x < prefix; ++x) {
            for (int y = 1; y < a.height() - 1; ++y) {
                const QColor pa =
                    image.pixelColor(int((a.left() + x) * ratio), int((a.top() + y) * ratio));
                const QColor pb =
                    image.pixelColor(int((b.left() + x) * ratio), int((b.top() + y) * ratio));
                QVERIFY2(pa == pb, qPrintable(QStringLiteral("differs at %1,%2").arg(x).arg(y)));
                // Counts the pixels that differ from the cell's corner, taken as background.
                // Without it, two cells with nothing drawn in them would compare as equal and the
                // test would pass.
                inked += pa != image.pixelColor(int(a.left() * ratio), int(a.top() * ratio));
            }
        }
        QVERIFY2(inked > 0, "no text drawn");
    }

    void folderColumnTellsEqualNamesApart() {
        const Record inTree = makeRow(1, WFTransferState::Running, "a.jpg");
        // Both rows are called a.jpg, so the folder column is what distinguishes them. The second
        // has no folder within a tree, and its cell is then the destination alone, without the
        // "in".
        inTree->destination = QStringLiteral("/home/me/Pictures");
        inTree->within = QStringLiteral("Trip/2024");
        const Record alone = makeRow(2, WFTransferState::Queued, "a.jpg");
        alone->direction = WFTransferDirection::Upload;
        alone->destination = QStringLiteral("/Camera Uploads");
        add({inTree, alone});
        QCOMPARE(m_model->headerData(WFTransferColumnFolder, Qt::Horizontal).toString(),
                 QStringLiteral("Folder"));
        // The folder inside the tree first, then where it goes.
        QCOMPARE(cell(*m_model, 0, WFTransferColumnFolder),
                 QStringLiteral("Trip/2024 in /home/me/Pictures"));
        QCOMPARE(cell(*m_model, 1, WFTransferColumnFolder), QStringLiteral("/Camera Uploads"));
        QCOMPARE(
            m_model->data(m_model->index(0, WFTransferColumnFolder), Qt::ToolTipRole).toString(),
            QStringLiteral("Trip/2024 in /home/me/Pictures"));
        WFTransferPanel panel(m_model.get());
        QVERIFY(!panel.table()->isColumnHidden(WFTransferColumnFolder));
        QVERIFY(qobject_cast<WFTransferElideDelegate *>(
            panel.table()->itemDelegateForColumn(WFTransferColumnFolder)));
    }

    void activeRowsFirstFinishedBelowOrHidden() {
        add({makeRow(1, WFTransferState::Done), makeRow(2, WFTransferState::Running),
             makeRow(3, WFTransferState::Failed), makeRow(4, WFTransferState::Queued),
             makeRow(5, WFTransferState::Waiting)});
        WFTransferPanel panel(m_model.get());
        // The panel sorts and hides through a model of its own, which has to announce its moves as
        // correctly as the model below it, so it gets its own tester.
        QAbstractItemModelTester tester(panel.order(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(panel.table()->model(), panel.order());
        // Under way first, then finished, each in the order queued.
        QCOMPARE(shownIds(panel), (QList<WFTransferId>{2, 4, 5, 1, 3}));
        panel.resize(900, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        clickRow(panel, 4);
        // A row that ends moves below those under way; the selection follows.
        setState(2, WFTransferState::Done);
        QCOMPARE(shownIds(panel), (QList<WFTransferId>{4, 5, 1, 2, 3}));
        QCOMPARE(panel.selectedIds(), QList<WFTransferId>{4});
        // A retried row comes back up, in its place in the queue.
        setState(3, WFTransferState::Queued);
        QCOMPARE(shownIds(panel), (QList<WFTransferId>{3, 4, 5, 1, 2}));
        // One new row for each group: 6 joins the end of those under way, 7 the end of the
        // finished ones.
        add({makeRow(6, WFTransferState::Queued), makeRow(7, WFTransferState::Stopped)});
        QCOMPARE(shownIds(panel), (QList<WFTransferId>{3, 4, 5, 6, 1, 2, 7}));

        // Hide Finished leaves out the finished rows, also those that end later.
        auto *hide = panel.findChild<QCheckBox *>(QStringLiteral("transferHideFinished"));
        QVERIFY(hide);
        QCOMPARE(hide->text(), WFText("panel.hidefinished"));
        QVERIFY(!hide->isChecked());
        QTest::mouseClick(hide, Qt::LeftButton);
        QVERIFY(panel.hideFinished());
        QCOMPARE(shownIds(panel), (QList<WFTransferId>{3, 4, 5, 6}));
        // A row that ends while the box is checked disappears at once, without the box being
        // touched again, and the selected row 4 stays selected.
        setState(5, WFTransferState::Done);
        QCOMPARE(shownIds(panel), (QList<WFTransferId>{3, 4, 6}));
        QCOMPARE(panel.selectedIds(), QList<WFTransferId>{4});
        // The rows themselves are all still there; Clear Finished still works.
        QCOMPARE(m_model->rowCount(), 7);
        QVERIFY(button(panel, "transferClear")->isEnabled());
        panel.setHideFinished(false);
        QVERIFY(!hide->isChecked());
        QCOMPARE(shownIds(panel), (QList<WFTransferId>{3, 4, 6, 1, 2, 5, 7}));
    }

    void noHorizontalScrollBarAtTheNarrowestWidth() {
        QList<Record> many;
        // Forty rows in a panel 200 pixels high, with long names, folders and reasons: the
        // contents press for more width than the narrowest window has. Odd ids run and even ids
        // wait, so both kinds of text occur.
        for (WFTransferId id = 1; id <= 40; ++id) {
            const Record r =
                makeRow(id, id % 2 ? WFTransferState::Running : WFTransferState::Waiting);
            r->name = QStringLiteral("a rather long file name number %1.jpeg").arg(id);
            r->destination = QStringLiteral("/home/someone/Pictures/Holidays");
            r->within = QStringLiteral("Trip/2024/Day %1").arg(id);
            r->bytesTotal = 900 * 1048576;
            r->bytesDone = r->bytesTotal / 3;
            r->bytesPerSecond = 5.5 * 1048576;
            r->secondsLeft = 3000;
            r->retrySeconds = 59 * 60;
            r->reason = WFText("panel.wait.ratelimit");
            many.append(r);
        }
        add(many);
        WFTransferPanel panel(m_model.get());
        panel.resize(900, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTableView *t = panel.table();
        QHeaderView *header = t->horizontalHeader();
        const QFontMetrics fm = t->fontMetrics();
        // This record is never added to the rows. It only provides the text of a 59 minute wait
        // without a reason, whose width the state column has to exceed at both window sizes.
        WFTransferRecord waiting;
        waiting.state = WFTransferState::Waiting;
        waiting.retrySeconds = 59 * 60;
        const int countdown = fm.horizontalAdvance(m_model->stateText(waiting));
        // With room, each column is as wide as its usual texts.
        const QString size = WFSizeText(888.8 * 1048576);
        // Kept to compare with at the end, after the columns have been squeezed and given room
        // again.
        const int wide = header->sectionSize(WFTransferColumnBytes);
        QVERIFY(wide > fm.horizontalAdvance(WFText("panel.bytes").arg(size, size)));
        // The window's narrowest, then wide again.
        for (int width : {480, 900}) {
            panel.resize(width, 200);
            // The viewport follows the resize only once the layout has run, so this waits for it.
            // The difference between table and viewport is whatever the frame and the vertical
            // scroll bar take.
            QTRY_COMPARE(t->viewport()->width(), width - (t->width() - t->viewport()->width()));
            QTRY_VERIFY(!t->horizontalScrollBar()->isVisible());
            QCOMPARE(t->horizontalScrollBar()->maximum(), 0);
            const int state = WFTransferColumnState;
            // A missing scroll bar alone could also mean that a column is cut off at the edge, so
            // the right edge of the state column is checked as well.
            QVERIFY(header->sectionViewportPosition(state) + header->sectionSize(state) <=
                    t->viewport()->width());
            QVERIFY2(
                header->sectionSize(state) > countdown,
                qPrintable(
                    QStringLiteral("%1 <= %2").arg(header->sectionSize(state)).arg(countdown)));
        }
        // With room again, the columns take their widths back.
        QCOMPARE(header->sectionSize(WFTransferColumnBytes), wide);
    }

    void progressColumnIsDrawnAsABar() {
        const Record full = makeRow(1, WFTransferState::Running);
        // 1000 of 1000 bytes, a bar filled to its right end. The other row's bytesDone is left as
        // the record was made.
        full->bytesDone = full->bytesTotal;
        const Record empty = makeRow(2, WFTransferState::Running);
        add({full, empty});
        WFTransferPanel panel(m_model.get());
        panel.resize(900, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTableView *t = panel.table();
        // One background for both rows, so that only the bars can differ.
        t->setAlternatingRowColors(false);
        const QImage image = t->viewport()->grab().toImage();
        // Just inside the right end of each bar, away from the centred text:
        // the filled bar and the empty groove must differ.
        auto sample = [&](WFTransferId id) {
            const QRect r = t->visualRect(shown(panel, id, WFTransferColumnProgress));
            return image.pixelColor(r.right() - 6, r.center().y());
        };
        QVERIFY2(sample(1) != sample(2), "the progress cell has no bar");
        const QRect nameCell = t->visualRect(shown(panel, 1, WFTransferColumnDirection));
        QVERIFY(sample(0) != image.pixelColor(nameCell.right() - 2, nameCell.center().y()));
    }
};

// The class needs its meta-object code in this same file, so the moc output is included below.
QTEST_MAIN(TestTransferPanel)
#include "tst_transferpanel.moc"
