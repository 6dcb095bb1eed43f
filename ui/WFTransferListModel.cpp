/*
 * Keeps the transfer rows in one list for a Qt table view and turns their raw values into texts,
 * percentages and countdowns. Three things shadow that list and have to change with it: the map
 * from id to row number, the number of rows in each state, and the moment each waiting row began
 * to wait. New and changed values pass through setRow, which keeps the counts and wait starts
 * right; its callers look after the id map, the Qt notifications and the timer.
 */
#include "ui/WFTransferListModel.h"

#include "model/WFText.h"

#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {
constexpr int kCountdownTickMs = 1000;

// The order of the tests matters: a done row is full even when its total is unknown or zero, and
// the zero test guards the division. 5 of 8 bytes gives 0.625 and so 625.
int progressOf(const WFTransferRow &row) {
    if (row.state == WFTransferState::Done)
        return 1000;
    if (row.bytesTotal < 0)
        return -1;
    if (row.bytesTotal == 0)
        return 0;
    // Through double: done * 1000 could overflow 64 bits for the largest files.
    const double ratio = double(row.bytesDone) / double(row.bytesTotal);
    return int(std::clamp(ratio, 0.0, 1.0) * 1000);
}
} // namespace

WFTransferListModel::WFTransferListModel(QObject *parent)
    : QAbstractTableModel(parent), m_countdown(new QTimer(this)) {
    m_clock.start();
    m_countdown->setInterval(kCountdownTickMs);
    connect(m_countdown, &QTimer::timeout, this, &WFTransferListModel::refreshCountdowns);
}

qint64 WFTransferListModel::nowMs() const {
    return m_testClock ? m_testClock() : m_clock.elapsed();
}

// Starts already noted in m_waitStart are not converted, so a clock swapped while rows wait would
// be compared with times of the former one.
void WFTransferListModel::setClockForTesting(std::function<qint64()> nowMs) {
    m_testClock = std::move(nowMs);
}

// Needed after a removal, since the rows behind the gap have moved up; appending and updating
// leave the existing numbers alone.
void WFTransferListModel::reindex() {
    m_indexOfId.clear();
    m_indexOfId.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_indexOfId.insert(m_rows.at(i).id, i);
}

// Has to follow changes to m_waitStart. A running timer is left alone because QTimer::start would
// begin its interval anew, and updates arriving faster than once a second would keep putting off
// the tick.
void WFTransferListModel::updateTimer() {
    if (m_waitStart.isEmpty())
        m_countdown->stop();
    else if (!m_countdown->isActive())
        m_countdown->start();
}

// Stores a row's new values (at m_rows.size(): appends it) and, for a
// waiting row, restarts its countdown from this moment: the caller gives the
// seconds left as of now.
void WFTransferListModel::setRow(int index, const WFTransferRow &row) {
    // The index must lie between 0 and the list's size. A replacement must carry the old row's id,
    // because the id map is not touched here.
    if (index == m_rows.size())
        m_rows.append(row);
    else {
        --m_stateCounts[int(m_rows.at(index).state)];
        m_rows[index] = row;
    }
    ++m_stateCounts[int(row.state)];
    // A second Waiting update overwrites the earlier start and so counts from now. Leaving Waiting
    // drops the entry, which lets updateTimer stop the timer after the last one.
    if (row.state == WFTransferState::Waiting)
        m_waitStart.insert(row.id, nowMs());
    else
        m_waitStart.remove(row.id);
}

void WFTransferListModel::addRows(const QList<WFTransferRow> &rows) {
    QList<WFTransferRow> fresh;
    QHash<WFTransferId, int> freshIndex;
    for (const WFTransferRow &row : rows) {
        // Known ids are updated at once, with their own signals, so the insertion below covers one
        // unbroken range at the end.
        if (m_indexOfId.contains(row.id)) {
            updateRow(row);
        } else if (freshIndex.contains(row.id)) {
            // An id repeated inside the list keeps its first place and takes the last values: new
            // ids 7, 9, 7 add two rows, and row 7 holds what came third.
            fresh[freshIndex.value(row.id)] = row;
        } else {
            freshIndex.insert(row.id, int(fresh.size()));
            fresh.append(row);
        }
    }
    if (!fresh.isEmpty()) {
        const int first = int(m_rows.size());
        // Qt wants the range announced before the list grows, last row included: 3 new rows behind
        // 10 old ones are 10 to 12.
        beginInsertRows(QModelIndex(), first, first + int(fresh.size()) - 1);
        for (const WFTransferRow &row : fresh) {
            m_indexOfId.insert(row.id, int(m_rows.size()));
            setRow(int(m_rows.size()), row);
        }
        endInsertRows();
    }
    updateTimer();
    if (!fresh.isEmpty())
        Q_EMIT statesChanged();
}

bool WFTransferListModel::updateRow(const WFTransferRow &row) {
    const int index = rowOfId(row.id);
    if (index < 0)
        return false;
    // Compared now because setRow overwrites the old state. An update of bytes or speed alone then
    // sends no statesChanged and spares its listeners the work.
    const bool stateChanged = m_rows.at(index).state != row.state;
    setRow(index, row);
    Q_EMIT dataChanged(this->index(index, 0), this->index(index, WFTransferColumnCount - 1));
    updateTimer();
    if (stateChanged)
        Q_EMIT statesChanged();
    return true;
}

int WFTransferListModel::removeFinished() {
    int removed = 0;
    // From the end, one removal per run of finished rows, so that the rows
    // before a run keep their numbers while it goes.
    int end = int(m_rows.size()) - 1;
    // With Done, Running, Failed, Done the first run is rows 2 to 3, row 1 is stepped over and row
    // 0 is a run of its own, so the answer is 3.
    while (end >= 0) {
        if (!isFinished(m_rows.at(end).state)) {
            --end;
            continue;
        }
        int start = end;
        while (start > 0 && isFinished(m_rows.at(start - 1).state))
            --start;
        beginRemoveRows(QModelIndex(), start, end);
        for (int i = start; i <= end; ++i) {
            m_waitStart.remove(m_rows.at(i).id);
            --m_stateCounts[int(m_rows.at(i).state)];
        }
        m_rows.remove(start, end - start + 1);
        endRemoveRows();
        removed += end - start + 1;
        end = start - 1;
    }
    if (removed) {
        // Comes before the signal, since listeners of statesChanged look rows up by id and the
        // numbers behind a removed run have shifted.
        reindex();
        updateTimer();
        Q_EMIT statesChanged();
    }
    return removed;
}

void WFTransferListModel::clear() {
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    m_indexOfId.clear();
    m_waitStart.clear();
    std::fill(std::begin(m_stateCounts), std::end(m_stateCounts), 0);
    endResetModel();
    updateTimer();
    Q_EMIT statesChanged();
}

const WFTransferRow *WFTransferListModel::rowById(WFTransferId id) const {
    return rowAt(rowOfId(id));
}

int WFTransferListModel::rowOfId(WFTransferId id) const {
    return m_indexOfId.value(id, -1);
}

const WFTransferRow *WFTransferListModel::rowAt(int row) const {
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return &m_rows.at(row);
}

// This set and the one in isFinished split the eight states without overlap. hasStoppable and
// hasFinished spell out the same two sets on the counts, so a new state must be entered there too,
// or the buttons disagree with the rows.
bool WFTransferListModel::canStop(WFTransferState state) {
    return state == WFTransferState::Queued || state == WFTransferState::Running ||
           state == WFTransferState::Waiting || state == WFTransferState::Asking;
}

bool WFTransferListModel::canRetry(WFTransferState state) {
    return state == WFTransferState::Failed || state == WFTransferState::Stopped;
}

bool WFTransferListModel::isFinished(WFTransferState state) {
    return state == WFTransferState::Done || state == WFTransferState::Failed ||
           state == WFTransferState::Skipped || state == WFTransferState::Stopped;
}

QList<WFTransferId> WFTransferListModel::stoppable(const QList<WFTransferId> &ids) const {
    QList<WFTransferId> out;
    for (WFTransferId id : ids) {
        const WFTransferRow *row = rowById(id);
        if (row && canStop(row->state))
            out.append(id);
    }
    return out;
}

QList<WFTransferId> WFTransferListModel::retryable(const QList<WFTransferId> &ids) const {
    QList<WFTransferId> out;
    for (WFTransferId id : ids) {
        const WFTransferRow *row = rowById(id);
        if (row && canRetry(row->state))
            out.append(id);
    }
    return out;
}

bool WFTransferListModel::hasStoppable() const {
    return m_stateCounts[int(WFTransferState::Queued)] > 0 ||
           m_stateCounts[int(WFTransferState::Running)] > 0 ||
           m_stateCounts[int(WFTransferState::Waiting)] > 0 ||
           m_stateCounts[int(WFTransferState::Asking)] > 0;
}

bool WFTransferListModel::hasFinished() const {
    return m_stateCounts[int(WFTransferState::Done)] > 0 ||
           m_stateCounts[int(WFTransferState::Failed)] > 0 ||
           m_stateCounts[int(WFTransferState::Skipped)] > 0 ||
           m_stateCounts[int(WFTransferState::Stopped)] > 0;
}

qint64 WFTransferListModel::retryCountdown(const WFTransferRow &row) const {
    const auto it = m_waitStart.constFind(row.id);
    if (it == m_waitStart.cend())
        return std::max<qint64>(row.retrySeconds, 0);
    const qint64 leftMs = row.retrySeconds * 1000 - (nowMs() - it.value());
    if (leftMs <= 0)
        return 0;
    // Rounds up, so 0 appears only once the wait is over: 5 seconds with 1200 ms gone leaves 3800
    // ms, and 4799 / 1000 gives 4.
    return (leftMs + 999) / 1000;
}

QString WFTransferListModel::stateText(const WFTransferRow &row) const {
    switch (row.state) {
    case WFTransferState::Queued:
        //% "Queued"
        return WFText("panel.state.queued");
    case WFTransferState::Running:
        //% "Transferring"
        return WFText("panel.state.running");
    case WFTransferState::Waiting: {
        const QString in = WFTimeLeftText(retryCountdown(row));
        // The time and the reason go into one arg() call, so a "%1" inside the reason is not taken
        // for a place to fill.
        if (row.reason.isEmpty()) {
            //% "Retrying in %1"
            return WFText("panel.state.retry").arg(in);
        }
        //% "Retrying in %1: %2"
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
    }
    return QString();
}

// Sends one range from the topmost to the lowest waiting row instead of a signal per row: waiting
// rows 3, 7 and 10 give 3 to 10, and the rows between are refreshed along with them.
void WFTransferListModel::refreshCountdowns() {
    int first = -1, last = -1;
    for (auto it = m_waitStart.cbegin(); it != m_waitStart.cend(); ++it) {
        const int r = rowOfId(it.key());
        if (r < 0)
            continue;
        first = first < 0 ? r : std::min(first, r);
        last = std::max(last, r);
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first, WFTransferColumnState), index(last, WFTransferColumnState),
                           {Qt::DisplayRole, Qt::ToolTipRole});
}

int WFTransferListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int WFTransferListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : WFTransferColumnCount;
}

QVariant WFTransferListModel::displayText(const WFTransferRow &row, int column) const {
    const bool running = row.state == WFTransferState::Running;
    switch (column) {
    case WFTransferColumnName:
        return row.name;
    case WFTransferColumnDirection:
        //% "Upload"
        return row.direction == WFTransferDirection::Upload ? WFText("panel.dir.up")
                                                            //% "Download"
                                                            : WFText("panel.dir.down");
    case WFTransferColumnProgress: {
        const int p = progressOf(row);
        // The division cuts off, so 625 reads 62% and 999 still 99%. An unknown total gives an
        // empty text, which the panel's delegate takes as a bar without text.
        return p < 0 ? QString() : QString::number(p / 10) + QLatin1Char('%');
    }
    case WFTransferColumnBytes:
        if (row.folder)
            return QString();
        if (row.bytesTotal < 0)
            return WFSizeText(double(row.bytesDone));
        return WFText("panel.bytes")
            .arg(WFSizeText(double(row.bytesDone)), WFSizeText(double(row.bytesTotal)));
    // Blank unless the row runs, because a row that has ended may still carry its last speed and
    // time left.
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
    const WFTransferRow *row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row || index.column() >= WFTransferColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(*row, index.column());
    case Qt::ToolTipRole:
        // The name and the state are the columns that long texts cut short.
        if (index.column() == WFTransferColumnName) {
            if (row->localFolder.isEmpty())
                return row->name;
            return row->name + QLatin1Char('\n') + row->localFolder;
        }
        if (index.column() == WFTransferColumnState)
            return stateText(*row);
        return QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == WFTransferColumnBytes || index.column() == WFTransferColumnSpeed ||
            index.column() == WFTransferColumnLeft)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case ProgressRole:
        // Passes -1 on, so the delegate can tell an unknown size from no progress.
        return progressOf(*row);
    case IdRole:
        return QVariant::fromValue<quint64>(row->id);
    case StateRole:
        return int(row->state);
    default:
        return QVariant();
    }
}

QVariant WFTransferListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case WFTransferColumnName:
        //% "Name"
        return WFText("panel.col.name");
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
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
