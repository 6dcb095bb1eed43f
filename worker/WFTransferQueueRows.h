// The transfer queue's rows: one record per file of the batches queued so far
// (and one per folder the user chose, which stands for laying out that
// folder's tree), in the order they were queued. The queue writes the records
// in place and tells the rows; views read the same records (by position or by
// id) and hear of rows added, changed and removed through the signals, as a
// list model needs them. Nothing here is copied per view. Main thread only.
//
// A record is shared between the rows and the queue's work on it: a row
// cleared from the rows while its work still has a lane's answer to come
// keeps its record for that work, and shows nowhere.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

// A row's id: chosen by the writer, unique among the rows, stable for the
// row's whole life (positions change as finished rows are cleared).
using WFTransferId = quint64;

enum class WFTransferDirection { Upload, Download };

enum class WFTransferState {
    Queued,  // not started yet
    Running, // bytes are moving
    Waiting, // waiting to retry: retrySeconds and reason say when and why
    Done,    // verified and in place
    Failed,  // reason says why
    Skipped, // left out (for instance the name was taken and the user chose Skip)
    Stopped, // stopped by the user
    Asking,  // the name is taken: waiting for the user's answer
    Paused,  // kept to go on later (Resume); reason says why it paused
};

// One row: what is known of one file (or chosen folder) of a batch.
struct WFTransferRecord {
    WFTransferId id = 0;
    QString name; // the file's name, no folder
    WFTransferDirection direction = WFTransferDirection::Download;
    // A folder the user chose: the row stands for laying out its tree, and
    // has no bytes of its own.
    bool folder = false;
    WFTransferState state = WFTransferState::Queued;
    qint64 bytesDone = 0;
    qint64 bytesTotal = -1;    // -1: not known yet
    double bytesPerSecond = 0; // smoothed; 0: no speed known
    qint64 secondsLeft = -1;   // at that speed; -1: not known
    // Waiting: seconds until the retry, counted from waitStartMs (the rows'
    // clock; -1: from whenever the row is looked at).
    qint64 retrySeconds = 0;
    qint64 waitStartMs = -1;
    QString reason; // Waiting, Failed and Paused: why, as a user text
    // Why a resumed transfer started from the beginning after all (what an
    // earlier run had left no longer held), as a user text; "" otherwise.
    QString startedOver;
    QString localFolder; // a download's local folder (what a double click opens)
    QString localPath;   // a finished download's own file or folder there (Show in Folder)
    // Where the row goes as the user chose it: a download's local folder, an
    // upload's folder at the service ("/" for the top); and the folder that
    // holds the file inside a chosen folder's tree, starting with that
    // folder's name ("Photos/2024"; "" outside a folder transfer).
    QString destination;
    QString within;
    // The start of the stretch the speed is being measured over (-1: none
    // yet), and the bytes done then.
    qint64 sampleMs = -1;
    qint64 sampleBytes = 0;

    bool isUpload() const { return direction == WFTransferDirection::Upload; }

    // What the states allow: a queued, running, waiting or asking row can be
    // stopped; a failed or stopped one retried; done, failed, skipped and
    // stopped rows are finished.
    static bool canStop(WFTransferState state);
    static bool canRetry(WFTransferState state);
    static bool isFinished(WFTransferState state);
    // A queued, running or waiting row can be paused; a paused one resumed
    // (or discarded).
    static bool canPause(WFTransferState state);
    static bool canResume(WFTransferState state);

    // The bytes done and in total at `nowMs`: the speed, smoothed over
    // stretches of half a second or more, and the time left at that speed.
    void measure(qint64 done, qint64 total, qint64 nowMs);
    // Starts measuring anew (the bytes have stopped moving for a while).
    void restartMeasure() { sampleMs = -1; }
    // Seconds until a waiting row retries, counted down from waitStartMs.
    qint64 retryCountdown(qint64 nowMs) const;
    // Progress in thousandths (0 to 1000), -1 when the total is not known.
    int progress() const;
};

class WFTransferRows : public QObject {
    Q_OBJECT
public:
    using Record = std::shared_ptr<WFTransferRecord>;

    explicit WFTransferRows(QObject *parent = nullptr);
    ~WFTransferRows() override;

    // Appends the records as rows in one insertion. A record whose id is
    // already a row takes that row's place instead of adding a second one.
    void add(const QList<Record> &records);
    // The record of the row `id` was changed in place; false when no row has
    // that id. A row whose state changed is counted anew.
    bool changed(WFTransferId id);
    // Removes every finished row (done, failed, skipped, stopped); answers
    // how many went. The other rows keep their order.
    int removeFinished();
    // Removes every row.
    void clear();

    int count() const { return int(m_rows.size()); }
    // The record at a position, or by id, or null; valid while the row is.
    const WFTransferRecord *at(int row) const;
    const WFTransferRecord *byId(WFTransferId id) const { return at(positionOf(id)); }
    // The position of the row `id`, or -1.
    int positionOf(WFTransferId id) const { return m_positions.value(id, -1); }

    // The ids among `ids` whose rows can be stopped (or retried), in the
    // order given; ids of no row are left out.
    QList<WFTransferId> stoppable(const QList<WFTransferId> &ids) const;
    QList<WFTransferId> retryable(const QList<WFTransferId> &ids) const;
    QList<WFTransferId> pausable(const QList<WFTransferId> &ids) const;
    QList<WFTransferId> resumable(const QList<WFTransferId> &ids) const;
    bool hasStoppable() const;
    bool hasPausable() const;
    bool hasPaused() const { return m_stateCounts[int(WFTransferState::Paused)] > 0; }
    bool hasFinished() const;

    // The rows' clock in milliseconds (steady), which the speeds and the
    // countdowns read; the test seam replaces it (null restores it).
    qint64 nowMs() const;
    void setClockForTesting(std::function<qint64()> nowMs);
    qint64 retryCountdown(const WFTransferRecord &record) const {
        return record.retryCountdown(nowMs());
    }
    // Tells that the countdowns of the waiting rows moved on; a timer calls
    // it every second while any row waits.
    void refreshCountdowns();

Q_SIGNALS:
    // Around the insertion of the rows first..last (positions after it).
    void rowsAboutToBeAdded(int first, int last);
    void rowsAdded();
    // The row at that position changed.
    void rowChanged(int row);
    // Around the removal of the rows first..last; they can still be read
    // while the first is handled.
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved();
    // Around clear().
    void rowsAboutToBeReset();
    void rowsReset();
    // The countdowns of the waiting rows between first and last moved on.
    void countdownsChanged(int first, int last);
    // Rows were added, changed in state or removed: what may be stopped or
    // retried has perhaps changed.
    void statesChanged();

private:
    struct Row {
        Record record;
        WFTransferState counted; // the state the counts hold for it
    };
    void count(WFTransferState state, int sign);
    QList<WFTransferId> select(const QList<WFTransferId> &ids,
                               bool (*allows)(WFTransferState)) const;
    void reindex();
    void updateTimer();

    QList<Row> m_rows;
    QHash<WFTransferId, int> m_positions;
    // Rows per state, so that what may be stopped is known without walking
    // every row of a batch of thousands on each change of one row.
    int m_stateCounts[int(WFTransferState::Paused) + 1] = {};
    QSet<WFTransferId> m_waiting; // rows whose countdown runs
    QTimer *m_countdown;
    QElapsedTimer m_clock;
    std::function<qint64()> m_testClock;
};
