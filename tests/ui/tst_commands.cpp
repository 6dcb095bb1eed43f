// The commands on their own, without a window or a service: the enabling
// rule over a table of states, a command run only when the rule allows it,
// the menus and the context menu built from the one table, and the toolbar's
// items as chosen and kept in the settings.
#include "ui/WFCommands.h"

#include "model/WFText.h"
#include "worker/WFSettings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <functional>

namespace {

using A = WFAction;

// Connected, idle, in a folder below the root, one row selected: a file.
WFCommandState idle() {
    // Each call hands out a fresh value, so a table row can start over from it without flags left
    // by the row before. Fields not set here keep the defaults of WFCommandState.
    WFCommandState s;
    s.connected = true;
    s.atRoot = false;
    s.selected = 1;
    s.selectedFile = true;
    return s;
}

} // namespace

// QTest carries column values through the meta-type system; the two declarations make these types
// usable in addColumn and QFETCH.
Q_DECLARE_METATYPE(WFCommandState)
Q_DECLARE_METATYPE(QList<WFAction>)

class TestCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this before the test slots, so the strings are there when texts are compared. The
    // fixed English locale keeps the result independent of the machine's own.
    void initTestCase() { QVERIFY(WFInstallStringTable(QLocale(QLocale::English))); }
    void ruleOverStates_data();
    void ruleOverStates();
    void aCommandRunsOnlyWhenAllowed();
    void menusAndContextMenuComeFromTheTable();
    void toolbarItemsAreCleanedAndKept();
};

// The two lists of a row are samples: a command in neither is not checked for that state. The
// variable s is reused, so a row that does not begin with idle() or a default state adds its
// change to the row before it. Moving or removing a row can therefore change what the next one
// tests.
void TestCommands::ruleOverStates_data() {
    QTest::addColumn<WFCommandState>("state");
    QTest::addColumn<QList<WFAction>>("allowed");
    QTest::addColumn<QList<WFAction>>("refused");
    WFCommandState s = idle();
    QTest::newRow("idle with one row")
        << s << QList<A>{A::Rename,   A::OpenSelection, A::DeleteFiles, A::DownloadFiles,
                         A::Cut,      A::GoUp,          A::NewFolder,   A::EditFile,
                         A::OpenWith, A::QuickPreview,  A::ViewAsIcons, A::ViewAsList}
        << QList<A>{A::Paste, A::GoBack, A::StopTransfer};
    s.selectedFile = false;
    QTest::newRow("one folder") << s << QList<A>{A::OpenSelection, A::Rename, A::DownloadFiles}
                                << QList<A>{A::EditFile, A::OpenWith};
    // Two rows refuse Rename and OpenSelection, which one row allowed. Paste depends on the
    // clipboard flag: the first row of the table refuses it in the same folder without one.
    s = idle();
    s.selected = 2;
    s.clipboard = true;
    QTest::newRow("two rows, a clipboard")
        << s << QList<A>{A::DeleteFiles, A::Copy, A::Paste, A::QuickPreview}
        << QList<A>{A::Rename, A::OpenSelection};
    // A sheet takes away even ViewAsIcons, which needs no connection, but Quit and Close have to
    // stay so that the program can be ended from there.
    s = idle();
    s.sheet = true;
    QTest::newRow("a sheet is up") << s << QList<A>{A::Quit, A::Close, A::SelectAll}
                                   << QList<A>{A::Refresh, A::ToggleConnection, A::Preferences,
                                               A::QuickPreview, A::ViewAsIcons};
    s = WFCommandState();
    QTest::newRow("signed out") << s
                                << QList<A>{A::ToggleConnection, A::ShowAbout, A::ViewAsIcons,
                                            A::ViewAsList}
                                << QList<A>{A::Refresh, A::UploadFiles, A::GoUp, A::Find,
                                            A::QuickPreview};
    // Moving about and refreshing stay open while a listing runs, because a newer listing may
    // overtake it; commands that change the folder have to wait.
    s = idle();
    s.busy = true;
    s.listing = true;
    QTest::newRow("a listing runs")
        << s << QList<A>{A::StopTransfer, A::GoUp, A::Refresh, A::OpenSelection}
        << QList<A>{A::Rename, A::DeleteFiles, A::NewFolder};
    // A run refuses more than a listing does: GoUp, OpenSelection and Refresh go as well.
    s = idle();
    s.running = true;
    QTest::newRow("a run holds the window")
        << s << QList<A>{A::StopTransfer, A::Quit, A::ViewAsList}
        << QList<A>{A::GoUp,    A::OpenSelection, A::EditFile,
                    A::Refresh, A::QuickPreview,  A::ToggleConnection};
    // The running flag is still set from the row above, so the refusal of StopTransfer comes from
    // the pressed flag alone.
    s.runStopPressed = true;
    QTest::newRow("the run was asked to stop")
        << s << QList<A>{A::Quit} << QList<A>{A::StopTransfer};
    // Transfers leave the window free, unlike a run. The empty list of refused commands makes the
    // second loop of ruleOverStates pass without a check.
    s = idle();
    s.transfers = true;
    QTest::newRow("transfers beside browsing")
        << s << QList<A>{A::StopTransfer, A::DeleteFiles, A::Refresh, A::UploadFiles} << QList<A>{};
    s.transfersStopPressed = true;
    QTest::newRow("transfers asked to stop")
        << s << QList<A>{A::Refresh} << QList<A>{A::StopTransfer};
    s = idle();
    s.deleteWaiting = true;
    QTest::newRow("a delete waits")
        << s << QList<A>{A::StopTransfer, A::Rename} << QList<A>{A::DeleteFiles};
    // The clipboard is filled on purpose: Paste would otherwise be refused for want of one, and
    // the row would say nothing about searchShown.
    s = idle();
    s.searchShown = true;
    s.clipboard = true;
    QTest::newRow("matches shown")
        << s << QList<A>{A::OpenSelection, A::Rename, A::Refresh}
        << QList<A>{A::UploadFiles, A::UploadFolder, A::NewFolder, A::Paste};
    // The file flag stays true from idle(), so the refusals of Cut, DownloadFiles and QuickPreview
    // show that a count of zero is enough.
    s = idle();
    s.atRoot = true;
    s.canGoBack = true;
    s.selected = 0;
    QTest::newRow("at the root, with a way back")
        << s << QList<A>{A::GoBack, A::NewFolder}
        << QList<A>{A::GoUp,          A::GoForward, A::OpenSelection,
                    A::DownloadFiles, A::Cut,       A::QuickPreview};
    s = idle();
    QTest::newRow("one file") << s
                              << QList<A>{A::Properties, A::Versions, A::CopyLink,
                                          A::CopyDownloadLink, A::ShowDeleted}
                              << QList<A>{A::RestoreDeleted};
    // Versions go with the file flag; properties and links are there for a folder too.
    s.selectedFolders = 1;
    s.selectedFile = false;
    QTest::newRow("one folder") << s << QList<A>{A::Properties, A::CopyLink, A::CopyDownloadLink}
                                << QList<A>{A::Versions, A::RestoreDeleted};
    // Nothing but their restore and their versions for deleted items.
    s = idle();
    s.showDeleted = true;
    s.selectedDeleted = 1;
    s.clipboard = true;
    QTest::newRow("one deleted item")
        << s << QList<A>{A::RestoreDeleted, A::Versions, A::OpenSelection,
                         A::Paste,          A::Refresh,  A::QuickPreview}
        << QList<A>{A::DownloadFiles, A::DeleteFiles, A::Rename,
                    A::Cut,           A::Copy,        A::CopyLink,
                    A::EditFile,      A::OpenWith,    A::CopyDownloadLink,
                    A::Properties};
    // Three selected, two of them deleted. Restoring wants the whole selection deleted and the
    // ordinary file commands want none of it deleted, so a mix refuses both kinds.
    s.selected = 3;
    s.selectedDeleted = 2;
    QTest::newRow("deleted and live items")
        << s << QList<A>{A::Refresh}
        << QList<A>{A::RestoreDeleted, A::DownloadFiles, A::DeleteFiles, A::Cut,
                    A::Copy,           A::Versions};
    // Now three of three are deleted and restoring is back, but Versions, allowed for one deleted
    // item above, is refused for several.
    s.selectedDeleted = 3;
    QTest::newRow("three deleted items")
        << s << QList<A>{A::RestoreDeleted} << QList<A>{A::DeleteFiles, A::Versions};
    s.busy = true;
    QTest::newRow("deleted items while the window waits")
        << s << QList<A>{A::ShowDeleted} << QList<A>{A::RestoreDeleted};
    // Here the folder itself is gone, so nothing may be put into it. The row "one deleted item"
    // allows Paste with the same clipboard, which leaves deletedFolder as the reason for the
    // refusal.
    s = idle();
    s.showDeleted = true;
    s.deletedFolder = true;
    s.selectedDeleted = 1;
    s.clipboard = true;
    QTest::newRow("a folder that is gone")
        << s << QList<A>{A::RestoreDeleted, A::GoUp, A::Refresh}
        << QList<A>{A::UploadFiles, A::UploadFolder, A::NewFolder, A::Paste};
    s = idle();
    s.running = true;
    QTest::newRow("a run holds the window, for the item commands")
        << s << QList<A>{}
        << QList<A>{A::Properties, A::Versions, A::CopyLink, A::RestoreDeleted, A::ShowDeleted};
}

void TestCommands::ruleOverStates() {
    QFETCH(WFCommandState, state);
    QFETCH(QList<WFAction>, allowed);
    QFETCH(QList<WFAction>, refused);
    // A failed check leaves the slot at once, so later commands of the row go unchecked. The
    // message is the number of the command in WFAction.
    for (WFAction a : allowed)
        QVERIFY2(WFCanPerform(a, state), qPrintable(QString::number(int(a))));
    for (WFAction a : refused)
        QVERIFY2(!WFCanPerform(a, state), qPrintable(QString::number(int(a))));
}

void TestCommands::aCommandRunsOnlyWhenAllowed() {
    QTemporaryDir dir;
    WFSettings settings(dir.filePath(QStringLiteral("settings.ini")));
    WFCommands commands(&settings);
    WFCommandState state = idle();
    // The function captures the local state by reference: a change to it below counts from the
    // next perform() or validate(), with no call to setState again.
    commands.setState([&state] { return state; });
    int renames = 0;
    commands.setHandler(A::Rename, [&renames] { ++renames; });
    commands.perform(A::Rename);
    QCOMPARE(renames, 1);
    // The menu item is the same path, and follows the state when validated.
    QAction *item = commands.item(A::Rename);
    QVERIFY(item);
    state.selected = 3;
    commands.validate();
    QVERIFY(!item->isEnabled());
    item->trigger(); // a shortcut that fires before the item was validated
    // The direct call shows that the rule is asked when a command runs, not just when its item is
    // greyed out: the count stays at 1.
    commands.perform(A::Rename);
    QCOMPARE(renames, 1);
    state.selected = 1;
    commands.validate();
    QVERIFY(item->isEnabled());
    item->trigger();
    QCOMPARE(renames, 2);
    // The connection item says what it does.
    QCOMPARE(commands.item(A::ToggleConnection)->text(), WFText("menu.disconnect"));
    state.connected = false;
    commands.validate();
    QCOMPARE(commands.item(A::ToggleConnection)->text(), WFText("menu.connect"));
    // A command without a handler does nothing.
    commands.perform(A::Find);
}

void TestCommands::menusAndContextMenuComeFromTheTable() {
    QTemporaryDir dir;
    WFSettings settings(dir.filePath(QStringLiteral("settings.ini")));
    WFCommands commands(&settings);
    commands.setState(idle);
    QMenuBar *bar = commands.menuBar();
    QStringList menus;
    for (QAction *m : bar->actions())
        menus << m->menu()->objectName();
    // The names compared are string keys, so the check holds in any language, and the order of the
    // menus counts too.
    QCOMPARE(menus, (QStringList{QStringLiteral("menu.file"), QStringLiteral("menu.edit"),
                                 QStringLiteral("menu.view"), QStringLiteral("menu.go"),
                                 QStringLiteral("menu.window"), QStringLiteral("menu.help")}));
    // Every command's item is in its menu, known by its key.
    QCOMPARE(commands.item(A::GoUp)->parent()->objectName(), QStringLiteral("menu.go"));
    QCOMPARE(commands.item(A::GoUp)->objectName(), QStringLiteral("menu.up"));
    // The order matters: QAction takes the first shortcut of the list as the primary one, and the
    // toolbar test below looks for Ctrl+Up in the tool tip.
    QCOMPARE(commands.item(A::GoUp)->shortcuts(),
             (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Up),
                                  QKeySequence(Qt::ALT | Qt::Key_Up)}));
    // Another item joins a menu after a separator.
    QAction extra(QStringLiteral("extra"));
    commands.addToMenu("menu.window", &extra);
    QMenu *window = bar->findChild<QMenu *>(QStringLiteral("menu.window"));
    QCOMPARE(window->actions().last(), &extra);
    QVERIFY(window->actions().at(window->actions().size() - 2)->isSeparator());
    // The context menu holds the menu bar's own items.
    QWidget view;
    // The call returns with the menu still up, so it can be found as a child of the view. The
    // actions are compared by pointer: sharing them is what keeps text, state and shortcut the
    // same in both menus.
    commands.popupContextMenu(&view, QPoint(1, 1));
    auto *menu = view.findChild<QMenu *>(QStringLiteral("contextMenu"));
    QVERIFY(menu);
    QVERIFY(menu->actions().contains(commands.item(A::Rename)));
    QVERIFY(menu->actions().contains(commands.item(A::Paste)));
    QVERIFY(!menu->actions().contains(commands.item(A::Quit)));
    menu->hide();
}

void TestCommands::toolbarItemsAreCleanedAndKept() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    {
        // The inner scope matters: the destructor of QSettings writes the file out before
        // WFSettings opens it.
        QSettings raw(file, QSettings::IniFormat);
        raw.setValue(
            QStringLiteral("MainToolbar/items"),
            QStringList{QStringLiteral("up"), QStringLiteral("bogus"), QStringLiteral("connect")});
    }
    WFSettings settings(file);
    WFCommands commands(&settings);
    commands.setState(idle);
    QToolBar toolbar;
    commands.buildToolbar(&toolbar);
    // What the settings held, less what is not an item.
    QCOMPARE(commands.toolbarItems(),
             (QStringList{QStringLiteral("up"), QStringLiteral("connect")}));
    QCOMPARE(toolbar.actions().size(), 2);
    QVERIFY(toolbar.actions().first()->toolTip().contains(
        QKeySequence(Qt::CTRL | Qt::Key_Up).toString(QKeySequence::NativeText)));
    // A command appears once; separators and spaces may repeat.
    commands.setToolbarItems({QStringLiteral("refresh"), QStringLiteral("separator"),
                              QStringLiteral("refresh"), QStringLiteral("separator")});
    // Four names go in: the second "refresh" is dropped, both separators stay and the order holds,
    // which leaves three. The settings have to hold this cleaned list, not the one passed in.
    const QStringList kept = {QStringLiteral("refresh"), QStringLiteral("separator"),
                              QStringLiteral("separator")};
    QCOMPARE(commands.toolbarItems(), kept);
    QCOMPARE(settings.toolbarItems(), kept);
    // The items follow the rule.
    commands.validate();
    QVERIFY(toolbar.findChild<QAction *>(QStringLiteral("tool.refresh"))->isEnabled());
    commands.setState([] { return WFCommandState(); });
    commands.validate();
    QVERIFY(!toolbar.findChild<QAction *>(QStringLiteral("tool.refresh"))->isEnabled());
    // The new list has no "connect", yet the lookup expects its action to be still a child of the
    // toolbar and its text to follow the signed-out state.
    QCOMPARE(toolbar.findChild<QAction *>(QStringLiteral("tool.connect"))->text(),
             WFText("tool.connect"));
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
