// Moving around the account with the real window against an emulator: Back,
// Forward and Up by keys, mouse buttons and toolbar items; the path bar's
// segments and a typed path; the filter and the search of the account; live
// updates of the folder shown; the account line; what an empty or
// disconnected table says; columns wide enough for their dates.
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "tests/emulator/http_client.h"
#include "ui/WFTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace wfwin;

namespace {

// The long poll of the watch of `folder` has been sent, and one poll waits
// (an abandoned poll of an earlier watch has gone).
bool pollOfWaiting(Harness &h, const char *folder) {
    const std::vector<wfemu::LoggedRequest> log = h.emu->log();
    const std::string wanted = std::string("\"") + folder + "\"";
    bool cursor = false, poll = false;
    for (const wfemu::LoggedRequest &r : log) {
        if (r.path == "/2/files/list_folder/get_latest_cursor")
            cursor = r.arg.find(wanted) != std::string::npos;
        else if (r.path == "/2/files/list_folder/longpoll")
            poll = cursor;
    }
    return poll && h.emu->longpolls_waiting() == 1;
}

void sideButton(WFController &c, Qt::MouseButton button) {
    QWidget *viewport = fileList(c)->viewport();
    const QPoint pos(20, 5);
    QMouseEvent press(QEvent::MouseButtonPress, pos, viewport->mapToGlobal(pos), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
}

} // namespace

class TestNavigate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void backForwardAndUp();
    void backAndForwardFromTheToolbar();
    void pathBarSegmentsAndTypedPaths();
    void filterNarrowsTheFolder();
    void searchShowsMatchesAndOpensOne();
    void changeElsewhereAppearsKeepingSelection();
    void accountLine();
    void emptyAndDisconnectedTable();
    void datesAreNotCut();
};

void TestNavigate::backForwardAndUp() {
    Harness h;
    h.emu->put_file("/A/B/C/deep.txt", "d");
    h.emu->put_file("/A/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QVERIFY(!c.canPerform(WFAction::GoBack));
    doubleClick(c, QStringLiteral("A"));
    QVERIFY(h.waitIdle());
    doubleClick(c, QStringLiteral("B"));
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/A/B"));
    QCOMPARE(c.history(), (QStringList{QString(), QStringLiteral("/A"), QStringLiteral("/A/B")}));

    // Alt+Left: back, with the folder left selected.
    QTest::keyClick(fileList(c), Qt::Key_Left, Qt::AltModifier);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/A"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("B")});
    // The mouse's back button.
    sideButton(c, Qt::BackButton);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QString());
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("A")});
    QVERIFY(!c.canPerform(WFAction::GoBack));
    // Forward twice: by key, then by the mouse's forward button.
    QTest::keyClick(fileList(c), Qt::Key_Right, Qt::AltModifier);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/A"));
    sideButton(c, Qt::ForwardButton);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/A/B"));
    QVERIFY(!c.canPerform(WFAction::GoForward));
    QCOMPARE(c.historyIndex(), 2);

    // Up by Alt+Up and by Backspace; each is a visit of its own.
    QTest::keyClick(fileList(c), Qt::Key_Up, Qt::AltModifier);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/A"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("B")});
    QTest::keyClick(fileList(c), Qt::Key_Backspace);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QString());
    QCOMPARE(c.history().size(), 5);
    // Back, then somewhere new: what was ahead is forgotten.
    c.perform(WFAction::GoBack);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/A"));
    QVERIFY(c.canPerform(WFAction::GoForward));
    doubleClick(c, QStringLiteral("B"));
    QVERIFY(h.waitIdle());
    QVERIFY(!c.canPerform(WFAction::GoForward));
    QCOMPARE(c.history().last(), QStringLiteral("/A/B"));
    // F5 lists the folder again and changes no history.
    const int visits = int(c.history().size());
    const size_t listings = h.emu->log_for("/2/files/list_folder").size();
    QTest::keyClick(fileList(c), Qt::Key_F5);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.emu->log_for("/2/files/list_folder").size(), listings + 1);
    QCOMPARE(int(c.history().size()), visits);
    // A folder gone from the history's way: the error, and the history stays.
    h.emu->remove("/A");
    c.perform(WFAction::GoBack);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/A/B"));
    QCOMPARE(c.historyIndex(), visits - 1);
    QVERIFY(!statusField(c)->toolTip().isEmpty());
}

void TestNavigate::backAndForwardFromTheToolbar() {
    Harness h;
    h.emu->put_folder("/A");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // There by default, first; the toolbar's own menu takes it away and
    // puts it back in its place.
    QCOMPARE(c.toolbarItems().indexOf(QStringLiteral("back")), 0);
    const auto toggleBack = [this, &c] {
        QTimer::singleShot(0, this, [] {
            QTRY_VERIFY(QApplication::activePopupWidget());
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *a : menu->actions())
                if (a->text() == WFText("tool.back"))
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        });
        QMetaObject::invokeMethod(mainToolbar(c), "customContextMenuRequested",
                                  Q_ARG(QPoint, QPoint(5, 5)));
    };
    toggleBack();
    QTRY_VERIFY(!c.toolbarItems().contains(QStringLiteral("back")));
    toggleBack();
    QTRY_VERIFY(c.toolbarItems().contains(QStringLiteral("back")));
    QCOMPARE(c.toolbarItems(), WFController::defaultToolbarItems());
    QAction *back = toolItem(c, "back");
    QVERIFY(mainToolbar(c)->actions().contains(back));
    QVERIFY(back->toolTip().contains(
        QKeySequence(QKeySequence::Back).toString(QKeySequence::NativeText)));
    QVERIFY(!back->isEnabled());
    c.loadPath(QStringLiteral("/A"));
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(back->isEnabled());
    back->trigger();
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QString());
    QVERIFY(toolItem(c, "forward")->isEnabled());
}

void TestNavigate::pathBarSegmentsAndTypedPaths() {
    Harness h;
    h.emu->put_file("/Photos/2024/x.jpg", "x");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/Photos/2024"));
    QVERIFY(h.waitIdle());
    WFPathBar *bar = pathBar(c);
    QCOMPARE(bar->path(), QStringLiteral("/Photos/2024"));
    // A click on a segment opens it, with the folder left selected.
    auto *photos = bar->findChild<QToolButton *>(QStringLiteral("pathSegment1"));
    QVERIFY(photos && photos->isVisible());
    QTest::mouseClick(photos, Qt::LeftButton);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Photos"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("2024")});

    // Ctrl+L: a text field; a typed path opens.
    activate(c);
    QTest::keyClick(fileList(c), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(bar->isEditing());
    auto *edit = bar->findChild<QLineEdit *>(QStringLiteral("pathEdit"));
    QCOMPARE(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("photos/2024/"));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/photos/2024"));
    QVERIFY(rowOf(c, QStringLiteral("x.jpg")) >= 0);
    QVERIFY(!bar->isEditing());
    // An unknown path: a clear error, and the folder shown stays.
    QTest::keyClick(fileList(c), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("/No/Such"));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(h.waitIdle());
    QCOMPARE(statusField(c)->text(), WFText("path.notfound").arg(QStringLiteral("/No/Such")));
    QVERIFY(!statusField(c)->toolTip().isEmpty());
    QCOMPARE(c.path(), QStringLiteral("/photos/2024"));
    // "/" and the root segment's own name are the root.
    for (const QString &typed : {QStringLiteral("/"), WFText("pathbar.root")}) {
        QTest::keyClick(fileList(c), Qt::Key_L, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(h.waitIdle());
        QCOMPARE(c.path(), QString());
        c.loadPath(QStringLiteral("/Photos"));
        QVERIFY(h.waitIdle());
    }
}

void TestNavigate::filterNarrowsTheFolder() {
    Harness h;
    h.emu->put_file("/R\xc3\xa9sum\xc3\xa9.txt", "1");       // composed
    h.emu->put_file("/RE\xcc\x81SUME\xcc\x81 old.txt", "2"); // decomposed
    h.emu->put_file("/notes.txt", "3");
    h.emu->put_folder("/Other");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QVERIFY(!filterField(c)->isVisible());
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(filterField(c)->isVisible());
    QCOMPARE(QApplication::focusWidget(), filterField(c));
    // The path bar gives it room.
    QVERIFY(pathBar(c)->geometry().right() < filterField(c)->geometry().left());
    QTest::keyClicks(filterField(c), QStringLiteral("resume"));
    QCOMPARE(rows(c).size(), 2);
    QCOMPARE(statusField(c)->text(), WFText("status.filtered").arg(2).arg(4));
    // Nothing was asked of the service for it.
    QVERIFY(!c.isLoading());
    QTest::keyClicks(filterField(c), QStringLiteral("zzz"));
    QVERIFY(rows(c).isEmpty());
    QCOMPARE(fileList(c)->emptyText(), WFText("empty.filter").arg(QStringLiteral("resumezzz")));
    // Escape: the whole folder again, and the table has the keys.
    QTest::keyClick(filterField(c), Qt::Key_Escape);
    QVERIFY(!filterField(c)->isVisible());
    QCOMPARE(rows(c).size(), 4);
    QCOMPARE(QApplication::focusWidget(), fileList(c));
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("status.count"), 4));
    // A filter belongs to its folder: opening another one clears it.
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(filterField(c), QStringLiteral("oth"));
    QCOMPARE(rowNames(c), QStringList{QStringLiteral("Other")});
    doubleClick(c, QStringLiteral("Other"));
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Other"));
    QVERIFY(filterField(c)->text().isEmpty());
    QVERIFY(!tableModel(c)->filtering());
}

void TestNavigate::searchShowsMatchesAndOpensOne() {
    Harness h;
    h.emu->put_file("/Work/Reports/q1-report.txt", "1");
    h.emu->put_file("/Other/report-final.txt", "2");
    h.emu->put_file("/notes.txt", "3");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(filterField(c), QStringLiteral("report"));
    // Nothing in the folder shown is called so.
    QVERIFY(rows(c).isEmpty());
    QTest::keyClick(filterField(c), Qt::Key_Return);
    QVERIFY(h.waitIdle());
    QVERIFY(c.isSearchShown());
    // The folder Reports matches too.
    QCOMPARE(rowNames(c), (QStringList{QStringLiteral("Reports"), QStringLiteral("q1-report.txt"),
                                       QStringLiteral("report-final.txt")}));
    QVERIFY(!fileList(c)->isColumnHidden(WFColumnFolder));
    QCOMPARE(statusField(c)->text(), WFText("search.count").arg(3).arg(QStringLiteral("report")));
    QCOMPARE(h.emu->log_for("/2/files/search_v2").size(), size_t(1));
    const int q1 = rowOf(c, QStringLiteral("q1-report.txt"));
    QCOMPARE(tableModel(c)->index(q1, WFColumnFolder).data().toString(),
             QStringLiteral("/Work/Reports"));
    // Matches come from many folders: there is no folder to put things in.
    QVERIFY(!c.canPerform(WFAction::NewFolder));
    QVERIFY(!c.canPerform(WFAction::UploadFiles));
    // Opening a match shows its folder, with the match selected.
    doubleClick(c, QStringLiteral("q1-report.txt"));
    QVERIFY(h.waitIdle());
    QVERIFY(!c.isSearchShown());
    QCOMPARE(c.path(), QStringLiteral("/Work/Reports"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("q1-report.txt")});
    QVERIFY(fileList(c)->isColumnHidden(WFColumnFolder));
    QVERIFY(!filterField(c)->isVisible());
    QVERIFY(h.opened.isEmpty());
    // Escape leaves a search: the folder comes back.
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(filterField(c), QStringLiteral("final"));
    QTest::keyClick(filterField(c), Qt::Key_Return);
    QVERIFY(h.waitIdle());
    QCOMPARE(rowNames(c), QStringList{QStringLiteral("report-final.txt")});
    // From the table too, once a match was clicked.
    QTest::mouseClick(fileList(c)->viewport(), Qt::LeftButton, {},
                      rowCenter(c, QStringLiteral("report-final.txt")));
    QTest::keyClick(fileList(c), Qt::Key_Escape);
    QVERIFY(h.waitIdle());
    QVERIFY(!c.isSearchShown());
    QVERIFY(!filterField(c)->isVisible());
    QCOMPARE(rowNames(c), QStringList{QStringLiteral("q1-report.txt")});
    QCOMPARE(c.path(), QStringLiteral("/Work/Reports"));
    // No match at all says so.
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(filterField(c), QStringLiteral("nothing-like-it"));
    QTest::keyClick(filterField(c), Qt::Key_Return);
    QVERIFY(h.waitIdle());
    QVERIFY(rows(c).isEmpty());
    QCOMPARE(fileList(c)->emptyText(),
             WFText("empty.search").arg(QStringLiteral("nothing-like-it")));
}

void TestNavigate::changeElsewhereAppearsKeepingSelection() {
    wfemu::Options o;
    o.control = true;
    Harness h(true, o);
    putNumberedFiles(h, QStringLiteral("/W"), 60);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/W"));
    QVERIFY(h.waitIdle());
    // A selection and a scroll position of the user's, the selected row out
    // of view.
    WFTableView *t = fileList(c);
    clickRows(c, {rowOf(c, QStringLiteral("f02.txt"))});
    t->scrollToBottom();
    const int scroll = t->verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    // The watch of /W has replaced that of the root: its own poll waits.
    QTRY_VERIFY_WITH_TIMEOUT(pollOfWaiting(h, "/W"), 10000);
    // Someone else adds a file to the folder shown.
    const wftest::HttpAnswer answer =
        wftest::rpc(h.emu->control_origin(), "/control/files", h.emu->ca_path(), "",
                    R"({"path": "/W/a-new.txt", "content": "n"})");
    QCOMPARE(answer.status, 200L);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(c, QStringLiteral("a-new.txt")) >= 0, 2000);
    QVERIFY(h.waitIdle());
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("f02.txt")});
    QCOMPARE(t->verticalScrollBar()->value(), scroll);
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("status.count"), 61));
    // A wake-up for a change elsewhere in the account (as the service sends
    // them) costs one look at the changes and no reload.
    wfemu::LongpollSettings any;
    any.any_change = true;
    h.emu->set_longpoll(any);
    const size_t listings = h.emu->log_for("/2/files/list_folder").size();
    const size_t looks = h.emu->log_for("/2/files/list_folder/continue").size();
    QTRY_VERIFY_WITH_TIMEOUT(h.emu->longpolls_waiting() == 1, 10000);
    QCOMPARE(wftest::rpc(h.emu->control_origin(), "/control/files", h.emu->ca_path(), "",
                         R"({"path": "/Elsewhere/b.txt", "content": "b"})")
                 .status,
             200L);
    QTRY_VERIFY_WITH_TIMEOUT(h.emu->log_for("/2/files/list_folder/continue").size() > looks, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(h.emu->longpolls_waiting() == 1, 10000);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.emu->log_for("/2/files/list_folder").size(), listings);
    // Disconnected, the watch ends.
    QCOMPARE(h.emu->longpolls_waiting(), 1);
    h.emu->revoke_all();
    c.perform(WFAction::Refresh);
    QTRY_VERIFY(!c.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(h.emu->longpolls_waiting() == 0, 5000);
}

void TestNavigate::accountLine() {
    Harness h;
    wfemu::AccountInfo info = h.emu->account_info();
    info.display_name = "Ada Lovelace";
    info.email = "ada@example.com";
    QVERIFY(h.emu->set_account_info(info));
    wfemu::SpaceAllocation space;
    space.allocated = 2199023255552ull; // 2 TB
    h.emu->set_allocation(space);
    h.emu->set_used(uint64_t(4.2 * 1073741824.0));
    h.emu->put_file("/old.txt", "o");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QLabel *account = child<QLabel>(c, "accountField");
    QVERIFY(account);
    // "Ada Lovelace (ada@example.com) · 4.2 GiB of 2.0 TiB used" in English.
    const auto line = [](double used) {
        return WFText("account.line")
            .arg(WFText("account.who")
                     .arg(QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com")),
                 WFText("account.space")
                     .arg(QLocale().toString(used, 'f', 1) + QStringLiteral(" GiB"),
                          QLocale().toString(2.0, 'f', 1) + QStringLiteral(" TiB")));
    };
    QTRY_COMPARE(account->text(), line(4.2));
    QCOMPARE(account->toolTip(), account->text());
    // Refreshed after a delete.
    h.emu->set_used(uint64_t(1.5 * 1073741824.0));
    clickRows(c, {rowOf(c, QStringLiteral("old.txt"))});
    c.perform(WFAction::DeleteFiles);
    QVERIFY(clickButton(findAlert("deleteAlert"), WFText("button.delete")));
    QVERIFY(h.waitIdle());
    QTRY_COMPARE(account->text(), line(1.5));
    // Gone with the connection.
    h.emu->revoke_all();
    c.perform(WFAction::Refresh);
    QTRY_VERIFY(!c.isConnected());
    QVERIFY(account->text().isEmpty());
}

void TestNavigate::emptyAndDisconnectedTable() {
    Harness h(false);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTRY_VERIFY(c.login()->panel() && c.login()->panel()->isVisible());
    WFTableView *t = fileList(c);
    QCOMPARE(t->emptyText(), WFText("empty.disconnected"));
    QPushButton *connect = t->emptyButton();
    QVERIFY(connect->isVisible());
    QCOMPARE(connect->text(), WFText("empty.connect"));
    // The sheet put away, the button brings it back.
    c.login()->end();
    QTRY_VERIFY(!c.sheetAttached());
    QTest::mouseClick(connect, Qt::LeftButton);
    QTRY_VERIFY(c.login()->panel()->isVisible());

    Harness signedIn;
    signedIn.emu->put_folder("/Empty");
    QVERIFY(signedIn.launch());
    WFController &d = *signedIn.controller;
    d.loadPath(QStringLiteral("/Empty"));
    QVERIFY(signedIn.waitIdle());
    QCOMPARE(fileList(d)->emptyText(), WFText("empty.folder"));
    QVERIFY(!fileList(d)->emptyButton()->isVisible());
}

void TestNavigate::datesAreNotCut() {
    Harness h;
    h.emu->put_file("/a.txt", "a", "2024-09-30T23:58:00Z");
    h.emu->put_file("/b.txt", "b", "2024-12-28T10:08:00Z");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    WFTableView *t = fileList(c);
    const int width = t->horizontalHeader()->sectionSize(WFColumnModified);
    const QFontMetrics fm(t->font());
    for (int r = 0; r < int(rows(c).size()); ++r) {
        const QString text = tableModel(c)->index(r, WFColumnModified).data().toString();
        QVERIFY2(fm.horizontalAdvance(text) + 12 <= width, qPrintable(text));
    }
    // Not even when the window is at its narrowest: the column keeps its
    // minimum, which fits the widest date of the year.
    c.mainWindow()->resize(10, 10);
    QTRY_COMPARE(t->horizontalHeader()->sectionSize(WFColumnModified),
                 t->columnMinimum(WFColumnModified));
    for (int r = 0; r < int(rows(c).size()); ++r) {
        const QString text = tableModel(c)->index(r, WFColumnModified).data().toString();
        QVERIFY2(fm.horizontalAdvance(text) + 12 <= t->columnMinimum(WFColumnModified),
                 qPrintable(text));
    }
}

QTEST_MAIN(TestNavigate)
#include "tst_navigate.moc"
