/*
 * Keeps the ordered list of transfer rows and works out the figures shown for each: smoothed
 * speed, time left, retry countdown and progress. A row holds a record whose state changes outside
 * the list, so the row also remembers the state it was last counted under. changed() has to follow
 * such a change: it brings the state counts, the set of waiting rows and the timer back in line.
 * Signals go out before and after rows are added, removed or reset, and the timer ticks only while
 * some row waits.
 */
#include "worker/WFTransferQueueRows.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
constexpr int kCountdownTickMs = 1000;
// Shortest stretch over which a row's speed is measured; shorter ones say
// more about the lanes' reporting than about the connection.
constexpr qint64 kSpeedSampleMs = 500;
// Weight of the newest stretch in a row's smoothed speed.
constexpr double kSpeedWeight = 0.4;
} // namespace

// Paused is not among these states. hasStoppable() tests the same four through the counts, so the
// two must change together.
bool WFTransferRecord::canStop(WFTransferState state) {
    return state == WFTransferState::Queued || state == WFTransferState::Running ||
           state == WFTransferState::Waiting || state == WFTransferState::Asking;
}

bool WFTransferRecord::canRetry(WFTransferState state) {
    return state == WFTransferState::Failed || state == WFTransferState::Stopped;
}

// Asking is left out, so a row with an open question can be stopped but not paused. hasPausable()
// must list the same states.
bool WFTransferRecord::canPause(WFTransferState state) {
    return state == WFTransferState::Queued || state == WFTransferState::Running ||
           state == WFTransferState::Waiting;
}

bool WFTransferRecord::canResume(WFTransferState state) {
    return state == WFTransferState::Paused;
}

// Paused does not count as finished, so removeFinished() keeps such rows. hasFinished() repeats
// this list.
bool WFTransferRecord::isFinished(WFTransferState state) {
    return state == WFTransferState::Done || state == WFTransferState::Failed ||
           state == WFTransferState::Skipped || state == WFTransferState::Stopped;
}

// The first call only sets the starting point. Later calls less than kSpeedSampleMs after the last
// sample update the bytes but leave the speed and the sample alone, so short stretches add up
// until they are long enough.
void WFTransferRecord::measure(qint64 done, qint64 total, qint64 nowMs) {
    bytesDone = done;
    bytesTotal = total;
    if (sampleMs < 0) {
        sampleMs = nowMs;
        sampleBytes = done;
    } else if (nowMs - sampleMs >= kSpeedSampleMs) {
        const double rate = double(done - sampleBytes) * 1000.0 / double(nowMs - sampleMs);
        // With a speed of 1000 bytes/s and 1000 bytes more in 500 ms, rate is 2000 and the result
        // 0.6 * 1000 + 0.4 * 2000 = 1400. With no speed yet the rate is taken whole, or 0 if the
        // byte count went back.
        bytesPerSecond = bytesPerSecond > 0
                             ? (1 - kSpeedWeight) * bytesPerSecond + kSpeedWeight * rate
                             : std::max(rate, 0.0);
        sampleMs = nowMs;
        sampleBytes = done;
    }
    // -1 means unknown: no speed yet, or a total that is negative or below what is done.
    secondsLeft = bytesPerSecond > 0 && bytesTotal >= bytesDone
                      ? qint64(std::llround(double(bytesTotal - bytesDone) / bytesPerSecond))
                      : -1;
}

qint64 WFTransferRecord::retryCountdown(qint64 nowMs) const {
    if (waitStartMs < 0)
        return std::max<qint64>(retrySeconds, 0);
    // Rounded up to whole seconds, so 0 appears only once the wait is over: 5 s with 1200 ms gone
    // leaves 3800 ms, shown as 4.
    const qint64 leftMs = retrySeconds * 1000 - (nowMs - waitStartMs);
    if (leftMs <= 0)
        return 0;
    return (leftMs + 999) / 1000;
}

// Result in thousandths, or -1 while the total is unknown. Done is tested first, so that a
// finished empty file gives 1000 and not 0.
int WFTransferRecord::progress() const {
    if (state == WFTransferState::Done)
        return 1000;
    if (bytesTotal < 0)
        return -1;
    if (bytesTotal == 0)
        return 0;
    // Through double: done * 1000 could overflow 64 bits for the largest files.
    const double ratio = double(bytesDone) / double(bytesTotal);
    return int(std::clamp(ratio, 0.0, 1.0) * 1000);
}

WFTransferRows::WFTransferRows(QObject *parent) : QObject(parent), m_countdown(new QTimer(this)) {
    m_clock.start();
    m_countdown->setInterval(kCountdownTickMs);
    connect(m_countdown, &QTimer::timeout, this, &WFTransferRows::refreshCountdowns);
}

WFTransferRows::~WFTransferRows() = default;

// measure() and retryCountdown() subtract earlier readings from later ones, so the times they are
// given must come from this one clock.
qint64 WFTransferRows::nowMs() const {
    return m_testClock ? m_testClock() : m_clock.elapsed();
}

void WFTransferRows::setClockForTesting(std::function<qint64()> nowMs) {
    m_testClock = std::move(nowMs);
}

void WFTransferRows::count(WFTransferState state, int sign) {
    m_stateCounts[int(state)] += sign;
}

// Needed after a removal, which shifts the rows behind it; add() only appends and inserts its
// positions itself.
void WFTransferRows::reindex() {
    m_positions.clear();
    m_positions.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_positions.insert(m_rows.at(i).record->id, i);
}

void WFTransferRows::updateTimer() {
    // A running timer is left alone: starting it again would begin the interval anew, and frequent
    // row changes could keep putting off the tick.
    if (m_waiting.isEmpty())
        m_countdown->stop();
    else if (!m_countdown->isActive())
        m_countdown->start();
}

const WFTransferRecord *WFTransferRows::at(int row) const {
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return m_rows.at(row).record.get();
}

void WFTransferRows::add(const QList<Record> &records) {
    QList<Record> fresh;
    // New records are gathered first because rowsAboutToBeAdded needs the final range: 3 rows and
    // 2 new ones announce 3 to 4. If an id comes twice in the list, the later record takes the
    // earlier one's place.
    QHash<WFTransferId, int> freshIndex;
    for (const Record &record : records) {
        if (!record)
            continue;
        if (const int at = positionOf(record->id); at >= 0) {
            m_rows[at].record = record;
            // The row's counted state still belongs to the replaced record, so this moves the
            // count to the new record's state.
            changed(record->id);
        } else if (freshIndex.contains(record->id)) {
            fresh[freshIndex.value(record->id)] = record;
        } else {
            freshIndex.insert(record->id, int(fresh.size()));
            fresh.append(record);
        }
    }
    if (fresh.isEmpty())
        return;
    const int first = int(m_rows.size());
    Q_EMIT rowsAboutToBeAdded(first, first + int(fresh.size()) - 1);
    for (const Record &record : std::as_const(fresh)) {
        m_positions.insert(record->id, int(m_rows.size()));
        m_rows.append(Row{record, record->state});
        count(record->state, 1);
        if (record->state == WFTransferState::Waiting)
            m_waiting.insert(record->id);
    }
    Q_EMIT rowsAdded();
    updateTimer();
    Q_EMIT statesChanged();
}

bool WFTransferRows::changed(WFTransferId id) {
    const int at = positionOf(id);
    if (at < 0)
        return false;
    Row &row = m_rows[at];
    const WFTransferState now = row.record->state;
    // The record already holds its new state; only the counted one tells which count to lower.
    const bool stateChanged = row.counted != now;
    if (stateChanged) {
        count(row.counted, -1);
        count(now, 1);
        row.counted = now;
    }
    if (now == WFTransferState::Waiting)
        m_waiting.insert(id);
    else
        m_waiting.remove(id);
    // Sent even when the state is the same, since bytes or speed may have moved.
    Q_EMIT rowChanged(at);
    updateTimer();
    if (stateChanged)
        Q_EMIT statesChanged();
    return true;
}

int WFTransferRows::removeFinished() {
    int removed = 0;
    // From the end, one removal per run of finished rows, so that the rows
    // before a run keep their positions while it goes.
    int end = int(m_rows.size()) - 1;
    while (end >= 0) {
        // Goes by the counted state, so a row whose end changed() has not yet seen stays. For
        // Done, Queued, Done, Failed it removes rows 2 to 3, then row 0, and returns 3.
        if (!WFTransferRecord::isFinished(m_rows.at(end).counted)) {
            --end;
            continue;
        }
        int start = end;
        while (start > 0 && WFTransferRecord::isFinished(m_rows.at(start - 1).counted))
            --start;
        Q_EMIT rowsAboutToBeRemoved(start, end);
        for (int i = start; i <= end; ++i) {
            m_waiting.remove(m_rows.at(i).record->id);
            count(m_rows.at(i).counted, -1);
        }
        m_rows.remove(start, end - start + 1);
        // Positions of the rows after the run are stale until the reindex
        // below: nothing reads them before.
        Q_EMIT rowsRemoved();
        removed += end - start + 1;
        end = start - 1;
    }
    if (removed) {
        reindex();
        updateTimer();
        Q_EMIT statesChanged();
    }
    return removed;
}

void WFTransferRows::clear() {
    if (m_rows.isEmpty())
        return;
    Q_EMIT rowsAboutToBeReset();
    m_rows.clear();
    m_positions.clear();
    m_waiting.clear();
    std::fill(std::begin(m_stateCounts), std::end(m_stateCounts), 0);
    Q_EMIT rowsReset();
    updateTimer();
    Q_EMIT statesChanged();
}

QList<WFTransferId> WFTransferRows::stoppable(const QList<WFTransferId> &ids) const {
    return select(ids, &WFTransferRecord::canStop);
}

QList<WFTransferId> WFTransferRows::retryable(const QList<WFTransferId> &ids) const {
    return select(ids, &WFTransferRecord::canRetry);
}

QList<WFTransferId> WFTransferRows::pausable(const QList<WFTransferId> &ids) const {
    return select(ids, &WFTransferRecord::canPause);
}

QList<WFTransferId> WFTransferRows::resumable(const QList<WFTransferId> &ids) const {
    return select(ids, &WFTransferRecord::canResume);
}

// Keeps the order of the given ids and drops those without a row. It reads the record's present
// state, not the counted one.
QList<WFTransferId> WFTransferRows::select(const QList<WFTransferId> &ids,
                                           bool (*allows)(WFTransferState)) const {
    QList<WFTransferId> out;
    for (WFTransferId id : ids) {
        const WFTransferRecord *record = byId(id);
        if (record && allows(record->state))
            out.append(id);
    }
    return out;
}

bool WFTransferRows::hasPausable() const {
    return m_stateCounts[int(WFTransferState::Queued)] > 0 ||
           m_stateCounts[int(WFTransferState::Running)] > 0 ||
           m_stateCounts[int(WFTransferState::Waiting)] > 0;
}

bool WFTransferRows::hasStoppable() const {
    return m_stateCounts[int(WFTransferState::Queued)] > 0 ||
           m_stateCounts[int(WFTransferState::Running)] > 0 ||
           m_stateCounts[int(WFTransferState::Waiting)] > 0 ||
           m_stateCounts[int(WFTransferState::Asking)] > 0;
}

bool WFTransferRows::hasFinished() const {
    return m_stateCounts[int(WFTransferState::Done)] > 0 ||
           m_stateCounts[int(WFTransferState::Failed)] > 0 ||
           m_stateCounts[int(WFTransferState::Skipped)] > 0 ||
           m_stateCounts[int(WFTransferState::Stopped)] > 0;
}

// One signal spans the lowest to the highest waiting row: with rows 2 and 7 waiting it reports 2
// to 7, including those between that do not wait.
void WFTransferRows::refreshCountdowns() {
    int first = -1, last = -1;
    for (WFTransferId id : std::as_const(m_waiting)) {
        const int r = positionOf(id);
        if (r < 0)
            continue;
        first = first < 0 ? r : std::min(first, r);
        last = std::max(last, r);
    }
    if (first >= 0)
        Q_EMIT countdownsChanged(first, last);
}
