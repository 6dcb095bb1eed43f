// The matches of a search with the real window against an emulator: what
// the path bar says while they are shown, a folder match opened, the matches
// as a step of Back and Forward, matches of one name in many folders; and
// the status line's count and messages as the rows and commands change.
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "tests/emulator/http_client.h"
#include "ui/WFPathBar.h"
#include "ui/WFTable.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace wfwin;

namespace {

QStringList rowPaths(const WFController &c) {
    QStringList paths;
    for (const WFEntry &e : rows(c))
        paths.append(e.path());
    return paths;
}

// What the path bar shows in place of the segments ("" when they show).
QString pathBarSearch(const WFController &c) {
    const auto *label = child<QLabel>(c, "pathSearch");
    return label && label->isVisible() ? label->text() : QString();
}

void searchFor(WFController &c, const QString &query) {
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    filterField(c)->clear();
    QTest::keyClicks(filterField(c), query);
    QTest::keyClick(filterField(c), Qt::Key_Return);
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void matchesAreAStepOfTheWay();
    void countFollowsTheRowsAndMessagesClear();
};

void TestSearch::matchesAreAStepOfTheWay() {
    Harness h;
    h.emu->put_file("/Work/Reports/q1.txt", "1");
    h.emu->put_file("/Other/report.txt", "2");
    h.emu->put_file("/A/report.txt", "3");
    h.emu->put_file("/report.txt", "4");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    doubleClick(c, QStringLiteral("Work"));
    QVERIFY(h.waitIdle());
    QVERIFY(pathBarSearch(c).isEmpty());
    searchFor(c, QStringLiteral("report"));
    QVERIFY(h.waitIdle());
    QVERIFY(c.isSearchShown());
    // The path bar says what is shown; the path stays for afterwards.
    QCOMPARE(pathBarSearch(c), WFText("pathbar.search").arg(QStringLiteral("report")));
    QCOMPARE(pathBar(c)->path(), QStringLiteral("/Work"));
    // Matches of one name go by their folders, the root's first.
    QCOMPARE(rowPaths(c),
             (QStringList{QStringLiteral("/Work/Reports"), QStringLiteral("/report.txt"),
                          QStringLiteral("/A/report.txt"), QStringLiteral("/Other/report.txt")}));

    // A folder match opens that folder, not the one it is in.
    doubleClick(c, QStringLiteral("Reports"));
    QVERIFY(h.waitIdle());
    QVERIFY(!c.isSearchShown());
    QCOMPARE(c.path(), QStringLiteral("/Work/Reports"));
    QCOMPARE(rowNames(c), QStringList{QStringLiteral("q1.txt")});
    QVERIFY(pathBarSearch(c).isEmpty());

    // Back returns to the matches (asked for again), query and all; Back
    // once more to the folder the search was made in.
    const size_t searches = h.emu->log_for("/2/files/search_v2").size();
    c.perform(WFAction::GoBack);
    QVERIFY(h.waitIdle());
    QVERIFY(c.isSearchShown());
    QCOMPARE(h.emu->log_for("/2/files/search_v2").size(), searches + 1);
    QCOMPARE(rowNames(c).size(), 4);
    QCOMPARE(pathBarSearch(c), WFText("pathbar.search").arg(QStringLiteral("report")));
    QCOMPARE(filterField(c)->text(), QStringLiteral("report"));
    c.perform(WFAction::GoBack);
    QVERIFY(h.waitIdle());
    QVERIFY(!c.isSearchShown());
    QCOMPARE(c.path(), QStringLiteral("/Work"));
    QVERIFY(pathBarSearch(c).isEmpty());
    QVERIFY(!filterField(c)->isVisible());
    // And Forward through both again.
    c.perform(WFAction::GoForward);
    QVERIFY(h.waitIdle());
    QVERIFY(c.isSearchShown());
    c.perform(WFAction::GoForward);
    QVERIFY(h.waitIdle());
    QCOMPARE(c.path(), QStringLiteral("/Work/Reports"));
    QVERIFY(!c.canPerform(WFAction::GoForward));
}

void TestSearch::countFollowsTheRowsAndMessagesClear() {
    wfemu::Options o;
    o.control = true;
    Harness h(true, o);
    h.emu->put_file("/a.txt", "a");
    h.emu->put_file("/b.txt", "b");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    const auto count = [](int n) { return WFCountText(QStringLiteral("status.count"), n); };
    QCOMPARE(statusField(c)->text(), count(2));
    // A command's outcome leads the count.
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QTest::keyClick(fileList(c), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(fileList(c), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(h.waitIdle());
    const QString outcome = statusField(c)->text().section(QStringLiteral("  /  "), 0, 0);
    QVERIFY(outcome.startsWith(WFCountText(QStringLiteral("relocate.copied"), 1)));
    QCOMPARE(statusField(c)->text(), outcome + QStringLiteral("  /  ") + count(3));
    // A file added elsewhere: the count follows the rows, the outcome stays.
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, ""), 10000);
    QCOMPARE(wftest::rpc(h.emu->control_origin(), "/control/files", h.emu->ca_path(), "",
                         R"({"path": "/c.txt", "content": "c"})")
                 .status,
             200L);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(c, QStringLiteral("c.txt")) >= 0, 5000);
    QVERIFY(h.waitIdle());
    QCOMPARE(statusField(c)->text(), outcome + QStringLiteral("  /  ") + count(4));
    // The next command clears the outcome.
    c.perform(WFAction::SelectAll);
    QCOMPARE(statusField(c)->text(), count(4));
    // A failure's message too: a typed path that is not there.
    c.perform(WFAction::EditPath);
    auto *edit = child<QLineEdit>(c, "pathEdit");
    QTRY_VERIFY(edit->hasFocus());
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("/nowhere"));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(h.waitIdle());
    QCOMPARE(statusField(c)->text(), WFText("path.notfound").arg(QStringLiteral("/nowhere")));
    c.perform(WFAction::SelectAll);
    QCOMPARE(statusField(c)->text(), count(4));
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
