#include "ui/WFTable.h"

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

void WFBehaveAsRowView(QAbstractItemView *view) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDragDropOverwriteMode(false);
    view->setDropIndicatorShown(true);
    view->setDefaultDropAction(Qt::CopyAction);
    // One stop in the window's Tab order; the arrows move within the rows.
    view->setTabKeyNavigation(false);
}

WFTableView::WFTableView(QWidget *parent)
    : QTableView(parent), m_minWidth({20, 120, 60, 60, 80, 80}) {
    WFBehaveAsRowView(this);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(18);
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(20);
    connect(
        horizontalHeader(), &QHeaderView::sectionResized, this,
        [this](int section, int oldSize, int newSize) { clampSection(section, oldSize, newSize); });
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section) { keepSortIndicator(section); });
    m_emptyButton = new QPushButton(viewport());
    m_emptyButton->setObjectName(QStringLiteral("emptyButton"));
    m_emptyButton->hide();
    connect(m_emptyButton, &QPushButton::clicked, this, [this] { Q_EMIT emptyButtonClicked(); });
}

void WFTableView::setEmptyState(const QString &text, const QString &buttonText) {
    m_emptyText = text;
    m_emptyButton->setText(buttonText);
    m_emptyButton->setVisible(!buttonText.isEmpty());
    placeEmptyButton();
    viewport()->update();
    Q_EMIT emptyStateChanged();
}

void WFPlaceEmptyButton(QPushButton *button, const QWidget *viewport) {
    if (!button->isVisibleTo(viewport))
        return;
    const QSize size = button->sizeHint();
    const QRect area = viewport->rect();
    const int textBottom = area.center().y() + viewport->fontMetrics().height();
    button->setGeometry(area.center().x() - size.width() / 2, textBottom + 8, size.width(),
                        size.height());
}

void WFPaintEmptyText(QPainter &p, const QWidget *viewport, const QString &text) {
    p.setPen(viewport->palette().color(QPalette::Disabled, QPalette::Text));
    // Centred a little above the middle, the button (if any) below it.
    const int line = viewport->fontMetrics().height();
    QRect r = viewport->rect().adjusted(16, 0, -16, 0);
    r.setTop(r.center().y() - line * 2);
    r.setHeight(line * 3);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, text);
}

void WFTableView::placeEmptyButton() {
    WFPlaceEmptyButton(m_emptyButton, viewport());
}

void WFTableView::paintEvent(QPaintEvent *e) {
    QTableView::paintEvent(e);
    if (m_emptyText.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    QPainter p(viewport());
    WFPaintEmptyText(p, viewport(), m_emptyText);
}

void WFTableView::setTableModel(WFTableModel *model) {
    // Both pointers must name the same model: selectRows() builds its indexes through model(),
    // while the lookups by key go through m_model.
    m_model = model;
    setModel(model);
    // A sort keeps the selected items selected (the model moves its
    // persistent indexes) and in view.
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { revealSelection(); });
}

void WFTableView::keepSortIndicator(int section) {
    if (section != WFColumnIcon || !m_model)
        return;
    // The icon column has no sort prototype: put the indicator back on the
    // column that decides the order, after the header's own signal.
    QTimer::singleShot(0, this, [this] {
        QHeaderView *h = horizontalHeader();
        // With the header's signals blocked, putting the indicator back is not announced as
        // another change of the sort column.
        const QSignalBlocker block(h);
        h->setSortIndicator(m_model->sortColumn(),
                            m_model->sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
        h->viewport()->update();
    });
}

QList<int> WFTableView::selectedRowNumbers() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    const QModelIndexList list = selectionModel()->selectedRows();
    rows.reserve(list.size());
    for (const QModelIndex &i : list)
        rows.append(i.row());
    // selectedRows() promises no order, while revealSelection() and startDrag() take the first
    // number as the topmost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void WFTableView::selectRows(const QList<int> &rows) {
    QItemSelectionModel *sel = selectionModel();
    if (!sel || !model())
        return;
    QItemSelection selection;
    const int last = model()->columnCount() - 1;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    // Merge runs of consecutive rows into one range each.
    for (qsizetype i = 0; i < sorted.size();) {
        qsizetype j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] <= sorted[j] + 1)
            ++j;
        selection.select(model()->index(sorted[i], 0), model()->index(sorted[j], last));
        i = j + 1;
    }
    sel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!sorted.isEmpty())
        sel->setCurrentIndex(model()->index(sorted.first(), WFColumnName),
                             QItemSelectionModel::NoUpdate);
}

WFItemSelection WFTableView::itemSelection() const {
    WFItemSelection s;
    if (!m_model)
        return s;
    for (int r : selectedRowNumbers())
        if (const WFEntry *e = m_model->entry(r))
            s.keys.append(WFRowKey(*e));
    if (const WFEntry *e = m_model->entry(currentIndex().isValid() ? currentIndex().row() : -1))
        s.current = WFRowKey(*e);
    return s;
}

void WFTableView::restoreItemSelection(const WFItemSelection &s, bool reveal) {
    if (!m_model || !selectionModel())
        return;
    const QList<int> rows = m_model->rowsOfKeys(s.keys);
    selectRows(rows);
    const int current = s.current.isEmpty() ? -1 : m_model->rowOfKey(s.current);
    if (current >= 0)
        selectionModel()->setCurrentIndex(m_model->index(current, WFColumnName),
                                          QItemSelectionModel::NoUpdate);
    if (!rows.isEmpty() && reveal)
        revealSelection();
}

bool WFTableView::selectKey(const QString &key) {
    const int row = m_model ? m_model->rowOfKey(key) : -1;
    if (row < 0)
        return false;
    selectRows({row});
    scrollTo(m_model->index(row, WFColumnName));
    return true;
}

void WFTableView::revealSelection() {
    if (!m_model || !selectionModel())
        return;
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // The current row can be unselected, for example after a Ctrl+click that took it out of the
    // selection; the topmost selected row is shown instead.
    if (row < 0 || !selectionModel()->isRowSelected(row, QModelIndex())) {
        const QList<int> rows = selectedRowNumbers();
        if (rows.isEmpty())
            return;
        row = rows.first();
    }
    scrollTo(m_model->index(row, WFColumnName));
}

// Drops the keypad modifier, so that Delete on the numeric keypad compares equal to the main one.
static Qt::KeyboardModifiers commandModifiers(const QKeyEvent *e) {
    return e->modifiers() &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// The modifiers must match exactly: Shift+Delete, for one, is no delete key and goes on to the
// base class.
bool WFTableView::isDeleteKey(const QKeyEvent *e) const {
    const Qt::KeyboardModifiers mods = commandModifiers(e);
    if (e->key() == Qt::Key_Delete)
        return mods == Qt::NoModifier || mods == Qt::ControlModifier;
    return e->key() == Qt::Key_Backspace && mods == Qt::ControlModifier;
}

bool WFTableView::isUpKey(const QKeyEvent *e) const {
    return e->key() == Qt::Key_Backspace && commandModifiers(e) == Qt::NoModifier;
}

bool WFTableView::takesBeforeShortcuts(const QKeyEvent *e) const {
    return isDeleteKey(e) || isUpKey(e);
}

bool WFTableView::event(QEvent *e) {
    // Take the delete keys and Backspace before the menu's shortcuts do, so
    // the key goes through the table's own path while the table has focus.
    if (e->type() == QEvent::ShortcutOverride &&
        takesBeforeShortcuts(static_cast<QKeyEvent *>(e))) {
        e->accept();
        return true;
    }
    return QTableView::event(e);
}

bool WFTableView::requestForKey(QKeyEvent *e) {
    const bool returnKey = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (returnKey && !selectedRowNumbers().isEmpty())
        Q_EMIT openRequested(WFOpenSender::TableKey, currentIndex().row());
    else if (isDeleteKey(e))
        Q_EMIT deleteRequested();
    else if (isUpKey(e))
        Q_EMIT upRequested();
    else if (e->key() == Qt::Key_Escape && commandModifiers(e) == Qt::NoModifier)
        Q_EMIT escapeRequested();
    else if (e->key() == Qt::Key_Space && commandModifiers(e) == Qt::NoModifier)
        Q_EMIT previewRequested();
    else
        return false;
    e->accept();
    return true;
}

void WFTableView::keyPressEvent(QKeyEvent *e) {
    // A key the name editor let through (Return ends the edit) is the
    // editor's, not a command of the table.
    if (state() == EditingState || !requestForKey(e))
        QTableView::keyPressEvent(e);
}

bool WFTableView::requestForDoubleClick(const QAbstractItemView *view, QMouseEvent *e) {
    if (e->button() != Qt::LeftButton)
        return false;
    const QModelIndex index = view->indexAt(e->position().toPoint());
    Q_EMIT openRequested(WFOpenSender::TableClick, index.isValid() ? index.row() : -1);
    e->accept();
    return true;
}

QModelIndex WFTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Home and End go to the first and the last row (the table's own go to
    // the row's first and last cell, which are the same row here).
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    const QModelIndex next = QTableView::moveCursor(action, modifiers);
    // Rows are selected whole: the cursor stays on the name, never on the
    // icon that has no text.
    return next.isValid() ? model()->index(next.row(), WFColumnName) : next;
}

void WFTableView::keyboardSearch(const QString &search) {
    // The view looks for the typed letters in the column of the current
    // cell, from it on: that must be the names, also before any row was
    // current.
    if (model() && model()->rowCount() > 0) {
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        if (currentIndex().column() != WFColumnName)
            selectionModel()->setCurrentIndex(model()->index(row, WFColumnName),
                                              QItemSelectionModel::NoUpdate);
    }
    QTableView::keyboardSearch(search);
}

int WFTableView::baseNameLength(const QString &name, bool folder) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (folder || dot <= 0)
        return int(name.size());
    const QString known = QMimeDatabase().suffixForFileName(name);
    if (!known.isEmpty() && name.size() > known.size() + 1)
        return int(name.size() - known.size() - 1);
    return int(dot);
}

bool WFTableView::editName(QAbstractItemView *view, int row) {
    const QModelIndex cell = m_model ? m_model->index(row, WFColumnName) : QModelIndex();
    const WFEntry *e = m_model ? m_model->entry(row) : nullptr;
    if (!e || !cell.isValid())
        return false;
    view->setCurrentIndex(cell);
    view->scrollTo(cell);
    view->setFocus();
    view->edit(cell);
    // The delegate's editor has the whole name selected by now; the name
    // without its extension is what is usually changed.
    bool editing = false;
    for (QLineEdit *editor : view->viewport()->findChildren<QLineEdit *>()) {
        if (editor->isVisibleTo(view->viewport()) && editor->text() == e->name()) {
            editor->setSelection(0, baseNameLength(e->name(), e->isFolder()));
            editing = true;
        }
    }
    return editing;
}

void WFTableView::mouseDoubleClickEvent(QMouseEvent *e) {
    if (!requestForDoubleClick(this, e))
        QTableView::mouseDoubleClickEvent(e);
}

void WFTableView::startDrag(Qt::DropActions) {
    dragSelectedRows(this);
}

void WFTableView::dragSelectedRows(QWidget *source) {
    QMimeData *mime = m_dragSource ? m_dragSource(selectedRowNumbers()) : nullptr;
    if (!mime)
        return;
    auto *drag = new QDrag(source);
    drag->setMimeData(mime);
    const QModelIndex first = model()->index(selectedRowNumbers().value(0), WFColumnIcon);
    const QIcon icon = qvariant_cast<QIcon>(model()->data(first, Qt::DecorationRole));
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(QSize(32, 32), devicePixelRatioF()));
    // Copy towards other programs (they download the files). A drop back
    // inside the window is recognized by its row data and moves the items;
    // the path bar proposes it as a move, which the drag must allow.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void WFTableView::setColumnMinimum(int column, int width) {
    if (column < 0 || column >= m_minWidth.size())
        return;
    m_minWidth[column] = width;
    // For a hidden column the minimum is only recorded; its width is left alone.
    if (!horizontalHeader()->isSectionHidden(column) &&
        horizontalHeader()->sectionSize(column) < width)
        horizontalHeader()->resizeSection(column, width);
}

int WFTableView::columnMinimum(int column) const {
    return m_minWidth.value(column, 0);
}

void WFTableView::clampSection(int section, int, int newSize) {
    if (m_clamping || section < 0 || section >= kTableColumnCount ||
        horizontalHeader()->isSectionHidden(section))
        return;
    // The icon column is held at 20 whatever its minimum says. Another column with a minimum of 60
    // that is dragged to 45 goes back to 60.
    const int want = section == WFColumnIcon ? 20 : std::max(newSize, m_minWidth.at(section));
    if (want != newSize) {
        // resizeSection() emits sectionResized at once, which enters this method again; the flag
        // ends that inner call.
        m_clamping = true;
        horizontalHeader()->resizeSection(section, want);
        m_clamping = false;
    }
}

// Moving m_baseWidth off -1 is what switches the sharing on. With `fit`, columns totalling 500 in
// a viewport of 620 leave 120 to share; without it the base equals the viewport and the difference
// is 0.
void WFTableView::startUniformResizing(bool fit) {
    // Sized to fit: the columns as given, then the difference to the table's
    // width shared by the text columns, as every later change of width is.
    // Widths the user left (restored from the saved state) stay as they are.
    m_baseWidth = fit ? visibleColumnsWidth() : viewport()->width();
    fitColumns();
}

int WFTableView::visibleColumnsWidth() const {
    // Summed here: the header's own length counts a hidden section's size
    // once it has been resized while hidden.
    int width = 0;
    for (int c = 0; c < horizontalHeader()->count(); ++c)
        if (!horizontalHeader()->isSectionHidden(c))
            width += horizontalHeader()->sectionSize(c);
    return width;
}

void WFTableView::refitColumns() {
    if (m_baseWidth < 0)
        return;
    // Starting from the real sum of the columns makes a column just shown count as excess width
    // and one just hidden as free space.
    m_baseWidth = visibleColumnsWidth();
    fitColumns();
}

void WFTableView::resizeEvent(QResizeEvent *e) {
    QTableView::resizeEvent(e);
    fitColumns();
    placeEmptyButton();
}

void WFTableView::fitColumns() {
    if (m_baseWidth < 0 || !model())
        return;
    // Uniform column autoresizing: the change of width is shared by the text
    // columns, each kept at its minimum.
    const int avail = viewport()->width();
    int delta = avail - m_baseWidth;
    m_baseWidth = avail;
    // Columns that stop at their minimum leave part of the change for another pass. Take -90 over
    // widths 200, 70 and 100 with minimums 120, 60 and 80: the first pass gives 170, 60 and 80 and
    // leaves -30, which the second takes from the first column alone, ending at 140.
    for (int pass = 0; pass < 3 && delta != 0; ++pass) {
        QList<int> cols;
        for (int c = WFColumnName; c < kTableColumnCount; ++c)
            if (!horizontalHeader()->isSectionHidden(c) &&
                (delta > 0 || horizontalHeader()->sectionSize(c) > m_minWidth.at(c)))
                cols.append(c);
        if (cols.isEmpty())
            break;
        const int n = int(cols.size());
        // Division truncates toward zero, so the rest has the sign of delta and is spread one
        // pixel at a time: -8 over three columns gives steps of -3, -3 and -2.
        const int share = delta / n;
        int rest = delta - share * n;
        for (int c : cols) {
            int step = share;
            if (rest != 0) {
                step += rest > 0 ? 1 : -1;
                rest += rest > 0 ? -1 : 1;
            }
            const int old = horizontalHeader()->sectionSize(c);
            // The minimum is applied here rather than left to clampSection(), because delta must
            // be reduced by what the column really took.
            const int next = std::max(m_minWidth.at(c), old + step);
            horizontalHeader()->resizeSection(c, next);
            delta -= next - old;
        }
    }
}
