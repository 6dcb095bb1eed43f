// The path bar in a real window: its segments and their paths, clicks (also
// when the receiver changes the path at once), editing with Enter, Escape
// and a loss of focus, the middle giving way in a narrow bar, and drops of
// the caller's MIME type proposed as moves with the segment under the drag
// highlighted.
#include "ui/WFPathBar.h"

#include "model/WFText.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The bar takes no drops until setDropMimeType names a format, so in the tests this string only
// has to differ from the text/uri-list of the refused drag.
const QString kRows = QStringLiteral("application/x-wrenfold-rows");

// Both children are created without a parent. Adding them to the layout installed on widget
// reparents them, so widget deletes them and the raw pointers live as long as the Window. The
// second field gives the keyboard focus somewhere to go.
struct Window {
    QWidget widget;
    WFPathBar *bar;
    QLineEdit *other;
    explicit Window(int width = 700) : bar(new WFPathBar), other(new QLineEdit) {
        auto *layout = new QVBoxLayout(&widget);
        layout->addWidget(bar);
        layout->addWidget(other);
        widget.resize(width, 120);
        widget.show();
        // Activation is asynchronous, so a test that needs the keyboard focus first waits with
        // qWaitForWindowActive; the others wait only for exposure.
        widget.activateWindow();
    }
};

// The segments shown, left to right, as (text, path).
QList<QPair<QString, QString>> shown(WFPathBar *bar) {
    // The "…" button is a QToolButton too, and buttons may be hidden rather than gone, so both the
    // name prefix and the visibility are checked.
    QList<QToolButton *> buttons;
    for (QToolButton *b : bar->findChildren<QToolButton *>())
        if (b->isVisible() && b->objectName().startsWith(QLatin1String("pathSegment")))
            buttons.append(b);
    // findChildren returns the buttons in child order, which need not be the order on screen; x()
    // gives that.
    std::sort(buttons.begin(), buttons.end(),
              [](QToolButton *a, QToolButton *b) { return a->x() < b->x(); });
    QList<QPair<QString, QString>> out;
    // The text is the button's raw text, so it can be shortened or hold "&&"; the wfPath property
    // holds the full path.
    for (QToolButton *b : buttons)
        out.append({b->text(), b->property("wfPath").toString()});
    return out;
}

// Index 0 is the root, so in "/Photos/2024" index 1 is Photos and 2 is 2024. The search also finds
// a hidden button, and gives null when there is none of that name.
QToolButton *segment(WFPathBar *bar, int index) {
    return bar->findChild<QToolButton *>(QStringLiteral("pathSegment%1").arg(index));
}

QLineEdit *edit(WFPathBar *bar) {
    return bar->findChild<QLineEdit *>(QStringLiteral("pathEdit"));
}

// Only direct children count; widgets that a line edit or button creates inside itself would
// distort the number.
int visibleChildren(WFPathBar *bar) {
    int n = 0;
    for (QWidget *w : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        n += w->isVisible() ? 1 : 0;
    return n;
}

} // namespace

// Each test builds its own Window, so no path, connection state or highlight carries over to the
// next test.
class TestPathBar : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. A fixed language keeps the expected texts independent of the
    // machine's locale, and a failure here keeps the tests from running.
    void initTestCase() { QVERIFY(WFInstallStringTable(QLocale(QLocale::English))); }

    void segmentsOfThePath() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        // A path set while disconnected is kept: the segments appear after setConnected(true)
        // without a second setPath.
        w.bar->setPath(QStringLiteral("/Photos/2024/Trip"));
        QCOMPARE(visibleChildren(w.bar), 0); // disconnected: nothing
        w.bar->beginEditing();
        QVERIFY(!w.bar->isEditing());

        w.bar->setConnected(true);
        using Seg = QPair<QString, QString>;
        QCOMPARE(shown(w.bar),
                 (QList<Seg>{{QStringLiteral("Dropbox"), QString()},
                             {QStringLiteral("Photos"), QStringLiteral("/Photos")},
                             {QStringLiteral("2024"), QStringLiteral("/Photos/2024")},
                             {QStringLiteral("Trip"), QStringLiteral("/Photos/2024/Trip")}}));
        int separators = 0;
        // Counts visible labels only, as unused separators may stay behind as hidden children.
        // Four segments need three.
        for (QLabel *l : w.bar->findChildren<QLabel *>(QStringLiteral("pathSeparator")))
            separators += l->isVisible() ? 1 : 0;
        QCOMPARE(separators, 3);

        // Empty parts and a trailing slash do not make segments.
        w.bar->setPath(QStringLiteral("//Photos//2024/"));
        // path() gives the cleaned form, not the string passed in. The root's path is the empty
        // string, never "/".
        QCOMPARE(w.bar->path(), QStringLiteral("/Photos/2024"));
        QCOMPARE(w.bar->segmentPaths(), (QStringList{QString(), QStringLiteral("/Photos"),
                                                     QStringLiteral("/Photos/2024")}));
        w.bar->setPath(QString());
        QCOMPARE(shown(w.bar), (QList<Seg>{{QStringLiteral("Dropbox"), QString()}}));

        // "&" is no mnemonic: the name shows as it is.
        w.bar->setPath(QStringLiteral("/R&D"));
        QCOMPARE(segment(w.bar, 1)->text(), QStringLiteral("R&&D"));

        w.bar->setConnected(false);
        QCOMPARE(visibleChildren(w.bar), 0);
    }

    void clicksReportTheSegmentsPath() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        w.bar->setConnected(true);
        w.bar->setPath(QStringLiteral("/A/B/C"));
        // The spy is connected before setPath, so it records the signal before the receiver
        // changes the bar.
        QSignalSpy activated(w.bar, &WFPathBar::pathActivated);
        // The receiver shows the folder at once, as the window does.
        connect(w.bar, &WFPathBar::pathActivated, w.bar, &WFPathBar::setPath);
        // setPath runs inside this click, while the button is still handling it. The bar must not
        // destroy that button under its own signal. Index 2 of "/A/B/C" is B, which leaves the
        // root, A and B.
        QTest::mouseClick(segment(w.bar, 2), Qt::LeftButton);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("/A/B"));
        QCOMPARE(shown(w.bar).size(), 3);
        QTest::mouseClick(segment(w.bar, 0), Qt::LeftButton);
        QCOMPARE(activated.at(1).at(0).toString(), QString());
        QCOMPARE(shown(w.bar).size(), 1);
    }

    void editingReportsTheTypedText() {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.widget));
        w.bar->setConnected(true);
        w.bar->setPath(QStringLiteral("/Photos/2024"));
        QSignalSpy entered(w.bar, &WFPathBar::pathEntered);
        // Stays at zero to the end of the test: typed text is reported through pathEntered alone.
        QSignalSpy activated(w.bar, &WFPathBar::pathActivated);

        w.bar->beginEditing();
        QVERIFY(w.bar->isEditing());
        QLineEdit *e = edit(w.bar);
        QVERIFY(e->isVisible());
        QCOMPARE(shown(w.bar).size(), 0);
        QCOMPARE(e->text(), QStringLiteral("/Photos/2024"));
        // With everything selected, the first key typed replaces the old path; otherwise the text
        // would be added to it.
        QCOMPARE(e->selectedText(), e->text());
        QTRY_VERIFY(e->hasFocus());
        QTest::keyClicks(e, QStringLiteral("  /Music/Old Tapes  "));
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(entered.count(), 1);
        // The spaces around the text are trimmed, the one inside "Old Tapes" is kept.
        QCOMPARE(entered.at(0).at(0).toString(), QStringLiteral("/Music/Old Tapes"));
        QVERIFY(!w.bar->isEditing());
        QVERIFY(!e->isVisible());
        // The bar does not decide what the text means: the path stays.
        QCOMPARE(w.bar->path(), QStringLiteral("/Photos/2024"));
        QCOMPARE(shown(w.bar).size(), 3);

        // At the root the field starts with "/". Escape gives nothing back.
        w.bar->setPath(QString());
        w.bar->beginEditing();
        // The path is empty here, but the field shows a slash to type after.
        QCOMPARE(e->text(), QStringLiteral("/"));
        QTest::keyClicks(e, QStringLiteral("Nowhere"));
        QTest::keyClick(e, Qt::Key_Escape);
        QVERIFY(!w.bar->isEditing());
        QCOMPARE(shown(w.bar).size(), 1);

        // Losing the focus ends editing too.
        w.bar->beginEditing();
        // The field must really hold the focus first, or moving it away would send no focus-out
        // event to end the editing.
        QTRY_VERIFY(e->hasFocus());
        w.other->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(!w.bar->isEditing());
        QCOMPARE(shown(w.bar).size(), 1);

        // A click after the segments starts editing.
        QTest::mouseClick(w.bar, Qt::LeftButton, {},
                          QPoint(w.bar->width() - 5, w.bar->height() / 2));
        // With only the root segment in a window 700 wide, 5 pixels from the right edge lies past
        // the last segment.
        QVERIFY(w.bar->isEditing());
        QTest::keyClick(e, Qt::Key_Escape);
        // One Return in the whole test gives one report; the two Escapes and the lost focus added
        // none.
        QCOMPARE(entered.count(), 1);
        QCOMPARE(activated.count(), 0);
    }

    void theMiddleGivesWayInANarrowBar() {
        Window w(2000);
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        w.bar->setConnected(true);
        const QString path = QStringLiteral(
            "/Alpha Folder/Bravo Folder/Charlie Folder/Delta Folder/Echo Folder/Foxtrot Folder");
        w.bar->setPath(path);
        auto *ellipsis = w.bar->findChild<QToolButton *>(QStringLiteral("pathEllipsis"));
        // Six folders and the root.
        QCOMPARE(shown(w.bar).size(), 7);
        QVERIFY(!ellipsis->isVisible());

        w.widget.resize(330, 120);
        QTRY_COMPARE(w.bar->width() <= 330, true);
        const auto narrow = shown(w.bar);
        QVERIFY(narrow.size() < 7);
        // How many fit depends on the font, so only the limits are checked: something gives way,
        // but the root and the last folder stay.
        QVERIFY(narrow.size() >= 2);
        QCOMPARE(narrow.first().second, QString());
        QCOMPARE(narrow.last().first, QStringLiteral("Foxtrot Folder"));
        QVERIFY(ellipsis->isVisible());
        for (QWidget *c : w.bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (c->isVisible())
                QVERIFY2(c->geometry().right() < w.bar->width(), qPrintable(c->objectName()));

        // The "…" menu lists the hidden folders in order and opens them.
        QMenu *menu = w.bar->findChild<QMenu *>(QStringLiteral("pathHiddenMenu"));
        QVERIFY(menu);
        QTest::mouseClick(ellipsis, Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        const int hidden = 7 - int(narrow.size());
        QCOMPARE(menu->actions().size(), hidden);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Alpha Folder"));
        QCOMPARE(menu->actions().first()->data().toString(), QStringLiteral("/Alpha Folder"));
        QSignalSpy activated(w.bar, &WFPathBar::pathActivated);
        // trigger() runs the action without a click, so the menu does not close by itself and is
        // hidden below.
        menu->actions().last()->trigger();
        menu->hide();
        QCOMPARE(activated.count(), 1);
        // The leading slash makes section 0 empty, so sections 0 to hidden name the last hidden
        // folder. With 3 segments shown, hidden is 4 and the path ends at "/Delta Folder".
        QCOMPARE(activated.at(0).at(0).toString(), path.section(QLatin1Char('/'), 0, hidden));

        // A last folder too long for the bar alone is shortened in the middle.
        const QString longName = QString(60, QLatin1Char('x')) + QStringLiteral("-end");
        w.bar->setPath(QStringLiteral("/Alpha Folder/") + longName);
        const auto last = shown(w.bar).last();
        // Only the visible text is shortened; the path and the tooltip keep all 64 characters of
        // the name.
        QCOMPARE(last.second, QStringLiteral("/Alpha Folder/") + longName);
        QVERIFY(last.first.contains(QChar(0x2026)));
        QVERIFY(last.first.endsWith(QStringLiteral("end")));
        QCOMPARE(segment(w.bar, 2)->toolTip(), longName);
        QVERIFY(segment(w.bar, 2)->geometry().right() < w.bar->width());

        w.widget.resize(2000, 120);
        w.bar->setPath(path);
        QTRY_COMPARE(shown(w.bar).size(), 7);
        QVERIFY(!ellipsis->isVisible());
    }

    void dropsOnASegmentAreMoves() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        w.bar->setConnected(true);
        w.bar->setPath(QStringLiteral("/Photos/2024"));
        // The spy can record the pointer argument of dropOnPath only if its type is registered, so
        // this comes before the spy.
        qRegisterMetaType<const QMimeData *>();
        QSignalSpy dropped(w.bar, &WFPathBar::dropOnPath);
        QMimeData rows;
        rows.setData(kRows, QByteArrayLiteral("rows"));
        // The source allows a copy as well, so the move checked below is a choice and not the only
        // action left.
        const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
        // Geometry is relative to the bar, and the events are sent to the bar itself, so these
        // points need no mapping.
        const QPoint onPhotos = segment(w.bar, 1)->geometry().center();
        const QPoint onRoot = segment(w.bar, 0)->geometry().center();

        // Without a MIME type named, nothing is accepted.
        QVERIFY(!w.bar->acceptDrops());
        w.bar->setDropMimeType(kRows);
        QVERIFY(w.bar->acceptDrops());

        QMimeData files;
        files.setData(QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///tmp/x\r\n"));
        QDragEnterEvent refused(onPhotos, both, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.bar, &refused);
        QVERIFY(!refused.isAccepted());

        QDragEnterEvent enter(onRoot, both, &rows, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.bar, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(segment(w.bar, 0)->property("dropHighlight").toBool(), true);

        // The highlight follows the drag: segment 1 gains it and segment 0, lit by the enter
        // event, loses it.
        QDragMoveEvent move(onPhotos, both, &rows, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.bar, &move);
        QVERIFY(move.isAccepted());
        QCOMPARE(move.dropAction(), Qt::MoveAction);
        QCOMPARE(segment(w.bar, 1)->property("dropHighlight").toBool(), true);
        QCOMPARE(segment(w.bar, 0)->property("dropHighlight").toBool(), false);

        // Between the segments, and past them, there is nothing to drop on.
        QLabel *sep = nullptr;
        // Keeps the last visible separator; any visible one would do.
        for (QLabel *l : w.bar->findChildren<QLabel *>(QStringLiteral("pathSeparator")))
            sep = l->isVisible() ? l : sep;
        QVERIFY(sep);
        // The first point must clear the highlight left on Photos by the accepted move, the second
        // must not bring it back.
        for (const QPoint &p : {sep->geometry().center(), QPoint(w.bar->width() - 3, 5)}) {
            QDragMoveEvent off(p, both, &rows, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w.bar, &off);
            QVERIFY(!off.isAccepted());
            QCOMPARE(segment(w.bar, 1)->property("dropHighlight").toBool(), false);
        }

        // The last move was refused, yet this drop is accepted: its own position decides, not what
        // an earlier event found.
        QDropEvent drop(onPhotos, both, &rows, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.bar, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), Qt::MoveAction);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("/Photos"));
        // Compared by address: the signal hands on the drag's own data object, not a copy.
        QCOMPARE(dropped.at(0).at(1).value<const QMimeData *>(), &rows);
        QCOMPARE(segment(w.bar, 1)->property("dropHighlight").toBool(), false);

        // A drag that leaves takes the highlight with it.
        QDragEnterEvent again(onRoot, both, &rows, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.bar, &again);
        // A leave event carries no position, so the bar itself has to know which segment is lit.
        QDragLeaveEvent leave;
        QApplication::sendEvent(w.bar, &leave);
        QCOMPARE(segment(w.bar, 0)->property("dropHighlight").toBool(), false);
    }
};

// Widgets need a full QApplication, which the guiless variant of this macro does not create.
QTEST_MAIN(TestPathBar)
#include "tst_pathbar.moc"
