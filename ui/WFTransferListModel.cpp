/*
 * Turns transfer records into the cells of a table and passes the row store's change signals on as
 * Qt model notifications. A view calls data(), which fetches the record by row number and has its
 * text built on the spot by displayText(), stateText() or folderText(), so no formatted text can
 * go stale here. The store is held through a QPointer, and lookups check it for null and fall back
 * to an empty or neutral answer. Begin and end notifications must arrive in pairs around the
 * store's own change, because attached views and proxies keep their row mappings by them.
 */
#include "ui/WFTransferListModel.h"

#include "model/WFText.h"

#include <algorithm>

WFTransferListModel::WFTransferListModel(WFTransferRows *rows, QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows) {
    connectRows();
}

void WFTransferListModel::connectRows() {
    // Without a store nothing is connected, and the model stays at zero rows.
    if (!m_rows)
        return;
    WFTransferRows *rows = m_rows;
    // Both ends are inclusive: three rows appended to five arrive as first 5, last 7. The store
    // has to send this before its count changes and rowsAdded after it, or a proxy would map its
    // rows wrongly.
    connect(rows, &WFTransferRows::rowsAboutToBeAdded, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(rows, &WFTransferRows::rowsAdded, this, [this] { endInsertRows(); });
    // The change covers the whole row and names no roles, which Qt reads as every role. That way
    // ProgressRole and StateRole count as changed along with the text, and a proxy that sorts by
    // state can move the row.
    connect(rows, &WFTransferRows::rowChanged, this, [this](int row) {
        Q_EMIT dataChanged(index(row, 0), index(row, kTransferColumnCount - 1));
    });
    connect(rows, &WFTransferRows::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    connect(rows, &WFTransferRows::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(rows, &WFTransferRows::rowsAboutToBeReset, this, [this] { beginResetModel(); });
    connect(rows, &WFTransferRows::rowsReset, this, [this] { endResetModel(); });
    // A countdown tick alters only the wording of the state column, so just that column from first
    // to last is announced, with the two roles that carry the wording. The other cells need no
    // repaint.
    connect(rows, &WFTransferRows::countdownsChanged, this, [this](int first, int last) {
        Q_EMIT dataChanged(index(first, WFTransferColumnState), index(last, WFTransferColumnState),
                           {Qt::DisplayRole, Qt::ToolTipRole});
    });
    connect(rows, &WFTransferRows::statesChanged, this, &WFTransferListModel::statesChanged);
    // The rows going is the end of every row of the model.
    connect(rows, &QObject::destroyed, this, [this] {
        // QPointer is already null when destroyed is emitted, so rowCount() answers 0 by now. The
        // reset makes the views drop their indexes instead of asking for rows that no longer
        // exist.
        beginResetModel();
        endResetModel();
    });
}

const WFTransferRecord *WFTransferListModel::rowById(WFTransferId id) const {
    return m_rows ? m_rows->byId(id) : nullptr;
}

const WFTransferRecord *WFTransferListModel::rowAt(int row) const {
    return m_rows ? m_rows->at(row) : nullptr;
}

int WFTransferListModel::rowOfId(WFTransferId id) const {
    return m_rows ? m_rows->positionOf(id) : -1;
}

// This and the queries below pass straight to the store, which decides by each row's state.
// Without a store they answer an empty list, false or 0, so callers need no null check of their
// own.
QList<WFTransferId> WFTransferListModel::stoppable(const QList<WFTransferId> &ids) const {
    return m_rows ? m_rows->stoppable(ids) : QList<WFTransferId>();
}

QList<WFTransferId> WFTransferListModel::retryable(const QList<WFTransferId> &ids) const {
    return m_rows ? m_rows->retryable(ids) : QList<WFTransferId>();
}

QList<WFTransferId> WFTransferListModel::pausable(const QList<WFTransferId> &ids) const {
    return m_rows ? m_rows->pausable(ids) : QList<WFTransferId>();
}

QList<WFTransferId> WFTransferListModel::resumable(const QList<WFTransferId> &ids) const {
    return m_rows ? m_rows->resumable(ids) : QList<WFTransferId>();
}

bool WFTransferListModel::hasPausable() const {
    return m_rows && m_rows->hasPausable();
}

bool WFTransferListModel::hasPaused() const {
    return m_rows && m_rows->hasPaused();
}

bool WFTransferListModel::hasStoppable() const {
    return m_rows && m_rows->hasStoppable();
}

bool WFTransferListModel::hasFinished() const {
    return m_rows && m_rows->hasFinished();
}

// The model does not touch its rows here; it learns of removals through the signals connected in
// connectRows().
int WFTransferListModel::removeFinished() {
    return m_rows ? m_rows->removeFinished() : 0;
}

// Adds the reason for a restart in brackets, as in "Transferring (reason)". Paused and failed rows
// leave it out, since their text may already carry a reason of its own.
QString WFTransferListModel::stateText(const WFTransferRecord &row) const {
    const QString text = plainStateText(row);
    if (row.startedOver.isEmpty() || row.state == WFTransferState::Paused ||
        row.state == WFTransferState::Failed)
        return text;
    //% "%1 (%2)"
    return WFText("panel.state.over").arg(text, row.startedOver);
}

// The switch has no default, so a compiler that checks enum switches can point out a new state
// that lacks a text. A value outside the enum falls through to the empty string at the end.
QString WFTransferListModel::plainStateText(const WFTransferRecord &row) const {
    switch (row.state) {
    case WFTransferState::Queued:
        //% "Queued"
        return WFText("panel.state.queued");
    case WFTransferState::Running:
        //% "Transferring"
        return WFText("panel.state.running");
    case WFTransferState::Waiting: {
        // The store's current countdown is preferred; the record's own retrySeconds stands in when
        // there is no store.
        const QString in = WFTimeLeftText(m_rows ? m_rows->retryCountdown(row) : row.retrySeconds);
        // Both values go into one arg() call further down on purpose: it replaces the markers in a
        // single pass, so a "%1" inside the reason is left as it is.
        if (row.reason.isEmpty()) {
            //% "%1: retrying"
            return WFText("panel.state.retry").arg(in);
        }
        //% "%1: retrying, %2"
        return WFText("panel.state.retrywhy").arg(in, row.reason);
    }
    case WFTransferState::Done:
        //% "Done"
        return WFText("panel.state.done");
    case WFTransferState::Failed:
        if (row.reason.isEmpty()) {
            //% "Failed"
            return WFText("panel.state.failed");
        }
        //% "Failed: %1"
        return WFText("panel.state.failedwhy").arg(row.reason);
    case WFTransferState::Skipped:
        //% "Skipped"
        return WFText("panel.state.skipped");
    case WFTransferState::Stopped:
        //% "Stopped"
        return WFText("panel.state.stopped");
    case WFTransferState::Asking:
        //% "Name taken: waiting for your answer"
        return WFText("panel.state.asking");
    case WFTransferState::Paused:
        if (row.reason.isEmpty()) {
            //% "Paused"
            return WFText("panel.state.paused");
        }
        //% "Paused: %1"
        return WFText("panel.state.pausedwhy").arg(row.reason);
    }
    return QString();
}

QString WFTransferListModel::folderText(const WFTransferRecord &row) {
    if (row.within.isEmpty())
        return row.destination;
    //% "%1 in %2"
    return WFText("panel.folder.within").arg(row.within, row.destination);
}

int WFTransferListModel::rowCount(const QModelIndex &parent) const {
    // A table has no rows below a cell, so a valid parent gets 0.
    return parent.isValid() || !m_rows ? 0 : m_rows->count();
}

int WFTransferListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kTransferColumnCount;
}

QVariant WFTransferListModel::displayText(const WFTransferRecord &row, int column) const {
    // Speed and time left are shown for running rows alone; in other states the last measured
    // figures would mislead.
    const bool running = row.state == WFTransferState::Running;
    switch (column) {
    case WFTransferColumnName:
        return row.name;
    case WFTransferColumnFolder:
        return folderText(row);
    case WFTransferColumnDirection:
        //% "Upload"
        return row.direction == WFTransferDirection::Upload ? WFText("panel.dir.up")
                                                            //% "Download"
                                                            : WFText("panel.dir.down");
    case WFTransferColumnProgress: {
        // Progress is in thousandths and the division drops the remainder: 425 gives "42%" and 999
        // gives "99%", so "100%" appears only at 1000. An unknown total (-1) leaves the cell
        // empty.
        const int p = row.progress();
        return p < 0 ? QString() : QString::number(p / 10) + QLatin1Char('%');
    }
    case WFTransferColumnBytes:
        if (row.folder)
            return QString();
        // With the total unknown, the bytes moved so far stand alone instead of "done of total".
        if (row.bytesTotal < 0)
            return WFSizeText(double(row.bytesDone));
        return WFText("panel.bytes")
            .arg(WFSizeText(double(row.bytesDone)), WFSizeText(double(row.bytesTotal)));
    case WFTransferColumnSpeed:
        return running ? WFSpeedText(row.bytesPerSecond) : QString();
    case WFTransferColumnLeft:
        return running ? WFTimeLeftText(row.secondsLeft) : QString();
    case WFTransferColumnState:
        return stateText(row);
    default:
        return QVariant();
    }
}

QVariant WFTransferListModel::data(const QModelIndex &index, int role) const {
    // An index may outlive its row or the store; either way the record is null and the answer is
    // an invalid QVariant.
    const WFTransferRecord *row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row || index.column() >= kTransferColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(*row, index.column());
    case Qt::ToolTipRole:
        // The name, the folder and the state are the columns that long texts
        // cut short.
        if (index.column() == WFTransferColumnName) {
            if (row->localFolder.isEmpty())
                return row->name;
            return row->name + QLatin1Char('\n') + row->localFolder;
        }
        if (index.column() == WFTransferColumnFolder)
            return folderText(*row);
        if (index.column() == WFTransferColumnState)
            return stateText(*row);
        return QVariant();
    case Qt::TextAlignmentRole:
        // Figures are aligned right so that their units line up down the column.
        if (index.column() == WFTransferColumnBytes || index.column() == WFTransferColumnSpeed ||
            index.column() == WFTransferColumnLeft)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::AccessibleDescriptionRole: {
        // The row as a screen reader reads it on any of its cells.
        QStringList parts;
        // Empty texts are skipped, so a folder row, which has no bytes text, does not leave two
        // separators in a row.
        for (int c : {int(WFTransferColumnName), int(WFTransferColumnDirection),
                      int(WFTransferColumnBytes), int(WFTransferColumnState)}) {
            const QString text = displayText(*row, c).toString();
            if (!text.isEmpty())
                parts << text;
        }
        return parts.join(WFText("a11y.separator"));
    }
    case ProgressRole:
        return row->progress();
    case IdRole:
        // Readers must take this out as quint64 and StateRole as int, as the panel's selectedIds()
        // and finishedAt() do.
        return QVariant::fromValue<quint64>(row->id);
    case StateRole:
        return int(row->state);
    default:
        return QVariant();
    }
}

QVariant WFTransferListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal titles exist. The panel also measures these texts for its column widths, so
    // a longer title widens its column.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case WFTransferColumnName:
        //% "Name"
        return WFText("panel.col.name");
    case WFTransferColumnFolder:
        //% "Folder"
        return WFText("panel.col.folder");
    case WFTransferColumnDirection:
        //% "Direction"
        return WFText("panel.col.direction");
    case WFTransferColumnProgress:
        //% "Progress"
        return WFText("panel.col.progress");
    case WFTransferColumnBytes:
        //% "Transferred"
        return WFText("panel.col.bytes");
    case WFTransferColumnSpeed:
        //% "Speed"
        return WFText("panel.col.speed");
    case WFTransferColumnLeft:
        //% "Time Left"
        return WFText("panel.col.left");
    case WFTransferColumnState:
        //% "Status"
        return WFText("panel.col.state");
    default:
        return QVariant();
    }
}

Qt::ItemFlags WFTransferListModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemNeverHasChildren spares views from asking each cell for child rows.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
