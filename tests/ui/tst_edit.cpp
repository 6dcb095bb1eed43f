// Edit and Open With with the real window against an emulator: the writable
// copy in the edit folder, saves sent back once the copy is quiet as updates
// of the revision the last save produced (the emulator's request log shows
// what was sent), a touch that sends nothing, the conflicted copy when the
// file changed meanwhile, a failed save back sent again in its row, Stop
// while the copy is fetched, the applications of a desktop of the test's
// own, and the questions of Quit and Disconnect while a change is unsent.
// The desktop's opener and launcher are recorded, never used, and the test
// writes to the copy as an application would.
#include "tests/ui/desktop_dirs.h"
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFOpenWithDialog.h"
#include "ui/WFTransfer.h"

#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace wfwin;

namespace {

// The argument of every upload the emulator received, in order.
QList<QJsonObject> uploads(Harness &h) {
    QList<QJsonObject> out;
    for (const wfemu::LoggedRequest &r : h.emu->log_for("/2/files/upload"))
        out.append(QJsonDocument::fromJson(QByteArray::fromStdString(r.arg)).object());
    return out;
}

// The revision an update upload named ("" when it was no update).
QString updateOf(const QJsonObject &arg) {
    const QJsonObject mode = arg.value(QStringLiteral("mode")).toObject();
    if (mode.value(QStringLiteral(".tag")).toString() != QLatin1String("update"))
        return QString();
    return mode.value(QStringLiteral("update")).toString();
}

std::string revAt(Harness &h, const char *path) {
    const auto meta = h.emu->metadata(path);
    return meta ? meta->rev : std::string();
}

// An application saving in place: the same file, written anew.
bool writeInPlace(const QString &path, const QByteArray &bytes, bool append = false) {
    QFile f(path);
    if (!f.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate)))
        return false;
    return f.write(bytes) == bytes.size();
}

// An application saving by writing a new file beside the copy and renaming
// it over the copy (the copy's inode is replaced).
bool writeAndRename(const QString &path, const QByteArray &bytes) {
    const QString fresh = QFileInfo(path).absolutePath() + QStringLiteral("/.save.tmp");
    if (!writeInPlace(fresh, bytes))
        return false;
    return std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) ==
           0;
}

// Waits until no change is unsent and nothing transfers.
bool settled(Harness &h, int ms = 15000) {
    WFController &c = *h.controller;
    return QTest::qWaitFor([&c] { return c.unsentEdits().isEmpty(); }, ms) && h.waitIdle(ms);
}

// Selects the row `name` and presses Ctrl+E; the copy the desktop was asked
// to open, once the run has ended.
QString editRow(Harness &h, const QString &name) {
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, name)});
    const qsizetype before = h.opened.size();
    QTest::keyClick(fileList(c), Qt::Key_E, Qt::ControlModifier);
    if (!h.waitIdle() || h.opened.size() != before + 1)
        return QString();
    return h.opened.last();
}

// Launches `h` with /a.txt at the service, edits it and writes "changed" to
// the copy, which stays unsent (the quiet period outlasts the test); the
// copy's path, or an empty string when a step failed.
QString editWithAnUnsentChange(Harness &h) {
    h.editQuietMs = 600000;
    h.emu->put_file("/a.txt", "a");
    if (!h.launch())
        return QString();
    const QString copy = editRow(h, QStringLiteral("a.txt"));
    WFController &c = *h.controller;
    if (copy.isEmpty() || !writeInPlace(copy, "changed") ||
        !QTest::qWaitFor([&c] { return !c.unsentEdits().isEmpty(); }))
        return QString();
    return copy;
}

QFile::Permissions permissionsOf(const QString &path) {
    return QFileInfo(path).permissions() &
           ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser); // the owner's twice
}

} // namespace

class TestEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void saveGoesBackOnceAsAnUpdate();
    void aSaveInSeveralWritesCountsOnce();
    void aChangeMeanwhileKeepsBothAndLaterSavesGoToTheCopy();
    void aFailedSaveBackGoesAgainInItsRow();
    void stopWhileTheCopyIsFetched();
    void openWithTheChosenApplication();
    void quitWithAnUnsentChangeAsks_data();
    void quitWithAnUnsentChangeAsks();
    void uploadAndQuitEndsTheProgramAtOneAnswer();
    void disconnectWithAnUnsentChangeAsks();
};

void TestEdit::saveGoesBackOnceAsAnUpdate() {
    Harness h;
    h.emu->put_file("/Docs/report.txt", "first");
    const std::string opened = revAt(h, "/Docs/report.txt");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/Docs"));
    QVERIFY(h.waitIdle());
    const QString copy = editRow(h, QStringLiteral("report.txt"));
    QVERIFY(!copy.isEmpty());
    // A copy of its own, the user's to write, in the private edit folder.
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("report.txt"));
    QVERIFY(copy.startsWith(c.editFolder() + QLatin1Char('/')));
    QCOMPARE(permissionsOf(copy), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(permissionsOf(QFileInfo(copy).absolutePath()),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(permissionsOf(c.editFolder()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(statusField(c)->text(), WFText("edit.done").arg(QStringLiteral("report.txt")));
    QVERIFY(c.unsentEdits().isEmpty());

    // Saved: once the copy is quiet, it goes as an update of the opened
    // revision.
    QVERIFY(writeInPlace(copy, "second save"));
    QTRY_COMPARE(c.unsentEdits(), QStringList{QStringLiteral("report.txt")});
    QVERIFY(settled(h));
    QList<QJsonObject> sent = uploads(h);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).value(QStringLiteral("path")).toString(),
             QStringLiteral("/Docs/report.txt"));
    QCOMPARE(updateOf(sent.at(0)), QString::fromStdString(opened));
    QCOMPARE(h.emu->read_file("/Docs/report.txt").value_or(""), std::string("second save"));
    QCOMPARE(statusField(c)->text(), WFText("edit.saved").arg(QStringLiteral("report.txt")));
    // Its row in the transfers panel, as any upload.
    QTRY_VERIFY(child<QDockWidget>(c, "transferDock")->isVisible());
    WFTransferRows *rows = c.transferQueue()->queue()->rows();
    QCOMPARE(rows->count(), 1);
    QCOMPARE(rows->at(0)->name, QStringLiteral("report.txt"));
    QVERIFY(rows->at(0)->isUpload());
    QCOMPARE(rows->at(0)->state, WFTransferState::Done);

    // Saved again by a new file renamed over the copy: an update of the
    // revision the first save back produced.
    const std::string second = revAt(h, "/Docs/report.txt");
    QVERIFY(second != opened);
    QVERIFY(writeAndRename(copy, "third"));
    QTRY_COMPARE(uploads(h).size(), 2);
    QVERIFY(settled(h));
    sent = uploads(h);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(updateOf(sent.at(1)), QString::fromStdString(second));
    QCOMPARE(h.emu->read_file("/Docs/report.txt").value_or(""), std::string("third"));
    // The file that took the copy's place is watched in its turn.
    QVERIFY(writeInPlace(copy, "fourth", true));
    QTRY_COMPARE(uploads(h).size(), 3);
    QVERIFY(settled(h));
    QCOMPARE(h.emu->read_file("/Docs/report.txt").value_or(""), std::string("thirdfourth"));

    // Touched, and saved with the same bytes: nothing goes.
    {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60),
                              QFileDevice::FileModificationTime));
    }
    QTRY_VERIFY(!c.unsentEdits().isEmpty());
    QVERIFY(settled(h));
    QVERIFY(writeAndRename(copy, "thirdfourth"));
    QTRY_VERIFY(!c.unsentEdits().isEmpty());
    QVERIFY(settled(h));
    QCOMPARE(uploads(h).size(), 3);

    // Edit again: the same copy opens, nothing is downloaded.
    QCOMPARE(editRow(h, QStringLiteral("report.txt")), copy);
    QCOMPARE(h.emu->log_for("/2/files/download").size(), size_t(1));
}

void TestEdit::aSaveInSeveralWritesCountsOnce() {
    Harness h;
    // Quiet for as long as the test takes: the writes end before the period.
    h.editQuietMs = 600000;
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    const QString copy = editRow(h, QStringLiteral("a.txt"));
    QVERIFY(!copy.isEmpty());
    // Each write is seen, and a listing goes to the service and back in
    // between, which would give a save back that did not wait time to go.
    for (const char *part : {"one, ", "two, ", "three"}) {
        QVERIFY(writeInPlace(copy, part, true));
        QTRY_VERIFY(!c.unsentEdits().isEmpty());
        c.perform(WFAction::Refresh);
        QVERIFY(h.waitIdle());
    }
    QVERIFY(uploads(h).isEmpty());
    // Quit cuts the quiet period short: one upload of the whole save.
    answerWhenShown("editQuitAlert", WFText("quit.upload"));
    c.perform(WFAction::Quit);
    QTRY_COMPARE(h.terminations, 1);
    QCOMPARE(uploads(h).size(), 1);
    QCOMPARE(h.emu->read_file("/a.txt").value_or(""), std::string("aone, two, three"));
}

void TestEdit::aChangeMeanwhileKeepsBothAndLaterSavesGoToTheCopy() {
    Harness h;
    h.emu->put_file("/Docs/plan.txt", "v1");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/Docs"));
    QVERIFY(h.waitIdle());
    const QString copy = editRow(h, QStringLiteral("plan.txt"));
    QVERIFY(!copy.isEmpty());
    // Someone else saves a new version at the service meanwhile.
    h.emu->put_file("/Docs/plan.txt", "theirs");
    QVERIFY(writeInPlace(copy, "mine"));
    QTRY_COMPARE(uploads(h).size(), 1);
    QVERIFY(settled(h));
    // Both are kept: theirs under the name, mine beside it.
    QCOMPARE(h.emu->read_file("/Docs/plan.txt").value_or(""), std::string("theirs"));
    QString kept;
    for (const wfemu::Metadata &m : h.emu->list("/Docs"))
        if (m.name != "plan.txt")
            kept = QString::fromStdString(m.name);
    QVERIFY(!kept.isEmpty());
    const std::string keptPath = "/Docs/" + kept.toStdString();
    QCOMPARE(h.emu->read_file(keptPath).value_or(""), std::string("mine"));
    const QString said = WFText("edit.conflict").arg(QStringLiteral("plan.txt"), kept);
    QCOMPARE(statusField(c)->text(), said);
    QCOMPARE(h.notifications,
             QStringList{WFText("edit.conflict.title").arg(QStringLiteral("plan.txt")) +
                         QLatin1Char('\n') + said});
    // The copy now stands for the user's version: the next save updates it.
    const std::string keptRev = revAt(h, keptPath.c_str());
    QVERIFY(writeAndRename(copy, "mine, again"));
    QTRY_COMPARE(uploads(h).size(), 2);
    QVERIFY(settled(h));
    const QJsonObject next = uploads(h).at(1);
    QCOMPARE(next.value(QStringLiteral("path")).toString(), QString::fromStdString(keptPath));
    QCOMPARE(updateOf(next), QString::fromStdString(keptRev));
    QCOMPARE(h.emu->read_file(keptPath).value_or(""), std::string("mine, again"));
    QCOMPARE(h.emu->read_file("/Docs/plan.txt").value_or(""), std::string("theirs"));
    QCOMPARE(h.emu->list("/Docs").size(), size_t(2));
    QCOMPARE(statusField(c)->text(), WFText("edit.saved").arg(kept));
}

void TestEdit::aFailedSaveBackGoesAgainInItsRow() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    const std::string opened = revAt(h, "/a.txt");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    const QString copy = editRow(h, QStringLiteral("a.txt"));
    QVERIFY(!copy.isEmpty());
    // No room at the service: the save back fails, and stays unsent.
    wfemu::SpaceAllocation full;
    full.allocated = 1;
    h.emu->set_allocation(full);
    QVERIFY(writeInPlace(copy, "a longer text"));
    QTRY_COMPARE(uploads(h).size(), 1);
    QTRY_VERIFY(!c.transferQueue()->active());
    QTRY_VERIFY(findAlert("failureAlert"));
    QVERIFY(clickButton(findAlert("failureAlert"),
                        findAlert("failureAlert")->buttons().first()->text()));
    QCOMPARE(c.unsentEdits(), QStringList{QStringLiteral("a.txt")});
    QVERIFY(statusField(c)->text().startsWith(
        WFText("edit.failed").arg(QStringLiteral("a.txt"), QString())));
    WFTransferRows *rows = c.transferQueue()->queue()->rows();
    QCOMPARE(rows->count(), 1);
    QCOMPARE(rows->at(0)->state, WFTransferState::Failed);
    // Room again, and the next save: the same row goes again, as the same
    // update.
    h.emu->set_allocation(wfemu::SpaceAllocation());
    QVERIFY(writeInPlace(copy, "a longer text, saved"));
    QTRY_COMPARE(uploads(h).size(), 2);
    QVERIFY(settled(h));
    QCOMPARE(rows->count(), 1);
    QCOMPARE(rows->at(0)->state, WFTransferState::Done);
    QCOMPARE(updateOf(uploads(h).at(1)), QString::fromStdString(opened));
    QCOMPARE(h.emu->read_file("/a.txt").value_or(""), std::string("a longer text, saved"));
}

void TestEdit::stopWhileTheCopyIsFetched() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    h.emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    c.perform(WFAction::EditFile);
    // The download holds the window until Stop ends it.
    QVERIFY(c.isOpening());
    QVERIFY(!c.canPerform(WFAction::Refresh));
    QTRY_COMPARE(h.emu->log_for("/2/files/download").size(), size_t(1));
    c.perform(WFAction::StopTransfer);
    QTRY_VERIFY(!c.isOpening());
    QCOMPARE(statusField(c)->text(), WFText("transfer.cancelled"));
    QVERIFY(h.opened.isEmpty());
    // Nothing is left in the edit folder, nothing is watched.
    QCOMPARE(QDir(c.editFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(c.unsentEdits().isEmpty());
}

void TestEdit::openWithTheChosenApplication() {
    DesktopDirs d;
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("writer.desktop"),
                  "Type=Application\nName=Writer\nExec=/opt/writer/bin/writer --edit %f\n"
                  "MimeType=text/plain;\n"));
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("pad.desktop"),
                  "Type=Application\nName=Pad\nExec=pad %U\nMimeType=text/plain;\n"));
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("paint.desktop"),
                  "Type=Application\nName=Paint\nExec=paint %f\nMimeType=image/png;\n"));
    QVERIFY(d.write(QStringLiteral("config"), QStringLiteral("mimeapps.list"),
                    "[Default Applications]\ntext/plain=pad.desktop\n"));
    Harness h;
    h.emu->put_file("/notes.txt", "notes");
    h.emu->put_folder("/F");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    // Not for folders.
    clickRows(c, {rowOf(c, QStringLiteral("F"))});
    QVERIFY(!menuItem(c, "menu.openwith")->isEnabled());
    QVERIFY(!menuItem(c, "menu.editfile")->isEnabled());
    clickRows(c, {rowOf(c, QStringLiteral("notes.txt"))});
    QVERIFY(menuItem(c, "menu.openwith")->isEnabled());
    QTest::keyClick(fileList(c), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    auto *dialog = c.mainWindow()->findChild<WFOpenWithDialog *>(QStringLiteral("openWithDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(c.sheetAttached());
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("openWithList"));
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    QCOMPARE(names, (QStringList{WFText("openwith.default").arg(QStringLiteral("Pad")),
                                 QStringLiteral("Writer")}));
    list->setCurrentRow(1);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("openWithOpen")),
                      Qt::LeftButton);
    QVERIFY(h.waitIdle());
    // Started with the copy, without a shell; the default opener is not asked.
    QVERIFY(h.opened.isEmpty());
    QCOMPARE(h.launched.size(), 1);
    const QStringList command = h.launched.first();
    QCOMPARE(command.size(), 3);
    QCOMPARE(command.mid(0, 2),
             (QStringList{QStringLiteral("/opt/writer/bin/writer"), QStringLiteral("--edit")}));
    const QString copy = command.at(2);
    QVERIFY(copy.startsWith(c.editFolder() + QLatin1Char('/')));
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("notes.txt"));
    QCOMPARE(statusField(c)->text(), WFText("edit.done").arg(QStringLiteral("notes.txt")));
    // What the application saves goes back as from Edit.
    QVERIFY(writeInPlace(copy, "new notes"));
    QTRY_COMPARE(uploads(h).size(), 1);
    QVERIFY(settled(h));
    QCOMPARE(h.emu->read_file("/notes.txt").value_or(""), std::string("new notes"));
}

void TestEdit::quitWithAnUnsentChangeAsks_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("ended");
    QTest::newRow("upload and quit") << WFText("quit.upload") << true << true;
    QTest::newRow("quit without uploading") << WFText("quit.discard") << false << true;
    QTest::newRow("cancel") << WFText("button.cancel") << false << false;
}

void TestEdit::quitWithAnUnsentChangeAsks() {
    QFETCH(QString, answer);
    QFETCH(bool, uploaded);
    QFETCH(bool, ended);
    Harness h;
    const QString copy = editWithAnUnsentChange(h);
    QVERIFY(!copy.isEmpty());
    WFController &c = *h.controller;
    QCOMPARE(c.unsentEdits(), QStringList{QStringLiteral("a.txt")});
    const std::string opened = revAt(h, "/a.txt");
    int asked = 0;
    answerWhenShown("editQuitAlert", answer, &asked);
    c.perform(WFAction::Quit);
    QCOMPARE(asked, 1);
    if (uploaded) {
        // The program ends once the change is at the service.
        QTRY_COMPARE(h.terminations, 1);
        QCOMPARE(uploads(h).size(), 1);
        QCOMPARE(updateOf(uploads(h).first()), QString::fromStdString(opened));
        QCOMPARE(h.emu->read_file("/a.txt").value_or(""), std::string("changed"));
    } else {
        QCOMPARE(h.terminations, ended ? 1 : 0);
        QVERIFY(uploads(h).isEmpty());
        QCOMPARE(h.emu->read_file("/a.txt").value_or(""), std::string("a"));
    }
    // The copies go with the end of the program, and only then.
    QCOMPARE(QFileInfo::exists(copy), !ended);
    QCOMPARE(c.unsentEdits().isEmpty(), ended);
    QVERIFY(!findAlert("quitAlert"));
}

void TestEdit::uploadAndQuitEndsTheProgramAtOneAnswer() {
    Harness h;
    h.realTermination = true;
    const QString copy = editWithAnUnsentChange(h);
    QVERIFY(!copy.isEmpty());
    // Every quit question that comes up is answered and counted.
    int asked = 0;
    QCOMPARE(
        quitToTheEnd(*h.controller,
                     {{"editQuitAlert", WFText("quit.upload")}, {"quitAlert", WFText("quit.stop")}},
                     &asked),
        0);
    QCOMPARE(asked, 1);
    QCOMPARE(uploads(h).size(), 1);
    QCOMPARE(h.emu->read_file("/a.txt").value_or(""), std::string("changed"));
    QVERIFY(!QFileInfo::exists(copy));
}

void TestEdit::disconnectWithAnUnsentChangeAsks() {
    Harness h;
    QVERIFY(!editWithAnUnsentChange(h).isEmpty());
    WFController &c = *h.controller;
    c.perform(WFAction::ToggleConnection);
    QMessageBox *box = findAlert("logoutAlert");
    QVERIFY(box);
    QCOMPARE(box->informativeText(), WFText("logout.edits.info").arg(QStringLiteral("a.txt")));
    QVERIFY(clickButton(box, WFText("logout.upload")));
    // Signed out once the change is at the service; the copies go then.
    QTRY_VERIFY(!c.isConnected());
    QCOMPARE(uploads(h).size(), 1);
    QCOMPARE(h.emu->read_file("/a.txt").value_or(""), std::string("changed"));
    QVERIFY(!QFileInfo::exists(c.editFolder()));
    QVERIFY(c.unsentEdits().isEmpty());
}

QTEST_MAIN(TestEdit)
#include "tst_edit.moc"
