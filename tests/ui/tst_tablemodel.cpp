// The table model on its own, with QAbstractItemModelTester attached: the
// rows it owns and replaces in one reset, changes applied row by row in
// place, its cells, a sort that moves persistent indexes with their items,
// lookups by item key, drops, the filter, names typed into a cell and the
// folder column of matches; and the view's selection by item over a
// replacement of the rows and over changes.
#include "ui/WFTable.h"
#include "ui/WFTableModel.h"

#include "model/WFText.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>
#include <string>

namespace {

struct Item {
    const char *name;
    bool folder;
    double size;
    const char *modified; // null: no date
    const char *path;     // null: the name under "/Box"
};

// Sets no lower-case path and no id, so these entries suit whole listings and not the tests that
// merge changes.
WFEntry makeEntry(const Item &item) {
    const std::string path = item.path ? item.path : std::string("/Box/") + item.name;
    WFEntryRecord r;
    r.folder = item.folder;
    r.name = item.name;
    // An empty path in the item means that the service gave none, and the record gets null; a null
    // path has already become "/Box/" plus the name above. The string `path` must stay alive until
    // fromRecord has run, as the record is given its c_str().
    r.pathDisplay = item.path && !*item.path ? nullptr : path.c_str();
    r.serverModified = item.modified;
    r.size = item.size;
    return WFEntry::fromRecord(r);
}

// The entries of a list of items, each made by `make`.
template <class Spec, class Make>
WFEntryList entriesOf(std::initializer_list<Spec> items, Make make) {
    // Keeps the order given, which matters for a batch of changes where a deletion and a new entry
    // concern the same path.
    WFEntryList list;
    for (const Spec &i : items)
        list.append(make(i));
    return list;
}

// Names the item type, which the template could not deduce from nested braces at the call.
WFEntryList makeEntries(std::initializer_list<Item> items) {
    return entriesOf(items, makeEntry);
}

// A sample folder in the service's order (not the table's).
WFEntryList sample() {
    // Sorted by name with folders first, the rows become Zeta 0, alpha.pdf 1, bravo.txt 2,
    // charlie.jpg 3 and delta.txt 4; the tests below use these numbers directly. The sizes all
    // differ, and charlie.jpg has no date so that an empty date cell can be checked.
    return makeEntries({
        {"delta.txt", false, 400, "2024-03-01T10:00:00Z", nullptr},
        {"Zeta", true, 0, nullptr, nullptr},
        {"alpha.pdf", false, 100, "2024-01-01T10:00:00Z", nullptr},
        {"charlie.jpg", false, 300, nullptr, nullptr},
        {"bravo.txt", false, 2048, "2024-05-01T10:00:00Z", nullptr},
    });
}

// An entry as the service's change feed names it: in /Box unless `path` is
// given, with its lower-case path and an id (a deleted one has none).
struct Fed {
    // The fields are filled by position in the tests, so a new one belongs at the end, with a
    // default.
    const char *name;
    bool folder = false;
    bool deleted = false;
    const char *id = nullptr;
    // Ignored for folders and deleted entries, which fedEntry gives size 0.
    double size = 1;
    const char *path = nullptr;
};

// Unlike makeEntry it sets no date, so entries built from the same values are equal in all that
// the table shows, and applying them again can be expected to change nothing.
WFEntry fedEntry(const Fed &f) {
    const std::string path = f.path ? f.path : std::string("/Box/") + f.name;
    // "/Box/Alpha.pdf" and "/Box/alpha.pdf" both give "/box/alpha.pdf", which the case-only rename
    // below relies on. Both strings are locals and must outlive the fromRecord call.
    const std::string lower = QString::fromStdString(path).toLower().toStdString();
    WFEntryRecord r;
    r.folder = f.folder;
    r.deleted = f.deleted;
    r.name = f.name;
    r.pathDisplay = path.c_str();
    r.pathLower = lower.c_str();
    r.size = f.folder || f.deleted ? 0 : f.size;
    // A deletion carries no id even if the test gives one, so the model has to find the row by its
    // path.
    r.id = f.deleted ? nullptr : f.id;
    return WFEntry::fromRecord(r);
}

WFEntryList fed(std::initializer_list<Fed> items) {
    return entriesOf(items, fedEntry);
}

// The sample folder as a listing gives it, with lower-case paths and ids.
WFEntryList listed() {
    // The names and sizes are those of sample(), so the row numbers by name are the same; only the
    // dates are left out. The ids let a later change with another name be recognised as the same
    // item.
    return fed({{"delta.txt", false, false, "id:d", 400},
                {"Zeta", true, false, "id:z"},
                {"alpha.pdf", false, false, "id:a", 100},
                {"charlie.jpg", false, false, "id:c", 300},
                {"bravo.txt", false, false, "id:b", 2048}});
}

// Lists the rows shown, in row order: with a filter set this can be shorter than totalCount().
QStringList names(const WFTableModel &m) {
    QStringList out;
    for (const WFEntry &e : m.entries())
        out.append(e.name());
    return out;
}

struct DropTarget : WFTableDropTarget {
    // Mutable because the validating methods are const and still have to record what they were
    // asked.
    mutable QList<QPair<int, bool>> asked;
    QList<QPair<int, bool>> accepted;
    // The folder a drop would go to; an empty answer refuses the drop.
    QString answer = QStringLiteral("/Box");
    QString validateDrop(int row, bool onRow) const override {
        asked.append({row, onRow});
        return answer;
    }
    bool acceptDrop(const QMimeData *, int row, bool onRow) override {
        accepted.append({row, onRow});
        return true;
    }
    // Drags of the window's own rows are recorded apart from dropped files, so a test can see
    // which of the two ways the model took.
    mutable QList<QPair<int, bool>> rowAsked;
    QList<QPair<int, bool>> rowAccepted;
    bool validateRowDrop(const QMimeData *, int row, bool onRow) const override {
        rowAsked.append({row, onRow});
        return true;
    }
    bool acceptRowDrop(const QMimeData *, int row, bool onRow) override {
        rowAccepted.append({row, onRow});
        return true;
    }
};

// Pictures by the item's id.
struct FakeThumbnails : WFThumbnailSource {
    QHash<QString, QPixmap> pictures;
    // An id without a picture gives a null pixmap, which stands for a thumbnail that has not come
    // yet.
    QPixmap thumbnail(const WFEntry &entry) const override { return pictures.value(entry.id()); }
};

struct EditTarget : WFTableEditTarget {
    // `allowed` decides whether a name can be edited at all, `accept` whether a typed name is
    // taken; the tests switch them separately.
    bool allowed = true;
    bool accept = true;
    QList<QPair<QString, QString>> renamed; // path, new name
    bool canRename(const WFEntry &) const override { return allowed; }
    bool renameEntry(const WFEntry &entry, const QString &name) override {
        // Recorded before the answer is given, so a refused rename would show up here too.
        renamed.append({entry.path(), name});
        return accept;
    }
};

} // namespace

class TestTableModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The string table is needed before any text is compared with WFText, and English is fixed so
    // that the result does not depend on the machine's language.
    void initTestCase() { QVERIFY(WFInstallStringTable(QLocale(QLocale::English))); }
    void init();
    void cleanup();
    void setEntriesReplacesInOneReset();
    void cells();
    void sortMovesPersistentIndexes();
    void iconColumnNeverSorts();
    void rowsByKey();
    void dropsAskTheTarget();
    void filterNarrowsIgnoringCaseAndAccents();
    void typedNameGoesToTheTarget();
    void folderColumnOfMatches();
    void viewKeepsItemsOverAReplacement();
    void changesApplyInPlace_data();
    void changesApplyInPlace();
    void changesKeepFilterSortAndTypedNames();
    void viewKeepsItemsOverChanges();
    void thumbnailsComeFromTheirSource();

private:
    // Declared before the tester, so that even without cleanup() the tester would be destroyed
    // first.
    std::unique_ptr<WFTableModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// Runs before each test function and each data row, so no sort, filter or target carries over from
// one to the next.
void TestTableModel::init() {
    m_model = std::make_unique<WFTableModel>();
    // In this mode a breach of the item model contract, such as wrong row signals, fails the
    // running test.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

// The tester holds a pointer to the model and listens to its signals, so it goes first.
void TestTableModel::cleanup() {
    m_tester.reset();
    m_model.reset();
}

void TestTableModel::setEntriesReplacesInOneReset() {
    QSignalSpy aboutToReset(m_model.get(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QCOMPARE(m_model->rowCount(), 0);
    QCOMPARE(m_model->columnCount(), kTableColumnCount);
    m_model->setEntries(sample());
    QCOMPARE(aboutToReset.size(), 1);
    QCOMPARE(reset.size(), 1);
    // A replacement must not also announce inserted rows, or a view would count them twice.
    QCOMPARE(inserted.size(), 0);
    // Kept in the table's order: folders first, then by name.
    QCOMPARE(names(*m_model),
             (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha.pdf"),
                          QStringLiteral("bravo.txt"), QStringLiteral("charlie.jpg"),
                          QStringLiteral("delta.txt")}));
    QCOMPARE(m_model->rowCount(), 5);
    // A row has no children: the table is flat, and a valid parent must report no rows.
    QCOMPARE(m_model->rowCount(m_model->index(0, 0)), 0);
    // An empty listing is a reset like any other, and afterwards entry() returns null for 0 as it
    // does for a negative row.
    m_model->setEntries({});
    QCOMPARE(reset.size(), 2);
    QCOMPARE(m_model->rowCount(), 0);
    QVERIFY(!m_model->entry(0));
    QVERIFY(!m_model->entry(-1));
}

void TestTableModel::cells() {
    // Set before the listing, so the first date cells already use this format.
    m_model->setDateFormat(QStringLiteral("yyyy-MM-dd"));
    m_model->setEntries(sample());
    const int folder = 0;
    const int bravo = 2;
    const int charlie = 3;
    QCOMPARE(m_model->index(folder, WFColumnName).data().toString(), QStringLiteral("Zeta"));
    QCOMPARE(m_model->index(folder, WFColumnSize).data().toString(), QStringLiteral("--"));
    QCOMPARE(m_model->index(folder, WFColumnKind).data().toString(), WFText("kind.folder"));
    QCOMPARE(m_model->index(folder, WFColumnModified).data().toString(), QStringLiteral("--"));
    // 2048 bytes are 2.0 KiB; the number goes through QLocale because the decimal sign depends on
    // the machine.
    QCOMPARE(m_model->index(bravo, WFColumnSize).data().toString(),
             QLocale().toString(2.0, 'f', 1) + QStringLiteral(" KiB"));
    // The expected text is built from local time as well, so the check holds in any time zone.
    QCOMPARE(m_model->index(bravo, WFColumnModified).data().toString(),
             QLocale().toString(m_model->entry(bravo)->modified().toLocalTime(),
                                QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(m_model->index(charlie, WFColumnModified).data().toString(), QStringLiteral("--"));
    // Icons only in the icon column; one per type, shared by its rows.
    const auto icon = [this](int row) {
        return qvariant_cast<QIcon>(m_model->index(row, WFColumnIcon).data(Qt::DecorationRole));
    };
    // Taken before the first icon is asked for. bravo.txt and delta.txt then add one cache entry
    // between them, and the folder's icon is asked for after the count is checked.
    const int cached = m_model->iconCacheSize();
    QVERIFY(!icon(bravo).isNull());
    QCOMPARE(icon(4).cacheKey(), icon(bravo).cacheKey()); // delta.txt
    QCOMPARE(m_model->iconCacheSize(), cached + 1);
    QVERIFY(icon(folder).cacheKey() != icon(bravo).cacheKey());
    QVERIFY(!m_model->index(bravo, WFColumnName).data(Qt::DecorationRole).isValid());
    // Masked, because the value may hold a vertical flag as well.
    QCOMPARE(
        m_model->index(bravo, WFColumnSize).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
            Qt::AlignHorizontal_Mask,
        Qt::AlignRight);
    QCOMPARE(m_model->headerData(WFColumnKind, Qt::Horizontal).toString(), WFText("col.kind"));
    QCOMPARE(m_model->headerData(WFColumnIcon, Qt::Horizontal).toString(), QString());
    // No edit target is set here, so even the name column cannot be edited.
    QVERIFY(!(m_model->flags(m_model->index(bravo, WFColumnName)) & Qt::ItemIsEditable));
    // A drop between rows or on the empty area has an invalid index as its parent, so that index
    // must accept drops too.
    QVERIFY(m_model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
    // A new date format reaches the rows shown.
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->setDateFormat(QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(changed.size(), 1);
    // The date of bravo.txt is 1 May 2024, far enough from the new year for its local year to be
    // 2024 in any time zone.
    QVERIFY(
        m_model->index(bravo, WFColumnModified).data().toString().endsWith(QLatin1String("2024")));
}

void TestTableModel::sortMovesPersistentIndexes() {
    m_model->setEntries(sample());
    QPersistentModelIndex alpha = m_model->index(1, WFColumnName);
    // Taken in another column than alpha's, to show that a sort changes an index's row and leaves
    // its column alone.
    QPersistentModelIndex delta = m_model->index(4, WFColumnKind);
    QCOMPARE(alpha.data().toString(), QStringLiteral("alpha.pdf"));
    QSignalSpy layout(m_model.get(), &QAbstractItemModel::layoutChanged);
    m_model->sort(WFColumnSize, Qt::DescendingOrder);
    // A sort sends layoutChanged once and no reset, as a reset would invalidate the persistent
    // indexes.
    QCOMPARE(layout.size(), 1);
    QCOMPARE(m_model->sortKey(), QStringLiteral("size"));
    QVERIFY(!m_model->sortAscending());
    QCOMPARE(m_model->sortColumn(), int(WFColumnSize));
    // The folder stays first even in descending order; the files follow with 2048, 400, 300 and
    // 100 bytes. So alpha.pdf goes from row 1 to 4 and delta.txt from row 4 to 2.
    QCOMPARE(names(*m_model),
             (QStringList{QStringLiteral("Zeta"), QStringLiteral("bravo.txt"),
                          QStringLiteral("delta.txt"), QStringLiteral("charlie.jpg"),
                          QStringLiteral("alpha.pdf")}));
    // The indexes moved with their items, in their own columns.
    QCOMPARE(alpha.row(), 4);
    QCOMPARE(m_model->entry(alpha.row())->name(), QStringLiteral("alpha.pdf"));
    QCOMPARE(delta.row(), 2);
    QCOMPARE(delta.column(), int(WFColumnKind));
    // The next listing keeps the order chosen.
    m_model->setEntries(sample());
    // Row 1 is bravo.txt, the largest file; in name order it would be alpha.pdf.
    QCOMPARE(m_model->entries().at(1).name(), QStringLiteral("bravo.txt"));
}

void TestTableModel::iconColumnNeverSorts() {
    m_model->setEntries(sample());
    QSignalSpy layout(m_model.get(), &QAbstractItemModel::layoutChanged);
    m_model->sort(WFColumnIcon, Qt::DescendingOrder);
    // A column past the last one is ignored like the icon column, and the default order by
    // ascending name stays.
    m_model->sort(kTableColumnCount, Qt::DescendingOrder);
    QCOMPARE(layout.size(), 0);
    QCOMPARE(m_model->sortKey(), QStringLiteral("name"));
    QVERIFY(m_model->sortAscending());
}

void TestTableModel::rowsByKey() {
    WFEntryList list = sample();
    // No path from the service: the item is known by its name.
    list.append(makeEntry({"loose.txt", false, 1, nullptr, ""}));
    m_model->setEntries(list);
    QCOMPARE(WFRowKey(*m_model->entry(0)), QStringLiteral("/Box/Zeta"));
    QCOMPARE(m_model->rowOfKey(QStringLiteral("/Box/bravo.txt")), 2);
    // loose.txt sorts after delta.txt and so has row 5.
    QCOMPARE(m_model->rowOfKey(QStringLiteral("loose.txt")), 5);
    // A bare name finds nothing when the item has a path, and the same name in another folder is
    // another item.
    QCOMPARE(m_model->rowOfKey(QStringLiteral("bravo.txt")), -1);
    QCOMPARE(m_model->rowOfKey(QStringLiteral("/Other/bravo.txt")), -1);
    // Of the four keys, the unknown one is dropped and the double one counted once; the rows come
    // back ascending although delta.txt was asked for first.
    QCOMPARE(
        m_model->rowsOfKeys({QStringLiteral("/Box/delta.txt"), QStringLiteral("/gone"),
                             QStringLiteral("/Box/alpha.pdf"), QStringLiteral("/Box/alpha.pdf")}),
        (QList<int>{1, 4}));
    // Lookups follow a sort and a new listing.
    m_model->sort(WFColumnName, Qt::DescendingOrder);
    // In descending order the folder keeps row 0, loose.txt has row 1 and delta.txt row 2.
    QCOMPARE(m_model->rowOfKey(QStringLiteral("/Box/delta.txt")), 2);
    m_model->setEntries(makeEntries({{"bravo.txt", false, 1, nullptr, nullptr}}));
    QCOMPARE(m_model->rowOfKey(QStringLiteral("/Box/bravo.txt")), 0);
    // The keys of the former listing must be gone, or a lookup would give a row that now belongs
    // to another item or to none.
    QCOMPARE(m_model->rowOfKey(QStringLiteral("/Box/delta.txt")), -1);
}

void TestTableModel::dropsAskTheTarget() {
    m_model->setEntries(sample());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    QMimeData text;
    text.setText(QStringLiteral("x"));
    QCOMPARE(m_model->mimeTypes(), (QStringList{QStringLiteral("text/uri-list"), WFRowDragMime}));
    // No target: every drop is refused.
    QVERIFY(!m_model->canDropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    QVERIFY(!m_model->dropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    DropTarget target;
    m_model->setDropTarget(&target);
    // Plain text is refused before the target is asked, so `asked` below holds just the two
    // questions about files.
    QVERIFY(!m_model->canDropMimeData(&text, Qt::CopyAction, -1, -1, QModelIndex()));
    // A valid parent means a drop on that row, recorded as {0, true}. In the next check the parent
    // is invalid and the row is 3, so the drop falls between rows and is recorded as {3, false}.
    QVERIFY(m_model->canDropMimeData(&files, Qt::CopyAction, -1, -1, m_model->index(0, 1)));
    QVERIFY(m_model->canDropMimeData(&files, Qt::CopyAction, 3, 0, QModelIndex()));
    QCOMPARE(target.asked, (QList<QPair<int, bool>>{{0, true}, {3, false}}));
    target.answer = QString();
    QVERIFY(!m_model->canDropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    // The drop itself goes to acceptDrop, which decides by its own return value; the empty answer
    // set above does not stop it.
    QVERIFY(m_model->dropMimeData(&files, Qt::CopyAction, -1, -1, m_model->index(2, 1)));
    // An ignored action is refused without reaching the target, so `accepted` keeps its single
    // entry.
    QVERIFY(!m_model->dropMimeData(&files, Qt::IgnoreAction, -1, -1, QModelIndex()));
    QCOMPARE(target.accepted, (QList<QPair<int, bool>>{{2, true}}));
    // The window's own rows go their own way, also when they carry files.
    QMimeData rowsData;
    // The row format takes precedence over the URLs. Otherwise a drag inside the window would be
    // treated as files from outside, and `accepted` would grow past 1.
    rowsData.setData(WFRowDragMime, QByteArrayLiteral("token"));
    rowsData.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    QVERIFY(m_model->canDropMimeData(&rowsData, Qt::CopyAction, -1, -1, m_model->index(0, 1)));
    QVERIFY(m_model->dropMimeData(&rowsData, Qt::CopyAction, -1, -1, m_model->index(0, 1)));
    QCOMPARE(target.rowAsked, (QList<QPair<int, bool>>{{0, true}}));
    QCOMPARE(target.rowAccepted, (QList<QPair<int, bool>>{{0, true}}));
    QCOMPARE(target.accepted.size(), 1);
    // The target is a local object and the model outlives it, so the model has to let go of the
    // pointer here.
    m_model->setDropTarget(nullptr);
}

void TestTableModel::filterNarrowsIgnoringCaseAndAccents() {
    WFEntryList list = sample();
    list.append(makeEntry({"R\u00e9sum\u00e9.txt", false, 1, nullptr, nullptr}));     // composed
    list.append(makeEntry({"RE\u0301SUME\u0301 2.txt", false, 1, nullptr, nullptr})); // decomposed
    m_model->setEntries(list);
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    // Matches both spellings: the accents are ignored whether they are part of the letter or
    // follow it as combining marks.
    m_model->setFilter(QStringLiteral("resume"));
    QCOMPARE(names(*m_model).size(), 2);
    QVERIFY(m_model->filtering());
    // Five sample items and the two added ones; the count ignores the filter.
    QCOMPARE(m_model->totalCount(), 7);
    m_model->setFilter(QStringLiteral("A"));
    // All five sample names contain an a, while neither of the two added names does.
    QCOMPARE(names(*m_model),
             (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha.pdf"),
                          QStringLiteral("bravo.txt"), QStringLiteral("charlie.jpg"),
                          QStringLiteral("delta.txt")}));
    // The same filter in other letters changes nothing: no reset.
    const qsizetype resets = reset.size();
    m_model->setFilter(QStringLiteral("a"));
    QCOMPARE(reset.size(), resets);
    // A new listing keeps the filter; lookups see the rows shown only.
    m_model->setFilter(QStringLiteral("TXT"));
    m_model->setEntries(list);
    // bravo.txt, delta.txt and the two accented names end in .txt.
    QCOMPARE(m_model->rowCount(), 4);
    // An item hidden by the filter has no row, so looking up its key gives -1 although the model
    // still holds it.
    QCOMPARE(m_model->rowOfKey(QStringLiteral("/Box/alpha.pdf")), -1);
    QVERIFY(m_model->rowOfKey(QStringLiteral("/Box/bravo.txt")) >= 0);
    m_model->setFilter(QString());
    QVERIFY(!m_model->filtering());
    QCOMPARE(m_model->rowCount(), 7);
}

void TestTableModel::typedNameGoesToTheTarget() {
    m_model->setEntries(sample());
    // A plain index is enough here, as nothing in this test resets or reorders the model.
    const QModelIndex bravo = m_model->index(2, WFColumnName);
    QVERIFY(!(m_model->flags(bravo) & Qt::ItemIsEditable));
    // Without a target there is nobody to carry out a rename, so the model refuses the typed name.
    QVERIFY(!m_model->setData(bravo, QStringLiteral("new.txt")));
    EditTarget target;
    m_model->setEditTarget(&target);
    QVERIFY(m_model->flags(bravo) & Qt::ItemIsEditable);
    // The edit target opens the name column for typing and leaves the size column closed.
    QVERIFY(!(m_model->flags(m_model->index(2, WFColumnSize)) & Qt::ItemIsEditable));
    QCOMPARE(bravo.data(Qt::EditRole).toString(), QStringLiteral("bravo.txt"));
    // The same name is no rename.
    QVERIFY(!m_model->setData(bravo, QStringLiteral("bravo.txt")));
    QVERIFY(target.renamed.isEmpty());
    QVERIFY(m_model->setData(bravo, QStringLiteral("new.txt")));
    QCOMPARE(target.renamed, (QList<QPair<QString, QString>>{
                                 {QStringLiteral("/Box/bravo.txt"), QStringLiteral("new.txt")}}));
    // The row is the service's business: it shows the typed name only while
    // the controller says the rename is on its way.
    QCOMPARE(m_model->entry(2)->name(), QStringLiteral("bravo.txt"));
    // A pending name replaces the displayed text alone; the entry behind it stays as it was, so
    // clearing the pending names brings the old text back.
    m_model->setPendingName(QStringLiteral("/Box/bravo.txt"), QStringLiteral("new.txt"));
    QCOMPARE(bravo.data().toString(), QStringLiteral("new.txt"));
    m_model->clearPendingNames();
    QCOMPARE(bravo.data().toString(), QStringLiteral("bravo.txt"));
    target.accept = false;
    // setData passes on the target's answer, so a refused rename is reported as a failed edit.
    QVERIFY(!m_model->setData(bravo, QStringLiteral("other.txt")));
    target.allowed = false;
    // The flags ask the target again at this point, so a change in what is allowed needs no new
    // listing.
    QVERIFY(!(m_model->flags(bravo) & Qt::ItemIsEditable));
    m_model->setEditTarget(nullptr);
}

void TestTableModel::folderColumnOfMatches() {
    m_model->setEntries(makeEntries({{"b.txt", false, 1, nullptr, "/Work/Old/b.txt"},
                                     {"a.txt", false, 1, nullptr, "/Work/a.txt"},
                                     {"c.txt", false, 1, nullptr, "/c.txt"},
                                     {"Sub", true, 0, nullptr, "/Z/Sub"}}));
    QCOMPARE(m_model->headerData(WFColumnFolder, Qt::Horizontal).toString(), WFText("col.folder"));
    // Finds the row by name, because the model does not keep the rows in the order they were
    // given.
    const auto folderOf = [this](const char *name) {
        for (int r = 0; r < m_model->rowCount(); ++r)
            if (m_model->entry(r)->name() == QLatin1String(name))
                return m_model->index(r, WFColumnFolder).data().toString();
        return QString();
    };
    QCOMPARE(folderOf("b.txt"), QStringLiteral("/Work/Old"));
    // An item at the top has "/" as its folder and not an empty text.
    QCOMPARE(folderOf("c.txt"), QStringLiteral("/"));
    m_model->sort(WFColumnFolder, Qt::AscendingOrder);
    QCOMPARE(m_model->sortKey(), QStringLiteral("folder"));
    // Folders first, then by where they are, then by name.
    QCOMPARE(names(*m_model), (QStringList{QStringLiteral("Sub"), QStringLiteral("c.txt"),
                                           QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    m_model->sort(WFColumnFolder, Qt::DescendingOrder);
    QCOMPARE(names(*m_model), (QStringList{QStringLiteral("Sub"), QStringLiteral("b.txt"),
                                           QStringLiteral("a.txt"), QStringLiteral("c.txt")}));
}

void TestTableModel::viewKeepsItemsOverAReplacement() {
    WFTableView view;
    view.setTableModel(m_model.get());
    view.resize(400, 300);
    m_model->setEntries(sample());
    view.selectRows({2, 4}); // bravo.txt, delta.txt
    // NoUpdate moves the current index without touching the two selected rows.
    view.selectionModel()->setCurrentIndex(m_model->index(4, 0), QItemSelectionModel::NoUpdate);
    // Holds item keys and no row numbers, which is what lets it be applied to another listing.
    const WFItemSelection kept = view.itemSelection();
    QCOMPARE(kept.keys,
             (QStringList{QStringLiteral("/Box/bravo.txt"), QStringLiteral("/Box/delta.txt")}));
    QCOMPARE(kept.current, QStringLiteral("/Box/delta.txt"));

    // The folder changed: the items moved, one went, others came.
    m_model->setEntries(makeEntries({{"aa.txt", false, 1, nullptr, nullptr},
                                     {"ab.txt", false, 1, nullptr, nullptr},
                                     {"delta.txt", false, 1, nullptr, nullptr},
                                     {"bravo.txt", false, 1, nullptr, nullptr},
                                     {"echo.txt", false, 1, nullptr, nullptr}}));
    // The reset drops the view's selection, so after a replacement it has to be restored
    // explicitly.
    QVERIFY(view.selectedRowNumbers().isEmpty());
    view.restoreItemSelection(kept);
    // The new order is aa, ab, bravo, delta, echo, so the two items are now at rows 2 and 3, with
    // delta.txt still the current one.
    QCOMPARE(view.selectedRowNumbers(), (QList<int>{2, 3}));
    QCOMPARE(view.currentIndex().row(), 3);

    // The same name in another folder has another key and must not be selected in place of the
    // item that was.
    m_model->setEntries(makeEntries({{"bravo.txt", false, 1, nullptr, "/Elsewhere/bravo.txt"}}));
    view.restoreItemSelection(kept);
    QVERIFY(view.selectedRowNumbers().isEmpty());

    m_model->setEntries(sample());
    QVERIFY(view.selectKey(QStringLiteral("/Box/Zeta")));
    QCOMPARE(view.selectedRowNumbers(), QList<int>{0});
    // A key that is not found returns false and leaves the present selection as it is.
    QVERIFY(!view.selectKey(QStringLiteral("/Box/none")));
    QCOMPARE(view.selectedRowNumbers(), QList<int>{0});
}

void TestTableModel::changesApplyInPlace_data() {
    QTest::addColumn<WFEntryList>("changes");
    QTest::addColumn<QStringList>("after"); // names in row order
    // These count signals and not rows: one dataChanged stands for a whole changed row.
    QTest::addColumn<QList<int>>("counts"); // rows inserted, removed, moved; cells changed
    // Empty when the item is deleted and the index must become invalid.
    QTest::addColumn<QString>("followed");  // the item a persistent index on alpha.pdf is on
    const QStringList sampleNames = {QStringLiteral("Zeta"), QStringLiteral("alpha.pdf"),
                                     QStringLiteral("bravo.txt"), QStringLiteral("charlie.jpg"),
                                     QStringLiteral("delta.txt")};
    const QString alpha = QStringLiteral("alpha.pdf");
    // The name sorts last, so one insertion at the end is enough.
    QTest::newRow("added") << fed({{"echo.txt", false, false, "id:e"}})
                           << (QStringList(sampleNames) << QStringLiteral("echo.txt"))
                           << QList<int>{1, 0, 0, 0} << alpha;
    // Inserted at row 1, in front of alpha.pdf, so the followed index has to shift down with its
    // item.
    QTest::newRow("added before the others")
        << fed({{"aa.txt", false, false, "id:aa"}})
        << QStringList{QStringLiteral("Zeta"),        QStringLiteral("aa.txt"),
                       QStringLiteral("alpha.pdf"),   QStringLiteral("bravo.txt"),
                       QStringLiteral("charlie.jpg"), QStringLiteral("delta.txt")}
        << QList<int>{1, 0, 0, 0} << alpha;
    // The size goes from 2048 to 10, but the order is by name, so the row changes its cells and
    // stays where it is.
    QTest::newRow("changed") << fed({{"bravo.txt", false, false, "id:b", 10}}) << sampleNames
                             << QList<int>{0, 0, 0, 1} << alpha;
    // The deletion has no id and is matched to the row by its lower-case path.
    QTest::newRow("deleted") << fed({{"charlie.jpg", false, true}})
                             << QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha.pdf"),
                                            QStringLiteral("bravo.txt"),
                                            QStringLiteral("delta.txt")}
                             << QList<int>{0, 1, 0, 0} << alpha;
    QTest::newRow("the item itself deleted")
        << fed({{"alpha.pdf", false, true}})
        << QStringList{QStringLiteral("Zeta"), QStringLiteral("bravo.txt"),
                       QStringLiteral("charlie.jpg"), QStringLiteral("delta.txt")}
        << QList<int>{0, 1, 0, 0} << QString();
    // Through a temporary name, as the window's own case-only rename goes:
    // the feed names the old spelling gone and the new one come, under the
    // same lower-case path.
    QTest::newRow("renamed by case only")
        << fed({{"alpha.pdf", false, true},
                {".wfrename-1", false, false, "id:a", 100},
                {".wfrename-1", false, true},
                {"Alpha.pdf", false, false, "id:a", 100, "/Box/Alpha.pdf"}})
        << QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha.pdf"),
                       QStringLiteral("bravo.txt"), QStringLiteral("charlie.jpg"),
                       QStringLiteral("delta.txt")}
        << QList<int>{0, 0, 0, 1} << QStringLiteral("Alpha.pdf");
    // The new name arrives before the old one is reported gone. The shared id:a makes it one move
    // from row 1 to row 4 with a change of cells; taking it for an insertion and a removal would
    // lose the selection on it.
    QTest::newRow("renamed, its row moving")
        << fed({{"echo.pdf", false, false, "id:a", 100}, {"alpha.pdf", false, true}})
        << QStringList{QStringLiteral("Zeta"), QStringLiteral("bravo.txt"),
                       QStringLiteral("charlie.jpg"), QStringLiteral("delta.txt"),
                       QStringLiteral("echo.pdf")}
        << QList<int>{0, 0, 1, 1} << QStringLiteral("echo.pdf");
    // The id is new, so here the path alone ties the two together. As a file, Zeta leaves the
    // folders at the top and moves from row 0 to row 4.
    QTest::newRow("a folder replaced by a file")
        << fed({{"Zeta", true, true}, {"Zeta", false, false, "id:z2", 5}})
        << QStringList{QStringLiteral("alpha.pdf"), QStringLiteral("bravo.txt"),
                       QStringLiteral("charlie.jpg"), QStringLiteral("delta.txt"),
                       QStringLiteral("Zeta")}
        << QList<int>{0, 0, 1, 1} << alpha;
    // The model shows /Box, so both are ignored; the deletion in /Other must not take away the
    // bravo.txt shown here.
    QTest::newRow("a change in another folder")
        << fed({{"x.txt", false, false, "id:x", 1, "/Other/x.txt"},
                {"bravo.txt", false, true, nullptr, 1, "/Other/bravo.txt"}})
        << sampleNames << QList<int>{0, 0, 0, 0} << alpha;
    // Entries equal to those held send no signal, so a feed that repeats itself causes no
    // repainting.
    QTest::newRow("what the rows already show")
        << listed() << sampleNames << QList<int>{0, 0, 0, 0} << alpha;
    // A deletion of an unknown path is passed over without an error.
    QTest::newRow("an item gone that was never there")
        << fed({{"nothing.txt", false, true}}) << sampleNames << QList<int>{0, 0, 0, 0} << alpha;
}

void TestTableModel::changesApplyInPlace() {
    QFETCH(WFEntryList, changes);
    QFETCH(QStringList, after);
    QFETCH(QList<int>, counts);
    QFETCH(QString, followed);
    // The second argument names the folder shown; changes outside it do not count.
    m_model->setEntries(listed(), QStringLiteral("/Box"));
    const QPersistentModelIndex alpha = m_model->index(1, WFColumnKind);
    QCOMPARE(alpha.data(Qt::EditRole), QVariant());
    QCOMPARE(m_model->entry(alpha.row())->name(), QStringLiteral("alpha.pdf"));
    // The spies are created after the listing is set, so its reset is not counted.
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy layout(m_model.get(), &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(m_model.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->applyChanges(changes);
    QCOMPARE(names(*m_model), after);
    QCOMPARE((QList<int>{int(inserted.size()), int(removed.size()), int(moved.size()),
                         int(changed.size())}),
             counts);
    // A reset or a change of layout would give the right names too, but would not be a change in
    // place.
    QCOMPARE(reset.size(), 0);
    QCOMPARE(layout.size(), 0);
    QCOMPARE(m_model->totalCount(), int(after.size()));
    // A persistent index (a selected row) stays on its item, in its column.
    if (followed.isEmpty()) {
        QVERIFY(!alpha.isValid());
    } else {
        QVERIFY(alpha.isValid());
        QCOMPARE(m_model->entry(alpha.row())->name(), followed);
        QCOMPARE(alpha.column(), int(WFColumnKind));
    }
    // The same changes again change nothing more.
    const qsizetype before = inserted.size() + removed.size() + moved.size() + changed.size();
    m_model->applyChanges(changes);
    QCOMPARE(names(*m_model), after);
    QCOMPARE(inserted.size() + removed.size() + moved.size() + changed.size(), before);
}

void TestTableModel::changesKeepFilterSortAndTypedNames() {
    m_model->setEntries(listed(), QStringLiteral("/Box"));
    m_model->sort(WFColumnSize, Qt::DescendingOrder);
    m_model->setFilter(QStringLiteral("txt"));
    // The key is the lower-case path, since these entries carry one.
    m_model->setPendingName(QStringLiteral("/box/delta.txt"), QStringLiteral("typed.txt"));
    // By descending size, bravo.txt with 2048 comes before delta.txt with 400.
    QCOMPARE(names(*m_model),
             (QStringList{QStringLiteral("bravo.txt"), QStringLiteral("delta.txt")}));
    // A file the filter hides is kept, not shown; one it lets through goes
    // to its place in the order chosen.
    m_model->applyChanges(fed({{"big.jpg", false, false, "id:g", 9000},
                               {"mid.txt", false, false, "id:m", 1000},
                               {"bravo.txt", false, false, "id:b", 50}}));
    // mid.txt has 1000, delta.txt 400 and bravo.txt now 50, so bravo.txt drops from first to last.
    // big.jpg has 9000 but does not pass the filter.
    QCOMPARE(names(*m_model), (QStringList{QStringLiteral("mid.txt"), QStringLiteral("delta.txt"),
                                           QStringLiteral("bravo.txt")}));
    // The five listed items plus big.jpg and mid.txt, hidden ones included.
    QCOMPARE(m_model->totalCount(), 7);
    // The name typed for a row stays with it while the rename is on its way.
    QCOMPARE(m_model->index(m_model->rowOfKey(QStringLiteral("/box/delta.txt")), WFColumnName)
                 .data()
                 .toString(),
             QStringLiteral("typed.txt"));
    // Renamed so that the filter hides it, then back.
    m_model->applyChanges(fed({{"mid.jpg", false, false, "id:m", 1000}}));
    // The shared id:m makes this a rename, although no deletion of mid.txt came with it; the old
    // row leaves because the new name does not match the filter.
    QCOMPARE(names(*m_model),
             (QStringList{QStringLiteral("delta.txt"), QStringLiteral("bravo.txt")}));
    m_model->applyChanges(fed({{"mid.txt", false, false, "id:m", 1000}}));
    QCOMPARE(names(*m_model), (QStringList{QStringLiteral("mid.txt"), QStringLiteral("delta.txt"),
                                           QStringLiteral("bravo.txt")}));
    // Removed by key, hidden or shown.
    m_model->removeKeys({QStringLiteral("/box/big.jpg"), QStringLiteral("/box/mid.txt"),
                         QStringLiteral("/box/none")});
    // Seven less the hidden big.jpg and the shown mid.txt; the key that matches nothing is
    // ignored.
    QCOMPARE(m_model->totalCount(), 5);
    m_model->setFilter(QString());
    // With the filter gone, the order by descending size still holds: 400, 300, 100 and 50 after
    // the folder.
    QCOMPARE(names(*m_model),
             (QStringList{QStringLiteral("Zeta"), QStringLiteral("delta.txt"),
                          QStringLiteral("charlie.jpg"), QStringLiteral("alpha.pdf"),
                          QStringLiteral("bravo.txt")}));
    // Matches of a search come from many folders: a change anywhere counts.
    m_model->setEntries(listed());
    // No folder was given with this listing, so the entry from /Far is taken in, where a listing
    // of /Box would have ignored it.
    m_model->applyChanges(fed({{"far.txt", false, false, "id:f", 1, "/Far/far.txt"}}));
    QVERIFY(m_model->rowOfKey(QStringLiteral("/far/far.txt")) >= 0);
}

void TestTableModel::viewKeepsItemsOverChanges() {
    WFTableView view;
    view.setTableModel(m_model.get());
    view.resize(400, 300);
    m_model->setEntries(listed(), QStringLiteral("/Box"));
    view.selectRows({2, 4}); // bravo.txt, delta.txt
    // delta.txt becomes the current item while both rows stay selected.
    view.selectionModel()->setCurrentIndex(m_model->index(4, 0), QItemSelectionModel::NoUpdate);
    // Items come before them, one of them is renamed past the other, one
    // other goes.
    m_model->applyChanges(fed({{"aa.txt", false, false, "id:aa"},
                               {"ab.txt", false, false, "id:ab"},
                               {"charlie.jpg", false, true},
                               {"zulu.txt", false, false, "id:b", 2048}}));
    // bravo.txt turns into zulu.txt through id:b and passes delta.txt on the way down.
    QCOMPARE(names(*m_model),
             (QStringList{QStringLiteral("Zeta"), QStringLiteral("aa.txt"),
                          QStringLiteral("ab.txt"), QStringLiteral("alpha.pdf"),
                          QStringLiteral("delta.txt"), QStringLiteral("zulu.txt")}));
    // Nothing was restored by hand, unlike after a replacement: the selection follows because the
    // rows are inserted, removed and moved one by one. It now covers delta.txt and the former
    // bravo.txt.
    QCOMPARE(view.selectedRowNumbers(), (QList<int>{4, 5}));
    QCOMPARE(view.currentIndex().row(), 4);
    // The item at a path in another spelling is found.
    QCOMPARE(m_model->rowOfPath(QStringLiteral("/box/ZULU.TXT")), 5);
    QCOMPARE(m_model->rowOfPath(QStringLiteral("/Other/zulu.txt")), -1);
}

void TestTableModel::thumbnailsComeFromTheirSource() {
    m_model->setEntries(listed(), QStringLiteral("/Box"));
    const int jpg = m_model->rowOfKey(QStringLiteral("/box/charlie.jpg"));
    const int pdf = m_model->rowOfKey(QStringLiteral("/box/alpha.pdf"));
    const auto thumb = [&](int row, int column) {
        return m_model->index(row, column).data(WFTableModel::ThumbnailRole);
    };
    const auto icon = [&](int row, int column) {
        return m_model->index(row, column).data(Qt::DecorationRole);
    };
    // Kept to tell the type's icon from a thumbnail later on, and to see that it comes back at the
    // end.
    const qint64 typeIcon = qvariant_cast<QIcon>(icon(jpg, WFColumnIcon)).cacheKey();
    QVERIFY(!thumb(jpg, WFColumnName).isValid()); // no source
    FakeThumbnails source;
    m_model->setThumbnailSource(&source);
    // The null pixmap from the source must become an invalid value, so that a view can tell that
    // there is no picture.
    QVERIFY(!thumb(jpg, WFColumnName).isValid()); // none came yet
    QPixmap red(40, 30);
    red.fill(Qt::red);
    source.pictures.insert(QStringLiteral("id:c"), red);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    // The source does not announce its pictures itself, so the model has to be told which ids have
    // new ones. An id without a row here sends no signal.
    m_model->thumbnailsChanged({QStringLiteral("id:c"), QStringLiteral("id:elsewhere")});
    // Only the row of that item, every column, for both roles.
    QCOMPARE(changed.size(), 1);
    // One signal spans the row from the first to the last column, since the thumbnail can be read
    // from any of them.
    QCOMPARE(changed[0][0].toModelIndex(), m_model->index(jpg, 0));
    QCOMPARE(changed[0][1].toModelIndex(), m_model->index(jpg, kTableColumnCount - 1));
    const auto roles = changed[0][2].value<QList<int>>();
    QVERIFY(roles.contains(WFTableModel::ThumbnailRole) && roles.contains(Qt::DecorationRole));
    // Every column has the picture; the icon column shows it as the icon.
    for (int column = 0; column < kTableColumnCount; ++column)
        QCOMPARE(thumb(jpg, column).value<QPixmap>().cacheKey(), red.cacheKey());
    const QIcon shown = qvariant_cast<QIcon>(icon(jpg, WFColumnIcon));
    QVERIFY(shown.cacheKey() != typeIcon);
    QCOMPARE(shown.pixmap(QSize(40, 30)).toImage(), red.toImage());
    // The picture serves as an icon in the icon column; in the name column it is available through
    // ThumbnailRole and not as a decoration.
    QVERIFY(!icon(jpg, WFColumnName).isValid());
    // Another row keeps its type's icon.
    QVERIFY(!thumb(pdf, WFColumnName).isValid());
    QVERIFY(!qvariant_cast<QIcon>(icon(pdf, WFColumnIcon)).isNull());
    // Detached before the local source is destroyed; the row then falls back to the same cached
    // icon of its type.
    m_model->setThumbnailSource(nullptr);
    QCOMPARE(qvariant_cast<QIcon>(icon(jpg, WFColumnIcon)).cacheKey(), typeIcon);
}

QTEST_MAIN(TestTableModel)
#include "tst_tablemodel.moc"
