// The controller against the real worker and an emulator: launch, navigation,
// listings, status lines, the quit flow and the commands, driven through the
// real widgets offscreen.
#include "tests/ui/window_support.h"

#include "client/dbx.h"
#include "model/WFText.h"
#include "ui/WFDragOut.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <sys/stat.h>

using namespace wfwin;

// The comparison in isErrorColored is exact. QColor keeps 16 bits for a channel, so a red built
// from an 8-bit value near 0.7 would not compare equal to this one.
static const QColor kErrorColor = QColor::fromRgbF(0.7f, 0.0f, 0.0f, 1.0f);

static bool isErrorColored(const QLabel *label) {
    return label->palette().color(QPalette::WindowText) == kErrorColor;
}

// The file closes when f goes out of scope, so its bytes are on disk by the time the caller has
// the path and hands it to an upload.
static QString writeLocal(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    // No path when the file could not be written: the test fails where it
    // uses it.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}

class TestController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void noSavedSessionOpensSheet();
    void goUpFromPhotos();
    void overtakenListingNeverShown();
    void returnOnFolderRow();
    void outcomeAndCountInStatusLine();
    void listingRefusedCredentials();
    void quitDuringTransferAsks();
    void closeBehavesAsQuit();
    void dropsUploadIntoTheRightFolder_data();
    void dropsUploadIntoTheRightFolder();
    void dragWithFolderOffersTheDownload();
    void deleteThreeShowsProgress();
    void failureListShowsEight_data();
    void failureListShowsEight();
    void newFolderTrimsBeepsSelects();
    void failedSignInKeepsSheet();
    void stopDuringDelete();
    void deleteOneAndShortcutVariants();
    void uploadOfNothingDoesNotReload();
    void quitWhileListingEndsAtOnce();
    void listingResultsJudgedByState();
    void listingWhileDisconnectedIsDropped();
    void stopEndsAListing_data();
    void stopEndsAListing();
    void quitShortcutWhileASheetIsUp_data();
    void quitShortcutWhileASheetIsUp();
};

// Passing false to the harness starts it without a session; the controller then has to come to
// rest signed out, with the sign-in sheet open and no error shown.
void TestController::noSavedSessionOpensSheet() {
    Harness h(false);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTRY_COMPARE(statusField(c)->text(), WFText("status.disconnected"));
    QVERIFY(!isErrorColored(statusField(c)));
    QVERIFY(statusField(c)->toolTip().isEmpty());
    QTRY_VERIFY(c.login()->panel() && c.login()->panel()->isVisible());
    QVERIFY(c.sheetAttached());
    QVERIFY(!c.isConnected());
    QVERIFY(!c.isLoading());
    QVERIFY(!pathBar(c)->isConnected());
    // While the sheet is up only quitting is allowed.
    QVERIFY(c.canPerform(WFAction::Quit));
    // Signed out, this command would be allowed; it is the sheet that refuses it, as in the rule
    // table of the command tests.
    QVERIFY(!c.canPerform(WFAction::ToggleConnection));
    QVERIFY(!c.canPerform(WFAction::Refresh));
}

// The root is the empty path, not a slash. The way up from "/Photos/2024" is therefore "/Photos"
// and then an empty string, and the path bar has to agree with the controller at each step.
void TestController::goUpFromPhotos() {
    Harness h;
    h.emu->put_file("/Photos/2024/x.jpg", "x");
    h.emu->put_file("/Photos/y.jpg", "y");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QCOMPARE(c.path(), QString());
    QCOMPARE(pathBar(c)->path(), QString());
    QVERIFY(!c.canPerform(WFAction::GoUp));
    // The rule answers at once, while the menu and toolbar items may take their state from it a
    // little later, hence the waiting checks.
    QTRY_VERIFY(!menuItem(c, "menu.up")->isEnabled());
    QTRY_VERIFY(!toolItem(c, "up")->isEnabled());

    c.loadPath(QStringLiteral("/Photos/2024"));
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Photos/2024"));
    QCOMPARE(pathBar(c)->path(), QStringLiteral("/Photos/2024"));
    QTRY_VERIFY(menuItem(c, "menu.up")->isEnabled());

    // Through the key equivalent, as a user would.
    c.mainWindow()->activateWindow();
    // Qt delivers a window's shortcuts while that window is active, so a key sent earlier could be
    // lost.
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    QTest::keyClick(fileList(c), Qt::Key_Up, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Photos"));
    QCOMPARE(pathBar(c)->path(), QStringLiteral("/Photos"));
    // The row of the folder just left proves that the parent's rows are shown, and not just its
    // path.
    QVERIFY(rowOf(c, QStringLiteral("2024")) >= 0);

    QTest::keyClick(fileList(c), Qt::Key_Up, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QString());
    QCOMPARE(pathBar(c)->path(), QString());
    QVERIFY(rowOf(c, QStringLiteral("Photos")) >= 0);
}

void TestController::overtakenListingNeverShown() {
    Harness h;
    h.emu->put_file("/A/one.txt", "1");
    h.emu->put_file("/B/two.txt", "2");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The next listing (of /A) is held at the service while /B is asked for.
    wfemu::Fault slow = wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::delay);
    slow.ms = 600;
    // The fault is added after launch, so that the listing of the root has passed and the one of
    // /A is the first to meet it.
    const int rule = h.emu->add_fault(slow);
    QStringList shown;
    // The path is noted at each reset of the model. A brief showing of /A would be caught here
    // even if /B had replaced it by the time the test looks.
    connect(fileList(c)->model(), &QAbstractItemModel::modelReset, this,
            [&] { shown.append(c.path()); });
    c.loadPath(QStringLiteral("/A"));
    // /A is held at the service when /B is asked for.
    QTRY_VERIFY(h.emu->fault_hits(rule) == 1);
    // Without the wait above, /A might be given up before it was sent, and the test would not
    // cover an answer that is already on its way.
    c.loadPath(QStringLiteral("/B"));
    // The worker runs in order, so a result for /A would come before /B's.
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/B"));
    QVERIFY(!shown.contains(QStringLiteral("/A")));
    QCOMPARE(rows(c).size(), 1);
    QCOMPARE(rows(c).first().name(), QStringLiteral("two.txt"));
}

void TestController::returnOnFolderRow() {
    Harness h;
    h.emu->put_file("/Docs/inner.txt", "i");
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    WFTableView *t = fileList(c);
    t->setFocus();

    // Return with a file row selected opens the file where it is.
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QTest::keyClick(t, Qt::Key_Return);
    QVERIFY(h.waitIdle());
    // The harness notes the files handed over for opening. One entry and an unchanged path show
    // that Return did not treat the file as a folder.
    QCOMPARE(h.opened.size(), 1);
    QCOMPARE(c.path(), QString());

    // A double click on the header or below the last row does nothing, even
    // with a folder row selected.
    clickRows(c, {rowOf(c, QStringLiteral("Docs"))});
    QHeaderView *header = t->horizontalHeader();
    QTest::mouseDClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(WFColumnKind) + 5, header->height() / 2));
    const QRect last = t->visualRect(t->model()->index(int(rows(c).size()) - 1, WFColumnName));
    // The point is 40 pixels below the bottom edge of the last row, in the empty part of the
    // viewport, where no index lies under the mouse.
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {},
                       QPoint(last.center().x(), last.bottom() + 40));
    // No wait is needed: opening a folder sets the loading state at once, so a listing started by
    // either double click would already show.
    QVERIFY(!c.isLoading());
    QCOMPARE(c.path(), QString());

    // Enter on the folder row opens it.
    clickRows(c, {rowOf(c, QStringLiteral("Docs"))});
    // Qt reports the keypad's Enter and the main Return as different keys, so both are tried.
    QTest::keyClick(t, Qt::Key_Enter);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Docs"));

    // And Return, after going back up.
    c.perform(WFAction::GoUp);
    QVERIFY(h.waitIdle());
    // The row is looked up and selected again because going up has loaded a new listing.
    clickRows(c, {rowOf(c, QStringLiteral("Docs"))});
    QTest::keyClick(t, Qt::Key_Return);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Docs"));

    // The Go menu's open command, by its key equivalent.
    c.perform(WFAction::GoUp);
    QVERIFY(h.waitIdle());
    clickRows(c, {rowOf(c, QStringLiteral("Docs"))});
    c.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    QTest::keyClick(t, Qt::Key_Down, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Docs"));
}

void TestController::outcomeAndCountInStatusLine() {
    Harness h;
    h.emu->put_file("/old.txt", "o");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTemporaryDir local;
    const QStringList files = {writeLocal(local, QStringLiteral("u1.txt"), "1"),
                               writeLocal(local, QStringLiteral("u2.txt"), "22"),
                               writeLocal(local, QStringLiteral("u3.txt"), "333")};
    // The bar and the stop button have to be visible when this call returns, before the event loop
    // has run.
    c.startUpload(files, c.path());
    QVERIFY(progressBar(c)->isVisible());
    QVERIFY(stopButton(c)->isVisible());
    // The queue goes idle before the folder has been listed again, so the test waits for the
    // queue, then for the controller, then for the rows.
    QTRY_VERIFY_WITH_TIMEOUT(!c.transferQueue()->active(), 15000);
    QVERIFY(h.waitIdle());
    QTRY_COMPARE(rows(c).size(), 4);
    // One file was there and three were sent, so the line reads the upload result for 3, then the
    // count of 4.
    const QString expected = QStringLiteral("%1  /  %2")
                                 .arg(WFCountText(QStringLiteral("transfer.upresult"), 3),
                                      WFCountText(QStringLiteral("status.count"), 4));
    QCOMPARE(statusField(c)->text(), expected);
    QVERIFY(!progressBar(c)->isVisible());
    QVERIFY(h.emu->exists("/u2.txt"));

    c.perform(WFAction::Refresh);
    QVERIFY(h.waitIdle());
    // The outcome belongs to the reload that follows the upload; a refresh asked for by the user
    // leaves the count alone.
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("status.count"), 4));
}

void TestController::listingRefusedCredentials() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTRY_COMPARE(toolItem(c, "connect")->text(), WFText("tool.disconnect"));
    // The service now refuses the session. That is handled as a sign-out which clears rows and
    // path bar, unlike the failed listing in listingResultsJudgedByState, which keeps them.
    h.emu->revoke_all();
    c.perform(WFAction::Refresh);
    QVERIFY(h.waitIdle());
    QVERIFY(!c.isConnected());
    QVERIFY(rows(c).isEmpty());
    QCOMPARE(fileList(c)->model()->rowCount(), 0);
    QVERIFY(!pathBar(c)->isConnected());
    QVERIFY(isErrorColored(statusField(c)));
    QVERIFY(!statusField(c)->text().isEmpty());
    QCOMPARE(statusField(c)->toolTip(), statusField(c)->text());
    QCOMPARE(toolItem(c, "connect")->text(), WFText("tool.connect"));
    QTRY_COMPARE(menuItem(c, "menu.connect")->text(), WFText("menu.connect"));
}

void TestController::quitDuringTransferAsks() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTemporaryDir local;
    wfemu::Fault slow = wfemu::Fault::make("/2/files/upload*", wfemu::FaultAction::delay);
    slow.ms = 1500;
    slow.count = -1;
    h.emu->add_fault(slow);
    // The delay of 1500 ms holds the upload at the service, so the transfer is still active when
    // each of the two alerts is answered.
    c.startUpload({writeLocal(local, QStringLiteral("big.bin"), QByteArray(4096, 'x'))}, c.path());
    QVERIFY(c.transferQueue()->active());

    // The alternate button keeps the program and the transfer running.
    answerWhenShown("quitAlert", WFText("button.cancel"));
    // The answer has to be arranged before this call: the checks right after it already expect the
    // decision to be made.
    c.perform(WFAction::Quit);
    QCOMPARE(h.terminations, 0);
    QVERIFY(!c.isQuitting());
    QVERIFY(c.transferQueue()->active());

    // The default button stops the transfer; the program ends when it has
    // stopped, without showing the outcome.
    const QString before = statusField(c)->text();
    answerWhenShown("quitAlert", WFText("quit.stop"));
    c.perform(WFAction::Quit);
    // Quitting is decided here, but the termination is counted later, when the worker has let go
    // of the transfer.
    QVERIFY(c.isQuitting());
    QTRY_COMPARE_WITH_TIMEOUT(h.terminations, 1, 15000);
    QVERIFY(!statusField(c)->text().startsWith(WFText("transfer.cancelled")));
    QVERIFY(!findAlert("failureAlert"));
}

void TestController::closeBehavesAsQuit() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // Nothing running: the program ends at once and the window stays.
    QVERIFY(!c.mainWindow()->close());
    QCOMPARE(h.terminations, 1);
    QVERIFY(c.mainWindow()->isVisible());
    // So do the close command and a termination the system asks for.
    c.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    QTest::keyClick(fileList(c), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(h.terminations, 2);
    QVERIFY(c.mainWindow()->isVisible());
    // A request from the system gets its answer as a return value and is counted as well, which
    // brings the count to 3.
    QCOMPARE(c.terminateRequestedBySystem(), WFTerminateReply::Now);
    QCOMPARE(h.terminations, 3);
    // Set back to a known number, so that the check after the cancelled close can show that
    // nothing was added.
    h.terminations = 1;

    // During a transfer the close button asks as quit does.
    QTemporaryDir local;
    wfemu::Fault slow = wfemu::Fault::make("/2/files/upload*", wfemu::FaultAction::delay);
    slow.ms = 800;
    h.emu->add_fault(slow);
    c.startUpload({writeLocal(local, QStringLiteral("f.txt"), "f")}, c.path());
    answerWhenShown("quitAlert", WFText("button.cancel"));
    c.mainWindow()->close();
    QCOMPARE(h.terminations, 1);
    QVERIFY(c.mainWindow()->isVisible());
    // The upload goes on after the cancel; it is left to finish while the local folder with its
    // source file still exists.
    QVERIFY(h.waitIdle(15000));
}

// An empty folder stands for the root, which is what is shown: a drop goes elsewhere only when it
// lands on a folder row.
void TestController::dropsUploadIntoTheRightFolder_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("folder");
    QTest::newRow("onto a folder row") << QStringLiteral("folder") << QStringLiteral("/Docs");
    QTest::newRow("onto a file row") << QStringLiteral("file") << QString();
    QTest::newRow("between rows") << QStringLiteral("between") << QString();
    QTest::newRow("onto the table") << QStringLiteral("empty") << QString();
}

void TestController::dropsUploadIntoTheRightFolder() {
    QFETCH(QString, where);
    QFETCH(QString, folder);
    Harness h;
    h.emu->put_folder("/Docs");
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/b.txt", "b");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTemporaryDir local;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(writeLocal(local, QStringLiteral("dropped.txt"), "d"))});
    WFTableView *t = fileList(c);
    QPoint pos;
    // Positions come from the row rectangles, so they hold for any row height. "Between" is one
    // pixel below the top edge of b.txt, close to the border with the row above it, and "empty" is
    // 10 pixels above the bottom of the viewport.
    if (where == QLatin1String("folder"))
        pos = t->visualRect(t->model()->index(rowOf(c, QStringLiteral("Docs")), 1)).center();
    else if (where == QLatin1String("file"))
        pos = t->visualRect(t->model()->index(rowOf(c, QStringLiteral("b.txt")), 1)).center();
    else if (where == QLatin1String("between"))
        pos = t->visualRect(t->model()->index(rowOf(c, QStringLiteral("b.txt")), 1)).topLeft() +
              QPoint(30, 1);
    else
        pos = QPoint(30, t->viewport()->height() - 10);
    // Enter, move and drop follow each other as in a real drag, each with the same position and
    // data. They go to the viewport, where an item view receives its drag events, and the first
    // two must be accepted for a drop to be possible.
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t->viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t->viewport(), &drop);
    QVERIFY(c.transferQueue()->active());
    QVERIFY(h.waitIdle(15000));
    // For the root the empty folder gives "/dropped.txt", for the folder row "/Docs/dropped.txt".
    QVERIFY(h.emu->exists((folder + QStringLiteral("/dropped.txt")).toStdString()));
}

void TestController::dragWithFolderOffersTheDownload() {
    Harness h;
    h.emu->put_folder("/Docs");
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // A folder, alone or among files, is promised to a file manager like a
    // file (and moves inside the window by its row token); nothing starts
    // before a drop.
    for (const QList<int> &rows :
         {QList<int>{rowOf(c, QStringLiteral("Docs")), rowOf(c, QStringLiteral("a.txt"))},
          QList<int>{rowOf(c, QStringLiteral("Docs"))}}) {
        // The caller owns the returned data, so each round releases its own.
        std::unique_ptr<QMimeData> data(c.writeRows(rows));
        QVERIFY(data);
        QVERIFY(data->hasFormat(WFRowDragMime));
        QVERIFY(qobject_cast<WFPromiseMimeData *>(data.get()));
        // URLs would claim that local files exist already, but nothing has been downloaded at this
        // point.
        QVERIFY(!data->hasUrls());
    }
    // With no rows there is nothing to drag and the result is null.
    QVERIFY(!c.writeRows({}));
    QVERIFY(!c.transferQueue()->active());
}

void TestController::deleteThreeShowsProgress() {
    Harness h;
    for (const char *n : {"/d1.txt", "/d2.txt", "/d3.txt", "/keep.txt"})
        h.emu->put_file(n, n);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The first three rows are d1 to d3; keep.txt is the one left for the count at the end.
    clickRows(c, {0, 1, 2});
    QList<QPair<int, QString>> steps;
    // Changes made while the bar is hidden, such as a reset, are left out. The text is read at the
    // moment the value changes, so the controller has to set the status line before the bar for
    // the pairs below to match.
    connect(progressBar(c), &QProgressBar::valueChanged, this, [&](int v) {
        if (progressBar(c)->isVisible())
            steps.append({v, statusField(c)->text()});
    });
    fileList(c)->setFocus();
    QTest::keyClick(fileList(c), Qt::Key_Backspace, Qt::ControlModifier);
    QMessageBox *box = findAlert("deleteAlert");
    QVERIFY(box);
    QCOMPARE(box->text(),
             WFText("delete.question").arg(WFCountText(QStringLiteral("delete.count.files"), 3)));
    QVERIFY(clickButton(box, WFText("button.delete")));
    // The first step is shown before the worker answers.
    QCOMPARE(statusField(c)->text(), WFText("delete.progress").arg(1).arg(3));
    QCOMPARE(progressBar(c)->value(), 0);
    QVERIFY(c.isDeleting());
    QVERIFY(h.waitIdle(15000));
    // The bar runs in thousandths. After one file of three it stands at 333 and the text names
    // file 2; after two it stands at 666, rounded down, and the text names file 3. The end of the
    // last file adds no step while the bar is visible.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.at(0), qMakePair(333, WFText("delete.progress").arg(2).arg(3)));
    QCOMPARE(steps.at(1), qMakePair(666, WFText("delete.progress").arg(3).arg(3)));
    QVERIFY(!h.emu->exists("/d2.txt"));
    QCOMPARE(
        statusField(c)->text(),
        QStringLiteral("%1  /  %2")
            .arg(WFText("delete.done").arg(WFCountText(QStringLiteral("delete.count.files"), 3)),
                 WFCountText(QStringLiteral("status.count"), 1)));
    QVERIFY(!progressBar(c)->isVisible());
}

// Ten lines go over the limit and leave two for the closing remark; eight fit exactly and must not
// get one.
void TestController::failureListShowsEight_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("ten lines") << 10;
    QTest::newRow("eight lines") << 8;
    QTest::newRow("one line") << 1;
}

void TestController::failureListShowsEight() {
    QFETCH(int, count);
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("file%1.txt: failed").arg(i));
    c.showFailures(lines, QStringLiteral("Title"));
    QMessageBox *box = findAlert("failureAlert");
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->text(), QStringLiteral("Title"));
    // For a list shorter than eight, mid() gives what there is, so the same expression serves the
    // row with one line.
    QString expected = lines.mid(0, 8).join(QLatin1Char('\n'));
    if (count > 8)
        expected += WFText("transfer.more").arg(count - 8);
    QCOMPARE(box->informativeText(), expected);
    QCOMPARE(h.attention, 1);
    // File names are shown as typed, never as markup.
    auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(info);
    QCOMPARE(info->textFormat(), Qt::PlainText);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    box->accept();
    // A tool tip has no text format to set: Qt takes text that looks like markup as rich text. The
    // angle bracket therefore has to arrive escaped.
    c.setStatus(QStringLiteral("<img src=\"x\"><b>bold</b>.txt: failed"), true);
    QVERIFY(statusField(c)->toolTip().contains(QStringLiteral("&lt;img src=")));
    // An empty list opens no alert. The earlier box was accepted above, so findAlert cannot
    // mistake it for a new one.
    c.showFailures({}, QStringLiteral("none"));
    QVERIFY(!findAlert("failureAlert"));
}

void TestController::newFolderTrimsBeepsSelects() {
    Harness h;
    for (const char *n : {"/a.txt", "/b.txt", "/c.txt"})
        h.emu->put_file(n, n);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    QTest::keyClick(fileList(c), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QDialog *sheet = child<QDialog>(c, "folderPanel");
    QVERIFY(sheet && sheet->isVisible());
    QLineEdit *field = child<QLineEdit>(c, "folderField");
    QCOMPARE(field->text(), WFText("folder.default"));
    QCOMPARE(field->selectedText(), WFText("folder.default"));
    auto *create = sheet->findChild<QPushButton *>(QStringLiteral("createButton"));

    // The first name holds a slash, and the second is empty once trimmed. Each one beeps and
    // leaves the sheet open for another try, which makes two beeps.
    for (const QString &bad : {QStringLiteral("a/b"), QStringLiteral("  \n ")}) {
        field->setText(bad);
        QTest::mouseClick(create, Qt::LeftButton);
        QVERIFY(sheet->isVisible());
    }
    QCOMPARE(h.beeps, 2);
    // A refused name must not reach the worker.
    QVERIFY(!c.isLoading());

    // Blanks and the line break at the ends are cut, the blank inside stays: the folder is called
    // "New Stuff".
    field->setText(QStringLiteral("  New Stuff \n"));
    QTest::mouseClick(create, Qt::LeftButton);
    // The sheet closes on the click, before the worker has made the folder.
    QVERIFY(!sheet->isVisible());
    QVERIFY(h.waitIdle());
    QVERIFY(h.emu->exists("/New Stuff"));
    const int row = rowOf(c, QStringLiteral("New Stuff"));
    QVERIFY(row >= 0);
    // Exactly the new row is selected after the reload, so the user can go on with it at once.
    QCOMPARE(fileList(c)->selectedRowNumbers(), QList<int>{row});

    // The sheet opens with the default name selected again.
    c.perform(WFAction::NewFolder);
    // The same dialog object is shown again, so the text typed last time has to be replaced by the
    // default.
    QVERIFY(sheet->isVisible());
    QCOMPARE(field->selectedText(), WFText("folder.default"));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
}

void TestController::failedSignInKeepsSheet() {
    Harness h(false);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTRY_VERIFY(c.login()->panel() && c.login()->panel()->isVisible());
    // The code is handed in as the sheet itself would do it, which tests the answer to a bad code
    // without going through the widgets.
    c.loginPanelSubmitCode(c.login(), QStringLiteral("not-a-code"));
    auto *message = c.login()->panel()->findChild<QLabel *>(QStringLiteral("messageField"));
    QVERIFY(message);
    QTRY_COMPARE_WITH_TIMEOUT(message->text(), WFText("login.badcode"), 10000);
    QVERIFY(c.login()->panel()->isVisible());
    QVERIFY(!c.isConnected());
    QVERIFY(rows(c).isEmpty());

    // The text asks for the code again, and the same sheet takes the right
    // one: typed into its field, it signs in.
    QDialog *sheet = c.login()->panel();
    // The code field is checked for being visible below, and choosing to type the code is what
    // brings it up.
    QTest::mouseClick(sheet->findChild<QRadioButton *>(QStringLiteral("typeRadio")),
                      Qt::LeftButton);
    std::string error;
    // The emulator plays the user's consent and returns the code for this address. The address is
    // read after the failed attempt, so that the code fits the sign-in the sheet is waiting for
    // now.
    const std::string code = h.emu->approve(c.login()->authorizeURL().toStdString(), &error);
    QVERIFY2(!code.empty(), error.c_str());
    auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("codeField"));
    QVERIFY(field && field->isVisible());
    QTest::keyClicks(field, QString::fromStdString(code));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("connectButton")),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(c.isConnected() && !c.isLoading(), 15000);
    QVERIFY(!sheet->isVisible());
}

void TestController::stopDuringDelete() {
    Harness h;
    for (const char *n : {"/s1.txt", "/s2.txt", "/s3.txt"})
        h.emu->put_file(n, n);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    wfemu::Fault slow = wfemu::Fault::make("/2/files/delete_v2", wfemu::FaultAction::delay);
    // The first delete is held for 400 ms, which gives the test time to press stop while its
    // request is under way.
    slow.ms = 400;
    h.emu->add_fault(slow);
    clickRows(c, {0, 1, 2});
    c.perform(WFAction::DeleteFiles);
    QVERIFY(clickButton(findAlert("deleteAlert"), WFText("button.delete")));
    // While the delete runs it can be stopped, but the window takes no refresh.
    QVERIFY(c.canPerform(WFAction::StopTransfer));
    QVERIFY(!c.canPerform(WFAction::Refresh));
    // Stop while the first file's delete is at the service (its answer is
    // held): on a busy machine the click could otherwise come before the
    // worker sent anything.
    QTRY_VERIFY(!h.emu->log_for("/2/files/delete_v2").empty());
    QTest::mouseClick(stopButton(c), Qt::LeftButton);
    // One press is enough: the button and the rule both refuse a second one until the run has
    // ended.
    QVERIFY(!stopButton(c)->isEnabled());
    QVERIFY(!c.canPerform(WFAction::StopTransfer));
    QVERIFY(h.waitIdle(15000));
    // The delete stopped after the first file, with no failure.
    QVERIFY(!h.emu->exists("/s1.txt"));
    QVERIFY(h.emu->exists("/s3.txt"));
    const QString outcome = QStringLiteral("%1 %2").arg(
        WFText("transfer.cancelled"),
        WFText("delete.done").arg(WFCountText(QStringLiteral("delete.count.files"), 1)));
    QCOMPARE(
        statusField(c)->text(),
        QStringLiteral("%1  /  %2").arg(outcome, WFCountText(QStringLiteral("status.count"), 2)));
    QVERIFY(!findAlert("failureAlert"));
}

void TestController::deleteOneAndShortcutVariants() {
    Harness h;
    h.emu->put_file("/one.txt", "1");
    h.emu->put_file("/two.txt", "2");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    WFTableView *t = fileList(c);
    clickRows(c, {0});
    t->setFocus();
    // Ctrl+Shift+Backspace is not the table's.
    QTest::keyClick(t, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    // A missing alert is the sign here, because the right shortcut opens the question at once, as
    // the next key shows.
    QVERIFY(!findAlert("deleteAlert"));
    QTest::keyClick(t, Qt::Key_Delete, Qt::ControlModifier);
    QMessageBox *box = findAlert("deleteAlert");
    QVERIFY(box);
    // A single file is asked about by name; the question with a count, as in
    // deleteThreeShowsProgress, is for several.
    QCOMPARE(box->text(), WFText("delete.title.one").arg(QStringLiteral("one.txt")));
    // Cancel is the default answer.
    QCOMPARE(box->defaultButton()->text(), WFText("button.cancel"));
    QVERIFY(clickButton(box, WFText("button.delete")));
    QCOMPARE(statusField(c)->text(), WFText("delete.progress.one"));
    QVERIFY(h.waitIdle());
    QVERIFY(!h.emu->exists("/one.txt"));
    // The row that moves into the place of the deleted one must not inherit the selection, or a
    // second delete could hit it.
    QVERIFY(fileList(c)->selectedRowNumbers().isEmpty());
}

void TestController::uploadOfNothingDoesNotReload() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTemporaryDir local;
    // A named pipe is no file to upload: it fails on its own.
    const QString pipe = local.filePath(QStringLiteral("pipe"));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The number changes when a listing is asked for. Finding it unchanged after the upload shows
    // that no reload took place, which the rows alone could not tell.
    const int generation = c.backgroundWorker()->listGeneration();
    c.startUpload({pipe}, c.path());
    QVERIFY(h.waitIdle(15000));
    QCOMPARE(c.backgroundWorker()->listGeneration(), generation);
    // The result counts zero files and stands without the folder count, since no listing followed.
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("transfer.upresult"), 0));
    QMessageBox *box = findAlert("failureAlert");
    QVERIFY(box);
    QCOMPARE(box->text(), WFText("transfer.failed"));
    // A failure line starts with the name of the file it is about.
    QVERIFY2(box->informativeText().startsWith(QStringLiteral("pipe: ")),
             qPrintable(box->informativeText()));
    // Closed here, so that the search for an alert at the end cannot find this one.
    QVERIFY(clickButton(box, box->buttons().first()->text()));

    // An empty folder is made, and the folder shown lists it.
    QVERIFY(QDir(local.path()).mkdir(QStringLiteral("Empty")));
    c.startUpload({local.filePath(QStringLiteral("Empty"))}, c.path());
    QVERIFY(h.waitIdle(15000));
    // The pipe was not uploaded and the root was empty, so the new folder is the first row.
    QTRY_COMPARE(rowOf(c, QStringLiteral("Empty")), 0);
    QVERIFY(rows(c).first().isFolder());
    QVERIFY(!findAlert("failureAlert"));
}

void TestController::quitWhileListingEndsAtOnce() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The service never answers the listing: the program must still end at
    // once, not after libcurl's stall limit and the retries.
    h.emu->add_fault(wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::stall));
    c.perform(WFAction::Refresh);
    QVERIFY(c.isLoading());
    // The launch made the first request and the refresh the second. Waiting for both makes sure
    // that quitting meets a request already held at the service.
    QTRY_VERIFY(h.emu->log_for("/2/files/list_folder").size() == 2);
    c.perform(WFAction::Quit);
    // A listing changes nothing that could be left half done, so quitting asks no question and
    // does not wait for the answer.
    QCOMPARE(h.terminations, 1);
    QVERIFY(!findAlert("quitAlert"));
    // What the process does after the event loop ends: the controller goes,
    // and with it the worker. Generous for a slow machine; the stall limit is 60 s.
    QElapsedTimer t;
    t.start();
    // Destroying the controller takes the worker with it, so the time measured includes giving up
    // the stalled request.
    h.controller.reset();
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
}

void TestController::listingResultsJudgedByState() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/b.txt", "b");
    QVERIFY(h.launch());
    WFController &c = *h.controller;

    // A failed listing keeps the rows and the path, and shows the failure.
    c.loadPath(QStringLiteral("/missing"));
    // An unknown folder is a failure of this one request: the session stays, and so does the root
    // with its two rows.
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QString());
    QCOMPARE(rows(c).size(), 2);
    QVERIFY(c.isConnected());
    QVERIFY(isErrorColored(statusField(c)));

    // Counts are shown only while a listing runs.
    wfemu::Fault slow = wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::delay);
    slow.ms = 400;
    h.emu->add_fault(slow);
    c.perform(WFAction::Refresh);
    QVERIFY(c.isLoading());
    // Called directly, as the worker would report its progress, so the number shown does not
    // depend on a folder of that size.
    c.workerListCount(500);
    QCOMPARE(statusField(c)->text(), WFText("status.loadingcount").arg(500));
    QVERIFY(h.waitIdle());
    const QString idle = statusField(c)->text();
    QCOMPARE(idle, WFCountText(QStringLiteral("status.count"), 2));
    // A report that comes in after the listing has ended must not overwrite the final count.
    c.workerListCount(1000);
    QCOMPARE(statusField(c)->text(), idle);
}

void TestController::listingWhileDisconnectedIsDropped() {
    Harness h(false);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The session's answer has not run yet: starting, loading, not connected.
    QVERIFY(c.isLoading());
    QVERIFY(!c.isConnected());
    // A listing made by hand, with just a path, stands for a result that arrives without a
    // connection.
    WFListing late;
    late.path = QStringLiteral("/elsewhere");
    c.workerDidList(late);
    // Nothing changes, not even the loading state.
    QVERIFY(c.isLoading());
    QCOMPARE(c.path(), QString());
    QVERIFY(!pathBar(c)->isConnected());
    // The session's own answer ends the loading state, so the dropped listing has not taken its
    // place.
    QTRY_VERIFY(!c.isLoading());
}

void TestController::stopEndsAListing_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Ctrl+.") << false;
    QTest::newRow("stop button") << true;
}

void TestController::stopEndsAListing() {
    QFETCH(bool, byButton);
    Harness h;
    h.emu->put_file("/a.txt", "a");
    // More than one page, so that the listing also has a page to stop at.
    for (int i = 0; i < 600; ++i)
        h.emu->put_file("/Big/f" + std::to_string(i) + ".txt", "b");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The star also covers the request for further pages, so the listing is slow on each page and
    // not just on the first.
    wfemu::Fault slow = wfemu::Fault::make("/2/files/list_folder*", wfemu::FaultAction::delay);
    slow.ms = 3000;
    // With -1 the delay does not wear off after one request; it stays until remove_fault takes it
    // away.
    slow.count = -1;
    const int rule = h.emu->add_fault(slow);
    bool bigShown = false;
    // The flag stays set once a row from /Big has been shown, so a result slipping in at any time
    // before the end is noticed.
    connect(fileList(c)->model(), &QAbstractItemModel::modelReset, this, [&] {
        for (const WFEntry &e : rows(c))
            bigShown = bigShown || e.path().startsWith(QLatin1String("/Big/"));
    });
    c.loadPath(QStringLiteral("/Big"));
    QVERIFY(c.isLoading());
    // The menu command can stop the listing from the start; the button in the window follows after
    // a while.
    QVERIFY(menuItem(c, "menu.stop")->isEnabled());
    if (byButton) {
        // Shown once the listing takes a while, without the progress bar.
        QVERIFY(!stopButton(c)->isVisible());
        QTRY_VERIFY(stopButton(c)->isVisible());
        QVERIFY(stopButton(c)->isEnabled());
        QVERIFY(!progressBar(c)->isVisible());
        QTest::mouseClick(stopButton(c), Qt::LeftButton);
    } else {
        c.mainWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
        QTest::keyClick(fileList(c), Qt::Key_Period, Qt::ControlModifier);
    }
    // Loading ends at once; the rows and the path shown before stay.
    QVERIFY(!c.isLoading());
    QVERIFY(!child<WFSpinner>(c, "spinner")->isSpinning());
    QCOMPARE(statusField(c)->text(), WFText("status.stopped"));
    QVERIFY(!isErrorColored(statusField(c)));
    QCOMPARE(c.path(), QString());
    QCOMPARE(pathBar(c)->path(), QString());
    QCOMPARE(rows(c).size(), 2); // a.txt and Big
    QVERIFY(!stopButton(c)->isVisible());
    QVERIFY(!menuItem(c, "menu.stop")->isEnabled());
    QVERIFY(!c.canPerform(WFAction::StopTransfer));

    // The listing ends without a result: an upload queued behind it finishes
    // after it, and the reload that follows shows the folder of before.
    h.emu->remove_fault(rule);
    QTemporaryDir local;
    c.startUpload({writeLocal(local, QStringLiteral("up.txt"), "u")}, c.path());
    // The worker handles its tasks in order, so once the upload has finished the stopped listing
    // is over, and a late result would have shown by now.
    QVERIFY(h.waitIdle(20000));
    QVERIFY(!bigShown);
    QCOMPARE(c.path(), QString());
    // The rows are a.txt, Big and the uploaded up.txt.
    QCOMPARE(rows(c).size(), 3);
}

void TestController::quitShortcutWhileASheetIsUp_data() {
    QTest::addColumn<bool>("signIn");
    QTest::newRow("sign-in sheet at the first start") << true;
    QTest::newRow("new-folder sheet") << false;
}

void TestController::quitShortcutWhileASheetIsUp() {
    QFETCH(bool, signIn);
    // The sign-in sheet needs a start without a session, the new-folder sheet one with a session,
    // hence the negation.
    Harness h(!signIn);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QDialog *sheet = nullptr;
    if (signIn) {
        QTRY_VERIFY(c.login()->panel() && c.login()->panel()->isVisible());
        sheet = c.login()->panel();
    } else {
        c.perform(WFAction::NewFolder);
        sheet = child<QDialog>(c, "folderPanel");
    }
    QVERIFY(sheet && sheet->isVisible());
    // As on a desktop, the sheet has the focus (qWaitForWindowActive would
    // also accept its parent being active).
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(sheet));
    // The key goes to the widget that has the focus inside the sheet, or to the sheet itself if
    // none has. The shortcut has to work from there, while the sheet is in front of the main
    // window and its menus.
    QWidget *focus = sheet->focusWidget() ? sheet->focusWidget() : sheet;
    QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
    // The quit command ends the sheet, then the program.
    QCOMPARE(h.terminations, 1);
    QVERIFY(!sheet->isVisible());
}

QTEST_MAIN(TestController)
#include "tst_controller.moc"
