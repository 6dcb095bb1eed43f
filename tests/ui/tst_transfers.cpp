// Transfers beside browsing, with the real window against the emulator: a
// tree of three levels down and up again, browsing and a new folder while a
// transfer runs, the transfers panel (Stop and Retry of one row, opening a
// finished download's folder, shown when a transfer starts and toggled from
// the Window menu), Apply to all, a rate limit holding every lane, a token
// expiring under parallel lanes, a delete that waits for the transfer of its
// file, signing out and quitting during parallel transfers, the desktop
// notification and the lane count.
#include "tests/support/held_waits.h"
#include "tests/ui/local_files.h"
#include "tests/ui/window_support.h"

#include "client/dbx.h"
#include "client/dbx_testing.h"
#include "model/WFText.h"
#include "ui/WFPreferencesDialog.h"
#include "ui/WFTable.h"
#include "ui/WFTransferPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QHeaderView>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolBar>

using namespace wfwin;

namespace {

// A tree as relative paths: folders map to "/", files to their bytes.
using Tree = QMap<QString, QByteArray>;

Tree localTree(const QString &root) {
    Tree out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QByteArray bytes = "/";
        if (!it.fileInfo().isDir()) {
            QFile f(p);
            bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
        }
        out.insert(QDir(root).relativeFilePath(p), bytes);
    }
    return out;
}

Tree remoteTree(const wfemu::Emulator &emu, const std::string &root) {
    Tree out;
    for (const wfemu::Metadata &m : emu.list(root, true)) {
        const QString path = QString::fromStdString(m.path_display);
        const QString rel = path.mid(int(root.size()) + 1);
        if (rel.isEmpty())
            continue;
        out.insert(rel, m.folder ? QByteArray("/")
                                 : QByteArray::fromStdString(
                                       emu.read_file(m.path_display).value_or("unreadable")));
    }
    return out;
}

// Confirms the folder chooser `name` with `folder` chosen, as the OK button does.
bool chooseFolder(WFController &c, const char *name, const QString &folder) {
    auto *chooser = c.mainWindow()->findChild<QFileDialog *>(QLatin1String(name));
    if (!chooser || !chooser->isVisible())
        return false;
    chooser->setDirectory(QFileInfo(folder).absolutePath());
    chooser->selectFile(folder);
    static_cast<QDialog *>(chooser)->accept();
    return true;
}

QTableView *panelTable(const WFController &c) {
    return child<QTableView>(c, "transferTable");
}

WFTransferListModel *panelModel(const WFController &c) {
    return c.transferQueue()->model();
}

const WFTransferRecord *panelRow(const WFController &c, const QString &name) {
    const WFTransferListModel *model = panelModel(c);
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->rowAt(i)->name == name)
            return model->rowAt(i);
    return nullptr;
}

WFTransferState stateOf(const WFController &c, const QString &name) {
    const WFTransferRecord *r = panelRow(c, name);
    return r ? r->state : WFTransferState(-1);
}

QRect panelRect(const WFController &c, const QString &name) {
    // The table shows the rows in its own order: found there by id.
    const WFTransferId id = panelRow(c, name)->id;
    const QAbstractItemModel *shown = panelTable(c)->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        const QModelIndex index = shown->index(row, WFTransferColumnName);
        if (index.data(WFTransferListModel::IdRole).value<quint64>() == id)
            return panelTable(c)->visualRect(index);
    }
    return QRect();
}

void clickPanelRow(const WFController &c, const QString &name) {
    QTest::mouseClick(panelTable(c)->viewport(), Qt::LeftButton, {}, panelRect(c, name).center());
}

// Holds every download of the service for `ms` before it answers.
void delayDownloads(wfemu::Emulator &emu, int ms) {
    wfemu::Fault slow = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::delay);
    slow.ms = ms;
    slow.count = -1;
    emu.add_fault(slow);
}

// Downloads every row of the folder shown into the test's folder "down"
// through the Download command, on a network slow enough that they stay
// under way; the folder, once each has its temporary file there (empty
// when that did not happen).
QString downloadAllSlowly(Harness &h) {
    WFController &c = *h.controller;
    h.emu->set_network({0, 64});
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QList<int> all;
    for (int i = 0; i < rows(c).size(); ++i)
        all << i;
    clickRows(c, all);
    c.perform(WFAction::DownloadFiles);
    if (!QDir().mkpath(down) || !chooseFolder(c, "downloadPanel", down) ||
        !QTest::qWaitFor([&] { return partFiles(down) == int(all.size()); }, 30000))
        return QString();
    return down;
}

} // namespace

class TestTransfers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void treeOfThreeLevelsDownAndUp();
    void browsingAndANewFolderWhileATransferRuns();
    void stopAndRetryOneRowInThePanel();
    void panelShowsOnTransferAndTogglesFromTheWindowMenu();
    void applyToAllInTheWindow();
    void rateLimitPausesEveryLane();
    void tokenExpiringUnderParallelLanes();
    void deleteWaitsForTheTransferOfItsFile();
    void signingOutStopsTheLanes();
    void disconnectQuestionSaysTransfersStop();
    void quittingDuringParallelTransfers();
    void notificationOnlyWhenTheWindowIsNotActive();
    void laneCountFromTheSettingsAndThePreferences();
    // Runs the application's event loop to its end: last.
    void quittingEndsTheProgramAtOneAnswer();
};

void TestTransfers::treeOfThreeLevelsDownAndUp() {
    Harness h;
    h.emu->put_file("/Tree/top.txt", "top");
    h.emu->put_file("/Tree/L1/one.bin", std::string(70000, '1'));
    h.emu->put_file("/Tree/L1/.hidden", "h");
    h.emu->put_file("/Tree/L1/L2/two.txt", "two");
    h.emu->put_file("/Tree/L1/L2/L3/three.txt", "three");
    h.emu->put_file("/Tree/L1/L2/L3/empty.txt", "");
    h.emu->put_folder("/Tree/Empty");
    h.emu->put_folder("/Tree/L1/L2/EmptyDeep");
    h.emu->put_folder("/Copy");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    const Tree expected = remoteTree(*h.emu, "/Tree");
    QCOMPARE(expected.size(), 11);

    // Down: the folder row, the Download command, the chooser.
    clickRows(c, {rowOf(c, QStringLiteral("Tree"))});
    QVERIFY(c.canPerform(WFAction::DownloadFiles));
    c.perform(WFAction::DownloadFiles);
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QVERIFY(c.transferQueue()->active());
    QVERIFY(h.waitIdle(60000));
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("transfer.downresult"), 6));
    QVERIFY(!findAlert("failureAlert"));
    QCOMPARE(localTree(down + QStringLiteral("/Tree")), expected);
    QCOMPARE(partFiles(down), 0);

    // Up again into /Copy, through Upload Folder.
    clickRows(c, {rowOf(c, QStringLiteral("Copy"))});
    c.perform(WFAction::OpenSelection);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Copy"));
    c.perform(WFAction::UploadFolder);
    QVERIFY(chooseFolder(c, "uploadFolderPanel", down + QStringLiteral("/Tree")));
    QVERIFY(h.waitIdle(60000));
    QVERIFY(!findAlert("failureAlert"));
    QCOMPARE(remoteTree(*h.emu, "/Copy/Tree"), expected);
    // The folder shown lists what came up, with the outcome.
    QTRY_COMPARE(rowOf(c, QStringLiteral("Tree")), 0);
    QVERIFY(statusField(c)->text().startsWith(WFCountText(QStringLiteral("transfer.upresult"), 6)));
}

void TestTransfers::browsingAndANewFolderWhileATransferRuns() {
    Harness h;
    h.emu->put_file("/big.bin", std::string(4096, 'b'));
    h.emu->put_file("/Docs/inside.txt", "i");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The download is held at the service while the user goes on.
    delayDownloads(*h.emu, 4000);
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    clickRows(c, {rowOf(c, QStringLiteral("big.bin"))});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QVERIFY(c.transferQueue()->active());
    // The panel has come up below the table: let the window settle first.
    QTRY_VERIFY(child<QDockWidget>(c, "transferDock")->isVisible());
    QApplication::processEvents();

    // Open a folder with a double click, make a folder there, go up.
    WFTableView *t = fileList(c);
    const QRect docs = t->visualRect(t->model()->index(rowOf(c, QStringLiteral("Docs")), 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, docs.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, docs.center());
    QTRY_COMPARE(c.path(), QStringLiteral("/Docs"));
    QTRY_VERIFY(!c.isLoading());
    QVERIFY(c.transferQueue()->active());
    // The listing's end leaves the transfers' controls in place.
    QVERIFY(stopButton(c)->isVisible() && stopButton(c)->isEnabled());
    QVERIFY(progressBar(c)->isVisible());
    QVERIFY(menuItem(c, "menu.newfolder")->isEnabled());
    c.perform(WFAction::NewFolder);
    child<QLineEdit>(c, "folderField")->setText(QStringLiteral("Made meanwhile"));
    QTest::mouseClick(
        child<QDialog>(c, "folderPanel")->findChild<QPushButton *>(QStringLiteral("createButton")),
        Qt::LeftButton);
    QTRY_VERIFY(!c.isLoading() && rowOf(c, QStringLiteral("Made meanwhile")) >= 0);
    QVERIFY(h.emu->exists("/Docs/Made meanwhile"));
    QVERIFY(c.transferQueue()->active());
    // While it runs the status line shows the totals after the message.
    QVERIFY2(statusField(c)->text().startsWith(WFCountText(QStringLiteral("status.count"), 2) +
                                               QStringLiteral("  /  ") +
                                               WFText("panel.files.one").arg(0)),
             qPrintable(statusField(c)->text()));
    // More can be queued meanwhile: a second batch beside the first.
    c.startUpload({[&] {
                      const QString p = h.dir.filePath(QStringLiteral("meanwhile.txt"));
                      writeLocal(p, "m");
                      return p;
                  }()},
                  c.path());
    QTRY_VERIFY_WITH_TIMEOUT(h.emu->exists("/Docs/meanwhile.txt"), 15000);
    QVERIFY(c.transferQueue()->active()); // the download is still held
    QTest::mouseClick(mainToolbar(c)->widgetForAction(toolItem(c, "up")), Qt::LeftButton);
    QTRY_COMPARE(c.path(), QString());
    QCOMPARE(rowOf(c, QStringLiteral("Docs")), 0); // the folder left is selected
    QVERIFY(c.transferQueue()->active());
    QVERIFY(h.waitIdle(30000));
    QCOMPARE(QFile(down + QStringLiteral("/big.bin")).size(), 4096);
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("transfer.downresult"), 1));
}

void TestTransfers::stopAndRetryOneRowInThePanel() {
    Harness h;
    h.emu->put_file("/slow.txt", "slow");
    h.emu->put_file("/quick.txt", "quick");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The first download hangs at the service until the client leaves.
    h.emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    clickRows(c, {rowOf(c, QStringLiteral("quick.txt")), rowOf(c, QStringLiteral("slow.txt"))});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QTRY_VERIFY(panelTable(c) && panelTable(c)->isVisible());
    // Which of the two the stall holds is up to the lanes: the one still running.
    QTRY_COMPARE_WITH_TIMEOUT(
        panelModel(c)->rowCount() == 2 &&
            (stateOf(c, QStringLiteral("slow.txt")) == WFTransferState::Done ||
             stateOf(c, QStringLiteral("quick.txt")) == WFTransferState::Done),
        true, 30000);
    const QString held = stateOf(c, QStringLiteral("slow.txt")) == WFTransferState::Done
                             ? QStringLiteral("quick.txt")
                             : QStringLiteral("slow.txt");
    QCOMPARE(stateOf(c, held), WFTransferState::Running);
    auto *stop = child<QPushButton>(c, "transferStop");
    auto *retry = child<QPushButton>(c, "transferRetry");
    clickPanelRow(c, held);
    QVERIFY(stop->isEnabled());
    QVERIFY(!retry->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(h.waitIdle(15000));
    QCOMPARE(stateOf(c, held), WFTransferState::Stopped);
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("transfer.downresult"), 1));
    QVERIFY(!QFile::exists(down + QLatin1Char('/') + held));
    QCOMPARE(partFiles(down), 0);

    QTRY_VERIFY(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(c.transferQueue()->active());
    QVERIFY(h.waitIdle(15000));
    QCOMPARE(stateOf(c, held), WFTransferState::Done);
    QCOMPARE(QFile(down + QLatin1Char('/') + held).size(),
             held == QLatin1String("slow.txt") ? 4 : 5);
    // A finished download shows in its folder on a double click.
    QTest::mouseDClick(panelTable(c)->viewport(), Qt::LeftButton, {}, panelRect(c, held).center());
    QCOMPARE(h.shownInFolder, QList<QStringList>{{down + QLatin1Char('/') + held}});
    QVERIFY(h.opened.isEmpty());
    // Clear Finished empties the panel.
    QTest::mouseClick(child<QPushButton>(c, "transferClear"), Qt::LeftButton);
    QCOMPARE(panelModel(c)->rowCount(), 0);
}

void TestTransfers::panelShowsOnTransferAndTogglesFromTheWindowMenu() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    auto *dock = child<QDockWidget>(c, "transferDock");
    QVERIFY(dock);
    QVERIFY(!dock->isVisible());
    QAction *toggle = menuItem(c, "menu.transfers");
    QVERIFY(toggle);
    QCOMPARE(toggle->text(), WFText("menu.transfers"));
    QVERIFY(child<QMenu>(c, "menu.window")->actions().contains(toggle));
    toggle->trigger();
    QTRY_VERIFY(dock->isVisible());
    toggle->trigger();
    QTRY_VERIFY(!dock->isVisible());
    const QString file = h.dir.filePath(QStringLiteral("up.txt"));
    QVERIFY(writeLocal(file, "up"));
    c.startUpload({file}, c.path());
    QTRY_VERIFY(dock->isVisible());
    QVERIFY(toggle->isChecked());
    QVERIFY(h.waitIdle(15000));
    QCOMPARE(stateOf(c, QStringLiteral("up.txt")), WFTransferState::Done);
    // At the window's narrowest the state column is still in view: no
    // horizontal scroll bar.
    c.mainWindow()->resize(c.mainWindow()->minimumSize());
    QTableView *t = panelTable(c);
    QTRY_COMPARE(c.mainWindow()->width(), c.mainWindow()->minimumWidth());
    QTRY_VERIFY(t->viewport()->width() < 500);
    QHeaderView *header = t->horizontalHeader();
    QTRY_VERIFY(header->sectionViewportPosition(WFTransferColumnState) +
                    header->sectionSize(WFTransferColumnState) <=
                t->viewport()->width());
    QCOMPARE(t->horizontalScrollBar()->maximum(), 0);
    QVERIFY(header->sectionSize(WFTransferColumnState) >
            t->fontMetrics().horizontalAdvance(WFTimeLeftText(59 * 60)));
}

void TestTransfers::applyToAllInTheWindow() {
    Harness h;
    h.emu->put_file("/r1.txt", "old");
    h.emu->put_file("/r2.txt", "old");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QStringList files;
    for (const char *n : {"r1.txt", "r2.txt", "r3.txt"}) {
        files << h.dir.filePath(QLatin1String(n));
        QVERIFY(writeLocal(files.last(), "new"));
    }
    // One lane: the files go in order, so the question is about r1.txt, and
    // r2.txt's name is found taken while it is up (the answer then holds for
    // the file that waits; one that comes later is tst_transfer's).
    c.setLaneCount(1);
    c.startUpload(files, c.path());
    QTRY_VERIFY_WITH_TIMEOUT(c.transferQueue()->existsQuestion(), 30000);
    QMessageBox *box = c.transferQueue()->existsQuestion();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), WFText("exists.title").arg(QStringLiteral("r1.txt")));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(c, QStringLiteral("r2.txt")), WFTransferState::Asking, 30000);
    // Both sides: the file here and the one in the way at the service.
    const QString info = box->informativeText();
    const auto there = h.emu->metadata("/r1.txt");
    QVERIFY(there);
    const QByteArray when = QByteArray::fromStdString(there->server_modified);
    WFEntryRecord rec;
    rec.name = "r1.txt";
    rec.serverModified = when.constData();
    const QDateTime modified = WFEntry::fromRecord(rec).modified();
    QVERIFY2(
        info.contains(WFText("exists.remote")
                          .arg(WFText("size.bytes").arg(3),
                               QLocale().toString(modified.toLocalTime(), QLocale::ShortFormat))),
        qPrintable(info));
    QVERIFY2(info.contains(WFText("exists.local")
                               .arg(WFText("size.bytes").arg(3),
                                    QLocale().toString(QFileInfo(files.first()).lastModified(),
                                                       QLocale::ShortFormat))),
             qPrintable(info));
    // While the question is up every other command waits.
    QVERIFY(!c.canPerform(WFAction::Refresh));
    auto *all = box->findChild<QCheckBox *>(QStringLiteral("applyAll"));
    QVERIFY(all);
    QTest::mouseClick(all, Qt::LeftButton);
    QVERIFY(all->isChecked());
    QVERIFY(clickButton(box, WFText("exists.replace")));
    QVERIFY(h.waitIdle(30000));
    QCOMPARE(h.attention, 1); // one question for the batch
    for (const char *n : {"/r1.txt", "/r2.txt", "/r3.txt"})
        QCOMPARE(h.emu->read_file(n).value_or(""), std::string("new"));
    QCOMPARE(h.emu->list("").size(), size_t(3));
    QTRY_COMPARE(rows(c).size(), 3);
}

void TestTransfers::rateLimitPausesEveryLane() {
    Harness h;
    for (const char *n : {"/r1.txt", "/r2.txt", "/r3.txt"})
        h.emu->put_file(n, n);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The service's clock for the gate, and its waits held until let go.
    DbxTestClock clock;
    DbxSleepRecorder sleeps;
    wftest::HeldWaits held(sleeps);
    h.emu->add_fault(wfemu::Fault::rate_limit("/2/files/download", 30));
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    const auto waitsForTheService = [&c](const char *name) {
        const WFTransferRecord *r = panelRow(c, QLatin1String(name));
        return r && r->state == WFTransferState::Waiting && r->retrySeconds == 30 &&
               r->reason == WFText("panel.wait.ratelimit");
    };
    // The first file is refused with a wait of 30 s. (Requests already on
    // their way when the answer comes go on, so the others are queued after
    // it, while it waits.)
    clickRows(c, {rowOf(c, QStringLiteral("r1.txt"))});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QTRY_VERIFY_WITH_TIMEOUT(waitsForTheService("r1.txt"), 15000);
    // The window goes on meanwhile: two more files queued on the free lanes
    // are held at the gate without asking the service, and show it.
    QVERIFY(c.canPerform(WFAction::NewFolder));
    QVERIFY(c.canPerform(WFAction::DownloadFiles));
    clickRows(c, {rowOf(c, QStringLiteral("r2.txt")), rowOf(c, QStringLiteral("r3.txt"))});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QTRY_VERIFY_WITH_TIMEOUT(waitsForTheService("r2.txt") && waitsForTheService("r3.txt"), 15000);
    const WFTransferRecord *r2 = panelRow(c, QStringLiteral("r2.txt"));
    const int at = panelModel(c)->rowOfId(r2->id);
    QCOMPARE(
        panelModel(c)->data(panelModel(c)->index(at, WFTransferColumnState)).toString(),
        WFText("panel.state.retrywhy").arg(WFTimeLeftText(30), WFText("panel.wait.ratelimit")));
    QCOMPARE(h.emu->log_for("/2/files/download").size(), size_t(1));

    clock.advance(30);
    held.release();
    QVERIFY(h.waitIdle(30000));
    QVERIFY(!findAlert("failureAlert"));
    QCOMPARE(h.emu->log_for("/2/files/download").size(), size_t(4));
    for (const char *n : {"r1.txt", "r2.txt", "r3.txt"}) {
        QCOMPARE(stateOf(c, QLatin1String(n)), WFTransferState::Done);
        QFile f(QDir(down).filePath(QLatin1String(n)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("/") + n);
    }
}

void TestTransfers::tokenExpiringUnderParallelLanes() {
    Harness h;
    for (int i = 0; i < 6; ++i)
        h.emu->put_file("/f" + std::to_string(i) + ".txt", std::string(1000 + i, 'x'));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    delayDownloads(*h.emu, 300);
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    clickRows(c, {0, 1, 2});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    // Once the lanes are under way every access token runs out; the files
    // queued next go out only after that, however late this thread is. Each
    // lane gets a new token for itself and the files go on.
    QTRY_VERIFY_WITH_TIMEOUT(!h.emu->log_for("/2/files/download").empty(), 15000);
    h.emu->clear_log();
    h.emu->expire_access_tokens();
    clickRows(c, {3, 4, 5});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QVERIFY(h.waitIdle(60000));
    QVERIFY(c.isConnected());
    QVERIFY(!findAlert("failureAlert"));
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(stateOf(c, QStringLiteral("f%1.txt").arg(i)), WFTransferState::Done);
        QCOMPARE(QFile(down + QStringLiteral("/f%1.txt").arg(i)).size(), qint64(1000 + i));
    }
    // At most one refresh per lane (3), none for the files that found a fresh token.
    const size_t refreshes = h.emu->log_for("/oauth2/token").size();
    QVERIFY2(refreshes >= 1 && refreshes <= 3, qPrintable(QString::number(refreshes)));
}

void TestTransfers::deleteWaitsForTheTransferOfItsFile() {
    Harness h;
    h.emu->put_file("/held.txt", "h");
    h.emu->put_file("/other.txt", "o");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    h.emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    clickRows(c, {rowOf(c, QStringLiteral("held.txt"))});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(c, QStringLiteral("held.txt")), WFTransferState::Running,
                              15000);
    // The file being downloaded is deleted: the delete waits for it.
    clickRows(c, {rowOf(c, QStringLiteral("held.txt"))});
    c.perform(WFAction::DeleteFiles);
    QVERIFY(clickButton(findAlert("deleteAlert"), WFText("button.delete")));
    QVERIFY(c.isDeleteWaiting());
    QVERIFY(!c.isDeleting());
    QVERIFY(statusField(c)->text().startsWith(WFText("delete.waiting")));
    QVERIFY(!c.canPerform(WFAction::DeleteFiles));
    QVERIFY(c.canPerform(WFAction::Refresh)); // the window stays usable
    QTest::qWait(300);
    QVERIFY(h.emu->log_for("/2/files/delete_v2").empty());
    QVERIFY(h.emu->exists("/held.txt"));
    // Once its transfer has ended (stopped here), the delete runs.
    clickPanelRow(c, QStringLiteral("held.txt"));
    QTest::mouseClick(child<QPushButton>(c, "transferStop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!h.emu->exists("/held.txt"), 15000);
    QVERIFY(h.waitIdle(15000));
    QVERIFY(!c.isDeleteWaiting());
    QVERIFY(h.emu->exists("/other.txt"));
    QTRY_COMPARE(rowOf(c, QStringLiteral("held.txt")), -1);
}

void TestTransfers::signingOutStopsTheLanes() {
    Harness h;
    h.emu->put_file("/a.bin", std::string(1 << 20, 'a'));
    h.emu->put_file("/b.bin", std::string(1 << 20, 'b'));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    h.emu->set_network({0, 64});
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    clickRows(c, {0, 1});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QTRY_COMPARE_WITH_TIMEOUT(partFiles(down), 2, 30000);
    // Signing out is allowed while transfers run, and ends them.
    QVERIFY(c.canPerform(WFAction::ToggleConnection));
    c.perform(WFAction::ToggleConnection);
    QVERIFY(clickButton(findAlert("logoutAlert"), WFText("button.disconnect")));
    // The lanes are gone before the sign-out is even sent.
    QCOMPARE(c.transferQueue()->laneThreadsForTesting(), 0);
    QCOMPARE(partFiles(down), 0);
    h.emu->set_network({});
    QVERIFY(h.waitIdle(15000));
    QVERIFY(!c.isConnected());
    QCOMPARE(stateOf(c, QStringLiteral("a.bin")), WFTransferState::Stopped);
    QCOMPARE(stateOf(c, QStringLiteral("b.bin")), WFTransferState::Stopped);
    QCOMPARE(statusField(c)->text(), WFText("status.disconnected"));
}

void TestTransfers::disconnectQuestionSaysTransfersStop() {
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    // The upload hangs at the service until the client leaves.
    h.emu->add_fault(wfemu::Fault::make("/2/files/upload*", wfemu::FaultAction::stall));
    const QString held = h.dir.filePath(QStringLiteral("held.bin"));
    QVERIFY(writeLocal(held, "held"));
    c.startUpload({held}, c.path());
    QVERIFY(c.transferQueue()->active());
    c.perform(WFAction::ToggleConnection);
    QMessageBox *box = findAlert("logoutAlert");
    QVERIFY(box);
    QCOMPARE(box->informativeText(), WFText("logout.info.transfers"));
    QVERIFY(clickButton(box, WFText("button.cancel")));
    QTRY_VERIFY(!findAlert("logoutAlert"));
    QVERIFY(c.transferQueue()->active());
    // With nothing under way the question is the plain one.
    c.transferQueue()->cancel();
    QVERIFY(h.waitIdle());
    c.perform(WFAction::ToggleConnection);
    box = findAlert("logoutAlert");
    QVERIFY(box);
    QCOMPARE(box->informativeText(), WFText("logout.info"));
    QVERIFY(clickButton(box, WFText("button.cancel")));
}

void TestTransfers::quittingDuringParallelTransfers() {
    Harness h;
    for (const char *n : {"/q1.bin", "/q2.bin", "/q3.bin"})
        h.emu->put_file(n, std::string(1 << 20, 'q'));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    const QString down = downloadAllSlowly(h);
    QVERIFY(!down.isEmpty());
    int asked = 0;
    answerWhenShown("quitAlert", WFText("quit.stop"), &asked);
    c.perform(WFAction::Quit);
    // Asked once; every lane has ended and cleaned up when the program ends.
    QCOMPARE(asked, 1);
    QCOMPARE(h.terminations, 1);
    QVERIFY(c.isQuitting());
    QCOMPARE(partFiles(down), 0);
    QCOMPARE(QDir(down).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(c.transferQueue()->laneThreadsForTesting(), 0);
    // The rows' last messages come later and show no outcome.
    QTRY_VERIFY(!c.transferQueue()->active());
    QVERIFY(!findAlert("failureAlert"));
    QCOMPARE(h.terminations, 1);
}

void TestTransfers::notificationOnlyWhenTheWindowIsNotActive() {
    Harness h;
    h.emu->put_file("/n1.txt", "1");
    h.emu->put_file("/n2.txt", "2");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    // Held long enough to have the window in front again when it ends.
    delayDownloads(*h.emu, 500);
    clickRows(c, {rowOf(c, QStringLiteral("n1.txt"))});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    c.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    QVERIFY(c.transferQueue()->active());
    QVERIFY(h.waitIdle(15000));
    QVERIFY(h.notifications.isEmpty());

    // With another window in front, the end of the batch is told.
    clickRows(c, {rowOf(c, QStringLiteral("n2.txt"))});
    c.perform(WFAction::DownloadFiles);
    QVERIFY(chooseFolder(c, "downloadPanel", down));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(h.waitIdle(15000));
    QCOMPARE(h.notifications, QStringList{WFText("notify.title") + QLatin1Char('\n') +
                                          WFCountText(QStringLiteral("notify.done"), 1)});
}

void TestTransfers::laneCountFromTheSettingsAndThePreferences() {
    Harness h;
    {
        QSettings s(h.dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Transfers/Lanes"), 5);
        s.setValue(QStringLiteral("Transfers/DownloadLimit"), 200);
    }
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QCOMPARE(c.transferQueue()->laneCount(), 5);
    QCOMPARE(c.transferQueue()->downloadLimit(), 200);
    QCOMPARE(c.transferQueue()->uploadLimit(), 0);
    // Edit > Preferences: a new number applies at once.
    c.perform(WFAction::Preferences);
    auto *prefs = c.mainWindow()->findChild<QDialog *>(QStringLiteral("preferencesDialog"));
    QVERIFY(prefs && prefs->isVisible());
    prefs->findChild<QSpinBox *>(QStringLiteral("lanesField"))->setValue(2);
    // The speed limits too, for what runs and what comes.
    QTest::mouseClick(prefs->findChild<QCheckBox *>(QStringLiteral("downloadLimitCheck")),
                      Qt::LeftButton);
    QTest::mouseClick(prefs->findChild<QCheckBox *>(QStringLiteral("uploadLimitCheck")),
                      Qt::LeftButton);
    prefs->findChild<QSpinBox *>(QStringLiteral("uploadLimitField"))->setValue(64);
    QTest::mouseClick(prefs->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
    QCOMPARE(c.transferQueue()->laneCount(), 2);
    QCOMPARE(c.transferQueue()->downloadLimit(), 0);
    QCOMPARE(c.transferQueue()->uploadLimit(), 64);
}

void TestTransfers::quittingEndsTheProgramAtOneAnswer() {
    Harness h;
    h.realTermination = true;
    for (const char *n : {"/q1.bin", "/q2.bin"})
        h.emu->put_file(n, std::string(1 << 20, 'q'));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    const QString down = downloadAllSlowly(h);
    QVERIFY(!down.isEmpty());
    // Every quit question that comes up is answered Stop and Quit, and counted.
    int asked = 0;
    QCOMPARE(quitToTheEnd(c, {{"quitAlert", WFText("quit.stop")}}, &asked), 0);
    QCOMPARE(asked, 1);
    QVERIFY(c.isQuitting());
    QVERIFY(!c.mainWindow()->isVisible());
    QCOMPARE(partFiles(down), 0);
}

QTEST_MAIN(TestTransfers)
#include "tst_transfers.moc"
