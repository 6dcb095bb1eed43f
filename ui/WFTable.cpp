#include "ui/WFTable.h"

#include "model/WFText.h"
#include "ui/WFController.h"

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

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

static const QString kUriList = QStringLiteral("text/uri-list");

WFTableModel::WFTableModel(WFController *source, QObject *parent)
    : QAbstractTableModel(parent), source(source) {}

int WFTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : source->numberOfRows();
}

int WFTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : WFColumnCount;
}

QVariant WFTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= source->numberOfRows())
        return QVariant();
    return source->objectValue(index.column(), index.row(), role);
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
    source->sortDescriptorsDidChange(column, order == Qt::AscendingOrder);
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
    if (!data || !data->hasFormat(kUriList))
        return false;
    const bool onRow = parent.isValid();
    return !source->validateDrop(onRow ? parent.row() : row, onRow).isNull();
}

bool WFTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                const QModelIndex &parent) {
    if (!data || action == Qt::IgnoreAction)
        return false;
    const bool onRow = parent.isValid();
    return source->acceptDrop(data, onRow ? parent.row() : row, onRow);
}

void WFTableModel::reload() {
    beginResetModel();
    endResetModel();
}

void WFTableModel::beginReorder() {
    Q_EMIT layoutAboutToBeChanged();
}

void WFTableModel::endReorder() {
    Q_EMIT layoutChanged();
}

WFTableView::WFTableView(WFController *target, QWidget *parent)
    : QTableView(parent), target(target) {
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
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
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(DragDrop);
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::CopyAction);
    connect(
        horizontalHeader(), &QHeaderView::sectionResized, this,
        [this](int section, int oldSize, int newSize) { clampSection(section, oldSize, newSize); });
}

QList<int> WFTableView::selectedRowNumbers() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    const QModelIndexList list = selectionModel()->selectedRows();
    rows.reserve(list.size());
    for (const QModelIndex &i : list)
        rows.append(i.row());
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
        sel->setCurrentIndex(model()->index(sorted.first(), 0), QItemSelectionModel::NoUpdate);
}

bool WFTableView::isDeleteKey(const QKeyEvent *e) const {
    if (e->key() != Qt::Key_Backspace && e->key() != Qt::Key_Delete)
        return false;
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                         Qt::AltModifier | Qt::MetaModifier);
    return mods == Qt::ControlModifier;
}

bool WFTableView::event(QEvent *e) {
    // Take Ctrl+Delete and Ctrl+Backspace before the menu's shortcut does, so
    // the key goes through the table's own path while the table has focus.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (isDeleteKey(ke)) {
            e->accept();
            return true;
        }
    }
    return QTableView::event(e);
}

void WFTableView::keyPressEvent(QKeyEvent *e) {
    const bool returnKey = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (returnKey && !selectedRowNumbers().isEmpty()) {
        target->openSelection(WFOpenSender::TableKey);
        e->accept();
        return;
    }
    if (isDeleteKey(e)) {
        target->deleteFiles();
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void WFTableView::mouseDoubleClickEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) {
        QTableView::mouseDoubleClickEvent(e);
        return;
    }
    const QModelIndex index = indexAt(e->position().toPoint());
    target->openSelection(WFOpenSender::TableClick, index.isValid() ? index.row() : -1);
    e->accept();
}

void WFTableView::startDrag(Qt::DropActions) {
    QMimeData *data = target->writeRows(selectedRowNumbers());
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QModelIndex first = model()->index(selectedRowNumbers().value(0), WFColumnIcon);
    const QIcon icon = qvariant_cast<QIcon>(model()->data(first, Qt::DecorationRole));
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(QSize(32, 32), devicePixelRatioF()));
    // Copy only: the program's own table takes file-name drags alone, so a
    // drag of entries cannot land back inside it.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

static constexpr int kMinWidth[WFColumnCount] = {20, 120, 60, 60, 80};

void WFTableView::clampSection(int section, int, int newSize) {
    if (clamping || section < 0 || section >= WFColumnCount)
        return;
    const int want = section == WFColumnIcon ? 20 : std::max(newSize, kMinWidth[section]);
    if (want != newSize) {
        clamping = true;
        horizontalHeader()->resizeSection(section, want);
        clamping = false;
    }
}

void WFTableView::startUniformResizing(bool fit) {
    // Sized to fit: the columns as given, then the difference to the table's
    // width shared by the text columns, as every later change of width is.
    // Widths the user left (restored from the saved state) stay as they are.
    baseWidth = fit ? horizontalHeader()->length() : viewport()->width();
    fitColumns();
}

void WFTableView::resizeEvent(QResizeEvent *e) {
    QTableView::resizeEvent(e);
    fitColumns();
}

void WFTableView::fitColumns() {
    if (baseWidth < 0 || !model())
        return;
    // Uniform column autoresizing: the change of width is shared by the text
    // columns, each kept at its minimum.
    const int avail = viewport()->width();
    int delta = avail - baseWidth;
    baseWidth = avail;
    for (int pass = 0; pass < 3 && delta != 0; ++pass) {
        QList<int> cols;
        for (int c = WFColumnName; c < WFColumnCount; ++c)
            if (delta > 0 || horizontalHeader()->sectionSize(c) > kMinWidth[c])
                cols.append(c);
        if (cols.isEmpty())
            break;
        const int n = int(cols.size());
        const int share = delta / n;
        int rest = delta - share * n;
        for (int c : cols) {
            int step = share;
            if (rest != 0) {
                step += rest > 0 ? 1 : -1;
                rest += rest > 0 ? -1 : 1;
            }
            const int old = horizontalHeader()->sectionSize(c);
            const int next = std::max(kMinWidth[c], old + step);
            horizontalHeader()->resizeSection(c, next);
            delta -= next - old;
        }
    }
}
