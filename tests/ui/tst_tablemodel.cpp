// The table model on its own, with QAbstractItemModelTester attached: the
// rows it owns and replaces in one reset, its cells, a sort that moves
// persistent indexes with their items, lookups by item key, drops, the
// filter, names typed into a cell and the folder column of matches; and the
// view's selection by item over a replacement of the rows.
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

WFEntry makeEntry(const Item &item) {
    const std::string path = item.path ? item.path : std::string("/Box/") + item.name;
    WFEntryRecord r;
    r.folder = item.folder;
    r.name = item.name;
    r.pathDisplay = item.path && !*item.path ? nullptr : path.c_str();
    r.serverModified = item.modified;
    r.size = item.size;
    return WFEntry::fromRecord(r);
}

WFEntryList makeEntries(std::initializer_list<Item> items) {
    WFEntryList list;
    for (const Item &i : items)
        list.append(makeEntry(i));
    return list;
}

// A sample folder in the service's order (not the table's).
WFEntryList sample() {
    return makeEntries({
        {"delta.txt", false, 400, "2024-03-01T10:00:00Z", nullptr},
        {"Zeta", true, 0, nullptr, nullptr},
        {"alpha.pdf", false, 100, "2024-01-01T10:00:00Z", nullptr},
        {"charlie.jpg", false, 300, nullptr, nullptr},
        {"bravo.txt", false, 2048, "2024-05-01T10:00:00Z", nullptr},
    });
}

QStringList names(const WFTableModel &m) {
    QStringList out;
    for (const WFEntry &e : m.entries())
        out.append(e.name());
    return out;
}

struct DropTarget : WFTableDropTarget {
    mutable QList<QPair<int, bool>> asked;
    QList<QPair<int, bool>> accepted;
    QString answer = QStringLiteral("/Box");
    QString validateDrop(int row, bool onRow) const override {
        asked.append({row, onRow});
        return answer;
    }
    bool acceptDrop(const QMimeData *, int row, bool onRow) override {
        accepted.append({row, onRow});
        return true;
    }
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

struct EditTarget : WFTableEditTarget {
    bool allowed = true;
    bool accept = true;
    QList<QPair<QString, QString>> renamed; // path, new name
    bool canRename(const WFEntry &) const override { return allowed; }
    bool renameEntry(const WFEntry &entry, const QString &name) override {
        renamed.append({entry.path(), name});
        return accept;
    }
};

} // namespace

class TestTableModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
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

private:
    std::unique_ptr<WFTableModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

void TestTableModel::init() {
    model = std::make_unique<WFTableModel>();
    tester = std::make_unique<QAbstractItemModelTester>(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestTableModel::cleanup() {
    tester.reset();
    model.reset();
}

void TestTableModel::setEntriesReplacesInOneReset() {
    QSignalSpy aboutToReset(model.get(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), WFColumnCount);
    model->setEntries(sample());
    QCOMPARE(aboutToReset.size(), 1);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(inserted.size(), 0);
    // Kept in the table's order: folders first, then by name.
    QCOMPARE(names(*model), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha.pdf"),
                                         QStringLiteral("bravo.txt"), QStringLiteral("charlie.jpg"),
                                         QStringLiteral("delta.txt")}));
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->rowCount(model->index(0, 0)), 0);
    model->setEntries({});
    QCOMPARE(reset.size(), 2);
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(!model->entry(0));
    QVERIFY(!model->entry(-1));
}

void TestTableModel::cells() {
    model->setDateFormat(QStringLiteral("yyyy-MM-dd"));
    model->setEntries(sample());
    const int folder = 0;
    const int bravo = 2;
    const int charlie = 3;
    QCOMPARE(model->index(folder, WFColumnName).data().toString(), QStringLiteral("Zeta"));
    QCOMPARE(model->index(folder, WFColumnSize).data().toString(), QStringLiteral("--"));
    QCOMPARE(model->index(folder, WFColumnKind).data().toString(), WFText("kind.folder"));
    QCOMPARE(model->index(folder, WFColumnModified).data().toString(), QStringLiteral("--"));
    QCOMPARE(model->index(bravo, WFColumnSize).data().toString(), QStringLiteral("2 KB"));
    QCOMPARE(model->index(bravo, WFColumnModified).data().toString(),
             QLocale().toString(model->entry(bravo)->modified().toLocalTime(),
                                QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(model->index(charlie, WFColumnModified).data().toString(), QStringLiteral("--"));
    // Icons only in the icon column; one per type, shared by its rows.
    const auto icon = [this](int row) {
        return qvariant_cast<QIcon>(model->index(row, WFColumnIcon).data(Qt::DecorationRole));
    };
    const int cached = model->iconCacheSize();
    QVERIFY(!icon(bravo).isNull());
    QCOMPARE(icon(4).cacheKey(), icon(bravo).cacheKey()); // delta.txt
    QCOMPARE(model->iconCacheSize(), cached + 1);
    QVERIFY(icon(folder).cacheKey() != icon(bravo).cacheKey());
    QVERIFY(!model->index(bravo, WFColumnName).data(Qt::DecorationRole).isValid());
    QCOMPARE(model->index(bravo, WFColumnSize).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(model->headerData(WFColumnKind, Qt::Horizontal).toString(), WFText("col.kind"));
    QCOMPARE(model->headerData(WFColumnIcon, Qt::Horizontal).toString(), QString());
    QVERIFY(!(model->flags(model->index(bravo, WFColumnName)) & Qt::ItemIsEditable));
    QVERIFY(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
    // A new date format reaches the rows shown.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    model->setDateFormat(QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(changed.size(), 1);
    QVERIFY(
        model->index(bravo, WFColumnModified).data().toString().endsWith(QLatin1String("2024")));
}

void TestTableModel::sortMovesPersistentIndexes() {
    model->setEntries(sample());
    QPersistentModelIndex alpha = model->index(1, WFColumnName);
    QPersistentModelIndex delta = model->index(4, WFColumnKind);
    QCOMPARE(alpha.data().toString(), QStringLiteral("alpha.pdf"));
    QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
    model->sort(WFColumnSize, Qt::DescendingOrder);
    QCOMPARE(layout.size(), 1);
    QCOMPARE(model->sortKey(), QStringLiteral("size"));
    QVERIFY(!model->sortAscending());
    QCOMPARE(model->sortColumn(), int(WFColumnSize));
    QCOMPARE(names(*model), (QStringList{QStringLiteral("Zeta"), QStringLiteral("bravo.txt"),
                                         QStringLiteral("delta.txt"), QStringLiteral("charlie.jpg"),
                                         QStringLiteral("alpha.pdf")}));
    // The indexes moved with their items, in their own columns.
    QCOMPARE(alpha.row(), 4);
    QCOMPARE(model->entry(alpha.row())->name(), QStringLiteral("alpha.pdf"));
    QCOMPARE(delta.row(), 2);
    QCOMPARE(delta.column(), int(WFColumnKind));
    // The next listing keeps the order chosen.
    model->setEntries(sample());
    QCOMPARE(model->entries().at(1).name(), QStringLiteral("bravo.txt"));
}

void TestTableModel::iconColumnNeverSorts() {
    model->setEntries(sample());
    QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
    model->sort(WFColumnIcon, Qt::DescendingOrder);
    model->sort(WFColumnCount, Qt::DescendingOrder);
    QCOMPARE(layout.size(), 0);
    QCOMPARE(model->sortKey(), QStringLiteral("name"));
    QVERIFY(model->sortAscending());
}

void TestTableModel::rowsByKey() {
    WFEntryList list = sample();
    // No path from the service: the item is known by its name.
    list.append(makeEntry({"loose.txt", false, 1, nullptr, ""}));
    model->setEntries(list);
    QCOMPARE(WFEntryKey(*model->entry(0)), QStringLiteral("/Box/Zeta"));
    QCOMPARE(model->rowOfKey(QStringLiteral("/Box/bravo.txt")), 2);
    QCOMPARE(model->rowOfKey(QStringLiteral("loose.txt")), 5);
    QCOMPARE(model->rowOfKey(QStringLiteral("bravo.txt")), -1);
    QCOMPARE(model->rowOfKey(QStringLiteral("/Other/bravo.txt")), -1);
    QCOMPARE(
        model->rowsOfKeys({QStringLiteral("/Box/delta.txt"), QStringLiteral("/gone"),
                           QStringLiteral("/Box/alpha.pdf"), QStringLiteral("/Box/alpha.pdf")}),
        (QList<int>{1, 4}));
    // Lookups follow a sort and a new listing.
    model->sort(WFColumnName, Qt::DescendingOrder);
    QCOMPARE(model->rowOfKey(QStringLiteral("/Box/delta.txt")), 2);
    model->setEntries(makeEntries({{"bravo.txt", false, 1, nullptr, nullptr}}));
    QCOMPARE(model->rowOfKey(QStringLiteral("/Box/bravo.txt")), 0);
    QCOMPARE(model->rowOfKey(QStringLiteral("/Box/delta.txt")), -1);
}

void TestTableModel::dropsAskTheTarget() {
    model->setEntries(sample());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    QMimeData text;
    text.setText(QStringLiteral("x"));
    QCOMPARE(model->mimeTypes(), (QStringList{QStringLiteral("text/uri-list"), WFRowDragMime}));
    // No target: every drop is refused.
    QVERIFY(!model->canDropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    QVERIFY(!model->dropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    DropTarget target;
    model->setDropTarget(&target);
    QVERIFY(!model->canDropMimeData(&text, Qt::CopyAction, -1, -1, QModelIndex()));
    QVERIFY(model->canDropMimeData(&files, Qt::CopyAction, -1, -1, model->index(0, 1)));
    QVERIFY(model->canDropMimeData(&files, Qt::CopyAction, 3, 0, QModelIndex()));
    QCOMPARE(target.asked, (QList<QPair<int, bool>>{{0, true}, {3, false}}));
    target.answer = QString();
    QVERIFY(!model->canDropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    QVERIFY(model->dropMimeData(&files, Qt::CopyAction, -1, -1, model->index(2, 1)));
    QVERIFY(!model->dropMimeData(&files, Qt::IgnoreAction, -1, -1, QModelIndex()));
    QCOMPARE(target.accepted, (QList<QPair<int, bool>>{{2, true}}));
    // The window's own rows go their own way, also when they carry files.
    QMimeData rowsData;
    rowsData.setData(WFRowDragMime, QByteArrayLiteral("token"));
    rowsData.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    QVERIFY(model->canDropMimeData(&rowsData, Qt::CopyAction, -1, -1, model->index(0, 1)));
    QVERIFY(model->dropMimeData(&rowsData, Qt::CopyAction, -1, -1, model->index(0, 1)));
    QCOMPARE(target.rowAsked, (QList<QPair<int, bool>>{{0, true}}));
    QCOMPARE(target.rowAccepted, (QList<QPair<int, bool>>{{0, true}}));
    QCOMPARE(target.accepted.size(), 1);
    model->setDropTarget(nullptr);
}

void TestTableModel::filterNarrowsIgnoringCaseAndAccents() {
    WFEntryList list = sample();
    list.append(makeEntry({"R\u00e9sum\u00e9.txt", false, 1, nullptr, nullptr}));     // composed
    list.append(makeEntry({"RE\u0301SUME\u0301 2.txt", false, 1, nullptr, nullptr})); // decomposed
    model->setEntries(list);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    model->setFilter(QStringLiteral("resume"));
    QCOMPARE(names(*model).size(), 2);
    QVERIFY(model->filtering());
    QCOMPARE(model->totalCount(), 7);
    model->setFilter(QStringLiteral("A"));
    QCOMPARE(names(*model), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha.pdf"),
                                         QStringLiteral("bravo.txt"), QStringLiteral("charlie.jpg"),
                                         QStringLiteral("delta.txt")}));
    // The same filter in other letters changes nothing: no reset.
    const qsizetype resets = reset.size();
    model->setFilter(QStringLiteral("a"));
    QCOMPARE(reset.size(), resets);
    // A new listing keeps the filter; lookups see the rows shown only.
    model->setFilter(QStringLiteral("TXT"));
    model->setEntries(list);
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->rowOfKey(QStringLiteral("/Box/alpha.pdf")), -1);
    QVERIFY(model->rowOfKey(QStringLiteral("/Box/bravo.txt")) >= 0);
    model->setFilter(QString());
    QVERIFY(!model->filtering());
    QCOMPARE(model->rowCount(), 7);
}

void TestTableModel::typedNameGoesToTheTarget() {
    model->setEntries(sample());
    const QModelIndex bravo = model->index(2, WFColumnName);
    QVERIFY(!(model->flags(bravo) & Qt::ItemIsEditable));
    QVERIFY(!model->setData(bravo, QStringLiteral("new.txt")));
    EditTarget target;
    model->setEditTarget(&target);
    QVERIFY(model->flags(bravo) & Qt::ItemIsEditable);
    QVERIFY(!(model->flags(model->index(2, WFColumnSize)) & Qt::ItemIsEditable));
    QCOMPARE(bravo.data(Qt::EditRole).toString(), QStringLiteral("bravo.txt"));
    // The same name is no rename.
    QVERIFY(!model->setData(bravo, QStringLiteral("bravo.txt")));
    QVERIFY(target.renamed.isEmpty());
    QVERIFY(model->setData(bravo, QStringLiteral("new.txt")));
    QCOMPARE(target.renamed, (QList<QPair<QString, QString>>{
                                 {QStringLiteral("/Box/bravo.txt"), QStringLiteral("new.txt")}}));
    // The row is the service's business: it shows the typed name only while
    // the controller says the rename is on its way.
    QCOMPARE(model->entry(2)->name(), QStringLiteral("bravo.txt"));
    model->setPendingName(QStringLiteral("/Box/bravo.txt"), QStringLiteral("new.txt"));
    QCOMPARE(bravo.data().toString(), QStringLiteral("new.txt"));
    model->clearPendingNames();
    QCOMPARE(bravo.data().toString(), QStringLiteral("bravo.txt"));
    target.accept = false;
    QVERIFY(!model->setData(bravo, QStringLiteral("other.txt")));
    target.allowed = false;
    QVERIFY(!(model->flags(bravo) & Qt::ItemIsEditable));
    model->setEditTarget(nullptr);
}

void TestTableModel::folderColumnOfMatches() {
    model->setEntries(makeEntries({{"b.txt", false, 1, nullptr, "/Work/Old/b.txt"},
                                   {"a.txt", false, 1, nullptr, "/Work/a.txt"},
                                   {"c.txt", false, 1, nullptr, "/c.txt"},
                                   {"Sub", true, 0, nullptr, "/Z/Sub"}}));
    QCOMPARE(model->headerData(WFColumnFolder, Qt::Horizontal).toString(), WFText("col.folder"));
    const auto folderOf = [this](const char *name) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->entry(r)->name() == QLatin1String(name))
                return model->index(r, WFColumnFolder).data().toString();
        return QString();
    };
    QCOMPARE(folderOf("b.txt"), QStringLiteral("/Work/Old"));
    QCOMPARE(folderOf("c.txt"), QStringLiteral("/"));
    model->sort(WFColumnFolder, Qt::AscendingOrder);
    QCOMPARE(model->sortKey(), QStringLiteral("folder"));
    // Folders first, then by where they are, then by name.
    QCOMPARE(names(*model), (QStringList{QStringLiteral("Sub"), QStringLiteral("c.txt"),
                                         QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    model->sort(WFColumnFolder, Qt::DescendingOrder);
    QCOMPARE(names(*model), (QStringList{QStringLiteral("Sub"), QStringLiteral("b.txt"),
                                         QStringLiteral("a.txt"), QStringLiteral("c.txt")}));
}

void TestTableModel::viewKeepsItemsOverAReplacement() {
    WFTableView view;
    view.setTableModel(model.get());
    view.resize(400, 300);
    model->setEntries(sample());
    view.selectRows({2, 4}); // bravo.txt, delta.txt
    view.selectionModel()->setCurrentIndex(model->index(4, 0), QItemSelectionModel::NoUpdate);
    const WFItemSelection kept = view.itemSelection();
    QCOMPARE(kept.keys,
             (QStringList{QStringLiteral("/Box/bravo.txt"), QStringLiteral("/Box/delta.txt")}));
    QCOMPARE(kept.current, QStringLiteral("/Box/delta.txt"));

    // The folder changed: the items moved, one went, others came.
    model->setEntries(makeEntries({{"aa.txt", false, 1, nullptr, nullptr},
                                   {"ab.txt", false, 1, nullptr, nullptr},
                                   {"delta.txt", false, 1, nullptr, nullptr},
                                   {"bravo.txt", false, 1, nullptr, nullptr},
                                   {"echo.txt", false, 1, nullptr, nullptr}}));
    QVERIFY(view.selectedRowNumbers().isEmpty());
    view.restoreItemSelection(kept);
    QCOMPARE(view.selectedRowNumbers(), (QList<int>{2, 3}));
    QCOMPARE(view.currentIndex().row(), 3);

    model->setEntries(makeEntries({{"bravo.txt", false, 1, nullptr, "/Elsewhere/bravo.txt"}}));
    view.restoreItemSelection(kept);
    QVERIFY(view.selectedRowNumbers().isEmpty());

    model->setEntries(sample());
    QVERIFY(view.selectKey(QStringLiteral("/Box/Zeta")));
    QCOMPARE(view.selectedRowNumbers(), QList<int>{0});
    QVERIFY(!view.selectKey(QStringLiteral("/Box/none")));
    QCOMPARE(view.selectedRowNumbers(), QList<int>{0});
}

QTEST_MAIN(TestTableModel)
#include "tst_tablemodel.moc"
