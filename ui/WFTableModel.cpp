/*
 * Keeps two sorted lists, the full listing and the part of it that passes the name filter, and
 * serves the second to the view as rows and cells. A new listing is sorted first and filtered
 * afterwards, so the filtered copy inherits its order, while a later sort orders both lists
 * separately. Lookups by key go through a hash that is marked stale whenever the shown rows change
 * and rebuilt by the next lookup. Renames and drops are not carried out here: they are handed to
 * the edit and drop targets, whose answer goes back to the view.
 */
#include "ui/WFTableModel.h"

#include "model/WFText.h"
#include "ui/WFFileIcons.h"

#include <QLocale>
#include <QMimeData>
#include <QSet>

#include <algorithm>

static const QString kUriList = QStringLiteral("text/uri-list");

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

QString WFParentPath(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Covers both no slash at all (-1) and a single slash at the front (0). For "/A/B/c.txt" the
    // last slash is at 4, and left(4) gives "/A/B".
    return slash <= 0 ? QString(QLatin1String("")) : path.left(slash);
}

QString WFEntryKey(const WFEntry &entry) {
    QString path = entry.path();
    return path.isEmpty() ? entry.name() : path;
}

// Entries are values: through a sort an entry is known by the text of its
// name, which moves with it (names share no text between entries, except the
// empty name, which the key then tells apart).
static const void *identityOf(const WFEntry &entry) {
    // The address of the characters is the identity, not their content, so two entries with equal
    // names still differ.
    return entry.nameView().data();
}

WFTableModel::WFTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void WFTableModel::setEntries(WFEntryList entries) {
    beginResetModel();
    m_all = std::move(entries);
    // Must come before applyFilter(), which copies rows in the order it finds them and does not
    // sort.
    sortRows(m_all);
    m_pendingNames.clear();
    applyFilter();
    endResetModel();
}

void WFTableModel::setFilter(const QString &text) {
    const QString key = WFMatchKey(text);
    m_filterText = text;
    // Two texts with one match key let the same rows through, so the reset, which would cost the
    // view its selection, is skipped. The text is stored before this test so that filter() returns
    // what was typed last.
    if (key == m_filterKey)
        return;
    beginResetModel();
    m_filterKey = key;
    applyFilter();
    endResetModel();
}

void WFTableModel::applyFilter() {
    if (m_filterKey.isEmpty()) {
        m_entries = m_all;
    } else {
        m_entries.clear();
        for (const WFEntry &e : std::as_const(m_all))
            if (WFMatchKey(e.nameView()).contains(m_filterKey))
                m_entries.append(e);
    }
    // The hash still holds row numbers of the previous m_entries.
    m_rowIndexValid = false;
}

void WFTableModel::sortRows(WFEntryList &rows) const {
    if (m_sortKey != QLatin1String("folder")) {
        WFSortEntries(rows, m_sortKey, m_sortAscending);
        return;
    }
    // Matches by where they are, then by name; folders first as always.
    std::sort(rows.begin(), rows.end(), [this](const WFEntry &a, const WFEntry &b) {
        // Tested before the direction is looked at, so folders stay on top in a descending sort
        // too.
        if (a.isFolder() != b.isFolder())
            return a.isFolder();
        int c = WFCompareNames(WFParentPath(a.path()), WFParentPath(b.path()));
        if (c == 0)
            c = WFCompareNames(a.nameView(), b.nameView());
        // Equal items must give false in both directions, as std::sort requires a strict order.
        // Negating `c < 0` for descending would put each of two equal items before the other.
        return m_sortAscending ? c < 0 : c > 0;
    });
}

void WFTableModel::setPendingName(const QString &key, const QString &name) {
    // Stored even when no shown row has the key: an item hidden by the filter then shows the
    // pending name once the filter lets it through.
    m_pendingNames.insert(key, name);
    const int row = rowOfKey(key);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, WFColumnName), index(row, WFColumnName));
}

void WFTableModel::clearPendingNames() {
    // The keys are copied because they are needed after the clear, and the clear comes first so
    // that a view reading a cell on dataChanged already gets the entry's own name.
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
    // Points into m_entries, so it is good only until the rows are next replaced, filtered or
    // sorted.
    return &m_entries.at(row);
}

const QHash<QString, int> &WFTableModel::rowIndex() const {
    if (!m_rowIndexValid) {
        // Filled from the last row upwards, since insert() overwrites: a key on rows 2 and 5 is
        // stored as 5 first and ends as 2.
        m_rowOfKey.clear();
        m_rowOfKey.reserve(m_entries.size());
        // The first row wins should the service ever list one path twice.
        for (int r = int(m_entries.size()) - 1; r >= 0; --r)
            m_rowOfKey.insert(WFEntryKey(m_entries.at(r)), r);
        m_rowIndexValid = true;
    }
    return m_rowOfKey;
}

int WFTableModel::rowOfKey(const QString &key) const {
    return rowIndex().value(key, -1);
}

QList<int> WFTableModel::rowsOfKeys(const QStringList &keys) const {
    QList<int> rows;
    for (const QString &key : keys) {
        const int r = rowOfKey(key);
        // A key given twice, or two keys of one row, must not list the row twice: hits on rows 7,
        // 3 and 7 give 3 and 7.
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
    // Without rows there is no valid index to announce, as the last row would be -1.
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0, WFColumnModified),
                           index(int(m_entries.size()) - 1, WFColumnModified), {Qt::DisplayRole});
}

int WFTableModel::rowCount(const QModelIndex &parent) const {
    // Cells have no children, so a valid parent has no rows; only the invalid root index has them.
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
    if (role == Qt::DecorationRole)
        return column == WFColumnIcon ? QVariant(iconFor(*e)) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return column == WFColumnSize ? QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter)
                                      : QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    // The editor starts from the entry's own name even while a pending name is displayed;
    // setData() compares the typed text with that same name.
    if (role == Qt::EditRole && column == WFColumnName)
        return e->name();
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case WFColumnName:
        // The check for an empty hash spares building a key for each painted name cell in the
        // usual case.
        return m_pendingNames.isEmpty() ? e->name()
                                        : m_pendingNames.value(WFEntryKey(*e), e->name());
    case WFColumnSize:
        return e->sizeText();
    case WFColumnKind:
        return e->kind();
    case WFColumnModified:
        return modifiedText(*e);
    case WFColumnFolder: {
        const QString folder = WFParentPath(e->path());
        // Items at the top level have an empty parent and show as "/"; so does an entry without a
        // path.
        return folder.isEmpty() ? QStringLiteral("/") : folder;
    }
    default:
        return QVariant();
    }
}

QString WFTableModel::modifiedText(const WFEntry &e) const {
    if (!e.hasModified())
        return QStringLiteral("--");
    return QLocale().toString(e.modified().toLocalTime(), m_dateFormat);
}

QIcon WFTableModel::iconFor(const WFEntry &e) const {
    const QString key = WFIconTypeKey(e.isFolder(), e.name());
    // Keyed by type and not by item, so the cache grows with the number of distinct types, not of
    // rows.
    auto it = m_iconCache.constFind(key);
    if (it != m_iconCache.constEnd())
        return it.value();
    const QIcon icon = WFIconForTypeKey(key);
    m_iconCache.insert(key, icon);
    return icon;
}

QVariant WFTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::DisplayRole) {
        // Out-of-range sections have an empty identifier and must not reach the text lookup below,
        // which for the size column asks for "col.size".
        if (section == WFColumnIcon || section < 0 || section >= kTableColumnCount)
            return QString();
        return WFText(QStringLiteral("col.") + WFColumnIdentifier(section));
    }
    if (role == Qt::TextAlignmentRole && section == WFColumnSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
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
    if (index.column() == WFColumnName && e && m_editTarget && m_editTarget->canRename(*e))
        f |= Qt::ItemIsEditable;
    return f;
}

bool WFTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    const WFEntry *e = index.isValid() ? entry(index.row()) : nullptr;
    if (!e || role != Qt::EditRole || index.column() != WFColumnName || !m_editTarget)
        return false;
    const QString name = value.toString();
    // An unchanged name ends the edit here, without reaching the target.
    if (name == e->name())
        return false;
    const WFEntry item = *e; // the target may replace the rows
    // No dataChanged is emitted, because the entry held by the model has not changed.
    return m_editTarget->renameEntry(item, name);
}

void WFTableModel::sort(int column, Qt::SortOrder order) {
    const QString key = WFColumnIdentifier(column);
    // A column outside the table, such as -1, has an empty identifier and leaves the current sort
    // as it is.
    if (column == WFColumnIcon || key.isEmpty())
        return;
    sortAll(key, order == Qt::AscendingOrder);
}

void WFTableModel::sortAll(const QString &key, bool ascending) {
    m_sortKey = key;
    m_sortAscending = ascending;
    // May be sorted before the signal below, since views see only m_entries.
    sortRows(m_all);
    // Has to precede both the reading of the persistent indexes and the sort: Qt's selection model
    // turns its ranges into persistent indexes when it receives this signal.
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
        keys.append(WFEntryKey(e));
        wanted.insert(identityOf(e));
    }
    sortRows(m_entries);
    // Must be stale before the loop below calls rowOfKey(), or ambiguous items would be sent to
    // their old rows.
    m_rowIndexValid = false;
    QHash<const void *, int> newRow;
    QSet<const void *> ambiguous;
    for (int r = 0; r < m_entries.size() && !wanted.isEmpty(); ++r) {
        const void *id = identityOf(m_entries.at(r));
        if (!wanted.contains(id))
            continue;
        // Seen on a second row, so the address cannot tell the items apart and the key decides
        // instead.
        if (newRow.contains(id))
            ambiguous.insert(id);
        newRow.insert(id, r);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const void *id = identities.at(i);
        // An item selected on row 0 that now stands on row 4 gets 4 here and keeps its column. One
        // that is not found gets an invalid index, which drops it from the selection.
        const int r = ambiguous.contains(id) ? rowOfKey(keys.at(i)) : newRow.value(id, -1);
        after.append(r < 0 ? QModelIndex() : index(r, before.at(i).column()));
    }
    // Old and new indexes are paired by position, so `after` needs one element for each in
    // `before`.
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
    return Qt::CopyAction;
}

bool WFTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                   const QModelIndex &parent) const {
    if (!m_dropTarget || !data)
        return false;
    const bool onRow = parent.isValid();
    // Qt reports a drop on a row through the parent, with `row` at -1, and a drop between rows
    // through `row` with an invalid parent. On row 3 gives at 3 with onRow true; just above it
    // gives at 3 with onRow false.
    const int at = onRow ? parent.row() : row;
    // Asked first, so a drag that carries both formats counts as a row move and not as an upload.
    if (data->hasFormat(WFRowDragMime))
        return m_dropTarget->validateRowDrop(data, at, onRow);
    if (!data->hasFormat(kUriList))
        return false;
    // Only a null string refuses; an empty one that is not null is an accepted folder.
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
