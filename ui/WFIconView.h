// WFIconView: the folder's items as a grid of pictures with their names
// under them, beside the table (View > as Icons). It shows the table's rows
// model with the table's own selection model, so that the rows, the
// selection and the current item are one for both views; its keys, double
// clicks and drags are the table's requests (handed to the table, whose
// signals the window's owners follow), and it says what the table says when
// there are no rows. An item's picture is its thumbnail (WFTableModel::ThumbnailRole)
// when it has one, else its type's icon. It decides nothing.
//
// Object names: "IconView", the empty state's button "iconEmptyButton".
#pragma once

#include <QListView>

class QPushButton;
class WFTableView;

// The rows of `view` with a cell on screen now (in `column`), in order.
// Rows are laid out in their order (top to bottom, and left to right in a
// grid), so the first is found by halving and the rest follow it.
QList<int> WFRowsOnScreen(const QAbstractItemView *view, int column);

class WFIconView : public QListView {
    Q_OBJECT
public:
    // The size of a picture, in logical pixels.
    static constexpr int kPictureSize = 80;

    // Shows the rows of `table` (not owned; it outlives this view).
    explicit WFIconView(WFTableView *table, QWidget *parent = nullptr);

    bool isEditing() const { return state() == EditingState; }
    // The rows with a cell on screen now.
    QList<int> rowsOnScreen() const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void fitGrid();
    void followEmptyState();
    void keepCurrentInColumn();

    WFTableView *m_table;                 // not owned
    QPushButton *m_emptyButton = nullptr; // child of the viewport
};
