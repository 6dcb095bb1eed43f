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
    default:
        return QString();
    }
}

QString WFEntryKey(const WFEntry &entry) {
    QString path = entry.path();
    return path.isEmpty() ? entry.name() : path;
}

// Entries are values: through a sort an entry is known by the text of its
// name, which moves with it (names share no text between entries, except the
// empty name, which the key then tells apart).
static const void *identityOf(const WFEntry &entry) {
    return entry.nameView().data();
}

WFTableModel::WFTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void WFTableModel::setEntries(WFEntryList entries) {
    beginResetModel();
    m_entries = std::move(entries);
    WFSortEntries(m_entries, m_sortKey, m_sortAscending);
    m_rowIndexValid = false;
    endResetModel();
}

const WFEntry *WFTableModel::entry(int row) const {
    if (row < 0 || row >= m_entries.size())
        return nullptr;
    return &m_entries.at(row);
}

const QHash<QString, int> &WFTableModel::rowIndex() const {
    if (!m_rowIndexValid) {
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
        if (r >= 0 && !rows.contains(r))
            rows.append(r);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int WFTableModel::sortColumn() const {
    for (int c = WFColumnName; c < WFColumnCount; ++c)
        if (WFColumnIdentifier(c) == m_sortKey)
            return c;
    return WFColumnName;
}

void WFTableModel::setDateFormat(const QString &format) {
    if (format == m_dateFormat)
        return;
    m_dateFormat = format;
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0, WFColumnModified),
                           index(int(m_entries.size()) - 1, WFColumnModified), {Qt::DisplayRole});
}

int WFTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

int WFTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : WFColumnCount;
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
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case WFColumnName:
        return e->name();
    case WFColumnSize:
        return e->sizeText();
    case WFColumnKind:
        return e->kind();
    case WFColumnModified:
        return modifiedText(*e);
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
        if (section == WFColumnIcon || section < 0 || section >= WFColumnCount)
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
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
}

void WFTableModel::sort(int column, Qt::SortOrder order) {
    const QString key = WFColumnIdentifier(column);
    if (column == WFColumnIcon || key.isEmpty())
        return;
    m_sortKey = key;
    m_sortAscending = order == Qt::AscendingOrder;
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
    WFSortEntries(m_entries, m_sortKey, m_sortAscending);
    m_rowIndexValid = false;
    QHash<const void *, int> newRow;
    QSet<const void *> ambiguous;
    for (int r = 0; r < m_entries.size() && !wanted.isEmpty(); ++r) {
        const void *id = identityOf(m_entries.at(r));
        if (!wanted.contains(id))
            continue;
        if (newRow.contains(id))
            ambiguous.insert(id);
        newRow.insert(id, r);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const void *id = identities.at(i);
        const int r = ambiguous.contains(id) ? rowOfKey(keys.at(i)) : newRow.value(id, -1);
        after.append(r < 0 ? QModelIndex() : index(r, before.at(i).column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList WFTableModel::mimeTypes() const {
    return {kUriList};
}

Qt::DropActions WFTableModel::supportedDropActions() const {
    return Qt::CopyAction;
}

Qt::DropActions WFTableModel::supportedDragActions() const {
    return Qt::CopyAction;
}

bool WFTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                   const QModelIndex &parent) const {
    if (!m_dropTarget || !data || !data->hasFormat(kUriList))
        return false;
    const bool onRow = parent.isValid();
    return !m_dropTarget->validateDrop(onRow ? parent.row() : row, onRow).isNull();
}

bool WFTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                const QModelIndex &parent) {
    if (!m_dropTarget || !data || action == Qt::IgnoreAction)
        return false;
    const bool onRow = parent.isValid();
    return m_dropTarget->acceptDrop(data, onRow ? parent.row() : row, onRow);
}
