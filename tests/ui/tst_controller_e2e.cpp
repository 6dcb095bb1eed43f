// One session from launch to disconnection, as a user would go through it:
// sign in with a code posted to the hand-off page, open a folder, upload
// three files (one name taken, answered keep both), download two, delete one,
// create a folder and disconnect. Afterwards the service's tree and the local
// folder hold exactly what the user would expect.
#include "tests/ui/local_files.h"
#include "tests/ui/sheet_http.h"
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFTable.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <cstdio>

using namespace wfwin;

namespace {

int loopback(char *buf, size_t size) {
    std::snprintf(buf, size, "127.0.0.1");
    return 0;
}

QString writeLocal(const QString &dir, const QString &name, const QByteArray &bytes) {
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    // No path when the file could not be written: the test fails where it
    // uses it.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}

void dropOnTable(WFController &c, const QStringList &paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data.setUrls(urls);
    WFTableView *t = fileList(c);
    const QPoint pos(30, t->viewport()->height() - 8);
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t->viewport(), &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t->viewport(), &move);
    QDropEvent drop(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t->viewport(), &drop);
}

} // namespace

class TestControllerScenario : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void fromLaunchToDisconnect();
};

void TestControllerScenario::fromLaunchToDisconnect() {
    Harness h(false);
    h.emu->put_file("/readme.txt", "read me");
    h.emu->put_file("/Inbox/report.txt", "old report");
    h.emu->put_file("/Inbox/keep.txt", "keep these bytes");
    h.emu->put_file("/Inbox/photo.jpg", std::string(70000, 'p'));
    h.emu->put_file("/Inbox/old.log", "stale");
    QVERIFY(h.launch());
    WFController &c = *h.controller;

    // Sign in by phone: the hand-off page on 127.0.0.1 receives the code.
    QTRY_VERIFY(c.login()->panel() && c.login()->panel()->isVisible());
    // The sheet reads the local address when it begins: close the one that
    // opened by itself and open it again with the connect command.
    c.login()->setAddressProvider(loopback);
    c.login()->cancel();
    QTRY_VERIFY(!c.login()->panel()->isVisible());
    // The connect item follows the sheet going away: Ctrl+K opens it again.
    QTRY_VERIFY(menuItem(c, "menu.connect")->isEnabled());
    c.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    QTest::keyClick(fileList(c), Qt::Key_K, Qt::ControlModifier);
    QDialog *sheet = c.login()->panel();
    QVERIFY(sheet->isVisible());
    auto *next = sheet->findChild<QPushButton *>(QStringLiteral("nextButton"));
    QVERIFY(next);
    const QString authorize = c.login()->authorizeURL();
    QVERIFY(authorize.startsWith(QString::fromStdString(h.emu->auth_origin())));
    QTest::mouseClick(next, Qt::LeftButton);
    QVERIFY(c.login()->serverRunning());
    const QUrl handoff(
        sheet->findChild<QPlainTextEdit *>(QStringLiteral("urlField"))->toPlainText());
    QCOMPARE(handoff.host(), QStringLiteral("127.0.0.1"));
    std::string error;
    const std::string code = h.emu->approve(authorize.toStdString(), &error);
    QVERIFY2(!code.empty(), error.c_str());
    const SheetHttpReply reply =
        sheetHttpPost(handoff, QByteArray("code=") + QByteArray::fromStdString(code));
    QCOMPARE(reply.status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(c.isConnected() && !c.isLoading(), 15000);
    QVERIFY(!sheet->isVisible());
    QVERIFY(h.store.data != nullptr); // the refresh token was kept
    QCOMPARE(pathBar(c)->path(), QString());

    // Open the folder with a double click.
    WFTableView *t = fileList(c);
    const QRect inbox = t->visualRect(t->model()->index(rowOf(c, QStringLiteral("Inbox")), 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, inbox.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, inbox.center());
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Inbox"));
    QCOMPARE(rows(c).size(), 4);

    // Upload three files dropped on the table; one name is taken.
    QTemporaryDir local;
    const QString up = local.filePath(QStringLiteral("up"));
    const QString down = local.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(up) && QDir().mkpath(down));
    dropOnTable(c, {writeLocal(up, QStringLiteral("a.txt"), "alpha"),
                    writeLocal(up, QStringLiteral("report.txt"), "new report"),
                    writeLocal(up, QStringLiteral("b.txt"), "bravo")});
    QTRY_VERIFY_WITH_TIMEOUT(c.transferQueue()->existsQuestion() != nullptr, 15000);
    QVERIFY(clickButton(c.transferQueue()->existsQuestion(), WFText("exists.keepboth")));
    QVERIFY(h.waitIdle(20000));
    QCOMPARE(rows(c).size(), 7);
    QCOMPARE(statusField(c)->text(), QStringLiteral("%1  /  %2")
                                         .arg(WFCountText(QStringLiteral("transfer.upresult"), 3),
                                              WFCountText(QStringLiteral("status.count"), 7)));

    // Download two files through the folder chooser.
    clickRows(c, {rowOf(c, QStringLiteral("keep.txt")), rowOf(c, QStringLiteral("photo.jpg"))});
    c.perform(WFAction::DownloadFiles);
    auto *chooser = c.mainWindow()->findChild<QFileDialog *>(QStringLiteral("downloadPanel"));
    QVERIFY(chooser && chooser->isVisible());
    chooser->setDirectory(down);
    chooser->selectFile(down);
    static_cast<QDialog *>(chooser)->accept(); // the OK button
    QVERIFY(c.transferQueue()->active());
    QVERIFY(h.waitIdle(20000));
    QCOMPARE(statusField(c)->text(), WFCountText(QStringLiteral("transfer.downresult"), 2));

    // Delete one file.
    clickRows(c, {rowOf(c, QStringLiteral("old.log"))});
    t->setFocus();
    QTest::keyClick(t, Qt::Key_Backspace, Qt::ControlModifier);
    QMessageBox *question = findAlert("deleteAlert");
    QVERIFY(question);
    QCOMPARE(question->text(), WFText("delete.title.one").arg(QStringLiteral("old.log")));
    QVERIFY(clickButton(question, WFText("button.delete")));
    QVERIFY(h.waitIdle());
    QCOMPARE(rows(c).size(), 6);

    // Create a folder; it is selected afterwards.
    c.perform(WFAction::NewFolder);
    child<QLineEdit>(c, "folderField")->setText(QStringLiteral("Archive"));
    QTest::mouseClick(
        child<QDialog>(c, "folderPanel")->findChild<QPushButton *>(QStringLiteral("createButton")),
        Qt::LeftButton);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.selectedEntries().size(), 1);
    QCOMPARE(c.selectedEntries().first().name(), QStringLiteral("Archive"));

    // Disconnect.
    c.perform(WFAction::ToggleConnection);
    QMessageBox *logout = findAlert("logoutAlert");
    QVERIFY(logout);
    QVERIFY(clickButton(logout, WFText("button.disconnect")));
    QVERIFY(h.waitIdle());
    QVERIFY(!c.isConnected());
    QCOMPARE(statusField(c)->text(), WFText("status.disconnected"));
    QVERIFY(rows(c).isEmpty());
    QVERIFY(h.store.data == nullptr);

    // The service holds the upload (with the kept-both copy), the folder, and
    // no deleted file.
    QStringList tree;
    for (const wfemu::Metadata &m : h.emu->list("", true))
        tree.append(QString::fromStdString(m.path_display));
    tree.sort();
    QStringList expected = {QStringLiteral("/Inbox"),
                            QStringLiteral("/Inbox/Archive"),
                            QStringLiteral("/Inbox/a.txt"),
                            QStringLiteral("/Inbox/b.txt"),
                            QStringLiteral("/Inbox/keep.txt"),
                            QStringLiteral("/Inbox/photo.jpg"),
                            QStringLiteral("/Inbox/report.txt"),
                            QStringLiteral("/readme.txt")};
    QString copy;
    for (const QString &p : tree)
        if (p.startsWith(QStringLiteral("/Inbox/report")) &&
            p != QLatin1String("/Inbox/report.txt"))
            copy = p;
    QVERIFY2(!copy.isEmpty(), qPrintable(tree.join(QLatin1Char(' '))));
    expected.append(copy);
    expected.sort();
    QCOMPARE(tree, expected);
    QCOMPARE(h.emu->read_file("/Inbox/report.txt").value_or(""), std::string("old report"));
    QCOMPARE(h.emu->read_file(copy.toStdString()).value_or(""), std::string("new report"));
    QCOMPARE(h.emu->read_file("/Inbox/a.txt").value_or(""), std::string("alpha"));

    // The local folder holds exactly the two downloads, with their bytes.
    QCOMPARE(QDir(down).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Dirs),
             (QStringList{QStringLiteral("keep.txt"), QStringLiteral("photo.jpg")}));
    QCOMPARE(readLocal(QDir(down).filePath(QStringLiteral("keep.txt"))),
             QByteArray("keep these bytes"));
    QCOMPARE(readLocal(QDir(down).filePath(QStringLiteral("photo.jpg"))), QByteArray(70000, 'p'));
}

QTEST_MAIN(TestControllerScenario)
#include "tst_controller_e2e.moc"
