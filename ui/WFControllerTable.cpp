// WFController: the file table's data source, its icons and its sorting.
#include "ui/WFController.h"

#include "ui/WFFileIcons.h"
#include "ui/WFTable.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTimer>

void WFController::wireTable() {
    model = new WFTableModel(this, table);
    table->setModel(model);
    // Enabling follows the selection (open, download, delete).
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { scheduleValidation(); });
}

int WFController::numberOfRows() const {
    return int(entries.size());
}

QVariant WFController::objectValue(int column, int row, int role) const {
    if (row < 0 || row >= entries.size())
        return QVariant();
    const WFEntry &e = entries.at(row);
    if (role == Qt::DecorationRole)
        return column == WFColumnIcon ? QVariant(iconFor(e)) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return column == WFColumnSize ? QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter)
                                      : QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case WFColumnName:
        return e.name();
    case WFColumnSize:
        return e.sizeText();
    case WFColumnKind:
        return e.kind();
    case WFColumnModified:
        return modifiedText(e);
    default:
        return QVariant();
    }
}

QString WFController::modifiedText(const WFEntry &e) const {
    if (!e.hasModified())
        return QStringLiteral("--");
    return QLocale().toString(e.modified().toLocalTime(), dateFormat);
}

QIcon WFController::iconFor(const WFEntry &e) const {
    const QString key = WFIconTypeKey(e.isFolder(), e.name());
    auto it = iconCache.constFind(key);
    if (it != iconCache.constEnd())
        return it.value();
    // One lookup per type for the whole run; every row of the type shares it.
    const QIcon icon = WFIconForTypeKey(key);
    iconCache.insert(key, icon);
    return icon;
}

void WFController::sortDescriptorsDidChange(int column, bool ascending) {
    const QString key = WFColumnIdentifier(column);
    if (column == WFColumnIcon || key.isEmpty()) {
        // The icon column has no sort prototype: put the indicator back on
        // the column that decides the order (after the header's own signal).
        QTimer::singleShot(0, this, [this] {
            QHeaderView *h = table->horizontalHeader();
            const QSignalBlocker block(h);
            int col = WFColumnName;
            for (int c = WFColumnName; c < WFColumnCount; ++c)
                if (WFColumnIdentifier(c) == sortKey)
                    col = c;
            h->setSortIndicator(col, sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
            h->viewport()->update();
        });
        return;
    }
    sortKey = key;
    sortAscending = ascending;
    // Remember the selected items themselves. Entries are values, so an item
    // is known by its name's shared text, which moves with it in the sort.
    QSet<const QChar *> chosen;
    for (const WFEntry &e : selectedEntries())
        chosen.insert(e.nameView().data());
    model->beginReorder();
    WFSortEntries(entries, sortKey, sortAscending);
    model->endReorder();
    QList<int> rows;
    if (!chosen.isEmpty())
        for (int r = 0; r < entries.size(); ++r)
            if (chosen.contains(entries.at(r).nameView().data()))
                rows.append(r);
    table->selectRows(rows);
}

WFEntryList WFController::selectedEntries() const {
    return table ? entriesAtRows(table->selectedRowNumbers()) : WFEntryList();
}

WFEntryList WFController::entriesAtRows(QList<int> rows) const {
    std::sort(rows.begin(), rows.end());
    WFEntryList out;
    for (int r : rows)
        if (r >= 0 && r < entries.size())
            out.append(entries.at(r));
    return out;
}
