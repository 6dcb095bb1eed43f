// The commands that reorganize the account, with the real window against an
// emulator: rename in the name cell, moves by drag and by cut and paste,
// copies on the service with the taken-name question, a folder refused into
// itself, delete of a folder tree, opening a file through the cache, and the
// context menu.
#include "tests/ui/window_support.h"

#include "client/dbx.h"
#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

using namespace wfwin;

namespace {

// Types `text` key by key, letters beyond ASCII too (as an input method
// would hand them over).
void typeText(QWidget *w, const QString &text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// The editor of the name cell while one is open.
QLineEdit *nameEditor(WFController &c) {
    auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    return edit && edit->parentWidget() == fileList(c)->viewport() ? edit : nullptr;
}

// Replaces the text of the open name editor with `text` and commits it with
// Return; whether the edit ended (it does on the next turn of the loop, and
// the rename starts then).
bool commitName(WFController &c, QLineEdit *editor, const QString &text) {
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return QTest::qWaitFor([&c] { return !nameEditor(c); });
}

size_t calls(Harness &h, const char *route) {
    return h.emu->log_for(route).size();
}

} // namespace

class TestBrowse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void renameInTheNameCell();
    void renameToATakenName();
    void quitDuringACaseOnlyRenameLetsItFinish();
    void moveByDraggingOntoAFolderRow();
    void moveByDroppingOnThePathBar();
    void forgedRowDataMovesNothing();
    void moveByCutAndPaste();
    void copyKeepsBothOnTheService();
    void copyBesideItsItemTakesAFreeName();
    void applyToAllAnswersTheRest();
    void folderIntoItselfIsRefused();
    void deleteAFolderTree();
    void deleteTextsCountFilesAndFolders_data();
    void deleteTextsCountFilesAndFolders();
    void openDownloadsIntoTheCacheOnce();
    void openFailureSaysSo();
    void openFetchesAChangedCopyAgain();
    void stopWhileTheCopyIsRead();
    void disconnectRemovesTheOpenedFiles();
    void contextMenuOnRowsAndEmptyArea();
};

void TestBrowse::renameInTheNameCell() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/z.txt", "z");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_F2);
    QLineEdit *editor = nameEditor(c);
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("a.txt"));
    // Typed in decomposed form; the service gets form C.
    QVERIFY(commitName(c, editor, QStringLiteral("re\u0301sume\u0301.txt")));
    QVERIFY(h.waitIdle());
    QVERIFY(!h.emu->exists("/a.txt"));
    const auto meta = h.emu->metadata("/r\xc3\xa9sum\xc3\xa9.txt");
    QVERIFY(meta);
    QCOMPARE(QString::fromStdString(meta->name), QStringLiteral("r\u00e9sum\u00e9.txt"));
    // The renamed item stays selected, under its new name.
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("r\u00e9sum\u00e9.txt")});

    // A change of case only, by the context menu's item this time.
    c.perform(WFAction::Rename);
    editor = nameEditor(c);
    QVERIFY(editor);
    QVERIFY(commitName(c, editor, QStringLiteral("R\u00e9sum\u00e9.txt")));
    QVERIFY(h.waitIdle());
    QCOMPARE(QString::fromStdString(h.emu->metadata("/r\xc3\xa9sum\xc3\xa9.txt")->name),
             QStringLiteral("R\u00e9sum\u00e9.txt"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("R\u00e9sum\u00e9.txt")});

    // Escape keeps the name and sends nothing.
    const size_t moves = calls(h, "/2/files/move_v2");
    QTest::keyClick(fileList(c), Qt::Key_F2);
    editor = nameEditor(c);
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("other"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!nameEditor(c));
    QVERIFY(!c.isLoading());
    QCOMPARE(calls(h, "/2/files/move_v2"), moves);
}

void TestBrowse::renameToATakenName() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/b.txt", "b");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_F2);
    QLineEdit *editor = nameEditor(c);
    QVERIFY(editor);
    QVERIFY(commitName(c, editor, QStringLiteral("b.txt")));
    QVERIFY(h.waitIdle());
    QCOMPARE(statusField(c)->text(), WFText("err.14"));
    QCOMPARE(statusField(c)->toolTip(), WFText("err.14"));
    QCOMPARE(h.emu->read_file("/a.txt"), std::optional<std::string>("a"));
    QCOMPARE(h.emu->read_file("/b.txt"), std::optional<std::string>("b"));
    // The row shows its own name again.
    const int row = rowOf(c, QStringLiteral("a.txt"));
    QVERIFY(row >= 0);
    QCOMPARE(tableModel(c)->index(row, WFColumnName).data().toString(), QStringLiteral("a.txt"));
}

void TestBrowse::quitDuringACaseOnlyRenameLetsItFinish() {
    Harness h;
    h.emu->put_file("/notes.txt", "n");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    // The second move is carried out at the service, its answer comes late.
    wfemu::Fault slow = wfemu::Fault::make("/2/files/move_v2", wfemu::FaultAction::delay);
    slow.nth = 2;
    slow.ms = 1500;
    h.emu->add_fault(slow);
    clickRows(c, {rowOf(c, QStringLiteral("notes.txt"))});
    c.perform(WFAction::Rename);
    QLineEdit *editor = nameEditor(c);
    QVERIFY(editor);
    QVERIFY(commitName(c, editor, QStringLiteral("Notes.txt")));
    QTRY_COMPARE(calls(h, "/2/files/move_v2"), size_t(2));
    c.perform(WFAction::Quit);
    QCOMPARE(h.terminations, 1);
    // The program ends: the worker lets the rename give the item its name
    // first, and no journal entry is left for the next run.
    h.controller.reset();
    QCOMPARE(QString::fromStdString(h.emu->metadata("/notes.txt")->name),
             QStringLiteral("Notes.txt"));
    QVERIFY(!QFileInfo::exists(h.dir.filePath(QStringLiteral("renames.json"))));
    QCOMPARE(calls(h, "/2/files/move_v2"), size_t(2));
    // The next run lists it under that name.
    QVERIFY(h.launch());
    QVERIFY(rowOf(*h.controller, QStringLiteral("Notes.txt")) >= 0);
    QCOMPARE(rows(*h.controller).size(), 1);
}

void TestBrowse::moveByDraggingOntoAFolderRow() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/b.txt", "b");
    h.emu->put_file("/Dest/old.txt", "o");
    h.emu->put_file("/Box/in.txt", "i");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // Files and a folder together; a drag inside the window moves them.
    std::unique_ptr<QMimeData> data(
        c.writeRows({rowOf(c, QStringLiteral("a.txt")), rowOf(c, QStringLiteral("Box"))}));
    QVERIFY(data);
    QVERIFY(dropAt(fileList(c)->viewport(), rowCenter(c, QStringLiteral("Dest")), data.get()));
    QTRY_VERIFY(!c.relocation()->active() && !c.isLoading() &&
                rowOf(c, QStringLiteral("a.txt")) < 0);
    QVERIFY(h.waitIdle());
    QVERIFY(h.emu->exists("/Dest/a.txt"));
    QVERIFY(h.emu->exists("/Dest/Box/in.txt"));
    QVERIFY(!h.emu->exists("/a.txt"));
    QVERIFY(!h.emu->exists("/Box"));
    QVERIFY(rowOf(c, QStringLiteral("Box")) < 0);
    QCOMPARE(statusField(c)->text().left(WFCountText(QStringLiteral("relocate.moved"), 2).size()),
             WFCountText(QStringLiteral("relocate.moved"), 2));
    // Moved on the service: nothing came through this computer.
    QCOMPARE(calls(h, "/2/files/download"), size_t(0));
    QCOMPARE(calls(h, "/2/files/upload"), size_t(0));
    // A drop on a file row, between rows or on the table moves nothing: the
    // items are in the folder shown already.
    std::unique_ptr<QMimeData> again(c.writeRows({rowOf(c, QStringLiteral("b.txt"))}));
    QVERIFY(again);
    QVERIFY(!dropAt(fileList(c)->viewport(), rowCenter(c, QStringLiteral("b.txt")), again.get()));
    QVERIFY(!dropAt(fileList(c)->viewport(), QPoint(30, fileList(c)->viewport()->height() - 5),
                    again.get()));
    QVERIFY(!c.relocation()->active());
}

void TestBrowse::moveByDroppingOnThePathBar() {
    Harness h;
    h.emu->put_file("/A/B/deep.txt", "d");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/A/B"));
    QVERIFY(h.waitIdle());
    std::unique_ptr<QMimeData> data(c.writeRows({rowOf(c, QStringLiteral("deep.txt"))}));
    QVERIFY(data);
    // Onto the root segment.
    auto *root = pathBar(c)->findChild<QToolButton *>(QStringLiteral("pathSegment0"));
    QVERIFY(root && root->isVisible());
    QVERIFY(dropAt(pathBar(c), root->geometry().center(), data.get()));
    QTRY_VERIFY(h.emu->exists("/deep.txt"));
    QVERIFY(h.waitIdle());
    QVERIFY(!h.emu->exists("/A/B/deep.txt"));
    QVERIFY(rowOf(c, QStringLiteral("deep.txt")) < 0);
    QCOMPARE(c.path(), QStringLiteral("/A/B"));
}

void TestBrowse::forgedRowDataMovesNothing() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_folder("/Dest");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    std::unique_ptr<QMimeData> real(c.writeRows({rowOf(c, QStringLiteral("a.txt"))}));
    QVERIFY(real);
    // Data of the row type that this window did not hand out (another
    // program, or an older drag) names nothing to move.
    QMimeData forged;
    forged.setData(WFRowDragMime, QByteArrayLiteral("0123456789abcdef"));
    QVERIFY(!dropAt(fileList(c)->viewport(), rowCenter(c, QStringLiteral("Dest")), &forged));
    // The path bar checks the token as the table does: only the drag the
    // window handed out last is taken there.
    const auto barTakes = [&c](const QMimeData *data) {
        QToolButton *root = pathBar(c)->findChild<QToolButton *>(QStringLiteral("pathSegment0"));
        QDragEnterEvent enter(root->geometry().center(), Qt::CopyAction | Qt::MoveAction, data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pathBar(c), &enter);
        return enter.isAccepted();
    };
    QVERIFY(!barTakes(&forged));
    QVERIFY(barTakes(real.get()));
    std::unique_ptr<QMimeData> newer(c.writeRows({rowOf(c, QStringLiteral("a.txt"))}));
    QVERIFY(!barTakes(real.get()));
    QVERIFY(!dropAt(fileList(c)->viewport(), rowCenter(c, QStringLiteral("Dest")), real.get()));
    QVERIFY(!c.relocation()->active());
    QCOMPARE(calls(h, "/2/files/move_v2"), size_t(0));
    QVERIFY(h.emu->exists("/a.txt"));
}

void TestBrowse::moveByCutAndPaste() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/F/inner.txt", "i");
    h.emu->put_file("/keep.txt", "k");
    h.emu->put_folder("/Dest");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt")), rowOf(c, QStringLiteral("F"))});
    QVERIFY(!c.canPerform(WFAction::Paste));
    QTest::keyClick(fileList(c), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(c.clipboard().size(), 2);
    QVERIFY(c.clipboardCuts());
    // Nothing moves before the paste.
    QVERIFY(h.emu->exists("/a.txt"));
    doubleClick(c, QStringLiteral("Dest"));
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Dest"));
    fileList(c)->setFocus();
    QTest::keyClick(fileList(c), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    QVERIFY(h.emu->exists("/Dest/a.txt"));
    QVERIFY(h.emu->exists("/Dest/F/inner.txt"));
    QVERIFY(!h.emu->exists("/a.txt"));
    QVERIFY(!h.emu->exists("/F"));
    QVERIFY(h.emu->exists("/keep.txt"));
    // What arrived is selected; the clipboard is used up.
    QCOMPARE(selectedNames(c), (QStringList{QStringLiteral("F"), QStringLiteral("a.txt")}));
    QVERIFY(c.clipboard().isEmpty());
    QVERIFY(!c.canPerform(WFAction::Paste));
}

void TestBrowse::copyKeepsBothOnTheService() {
    Harness h;
    h.emu->put_file("/a.txt", "alpha");
    h.emu->put_file("/D/a.txt", "other");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!c.clipboardCuts());
    // Into its own folder a copy goes beside the item, as the file managers
    // name it, selected there.
    QTest::keyClick(fileList(c), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    QVERIFY(!findAlert("failureAlert"));
    QCOMPARE(h.emu->read_file("/a (copy).txt"), std::optional<std::string>("alpha"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("a (copy).txt")});
    QVERIFY(statusField(c)->text().startsWith(WFCountText(QStringLiteral("relocate.copied"), 1)));
    QTest::keyClick(fileList(c), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.emu->read_file("/a (copy 2).txt"), std::optional<std::string>("alpha"));
    QCOMPARE(calls(h, "/2/files/copy_v2"), size_t(2));
    h.emu->remove("/a (copy).txt");
    h.emu->remove("/a (copy 2).txt");
    // Into a folder where the name is taken: the question.
    doubleClick(c, QStringLiteral("D"));
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/D"));
    activate(c);
    QTest::keyClick(fileList(c), Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(c.relocation()->existsQuestion());
    QMessageBox *box = c.relocation()->existsQuestion();
    QCOMPARE(box->text(), WFText("exists.title").arg(QStringLiteral("a.txt")));
    QStringList buttons;
    for (QAbstractButton *b : box->buttons())
        buttons.append(b->text());
    QCOMPARE(buttons, (QStringList{WFText("exists.keepboth"), WFText("exists.skip"),
                                   WFText("exists.stop")}));
    // One item: nothing else to apply the answer to.
    QVERIFY(!box->checkBox());
    QVERIFY(clickButton(box, WFText("exists.keepboth")));
    QVERIFY(h.waitIdle());
    const auto inD = h.emu->list("/D");
    QCOMPARE(inD.size(), size_t(2));
    QCOMPARE(h.emu->read_file("/D/a.txt"), std::optional<std::string>("other"));
    std::string copyPath;
    for (const auto &m : inD)
        if (m.name != "a.txt")
            copyPath = m.path_display;
    QCOMPARE(h.emu->read_file(copyPath), std::optional<std::string>("alpha"));
    // On the service: nothing came through this computer.
    QCOMPARE(calls(h, "/2/files/copy_v2"), size_t(4));
    QCOMPARE(calls(h, "/2/files/download"), size_t(0));
    QCOMPARE(calls(h, "/2/files/upload"), size_t(0));
    // The clipboard stays for more copies; the copy is selected.
    QCOMPARE(c.clipboard().size(), 1);
    QCOMPARE(selectedNames(c), QStringList{QString::fromStdString(copyPath).mid(3)});
    QVERIFY(h.emu->exists("/a.txt"));
}

void TestBrowse::copyBesideItsItemTakesAFreeName() {
    Harness h;
    h.emu->put_file("/x.txt", "x");
    h.emu->put_file("/x (copy 2).txt", "old copy");
    h.emu->put_file("/r.tar.gz", "r");
    h.emu->put_file("/F/in.txt", "i");
    h.emu->put_file("/.profile", "p");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    const auto targets = [&h] {
        QStringList out;
        for (const wfemu::LoggedRequest &r : h.emu->log_for("/2/files/copy_v2")) {
            const QString arg = QString::fromStdString(r.arg);
            out.append(
                arg.mid(arg.indexOf(QLatin1String("\"to_path\""))).section(QLatin1Char('"'), 3, 3));
        }
        return out;
    };
    // A folder's name and a name that only starts with a dot are copied
    // whole; the extension (".tar.gz" whole) stays at the end; a copy's copy
    // counts on from its number.
    clickRows(c,
              {rowOf(c, QStringLiteral("F")), rowOf(c, QStringLiteral(".profile")),
               rowOf(c, QStringLiteral("r.tar.gz")), rowOf(c, QStringLiteral("x (copy 2).txt"))});
    QTest::keyClick(fileList(c), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(fileList(c), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    QCOMPARE(targets(),
             (QStringList{QStringLiteral("/F (copy)"), QStringLiteral("/.profile (copy)"),
                          QStringLiteral("/r (copy).tar.gz"), QStringLiteral("/x (copy 3).txt")}));
    QCOMPARE(h.emu->read_file("/F (copy)/in.txt"), std::optional<std::string>("i"));
    QCOMPARE(h.emu->read_file("/x (copy 3).txt"), std::optional<std::string>("old copy"));
    QVERIFY(statusField(c)->text().startsWith(WFCountText(QStringLiteral("relocate.copied"), 4)));

    // A name taken meanwhile by an item the rows do not show (another
    // computer was quicker): the service refuses it, and the next free one
    // is tried, leaving out the names the rows show.
    wfemu::Fault taken;
    taken.route = "/2/files/copy_v2";
    taken.status = 409;
    taken.body = R"({"error_summary": "to/conflict/file/..", "error": {".tag": "to", )"
                 R"("to": {".tag": "conflict", "conflict": {".tag": "file"}}}})";
    h.emu->add_fault(taken);
    clickRows(c, {rowOf(c, QStringLiteral("x.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(fileList(c), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    QVERIFY(!findAlert("failureAlert"));
    QCOMPARE(targets().mid(4),
             (QStringList{QStringLiteral("/x (copy).txt"), QStringLiteral("/x (copy 4).txt")}));
    QCOMPARE(h.emu->read_file("/x (copy 4).txt"), std::optional<std::string>("x"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("x (copy 4).txt")});
}

void TestBrowse::applyToAllAnswersTheRest() {
    Harness h;
    for (const char *p : {"/x.txt", "/y.txt", "/z.txt", "/D/x.txt", "/D/y.txt"})
        h.emu->put_file(p, "new");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("x.txt")), rowOf(c, QStringLiteral("y.txt")),
                  rowOf(c, QStringLiteral("z.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_C, Qt::ControlModifier);
    doubleClick(c, QStringLiteral("D"));
    QVERIFY(h.waitIdle());
    h.emu->put_file("/D/x.txt", "old");
    h.emu->put_file("/D/y.txt", "old");
    c.perform(WFAction::Paste);
    QTRY_VERIFY(c.relocation()->existsQuestion());
    QMessageBox *box = c.relocation()->existsQuestion();
    QVERIFY(box->checkBox());
    QCOMPARE(box->checkBox()->text(), WFText("exists.applyall"));
    box->checkBox()->setChecked(true);
    QVERIFY(clickButton(box, WFText("exists.skip")));
    // y.txt is skipped without a second question; z.txt is copied.
    QVERIFY(h.waitIdle());
    QVERIFY(!c.relocation()->existsQuestion());
    QCOMPARE(h.emu->read_file("/D/x.txt"), std::optional<std::string>("old"));
    QCOMPARE(h.emu->read_file("/D/y.txt"), std::optional<std::string>("old"));
    QCOMPARE(h.emu->read_file("/D/z.txt"), std::optional<std::string>("new"));
    QCOMPARE(h.emu->list("/D").size(), size_t(3));
    QVERIFY(statusField(c)->text().startsWith(WFCountText(QStringLiteral("relocate.copied"), 1)));
    // Again, all three taken now: Escape skips the item asked about alone,
    // whatever the check box says; the next one is asked about.
    c.perform(WFAction::Paste);
    QTRY_VERIFY(c.relocation()->existsQuestion() && c.relocation()->existsQuestion()->isVisible());
    box = c.relocation()->existsQuestion();
    const QString first = box->text();
    box->checkBox()->setChecked(true);
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_VERIFY(c.relocation()->existsQuestion() && c.relocation()->existsQuestion()->isVisible() &&
                c.relocation()->existsQuestion()->text() != first);
    box = c.relocation()->existsQuestion();
    box->checkBox()->setChecked(true);
    QVERIFY(clickButton(box, WFText("exists.skip")));
    QVERIFY(h.waitIdle());
    QVERIFY(!c.relocation()->existsQuestion());
    QCOMPARE(h.emu->list("/D").size(), size_t(3));
    QCOMPARE(h.emu->read_file("/D/x.txt"), std::optional<std::string>("old"));
}

void TestBrowse::folderIntoItselfIsRefused() {
    Harness h;
    h.emu->put_file("/F/Sub/in.txt", "i");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // Dropped onto its own row.
    std::unique_ptr<QMimeData> data(c.writeRows({rowOf(c, QStringLiteral("F"))}));
    QVERIFY(dropAt(fileList(c)->viewport(), rowCenter(c, QStringLiteral("F")), data.get()));
    QTRY_VERIFY(findAlert("failureAlert"));
    QMessageBox *box = findAlert("failureAlert");
    QCOMPARE(box->text(), WFText("relocate.failed"));
    QCOMPARE(box->informativeText(), WFText("relocate.intoitself").arg(QStringLiteral("F")));
    QVERIFY(clickButton(box, box->buttons().first()->text()));
    QVERIFY(h.waitIdle());
    // Cut, then pasted into a folder inside it.
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("F"))});
    c.perform(WFAction::Cut);
    c.loadPath(QStringLiteral("/F/Sub"));
    QVERIFY(h.waitIdle());
    c.perform(WFAction::Paste);
    QTRY_VERIFY(findAlert("failureAlert"));
    QCOMPARE(findAlert("failureAlert")->informativeText(),
             WFText("relocate.intoitself").arg(QStringLiteral("F")));
    // Refused in the window: no request was made.
    QCOMPARE(calls(h, "/2/files/move_v2"), size_t(0));
    QVERIFY(h.emu->exists("/F/Sub/in.txt"));
}

void TestBrowse::deleteAFolderTree() {
    Harness h;
    h.emu->put_file("/T/a.txt", "a");
    h.emu->put_file("/T/Sub/b.txt", "b");
    h.emu->put_file("/c.txt", "c");
    h.emu->put_file("/keep.txt", "k");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("T")), rowOf(c, QStringLiteral("c.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_Delete);
    QMessageBox *box = findAlert("deleteAlert");
    QVERIFY(box);
    // The question says that folders go with their contents.
    QCOMPARE(box->informativeText(), WFText("delete.info.folders"));
    QVERIFY(clickButton(box, WFText("button.delete")));
    QVERIFY(h.waitIdle());
    QVERIFY(!h.emu->exists("/T"));
    QVERIFY(!h.emu->exists("/T/Sub/b.txt"));
    QVERIFY(!h.emu->exists("/c.txt"));
    QVERIFY(h.emu->exists("/keep.txt"));
    QVERIFY(statusField(c)->text().startsWith(
        WFText("delete.done")
            .arg(WFText("delete.count.both")
                     .arg(WFCountText(QStringLiteral("delete.count.files"), 1),
                          WFCountText(QStringLiteral("delete.count.folders"), 1)))));
    QCOMPARE(rows(c).size(), 1);
    // A file alone: the question of a file.
    clickRows(c, {rowOf(c, QStringLiteral("keep.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_Delete);
    QVERIFY(findAlert("deleteAlert"));
    QCOMPARE(findAlert("deleteAlert")->informativeText(), WFText("delete.info.one"));
    QVERIFY(clickButton(findAlert("deleteAlert"), WFText("button.cancel")));
}

void TestBrowse::deleteTextsCountFilesAndFolders_data() {
    QTest::addColumn<QStringList>("chosen"); // names at the root; folders hold three files
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("outcome");
    const auto files = [](int n) { return WFCountText(QStringLiteral("delete.count.files"), n); };
    const auto folders = [](int n) {
        return WFCountText(QStringLiteral("delete.count.folders"), n);
    };
    const auto both = [&](int f, int d) {
        return WFText("delete.count.both").arg(files(f), folders(d));
    };
    const auto question = [](const QString &items) { return WFText("delete.question").arg(items); };
    const auto done = [](const QString &items) { return WFText("delete.done").arg(items); };
    QTest::newRow("one file") << QStringList{QStringLiteral("a.txt")}
                              << WFText("delete.title.one").arg(QStringLiteral("a.txt"))
                              << WFText("delete.info.one") << done(files(1));
    QTest::newRow("one folder of three files")
        << QStringList{QStringLiteral("F")} << WFText("delete.title.one").arg(QStringLiteral("F"))
        << WFText("delete.info.folders.one") << done(folders(1));
    QTest::newRow("two files") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}
                               << question(files(2)) << WFText("delete.info") << done(files(2));
    QTest::newRow("two folders") << QStringList{QStringLiteral("F"), QStringLiteral("G")}
                                 << question(folders(2)) << WFText("delete.info.folders")
                                 << done(folders(2));
    QTest::newRow("files and a folder")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("F")}
        << question(both(2, 1)) << WFText("delete.info.folders") << done(both(2, 1));
}

void TestBrowse::deleteTextsCountFilesAndFolders() {
    QFETCH(QStringList, chosen);
    QFETCH(QString, title);
    QFETCH(QString, info);
    QFETCH(QString, outcome);
    Harness h;
    for (const char *p : {"/a.txt", "/b.txt", "/keep.txt"})
        h.emu->put_file(p, "x");
    for (const char *folder : {"/F", "/G"})
        for (const char *n : {"/1.txt", "/2.txt", "/3.txt"})
            h.emu->put_file(std::string(folder) + n, "x");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QList<int> picked;
    for (const QString &name : std::as_const(chosen))
        picked << rowOf(c, name);
    clickRows(c, picked);
    QTest::keyClick(fileList(c), Qt::Key_Delete);
    QMessageBox *box = findAlert("deleteAlert");
    QVERIFY(box);
    QCOMPARE(box->text(), title);
    QCOMPARE(box->informativeText(), info);
    QVERIFY(clickButton(box, WFText("button.delete")));
    QVERIFY(h.waitIdle());
    for (const QString &name : std::as_const(chosen))
        QVERIFY(!h.emu->exists("/" + name.toStdString()));
    QVERIFY2(statusField(c)->text().startsWith(outcome), qPrintable(statusField(c)->text()));
}

void TestBrowse::openDownloadsIntoTheCacheOnce() {
    Harness h;
    h.emu->put_file("/Docs/report.txt", "first");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/Docs"));
    QVERIFY(h.waitIdle());
    doubleClick(c, QStringLiteral("report.txt"));
    QVERIFY(c.isOpening());
    QVERIFY(h.waitIdle());
    QCOMPARE(h.opened.size(), 1);
    const QString copy = h.opened.first();
    // Under its own name, in the private cache folder, verified.
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("report.txt"));
    QVERIFY(copy.startsWith(c.openCache().folder() + QLatin1Char('/')));
    QFile f(copy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("first"));
    QCOMPARE(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QCOMPARE(statusField(c)->text(), WFText("open.done").arg(QStringLiteral("report.txt")));
    QCOMPARE(calls(h, "/2/files/download"), size_t(1));
    // Unchanged: it opens from the cache once its bytes are read, with no
    // download.
    QTest::keyClick(fileList(c), Qt::Key_Return);
    QTRY_COMPARE(h.opened.size(), 2);
    QCOMPARE(h.opened.at(1), copy);
    QVERIFY(!c.isOpening());
    QCOMPARE(calls(h, "/2/files/download"), size_t(1));
    // Changed elsewhere (a new revision): downloaded again.
    h.emu->put_file("/Docs/report.txt", "second");
    c.perform(WFAction::Refresh);
    QVERIFY(h.waitIdle());
    clickRows(c, {rowOf(c, QStringLiteral("report.txt"))});
    c.perform(WFAction::OpenSelection);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.opened.size(), 3);
    QCOMPARE(calls(h, "/2/files/download"), size_t(2));
    QFile again(h.opened.at(2));
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), QByteArray("second"));
}

void TestBrowse::openFailureSaysSo() {
    Harness h;
    h.emu->put_file("/bad.txt", "content");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The bytes do not match the hash: the download fails its check.
    wfemu::Fault corrupt =
        wfemu::Fault::make("/2/files/download", wfemu::FaultAction::corrupt_byte);
    corrupt.count = -1;
    h.emu->add_fault(corrupt);
    clickRows(c, {rowOf(c, QStringLiteral("bad.txt"))});
    c.perform(WFAction::OpenSelection);
    QVERIFY(h.waitIdle(30000));
    QVERIFY(h.opened.isEmpty());
    QVERIFY(statusField(c)->text().startsWith(QStringLiteral("bad.txt: ")));
    QVERIFY(!statusField(c)->toolTip().isEmpty());
    // Nothing half-made is left to be opened later.
    QVERIFY(c.openCache().cachedCopy(rows(c).at(rowOf(c, QStringLiteral("bad.txt")))).isEmpty());
    // The desktop has no application for it.
    h.emu->clear_faults();
    WFDesktop().openDocument = [](const QString &) { return false; };
    c.perform(WFAction::OpenSelection);
    QVERIFY(h.waitIdle());
    QCOMPARE(statusField(c)->text(), WFText("open.noapp").arg(QStringLiteral("bad.txt")));
}

// Opens the row named `name` and waits until the run has ended.
static bool openAndWait(Harness &h, const QString &name) {
    WFController &c = *h.controller;
    clickRows(c, {rowOf(c, name)});
    c.perform(WFAction::OpenSelection);
    return h.waitIdle();
}

void TestBrowse::openFetchesAChangedCopyAgain() {
    Harness h;
    h.emu->put_file("/notes.txt", "the real notes");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(openAndWait(h, QStringLiteral("notes.txt")));
    QCOMPARE(h.opened.size(), 1);
    const QString copy = h.opened.first();
    // Changed on disk with its size kept: revision and size still match.
    QFile f(copy);
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QCOMPARE(f.write("THE FAKE NOTES"), qint64(14));
    f.close();
    QVERIFY(openAndWait(h, QStringLiteral("notes.txt")));
    QCOMPARE(calls(h, "/2/files/download"), size_t(2));
    QCOMPARE(h.opened.size(), 2);
    QFile again(h.opened.at(1));
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), QByteArray("the real notes"));
    QCOMPARE(statusField(c)->text(), WFText("open.done").arg(QStringLiteral("notes.txt")));
}

void TestBrowse::stopWhileTheCopyIsRead() {
    Harness h;
    h.emu->put_zero_file("/big.bin", 12u << 20);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(openAndWait(h, QStringLiteral("big.bin")));
    QCOMPARE(h.opened.size(), 1);
    // The copy is read a block per turn of the loop; Stop before the first.
    c.perform(WFAction::OpenSelection);
    QVERIFY(c.isOpening());
    QVERIFY(c.canPerform(WFAction::StopTransfer));
    c.perform(WFAction::StopTransfer);
    QVERIFY(!c.isOpening());
    QCOMPARE(statusField(c)->text(), WFText("transfer.cancelled"));
    QVERIFY(!progressBar(c)->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(h.opened.size(), 1);
    QCOMPARE(calls(h, "/2/files/download"), size_t(1));
    // Not stopped: it opens.
    c.perform(WFAction::OpenSelection);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.opened.size(), 2);
}

void TestBrowse::disconnectRemovesTheOpenedFiles() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(openAndWait(h, QStringLiteral("a.txt")));
    QVERIFY(QFileInfo::exists(h.opened.first()));
    c.perform(WFAction::ToggleConnection);
    QVERIFY(clickButton(findAlert("logoutAlert"), WFText("button.disconnect")));
    QTRY_VERIFY(!c.isConnected());
    QVERIFY(!QFileInfo::exists(h.opened.first()));
    QVERIFY(!QFileInfo::exists(c.openCache().folder()));
}

void TestBrowse::contextMenuOnRowsAndEmptyArea() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_folder("/F");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    WFTableView *t = fileList(c);
    // On a row not selected: that row becomes the selection.
    const QPoint onFile = rowCenter(c, QStringLiteral("a.txt"));
    QTest::mouseClick(t->viewport(), Qt::RightButton, {}, onFile);
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, onFile, t->viewport()->mapToGlobal(onFile));
    QApplication::sendEvent(t->viewport(), &onRow);
    QMenu *menu = c.mainWindow()->findChild<QMenu *>(QStringLiteral("contextMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("a.txt")});
    QStringList items;
    for (QAction *a : menu->actions())
        items.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
    QCOMPARE(items, (QStringList{QStringLiteral("menu.open"),
                                 QStringLiteral("menu.preview"),
                                 QStringLiteral("menu.editfile"),
                                 QStringLiteral("menu.openwith"),
                                 QStringLiteral("menu.download"),
                                 QStringLiteral("menu.rename"),
                                 QStringLiteral("-"),
                                 QStringLiteral("menu.cut"),
                                 QStringLiteral("menu.copy"),
                                 QStringLiteral("menu.paste"),
                                 QStringLiteral("-"),
                                 QStringLiteral("menu.copylink"),
                                 QStringLiteral("menu.copydownloadlink"),
                                 QStringLiteral("-"),
                                 QStringLiteral("menu.delete"),
                                 QStringLiteral("menu.restore"),
                                 QStringLiteral("-"),
                                 QStringLiteral("menu.newfolder"),
                                 QStringLiteral("menu.refresh"),
                                 QStringLiteral("-"),
                                 QStringLiteral("menu.versions"),
                                 QStringLiteral("menu.properties")}));
    const auto enabled = [&](const char *name) {
        return c.mainWindow()->findChild<QAction *>(QLatin1String(name))->isEnabled();
    };
    QVERIFY(enabled("menu.open") && enabled("menu.download") && enabled("menu.rename"));
    QVERIFY(enabled("menu.editfile") && enabled("menu.openwith"));
    QVERIFY(!enabled("menu.paste"));
    // Copy from the menu, as a user would.
    QAction *copy = menuItem(c, "menu.copy");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(c.clipboard().size(), 1);

    // On the empty area: about the folder shown, nothing stays selected.
    const QPoint empty(30, t->viewport()->height() - 5);
    QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, empty, t->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(t->viewport(), &onEmpty);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(c.selectedEntries().isEmpty());
    QVERIFY(!enabled("menu.open") && !enabled("menu.rename") && !enabled("menu.delete"));
    QVERIFY(enabled("menu.paste") && enabled("menu.newfolder") && enabled("menu.refresh"));
    menu->hide();
}

QTEST_MAIN(TestBrowse)
#include "tst_browse.moc"
