// The keys and habits of a file manager in the real window against an
// emulator: Home and End and typing a name's first letters (in the table and
// the icon view), Tab between the path bar (one stop, the arrows along the
// path), the filter, the table or icon view (one stop) and the transfers
// panel, F2 selecting a name without its extension (in both views); the
// choosers, titled for what they do, opening where they were last left
// (else in Downloads) with their columns whole; Show in Folder of a finished
// download, under the name it was given.
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFIconView.h"
#include "ui/WFTable.h"
#include "ui/WFTransfer.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace wfwin;

namespace {

// The view of the rows the test drives: the table, or the icon view
// (switched to, with the focus in it).
QAbstractItemView *rowView(WFController &c, bool icons) {
    if (!icons)
        return fileList(c);
    c.perform(WFAction::ViewAsIcons);
    auto *view = child<WFIconView>(c, "IconView");
    view->setFocus();
    return view;
}

void addViewColumn() {
    QTest::addColumn<bool>("icons");
    QTest::newRow("table") << false;
    QTest::newRow("icons") << true;
}

QString current(const WFController &c) {
    const QModelIndex i = fileList(c)->currentIndex();
    return i.isValid() ? rows(c).at(i.row()).name() : QString();
}

QWidget *focused() {
    return QApplication::focusWidget();
}

// The chooser shown (one closed before may still wait for its deletion).
QFileDialog *chooser(const WFController &c, const char *name) {
    for (QFileDialog *d : c.mainWindow()->findChildren<QFileDialog *>(QLatin1String(name)))
        if (d->isVisible())
            return d;
    return nullptr;
}

} // namespace

class TestKeys : public QObject {
    Q_OBJECT
    QTemporaryDir m_config; // the desktop's folders of this run

private Q_SLOTS:
    void initTestCase();
    void homeEndAndTheFirstLettersOfAName_data() { addViewColumn(); }
    void homeEndAndTheFirstLettersOfAName();
    void tabGoesThroughThePartsOfTheWindow();
    void f2SelectsTheNameWithoutItsExtension_data() { addViewColumn(); }
    void f2SelectsTheNameWithoutItsExtension();
    void choosersOpenWhereTheyWereLeft();
    void showInFolderOfAFinishedDownload();
};

void TestKeys::initTestCase() {
    initTestBinary();
    // A Downloads folder of the test's own, as the desktop names it.
    QVERIFY(m_config.isValid());
    QVERIFY(QDir().mkpath(m_config.filePath(QStringLiteral("Down loads"))));
    QFile dirs(m_config.filePath(QStringLiteral("user-dirs.dirs")));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    const QByteArray line =
        "XDG_DOWNLOAD_DIR=\"" + m_config.filePath(QStringLiteral("Down loads")).toUtf8() + "\"\n";
    QCOMPARE(dirs.write(line), qint64(line.size()));
    dirs.close();
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
             m_config.filePath(QStringLiteral("Down loads")));
}

void TestKeys::homeEndAndTheFirstLettersOfAName() {
    QFETCH(bool, icons);
    Harness h;
    for (const char *p : {"/alpha.txt", "/beta.txt", "/charlie.txt", "/chess.txt", "/delta.txt"})
        h.emu->put_file(p, "x");
    h.emu->put_folder("/Bravo");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QAbstractItemView *view = rowView(c, icons);
    // Nothing current in the table yet (the icon view makes its first item
    // current when it takes the focus): the letters are looked for from the
    // first row, among the names (the first column holds only pictures).
    QVERIFY(selectedNames(c).isEmpty());
    QVERIFY(icons || !view->currentIndex().isValid());
    QTest::keyClicks(view, QStringLiteral("ch"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("charlie.txt")});
    QCOMPARE(view->currentIndex().column(), int(WFColumnName));
    // End and Home: the last and the first row (folders come first).
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("delta.txt")});
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("Bravo")});
    QCOMPARE(view->currentIndex().column(), int(WFColumnName));
    // Shift+End selects down to the last row.
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(selectedNames(c).size(), 6);
    // After a pause the letters start a new name, from the row current.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(view, QStringLiteral("b"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("Bravo")});
    QTest::keyClicks(view, QStringLiteral("e"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("beta.txt")});
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(view, QStringLiteral("CHE"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("chess.txt")});
    // Left and Right keep the cursor on the names (in the table; in the
    // grid they go to the next picture).
    if (icons)
        return;
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->currentIndex().column(), int(WFColumnName));
    QCOMPARE(current(c), QStringLiteral("chess.txt"));
}

void TestKeys::tabGoesThroughThePartsOfTheWindow() {
    Harness h;
    h.emu->put_file("/Photos/2024/x.txt", "x");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/Photos/2024"));
    QVERIFY(h.waitIdle());
    activate(c);
    c.mainWindow()->findChild<QDockWidget *>(QStringLiteral("transferDock"))->show();
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    QLineEdit *filter = child<QLineEdit>(c, "filterField");
    QCOMPARE(focused(), filter);
    auto *panel = child<QTableView>(c, "transferTable");
    // Backwards from the filter: the path bar, at the folder shown.
    QTest::keyClick(filter, Qt::Key_Backtab);
    auto *last = qobject_cast<QToolButton *>(focused());
    QVERIFY(last);
    QCOMPARE(last->property("wfPath").toString(), QStringLiteral("/Photos/2024"));
    // The arrows go along the path; Tab leaves the bar from any segment.
    QTest::keyClick(last, Qt::Key_Left);
    auto *photos = qobject_cast<QToolButton *>(focused());
    QVERIFY(photos && photos != last);
    QCOMPARE(photos->property("wfPath").toString(), QStringLiteral("/Photos"));
    QTest::keyClick(photos, Qt::Key_Home);
    QCOMPARE(qobject_cast<QToolButton *>(focused())->property("wfPath").toString(), QString());
    QTest::keyClick(focused(), Qt::Key_End);
    QCOMPARE(focused(), last);
    QTest::keyClick(focused(), Qt::Key_Left);
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), filter);
    QTest::keyClick(filter, Qt::Key_Tab);
    QCOMPARE(focused(), fileList(c));
    // The table is one stop: Tab leaves it for the panel, and back.
    QTest::keyClick(fileList(c), Qt::Key_Tab);
    QCOMPARE(focused(), panel);
    QTest::keyClick(panel, Qt::Key_Backtab);
    QCOMPARE(focused(), fileList(c));
    QTest::keyClick(fileList(c), Qt::Key_Backtab);
    QCOMPARE(focused(), filter);
    QTest::keyClick(filter, Qt::Key_Backtab);
    // The bar is entered where the arrows left it, and Return opens it.
    QCOMPARE(focused(), photos);
    QTest::keyClick(photos, Qt::Key_Return);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Photos"));
    // The icon view takes the table's stop while it is shown.
    c.perform(WFAction::ViewAsIcons);
    QTest::keyClick(fileList(c)->window(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(focused(), filter);
    QTest::keyClick(filter, Qt::Key_Tab);
    QCOMPARE(focused(), child<QWidget>(c, "IconView"));
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), panel);
    QTest::keyClick(panel, Qt::Key_Backtab);
    QCOMPARE(focused(), child<QWidget>(c, "IconView"));
}

void TestKeys::f2SelectsTheNameWithoutItsExtension() {
    QFETCH(bool, icons);
    Harness h;
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("report.final.pdf"), QStringLiteral("report.final")},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("archive")},
        {QStringLiteral(".profile"), QStringLiteral(".profile")},
        {QStringLiteral("README"), QStringLiteral("README")},
        {QStringLiteral("v1.2"), QStringLiteral("v1.2")}, // a folder
    };
    for (const auto &[name, selected] : cases) {
        if (name == QLatin1String("v1.2"))
            h.emu->put_folder("/v1.2");
        else
            h.emu->put_file((QLatin1Char('/') + name).toStdString(), "x");
    }
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QAbstractItemView *view = rowView(c, icons);
    for (const auto &[name, selected] : cases) {
        clickRows(c, {rowOf(c, name)});
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F2);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(focused()));
        auto *editor = qobject_cast<QLineEdit *>(focused());
        QVERIFY(view->isAncestorOf(editor));
        QCOMPARE(editor->text(), name);
        QCOMPARE(editor->selectedText(), selected);
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!qobject_cast<QLineEdit *>(focused()));
    }
}

void TestKeys::choosersOpenWhereTheyWereLeft() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    const QString downloads = m_config.filePath(QStringLiteral("Down loads"));
    const QString mine = h.dir.filePath(QStringLiteral("mine"));
    QVERIFY(QDir().mkpath(mine + QStringLiteral("/Tree")));
    QFile f(mine + QStringLiteral("/up.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("up") == 2);
    f.close();

    // Uploading files: titled for it, in Downloads the first time, with its
    // own buttons' mnemonics and its columns whole.
    c.perform(WFAction::UploadFiles);
    QFileDialog *d = chooser(c, "uploadPanel");
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), WFText("upload.where"));
    QCOMPARE(d->labelText(QFileDialog::Accept), WFText("upload.button"));
    QVERIFY(!QKeySequence::mnemonic(d->labelText(QFileDialog::Accept)).isEmpty());
    QCOMPARE(d->labelText(QFileDialog::Reject), WFText("button.cancel"));
    QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(downloads).canonicalPath());
    auto *view = d->findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(view);
    QCOMPARE(view->header()->sectionResizeMode(0), QHeaderView::Stretch);
    for (int column = 1; column < view->header()->count(); ++column)
        QCOMPARE(view->header()->sectionResizeMode(column), QHeaderView::ResizeToContents);
    d->setDirectory(mine);
    d->selectFile(mine + QStringLiteral("/up.txt"));
    static_cast<QDialog *>(d)->accept();
    QVERIFY(h.waitIdle());
    QVERIFY(h.emu->exists("/up.txt"));
    // The next upload, of files or of a folder, starts where that was.
    c.perform(WFAction::UploadFolder);
    d = chooser(c, "uploadFolderPanel");
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), WFText("uploadfolder.where"));
    QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(mine).canonicalPath());
    d->selectFile(mine + QStringLiteral("/Tree"));
    static_cast<QDialog *>(d)->accept();
    QVERIFY(h.waitIdle());
    c.perform(WFAction::UploadFiles);
    QCOMPARE(QDir(chooser(c, "uploadPanel")->directory()).canonicalPath(),
             QDir(mine).canonicalPath());
    chooser(c, "uploadPanel")->reject();

    // Downloading: in Downloads, then where the last one went; a folder
    // left since is not opened.
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    c.perform(WFAction::DownloadFiles);
    d = chooser(c, "downloadPanel");
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), WFText("download.where"));
    QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(downloads).canonicalPath());
    const QString into = h.dir.filePath(QStringLiteral("into"));
    QVERIFY(QDir().mkpath(into));
    d->setDirectory(h.dir.path());
    d->selectFile(into);
    static_cast<QDialog *>(d)->accept();
    QVERIFY(h.waitIdle());
    QVERIFY(QFile::exists(into + QStringLiteral("/a.txt")));
    c.perform(WFAction::DownloadFiles);
    QCOMPARE(QDir(chooser(c, "downloadPanel")->directory()).canonicalPath(),
             QDir(into).canonicalPath());
    chooser(c, "downloadPanel")->reject();
    QVERIFY(QDir(into).removeRecursively());
    c.perform(WFAction::DownloadFiles);
    QCOMPARE(QDir(chooser(c, "downloadPanel")->directory()).canonicalPath(),
             QDir(downloads).canonicalPath());
    chooser(c, "downloadPanel")->reject();
}

void TestKeys::showInFolderOfAFinishedDownload() {
    Harness h;
    h.emu->put_file("/a.txt", "new");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    // A name taken: Keep Both gives the file another name, which is the one
    // shown.
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    QFile old(down + QStringLiteral("/a.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    c.transferQueue()->download({rows(c).at(0)}, down);
    QTRY_VERIFY_WITH_TIMEOUT(c.transferQueue()->existsQuestion(), 30000);
    QMessageBox *box = c.transferQueue()->existsQuestion();
    QTRY_VERIFY(box->isVisible());
    QVERIFY(clickButton(box, WFText("exists.keepboth")));
    QVERIFY(h.waitIdle());
    QStringList files = QDir(down).entryList(QDir::Files);
    files.removeAll(QStringLiteral("a.txt"));
    QCOMPARE(files.size(), 1);
    c.mainWindow()->findChild<QDockWidget *>(QStringLiteral("transferDock"))->show();
    auto *panel = child<QTableView>(c, "transferTable");
    QTRY_VERIFY(panel->isVisible());
    const QRect row = panel->visualRect(panel->model()->index(0, 0));
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(panel->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(h.shownInFolder, QList<QStringList>{{down + QLatin1Char('/') + files.first()}});
    QVERIFY(h.opened.isEmpty());
}

QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
