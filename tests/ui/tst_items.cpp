// What the service knows about an item, with the real window against an
// emulator: the Properties window (its General tab, the count of a folder
// with Stop), the Versions tab (open, download, restore of an earlier
// version), shared links (Copy Link, Copy Download Link, the Links tab with
// expiry and revoke), and a sign-in from before the sharing permissions.
#include "tests/ui/items_support.h"

#include "model/WFText.h"
#include "ui/WFItemCommands.h"
#include "ui/WFLinksTab.h"
#include "ui/WFVersionsTab.h"

#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrlQuery>

using namespace wfwin;

namespace {

QString q(const std::string &s) {
    return QString::fromStdString(s);
}

// An unreadable file and an empty one both come back as an empty array, so the callers compare
// with content that is not empty, and a missing file fails there.
QByteArray contentOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Clicks the row as a user would, so that the table's own handling of the click runs. Rows count
// from 0 and must not be negative; a null table or a row past the end gives false.
bool selectVersion(QTreeWidget *table, int row) {
    if (!table || row >= table->topLevelItemCount())
        return false;
    // The rectangle is in the coordinates of the viewport, which is why the click is sent to the
    // viewport and not to the table.
    const QRect r = table->visualItemRect(table->topLevelItem(row));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
    // Proves that the click landed: a row scrolled out of sight would not become the current one.
    return table->currentItem() == table->topLevelItem(row);
}

// Selects the row of `name`, presses Alt+Return and waits for the window.
WFPropertiesWindow *openProperties(WFController &c, const QString &name) {
    activate(c);
    clickRows(c, {rowOf(c, name)});
    QTest::keyClick(fileList(c), Qt::Key_Return, Qt::AltModifier);
    // The window may come up only after some turns of the event loop. When the wait runs out the
    // caller gets null, so it must check the pointer before using it.
    if (!QTest::qWaitFor([&name] { return propertiesOf(name) != nullptr; }))
        return nullptr;
    return propertiesOf(name);
}

// Reads the whole account record, changes one field and writes it back, so the other fields keep
// their values. A failed QVERIFY marks the test as failed but returns only from this helper; the
// caller runs on.
void setAccountType(Harness &h, const char *type) {
    wfemu::AccountInfo info = h.emu->account_info();
    info.account_type = type;
    QVERIFY(h.emu->set_account_info(info));
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase first. Each test builds its
// own Harness and shares no members with the others, so none depends on what another left behind.
class TestItems : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void propertiesTellWhatTheServiceKnows();
    void aFolderIsCountedOnRequestAndStops();
    void versionsOpenDownloadAndRestore();
    void copyLinkPutsTheAddressOnTheClipboard();
    void theLinksTabSetsAndRemovesAnExpiryAndRevokes();
    void anOldSignInIsToldToConnectAgain();
};

void TestItems::propertiesTellWhatTheServiceKnows() {
    Harness h;
    const std::string body(5000, 'r');
    // The record returned is kept because the revision and the id are made by the emulator; the
    // window is compared with them below. The time given is the file's own, in UTC.
    const auto stored = h.emu->put_file("/report.txt", body, "2021-03-04T05:06:07Z");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    WFPropertiesWindow *w = openProperties(c, QStringLiteral("report.txt"));
    QVERIFY(w);
    QCOMPARE(w->objectName(), QStringLiteral("propertiesWindow"));
    QCOMPARE(part<QTabWidget>(w, "propertiesTabs")->currentIndex(), 0);
    QCOMPARE(valueOf(w, "prop.name"), QStringLiteral("report.txt"));
    QCOMPARE(valueOf(w, "prop.folder"), QStringLiteral("/"));
    // The exact bytes beside the short form.
    QCOMPARE(valueOf(w, "prop.size"),
             WFText("prop.sizebytes").arg(WFSizeText(5000), WFNumberText(5000)));
    QCOMPARE(valueOf(w, "prop.rev"), q(stored->rev));
    QCOMPARE(valueOf(w, "prop.id"), q(stored->id));
    // The file's own time and the service's, each in the user's zone.
    const QDateTime own(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QCOMPARE(valueOf(w, "prop.modified"), WFDateTimeText(own));
    // The test does not set the service's time, so it can only check that this field is not a copy
    // of the file's own time from 2021.
    QVERIFY(valueOf(w, "prop.servermodified") != valueOf(w, "prop.modified"));
    // The content hash comes from a lookup: listings do not keep it.
    QTRY_COMPARE(valueOf(w, "prop.hash"), q(wfemu::content_hash(body)));
    // Counted once the hash has arrived: opening the window costs exactly one lookup.
    QCOMPARE(h.emu->log_for("/2/files/get_metadata").size(), size_t(1));
    // Counting is for folders. isVisibleTo asks whether the button would show along with the
    // window, whatever the state of the window itself.
    QVERIFY(!part<QPushButton>(w, "countButton")->isVisibleTo(w));
    // The same item's window is shown again, not made twice; Escape closes it.
    QTest::keyClick(fileList(c), Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(propertiesOf(QStringLiteral("report.txt")), w);
    // A QPointer turns null when its object is deleted, so the wait below passes only if Escape
    // destroys the window and does not merely hide it. The plain pointer must not be used after
    // that.
    const QPointer<WFPropertiesWindow> gone(w);
    QTest::keyClick(w, Qt::Key_Escape);
    QTRY_VERIFY(!gone);
    // Nothing selected: no Properties.
    fileList(c)->clearSelection();
    QVERIFY(!menuItem(c, "menu.properties")->isEnabled());
}

void TestItems::aFolderIsCountedOnRequestAndStops() {
    Harness h;
    // The tree counted below: the folders 2020 and Empty make 2, the files a.jpg and b.jpg make 2,
    // and 1000 + 24 bytes make 1024. Photos itself is not counted.
    h.emu->put_file("/Photos/a.jpg", std::string(1000, 'a'));
    h.emu->put_file("/Photos/2020/b.jpg", std::string(24, 'b'));
    h.emu->put_folder("/Photos/2020/Empty");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QVERIFY(chooseInContextMenu(c, QStringLiteral("Photos"), "menu.properties"));
    WFPropertiesWindow *w = nullptr;
    // The assignment is part of the condition tried again and again, so the pointer holds the
    // window as soon as there is one. The extra parentheses keep it one deliberate expression.
    QTRY_VERIFY((w = propertiesOf(QStringLiteral("Photos"))));
    QCOMPARE(valueOf(w, "prop.contents"), WFText("prop.notcounted"));
    QVERIFY(!part<QLabel>(w, "prop.size")->isVisibleTo(w));
    // Counted on request: nothing is listed below the folder before.
    QCOMPARE(h.emu->log_for("/2/files/list_folder").size(), size_t(1));
    auto *count = part<QPushButton>(w, "countButton");
    QTest::mouseClick(count, Qt::LeftButton);
    // The button reads as Stop while a count runs, so the return of its first text marks the end
    // of the count; the totals are read only after that.
    QTRY_COMPARE(count->text(), WFText("prop.count"));
    QCOMPARE(valueOf(w, "prop.contents"),
             WFText("prop.counted")
                 .arg(WFCountText(QStringLiteral("prop.folders"), 2),
                      WFCountText(QStringLiteral("prop.files"), 2),
                      WFText("prop.sizebytes").arg(WFSizeText(1024), WFNumberText(1024))));
    // Stop: the listing below is answered late, and the count ends stopped.
    wfemu::Fault late = wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::delay);
    // One second keeps the first answer outstanding long enough for the second click to meet a
    // running count. Without the delay the count could end by itself before Stop is pressed.
    late.ms = 1000;
    h.emu->add_fault(late);
    QTest::mouseClick(count, Qt::LeftButton);
    QCOMPARE(count->text(), WFText("button.stop"));
    QTest::mouseClick(count, Qt::LeftButton);
    // Stop does not end the count at once: the button stays disabled until the count has wound up,
    // and being enabled again is the sign to read the result.
    QVERIFY(!count->isEnabled());
    QTRY_VERIFY(count->isEnabled());
    QCOMPARE(count->text(), WFText("prop.count"));
    // Only the text before the first placeholder is compared, because how much was counted before
    // the stop depends on timing.
    QVERIFY2(
        valueOf(w, "prop.contents").startsWith(WFText("prop.countstopped").section(u'%', 0, 0)),
        qPrintable(valueOf(w, "prop.contents")));
    QVERIFY(!c.isLoading()); // the main window never waited for it
    w->close();
}

void TestItems::versionsOpenDownloadAndRestore() {
    Harness h;
    // Three writes to one path make three versions of 5, 7 and 10 bytes. The table lists the
    // newest first, so row 0 is "third, now", row 1 "second!" and row 2 "first".
    h.emu->put_file("/notes.txt", "first");
    h.emu->put_file("/notes.txt", "second!");
    h.emu->put_file("/notes.txt", "third, now");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QVERIFY(chooseInContextMenu(c, QStringLiteral("notes.txt"), "menu.versions"));
    WFPropertiesWindow *w = nullptr;
    QTRY_VERIFY((w = propertiesOf(QStringLiteral("notes.txt"))));
    // The menu command opens the window on the Versions tab, where Alt+Return opens it on tab 0.
    QCOMPARE(part<QTabWidget>(w, "propertiesTabs")->currentIndex(), 1);
    auto *table = part<QTreeWidget>(w, "versionsTable");
    QTRY_COMPARE(table->topLevelItemCount(), 3);
    QCOMPARE(table->topLevelItem(0)->text(2), WFText("versions.current"));
    QCOMPARE(table->topLevelItem(2)->text(1), WFSizeText(5));
    // The current version cannot be restored; an earlier one can.
    auto *restore = part<QPushButton>(w, "versionRestore");
    QVERIFY(selectVersion(table, 0));
    QVERIFY(!restore->isEnabled());
    QVERIFY(selectVersion(table, 2));
    QVERIFY(restore->isEnabled());

    // Open: through the cache of opened files, once.
    QTest::mouseClick(part<QPushButton>(w, "versionOpen"), Qt::LeftButton);
    QTRY_COMPARE(h.opened.size(), 1);
    QCOMPARE(contentOf(h.opened.first()), QByteArray("first"));
    QCOMPARE(QFileInfo(h.opened.first()).fileName(), QStringLiteral("notes.txt"));
    QVERIFY(h.opened.first().startsWith(c.openCache().folder()));
    // The number of downloads after the first opening. It must be the same after the second, which
    // shows that the second file came from the cache.
    const size_t downloads = h.emu->log_for("/2/files/download").size();
    QVERIFY(h.waitIdle());
    QTest::mouseClick(part<QPushButton>(w, "versionOpen"), Qt::LeftButton);
    QTRY_COMPARE(h.opened.size(), 2);
    QCOMPARE(h.opened.at(1), h.opened.at(0));
    QCOMPARE(h.emu->log_for("/2/files/download").size(), downloads);
    QVERIFY(h.waitIdle());

    // Download: into the folder chosen, beside a file of that name.
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    QFile taken(down + QStringLiteral("/notes.txt"));
    // These four bytes are looked for again after the download, to show that the file already
    // there was not overwritten.
    QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("mine") == 4);
    // Closing writes out what QFile still buffers, so the file is complete on disk before the
    // download meets it.
    taken.close();
    QVERIFY(selectVersion(table, 1));
    QTest::mouseClick(part<QPushButton>(w, "versionDownload"), Qt::LeftButton);
    // The chooser is set up as the window's own: Cancel from the string
    // tables, its columns whole.
    auto *chooser = w->findChild<QFileDialog *>(QStringLiteral("versionDownloadPanel"));
    QVERIFY(chooser);
    QCOMPARE(chooser->labelText(QFileDialog::Reject), WFText("button.cancel"));
    auto *columns = chooser->findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(columns);
    QCOMPARE(columns->header()->sectionResizeMode(1), QHeaderView::ResizeToContents);
    QVERIFY(chooseFolderIn(w, "versionDownloadPanel", down));
    QTRY_VERIFY(QFileInfo::exists(down + QStringLiteral("/notes (2).txt")));
    // The file's name can appear before its content is complete, so the content is read only after
    // the download has ended.
    QTRY_VERIFY(!w->versions()->downloading());
    QCOMPARE(contentOf(down + QStringLiteral("/notes (2).txt")), QByteArray("second!"));
    QCOMPARE(contentOf(down + QStringLiteral("/notes.txt")), QByteArray("mine"));
    QVERIFY(valueOf(w, "propertiesStatus").contains(QStringLiteral("notes (2).txt")));
    const auto fetched = h.emu->log_for("/2/files/download").back();
    // The version is asked for by its revision; the plain path would fetch the current content
    // instead.
    QVERIFY(fetched.arg.find("\"path\":\"rev:") != std::string::npos);

    // Restore, after a question; the table shows the file as it is now.
    QVERIFY(selectVersion(table, 2));
    QTest::mouseClick(restore, Qt::LeftButton);
    QMessageBox *ask = nullptr;
    QTRY_VERIFY((ask = findAlert("restoreVersionAlert")));
    QVERIFY(clickButton(ask, WFText("button.restore")));
    // Restoring adds a version and removes none: three become four, and the new row 0 has the 5
    // bytes of "first" again.
    QTRY_COMPARE(table->topLevelItemCount(), 4);
    QCOMPARE(*h.emu->read_file("/notes.txt"), std::string("first"));
    QCOMPARE(table->topLevelItem(0)->text(1), WFSizeText(5));
    // The list in the main window must follow too, from the 10 bytes of the third version to 5.
    QTRY_COMPARE(rows(c).at(rowOf(c, QStringLiteral("notes.txt"))).size(), 5.0);
    QTRY_COMPARE(valueOf(w, "prop.rev"), q(h.emu->metadata("/notes.txt")->rev));
    w->close();
}

void TestItems::copyLinkPutsTheAddressOnTheClipboard() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    // Emptied first, so that an address left from before cannot pass for the one copied here.
    QGuiApplication::clipboard()->clear();
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // The link comes from the service, so the clipboard is read only after the status line says it
    // was copied.
    QTRY_COMPARE(statusField(c)->text(), WFText("link.copied").arg(QStringLiteral("a.txt")));
    const QString url = QGuiApplication::clipboard()->text();
    QVERIFY2(url.startsWith(QStringLiteral("https://")), qPrintable(url));
    QCOMPARE(QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("dl")), QStringLiteral("0"));
    // The download form of the same link, from the context menu: no new link.
    QVERIFY(chooseInContextMenu(c, QStringLiteral("a.txt"), "menu.copydownloadlink"));
    QTRY_COMPARE(statusField(c)->text(),
                 WFText("link.copied.download").arg(QStringLiteral("a.txt")));
    const QUrl download(QGuiApplication::clipboard()->text());
    QCOMPARE(QUrlQuery(download).queryItemValue(QStringLiteral("dl")), QStringLiteral("1"));
    // Equal paths show that both forms belong to one link; the dl value tells them apart, 0 for
    // the page and 1 for the download.
    QCOMPARE(download.path(), QUrl(url).path());
    QVERIFY(!c.isLoading());
}

void TestItems::theLinksTabSetsAndRemovesAnExpiryAndRevokes() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    // Set before the launch, so that the window starts with an account that may set an expiry.
    setAccountType(h, "pro");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    WFPropertiesWindow *w = openProperties(c, QStringLiteral("a.txt"));
    QVERIFY(w);
    auto *tabs = part<QTabWidget>(w, "propertiesTabs");
    // Two steps to the right lead from tab 0 to tab 2, which also shows that the tabs can be
    // reached by keyboard.
    QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
    QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
    QCOMPARE(tabs->currentIndex(), 2);
    auto *table = part<QTreeWidget>(w, "linksTable");
    auto *create = part<QPushButton>(w, "linkCreate");
    QTRY_VERIFY(create->isEnabled());
    QCOMPARE(table->topLevelItemCount(), 0);
    QTest::mouseClick(create, Qt::LeftButton);
    QTRY_COMPARE(table->topLevelItemCount(), 1);
    QCOMPARE(table->topLevelItem(0)->text(1), WFText("links.never"));
    QVERIFY(table->topLevelItem(0)->text(0).startsWith(QStringLiteral("https://")));
    auto *set = part<QPushButton>(w, "linkSetExpiry");
    auto *remove = part<QPushButton>(w, "linkRemoveExpiry");
    QTRY_VERIFY(set->isEnabled());
    QVERIFY(!remove->isEnabled()); // nothing to remove yet

    // The account became a basic one meanwhile: the service refuses.
    setAccountType(h, "basic");
    QTest::mouseClick(set, Qt::LeftButton);
    QTRY_COMPARE(valueOf(w, "propertiesStatus"), WFText("links.notauthorized"));
    // A refusal must leave the row as it was, not show the date that was asked for.
    QCOMPARE(table->topLevelItem(0)->text(1), WFText("links.never"));

    setAccountType(h, "pro");
    // Ten days ahead is in the future whenever the test runs. The date is read once, so the
    // expected end stays right even if midnight passes during the test.
    const QDate day = QDate::currentDate().addDays(10);
    part<QDateEdit>(w, "linkExpiry")->setDate(day);
    QTest::mouseClick(set, Qt::LeftButton);
    QTRY_COMPARE(valueOf(w, "propertiesStatus"), WFText("links.expiryset"));
    // A link lasts to the end of the day chosen, in local time: run on 1 March, the test expects
    // 11 March at 23:59:59.
    const QDateTime end = QDateTime(day, QTime(23, 59, 59));
    QCOMPARE(table->topLevelItem(0)->text(1), WFDateTimeText(end));
    QTRY_VERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_COMPARE(valueOf(w, "propertiesStatus"), WFText("links.expiryremoved"));
    QCOMPARE(table->topLevelItem(0)->text(1), WFText("links.never"));

    // Revoke, after a question.
    auto *revoke = part<QPushButton>(w, "linkRevoke");
    QTRY_VERIFY(revoke->isEnabled());
    QTest::mouseClick(revoke, Qt::LeftButton);
    QMessageBox *ask = nullptr;
    QTRY_VERIFY((ask = findAlert("revokeLinkAlert")));
    QVERIFY(clickButton(ask, WFText("button.revoke")));
    QTRY_COMPARE(valueOf(w, "propertiesStatus"), WFText("links.revoked"));
    QCOMPARE(table->topLevelItemCount(), 0);
    QCOMPARE(h.emu->log_for("/2/sharing/revoke_shared_link").size(), size_t(1));
    w->close();
}

void TestItems::anOldSignInIsToldToConnectAgain() {
    wfemu::Options o;
    // The sign-in is made with these four permissions, none of them for sharing.
    o.scopes = {"account_info.read", "files.content.read", "files.content.write",
                "files.metadata.read"};
    Harness h(true, o);
    // The program asks for the sharing permissions now; the saved sign-in
    // was made without them.
    QVERIFY(h.emu->set_scopes({"account_info.read", "files.content.read", "files.content.write",
                               "files.metadata.read", "sharing.read", "sharing.write"}));
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QString said =
        QStringLiteral("%1: %2").arg(QStringLiteral("a.txt"), WFText("link.missingscope"));
    QTRY_COMPARE(statusField(c)->text(), said);
    QCOMPARE(statusField(c)->toolTip(), said); // said as a failure
    // The session stays, and with it everything else.
    QVERIFY(c.isConnected());
    // The missing permission is answered with 401, a status that also stands for a sign-in no
    // longer valid. These checks make sure it does not bring up the login panel or another sheet.
    QVERIFY(!c.login()->panel() || !c.login()->panel()->isVisible());
    QVERIFY(!c.sheetAttached());
    QCOMPARE(h.emu->log_for("/2/sharing/create_shared_link_with_settings").back().status, 401);
    // The Links tab says the same.
    WFPropertiesWindow *w = openProperties(c, QStringLiteral("a.txt"));
    QVERIFY(w);
    w->showTab(WFPropertiesTab::Links);
    QTRY_COMPARE(valueOf(w, "propertiesStatus"), WFText("link.missingscope"));
    QVERIFY(c.isConnected());
    // A listing after the refusals shows that the saved sign-in still works for what it was
    // granted; the only file is found again in row 0.
    c.perform(WFAction::Refresh);
    QVERIFY(h.waitIdle());
    QCOMPARE(rowOf(c, QStringLiteral("a.txt")), 0);
    w->close();
}

// QTEST_MAIN supplies main(). The include after it must stay, because a class with Q_OBJECT
// declared in a .cpp file needs its moc output compiled in the same file.
QTEST_MAIN(TestItems)
#include "tst_items.moc"
