#include "ui/WFTransferPanel.h"

#include "model/WFText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionProgressBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

void WFTransferProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const {
    QStyleOptionViewItem item = option;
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
    bar.progress = std::max(progress, 0);
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = !bar.text.isEmpty();
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

WFTransferPanel::WFTransferPanel(WFTransferListModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_table(new QTableView(this)),
      //% "Stop"
      m_stop(new QPushButton(WFText("panel.stop"), this)),
      //% "Retry"
      m_retry(new QPushButton(WFText("panel.retry"), this)),
      //% "Stop All"
      m_stopAll(new QPushButton(WFText("panel.stopall"), this)),
      //% "Clear Finished"
      m_clear(new QPushButton(WFText("panel.clear"), this)) {
    m_table->setObjectName(QStringLiteral("transferTable"));
    m_stop->setObjectName(QStringLiteral("transferStop"));
    m_retry->setObjectName(QStringLiteral("transferRetry"));
    m_stopAll->setObjectName(QStringLiteral("transferStopAll"));
    m_clear->setObjectName(QStringLiteral("transferClear"));

    setUpTable();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_stop);
    buttons->addWidget(m_retry);
    buttons->addStretch(1);
    buttons->addWidget(m_stopAll);
    buttons->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(m_stop, &QPushButton::clicked, this, [this] {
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
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model->removeFinished(); });
    connect(m_table, &QTableView::doubleClicked, this, &WFTransferPanel::openRow);
    connect(m_model, &WFTransferListModel::statesChanged, this, &WFTransferPanel::updateButtons);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &WFTransferPanel::updateButtons);
    updateButtons();
}

void WFTransferPanel::setUpTable() {
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(WFTransferColumnProgress,
                                      new WFTransferProgressDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    // Fixed widths: sizing to contents would measure every row of a batch of
    // thousands on each change.
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(WFTransferColumnName, QHeaderView::Stretch);
    // Wide enough for the longest usual texts of each column, and its title.
    const QFontMetrics fm = m_table->fontMetrics();
    const int em = fm.horizontalAdvance(QLatin1Char('M'));
    const QString up = WFText("panel.dir.up"), down = WFText("panel.dir.down");
    const QString samples[kTransferColumnCount] = {
        QString(),
        fm.horizontalAdvance(up) > fm.horizontalAdvance(down) ? up : down,
        QString(9, QLatin1Char('M')),
        WFText("panel.bytes").arg(QStringLiteral("888.8 MB"), QStringLiteral("888.8 MB")),
        WFSpeedText(888.8 * 1048576),
        WFTimeLeftText(10 * 3600 + 59 * 60),
        QString(14, QLatin1Char('M')),
    };
    for (int c = WFTransferColumnDirection; c < kTransferColumnCount; ++c) {
        const QString title = m_model->headerData(c, Qt::Horizontal).toString();
        const int text = std::max(fm.horizontalAdvance(samples[c]), fm.horizontalAdvance(title));
        header->resizeSection(c, text + 2 * em);
    }
    header->setStretchLastSection(false);
}

QList<WFTransferId> WFTransferPanel::selectedIds() const {
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<WFTransferId> ids;
    for (const QModelIndex &index : rows)
        if (const WFTransferRecord *row = m_model->rowAt(index.row()))
            ids.append(row->id);
    return ids;
}

void WFTransferPanel::updateButtons() {
    const QList<WFTransferId> selected = selectedIds();
    m_stop->setEnabled(!m_model->stoppable(selected).isEmpty());
    m_retry->setEnabled(!m_model->retryable(selected).isEmpty());
    m_stopAll->setEnabled(m_model->hasStoppable());
    m_clear->setEnabled(m_model->hasFinished());
}

void WFTransferPanel::openRow(const QModelIndex &index) {
    const WFTransferRecord *row = m_model->rowAt(index.row());
    if (row && row->state == WFTransferState::Done &&
        row->direction == WFTransferDirection::Download && !row->localFolder.isEmpty())
        Q_EMIT openFolderRequested(row->localFolder);
}
