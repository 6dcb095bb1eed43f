// Deleted files with the real window against an emulator: View > Show
// Deleted Files (kept in the settings), deleted rows dimmed and kinded
// "Deleted" that nothing but Restore and Versions acts on, the watcher's
// changes with deleted rows shown, and a folder that is gone opened to its
// deleted files, restored together.
#include "tests/ui/items_support.h"

#include "model/WFText.h"
#include "ui/WFVersionsTab.h"
#include "worker/WFSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

using namespace wfwin;

namespace {

// View > Show Deleted Files, by the keyboard: Alt+V, then its letter.
void toggleShowDeleted(WFController &c) {
    activate(c);
    QTest::keyClick(fileList(c), Qt::Key_V, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QWidget *menu = QApplication::activePopupWidget();
    QCOMPARE(menu->objectName(), QStringLiteral("menu.view"));
    QTest::keyClick(menu, Qt::Key_D);
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

const WFEntry *rowNamed(const WFController &c, const QString &name) {
    const int r = rowOf(c, name);
    return r < 0 ? nullptr : &rows(c).at(r);
}

bool isDeletedRow(const WFController &c, const QString &name) {
    const WFEntry *e = rowNamed(c, name);
    return e && e->isDeleted();
}

bool isLiveRow(const WFController &c, const QString &name) {
    const WFEntry *e = rowNamed(c, name);
    return e && !e->isDeleted();
}

bool enabled(const WFController &c, const char *item) {
    return menuItem(c, item)->isEnabled();
}

size_t listings(Harness &h) {
    return h.emu->log_for("/2/files/list_folder").size();
}

} // namespace

class TestDeleted : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void deletedRowsAreShownAndOnlyRestored();
    void theWatcherChangesDeletedRowsInPlace();
    void aFolderThatIsGoneOpensToItsDeletedFiles();
};

void TestDeleted::deletedRowsAreShownAndOnlyRestored() {
    Harness h;
    h.emu->put_file("/live.txt", "l");
    h.emu->put_file("/gone.txt", "g1");
    h.emu->put_file("/gone.txt", "g2");
    h.emu->remove("/gone.txt");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QCOMPARE(rowOf(c, QStringLiteral("gone.txt")), -1);
    QVERIFY(!menuItem(c, "menu.showdeleted")->isChecked());
    toggleShowDeleted(c);
    QTRY_VERIFY(isDeletedRow(c, QStringLiteral("gone.txt")));
    QVERIFY(menuItem(c, "menu.showdeleted")->isChecked());
    QVERIFY(WFSettings(h.dir.filePath(QStringLiteral("settings.ini"))).showDeleted());
    // Dimmed, with "Deleted" as its kind and no size.
    WFTableModel *m = tableModel(c);
    const int gone = rowOf(c, QStringLiteral("gone.txt"));
    QCOMPARE(m->data(m->index(gone, WFColumnKind)).toString(), WFText("kind.deleted"));
    QCOMPARE(m->data(m->index(gone, WFColumnSize)).toString(), QStringLiteral("--"));
    QCOMPARE(m->data(m->index(gone, WFColumnName), Qt::ForegroundRole).value<QBrush>(),
             QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text));
    QVERIFY(
        !m->data(m->index(rowOf(c, QStringLiteral("live.txt")), WFColumnName), Qt::ForegroundRole)
             .isValid());
    QVERIFY(!(m->flags(m->index(gone, WFColumnName)) & Qt::ItemIsDragEnabled));

    // Nothing but Restore and Versions acts on it.
    activate(c);
    clickRows(c, {gone});
    for (const char *item : {"menu.download", "menu.delete", "menu.rename", "menu.cut", "menu.copy",
                             "menu.copylink", "menu.properties"})
        QVERIFY2(!enabled(c, item), item);
    QVERIFY(enabled(c, "menu.restore") && enabled(c, "menu.versions"));
    QTest::keyClick(fileList(c), Qt::Key_F2);
    QVERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    QTest::keyClick(fileList(c), Qt::Key_Delete);
    QTest::keyClick(fileList(c), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!findAlert("deleteAlert"));
    QVERIFY(c.clipboard().isEmpty());
    // A live row beside it turns the commands off as well.
    clickRows(c, {gone, rowOf(c, QStringLiteral("live.txt"))});
    QVERIFY(!enabled(c, "menu.restore") && !enabled(c, "menu.download"));

    // Restore, from the context menu, after a question.
    clickRows(c, {gone});
    QVERIFY(chooseInContextMenu(c, QStringLiteral("gone.txt"), "menu.restore"));
    QMessageBox *ask = nullptr;
    QTRY_VERIFY((ask = findAlert("restoreAlert")));
    QCOMPARE(ask->text(), WFText("restore.title.one").arg(QStringLiteral("gone.txt")));
    QVERIFY(clickButton(ask, WFText("button.restore")));
    QTRY_VERIFY(isLiveRow(c, QStringLiteral("gone.txt")));
    QCOMPARE(*h.emu->read_file("/gone.txt"), std::string("g2"));
    QVERIFY(h.waitIdle());
    QVERIFY(statusField(c)->text().startsWith(WFText("restore.done.one")));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("gone.txt")});
    QVERIFY(enabled(c, "menu.download"));

    // Off again: the deleted rows go with a new listing.
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, ""), 10000);
    h.emu->remove("/live.txt");
    QTRY_VERIFY(isDeletedRow(c, QStringLiteral("live.txt")));
    toggleShowDeleted(c);
    QTRY_COMPARE(rowOf(c, QStringLiteral("live.txt")), -1);
    QVERIFY(!WFSettings(h.dir.filePath(QStringLiteral("settings.ini"))).showDeleted());
}

void TestDeleted::theWatcherChangesDeletedRowsInPlace() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/b.txt", "b");
    WFSettings(h.dir.filePath(QStringLiteral("settings.ini"))).setShowDeleted(true);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(menuItem(c, "menu.showdeleted")->isChecked()); // kept from the last run
    QVERIFY(h.emu->log_for("/2/files/list_folder").back().arg.find("\"include_deleted\":true") !=
            std::string::npos);
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("b.txt"))});
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, ""), 10000);
    const size_t before = listings(h);
    // Deleted elsewhere: the row turns deleted where it is, still selected.
    h.emu->remove("/a.txt");
    QTRY_VERIFY(isDeletedRow(c, QStringLiteral("a.txt")));
    // Made again elsewhere: the same row, a file again; renamed: the old
    // name stays as a deleted row beside the new one.
    h.emu->put_file("/a.txt", "again");
    QTRY_VERIFY(isLiveRow(c, QStringLiteral("a.txt")));
    QVERIFY(h.emu->exists("/b.txt"));
    h.emu->remove("/b.txt");
    h.emu->put_file("/c.txt", "c");
    QTRY_VERIFY(isLiveRow(c, QStringLiteral("c.txt")));
    QTRY_VERIFY(isDeletedRow(c, QStringLiteral("b.txt")));
    QCOMPARE(rows(c).size(), 3);
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("b.txt")});
    QCOMPARE(listings(h), before); // no listing: the rows changed in place
}

void TestDeleted::aFolderThatIsGoneOpensToItsDeletedFiles() {
    Harness h;
    h.emu->put_file("/Old/x.txt", "x");
    h.emu->put_file("/Old/Sub/y.txt", "y");
    h.emu->remove("/Old");
    h.emu->put_file("/keep.txt", "k");
    WFSettings(h.dir.filePath(QStringLiteral("settings.ini"))).setShowDeleted(true);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTRY_VERIFY(isDeletedRow(c, QStringLiteral("Old")));
    activate(c);
    // A deleted item has no kind at the service: a folder has no versions.
    doubleClick(c, QStringLiteral("Old"));
    QTRY_COMPARE(c.path(), QStringLiteral("/Old"));
    QVERIFY(h.waitIdle());
    QCOMPARE(rows(c).size(), 2);
    QVERIFY(isDeletedRow(c, QStringLiteral("x.txt")) && isDeletedRow(c, QStringLiteral("y.txt")));
    QVERIFY(!fileList(c)->isColumnHidden(WFColumnFolder));
    QCOMPARE(h.emu->log_for("/2/files/list_revisions").size(), size_t(1));
    // Nothing goes into a folder that is gone.
    QVERIFY(!enabled(c, "menu.upload") && !enabled(c, "menu.newfolder"));

    // Restored together.
    QTest::keyClick(fileList(c), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(c.selectedEntries().size(), 2);
    QVERIFY(chooseInContextMenu(c, QStringLiteral("y.txt"), "menu.restore"));
    QMessageBox *ask = nullptr;
    QTRY_VERIFY((ask = findAlert("restoreAlert")));
    QCOMPARE(ask->text(), WFText("restore.title").arg(2));
    QVERIFY(clickButton(ask, WFText("button.restore")));
    QTRY_COMPARE(rows(c).size(), 0);
    QVERIFY(h.emu->exists("/Old/x.txt") && h.emu->exists("/Old/Sub/y.txt"));
    QCOMPARE(fileList(c)->emptyText(), WFText("empty.deletedfolder"));

    // Up again: the folder is there once more.
    activate(c);
    QTest::keyClick(fileList(c), Qt::Key_Up, Qt::AltModifier);
    QTRY_COMPARE(c.path(), QString());
    QTRY_VERIFY(isLiveRow(c, QStringLiteral("Old")));
    QVERIFY(fileList(c)->isColumnHidden(WFColumnFolder));

    // A deleted file opens to its versions.
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, ""), 10000);
    h.emu->remove("/keep.txt");
    QTRY_VERIFY(isDeletedRow(c, QStringLiteral("keep.txt")));
    doubleClick(c, QStringLiteral("keep.txt"));
    WFPropertiesWindow *w = nullptr;
    QTRY_VERIFY((w = propertiesOf(QStringLiteral("keep.txt"))));
    QCOMPARE(part<QTabWidget>(w, "propertiesTabs")->currentIndex(), 1);
    QCOMPARE(part<QTreeWidget>(w, "versionsTable")->topLevelItemCount(), 1);
    QVERIFY(!part<QTabWidget>(w, "propertiesTabs")->isTabEnabled(2)); // no links
    QVERIFY(part<QPushButton>(w, "versionRestore")->isEnabled());
    w->close();
    QCOMPARE(c.path(), QString());

    // Shown no more while in a folder that is gone: back where it is there.
    h.emu->remove("/Old");
    QTRY_VERIFY(isDeletedRow(c, QStringLiteral("Old")));
    doubleClick(c, QStringLiteral("Old"));
    QTRY_COMPARE(c.path(), QStringLiteral("/Old"));
    QVERIFY(h.waitIdle());
    toggleShowDeleted(c);
    QTRY_COMPARE(c.path(), QString());
    QVERIFY(h.waitIdle());
    QCOMPARE(rowOf(c, QStringLiteral("Old")), -1);
    QVERIFY(fileList(c)->isColumnHidden(WFColumnFolder));
}

QTEST_MAIN(TestDeleted)
#include "tst_deleted.moc"
