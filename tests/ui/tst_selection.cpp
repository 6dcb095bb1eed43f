// The selection follows its items: over a reload of the folder shown, a
// sort, and the way up; a listing of another folder starts with no
// selection at the top. And what the commands allow for the selection made.
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFTable.h"

#include <QAction>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <string>

using namespace wfwin;

namespace {

// Selects the rows of these names with clicks, scrolling each into view
// first (Ctrl for all but the first).
void clickNames(WFController &c, const QStringList &names) {
    WFTableView *t = fileList(c);
    bool first = true;
    for (const QString &name : names) {
        const QModelIndex index = t->model()->index(rowOf(c, name), WFColumnName);
        t->scrollTo(index);
        QTest::mouseClick(t->viewport(), Qt::LeftButton,
                          first ? Qt::NoModifier : Qt::ControlModifier,
                          t->visualRect(index).center());
        first = false;
    }
}

QStringList sortedSelection(const WFController &c) {
    QStringList names = selectedNames(c);
    names.sort();
    return names;
}

// The row is inside the visible part of the table.
bool inView(const WFController &c, const QString &name) {
    WFTableView *t = fileList(c);
    const QRect r = t->visualRect(t->model()->index(rowOf(c, name), WFColumnName));
    return rowOf(c, name) >= 0 && t->viewport()->rect().contains(r);
}

std::string numbered(const char *prefix, int i, const char *suffix) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%02d%s", prefix, i, suffix);
    return buf;
}

} // namespace

class TestSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void reloadKeepsTheSameItems();
    void upSelectsTheFolderLeft();
    void sortingKeepsSelection();
    void enablingFollowsTheSelection_data();
    void enablingFollowsTheSelection();
};

void TestSelection::reloadKeepsTheSameItems() {
    Harness h;
    for (int i = 1; i <= 40; ++i)
        h.emu->put_file(numbered("/f", i, ".txt"), "f");
    // The other folder holds several files, with the names selected here too.
    for (int i = 1; i <= 40; ++i)
        h.emu->put_file(numbered("/Sub/f", i, ".txt"), "s");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    clickNames(c, {QStringLiteral("f35.txt"), QStringLiteral("f38.txt")});
    const QStringList chosen = {QStringLiteral("f35.txt"), QStringLiteral("f38.txt")};
    QCOMPARE(sortedSelection(c), chosen);
    QVERIFY(fileList(c)->verticalScrollBar()->value() > 0);

    // The folder changes at the service: rows come before them, one goes.
    for (int i = 1; i <= 12; ++i)
        h.emu->put_file(numbered("/a", i, ".txt"), "a");
    QVERIFY(h.emu->remove("/f01.txt"));
    c.perform(WFAction::Refresh);
    QVERIFY(h.waitIdle());
    QCOMPARE(rows(c).size(), 52); // with Sub
    // The same items, at their new rows, and in view.
    QCOMPARE(sortedSelection(c), chosen);
    QCOMPARE(fileList(c)->selectedRowNumbers(), (QList<int>{rowOf(c, QStringLiteral("f35.txt")),
                                                            rowOf(c, QStringLiteral("f38.txt"))}));
    QVERIFY(inView(c, QStringLiteral("f38.txt")));
    QCOMPARE(fileList(c)->currentIndex().row(), rowOf(c, QStringLiteral("f38.txt")));

    // An item that went is no longer selected; the rest stay.
    QVERIFY(h.emu->remove("/f35.txt"));
    c.perform(WFAction::Refresh);
    QVERIFY(h.waitIdle());
    QCOMPARE(sortedSelection(c), QStringList{QStringLiteral("f38.txt")});

    // A sort keeps it selected and in view, both ways.
    QHeaderView *header = fileList(c)->horizontalHeader();
    for (int pass = 0; pass < 2; ++pass) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(WFColumnName) + 8, header->height() / 2));
        QCOMPARE(tableModel(c)->sortAscending(), pass == 1);
        QCOMPARE(sortedSelection(c), QStringList{QStringLiteral("f38.txt")});
        QVERIFY(inView(c, QStringLiteral("f38.txt")));
    }

    // A move to another folder clears the selection and scrolls to the top.
    QVERIFY(fileList(c)->verticalScrollBar()->value() > 0);
    c.loadPath(QStringLiteral("/Sub"));
    QVERIFY(h.waitIdle());
    QCOMPARE(rows(c).size(), 40);
    QVERIFY(fileList(c)->selectedRowNumbers().isEmpty());
    QCOMPARE(fileList(c)->verticalScrollBar()->value(), 0);
}

void TestSelection::upSelectsTheFolderLeft() {
    Harness h;
    // The folder left lies below the first screen of rows.
    for (int i = 1; i <= 40; ++i)
        h.emu->put_folder(numbered("/A", i, ""));
    h.emu->put_file("/Photos/2024/x.jpg", "x");
    for (int i = 1; i <= 40; ++i)
        h.emu->put_file(numbered("/Photos/p", i, ".jpg"), "p");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/Photos/2024"));
    QVERIFY(h.waitIdle());
    c.perform(WFAction::GoUp);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Photos"));
    QCOMPARE(sortedSelection(c), QStringList{QStringLiteral("2024")});
    QVERIFY(inView(c, QStringLiteral("2024")));

    c.perform(WFAction::GoUp);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QString());
    QCOMPARE(sortedSelection(c), QStringList{QStringLiteral("Photos")});
    QVERIFY(fileList(c)->verticalScrollBar()->value() > 0);
    QVERIFY(inView(c, QStringLiteral("Photos")));
    QVERIFY(c.canPerform(WFAction::OpenSelection));

    // Opening another folder still starts at the top with nothing selected.
    c.loadPath(QStringLiteral("/Photos"));
    QVERIFY(h.waitIdle());
    QVERIFY(fileList(c)->selectedRowNumbers().isEmpty());
    QCOMPARE(fileList(c)->verticalScrollBar()->value(), 0);
}

void TestSelection::sortingKeepsSelection() {
    Harness h;
    h.emu->put_file("/delta.txt", std::string(40, 'd'), "2024-03-01T10:00:00Z");
    h.emu->put_file("/alpha.pdf", std::string(10, 'a'), "2024-01-01T10:00:00Z");
    h.emu->put_file("/charlie.jpg", std::string(30, 'c'), "2024-02-01T10:00:00Z");
    h.emu->put_file("/bravo.txt", std::string(20, 'b'), "2024-05-01T10:00:00Z");
    h.emu->put_file("/echo.png", std::string(50, 'e'), "2024-04-01T10:00:00Z");
    h.emu->put_file("/foxtrot.zip", std::string(5, 'f'), "2024-06-01T10:00:00Z");
    h.emu->put_folder("/Zeta");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // Rows 2 and 5 in name order: bravo.txt and echo.png (Zeta is first).
    clickRows(c, {2, 5});
    const QStringList chosen = sortedSelection(c);
    QCOMPARE(chosen, (QStringList{QStringLiteral("bravo.txt"), QStringLiteral("echo.png")}));
    QHeaderView *header = fileList(c)->horizontalHeader();
    const auto clickHeader = [header](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 8, header->height() / 2));
    };
    for (int column : {WFColumnSize, WFColumnKind, WFColumnModified, WFColumnName}) {
        for (int pass = 0; pass < 2; ++pass) {
            clickHeader(column);
            QCOMPARE(tableModel(c)->sortKey(), WFColumnIdentifier(column));
            // New columns start ascending; a second click reverses.
            QCOMPARE(tableModel(c)->sortAscending(), pass == 0);
            QCOMPARE(rows(c).first().name(), QStringLiteral("Zeta"));
            QCOMPARE(sortedSelection(c), chosen);
            QCOMPARE(fileList(c)->selectedRowNumbers().size(), 2);
        }
    }
    // By size ascending: foxtrot (5) comes right after the folder.
    clickHeader(WFColumnSize);
    QCOMPARE(rows(c).at(1).name(), QStringLiteral("foxtrot.zip"));
    // The icon column never sorts.
    clickHeader(WFColumnIcon);
    QCOMPARE(tableModel(c)->sortKey(), QStringLiteral("size"));
    QCOMPARE(rows(c).at(1).name(), QStringLiteral("foxtrot.zip"));
}

void TestSelection::enablingFollowsTheSelection_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("download"); // files and folders alike
    QTest::addColumn<bool>("remove");   // delete, cut and copy: folders too
    QTest::addColumn<bool>("one");      // open and rename: one item, file or folder
    QTest::newRow("nothing") << QStringList() << false << false << false;
    QTest::newRow("one folder") << QStringList{QStringLiteral("Docs")} << true << true << true;
    QTest::newRow("two folders") << QStringList{QStringLiteral("Docs"), QStringLiteral("More")}
                                 << true << true << false;
    QTest::newRow("a folder and a file")
        << QStringList{QStringLiteral("Docs"), QStringLiteral("a.txt")} << true << true << false;
    QTest::newRow("a file and a folder")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("More")} << true << true << false;
    QTest::newRow("one file") << QStringList{QStringLiteral("a.txt")} << true << true << true;
    QTest::newRow("two files") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}
                               << true << true << false;
}

void TestSelection::enablingFollowsTheSelection() {
    QFETCH(QStringList, names);
    QFETCH(bool, download);
    QFETCH(bool, remove);
    QFETCH(bool, one);
    Harness h;
    h.emu->put_folder("/Docs");
    h.emu->put_folder("/More");
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/b.txt", "b");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    clickNames(c, names);
    QCOMPARE(c.selectedEntries().size(), names.size());
    QCOMPARE(c.canPerform(WFAction::DownloadFiles), download);
    QCOMPARE(c.canPerform(WFAction::DeleteFiles), remove);
    QCOMPARE(c.canPerform(WFAction::Cut), remove);
    QCOMPARE(c.canPerform(WFAction::Copy), remove);
    QCOMPARE(c.canPerform(WFAction::OpenSelection), one);
    QCOMPARE(c.canPerform(WFAction::Rename), one);
    // Nothing was cut or copied yet.
    QVERIFY(!c.canPerform(WFAction::Paste));
    // The items the user sees follow the rule at once.
    QCOMPARE(menuItem(c, "menu.download")->isEnabled(), download);
    QCOMPARE(toolItem(c, "download")->isEnabled(), download);
    QCOMPARE(menuItem(c, "menu.delete")->isEnabled(), remove);
    QCOMPARE(menuItem(c, "menu.open")->isEnabled(), one);
    QCOMPARE(menuItem(c, "menu.rename")->isEnabled(), one);
    // Commands that ignore the selection stay on.
    QVERIFY(menuItem(c, "menu.upload")->isEnabled());
    QVERIFY(menuItem(c, "menu.uploadfolder")->isEnabled());
    QVERIFY(menuItem(c, "menu.newfolder")->isEnabled());
    // The delete keys ask nothing unless deleting is allowed.
    fileList(c)->setFocus();
    for (const QKeyCombination key :
         {Qt::ControlModifier | Qt::Key_Backspace, QKeyCombination(Qt::Key_Delete)}) {
        QTest::keyClick(fileList(c), key.key(), key.keyboardModifiers());
        QCOMPARE(findAlert("deleteAlert") != nullptr, remove);
        if (QMessageBox *box = findAlert("deleteAlert"))
            QVERIFY(clickButton(box, WFText("button.cancel")));
        QTRY_VERIFY(!findAlert("deleteAlert"));
    }
}

QTEST_MAIN(TestSelection)
#include "tst_selection.moc"
