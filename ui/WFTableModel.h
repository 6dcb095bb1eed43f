// WFTableModel: the rows of the file table, the one owner of the folder's
// items as the window shows them. A listing (a new folder, a relist, the
// user's Refresh) replaces the whole list with setEntries() inside one model
// reset; a change (seen by the watcher, or made by one of the window's own
// commands) inserts, updates, moves and removes single rows with
// applyChanges() and removeKeys(), so that the view keeps its selection,
// its current row and its scroll position. A click on a column header sorts
// the rows in place. Persistent indexes, and with them the view's selection,
// follow their items through all of it. Every cell is read from the model's
// own entries, icon cache and date format; each row also reads out whole
// (name, size, kind, date) to a screen reader. Deleted items (a listing with
// them) are dimmed, and can be selected but not renamed, dragged or dropped
// on. Main thread only.
//
// Items are known by their key (WFRowKey: the service's lower-case path),
// never by row number, so that a change finds its row and a selection can be
// carried over a reload of the same folder (see WFTableView).
#pragma once

#include "model/WFEntry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>

class QMimeData;

// Column order and identifiers of the table. The folder column shows where
// each item is; the window shows it for search matches only.
enum WFColumn {
    WFColumnIcon = 0,
    WFColumnName,
    WFColumnSize,
    WFColumnKind,
    WFColumnModified,
    WFColumnFolder
};
inline constexpr int kTableColumnCount = 6;

// The identifier of a column ("icon", "name", "size", "kind", "modified",
// "folder"), also the sort key; empty for a column out of range.
QString WFColumnIdentifier(int column);

// The MIME type of a drag of rows inside the window. Its data is only a
// token: the rows themselves stay with the window that started the drag, so
// that data offered by another program can never name what is moved.
inline const QString WFRowDragMime = QStringLiteral("application/x-wrenfold-rows");

// The folder part of a path: "/A/b.txt" gives "/A", "/b.txt" gives "".
QString WFParentPath(const QString &path);

// The key an item is known by across reloads and changes: the service's
// lower-case path, as the change feed names removed items by it; the path
// when the service gave none, else the name (names never contain a slash,
// paths always start with one, so the two cannot be confused).
QString WFRowKey(const WFEntry &entry);

// A path as the service compares paths: without regard to case, on form C.
// For finding an item by a path typed or remembered in another spelling;
// never a stand-in for the service's own lower-case path.
QString WFFoldedPath(const QString &path);

// Where the rows find their items' thumbnails (their owner, WFThumbnails).
class WFThumbnailSource {
public:
    // The picture of this revision of the entry, or a null pixmap.
    virtual QPixmap thumbnail(const WFEntry &entry) const = 0;

protected:
    ~WFThumbnailSource() = default;
};

// Decides the drops of local files on the table (the controller). `row` and
// `onRow` as the view reports them: a drop on a row, between rows at `row`,
// or on the table as a whole (row -1).
class WFTableDropTarget {
public:
    // The folder an accepted drop uploads into, or a null string to refuse.
    virtual QString validateDrop(int row, bool onRow) const = 0;
    // Starts the upload of the dropped local files; false when refused.
    virtual bool acceptDrop(const QMimeData *data, int row, bool onRow) = 0;
    // A drag of rows of the window itself (WFRowDragMime): whether it may be
    // dropped there, and the move it starts. Refused unless overridden.
    virtual bool validateRowDrop(const QMimeData *data, int row, bool onRow) const {
        Q_UNUSED(data);
        Q_UNUSED(row);
        Q_UNUSED(onRow);
        return false;
    }
    virtual bool acceptRowDrop(const QMimeData *data, int row, bool onRow) {
        Q_UNUSED(data);
        Q_UNUSED(row);
        Q_UNUSED(onRow);
        return false;
    }

protected:
    ~WFTableDropTarget() = default;
};

// Decides a new name typed into a name cell (the controller).
class WFTableEditTarget {
public:
    // Whether the name of this item may be edited now.
    virtual bool canRename(const WFEntry &entry) const = 0;
    // The user typed `name` for the item (already different from its name);
    // false when the rename is refused.
    virtual bool renameEntry(const WFEntry &entry, const QString &name) = 0;

protected:
    ~WFTableEditTarget() = default;
};

class WFTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Data roles beyond Qt's own, on every column of a row.
    enum Role {
        // The item's thumbnail (a QPixmap; none while it has no picture).
        ThumbnailRole = Qt::UserRole + 1,
    };

    explicit WFTableModel(QObject *parent = nullptr);

    // Replaces every row with `entries`, sorted by the current sort key and
    // direction, inside one model reset (the view's selection is cleared).
    // `folder` is the folder the entries are in, which applyChanges keeps
    // to; a null string for items of many folders (the matches of a
    // search). The filter stays and applies to the new rows; names typed for
    // a rename are dropped.
    void setEntries(WFEntryList entries, const QString &folder = QString());
    // The folder given to setEntries.
    QString folder() const { return m_folder; }

    // Changes the rows as a change feed says, each row on its own: an entry
    // of an item the rows hold (by key, or by id: the item renamed within
    // the folder) updates that row and moves it to its sorted place; a new
    // item is inserted at its place (a row only when the filter lets it
    // through); a deleted entry removes its row. Of several entries with one
    // key the last counts. Entries of another folder than the one given to
    // setEntries are left out, and an entry that changes nothing changes no
    // row, so a feed that repeats what the rows already show is harmless.
    // No reset: selection, current row and persistent indexes follow.
    // Answers the keys of the rows inserted or updated.
    QStringList applyChanges(const WFEntryList &changes);
    // With deleted items shown (the listing has them too), a deleted entry
    // of applyChanges turns its item's row into a deleted one, or adds one,
    // as the next listing would show it, instead of removing the row.
    void setKeepDeleted(bool keep) { m_keepDeleted = keep; }
    bool keepsDeleted() const { return m_keepDeleted; }
    // Removes the rows of the items with these keys (items deleted or moved
    // away by the window's own commands); keys no item has are left out.
    void removeKeys(const QStringList &keys);
    // The rows in display order (those the filter lets through); matches
    // that rank the same (one name in many folders) go by their folders.
    const WFEntryList &entries() const { return m_entries; }
    // Every item given to setEntries, the filter notwithstanding.
    int totalCount() const { return int(m_all.size()); }
    const WFEntryList &allEntries() const { return m_all; }

    // Shows only the items whose names contain `text`, case and accents
    // ignored (see WFMatchKey); an empty text shows all. One model reset.
    void setFilter(const QString &text);
    QString filter() const { return m_filterText; }
    bool filtering() const { return !m_filterKey.isEmpty(); }

    // A name typed for the item with this key, shown in its name cell until
    // the next setEntries (the rename is then on its way to the service).
    void setPendingName(const QString &key, const QString &name);
    void clearPendingNames();
    // The entry of `row`, or null when the row is out of range.
    const WFEntry *entry(int row) const;
    // The rows whose items carry these keys, ascending; keys that no row
    // carries are left out.
    QList<int> rowsOfKeys(const QStringList &keys) const;
    // The row of the item with this key, or -1.
    int rowOfKey(const QString &key) const;
    // The row of the item at `path`, compared as the service compares paths
    // (WFFoldedPath), or -1.
    int rowOfPath(const QString &path) const;

    // The sort state: "name" ascending until a header is clicked.
    QString sortKey() const { return m_sortKey; }
    bool sortAscending() const { return m_sortAscending; }
    // The column whose identifier is the sort key.
    int sortColumn() const;

    // The format of the modified column (QLocale date-time format; empty,
    // the default: WFDateTimeFormat of the locale).
    void setDateFormat(const QString &format);
    // Drops are refused while no target is set; `target` is not owned.
    void setDropTarget(WFTableDropTarget *target) { m_dropTarget = target; }
    // Name cells are editable only with a target (not owned).
    void setEditTarget(WFTableEditTarget *target) { m_editTarget = target; }
    // Thumbnails come from `source` (not owned; none while null): the icon
    // column shows an item's thumbnail in place of its type's icon.
    void setThumbnailSource(const WFThumbnailSource *source) { m_thumbnails = source; }
    // The thumbnails of the items with these ids came (or went).
    void thumbnailsChanged(const QSet<QString> &ids);
    // Icons looked up so far, one per type key.
    int iconCacheSize() const { return int(m_iconCache.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A name typed into a name cell goes to the edit target; the row itself
    // changes only with the next listing.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Sorts with WFSortEntries by the column's identifier; the icon column
    // never sorts. Persistent indexes move with their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The same by sort key ("name", "size", "kind", "modified", "folder").
    void sortAll(const QString &key, bool ascending);

    // Drops of local files (text/uri-list) and of the window's own rows
    // (WFRowDragMime), decided by the drop target.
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
    QString accessibleRow(const WFEntry &entry) const;
    const QHash<QString, int> &rowIndex() const;
    void applyFilter();
    bool passes(const WFEntry &entry) const;
    void sortRows(WFEntryList &rows) const;
    void orderTiesByFolder(WFEntryList &rows) const;
    int compare(const WFEntry &a, const WFEntry &b) const;
    qsizetype placeIn(const WFEntryList &rows, const WFEntry &entry) const;
    bool inFolder(const WFEntry &entry) const;
    qsizetype indexInAll(const QString &key) const;
    void removeAt(qsizetype all);
    void insertEntry(const WFEntry &entry);
    void updateEntry(qsizetype all, const WFEntry &entry);

    WFEntryList m_all;     // every item, sorted
    QString m_folder;      // null: items of many folders
    WFEntryList m_entries; // the rows shown: m_all through the filter
    QString m_filterText;
    QString m_filterKey; // WFMatchKey of the filter text
    QHash<QString, QString> m_pendingNames;
    QString m_sortKey = QStringLiteral("name");
    bool m_sortAscending = true;
    QString m_dateFormat;
    // One icon per type key for the whole run, shared by every row of the type.
    mutable QHash<QString, QIcon> m_iconCache;
    // Key to row, built on first use after each change of the rows.
    mutable QHash<QString, int> m_rowOfKey;
    mutable bool m_rowIndexValid = false;
    WFTableDropTarget *m_dropTarget = nullptr; // not owned
    WFTableEditTarget *m_editTarget = nullptr; // not owned
    bool m_keepDeleted = false;
    const WFThumbnailSource *m_thumbnails = nullptr; // not owned
};
