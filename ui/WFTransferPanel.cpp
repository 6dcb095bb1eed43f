/*
 * Shows the transfer rows in a table and turns clicks, keys and menu choices into signals that
 * carry row ids or paths; apart from clearing finished rows, it leaves the work to whoever
 * receives them. The model's rows reach the table through a proxy that puts unfinished ones first
 * and can hide the rest. A command reads the selection, has the model keep the ids it applies to,
 * and emits only if some remain. updateButtons() recomputes what is enabled after every state or
 * selection change. Column widths are measured once into m_wanted and then fitted to the viewport
 * at each resize.
 */
#include "ui/WFTransferPanel.h"

#include "model/WFText.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionProgressBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The columns that share what the others leave.
bool stretches(int column) {
    // These two columns have no entry in m_wanted; the header sizes them. The empty strings in
    // measureColumns() stand at the same two positions, so the two places must change together.
    return column == WFTransferColumnName || column == WFTransferColumnState;
}

// Goes through StateRole, which the model answers on any column of the row, so the caller's choice
// of column does not matter.
bool finishedAt(const QModelIndex &index) {
    return WFTransferRecord::isFinished(
        WFTransferState(index.data(WFTransferListModel::StateRole).toInt()));
}

} // namespace

WFTransferOrder::WFTransferOrder(WFTransferListModel *model, QObject *parent)
    : QSortFilterProxyModel(parent) {
    setSourceModel(model);
    // Each change of a row re-places only that row.
    setDynamicSortFilter(true);
    // The column is only a trigger: lessThan() ignores it, but a proxy keeps the source order
    // until sort() is called with a valid column.
    sort(WFTransferColumnName, Qt::AscendingOrder);
}

void WFTransferOrder::setHideFinished(bool hide) {
    // Filtering again walks all rows, so an unchanged setting stops here.
    if (hide == m_hideFinished)
        return;
    m_hideFinished = hide;
    invalidateFilter();
}

// Unfinished rows come first, and within each group the source order holds. If source rows 0 and 2
// are finished and 1 and 3 are not, the table shows 1, 3, 0, 2. When the two differ, returning b
// puts left first exactly when right is the finished one.
bool WFTransferOrder::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    const bool a = finishedAt(left), b = finishedAt(right);
    if (a != b)
        return b;
    return left.row() < right.row();
}

bool WFTransferOrder::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    return !m_hideFinished ||
           !finishedAt(sourceModel()->index(sourceRow, WFTransferColumnName, sourceParent));
}

void WFTransferElideDelegate::initStyleOption(QStyleOptionViewItem *option,
                                              const QModelIndex &index) const {
    // The base class fills the option from the model first; then the view's middle elision is
    // replaced. Cutting at the end keeps the start of the text, where the state column has its
    // changing part.
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideRight;
}

void WFTransferProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const {
    QStyleOptionViewItem item = option;
    // This loads the cell's text along with its colours, so the text has to be cleared after it
    // and before the cell is drawn.
    initStyleOption(&item, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The cell's own background (selection, alternating rows) first, without
    // its text: the bar draws the percentage.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const int progress = index.data(WFTransferListModel::ProgressRole).toInt();
    const bool running =
        index.data(WFTransferListModel::StateRole).toInt() == int(WFTransferState::Running);
    QStyleOptionProgressBar bar;
    // initFrom() sets state, direction, rectangle, font metrics and palette from the whole widget.
    // The cell's own values must therefore be assigned after it, or the bar would take the size of
    // the table.
    if (widget)
        bar.initFrom(widget);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    bar.minimum = 0;
    // A running transfer of unknown size: minimum == maximum draws a busy bar.
    bar.maximum = progress < 0 && running ? 0 : 1000;
    // An unknown progress of -1 becomes 0. A row that is not running then has an empty bar of 0
    // out of 1000, while a running one has 0 out of 0 and looks busy. A known 425 fills 425 of
    // 1000.
    bar.progress = std::max(progress, 0);
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = !bar.text.isEmpty();
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

WFTransferPanel::WFTransferPanel(WFTransferListModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_order(new WFTransferOrder(model, this)),
      m_table(new QTableView(this)),
      //% "Stop"
      m_stop(new QPushButton(WFText("panel.stop"), this)),
      //% "Retry"
      m_retry(new QPushButton(WFText("panel.retry"), this)),
      //% "Stop All"
      m_stopAll(new QPushButton(WFText("panel.stopall"), this)),
      //% "Clear Finished"
      m_clear(new QPushButton(WFText("panel.clear"), this)),
      //% "Hide Finished"
      m_hideFinished(new QCheckBox(WFText("panel.hidefinished"), this)) {
    m_table->setObjectName(QStringLiteral("transferTable"));
    //% "Transfers"
    m_table->setAccessibleName(WFText("panel.title"));
    //% "One row for each file sent or fetched. Its context menu shows a finished download in
    //% its folder."
    m_table->setAccessibleDescription(WFText("a11y.transfers.info"));
    //% "Stops the selected transfers"
    m_stop->setAccessibleDescription(WFText("a11y.panel.stop"));
    //% "Tries the selected failed or stopped transfers again"
    m_retry->setAccessibleDescription(WFText("a11y.panel.retry"));
    //% "Stops every transfer under way"
    m_stopAll->setAccessibleDescription(WFText("a11y.panel.stopall"));
    //% "Removes the rows of the transfers that have ended"
    m_clear->setAccessibleDescription(WFText("a11y.panel.clear"));
    //% "Shows only the transfers under way"
    m_hideFinished->setAccessibleDescription(WFText("a11y.panel.hide"));
    m_stop->setObjectName(QStringLiteral("transferStop"));
    m_retry->setObjectName(QStringLiteral("transferRetry"));
    m_stopAll->setObjectName(QStringLiteral("transferStopAll"));
    m_clear->setObjectName(QStringLiteral("transferClear"));
    m_hideFinished->setObjectName(QStringLiteral("transferHideFinished"));

    // Must come before the connection to selectionModel() below, because the table gets the
    // selection model in use when setModel() is called.
    setUpTable();
    // Builds a click handler from a model filter and a panel signal. The selection is read and
    // filtered when the handler runs, not when it is built, so it acts on the rows as they are
    // then; if the filter keeps none of the ids, nothing is emitted.
    const auto selected = [this](auto allowed, auto signal) {
        return [this, allowed, signal] {
            const QList<WFTransferId> ids = (m_model->*allowed)(selectedIds());
            if (!ids.isEmpty())
                Q_EMIT(this->*signal)(ids);
        };
    };
    //% "Pause"
    m_pause = command("transferPause", WFText("panel.pause"), QKeySequence(Qt::Key_P),
                      selected(&WFTransferListModel::pausable, &WFTransferPanel::pauseRequested));
    //% "Resume"
    m_resume =
        command("transferResume", WFText("panel.resume"), QKeySequence(Qt::Key_R),
                selected(&WFTransferListModel::resumable, &WFTransferPanel::resumeRequested));
    //% "Discard"
    m_discard =
        command("transferDiscard", WFText("panel.discard"), QKeySequence(Qt::Key_Delete),
                selected(&WFTransferListModel::resumable, &WFTransferPanel::discardRequested));
    //% "Pause All"
    m_pauseAll = command("transferPauseAll", WFText("panel.pauseall"),
                         QKeySequence(Qt::SHIFT | Qt::Key_P), [this] {
                             // Asked again at the moment of the click, since the rows may have
                             // changed after the button was last enabled.
                             if (m_model->hasPausable())
                                 Q_EMIT pauseAllRequested();
                         });
    //% "Resume All"
    m_resumeAll = command("transferResumeAll", WFText("panel.resumeall"),
                          QKeySequence(Qt::SHIFT | Qt::Key_R), [this] {
                              if (m_model->hasPaused())
                                  Q_EMIT resumeAllRequested();
                          });

    // Pausing has a row of its own, so that the panel keeps its narrowest
    // width.
    auto *pausing = new QHBoxLayout;
    for (QPushButton *b : {m_pause, m_resume, m_discard})
        pausing->addWidget(b);
    // The stretch pushes the two commands for all rows to the far end, away from those for the
    // selection.
    pausing->addStretch(1);
    pausing->addWidget(m_pauseAll);
    pausing->addWidget(m_resumeAll);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_stop);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_hideFinished);
    buttons->addWidget(m_stopAll);
    buttons->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stretch factor 1 gives the table any extra height; the button rows keep theirs.
    layout->addWidget(m_table, 1);
    layout->addLayout(pausing);
    layout->addLayout(buttons);

    connect(m_stop, &QPushButton::clicked, this, [this] {
        // A mixed selection is fine: ids that cannot be stopped are dropped, and the rest go out
        // in one signal.
        const QList<WFTransferId> ids = m_model->stoppable(selectedIds());
        if (!ids.isEmpty())
            Q_EMIT stopRequested(ids);
    });
    connect(m_retry, &QPushButton::clicked, this, [this] {
        const QList<WFTransferId> ids = m_model->retryable(selectedIds());
        if (!ids.isEmpty())
            Q_EMIT retryRequested(ids);
    });
    connect(m_stopAll, &QPushButton::clicked, this, [this] {
        if (m_model->hasStoppable())
            Q_EMIT stopAllRequested();
    });
    // Acts on the model's rows and not on the proxy's, so finished rows hidden by the filter are
    // removed too.
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model->removeFinished(); });
    connect(m_hideFinished, &QCheckBox::toggled, this,
            [this](bool hide) { m_order->setHideFinished(hide); });
    connect(m_table, &QTableView::doubleClicked, this, &WFTransferPanel::openRow);
    // Two things decide what is enabled: the rows' states and the selection. Both lead to the same
    // full recomputation.
    connect(m_model, &WFTransferListModel::statesChanged, this, &WFTransferPanel::updateButtons);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &WFTransferPanel::updateButtons);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &WFTransferPanel::popupMenu);
    // The Tab order as the row of buttons reads, after the table.
    QWidget *order[] = {m_table, m_stop, m_retry, m_hideFinished, m_stopAll, m_clear};
    // setTabOrder() places the second widget after the first, so the pairs have to be linked from
    // front to back for the chain to hold.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // No signal has arrived yet, so the first enabled state is set by hand.
    updateButtons();
}

// Makes a button and a keyboard action that run the same function. The action is appended to
// m_actions, and updateButtons() pairs actions with buttons by position, so the order of the calls
// to this method matters.
QPushButton *WFTransferPanel::command(const char *name, const QString &text,
                                      const QKeySequence &key, const std::function<void()> &run) {
    auto *button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    connect(button, &QPushButton::clicked, this, run);
    // The same command on its key, enabled as the button is (updateButtons);
    // the context menu has items of its own, with mnemonics (popupMenu).
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(name) + QLatin1String("Action"));
    action->setShortcut(key);
    // Together with addAction() on the table, this limits the key to times when the table or a
    // child of it has the focus. Plain letters such as P and R would otherwise be taken from other
    // widgets in the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, run);
    m_table->addAction(action);
    m_actions.append(action);
    return button;
}

void WFTransferPanel::setUpTable() {
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Has to precede the header calls below: the header has no sections to set a resize mode on
    // until a model with columns is attached.
    m_table->setModel(m_order);
    // The view does not take ownership of its delegates, so each gets the table as its parent and
    // goes with it.
    m_table->setItemDelegateForColumn(WFTransferColumnProgress,
                                      new WFTransferProgressDelegate(m_table));
    for (int c : {int(WFTransferColumnFolder), int(WFTransferColumnState)})
        m_table->setItemDelegateForColumn(c, new WFTransferElideDelegate(m_table));
    // selectedIds() relies on whole rows being selected, because selectedRows() leaves out a row
    // with only some of its cells selected.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    // Cutting in the middle keeps both the start of a file name and its extension. The delegates
    // above override it for folder and state.
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    // Measured widths: sizing to contents would measure every row of a batch
    // of thousands on each change.
    QHeaderView *header = m_table->horizontalHeader();
    // Sets the mode for all columns, so the stretching ones must be switched after it.
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < kTransferColumnCount; ++c)
        if (stretches(c))
            header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    measureColumns();
    // A column the user drags keeps that width whenever there is room.
    connect(header, &QHeaderView::sectionResized, this, [this](int c, int, int size) {
        // fitColumns() also triggers this signal. Without the m_fitting check a width squeezed by
        // a narrow window would be stored as the wanted one, and the column would not grow back.
        if (!m_fitting && !stretches(c))
            m_wanted[c] = size;
    });
    // The viewport is watched for resizing and the table for key presses; eventFilter() tells them
    // apart by the watched object.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    // One stop in the window's Tab order; the arrows move within the rows.
    m_table->setTabKeyNavigation(false);
    // Needs the widths and the minimum that measureColumns() has just stored.
    fitColumns();
}

void WFTransferPanel::measureColumns() {
    // Wide enough for the longest usual texts of each column, and its title.
    const QFontMetrics fm = m_table->fontMetrics();
    const int em = fm.horizontalAdvance(QLatin1Char('M'));
    const QString up = WFText("panel.dir.up"), down = WFText("panel.dir.down");
    const QString size = WFSizeText(888.8 * 1048576);
    // Matched to the columns by position, in the order of WFTransferColumn, so a new or moved
    // column needs its sample moved here as well. Translated texts are used where they exist, so
    // the widths follow the language.
    const QString samples[kTransferColumnCount] = {
        QString(),
        QString(12, QLatin1Char('M')),
        fm.horizontalAdvance(up) > fm.horizontalAdvance(down) ? up : down,
        QString(7, QLatin1Char('M')),
        WFText("panel.bytes").arg(size, size),
        WFSpeedText(888.8 * 1048576),
        WFTimeLeftText(10 * 3600 + 59 * 60),
        QString(),
    };
    for (int c = 0; c < kTransferColumnCount; ++c) {
        if (stretches(c))
            continue;
        const QString title = m_model->headerData(c, Qt::Horizontal).toString();
        const int text = std::max(fm.horizontalAdvance(samples[c]), fm.horizontalAdvance(title));
        // Takes the wider of sample and title plus two letter widths of margin: with a sample of
        // 60, a title of 45 and an em of 10, the column wants 80.
        m_wanted[c] = text + 2 * em;
    }
    // The state keeps at least its changing part ("59 min: retrying").
    WFTransferRecord waiting;
    // A made-up record with no reason, which gives the short form of the waiting text. Going
    // through stateText() measures the wording that is really shown.
    waiting.state = WFTransferState::Waiting;
    waiting.retrySeconds = 59 * 60;
    m_stretchMinimum = fm.horizontalAdvance(m_model->stateText(waiting)) + 2 * em;
}

// Fits the measured columns to the viewport. With a width of 1000 and a stretch minimum of 150,
// two stretching columns reserve 300 and leave room for 700. If the others want 800, the scale is
// 0.875 and a column wanting 120 gets 105; if they want 600, they keep their widths and the
// stretching columns share 400.
void WFTransferPanel::fitColumns() {
    QHeaderView *header = m_table->horizontalHeader();
    const int width = m_table->viewport()->width();
    int wanted = 0, stretching = 0;
    for (int c = 0; c < kTransferColumnCount; ++c) {
        if (stretches(c))
            ++stretching;
        else
            wanted += m_wanted[c];
    }
    // What the stretching columns leave; when it is too little for them, the
    // other columns give way alike, each down to the header's least.
    const int room = std::max(0, width - stretching * m_stretchMinimum);
    // The test for wanted above 0 keeps the division valid. The scale is not written back to
    // m_wanted, so a wider window restores the full widths.
    const double scale = wanted > room && wanted > 0 ? double(room) / wanted : 1.0;
    // Tells the sectionResized handler that the resizing below is not the user's.
    m_fitting = true;
    for (int c = 0; c < kTransferColumnCount; ++c)
        if (!stretches(c))
            header->resizeSection(c,
                                  std::max(header->minimumSectionSize(), int(m_wanted[c] * scale)));
    m_fitting = false;
}

bool WFTransferPanel::eventFilter(QObject *watched, QEvent *event) {
    // The event is not consumed, so the viewport still handles its own resize.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        // Return does what a double click does.
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QStringList paths = shownPaths(selectedIds());
        // The key is consumed only if there is something to show; otherwise the table receives it
        // as usual.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !paths.isEmpty()) {
            Q_EMIT showInFolderRequested(paths);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WFTransferPanel::setHideFinished(bool hide) {
    // Goes through the check box, whose toggled signal sets the filter, so the box and the table
    // agree. Setting the value it already has emits nothing.
    m_hideFinished->setChecked(hide);
}

QList<WFTransferId> WFTransferPanel::selectedIds() const {
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // The selection model does not promise any order, so the rows are sorted by their place in the
    // table and the ids leave from top to bottom.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<WFTransferId> ids;
    for (const QModelIndex &index : rows)
        ids.append(index.data(WFTransferListModel::IdRole).value<quint64>());
    return ids;
}

QStringList WFTransferPanel::shownPaths(const QList<WFTransferId> &ids) const {
    // Downloads that ended well, where they were put.
    QStringList paths;
    for (WFTransferId id : ids) {
        const WFTransferRecord *row = m_model->rowById(id);
        // The record is null for an id whose row is gone. Given a finished download with a path, a
        // finished upload and a running download, just the first adds a path.
        if (row && row->state == WFTransferState::Done && !row->isUpload() &&
            !row->localPath.isEmpty())
            paths.append(row->localPath);
    }
    return paths;
}

void WFTransferPanel::popupMenu(const QPoint &pos) {
    const QList<WFTransferId> ids = selectedIds();
    if (ids.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("transferMenu"));
    menu->setAccessibleName(WFText("panel.title"));
    // popup() returns at once, so the menu cannot live on the stack; it deletes itself when
    // closed, and each request builds a new one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    //% "Show in &Folder"
    QAction *show = menu->addAction(WFText("panel.menu.show"));
    show->setEnabled(!shownPaths(ids).isEmpty());
    connect(show, &QAction::triggered, this, [this] {
        // Read again when chosen, because transfers can finish or disappear while the menu is
        // open.
        const QStringList paths = shownPaths(selectedIds());
        if (!paths.isEmpty())
            Q_EMIT showInFolderRequested(paths);
    });
    menu->addSeparator();
    // The buttons' commands, enabled as they are.
    const std::pair<QPushButton *, const char *> items[] = {
        //% "&Stop"
        {m_stop, "panel.menu.stop"},
        //% "&Retry"
        {m_retry, "panel.menu.retry"},
        //% "&Pause"
        {m_pause, "panel.menu.pause"},
        //% "Res&ume"
        {m_resume, "panel.menu.resume"},
        //% "&Discard"
        {m_discard, "panel.menu.discard"},
        //% "P&ause All"
        {m_pauseAll, "panel.menu.pauseall"},
        //% "Resume A&ll"
        {m_resumeAll, "panel.menu.resumeall"},
    };
    for (const auto &[button, key] : items) {
        QAction *a = menu->addAction(WFText(key));
        // A snapshot from when the menu opens; it does not follow later changes.
        a->setEnabled(button->isEnabled());
        // Goes through the button, so its handler applies the same filter. click() does nothing on
        // a disabled button, which covers a command that stopped applying while the menu was open.
        connect(a, &QAction::triggered, button, &QPushButton::click);
    }
    // The position arrives in the viewport's coordinates, not the table's; mapping from the table
    // would shift the menu by the height of the header.
    menu->popup(m_table->viewport()->mapToGlobal(pos));
}

void WFTransferPanel::updateButtons() {
    const QList<WFTransferId> selected = selectedIds();
    m_stop->setEnabled(!m_model->stoppable(selected).isEmpty());
    m_retry->setEnabled(!m_model->retryable(selected).isEmpty());
    m_stopAll->setEnabled(m_model->hasStoppable());
    m_clear->setEnabled(m_model->hasFinished());
    m_pause->setEnabled(!m_model->pausable(selected).isEmpty());
    m_resume->setEnabled(!m_model->resumable(selected).isEmpty());
    // Discard filters by resumable() just as Resume does, so one answer serves both.
    m_discard->setEnabled(m_resume->isEnabled());
    m_pauseAll->setEnabled(m_model->hasPausable());
    m_resumeAll->setEnabled(m_model->hasPaused());
    // Must list the buttons in the order command() was called: m_actions[2] is Discard's. The loop
    // runs over m_actions, so another command needs its button added here too. Disabling the
    // action also silences its key.
    const QPushButton *buttons[] = {m_pause, m_resume, m_discard, m_pauseAll, m_resumeAll};
    for (qsizetype i = 0; i < m_actions.size(); ++i)
        m_actions[i]->setEnabled(buttons[i]->isEnabled());
}

// Uses the row that was double-clicked rather than the selection, so one path at most is sent;
// uploads and unfinished rows do nothing.
void WFTransferPanel::openRow(const QModelIndex &index) {
    // A finished download shows where it went, selected in its folder.
    const QStringList paths =
        shownPaths({index.data(WFTransferListModel::IdRole).value<quint64>()});
    if (!paths.isEmpty())
        Q_EMIT showInFolderRequested(paths);
}
