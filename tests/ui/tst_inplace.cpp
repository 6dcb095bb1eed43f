// Rows changed in place, counted in the emulator's request log: the window's
// own commands change the rows from their results and the watcher's echo of
// them costs only its continue; a change made elsewhere costs the long poll
// and one continue; none of them lists the folder. The rows, the selection
// and the status line are as after a listing.
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFTable.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

using namespace wfwin;

namespace {

// The routes asked of the service's API host, in order, since the log was
// cleared (the long polls go to the notify host and are left out).
QStringList apiCalls(Harness &h) {
    QStringList out;
    for (const wfemu::LoggedRequest &r : h.emu->log())
        if (r.listener == wfemu::Listener::api)
            out << QString::fromStdString(r.path);
    return out;
}

size_t calls(Harness &h, const char *route) {
    return h.emu->log_for(route).size();
}

const char *const kContinue = "/2/files/list_folder/continue";
const char *const kList = "/2/files/list_folder";

// The watcher has read `n` changes and waits again.
bool echoed(Harness &h, size_t n) {
    return calls(h, kContinue) >= n && h.emu->longpolls_waiting() == 1;
}

// The editor of the name cell while one is open.
QLineEdit *nameEditor(WFController &c) {
    auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    return edit && edit->parentWidget() == fileList(c)->viewport() ? edit : nullptr;
}

// Renames the row `from` to `to` in its name cell, as a user does.
bool renameRow(WFController &c, const QString &from, const QString &to) {
    clickRows(c, {rowOf(c, from)});
    QTest::keyClick(fileList(c), Qt::Key_F2);
    QLineEdit *editor = nameEditor(c);
    if (!editor)
        return false;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, to);
    QTest::keyClick(editor, Qt::Key_Return);
    return QTest::qWaitFor([&c] { return !nameEditor(c); });
}

} // namespace

class TestInPlace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void aRenameCostsItsMovesAndTheWatchersContinue_data();
    void aRenameCostsItsMovesAndTheWatchersContinue();
    void aChangeElsewhereCostsThePollAndOneContinue();
    void commandsChangeTheRowsWithoutAListing();
    void aResetCursorListsTheFolderAgainQuietly();
};

void TestInPlace::aRenameCostsItsMovesAndTheWatchersContinue_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("api");
    QTest::newRow("another name") << QStringLiteral("b.txt")
                                  << QStringList{QStringLiteral("/2/files/move_v2"),
                                                 QString::fromLatin1(kContinue)};
    QTest::newRow("the case only")
        << QStringLiteral("Notes.txt")
        << QStringList{QStringLiteral("/2/files/move_v2"), QStringLiteral("/2/files/move_v2"),
                       QString::fromLatin1(kContinue)};
}

void TestInPlace::aRenameCostsItsMovesAndTheWatchersContinue() {
    QFETCH(QString, to);
    QFETCH(QStringList, api);
    Harness h;
    h.emu->put_file("/notes.txt", "n");
    h.emu->put_file("/other.txt", "o");
    // The watcher's first wake-up answers late, so that it reads the changes
    // of both moves of a case-only rename with one continue.
    wfemu::Fault late =
        wfemu::Fault::make("/2/files/list_folder/longpoll", wfemu::FaultAction::delay);
    late.ms = 2000;
    h.emu->add_fault(late);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, ""), 10000);
    // The row of the item, as the view's selection holds it.
    const QPersistentModelIndex row =
        tableModel(c)->index(rowOf(c, QStringLiteral("notes.txt")), 0);
    h.emu->clear_log();
    QVERIFY(renameRow(c, QStringLiteral("notes.txt"), to));
    QVERIFY(h.waitIdle());
    QTRY_VERIFY_WITH_TIMEOUT(echoed(h, 1), 10000);
    QVERIFY(h.waitIdle());
    QCOMPARE(apiCalls(h), api);
    QCOMPARE(calls(h, kList), size_t(0));
    // The row followed the item: still there, still selected, under the new
    // name, and the status line counts the items.
    QCOMPARE(rowNames(c), (QStringList{to == QLatin1String("b.txt") ? QStringLiteral("b.txt")
                                                                    : QStringLiteral("Notes.txt"),
                                       QStringLiteral("other.txt")}));
    QVERIFY(row.isValid());
    QCOMPARE(selectedNames(c), QStringList{to});
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("status.count"), 2));
}

void TestInPlace::aChangeElsewhereCostsThePollAndOneContinue() {
    Harness h;
    putNumberedFiles(h, QStringLiteral("/W"), 60);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/W"));
    QVERIFY(h.waitIdle());
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, "/W"), 10000);
    WFTableView *t = fileList(c);
    clickRows(c, {rowOf(c, QStringLiteral("f40.txt"))});
    t->scrollToBottom();
    const int scroll = t->verticalScrollBar()->value();
    // Added, changed, removed, each made elsewhere and seen on its own.
    const auto sizeOf = [&c](const char *name) {
        const int row = rowOf(c, QLatin1String(name));
        return row < 0 ? -1.0 : rows(c).at(row).size();
    };
    const struct {
        const char *label;
        std::function<void()> change;
        std::function<bool()> shown;
        int count;
    } steps[] = {
        {"added", [&] { h.emu->put_file("/W/a-new.txt", "n"); },
         [&] { return sizeOf("a-new.txt") == 1; }, 61},
        {"changed", [&] { h.emu->put_file("/W/f02.txt", "longer now"); },
         [&] { return sizeOf("f02.txt") == 10; }, 61},
        {"removed", [&] { h.emu->remove("/W/f10.txt"); }, [&] { return sizeOf("f10.txt") < 0; },
         60},
    };
    for (const auto &step : steps) {
        h.emu->clear_log();
        step.change();
        QTRY_VERIFY2_WITH_TIMEOUT(echoed(h, 1) && step.shown(), step.label, 10000);
        QVERIFY(h.waitIdle());
        // The long poll that woke, its one continue, and the next poll.
        QCOMPARE(apiCalls(h), QStringList{QString::fromLatin1(kContinue)});
        QCOMPARE(calls(h, kList), size_t(0));
        QCOMPARE(calls(h, "/2/files/list_folder/longpoll"), size_t(1));
        QCOMPARE(int(rows(c).size()), step.count);
        // The user's place and choice are kept.
        QCOMPARE(selectedNames(c), QStringList{QStringLiteral("f40.txt")});
        QCOMPARE(t->verticalScrollBar()->value(), scroll);
        QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("status.count"), step.count));
    }
}

void TestInPlace::commandsChangeTheRowsWithoutAListing() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/gone.txt", "g");
    h.emu->put_folder("/Dest");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, ""), 10000);
    h.emu->clear_log();
    const auto settle = [&h](size_t echoes) {
        return h.waitIdle(15000) && QTest::qWaitFor([&] { return echoed(h, echoes); }, 10000) &&
               h.waitIdle(15000);
    };

    // A new folder: inserted and selected.
    c.perform(WFAction::NewFolder);
    child<QLineEdit>(c, "folderField")->setText(QStringLiteral("Made"));
    QTest::mouseClick(child<QWidget>(c, "createButton"), Qt::LeftButton);
    QVERIFY(settle(1));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("Made")});
    QVERIFY(rows(c).at(rowOf(c, QStringLiteral("Made"))).isFolder());

    // A delete: its row goes, the outcome leads the count.
    clickRows(c, {rowOf(c, QStringLiteral("gone.txt"))});
    c.perform(WFAction::DeleteFiles);
    QVERIFY(clickButton(findAlert("deleteAlert"), WFText("button.delete")));
    QVERIFY(settle(2));
    QVERIFY(rowOf(c, QStringLiteral("gone.txt")) < 0);
    QCOMPARE(
        statusField(c)->text(),
        QStringLiteral("%1  /  %2")
            .arg(WFText("delete.done").arg(WFCountText(QStringLiteral("delete.count.files"), 1)),
                 WFCountText(QStringLiteral("status.count"), 3)));

    // A copy into the folder shown and a move out of it.
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    c.perform(WFAction::Cut);
    c.loadPath(QStringLiteral("/Dest"));
    QVERIFY(h.waitIdle());
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, "/Dest"), 10000);
    const size_t listings = calls(h, kList);
    const size_t echoes = calls(h, kContinue);
    c.perform(WFAction::Paste);
    QVERIFY(settle(echoes + 1));
    QCOMPARE(rowNames(c), QStringList{QStringLiteral("a.txt")});
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("a.txt")});

    // An upload into the folder shown.
    const QString local = h.dir.filePath(QStringLiteral("up.txt"));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("up") == 2);
    f.close();
    c.startUpload({local}, c.path());
    QVERIFY(settle(echoes + 2));
    QCOMPARE(rowNames(c), (QStringList{QStringLiteral("a.txt"), QStringLiteral("up.txt")}));
    QCOMPARE(statusField(c)->text(), QStringLiteral("%1  /  %2")
                                         .arg(WFCountText(QStringLiteral("transfer.upresult"), 1),
                                              WFCountText(QStringLiteral("status.count"), 2)));
    // Only opening /Dest listed a folder.
    QCOMPARE(calls(h, kList), listings);
    QCOMPARE(listings, size_t(1));
}

void TestInPlace::aResetCursorListsTheFolderAgainQuietly() {
    Harness h;
    putNumberedFiles(h, QString(), 60);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, ""), 10000);
    clickRows(c, {rowOf(c, QStringLiteral("f30.txt"))});
    fileList(c)->scrollToBottom();
    const int scroll = fileList(c)->verticalScrollBar()->value();
    c.setStatus(QStringLiteral("a message the user reads"), false);
    h.emu->clear_log();
    // Nothing tells what changed: one listing, the view left where it was.
    h.emu->invalidate_cursors();
    h.emu->put_file("/new.txt", "n");
    QTRY_VERIFY_WITH_TIMEOUT(calls(h, kList) == 1 && rowOf(c, QStringLiteral("new.txt")) >= 0,
                             10000);
    QVERIFY(h.waitIdle());
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("f30.txt")});
    QCOMPARE(fileList(c)->verticalScrollBar()->value(), scroll);
    QCOMPARE(statusField(c)->text(), QStringLiteral("a message the user reads"));
}

QTEST_MAIN(TestInPlace)
#include "tst_inplace.moc"
