// The quick preview with the real window against an emulator: Space opens
// and closes it in either view; a picture comes as a thumbnail of 1024 by
// 768, a text as its first 256 KiB (the range in the request log), anything
// else as its icon and properties without a request; Left and Right move
// through the folder and select as they go.
#include "tests/ui/window_support.h"

#include "emulator/photos.h"
#include "model/WFText.h"
#include "ui/WFIconView.h"
#include "ui/WFQuickPreview.h"
#include "ui/WFTable.h"
#include "ui/WFThumbnails.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

using namespace wfwin;

namespace {

QWidget *panel(const WFController &c) {
    return child<QWidget>(c, "quickPreview");
}

bool previewShown(const WFController &c) {
    return panel(c) && panel(c)->isVisible();
}

// The page the preview shows: "previewPicture", "previewText" or "previewInfo".
QString page(const WFController &c) {
    auto *pages = panel(c)->findChild<QStackedWidget *>();
    return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
}

QString label(const WFController &c, const char *name) {
    return panel(c)->findChild<QLabel *>(QLatin1String(name))->text();
}

QString title(const WFController &c) {
    return label(c, "previewTitle");
}

// Selects the row named `name` alone and presses Space in the view shown.
void previewOf(WFController &c, const QString &name) {
    clickRows(c, {rowOf(c, name)});
    QTest::keyClick(fileList(c), Qt::Key_Space);
}

size_t calls(Harness &h, const char *route) {
    return h.emu->log_for(route).size();
}

} // namespace

class TestQuickPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void aPictureIsALargeThumbnail();
    void aTextIsItsFirstPart();
    void anythingElseIsItsIconAndProperties();
    void leftAndRightMoveThroughTheFolder();
    void spaceInTheIconView();
    void spaceElsewhereIsItsOwn();
};

void TestQuickPreview::aPictureIsALargeThumbnail() {
    Harness h;
    h.emu->put_file("/V/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 2000, 1500));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/V"));
    QTRY_VERIFY(c.path() == QStringLiteral("/V") && !c.isLoading());
    activate(c);
    previewOf(c, QStringLiteral("a.jpg"));
    QVERIFY(previewShown(c));
    QVERIFY(panel(c)->hasFocus());
    QCOMPARE(title(c), QStringLiteral("a.jpg"));
    QTRY_COMPARE(page(c), QStringLiteral("previewPicture"));
    const auto thumbs = h.emu->log_for("/2/files/get_thumbnail_v2");
    QCOMPARE(thumbs.size(), size_t(1));
    QVERIFY(thumbs[0].arg.find("\"w1024h768\"") != std::string::npos);
    QCOMPARE(calls(h, "/2/files/download"), size_t(0));
    // Space again closes it; the table has the keys again.
    QTest::keyClick(panel(c), Qt::Key_Space);
    QVERIFY(!previewShown(c));
    QVERIFY(fileList(c)->hasFocus());
    QVERIFY(c.quickPreview()->shownKey().isEmpty());
}

void TestQuickPreview::aTextIsItsFirstPart() {
    Harness h;
    QByteArray text;
    for (int i = 0; text.size() < 300 * 1024; ++i)
        text += "line " + QByteArray::number(i) + " ñ\n";
    h.emu->put_file("/T/long.txt", text.toStdString());
    h.emu->put_file("/T/short.txt", "hello");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/T"));
    QTRY_VERIFY(c.path() == QStringLiteral("/T") && !c.isLoading());
    activate(c);
    previewOf(c, QStringLiteral("long.txt"));
    QTRY_COMPARE(page(c), QStringLiteral("previewText"));
    auto *shown = panel(c)->findChild<QPlainTextEdit *>(QStringLiteral("previewText"));
    QVERIFY(shown->isReadOnly());
    // The first 256 KiB, cut where a whole character ends.
    QCOMPARE(shown->toPlainText(), WFPreviewText(text.left(256 * 1024), true));
    QVERIFY(text.startsWith(shown->toPlainText().toUtf8()));
    QCOMPARE(label(c, "previewCut"), WFText("preview.cut").arg(WFSizeText(double(text.size()))));
    const auto downloads = h.emu->log_for("/2/files/download");
    QCOMPARE(downloads.size(), size_t(1));
    QCOMPARE(QString::fromStdString(downloads[0].header("Range")),
             QStringLiteral("bytes=0-262143"));
    // The panel keeps the keys; Page Down and Up scroll the text.
    QTest::keyClick(panel(c), Qt::Key_PageDown);
    QVERIFY(shown->verticalScrollBar()->value() > 0);
    QTest::keyClick(panel(c), Qt::Key_PageUp);
    QCOMPARE(shown->verticalScrollBar()->value(), 0);
    // A short one is shown whole, without the note.
    QTest::keyClick(panel(c), Qt::Key_Right);
    QCOMPARE(title(c), QStringLiteral("short.txt"));
    QTRY_COMPARE(shown->toPlainText(), QStringLiteral("hello"));
    QCOMPARE(page(c), QStringLiteral("previewText"));
    QVERIFY(label(c, "previewCut").isEmpty());
    QTest::keyClick(panel(c), Qt::Key_Escape);
    QVERIFY(!previewShown(c));
}

void TestQuickPreview::anythingElseIsItsIconAndProperties() {
    Harness h;
    h.emu->put_file("/O/archive.zip", std::string(5000, 'z'));
    h.emu->put_file("/O/broken.jpg", "not a picture");
    h.emu->put_folder("/O/Sub");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/O"));
    QTRY_VERIFY(c.path() == QStringLiteral("/O") && !c.isLoading());
    activate(c);
    previewOf(c, QStringLiteral("archive.zip"));
    QVERIFY(previewShown(c));
    QCOMPARE(page(c), QStringLiteral("previewInfo"));
    const int row = rowOf(c, QStringLiteral("archive.zip"));
    // As the list shows them.
    QCOMPARE(label(c, "previewSize"), tableModel(c)->index(row, WFColumnSize).data().toString());
    QCOMPARE(label(c, "previewKind"), rows(c).at(row).kind());
    QCOMPARE(label(c, "previewModified"),
             tableModel(c)->index(row, WFColumnModified).data().toString());
    QVERIFY(!panel(c)->findChild<QLabel *>(QStringLiteral("previewIcon"))->pixmap().isNull());
    // Nothing was asked of the service for it.
    QCOMPARE(calls(h, "/2/files/get_thumbnail_v2") + calls(h, "/2/files/download"), size_t(0));
    // A picture the service cannot make keeps the icon, without a word.
    QTest::keyClick(panel(c), Qt::Key_Right);
    QCOMPARE(title(c), QStringLiteral("broken.jpg"));
    QTRY_COMPARE(calls(h, "/2/files/get_thumbnail_v2"), size_t(1));
    QVERIFY(h.waitIdle());
    QCOMPARE(page(c), QStringLiteral("previewInfo"));
    QVERIFY(statusField(c)->toolTip().isEmpty());
    QVERIFY(!c.sheetAttached());
    QTest::keyClick(panel(c), Qt::Key_Space);
    QVERIFY(!previewShown(c));
}

void TestQuickPreview::leftAndRightMoveThroughTheFolder() {
    Harness h;
    h.emu->put_folder("/M/Sub");
    h.emu->put_file("/M/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 64, 48));
    h.emu->put_file("/M/b.zip", "b");
    h.emu->put_file("/M/c.txt", "c");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/M"));
    QTRY_VERIFY(c.path() == QStringLiteral("/M") && !c.isLoading());
    activate(c);
    QStringList order;
    for (const WFEntry &e : rows(c))
        order << e.name();
    QCOMPARE(order, (QStringList{QStringLiteral("Sub"), QStringLiteral("a.jpg"),
                                 QStringLiteral("b.zip"), QStringLiteral("c.txt")}));
    previewOf(c, QStringLiteral("b.zip"));
    const struct {
        Qt::Key key;
        const char *shown;
    } steps[] = {
        {Qt::Key_Left, "a.jpg"},  {Qt::Key_Left, "Sub"},    {Qt::Key_Left, "Sub"},
        {Qt::Key_Right, "a.jpg"}, {Qt::Key_Right, "b.zip"}, {Qt::Key_Right, "c.txt"},
        {Qt::Key_Right, "c.txt"},
    };
    for (const auto &s : steps) {
        QTest::keyClick(panel(c), s.key);
        QCOMPARE(title(c), QLatin1String(s.shown));
        QCOMPARE(selectedNames(c), QStringList{QLatin1String(s.shown)});
    }
    QTest::keyClick(panel(c), Qt::Key_Escape);
    QVERIFY(!previewShown(c));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("c.txt")});
    // Another folder closes it.
    QTest::keyClick(fileList(c), Qt::Key_Space);
    QVERIFY(previewShown(c));
    c.loadPath(QStringLiteral(""));
    QTRY_VERIFY(c.path().isEmpty() && !c.isLoading());
    QVERIFY(!previewShown(c));
}

void TestQuickPreview::spaceInTheIconView() {
    Harness h;
    h.emu->put_file("/I/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 640, 480));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.perform(WFAction::ViewAsIcons);
    c.loadPath(QStringLiteral("/I"));
    QTRY_VERIFY(c.path() == QStringLiteral("/I") && !c.isLoading());
    activate(c);
    auto *icons = child<WFIconView>(c, "IconView");
    icons->setFocus();
    icons->selectAll();
    QTest::keyClick(icons, Qt::Key_Space);
    QVERIFY(previewShown(c));
    // Over the grid, inside its frame.
    QVERIFY(icons->geometry().contains(panel(c)->geometry()));
    QTRY_COMPARE(page(c), QStringLiteral("previewPicture"));
    QTest::keyClick(panel(c), Qt::Key_Space);
    QVERIFY(!previewShown(c));
    QVERIFY(icons->hasFocus());
}

void TestQuickPreview::spaceElsewhereIsItsOwn() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QVERIFY(menuItem(c, "menu.preview")->isEnabled());
    // A focused button in the window is pressed by Space, as always.
    QPushButton *stop = stopButton(c);
    stop->show();
    stop->setEnabled(true);
    int pressed = 0;
    connect(stop, &QPushButton::clicked, this, [&pressed] { ++pressed; });
    stop->setFocus();
    QTest::keyClick(stop, Qt::Key_Space);
    QCOMPARE(pressed, 1);
    QVERIFY(!previewShown(c));
    stop->hide();
    // A space typed in the filter is a space.
    c.perform(WFAction::Find);
    auto *filter = child<QLineEdit>(c, "filterField");
    QTest::keyClicks(filter, QStringLiteral("a b"));
    QCOMPARE(filter->text(), QStringLiteral("a b"));
    QVERIFY(!previewShown(c));
    // The menu item is the same command.
    QTest::keyClick(filter, Qt::Key_Escape);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    menuItem(c, "menu.preview")->trigger();
    QVERIFY(previewShown(c));
}

QTEST_MAIN(TestQuickPreview)
#include "tst_quickpreview.moc"
