/*
 * Feeds the rows of a file listing to Qt's views and keeps them sorted and filtered while the
 * listing changes. m_all holds the whole listing and m_entries the part that passes the filter,
 * which is what row numbers refer to; both stay in the order of compare, so that a changed item
 * finds its place by binary search. Changes come in whole through setEntries or item by item
 * through applyChanges, and a change of m_entries drops the cached lookup from key to row. A null
 * folder marks a list of matches from many folders. Renames and drops are handed to the edit and
 * drop targets.
 */
#include "ui/WFTableModel.h"

#include "model/WFText.h"
#include "ui/WFFileIcons.h"

#include <QGuiApplication>
#include <QPalette>
#include <QMimeData>
#include <QSet>

#include <algorithm>

static const QString kUriList = QStringLiteral("text/uri-list");

// These names are more than labels: sort() stores them as the sort key, compare and sortColumn
// test against them, and headerData appends them to "col." to find the title. A column without a
// name gives an empty string, which sort() takes as a reason to do nothing.
QString WFColumnIdentifier(int column) {
    switch (column) {
    case WFColumnIcon:
        return QStringLiteral("icon");
    case WFColumnName:
        return QStringLiteral("name");
    case WFColumnSize:
        return QStringLiteral("size");
    case WFColumnKind:
        return QStringLiteral("kind");
    case WFColumnModified:
        return QStringLiteral("modified");
    case WFColumnFolder:
        return QStringLiteral("folder");
    default:
        return QString();
    }
}

// Cuts at the last slash: "/a/b.txt" has it at 2 and gives "/a". An item at the top, such as
// "/b.txt" with its slash at 0, has nothing left of it, and the display code turns that empty
// result into "/".
QString WFParentPath(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString(QLatin1String("")) : path.left(slash);
}

// The key by which rows are found again after a change. It falls back from the lower-case path to
// the path and then to the bare name, so an entry without any path can still be looked up.
QString WFRowKey(const WFEntry &entry) {
    if (!entry.pathLower().isEmpty())
        return entry.pathLower();
    QString path = entry.path();
    return path.isEmpty() ? entry.name() : path;
}

// For comparing paths whose spelling may differ: composing first makes an accented letter written
// as one character or as letter plus accent the same, and folding then removes the difference of
// case. The result is for comparison, not for display.
QString WFFoldedPath(const QString &path) {
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Whether two entries would show the same row.
static bool sameEntry(const WFEntry &a, const WFEntry &b) {
    // updateEntry drops a change that is equal in all of these, without moving or repainting the
    // row. A newly shown property has to be added here, or a change of it alone would never reach
    // the views.
    return a.name() == b.name() && a.path() == b.path() && a.pathLower() == b.pathLower() &&
           a.isFolder() == b.isFolder() && a.isDeleted() == b.isDeleted() && a.rev() == b.rev() &&
           a.size() == b.size() && a.modifiedSecs() == b.modifiedSecs() &&
           a.hasModified() == b.hasModified() && a.clientModifiedSecs() == b.clientModifiedSecs() &&
           a.kind() == b.kind() && a.id() == b.id();
}

// Entries are values: through a sort an entry is known by the text of its
// name, which moves with it (names share no text between entries, except the
// empty name, which the key then tells apart).
static const void *identityOf(const WFEntry &entry) {
    // The pointer is only compared and hashed, never read through, and is meaningful only while
    // the entries it came from are alive.
    return entry.nameView().data();
}

WFTableModel::WFTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void WFTableModel::setEntries(WFEntryList entries, const QString &folder) {
    beginResetModel();
    m_all = std::move(entries);
    m_folder = folder;
    // The whole listing is sorted before it is filtered, because applyFilter keeps the order it
    // finds and does no sorting of its own.
    sortRows(m_all);
    m_pendingNames.clear();
    applyFilter();
    endResetModel();
}

void WFTableModel::setFilter(const QString &text) {
    const QString key = WFMatchKey(text);
    // The text is kept as typed even when its match key is the same as before. Only a new key
    // resets the model, since a reset makes the views drop their selection.
    m_filterText = text;
    if (key == m_filterKey)
        return;
    beginResetModel();
    m_filterKey = key;
    applyFilter();
    endResetModel();
}

bool WFTableModel::passes(const WFEntry &entry) const {
    return m_filterKey.isEmpty() || WFMatchKey(entry.nameView()).contains(m_filterKey);
}

// Rebuilds m_entries from m_all. It announces nothing itself, so callers wrap it in
// beginResetModel and endResetModel.
void WFTableModel::applyFilter() {
    if (m_filterKey.isEmpty()) {
        m_entries = m_all;
    } else {
        m_entries.clear();
        for (const WFEntry &e : std::as_const(m_all))
            if (passes(e))
                m_entries.append(e);
    }
    m_rowIndexValid = false;
}

// The one order that both lists keep. placeIn searches by it, so it must agree with what sortRows
// produces; if the two differ, inserted and updated rows land in wrong places.
int WFTableModel::compare(const WFEntry &a, const WFEntry &b) const {
    if (m_sortKey != QLatin1String("folder")) {
        const int c = WFCompareEntries(a, b, m_sortKey, m_sortAscending);
        // Matches of one name (from many folders) go by where they are.
        if (c != 0 || !m_folder.isNull())
            return c;
        // Ties go by folder in ascending order even when the sort is descending, the same as in
        // orderTiesByFolder.
        return WFCompareNames(WFParentPath(a.path()), WFParentPath(b.path()));
    }
    // Matches by where they are, then by name; folders first as always.
    if (a.isFolder() != b.isFolder())
        return a.isFolder() ? -1 : 1;
    int c = WFCompareNames(WFParentPath(a.path()), WFParentPath(b.path()));
    if (c == 0)
        c = WFCompareNames(a.nameView(), b.nameView());
    // Only folder and name are turned round for a descending sort; the test for folders above has
    // already returned, so folders stay on top in both directions.
    return m_sortAscending ? c : -c;
}

void WFTableModel::sortRows(WFEntryList &rows) const {
    if (m_sortKey != QLatin1String("folder")) {
        WFSortEntries(rows, m_sortKey, m_sortAscending);
        if (m_folder.isNull())
            orderTiesByFolder(rows);
        return;
    }
    std::sort(rows.begin(), rows.end(),
              [this](const WFEntry &a, const WFEntry &b) { return compare(a, b) < 0; });
}

void WFTableModel::orderTiesByFolder(WFEntryList &rows) const {
    // Matches that rank the same (one name in many folders) go by where they
    // are; the sort left them in any order. Equal rows have equal names, the
    // cheap test, so the full comparison runs for those only.
    const auto tie = [this](const WFEntry &a, const WFEntry &b) {
        return WFCompareNames(a.nameView(), b.nameView()) == 0 &&
               WFCompareEntries(a, b, m_sortKey, m_sortAscending) == 0;
    };
    // Walks over runs of tied rows, each compared with the first of its run. With "a.txt" from /x,
    // "a.txt" from /b and then "b.txt", the first run is 0 to 2, its two rows are reordered to /b,
    // /x, and the walk goes on at 2.
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype end = first + 1;
        while (end < rows.size() && tie(rows.at(first), rows.at(end)))
            ++end;
        if (end - first > 1)
            std::stable_sort(
                rows.begin() + first, rows.begin() + end, [](const WFEntry &a, const WFEntry &b) {
                    return WFCompareNames(WFParentPath(a.path()), WFParentPath(b.path())) < 0;
                });
        first = end;
    }
}

// Needs `rows` to be sorted by compare already. Placing another b in a, b, b, c gives 3, and an
// empty list gives 0.
qsizetype WFTableModel::placeIn(const WFEntryList &rows, const WFEntry &entry) const {
    // After the rows that rank the same, as a new item comes last among equals.
    const auto it = std::upper_bound(
        rows.cbegin(), rows.cend(), entry,
        [this](const WFEntry &e, const WFEntry &row) { return compare(e, row) < 0; });
    return it - rows.cbegin();
}

// Matches may come from any folder, so with a null folder every entry belongs. Otherwise only
// direct children do: an item deeper down has another parent path.
bool WFTableModel::inFolder(const WFEntry &entry) const {
    return m_folder.isNull() || WFFoldedPath(WFParentPath(entry.path())) == WFFoldedPath(m_folder);
}

// A position in m_all, not a row: with a filter set the two differ. rowOfKey is the counterpart
// for rows.
qsizetype WFTableModel::indexInAll(const QString &key) const {
    for (qsizetype i = 0; i < m_all.size(); ++i)
        if (WFRowKey(m_all.at(i)) == key)
            return i;
    return -1;
}

// Merges changes into the listing without a reset, so selection and scroll position survive. The
// returned keys are those of entries that were updated or inserted, including ones that turned out
// to be unchanged; removed items are not among them.
QStringList WFTableModel::applyChanges(const WFEntryList &changes) {
    // The feed may name an item more than once (a case-only rename goes
    // through a temporary name and back to the same lower-case path): only
    // the last entry of each key tells how it is now.
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < changes.size(); ++i)
        last.insert(WFRowKey(changes.at(i)), i);
    QStringList touched;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const WFEntry &change = changes.at(i);
        const QString key = WFRowKey(change);
        // For changes A, B, A the map holds 2 for A, so the entry at 0 is passed over and the one
        // at 2 is used.
        if (last.value(key) != i || !inFolder(change))
            continue;
        // Looked up afresh for each change, because the changes before it may have shifted the
        // positions in m_all.
        qsizetype at = indexInAll(key);
        // When deleted items are kept, the deletion falls through and is treated as an update, or
        // as an insertion if the item was not listed.
        if (change.isDeleted() && !m_keepDeleted) {
            if (at >= 0)
                removeAt(at);
            continue;
        }
        // A deletion is not matched by id: if the new name of a renamed item was handled first,
        // the deletion of its old path would otherwise hit the row that now carries the new name.
        if (at < 0 && !change.isDeleted() && !change.id().isEmpty()) {
            // The same item under a new name: its row follows it.
            for (qsizetype j = 0; j < m_all.size() && at < 0; ++j)
                if (m_all.at(j).id() == change.id())
                    at = j;
        }
        if (at >= 0)
            updateEntry(at, change);
        else
            insertEntry(change);
        touched.append(key);
    }
    return touched;
}

void WFTableModel::removeKeys(const QStringList &keys) {
    for (const QString &key : keys) {
        const qsizetype at = indexInAll(key);
        if (at >= 0)
            removeAt(at);
    }
}

// `all` is a position in m_all. An item hidden by the filter has no row, so it goes without any
// signal to the views.
void WFTableModel::removeAt(qsizetype all) {
    const WFEntry gone = m_all.at(all);
    const int row = passes(gone) ? rowOfKey(WFRowKey(gone)) : -1;
    if (row < 0) {
        m_all.removeAt(all);
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_all.removeAt(all);
    m_entries.removeAt(row);
    // The lookup is dropped before endRemoveRows, since views react to that signal at once and may
    // ask for rows by key. The other row changes keep the same order.
    m_rowIndexValid = false;
    endRemoveRows();
}

void WFTableModel::insertEntry(const WFEntry &entry) {
    // The place is searched separately in each list, because hidden items make positions in m_all
    // and m_entries differ.
    m_all.insert(placeIn(m_all, entry), entry);
    if (!passes(entry))
        return;
    const int row = int(placeIn(m_entries, entry));
    beginInsertRows(QModelIndex(), row, row);
    m_entries.insert(row, entry);
    m_rowIndexValid = false;
    endInsertRows();
}

// Replaces the entry and then follows one of four ways, depending on whether the old and the new
// entry pass the filter: nothing to show, a row removed, a row inserted, or a row kept and perhaps
// moved.
void WFTableModel::updateEntry(qsizetype all, const WFEntry &entry) {
    const WFEntry old = m_all.at(all);
    if (sameEntry(old, entry))
        return;
    // The row is looked up by the old key, since a rename changes the key and the rows still hold
    // the old entry.
    const int oldRow = passes(old) ? rowOfKey(WFRowKey(old)) : -1;
    // Here the old entry is taken out before the search, so the place needs no correction;
    // m_entries has to keep it until the move is announced.
    m_all.removeAt(all);
    m_all.insert(placeIn(m_all, entry), entry);
    if (!passes(entry)) {
        if (oldRow >= 0) {
            beginRemoveRows(QModelIndex(), oldRow, oldRow);
            m_entries.removeAt(oldRow);
            m_rowIndexValid = false;
            endRemoveRows();
        }
        return;
    }
    if (oldRow < 0) {
        const int row = int(placeIn(m_entries, entry));
        beginInsertRows(QModelIndex(), row, row);
        m_entries.insert(row, entry);
        m_rowIndexValid = false;
        endInsertRows();
        return;
    }
    // The rows are sorted with the old entry in its place, so the search
    // holds; without it, every place after it is one less.
    const qsizetype place = placeIn(m_entries, entry);
    // Take rows a, b, c, d where a gets a name between c and d: oldRow is 0 and the place found is
    // 3, which is row 2 once a is gone.
    const int row = int(place > oldRow ? place - 1 : place);
    if (row != oldRow) {
        // Qt counts the destination as the row to insert before, with the moved row still in
        // place, so a move down from 0 to 2 is announced as 3. It refuses a move onto the same
        // place, hence the test for a different row.
        beginMoveRows(QModelIndex(), oldRow, oldRow, QModelIndex(), row > oldRow ? row + 1 : row);
        m_entries.move(oldRow, row);
        m_entries[row] = entry;
        m_rowIndexValid = false;
        endMoveRows();
    } else {
        m_entries[row] = entry;
        m_rowIndexValid = false;
    }
    Q_EMIT dataChanged(index(row, 0), index(row, kTableColumnCount - 1));
}

void WFTableModel::setPendingName(const QString &key, const QString &name) {
    // Stored even when no row has the key at the moment; data() looks the name up by key, so it
    // shows as soon as the row appears.
    m_pendingNames.insert(key, name);
    const int row = rowOfKey(key);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, WFColumnName), index(row, WFColumnName));
}

void WFTableModel::clearPendingNames() {
    // The keys are copied and the map emptied before any signal, because views answer dataChanged
    // by calling data(), which must give the real names by then.
    const QStringList keys = m_pendingNames.keys();
    m_pendingNames.clear();
    for (const QString &key : keys) {
        const int row = rowOfKey(key);
        if (row >= 0)
            Q_EMIT dataChanged(index(row, WFColumnName), index(row, WFColumnName));
    }
}

const WFEntry *WFTableModel::entry(int row) const {
    if (row < 0 || row >= m_entries.size())
        return nullptr;
    // The pointer leads into m_entries and does not outlive the next change of the rows; copy the
    // entry to keep it longer.
    return &m_entries.at(row);
}

// Built on the first lookup after a change, so a run of changes without lookups costs no rebuild.
// Whatever alters m_entries must clear m_rowIndexValid.
const QHash<QString, int> &WFTableModel::rowIndex() const {
    if (!m_rowIndexValid) {
        m_rowOfKey.clear();
        m_rowOfKey.reserve(m_entries.size());
        // The first row wins should the service ever list one path twice.
        for (int r = int(m_entries.size()) - 1; r >= 0; --r)
            m_rowOfKey.insert(WFRowKey(m_entries.at(r)), r);
        m_rowIndexValid = true;
    }
    return m_rowOfKey;
}

int WFTableModel::rowOfKey(const QString &key) const {
    return rowIndex().value(key, -1);
}

// Goes through all rows because the path may be spelled in another case or normalization than the
// row keys, which the hash could not match.
int WFTableModel::rowOfPath(const QString &path) const {
    const QString wanted = WFFoldedPath(path);
    for (int r = 0; r < int(m_entries.size()); ++r)
        if (WFFoldedPath(m_entries.at(r).path()) == wanted)
            return r;
    return -1;
}

// Keys without a row are left out and a row is listed once, so the result may be shorter than
// `keys`.
QList<int> WFTableModel::rowsOfKeys(const QStringList &keys) const {
    QList<int> rows;
    for (const QString &key : keys) {
        const int r = rowOfKey(key);
        if (r >= 0 && !rows.contains(r))
            rows.append(r);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int WFTableModel::sortColumn() const {
    for (int c = WFColumnName; c < kTableColumnCount; ++c)
        if (WFColumnIdentifier(c) == m_sortKey)
            return c;
    return WFColumnName;
}

void WFTableModel::setDateFormat(const QString &format) {
    if (format == m_dateFormat)
        return;
    m_dateFormat = format;
    // Without rows the last index would be at row -1, which is invalid.
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0, WFColumnModified),
                           index(int(m_entries.size()) - 1, WFColumnModified), {Qt::DisplayRole});
}

int WFTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

int WFTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kTableColumnCount;
}

QVariant WFTableModel::data(const QModelIndex &index, int role) const {
    const WFEntry *e = index.isValid() ? entry(index.row()) : nullptr;
    if (!e)
        return QVariant();
    const int column = index.column();
    if (role == Qt::DecorationRole && column == WFColumnIcon) {
        const QPixmap picture = m_thumbnails ? m_thumbnails->thumbnail(*e) : QPixmap();
        return picture.isNull() ? QVariant(iconFor(*e)) : QVariant(QIcon(picture));
    }
    // Answers in every column and, unlike the icon column's decoration, returns nothing when there
    // is no picture, so that the caller can tell a thumbnail from a type icon.
    if (role == ThumbnailRole) {
        const QPixmap picture = m_thumbnails ? m_thumbnails->thumbnail(*e) : QPixmap();
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    if (role == Qt::DecorationRole)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return column == WFColumnSize ? QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter)
                                      : QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && e->isDeleted())
        return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    // Editing starts from the entry's own name, even while a pending name is displayed.
    if (role == Qt::EditRole && column == WFColumnName)
        return e->name();
    if (role == Qt::AccessibleTextRole && column == WFColumnIcon)
        return e->kind(); // what the picture tells
    if (role == Qt::AccessibleDescriptionRole)
        return accessibleRow(*e);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case WFColumnName:
        // The test for an empty map spares building a row key for each name painted, as pending
        // names are the exception.
        return m_pendingNames.isEmpty() ? e->name() : m_pendingNames.value(WFRowKey(*e), e->name());
    case WFColumnSize:
        return e->isDeleted() ? QStringLiteral("--") : e->sizeText();
    case WFColumnKind:
        return e->kind();
    case WFColumnModified:
        return modifiedText(*e);
    case WFColumnFolder: {
        const QString folder = WFParentPath(e->path());
        return folder.isEmpty() ? QStringLiteral("/") : folder;
    }
    default:
        return QVariant();
    }
}

QString WFTableModel::accessibleRow(const WFEntry &e) const {
    // The row as a screen reader reads it on any of its cells: name, size,
    // kind and date, and for a match where it is.
    QStringList parts{e.name()};
    if (!e.isFolder())
        parts << e.sizeText();
    parts << e.kind();
    if (e.hasShownModified())
        //% "modified %1"
        parts << WFText("a11y.modified").arg(modifiedText(e));
    if (m_folder.isNull()) {
        const QString folder = WFParentPath(e.path());
        //% "in %1"
        parts << WFText("a11y.in").arg(folder.isEmpty() ? QStringLiteral("/") : folder);
    }
    //% ", "
    return parts.join(WFText("a11y.separator"));
}

QString WFTableModel::modifiedText(const WFEntry &e) const {
    if (!e.hasShownModified())
        return QStringLiteral("--");
    return WFDateTimeText(e.shownModified(), m_dateFormat);
}

QIcon WFTableModel::iconFor(const WFEntry &e) const {
    const QString type = WFIconTypeKey(e.isFolder(), e.name());
    // A deleted item's icon is dimmed like its text (type keys never hold "/").
    const QString key = e.isDeleted() ? QStringLiteral("/deleted/") + type : type;
    // Cached by type, so rows of one type share an icon and painting does not build it again.
    auto it = m_iconCache.constFind(key);
    if (it != m_iconCache.constEnd())
        return it.value();
    QIcon icon = WFIconForTypeKey(type);
    if (e.isDeleted())
        icon = QIcon(icon.pixmap(QSize(32, 32), QIcon::Disabled));
    m_iconCache.insert(key, icon);
    return icon;
}

void WFTableModel::thumbnailsChanged(const QSet<QString> &ids) {
    if (ids.isEmpty())
        return;
    // The whole row is announced because ThumbnailRole is answered in any column. Rows are matched
    // by id, so a renamed item still gets its picture.
    for (int r = 0; r < int(m_entries.size()); ++r)
        if (ids.contains(m_entries.at(r).id()))
            Q_EMIT dataChanged(index(r, 0), index(r, kTableColumnCount - 1),
                               {Qt::DecorationRole, WFTableModel::ThumbnailRole});
}

QVariant WFTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::DisplayRole) {
        if (section == WFColumnIcon || section < 0 || section >= kTableColumnCount)
            return QString();
        return WFText(QStringLiteral("col.") + WFColumnIdentifier(section));
    }
    if (role == Qt::TextAlignmentRole && section == WFColumnSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // The pictures' column has no title to show, but one to read out.
    if (role == Qt::AccessibleTextRole && section == WFColumnIcon)
        //% "Icon"
        return WFText("a11y.col.icon");
    // Every sortable column starts ascending, as its sort prototype says.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return QVariant();
}

Qt::ItemFlags WFTableModel::flags(const QModelIndex &index) const {
    // The invalid index stands for the table as a whole, which takes drops.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                      Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
    const WFEntry *e = entry(index.row());
    // A deleted item is only there to be restored or looked at.
    if (e && e->isDeleted())
        return f & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    // Editable only in the name column and only if the edit target agrees; without a target no
    // name can be edited.
    if (index.column() == WFColumnName && e && m_editTarget && m_editTarget->canRename(*e))
        f |= Qt::ItemIsEditable;
    return f;
}

// Writes nothing into the model: the edit target gets the request and its answer is returned. An
// unchanged name returns false without asking it.
bool WFTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    const WFEntry *e = index.isValid() ? entry(index.row()) : nullptr;
    if (!e || role != Qt::EditRole || index.column() != WFColumnName || !m_editTarget)
        return false;
    const QString name = value.toString();
    if (name == e->name())
        return false;
    const WFEntry item = *e; // the target may replace the rows
    return m_editTarget->renameEntry(item, name);
}

void WFTableModel::sort(int column, Qt::SortOrder order) {
    const QString key = WFColumnIdentifier(column);
    if (column == WFColumnIcon || key.isEmpty())
        return;
    sortAll(key, order == Qt::AscendingOrder);
}

void WFTableModel::sortAll(const QString &key, bool ascending) {
    m_sortKey = key;
    m_sortAscending = ascending;
    sortRows(m_all);
    // Persistent indexes may only be changed between this signal and layoutChanged. m_all could be
    // sorted earlier because no view sees it.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The rows that persistent indexes (the view's selection and current
    // item) stand on, by item, so that they can follow the items.
    const QModelIndexList before = persistentIndexList();
    QList<const void *> identities;
    QStringList keys;
    QSet<const void *> wanted;
    for (const QModelIndex &i : before) {
        const WFEntry &e = m_entries.at(i.row());
        identities.append(identityOf(e));
        keys.append(WFRowKey(e));
        wanted.insert(identityOf(e));
    }
    sortRows(m_entries);
    // Must come before the loop below, where rowOfKey needs the new order.
    m_rowIndexValid = false;
    QHash<const void *, int> newRow;
    QSet<const void *> ambiguous;
    for (int r = 0; r < m_entries.size() && !wanted.isEmpty(); ++r) {
        const void *id = identityOf(m_entries.at(r));
        if (!wanted.contains(id))
            continue;
        // Two rows with the same identity cannot be told apart by it, so those indexes are found
        // by key instead.
        if (newRow.contains(id))
            ambiguous.insert(id);
        newRow.insert(id, r);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const void *id = identities.at(i);
        const int r = ambiguous.contains(id) ? rowOfKey(keys.at(i)) : newRow.value(id, -1);
        // The selection follows its item: with rows b, a and b selected, sorting by name ascending
        // turns index row 0 into row 1, in the same column.
        after.append(r < 0 ? QModelIndex() : index(r, before.at(i).column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList WFTableModel::mimeTypes() const {
    return {kUriList, WFRowDragMime};
}

Qt::DropActions WFTableModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions WFTableModel::supportedDragActions() const {
    // Rows leave as copies, so another program is not offered to move them. A drop of rows within
    // the window still moves them, as dropMimeData ignores the proposed action.
    return Qt::CopyAction;
}

bool WFTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                   const QModelIndex &parent) const {
    if (!m_dropTarget || !data)
        return false;
    const bool onRow = parent.isValid();
    // On an item Qt gives its index as `parent`; between rows or on the empty area `parent` is
    // invalid and `row` tells the place, -1 for the empty area. `onRow` lets the target tell these
    // apart.
    const int at = onRow ? parent.row() : row;
    // Tested before the file list, so a drag that carries both formats counts as rows.
    if (data->hasFormat(WFRowDragMime))
        return m_dropTarget->validateRowDrop(data, at, onRow);
    if (!data->hasFormat(kUriList))
        return false;
    // A null answer from the target means that the drop is refused.
    return !m_dropTarget->validateDrop(at, onRow).isNull();
}

bool WFTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                const QModelIndex &parent) {
    if (!m_dropTarget || !data || action == Qt::IgnoreAction)
        return false;
    const bool onRow = parent.isValid();
    const int at = onRow ? parent.row() : row;
    // The window's own rows are moved, whatever action the drag proposes.
    if (data->hasFormat(WFRowDragMime))
        return m_dropTarget->acceptRowDrop(data, at, onRow);
    return m_dropTarget->acceptDrop(data, at, onRow);
}
