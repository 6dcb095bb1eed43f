// WFTableModel: the rows of the file table. The model owns them: a listing
// replaces the whole list with setEntries() inside one model reset, a click
// on a column header sorts them in place (persistent indexes, and with them
// the view's selection, follow their items), and every cell is read from the
// model's own entries, icon cache and date format. Main thread only.
//
// Items are known by their key (the entry's path, or its name when the
// service gave no path), never by row number, so that a selection can be
// carried over a reload of the same folder (see WFTableView).
#pragma once

#include "model/WFEntry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

class QMimeData;

// Column order and identifiers of the table.
enum WFColumn { WFColumnIcon = 0, WFColumnName, WFColumnSize, WFColumnKind, WFColumnModified };
inline constexpr int WFColumnCount = 5;

// The identifier of a column ("icon", "name", "size", "kind", "modified"),
// also the sort key of WFSortEntries; empty for a column out of range.
QString WFColumnIdentifier(int column);

// The key an item is known by across reloads: its path, or its name when the
// entry has no path (names never contain a slash, paths always start with
// one, so the two cannot be confused).
QString WFEntryKey(const WFEntry &entry);

// Decides the drops of local files on the table (the controller). `row` and
// `onRow` as the view reports them: a drop on a row, between rows at `row`,
// or on the table as a whole (row -1).
class WFTableDropTarget {
public:
    // The folder an accepted drop uploads into, or a null string to refuse.
    virtual QString validateDrop(int row, bool onRow) const = 0;
    // Starts the upload of the dropped local files; false when refused.
    virtual bool acceptDrop(const QMimeData *data, int row, bool onRow) = 0;

protected:
    ~WFTableDropTarget() = default;
};

class WFTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit WFTableModel(QObject *parent = nullptr);

    // Replaces every row with `entries`, sorted by the current sort key and
    // direction, inside one model reset (the view's selection is cleared).
    void setEntries(WFEntryList entries);
    // The rows in display order.
    const WFEntryList &entries() const { return m_entries; }
    // The entry of `row`, or null when the row is out of range.
    const WFEntry *entry(int row) const;
    // The rows whose items carry these keys, ascending; keys that no row
    // carries are left out.
    QList<int> rowsOfKeys(const QStringList &keys) const;
    // The row of the item with this key, or -1.
    int rowOfKey(const QString &key) const;

    // The sort state: "name" ascending until a header is clicked.
    QString sortKey() const { return m_sortKey; }
    bool sortAscending() const { return m_sortAscending; }
    // The column whose identifier is the sort key.
    int sortColumn() const;

    // The format of the modified column (QLocale date-time format).
    void setDateFormat(const QString &format);
    // Drops are refused while no target is set; `target` is not owned.
    void setDropTarget(WFTableDropTarget *target) { m_dropTarget = target; }
    // Icons looked up so far, one per type key.
    int iconCacheSize() const { return int(m_iconCache.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Sorts with WFSortEntries by the column's identifier; the icon column
    // never sorts. Persistent indexes move with their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Drops of local files (text/uri-list) only, decided by the drop target.
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

private:
    QIcon iconFor(const WFEntry &entry) const;
    QString modifiedText(const WFEntry &entry) const;
    const QHash<QString, int> &rowIndex() const;

    WFEntryList m_entries;
    QString m_sortKey = QStringLiteral("name");
    bool m_sortAscending = true;
    QString m_dateFormat;
    // One icon per type key for the whole run, shared by every row of the type.
    mutable QHash<QString, QIcon> m_iconCache;
    // Key to row, built on first use after each change of the rows.
    mutable QHash<QString, int> m_rowOfKey;
    mutable bool m_rowIndexValid = false;
    WFTableDropTarget *m_dropTarget = nullptr; // not owned
};
