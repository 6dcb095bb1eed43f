// WFTableView: the file table's view. It turns keys, double clicks and drags
// into requests to the controller (signals and the drag source), and keeps a
// selection by item across a reload of the rows. It holds no decisions: the
// controller decides whether a request is carried out.
//
// Its keys are a file manager's: Home and End go to the first and the last
// row, typing the first letters of a name selects it, Tab leaves the table
// (one stop, not cell by cell), and the current cell is the row's name, so
// that a screen reader reads the row by it.
#pragma once

#include "ui/WFTableModel.h"

#include <QStringList>
#include <QTableView>

#include <functional>

class QMimeData;
class QPainter;
class QPushButton;

// Where a request to open the selection came from: the Go menu, a double
// click on the table (with the row clicked, -1 for the header or the area
// below the rows), or the Return/Enter key in the table.
enum class WFOpenSender { Menu, TableClick, TableKey };

// The selection of the table by item rather than by row number: the keys
// (WFRowKey) of the selected items and of the current one.
struct WFItemSelection {
    QStringList keys;
    QString current; // empty when no row was current
};

// What every view of the rows does alike (the table and the icon view):
// whole rows selected, several at a time, names edited only on request
// (F2), rows dragged out and drops taken (as copies unless they are rows).
void WFBehaveAsRowView(QAbstractItemView *view);

// The empty state of a view of the rows: `text` a little above the middle of
// `viewport` (painted with `painter`), and the button placed under it.
void WFPaintEmptyText(QPainter &painter, const QWidget *viewport, const QString &text);
void WFPlaceEmptyButton(QPushButton *button, const QWidget *viewport);

class WFTableView : public QTableView {
    Q_OBJECT
public:
    explicit WFTableView(QWidget *parent = nullptr);

    // The view shows a WFTableModel only.
    void setTableModel(WFTableModel *model);
    WFTableModel *tableModel() const { return m_model; }

    // The selected rows in ascending order.
    QList<int> selectedRowNumbers() const;
    // Selects exactly these rows (no scrolling); the first becomes current.
    void selectRows(const QList<int> &rows);

    // The selection by item, to be given back after the rows were replaced.
    WFItemSelection itemSelection() const;
    // Selects exactly the rows of the items that are still there, makes the
    // current item current again, and (with `reveal`) scrolls the selection
    // into view.
    void restoreItemSelection(const WFItemSelection &selection, bool reveal = true);
    // Selects the row of the item with `key` alone and scrolls it into view;
    // false (and the selection untouched) when no row has it.
    bool selectKey(const QString &key);
    // Scrolls the current row, or else the first selected one, into view.
    void revealSelection();
    // A name is being typed into a cell.
    bool isEditing() const { return state() == EditingState; }
    // Opens the name of `row` for editing in `view` (this table or the view
    // beside it) with the name selected up to its extension (the whole name
    // of a folder, or of a name without one), as the file managers do;
    // false when the name cannot be edited.
    bool editName(QAbstractItemView *view, int row);
    // The part of `name` that a rename selects: its length without the
    // extension as the MIME database knows it (".tar.gz" whole), or without
    // the part after the last dot; the whole name for a folder, a name
    // starting with its only dot, or one without a dot.
    static int baseNameLength(const QString &name, bool folder);

    // The icon view beside the table makes its requests through the table,
    // so that one set of signals serves both views. The requests of a key
    // (the signals below): true, with the key taken, when it was one of them.
    bool requestForKey(QKeyEvent *event);
    // Whether the key is one that the views take before the menus' shortcuts.
    bool takesBeforeShortcuts(const QKeyEvent *event) const;
    // The request of a double click in `view` (this table or the view beside
    // it): true, with the click taken, for one of the left button.
    bool requestForDoubleClick(const QAbstractItemView *view, QMouseEvent *event);
    // A drag of the selected rows out of `source` (this table or the view
    // beside it).
    void dragSelectedRows(QWidget *source);

    // The data of a drag of the given rows, or null to start no drag; the
    // drag takes ownership of the data.
    using DragSource = std::function<QMimeData *(const QList<int> &rows)>;
    void setDragSource(DragSource source) { m_dragSource = std::move(source); }

    // With `fit`, fits the columns to the table's width; from now on every
    // change of the width is shared among the visible text columns (before,
    // the columns keep the widths they were given).
    void startUniformResizing(bool fit);
    // Shares the difference between the columns and the table's width among
    // the visible text columns now (after a column was shown or hidden).
    void refitColumns();
    // The narrowest a column may be made (by the user or by resizing); a
    // column narrower than that now is widened.
    void setColumnMinimum(int column, int width);
    int columnMinimum(int column) const;

    // What the table says when it has no rows: `text` in the middle of the
    // area (none when empty), and under it a button with `buttonText` (none
    // when empty) that emits emptyButtonClicked. Object name of the button:
    // "emptyButton".
    void setEmptyState(const QString &text, const QString &buttonText = QString());
    QString emptyText() const { return m_emptyText; }
    QPushButton *emptyButton() const { return m_emptyButton; }

Q_SIGNALS:
    // Return or Enter with a row selected, or a double click (row -1 when
    // not on a row).
    void openRequested(WFOpenSender sender, int clickedRow);
    // Delete, Ctrl+Delete or Ctrl+Backspace.
    void deleteRequested();
    // Backspace alone: the folder above.
    void upRequested();
    // Escape alone (no name being edited).
    void escapeRequested();
    // Space alone: the quick preview.
    void previewRequested();
    // The button of the empty state was pressed.
    void emptyButtonClicked();
    // setEmptyState gave another text or button.
    void emptyStateChanged();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyboardSearch(const QString &search) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool isDeleteKey(const QKeyEvent *event) const;
    bool isUpKey(const QKeyEvent *event) const;
    void placeEmptyButton();
    void clampSection(int section, int oldSize, int newSize);
    int visibleColumnsWidth() const;
    void fitColumns();
    void keepSortIndicator(int section);

    WFTableModel *m_model = nullptr; // not owned
    DragSource m_dragSource;
    bool m_clamping = false;
    int m_baseWidth = -1; // viewport width the column widths belong to; -1: not resizing
    QList<int> m_minWidth;
    QString m_emptyText;
    QPushButton *m_emptyButton = nullptr; // child of the viewport
};
