#include "ui/WFIconView.h"

#include "ui/WFTable.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {

// A cell of the grid: the picture at the top, the name under it in up to two
// lines, elided in the middle.
class WFIconDelegate : public QStyledItemDelegate {
public:
    explicit WFIconDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        return m_view->gridSize();
    }
    // A little room around each cell, so that selected cells stay apart.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem inset = option;
        inset.rect.adjust(2, 4, -2, -2);
        QStyledItemDelegate::paint(painter, inset, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QPixmap thumbnail = index.data(WFTableModel::ThumbnailRole).value<QPixmap>();
        option->icon =
            thumbnail.isNull()
                ? index.siblingAtColumn(WFColumnIcon).data(Qt::DecorationRole).value<QIcon>()
                : QIcon(thumbnail);
        option->features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
        option->decorationSize = m_view->iconSize();
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->decorationAlignment = Qt::AlignCenter;
        option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
        option->textElideMode = Qt::ElideMiddle;
    }

private:
    QListView *m_view;
};

} // namespace

QList<int> WFRowsOnScreen(const QAbstractItemView *view, int column) {
    QList<int> rows;
    const QAbstractItemModel *model = view->model();
    const int count = model ? model->rowCount() : 0;
    const QRect area = view->viewport()->rect();
    if (count == 0 || area.isEmpty())
        return rows;
    const auto rectOf = [&](int row) { return view->visualRect(model->index(row, column)); };
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (rectOf(mid).bottom() < area.top())
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int row = lo; row < count; ++row) {
        const QRect r = rectOf(row);
        if (r.top() > area.bottom())
            break;
        if (r.intersects(area))
            rows.append(row);
    }
    return rows;
}

WFIconView::WFIconView(WFTableView *table, QWidget *parent) : QListView(parent), m_table(table) {
    // A grid that flows left to right and wraps, every cell of one size.
    setViewMode(ListMode);
    setFlow(LeftToRight);
    setWrapping(true);
    setResizeMode(Adjust);
    setMovement(Static);
    setUniformItemSizes(true);
    setWordWrap(true);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(kPictureSize, kPictureSize));
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionRectVisible(true);
    WFBehaveAsRowView(this);
    setItemDelegate(new WFIconDelegate(this));
    fitGrid();

    setModel(table->model());
    setModelColumn(WFColumnName); // the name is what a cell shows and edits
    // One selection for both views: the table's.
    QItemSelectionModel *own = selectionModel();
    setSelectionModel(table->selectionModel());
    delete own;
    // A sort keeps the selected items in view, as in the table.
    connect(model(), &QAbstractItemModel::layoutChanged, this, [this] {
        if (isVisible() && currentIndex().isValid())
            scrollTo(currentIndex());
    });

    m_emptyButton = new QPushButton(viewport());
    m_emptyButton->setObjectName(QStringLiteral("iconEmptyButton"));
    m_emptyButton->hide();
    connect(m_emptyButton, &QPushButton::clicked, table,
            [table] { table->emptyButton()->click(); });
    connect(table, &WFTableView::emptyStateChanged, this, [this] { followEmptyState(); });
    followEmptyState();
}

QList<int> WFIconView::rowsOnScreen() const {
    return WFRowsOnScreen(this, modelColumn());
}

void WFIconView::fitGrid() {
    // The picture and two lines of the name under it.
    const int line = fontMetrics().height();
    setGridSize(QSize(kPictureSize + 32, kPictureSize + 2 * line + 18));
}

void WFIconView::followEmptyState() {
    const QString text = m_table->emptyButton()->text();
    m_emptyButton->setText(text);
    m_emptyButton->setVisible(!text.isEmpty() && m_table->emptyButton()->isVisibleTo(m_table));
    WFPlaceEmptyButton(m_emptyButton, viewport());
    viewport()->update();
}

bool WFIconView::event(QEvent *e) {
    // The keys the table takes before the menus' shortcuts, this view takes too.
    if (e->type() == QEvent::ShortcutOverride && state() != EditingState &&
        m_table->takesBeforeShortcuts(static_cast<QKeyEvent *>(e))) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::FontChange)
        fitGrid();
    return QListView::event(e);
}

void WFIconView::keyPressEvent(QKeyEvent *e) {
    // A key the name editor let through is the editor's.
    if (state() == EditingState || !m_table->requestForKey(e))
        QListView::keyPressEvent(e);
}

void WFIconView::mouseDoubleClickEvent(QMouseEvent *e) {
    if (!m_table->requestForDoubleClick(this, e))
        QListView::mouseDoubleClickEvent(e);
}

void WFIconView::startDrag(Qt::DropActions) {
    m_table->dragSelectedRows(this);
}

void WFIconView::paintEvent(QPaintEvent *e) {
    QListView::paintEvent(e);
    const QString text = m_table->emptyText();
    if (text.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    QPainter p(viewport());
    WFPaintEmptyText(p, viewport(), text);
}

void WFIconView::resizeEvent(QResizeEvent *e) {
    QListView::resizeEvent(e);
    WFPlaceEmptyButton(m_emptyButton, viewport());
}

void WFIconView::showEvent(QShowEvent *e) {
    keepCurrentInColumn();
    QListView::showEvent(e);
    followEmptyState();
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void WFIconView::keepCurrentInColumn() {
    // The table makes any of its columns current; this view moves from the
    // current item only when it is in the column it shows.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != modelColumn())
        selectionModel()->setCurrentIndex(current.siblingAtColumn(modelColumn()),
                                          QItemSelectionModel::NoUpdate);
}

void WFIconView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    if (isVisible() && current.isValid() && current.column() != modelColumn()) {
        keepCurrentInColumn(); // comes back here with the name's column
        return;
    }
    QListView::currentChanged(current, previous);
}
