// The file table: a model over the controller's entries and the table view
// that turns keys, double clicks and drags into the controller's commands.
// Both hold no decisions; they ask the controller (the data source).
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

class WFController;

// Column order and identifiers of the table.
enum WFColumn { WFColumnIcon = 0, WFColumnName, WFColumnSize, WFColumnKind, WFColumnModified };
inline constexpr int WFColumnCount = 5;

// The identifier of a column ("icon", "name", "size", "kind", "modified").
QString WFColumnIdentifier(int column);

class WFTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit WFTableModel(WFController *source, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Asks the controller to sort (it calls WFSortEntries and keeps the
    // selection); the icon column never sorts.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Drops of local files (text/uri-list) only.
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // The whole listing changed (the controller replaced its entries).
    void reload();
    // The rows were reordered in place; the view keeps its scroll position.
    void beginReorder();
    void endReorder();

private:
    WFController *source; // not owned; outlives the model
};

class WFTableView : public QTableView {
    Q_OBJECT
public:
    explicit WFTableView(WFController *target, QWidget *parent = nullptr);

    // The selected rows in ascending order.
    QList<int> selectedRowNumbers() const;
    // Selects exactly these rows (no scrolling).
    void selectRows(const QList<int> &rows);
    // With `fit`, fits the columns to the table's width; from now on every
    // change of the width is shared among the text columns (before, the
    // columns keep the widths they were given).
    void startUniformResizing(bool fit);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool isDeleteKey(const QKeyEvent *event) const;
    void clampSection(int section, int oldSize, int newSize);
    void fitColumns();

    WFController *target; // not owned
    bool clamping = false;
    int baseWidth = -1; // viewport width the column widths belong to; -1: not resizing
};
