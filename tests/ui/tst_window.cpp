// The window, menus and toolbar: frames and their resizing, columns and
// cells, key equivalents, the drawn toolbar pictures, the user's toolbar
// choice, the saved window state, table icons and the help documents. One
// case renders the window to a PNG for a look by eye (WF_SHOT_DIR).
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFAboutDialog.h"
#include "ui/WFDesktop.h"
#include "ui/WFFileIcons.h"
#include "ui/WFTable.h"
#include "ui/WFTextWindow.h"
#include "ui/WFToolbarIcons.h"
#include "ui/WFWindowWidgets.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace wfwin;

namespace {

// The tests measure frames against the central widget rather than the whole window, so the heights
// of the menu bar and toolbar do not enter the numbers.
QWidget *content(WFController &c) {
    return c.mainWindow()->centralWidget();
}

// Frames from the bottom left of a content area of the given height.
QRect flipped(const QRect &r, int height) {
    // Turns a frame counted from the bottom left into Qt's top-left one: {6, 392, 668, 24} in a
    // height of 420 gets y = 420 - 392 - 24 = 4. Only y changes, and applying it twice gives the
    // first frame back.
    return QRect(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

// Lists what the toolbar holds, in order, by reading its actions. An action that is no separator
// and has no object name counts as "space", so a named item must keep its five-character "tool."
// prefix for mid(5) to leave the bare id. It does not ask whether an action is shown.
QStringList visibleToolbarItems(const WFController &c) {
    QStringList ids;
    for (QAction *a : mainToolbar(c)->actions()) {
        if (a->isSeparator())
            ids.append(QStringLiteral("separator"));
        else if (!a->objectName().isEmpty())
            ids.append(a->objectName().mid(5)); // "tool.<id>"
        else
            ids.append(QStringLiteral("space"));
    }
    return ids;
}

} // namespace

// Qt Test runs the private slots in the order declared here; a slot ending in _data fills a table
// first, and its namesake then runs once for each row. The class has no fields: a case that needs
// a window builds its own Harness as a local, so nothing done to one controller carries over to
// the next case through the class.
class TestWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot by its name, once, before the first case, so process-wide setup
    // belongs here and not in a single case.
    void initTestCase() { initTestBinary(); }
    void framesAtDesignAndSmallestSize();
    void initialSizeFitsTheScreen_data();
    void initialSizeFitsTheScreen();
    void columnsAndCells();
    void menusAndKeyEquivalents();
    void toolbarPicturesAreSharp_data();
    void toolbarPicturesAreSharp();
    void toolbarChoiceFromContextMenu();
    void windowStateRoundTrip();
    void savedAsItChanges();
    void tableIconsCachedPerType();
    void helpDocuments();
    void aboutAndPreferences();
    void renderWindow();
};

void TestWindow::framesAtDesignAndSmallestSize() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QWidget *view = content(c);
    QCOMPARE(c.mainWindow()->windowTitle(), QStringLiteral("Wrenfold"));
    // It opens as large as fits the screen, up to about 1000 by 650.
    const QRect screen = c.mainWindow()->screen()->availableGeometry();
    // The screen differs between machines, so the expected size comes from the program's own
    // function; the fixed numbers for that function are checked in initialSizeFitsTheScreen.
    QCOMPARE(c.mainWindow()->size(), WFInitialWindowSize(screen.size()));
    QVERIFY(screen.contains(c.mainWindow()->geometry()));
    QVERIFY(view->width() >= 680 && view->height() >= 420);
    // Window size minus content size is what the menu bar and toolbar take up. Adding 680 by 420
    // to that gives a window whose content is exactly the design size, whatever the style's bar
    // heights. The layout may follow later, hence the waiting comparison.
    c.mainWindow()->resize(c.mainWindow()->size() - view->size() + QSize(680, 420));
    QTRY_COMPARE(view->size(), QSize(680, 420));
    // Both frames use bottom-left units. The smallest content is 200 narrower and 140 lower than
    // the design, and the pairs show what each widget is tied to: the path bar keeps its distance
    // from the top (392 - 140 = 252) and stretches, the list shrinks both ways (682 to 482, 364 to
    // 224), and the progress bar and button keep their size and follow the right edge (456 - 200 =
    // 256). The list starts at -1 and is 2 wider than the content, so its side edges fall just
    // outside.
    const struct {
        QWidget *w;
        QRect design;
        QRect smallest; // at 480 by 280
    } frames[] = {
        {pathBar(c), {6, 392, 668, 24}, {6, 252, 468, 24}},
        {fileList(c), {-1, 24, 682, 364}, {-1, 24, 482, 224}},
        {progressBar(c), {456, 5, 130, 12}, {256, 5, 130, 12}},
        {stopButton(c), {592, 3, 64, 18}, {392, 3, 64, 18}},
    };
    for (const auto &f : frames)
        QCOMPARE(f.w->geometry(), flipped(f.design, 420));
    // The status line and the account line share the bottom row: the
    // account's text at the right, as wide as it needs up to a limit.
    QLabel *account = child<QLabel>(c, "accountField");
    // The account's text may arrive after the launch has returned, and the label's width depends
    // on it, so both are waited for before any geometry is read.
    QTRY_VERIFY(!account->text().isEmpty());
    // The width is computed from the label's own font, since the font differs between machines:
    // the text's advance plus 6, and never more than 340.
    QTRY_COMPARE(account->width(),
                 std::min(340, account->fontMetrics().horizontalAdvance(account->text()) + 6));
    const QRect a = account->geometry();
    // QRect::right() is x + width - 1, so 671 means the label ends at 672, which is 8 short of the
    // content's 680.
    QCOMPARE(a.right(), 671);
    // The status line begins at 28 and stops 8 before the account label. With the account starting
    // at 500, for example, its width would be 500 - 8 - 28 = 464, so a longer account text takes
    // room from the status.
    QCOMPARE(statusField(c)->geometry(), flipped({28, 4, a.left() - 8 - 28, 16}, 420));
    // The progress bar and stop button start hidden.
    QVERIFY(!progressBar(c)->isVisible());
    QVERIFY(!stopButton(c)->isVisible());
    QCOMPARE(stopButton(c)->text(), WFText("button.stop"));

    // Far below what the window allows on purpose: the request is held at the window's minimum,
    // which must leave a content of exactly 480 by 280.
    c.mainWindow()->resize(10, 10);
    QTRY_COMPARE(view->size(), QSize(480, 280));
    for (const auto &f : frames)
        QCOMPARE(f.w->geometry(), flipped(f.smallest, 280));
    // The same 8 from the right edge as before: 671 - 200 = 471.
    QTRY_COMPARE(account->geometry().right(), 471);
    // In the smallest window the account may take at most 240, so that the status line keeps some
    // room beside it.
    QTRY_VERIFY(account->width() <= 240);
    // right() is the last pixel inside the status line, so 1 steps past its edge and 8 is the gap,
    // the same gap as at the design size.
    QCOMPARE(statusField(c)->geometry().right() + 8 + 1, account->geometry().left());
}

// The rows fix the rule: 48 less than the available space in each direction, capped at 1000 by
// 650. "just enough" sits on the boundary, 1048 - 48 = 1000 and 698 - 48 = 650, while 1024 by 600
// gives 976 by 552.
void TestWindow::initialSizeFitsTheScreen_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("large") << QSize(2560, 1400) << QSize(1000, 650);
    QTest::newRow("just enough") << QSize(1048, 698) << QSize(1000, 650);
    QTest::newRow("small laptop") << QSize(1024, 600) << QSize(976, 552);
    QTest::newRow("tiny") << QSize(800, 600) << QSize(752, 552);
}

void TestWindow::initialSizeFitsTheScreen() {
    QFETCH(QSize, available);
    QFETCH(QSize, expected);
    QCOMPARE(WFInitialWindowSize(available), expected);
}

void TestWindow::columnsAndCells() {
    Harness h;
    // Both entries are put on the emulated service before the launch, because their rows are
    // looked up below without another refresh.
    h.emu->put_folder("/Folder");
    h.emu->put_file("/dated.txt", "12345", "2024-02-29T08:15:00Z");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QAbstractItemModel *m = fileList(c)->model();
    QHeaderView *header = fileList(c)->horizontalHeader();
    QCOMPARE(m->columnCount(), 6);
    // The folder column is for search matches only.
    QVERIFY(fileList(c)->isColumnHidden(WFColumnFolder));
    // The columns as given (the dates' at least as wide as the widest date),
    // sized to fit the table: the text columns share the rest equally.
    const int dates = std::max(130, fileList(c)->columnMinimum(WFColumnModified));
    // In column order, beginning with the icon column. The width for dates is computed because the
    // widest date depends on the font and the locale. The hidden folder column is left out here
    // and in the loop below.
    const int widths[] = {20, 290, 80, 120, dates};
    const char *keys[] = {nullptr, "col.name", "col.size", "col.kind", "col.modified"};
    // The visible columns fill the table exactly.
    int filled = 0;
    for (int col = 0; col < kTableColumnCount; ++col)
        filled += header->isSectionHidden(col) ? 0 : header->sectionSize(col);
    QCOMPARE(filled, fileList(c)->viewport()->width());
    // What the name column gained over its given 290 is taken as the share of each text column. If
    // the name is 340 wide, the share is 50, so size should be 130 and kind 170. The icon column
    // gets no share and stays at 20, and one pixel either way is allowed for the division's
    // remainder.
    const int extra = header->sectionSize(WFColumnName) - 290;
    QVERIFY(extra >= 0);
    for (int col = 0; col < 5; ++col) {
        QVERIFY(qAbs(header->sectionSize(col) - widths[col] - (col == 0 ? 0 : extra)) <= 1);
        QCOMPARE(m->headerData(col, Qt::Horizontal).toString(),
                 keys[col] ? WFText(keys[col]) : QString());
    }
    // The role's value can carry a vertical flag as well, so the mask keeps the horizontal part
    // for the comparison.
    QCOMPARE(
        m->headerData(WFColumnSize, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
            Qt::AlignHorizontal_Mask,
        Qt::AlignRight);
    QVERIFY(!header->sectionsMovable());
    QCOMPARE(header->sortIndicatorSection(), int(WFColumnName));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(fileList(c)->verticalHeader()->defaultSectionSize(), 18);
    QVERIFY(fileList(c)->alternatingRowColors());
    QCOMPARE(fileList(c)->selectionMode(), QAbstractItemView::ExtendedSelection);

    const int folder = rowOf(c, QStringLiteral("Folder"));
    const int file = rowOf(c, QStringLiteral("dated.txt"));
    // With case ignored, "dated.txt" would come before "Folder" in the alphabet, so row 0 shows
    // that the folder is placed ahead of the file.
    QCOMPARE(folder, 0);
    QCOMPARE(m->index(folder, WFColumnSize).data().toString(), QStringLiteral("--"));
    QCOMPARE(m->index(folder, WFColumnModified).data().toString(), QStringLiteral("--"));
    QCOMPARE(m->index(folder, WFColumnKind).data().toString(), WFText("kind.folder"));
    QCOMPARE(m->index(file, WFColumnName).data().toString(), QStringLiteral("dated.txt"));
    QCOMPARE(m->index(file, WFColumnSize).data().toString(), rows(c).at(file).sizeText());
    QCOMPARE(m->index(file, WFColumnSize).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    // Date Modified is the file's own time (its client_modified), in the one
    // format of dates; the service's time of the upload is another.
    const WFEntry &dated = rows(c).at(file);
    // The service's time is in UTC and the cell shows local time, so the expected text is built
    // from the converted value and the test holds in any time zone.
    const QDateTime when = dated.shownModified().toLocalTime();
    QCOMPARE(dated.shownModified(), QDateTime(QDate(2024, 2, 29), QTime(8, 15), Qt::UTC));
    // If the two times were equal, the cell could show the wrong one and the comparisons below
    // would still pass.
    QVERIFY(dated.modified() != dated.shownModified());
    const QString modified = m->index(file, WFColumnModified).data().toString();
    QCOMPARE(modified, WFDateTimeText(when));
    // The comparison above uses the program's own formatter on both sides and would miss a mistake
    // inside it, so the time of day and the four-digit year are also looked for separately.
    QVERIFY2(modified.contains(QLocale().toString(when.time(), QLocale::ShortFormat)),
             qPrintable(modified));
    QVERIFY2(modified.contains(QStringLiteral("2024")), qPrintable(modified));
    // Only a name is edited, and only through the rename command (F2, the
    // context menu): a click or a typed letter never starts an edit.
    QVERIFY(m->flags(m->index(file, WFColumnName)) & Qt::ItemIsEditable);
    QVERIFY(!(m->flags(m->index(file, WFColumnSize)) & Qt::ItemIsEditable));
    // The name cell's editable flag lets the program open an editor itself, while the absence of
    // triggers keeps the view from doing so on a click or key. Both halves are needed for the
    // rule.
    QCOMPARE(fileList(c)->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestWindow::menusAndKeyEquivalents() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // Items are found by their title key; the connection item keeps its
    // name when it is retitled.
    const struct {
        // The name finds the action and the title is the text it should show now. They differ for
        // the connection item alone, which reads as disconnect because the launch leaves the
        // program connected. An empty key sequence states that the item has no shortcut.
        const char *name;
        const char *title;
        QKeySequence key;
    } items[] = {
        {"menu.quit", "menu.quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"menu.connect", "menu.disconnect", QKeySequence(Qt::CTRL | Qt::Key_K)},
        {"menu.newfolder", "menu.newfolder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        {"menu.upload", "menu.upload", QKeySequence(Qt::CTRL | Qt::Key_U)},
        {"menu.download", "menu.download", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {"menu.delete", "menu.delete", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {"menu.rename", "menu.rename", QKeySequence(Qt::Key_F2)},
        {"menu.find", "menu.find", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"menu.location", "menu.location", QKeySequence(Qt::CTRL | Qt::Key_L)},
        {"menu.back", "menu.back", QKeySequence(Qt::ALT | Qt::Key_Left)},
        {"menu.forward", "menu.forward", QKeySequence(Qt::ALT | Qt::Key_Right)},
        {"menu.preferences", "menu.preferences", QKeySequence()},
        {"menu.about", "menu.about", QKeySequence()},
        {"menu.stop", "menu.stop", QKeySequence(Qt::CTRL | Qt::Key_Period)},
        {"menu.refresh", "menu.refresh", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"menu.up", "menu.up", QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {"menu.open", "menu.open", QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {"menu.privacy", "menu.privacy", QKeySequence()},
        {"menu.licenses", "menu.licenses", QKeySequence()},
        {"menu.properties", "menu.properties", QKeySequence(Qt::ALT | Qt::Key_Return)},
        {"menu.versions", "menu.versions", QKeySequence()},
        {"menu.copylink", "menu.copylink", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {"menu.copydownloadlink", "menu.copydownloadlink", QKeySequence()},
        {"menu.restore", "menu.restore", QKeySequence()},
        {"menu.showdeleted", "menu.showdeleted", QKeySequence()},
        {"menu.asicons", "menu.asicons", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"menu.aslist", "menu.aslist", QKeySequence(Qt::CTRL | Qt::Key_2)},
        {"menu.preview", "menu.preview", QKeySequence(Qt::Key_Space)},
    };
    for (const auto &i : items) {
        QAction *a = menuItem(c, i.name);
        QVERIFY2(a, i.name);
        QCOMPARE(a->text(), WFText(i.title));
        // shortcut() returns the first of an action's keys, so the order matters where an item has
        // several: Ctrl+Backspace must come before Delete, for instance.
        QCOMPARE(a->shortcut(), i.key);
    }
    // The second keys of some items.
    QVERIFY(menuItem(c, "menu.delete")->shortcuts().contains(QKeySequence(Qt::Key_Delete)));
    QVERIFY(menuItem(c, "menu.up")->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_Up)));
    QVERIFY(menuItem(c, "menu.refresh")->shortcuts().contains(QKeySequence(Qt::Key_F5)));
    // The menus of a Linux program, each with its mnemonic: Quit in File,
    // Preferences in Edit, About in Help.
    QStringList titles;
    for (QAction *m : child<QMenuBar>(c, "menuBar")->actions())
        titles.append(m->text());
    QCOMPARE(titles, (QStringList{WFText("menu.file"), WFText("menu.edit"), WFText("menu.view"),
                                  WFText("menu.go"), WFText("menu.window"), WFText("menu.help")}));
    // mnemonic() gives an empty sequence when a title has no & before a letter, so a changed or
    // translated title that lost its mnemonic fails here with its text.
    for (const QString &t : titles)
        QVERIFY2(QKeySequence::mnemonic(t) != QKeySequence(), qPrintable(t));
    // Alt+F opens the File menu.
    c.mainWindow()->activateWindow();
    // Qt matches shortcuts and menu mnemonics for the active window, so a key sent before the
    // activation would have no effect and the test would fail at random.
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget()->objectName(), QStringLiteral("menu.file"));
    QApplication::activePopupWidget()->close();
    // An open popup takes the keys meant for the window, so the menu must be gone before the later
    // key clicks.
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // Relies on each action being a child object of the menu it sits in; an action owned by
    // anything other than a QMenu would make the cast null.
    const auto menuOf = [&](const char *item) {
        return qobject_cast<QMenu *>(menuItem(c, item)->parent())->objectName();
    };
    QCOMPARE(menuOf("menu.quit"), QStringLiteral("menu.file"));
    QCOMPARE(menuOf("menu.preferences"), QStringLiteral("menu.edit"));
    QCOMPARE(menuOf("menu.about"), QStringLiteral("menu.help"));
    QCOMPARE(menuOf("menu.showdeleted"), QStringLiteral("menu.view"));
    QCOMPARE(menuOf("menu.properties"), QStringLiteral("menu.file"));
    // Every toolbar item's tool tip names its key.
    for (const char *id : {"newfolder", "download", "upload", "refresh", "up", "connect"}) {
        QAction *tool = toolItem(c, id);
        QVERIFY2(tool->toolTip().contains(QLatin1Char('(')), qPrintable(tool->toolTip()));
    }
    // One tool tip is checked in full to fix the form: the title, a space and the key in the
    // platform's notation, such as (Ctrl+R).
    QCOMPARE(toolItem(c, "refresh")->toolTip(),
             QStringLiteral("%1 (%2)").arg(
                 WFText("tool.refresh"),
                 QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText)));

    c.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    // Ctrl+N alone does nothing; Ctrl+Up at the root does nothing.
    QTest::keyClick(fileList(c), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(fileList(c), Qt::Key_Up, Qt::ControlModifier);
    // New Folder is on Ctrl+Shift+N, so Ctrl+N must not open its sheet; and since the root has no
    // parent, Ctrl+Up must not start a load.
    QVERIFY(!c.sheetAttached());
    QVERIFY(!c.isLoading());

    // Without the connect item in the toolbar, Ctrl+K still disconnects.
    QStringList items2 = c.toolbarItems();
    // Taking the item away leaves the menu's action as the holder of Ctrl+K, so the shortcut must
    // not depend on what the user keeps in the toolbar.
    items2.removeAll(QStringLiteral("connect"));
    c.setToolbarItems(items2);
    QVERIFY(!visibleToolbarItems(c).contains(QStringLiteral("connect")));
    QTest::keyClick(fileList(c), Qt::Key_K, Qt::ControlModifier);
    // The key leads to a question first. Cancelling it must leave the connection as it was, which
    // the last check confirms.
    QMessageBox *logout = findAlert("logoutAlert");
    QVERIFY(logout);
    QCOMPARE(logout->text(), WFText("logout.title"));
    QVERIFY(clickButton(logout, WFText("button.cancel")));
    QVERIFY(c.isConnected());
}

void TestWindow::toolbarPicturesAreSharp_data() {
    QTest::addColumn<QString>("id");
    // The pictures are described on a 32 by 32 grid with y counted upwards. Each point must lie
    // well inside a filled shape, because the pixel there is expected to be fully opaque and close
    // to the plain colour; a point on an edge would hit a blended pixel.
    QTest::addColumn<QPointF>("inside"); // a point of the picture, bottom-left units
    QTest::addColumn<QColor>("color");
    const QColor blue = QColor::fromRgbF(0.16f, 0.42f, 0.78f, 1.0f);
    const QColor green = QColor::fromRgbF(0.2f, 0.58f, 0.24f, 1.0f);
    QTest::newRow("upload bar") << QStringLiteral("upload") << QPointF(10, 3.5) << blue;
    QTest::newRow("upload arrow") << QStringLiteral("upload") << QPointF(16, 15) << blue;
    QTest::newRow("download bar") << QStringLiteral("download") << QPointF(22, 3.5) << green;
    QTest::newRow("download arrow") << QStringLiteral("download") << QPointF(16, 20) << green;
    QTest::newRow("cloud") << QStringLiteral("connect") << QPointF(16, 12) << blue;
    QTest::newRow("refresh tip") << QStringLiteral("refresh") << QPointF(17, 24) << green;
    QTest::newRow("plus sign") << QStringLiteral("newfolder") << QPointF(25.5, 7.5) << green;
    QTest::newRow("up arrow") << QStringLiteral("up") << QPointF(16, 12) << blue;
}

void TestWindow::toolbarPicturesAreSharp() {
    QFETCH(QString, id);
    QFETCH(QPointF, inside);
    QFETCH(QColor, color);
    const QIcon icon = WFToolbarIcon(id);
    for (qreal dpr : {1.0, 2.0, 3.0}) {
        const QPixmap pm = icon.pixmap(QSize(32, 32), dpr);
        // A pixmap's size is in device pixels, so the 32-unit icon must give 96 by 96 at a ratio
        // of 3, with the ratio recorded on it so that it is still drawn 32 units wide.
        QCOMPARE(pm.size(), QSize(int(32 * dpr), int(32 * dpr)));
        QCOMPARE(pm.devicePixelRatio(), dpr);
        const QImage img = pm.toImage();
        // Turns the point over and scales it: (10, 3.5) becomes x 20 and y (32 - 3.5) * 2 = 57 at
        // a ratio of 2. At ratio 1 the 28.5 is cut to row 28.
        const QPoint px(int(inside.x() * dpr), int((32 - inside.y()) * dpr));
        const QColor got = img.pixelColor(px);
        // Differences below 6 of 255 per channel are let through for rounding of the colour, but
        // the alpha must be exactly 255.
        QVERIFY2(
            qAbs(got.red() - color.red()) < 6 && qAbs(got.green() - color.green()) < 6 &&
                qAbs(got.blue() - color.blue()) < 6 && got.alpha() == 255,
            qPrintable(
                QStringLiteral("%1 at %2: %3").arg(id).arg(dpr).arg(got.name(QColor::HexArgb))));
    }
    if (id == QLatin1String("upload")) {
        // Painted at the device size, not scaled up: at 3x the bar's top
        // edge (y 5) is a sharp step between two device rows.
        const QImage img = icon.pixmap(QSize(32, 32), 3.0).toImage();
        // Row (32 - 5) * 3 = 81 is the bar's first and must be solid, while row 80 just above must
        // be empty. A picture enlarged from 32 pixels would smear partial alpha over that edge.
        // Column 30 is unit 10, inside the bar.
        QCOMPARE(img.pixelColor(30, (32 - 5) * 3).alpha(), 255);
        QCOMPARE(img.pixelColor(30, (32 - 5) * 3 - 1).alpha(), 0);
        // The disabled picture is faded.
        const QImage off = icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage();
        // Pixel (10, 28) is the "upload bar" point at ratio 1, which was fully opaque in the
        // normal picture.
        QVERIFY(off.pixelColor(10, 28).alpha() < 200);
    }
}

void TestWindow::toolbarChoiceFromContextMenu() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QCOMPARE(c.toolbarItems(), WFController::defaultToolbarItems());
    QCOMPARE(visibleToolbarItems(c),
             (QStringList{QStringLiteral("back"), QStringLiteral("forward"), QStringLiteral("up"),
                          QStringLiteral("refresh"), QStringLiteral("separator"),
                          QStringLiteral("upload"), QStringLiteral("download"),
                          QStringLiteral("newfolder"), QStringLiteral("space"),
                          QStringLiteral("connect")}));
    for (const char *id :
         {"connect", "newfolder", "download", "upload", "refresh", "up", "back", "forward"}) {
        QAction *a = toolItem(c, id);
        // The connect item takes its text from "tool.disconnect" because the program is connected
        // after the launch; the other ids lead straight to their own text.
        QCOMPARE(a->text(),
                 WFText(QStringLiteral("tool.") +
                        QString::fromLatin1(qstrcmp(id, "connect") == 0 ? "disconnect" : id)));
        QVERIFY(!a->icon().isNull());
    }
    // Untick "refresh" in the toolbar's context menu.
    QTimer::singleShot(0, this, [] {
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction *a : menu->actions())
            if (a->text() == WFText("tool.refresh"))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    });
    // Emits the toolbar's signal by name, as a right click would. The timer above must be set
    // first: it fires when events are next processed, which is while the handler has its menu
    // open. The check that follows does not wait, so it counts on the menu being finished when
    // this call returns.
    QMetaObject::invokeMethod(mainToolbar(c), "customContextMenuRequested",
                              Q_ARG(QPoint, QPoint(5, 5)));
    QVERIFY(!visibleToolbarItems(c).contains(QStringLiteral("refresh")));
    // Read back from the harness's settings file without a call to saveWindowState, so this shows
    // that the toolbar choice is stored as soon as it is made.
    QSettings saved(h.dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QStringList expected = WFController::defaultToolbarItems();
    expected.removeAll(QStringLiteral("refresh"));
    QCOMPARE(saved.value(QStringLiteral("MainToolbar/items")).toStringList(), expected);
}

void TestWindow::windowStateRoundTrip() {
    Harness h;
    QVERIFY(h.launch());
    QHeaderView *header = fileList(*h.controller)->horizontalHeader();
    h.controller->mainWindow()->resize(900, 640);
    QTRY_COMPARE(h.controller->mainWindow()->size(), QSize(900, 640));
    header->resizeSection(WFColumnName, 333);
    // Set so that it can be seen not to return: the next launch must start with names ascending
    // again, although the other changes made here come back.
    fileList(*h.controller)->sortByColumn(WFColumnSize, Qt::DescendingOrder);
    h.controller->setToolbarItems({QStringLiteral("up"), QStringLiteral("connect")});
    // Saved while matches were shown: their column comes back hidden.
    fileList(*h.controller)->setColumnHidden(WFColumnFolder, false);
    h.controller->saveWindowState();
    // The first controller is destroyed before the second launch, but the harness and its
    // directory stay, so the new controller reads what the old one saved. The header pointer taken
    // above is dead from here on.
    h.controller.reset();

    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QCOMPARE(c.mainWindow()->size(), QSize(900, 640));
    QCOMPARE(fileList(c)->horizontalHeader()->sectionSize(WFColumnName), 333);
    QCOMPARE(c.toolbarItems(), (QStringList{QStringLiteral("up"), QStringLiteral("connect")}));
    QVERIFY(fileList(c)->isColumnHidden(WFColumnFolder));
    // The sort order starts at name ascending at every launch.
    QCOMPARE(tableModel(c)->sortKey(), QStringLiteral("name"));
    QVERIFY(tableModel(c)->sortAscending());
    QCOMPARE(fileList(c)->horizontalHeader()->sortIndicatorSection(), int(WFColumnName));
    QCOMPARE(fileList(c)->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    // A saved table of another shape is not applied.
    c.saveWindowState();
    // The reference c refers to a destroyed controller after this, so the rest of the case goes
    // through h.controller.
    h.controller.reset();
    {
        // The inner scope matters: QSettings writes its pending changes when it is destroyed, so
        // the altered count is in the file before the next launch reads it.
        QSettings s(h.dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The table has 6 columns, so a saved count of 4 marks the stored widths as belonging to
        // another layout, and the launch must fall back to the given widths.
        s.setValue(QStringLiteral("FileList/columns"), 4);
    }
    QVERIFY(h.launch());
    // The columns as given, fitted to the table.
    QHeaderView *fresh = fileList(*h.controller)->horizontalHeader();
    QCOMPARE(fresh->count(), 6);
    QVERIFY(fresh->isSectionHidden(WFColumnFolder));
    // The name column's gain over 290 again serves as the common share, with 80 and the dates'
    // width as the starting points of the other two columns and one pixel allowed for rounding.
    const int extra = fresh->sectionSize(WFColumnName) - 290;
    QVERIFY(qAbs(fresh->sectionSize(WFColumnSize) - 80 - extra) <= 1);
    const int dates = std::max(130, fileList(*h.controller)->columnMinimum(WFColumnModified));
    QVERIFY(qAbs(fresh->sectionSize(WFColumnModified) - dates - extra) <= 1);
}

void TestWindow::savedAsItChanges() {
    Harness h;
    QVERIFY(h.launch());
    fileList(*h.controller)->horizontalHeader()->resizeSection(WFColumnKind, 150);
    // No quit: the state is written shortly after the change.
    QSettings s(h.dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // The comma expression calls sync() on each poll, so this object picks up what the program has
    // written since; the value tested is that of contains(). The write comes with a delay, hence
    // up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT((s.sync(), s.contains(QStringLiteral("FileList/header"))), 5000);
    h.controller.reset();
    QVERIFY(h.launch());
    QCOMPARE(fileList(*h.controller)->horizontalHeader()->sectionSize(WFColumnKind), 150);
}

void TestWindow::tableIconsCachedPerType() {
    Harness h;
    h.emu->put_file("/A.JPG", "a");
    h.emu->put_file("/b.jpg", "b");
    h.emu->put_file("/Makefile", "m");
    h.emu->put_folder("/One");
    h.emu->put_folder("/Two");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QAbstractItemModel *m = fileList(c)->model();
    // Finds the row by name on each call, so the lookups do not depend on the sort order, and asks
    // the model for its decoration just as the view does.
    const auto icon = [&](const char *name) {
        return qvariant_cast<QIcon>(
            m->index(rowOf(c, QString::fromLatin1(name)), WFColumnIcon).data(Qt::DecorationRole));
    };
    QVERIFY(!icon("A.JPG").isNull());
    // Copies of one QIcon share a cache key, while icons made separately have different ones even
    // if they look alike. Equal keys therefore prove that the two files share one icon, and that
    // A.JPG and b.jpg count as one type in spite of their case.
    QCOMPARE(icon("A.JPG").cacheKey(), icon("b.jpg").cacheKey());
    QCOMPARE(icon("One").cacheKey(), icon("Two").cacheKey());
    QVERIFY(icon("One").cacheKey() != icon("b.jpg").cacheKey());
    QVERIFY(!icon("Makefile").isNull());
    QCOMPARE(tableModel(c)->iconCacheSize(), 3); // jpg, the empty extension, folders
    // The key is the part after the last dot in lower case, so x.Tar.GZ gives gz and not tar.gz. A
    // name without a dot has an empty key, which still has its own place in the cache count above.
    QCOMPARE(WFIconTypeKey(false, QStringLiteral("x.Tar.GZ")), QStringLiteral("gz"));
    QCOMPARE(WFIconTypeKey(false, QStringLiteral("Makefile")), QString());

    // With no usable theme the bundled pictures stand in.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    const QIcon file = WFIconForTypeKey(QStringLiteral("pdf"));
    const QIcon folder = WFFolderIcon();
    // The theme name holds for the whole process. It is put back before the checks because a
    // failing one returns from the function at once and would leave the later cases without a
    // theme.
    QIcon::setThemeName(theme);
    QVERIFY(!file.isNull() && !folder.isNull());
    QCOMPARE(file.pixmap(16, 16).size(), QSize(16, 16));
    QCOMPARE(folder.pixmap(16, 16).toImage(),
             QIcon(QStringLiteral(":/wf/icons/folder.png")).pixmap(16, 16).toImage());
}

void TestWindow::helpDocuments() {
    QTemporaryDir res;
    // Privacy.txt is the one document written to the directory; the licences are left out so that
    // the missing case can be tested below.
    QFile privacy(res.filePath(QStringLiteral("Privacy.txt")));
    QVERIFY(privacy.open(QIODevice::WriteOnly));
    // The tags are there to show that the document is treated as plain text: they must appear in
    // the window as typed and not turn into bold type.
    const QByteArray text = "What the program keeps: <b>nothing</b> else.\n";
    QCOMPARE(privacy.write(text), qint64(text.size()));
    privacy.close();
    qputenv("WF_RESOURCE_DIR", res.path().toLocal8Bit());
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The text shows in a window of the program, whatever viewers the
    // desktop has; the desktop is not asked.
    WFDesktop().openDocument = [](const QString &) { return false; };
    c.perform(WFAction::ShowPrivacy);
    auto *window = c.mainWindow()->findChild<WFTextWindow *>(QStringLiteral("textWindow.Privacy"));
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), WFText("help.privacy"));
    QCOMPARE(window->text(), QStringLiteral("What the program keeps: <b>nothing</b> else.\n"));
    // A missing document says so in its window.
    c.perform(WFAction::ShowLicenses);
    auto *licenses =
        c.mainWindow()->findChild<WFTextWindow *>(QStringLiteral("textWindow.Licenses"));
    QVERIFY(licenses);
    QTRY_VERIFY(licenses->isVisible());
    // The failure is both flagged and explained: the window opens all the same and its text is not
    // empty, and the beep count at the end shows that no sound is used for it.
    QVERIFY(licenses->failed());
    QVERIFY(!licenses->text().isEmpty());
    // Shown again, the same window comes back.
    window->close();
    c.perform(WFAction::ShowPrivacy);
    // Looks for all windows of that name, since findChild would not reveal a second one. Closing
    // must hide the window without deleting it, because the pointer from the first showing is used
    // again below.
    QCOMPARE(
        c.mainWindow()->findChildren<WFTextWindow *>(QStringLiteral("textWindow.Privacy")).size(),
        1);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(h.beeps, 0);
    QVERIFY(h.opened.isEmpty());
    // The variable belongs to the whole process, and its directory is deleted with res when this
    // case ends, so the later cases must not see it.
    qunsetenv("WF_RESOURCE_DIR");
}

void TestWindow::aboutAndPreferences() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.perform(WFAction::ShowAbout);
    auto *about = c.mainWindow()->findChild<QDialog *>(QStringLiteral("aboutDialog"));
    QVERIFY(about);
    QTRY_VERIFY(about->isVisible());
    QVERIFY(c.sheetAttached());
    // Name, version, description and the libraries; no line about a licence
    // (the Licenses button opens them).
    QStringList lines;
    for (const QLabel *label : about->findChildren<QLabel *>())
        lines.append(label->text());
    QVERIFY(!about->findChild<QLabel *>(QStringLiteral("aboutLicense")));
    // "licen" matches both spellings, licence and license. The texts come from labels, so the
    // Licenses button, which is a QPushButton, does not count against the rule.
    QVERIFY2(lines.filter(QStringLiteral("licen"), Qt::CaseInsensitive).isEmpty(),
             qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("aboutDescription"))->text(),
             WFText("about.description"));
    QVERIFY(about->findChild<QLabel *>(QStringLiteral("aboutVersion"))
                ->text()
                .contains(WFProgramVersion()));
    // Its Licenses button opens the licences in their window.
    QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("aboutLicenses")),
                      Qt::LeftButton);
    QTRY_VERIFY(c.mainWindow()->findChild<WFTextWindow *>(QStringLiteral("textWindow.Licenses")));
    // The click also closes the about box. Waiting for that leaves the window free before the
    // preferences ask for a dialog of their own.
    QTRY_VERIFY(!about->isVisible());
    // Edit > Preferences opens the preferences.
    c.perform(WFAction::Preferences);
    auto *prefs = c.mainWindow()->findChild<QDialog *>(QStringLiteral("preferencesDialog"));
    QVERIFY(prefs);
    QTRY_VERIFY(prefs->isVisible());
    QTest::mouseClick(prefs->findChild<QPushButton *>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!c.sheetAttached());
}

void TestWindow::renderWindow() {
    Harness h;
    h.emu->put_folder("/Documents");
    h.emu->put_folder("/Photos");
    // The contents are filler of a chosen length, 48213 and 2400000 bytes, so that the size column
    // in the picture shows varied values next to the ten bytes of notes.txt.
    h.emu->put_file("/Budget 2024.xlsx", std::string(48213, 'x'), "2024-11-02T09:41:00Z");
    h.emu->put_file("/notes.txt", "some notes", "2024-12-01T17:05:00Z");
    h.emu->put_file("/Trip.pdf", std::string(2400000, 't'), "2024-07-14T12:30:00Z");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // One row is selected so that the picture also shows the selection colour; the wait after it
    // keeps the bottom row from being grabbed before the account's text is there.
    clickRows(c, {rowOf(c, QStringLiteral("notes.txt"))});
    QTRY_VERIFY(!child<QLabel>(c, "accountField")->text().isEmpty());
    const QImage shot = c.mainWindow()->grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.width() >= 680);
    const QString dir = qEnvironmentVariable("WF_SHOT_DIR");
    // Without the variable no file is written, and the case still checks that the window can be
    // grabbed and is at least 680 wide.
    if (!dir.isEmpty())
        QVERIFY(shot.save(QDir(dir).filePath(QStringLiteral("window.png"))));
    // And with the matches of a search, their folder column and the field.
    h.emu->put_file("/Documents/Notes 2023.txt", "old notes");
    // The file just added went straight to the service, inside a subfolder, so the folder listed
    // in the window cannot show it. The search is typed and sent with Return as a user would do
    // it, and the wait lets its answer arrive before the grab.
    c.perform(WFAction::Find);
    auto *field = child<QLineEdit>(c, "filterField");
    QTest::keyClicks(field, QStringLiteral("notes"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(h.waitIdle());
    // The check covers that the search is showing; which matches it lists is left to whoever looks
    // at the picture.
    QVERIFY(c.isSearchShown());
    const QImage search = c.mainWindow()->grab().toImage();
    if (!dir.isEmpty())
        QVERIFY(search.save(QDir(dir).filePath(QStringLiteral("search.png"))));
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
