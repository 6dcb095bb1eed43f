// The icon view and the thumbnails, with the real window against an
// emulator that makes real thumbnails: pictures for images and icons for the
// rest, requests only for items that were on screen (read in the emulator's
// request log) and none for a folder left, a folder seen before shown from
// the cache, failures that keep the icon without a word, one selection for
// both views, the keys, double click, drops and the context menu in the
// icon view, the view mode kept, and Disconnect removing the cache.
#include "tests/ui/window_support.h"

#include "emulator/photos.h"
#include "model/WFText.h"
#include "ui/WFIconView.h"
#include "ui/WFTable.h"
#include "ui/WFThumbnails.h"
#include "worker/WFSettings.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <set>

using namespace wfwin;

namespace {

WFIconView *iconView(const WFController &c) {
    return child<WFIconView>(c, "IconView");
}

QModelIndex nameIndex(const WFController &c, const QString &name) {
    return tableModel(c)->index(rowOf(c, name), WFColumnName);
}

bool hasThumbnail(const WFController &c, const QString &name) {
    const int row = rowOf(c, name);
    return row >= 0 && nameIndex(c, name).data(WFTableModel::ThumbnailRole).isValid();
}

// Every one of these rows shows its thumbnail.
bool allShown(const WFController &c, const QStringList &names) {
    return std::all_of(names.cbegin(), names.cend(),
                       [&](const QString &n) { return hasThumbnail(c, n); });
}

// The names of the rows with a cell on screen in the icon view, every row
// looked at.
QStringList namesOnScreen(const WFController &c) {
    WFIconView *v = iconView(c);
    QStringList names;
    for (int row = 0; row < int(rows(c).size()); ++row)
        if (v->visualRect(tableModel(c)->index(row, WFColumnName))
                .intersects(v->viewport()->rect()))
            names << rows(c).at(row).name();
    return names;
}

// The items named by every thumbnail batch so far, by name, with the number
// of entries of the largest batch.
QStringList askedFor(Harness &h, int *largest = nullptr) {
    QStringList names;
    if (largest)
        *largest = 0;
    for (const wfemu::LoggedRequest &r : h.emu->log_for("/2/files/get_thumbnail_batch")) {
        const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(r.arg))
                                       .object()
                                       .value(QLatin1String("entries"))
                                       .toArray();
        if (largest)
            *largest = std::max(*largest, int(entries.size()));
        for (const QJsonValue &e : entries) {
            const std::string path =
                e.toObject().value(QLatin1String("path")).toString().toStdString();
            const auto meta = h.emu->metadata(path);
            names << (meta ? QString::fromStdString(meta->name) : QStringLiteral("?"));
        }
    }
    return names;
}

// A small photo of each kind the service reads, a few other things, in /P.
QStringList putMixedFolder(Harness &h) {
    h.emu->put_file("/P/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 320, 240));
    h.emu->put_file("/P/b.png", wfemu::make_photo(wfemu::ImageType::png, 200, 300));
    h.emu->put_file("/P/c.gif", wfemu::make_photo(wfemu::ImageType::gif, 120, 120));
    h.emu->put_file("/P/d.webp", wfemu::make_photo(wfemu::ImageType::webp, 300, 100));
    h.emu->put_file("/P/notes.txt", "notes");
    h.emu->put_folder("/P/Sub");
    return {QStringLiteral("a.jpg"), QStringLiteral("b.png"), QStringLiteral("c.gif"),
            QStringLiteral("d.webp")};
}

// Shows `folder` as icons and waits for its rows.
bool showAsIcons(WFController &c, const QString &folder) {
    c.perform(WFAction::ViewAsIcons);
    c.loadPath(folder);
    return QTest::qWaitFor([&] { return c.path() == folder && !c.isLoading(); }, 10000) &&
           iconView(c)->isVisible();
}

QPoint cellCenter(const WFController &c, const QString &name) {
    WFIconView *v = iconView(c);
    v->scrollTo(nameIndex(c, name));
    return v->visualRect(nameIndex(c, name)).center();
}

void clickCell(const WFController &c, const QString &name,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(iconView(c)->viewport(), Qt::LeftButton, modifiers, cellCenter(c, name));
}

// The mean colour of an image.
QColor meanColor(const QImage &image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double r = 0, g = 0, b = 0;
    const double n = double(rgb.width()) * rgb.height();
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb px = rgb.pixel(x, y);
            r += qRed(px);
            g += qGreen(px);
            b += qBlue(px);
        }
    return QColor(int(r / n), int(g / n), int(b / n));
}

size_t calls(Harness &h, const char *route) {
    return h.emu->log_for(route).size();
}

} // namespace

class TestThumbnails : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void iconViewShowsPicturesAndIcons();
    void changesElsewhereGetTheirPictures();
    void onlyItemsOnScreenAreAskedFor();
    void aFolderLeftIsAskedForNoMore();
    void aFolderSeenBeforeComesFromTheCache();
    void failuresKeepTheIconWithoutAWord();
    void oneSelectionForBothViews();
    void keysAndTheContextMenuInTheIconView();
    void dragsAndDropsOnTheIconView();
    void theViewModeIsKept();
    void disconnectRemovesTheThumbnails();
};

void TestThumbnails::iconViewShowsPicturesAndIcons() {
    Harness h;
    const QStringList pictures = putMixedFolder(h);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(showAsIcons(c, QStringLiteral("/P")));
    QTRY_VERIFY(allShown(c, pictures));
    QVERIFY(!hasThumbnail(c, QStringLiteral("notes.txt")));
    QVERIFY(!hasThumbnail(c, QStringLiteral("Sub")));
    // Only the pictures were asked for, each once, in one batch.
    QStringList asked = askedFor(h);
    asked.sort();
    QCOMPARE(asked, pictures);
    QCOMPARE(calls(h, "/2/files/get_thumbnail_batch"), size_t(1));

    // The cell shows the thumbnail itself: its picture area has the
    // thumbnail's colours, the icon of a text file another picture.
    WFIconView *v = iconView(c);
    const QPixmap thumb =
        nameIndex(c, QStringLiteral("a.jpg")).data(WFTableModel::ThumbnailRole).value<QPixmap>();
    QVERIFY(!thumb.isNull());
    QVERIFY(thumb.width() <= WFIconView::kPictureSize &&
            thumb.height() <= WFIconView::kPictureSize);
    const QRect cell = v->visualRect(nameIndex(c, QStringLiteral("a.jpg")));
    QRect picture(QPoint(0, 0), thumb.size() / thumb.devicePixelRatio());
    picture.moveCenter(QPoint(cell.center().x(), cell.top() + 3 + WFIconView::kPictureSize / 2));
    const QImage shot = v->viewport()->grab(picture.adjusted(4, 4, -4, -4)).toImage();
    const QColor expected = meanColor(thumb.toImage());
    const QColor seen = meanColor(shot);
    QVERIFY2(std::abs(seen.red() - expected.red()) < 24 &&
                 std::abs(seen.green() - expected.green()) < 24 &&
                 std::abs(seen.blue() - expected.blue()) < 24,
             qPrintable(QStringLiteral("%1 against %2").arg(seen.name(), expected.name())));
    // In the list the same picture is the row's icon.
    c.perform(WFAction::ViewAsList);
    const QIcon small =
        qvariant_cast<QIcon>(tableModel(c)
                                 ->index(rowOf(c, QStringLiteral("a.jpg")), WFColumnIcon)
                                 .data(Qt::DecorationRole));
    QCOMPARE(small.pixmap(thumb.size()).toImage().convertToFormat(QImage::Format_RGB32),
             thumb.toImage().convertToFormat(QImage::Format_RGB32));
}

void TestThumbnails::changesElsewhereGetTheirPictures() {
    Harness h;
    const QStringList pictures = putMixedFolder(h);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(showAsIcons(c, QStringLiteral("/P")));
    QTRY_VERIFY(allShown(c, pictures));
    QTRY_VERIFY_WITH_TIMEOUT(watching(h, "/P"), 10000);
    const QSize before = nameIndex(c, QStringLiteral("a.jpg"))
                             .data(WFTableModel::ThumbnailRole)
                             .value<QPixmap>()
                             .size();
    // Someone else changes a picture and adds one: their rows change in
    // place, and the new revision and the new item get their pictures.
    h.emu->put_file("/P/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 100, 300));
    QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(c, QStringLiteral("a.jpg")) &&
                                 nameIndex(c, QStringLiteral("a.jpg"))
                                         .data(WFTableModel::ThumbnailRole)
                                         .value<QPixmap>()
                                         .size() != before,
                             10000);
    QVERIFY(before.width() > before.height());
    h.emu->put_file("/P/e.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 64, 64));
    QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(c, QStringLiteral("e.jpg")), 10000);
}

void TestThumbnails::onlyItemsOnScreenAreAskedFor() {
    Harness h;
    const std::string photo = wfemu::make_photo(wfemu::ImageType::jpeg, 48, 32);
    for (int i = 0; i < 200; ++i)
        h.emu->put_file(
            QStringLiteral("/Many/p%1.jpg").arg(i, 3, 10, QLatin1Char('0')).toStdString(), photo);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.mainWindow()->resize(640, 480);
    // The small window is in place before anything is on screen.
    QTRY_COMPARE(c.mainWindow()->size(), QSize(640, 480));
    QVERIFY(showAsIcons(c, QStringLiteral("/Many")));
    QStringList seen = namesOnScreen(c);
    QVERIFY(seen.size() > 5 && seen.size() < 60);
    QTRY_VERIFY(allShown(c, seen));
    // Part way down at once: the rows between were never on screen.
    QScrollBar *bar = iconView(c)->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const QStringList later = namesOnScreen(c);
    QVERIFY(!later.isEmpty() && !seen.contains(later.first()));
    QTRY_VERIFY(allShown(c, later));
    seen += later;

    int largest = 0;
    const QStringList asked = askedFor(h, &largest);
    QVERIFY(largest <= 25);
    const std::set<QString> askedSet(asked.cbegin(), asked.cend());
    const std::set<QString> seenSet(seen.cbegin(), seen.cend());
    QCOMPARE(askedSet, seenSet);
    QCOMPARE(asked.size(), seen.size()); // none twice
    QVERIFY(!askedSet.count(QStringLiteral("p199.jpg")));
}

void TestThumbnails::aFolderLeftIsAskedForNoMore() {
    Harness h;
    const std::string photo = wfemu::make_photo(wfemu::ImageType::jpeg, 48, 32);
    for (int i = 0; i < 60; ++i)
        h.emu->put_file(QStringLiteral("/A/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
                        photo);
    h.emu->put_file("/B/only.jpg", photo);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.mainWindow()->resize(1024, 800);
    QTRY_COMPARE(c.mainWindow()->size(), QSize(1024, 800));
    // The first batch of /A is answered late; /B is opened meanwhile.
    wfemu::Fault slow;
    slow.route = "/2/files/get_thumbnail_batch";
    slow.action = wfemu::FaultAction::delay;
    slow.ms = 1500;
    h.emu->add_fault(slow);
    QSignalSpy shown(c.thumbnails(), &WFThumbnails::picturesShown);
    QVERIFY(showAsIcons(c, QStringLiteral("/A")));
    QVERIFY(namesOnScreen(c).size() > 25); // more than one batch on screen
    QTRY_COMPARE(calls(h, "/2/files/get_thumbnail_batch"), size_t(1));
    c.loadPath(QStringLiteral("/B"));
    QTRY_VERIFY(c.path() == QStringLiteral("/B") && !c.isLoading());
    QCOMPARE(shown.count(), 0); // the first batch is still on its way
    QTRY_VERIFY(hasThumbnail(c, QStringLiteral("only.jpg")));
    // The first batch, then /B's: nothing more of /A.
    QCOMPARE(calls(h, "/2/files/get_thumbnail_batch"), size_t(2));
    QCOMPARE(askedFor(h).last(), QStringLiteral("only.jpg"));
}

void TestThumbnails::aFolderSeenBeforeComesFromTheCache() {
    Harness h;
    QVERIFY(wfemu::put_sample_photos(*h.emu, "/Photos"));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(showAsIcons(c, QStringLiteral("/Photos")));
    QStringList pictures;
    for (const WFEntry &e : rows(c))
        pictures << e.name();
    QVERIFY(pictures.size() >= 12);
    QTRY_VERIFY(allShown(c, pictures));
    QTRY_COMPARE(c.thumbnails()->cache().count(), int(pictures.size()));
    // Every file of the cache is private, in a private folder.
    const QString folder = c.thumbnails()->cache().folder();
    QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
        QCOMPARE(f.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadUser | QFileDevice::WriteUser);

    c.loadPath(QStringLiteral(""));
    QTRY_VERIFY(c.path().isEmpty() && !c.isLoading());
    h.emu->clear_log();
    c.loadPath(QStringLiteral("/Photos"));
    QTRY_VERIFY(allShown(c, pictures));
    // And after a restart, from the disk.
    h.controller.reset();
    QVERIFY(h.launch());
    WFController &again = *h.controller;
    QVERIFY(iconView(again)->isVisible());
    again.loadPath(QStringLiteral("/Photos"));
    QTRY_VERIFY(allShown(again, pictures));
    QCOMPARE(calls(h, "/2/files/get_thumbnail_batch"), size_t(0));
}

void TestThumbnails::failuresKeepTheIconWithoutAWord() {
    Harness h;
    h.emu->put_file("/F/broken.jpg", "not a picture");
    std::string tiff = "II*"; // a TIFF's first bytes, which the service does not read
    tiff += '\0';
    tiff += "rest of a scan";
    h.emu->put_file("/F/scan.tiff", tiff);
    h.emu->put_file("/F/good.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 64, 64));
    h.emu->put_file("/G/refused.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 64, 64));
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(showAsIcons(c, QStringLiteral("/F")));
    const QString count = statusField(c)->text();
    QTRY_VERIFY(hasThumbnail(c, QStringLiteral("good.jpg")));
    QTRY_COMPARE(askedFor(h).size(), 3);
    QVERIFY(!hasThumbnail(c, QStringLiteral("broken.jpg")));
    QVERIFY(!hasThumbnail(c, QStringLiteral("scan.tiff")));
    // A batch the service refuses as a whole: the icon stays too.
    wfemu::Fault f;
    f.route = "/2/files/get_thumbnail_batch";
    f.status = 409;
    f.body = R"({"error_summary": "too_many_files/", "error": {".tag": "too_many_files"}})";
    h.emu->add_fault(f);
    c.loadPath(QStringLiteral("/G"));
    QTRY_COMPARE(calls(h, "/2/files/get_thumbnail_batch"), size_t(2));
    QTRY_COMPARE(h.emu->log_for("/2/files/get_thumbnail_batch").back().status, 409);
    QVERIFY(h.waitIdle());
    QVERIFY(!hasThumbnail(c, QStringLiteral("refused.jpg")));
    // Not a word of any of it.
    QVERIFY(statusField(c)->toolTip().isEmpty());
    QVERIFY(!c.sheetAttached());
    QVERIFY(!count.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestThumbnails::oneSelectionForBothViews() {
    Harness h;
    putMixedFolder(h);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    c.loadPath(QStringLiteral("/P"));
    QTRY_VERIFY(c.path() == QStringLiteral("/P") && !c.isLoading());
    activate(c);
    // A click in the table's size column makes that cell current.
    WFTableView *t = fileList(c);
    const QModelIndex size = tableModel(c)->index(rowOf(c, QStringLiteral("a.jpg")), WFColumnSize);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(size).center());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowCenter(c, QStringLiteral("c.gif")));
    QCOMPARE(selectedNames(c), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.gif")}));

    c.perform(WFAction::ViewAsIcons);
    WFIconView *v = iconView(c);
    QVERIFY(v->isVisible() && !t->isVisible());
    QCOMPARE(v->selectionModel(), t->selectionModel());
    QVERIFY(v->hasFocus());
    QCOMPARE(selectedNames(c), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.gif")}));
    QVERIFY(v->selectionModel()->isSelected(nameIndex(c, QStringLiteral("c.gif"))));
    // A click selects in the grid; the arrow keys go from the current item.
    clickCell(c, QStringLiteral("b.png"));
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("b.png")});
    QTest::keyClick(v, Qt::Key_Right);
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("c.gif")});
    QTest::keyClick(v, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(selectedNames(c), (QStringList{QStringLiteral("c.gif"), QStringLiteral("d.webp")}));
    // Ctrl+A selects every item, as in the table.
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectedNames(c).size(), rows(c).size());
    clickCell(c, QStringLiteral("d.webp"));

    c.perform(WFAction::ViewAsList);
    QVERIFY(t->isVisible() && t->hasFocus());
    QCOMPARE(t->selectedRowNumbers(), QList<int>{rowOf(c, QStringLiteral("d.webp"))});
    QCOMPARE(t->currentIndex().row(), rowOf(c, QStringLiteral("d.webp")));
}

void TestThumbnails::keysAndTheContextMenuInTheIconView() {
    Harness h;
    h.emu->put_file("/K/a.txt", "a");
    h.emu->put_file("/K/b.txt", "b");
    h.emu->put_file("/K/Sub/in.txt", "i");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(showAsIcons(c, QStringLiteral("/K")));
    activate(c);
    WFIconView *v = iconView(c);
    v->setFocus();
    // Return opens, Backspace goes up with the folder left selected.
    clickCell(c, QStringLiteral("Sub"));
    QTest::keyClick(v, Qt::Key_Return);
    QTRY_VERIFY(c.path() == QStringLiteral("/K/Sub") && !c.isLoading());
    QTest::keyClick(v, Qt::Key_Backspace);
    QTRY_VERIFY(c.path() == QStringLiteral("/K") && !c.isLoading());
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("Sub")});
    // A double click opens too.
    const QPoint sub = cellCenter(c, QStringLiteral("Sub"));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, sub);
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, sub);
    QTRY_VERIFY(c.path() == QStringLiteral("/K/Sub") && !c.isLoading());
    c.perform(WFAction::GoUp);
    QTRY_VERIFY(c.path() == QStringLiteral("/K") && !c.isLoading());

    // F2 edits the name under the picture.
    clickCell(c, QStringLiteral("a.txt"));
    QTest::keyClick(v, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor && editor->parentWidget() == v->viewport());
    QCOMPARE(editor->text(), QStringLiteral("a.txt"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("renamed.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(h.emu->exists("/K/renamed.txt") && rowOf(c, QStringLiteral("renamed.txt")) >= 0);
    QVERIFY(h.waitIdle());

    // Delete asks first.
    clickCell(c, QStringLiteral("b.txt"));
    v->setFocus();
    int answered = 0;
    answerWhenShown("deleteAlert", WFText("button.cancel"), &answered);
    QTest::keyClick(v, Qt::Key_Delete);
    QTRY_COMPARE(answered, 1);
    QVERIFY(h.emu->exists("/K/b.txt"));

    // The context menu: on an item it is about that item, off the items
    // about the folder (nothing stays selected).
    const QPoint onB = cellCenter(c, QStringLiteral("b.txt"));
    QTest::mouseClick(v->viewport(), Qt::RightButton, {}, onB);
    QContextMenuEvent onItem(QContextMenuEvent::Mouse, onB, v->viewport()->mapToGlobal(onB));
    QApplication::sendEvent(v->viewport(), &onItem);
    QMenu *menu = c.mainWindow()->findChild<QMenu *>(QStringLiteral("contextMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(selectedNames(c), QStringList{QStringLiteral("b.txt")});
    QVERIFY(menu->actions().contains(menuItem(c, "menu.preview")));
    QVERIFY(menuItem(c, "menu.rename")->isEnabled() && menuItem(c, "menu.preview")->isEnabled());
    menu->hide();
    const QPoint empty(v->viewport()->width() - 5, v->viewport()->height() - 5);
    QVERIFY(!v->indexAt(empty).isValid());
    QContextMenuEvent offItems(QContextMenuEvent::Mouse, empty, v->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(v->viewport(), &offItems);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(selectedNames(c).isEmpty());
    QVERIFY(!menuItem(c, "menu.rename")->isEnabled());
    menu->hide();
}

void TestThumbnails::dragsAndDropsOnTheIconView() {
    Harness h;
    h.emu->put_file("/D/a.txt", "a");
    h.emu->put_folder("/D/Box");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(showAsIcons(c, QStringLiteral("/D")));
    WFIconView *v = iconView(c);
    // Files dropped from elsewhere are uploaded into the folder shown.
    const QString local = h.dir.filePath(QStringLiteral("dropped.txt"));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("dropped") == 7);
    f.close();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(local)});
    const QPoint off(v->viewport()->width() - 5, v->viewport()->height() - 5);
    QVERIFY(dropAt(v->viewport(), off, &files));
    QTRY_VERIFY(h.emu->exists("/D/dropped.txt"));
    QVERIFY(h.waitIdle());
    // Items dragged onto a folder's cell move into it.
    std::unique_ptr<QMimeData> moved(c.writeRows({rowOf(c, QStringLiteral("a.txt"))}));
    QVERIFY(moved);
    QVERIFY(dropAt(v->viewport(), cellCenter(c, QStringLiteral("Box")), moved.get()));
    QTRY_VERIFY(h.emu->exists("/D/Box/a.txt") && rowOf(c, QStringLiteral("a.txt")) < 0);
    QVERIFY(h.waitIdle());
    // A drag out of the grid is the table's: its data come from the same
    // source, for the selected rows.
    QList<int> dragged;
    fileList(c)->setDragSource([&dragged](const QList<int> &rows) {
        dragged = rows;
        return static_cast<QMimeData *>(nullptr); // no drag is started
    });
    const QPoint from = cellCenter(c, QStringLiteral("dropped.txt"));
    clickCell(c, QStringLiteral("dropped.txt"));
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, from);
    // The first move makes it a drag, the next one beyond the distance starts it.
    QTest::mouseMove(v->viewport(), from + QPoint(2, 2));
    QTest::mouseMove(v->viewport(), from + QPoint(QApplication::startDragDistance() + 10, 10));
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, from);
    QCOMPARE(dragged, QList<int>{rowOf(c, QStringLiteral("dropped.txt"))});
}

void TestThumbnails::theViewModeIsKept() {
    Harness h;
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QVERIFY(fileList(c)->isVisible());
    QVERIFY(menuItem(c, "menu.aslist")->isChecked() && !menuItem(c, "menu.asicons")->isChecked());
    QTest::keyClick(fileList(c), Qt::Key_1, Qt::ControlModifier);
    QVERIFY(iconView(c)->isVisible() && !fileList(c)->isVisible());
    QVERIFY(menuItem(c, "menu.asicons")->isChecked() && !menuItem(c, "menu.aslist")->isChecked());
    const QString settings = h.dir.filePath(QStringLiteral("settings.ini"));
    QCOMPARE(
        QSettings(settings, QSettings::IniFormat).value(QStringLiteral("View/Mode")).toString(),
        QStringLiteral("icons"));
    // The next run starts as the last one was left.
    h.controller.reset();
    QVERIFY(h.launch());
    WFController &again = *h.controller;
    activate(again);
    QVERIFY(iconView(again)->isVisible() && !fileList(again)->isVisible());
    QVERIFY(menuItem(again, "menu.asicons")->isChecked());
    QTest::keyClick(iconView(again), Qt::Key_2, Qt::ControlModifier);
    QVERIFY(fileList(again)->isVisible() && !iconView(again)->isVisible());
    QCOMPARE(
        QSettings(settings, QSettings::IniFormat).value(QStringLiteral("View/Mode")).toString(),
        QStringLiteral("list"));
}

void TestThumbnails::disconnectRemovesTheThumbnails() {
    Harness h;
    const QStringList pictures = putMixedFolder(h);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(showAsIcons(c, QStringLiteral("/P")));
    QTRY_VERIFY(allShown(c, pictures));
    const QString folder = c.thumbnails()->cache().folder();
    QTRY_COMPARE(QDir(folder).entryList(QDir::Files).size(), pictures.size());
    c.perform(WFAction::ToggleConnection);
    QVERIFY(clickButton(findAlert("logoutAlert"), WFText("button.disconnect")));
    QTRY_VERIFY(!c.isConnected());
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(c.thumbnails()->cache().count(), 0);
    QCOMPARE(c.thumbnails()->pictures().count(), 0);
    // The empty grid says what the table says.
    QCOMPARE(iconView(c)->findChild<QPushButton *>(QStringLiteral("iconEmptyButton"))->text(),
             WFText("empty.connect"));
}

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
