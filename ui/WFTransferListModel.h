// WFTransferListModel: the rows of the transfers panel, one per file of the
// batches queued so far. The model only shows what it is told: whoever runs
// the transfers adds rows, updates them by id as progress and outcomes
// arrive, and asks which rows may be stopped or retried. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class QTimer;

// A row's id: chosen by the caller, unique among the rows, stable for the
// row's whole life (row numbers change as finished rows are cleared).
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
};

// One file of a batch, as the panel shows it.
struct WFTransferRow {
    WFTransferId id = 0;
    QString name; // the file's name, no folder
    WFTransferDirection direction = WFTransferDirection::Download;
    qint64 bytesDone = 0;
    qint64 bytesTotal = -1;    // -1: not known yet
    double bytesPerSecond = 0; // 0: no speed known
    qint64 secondsLeft = -1;   // -1: not known
    WFTransferState state = WFTransferState::Queued;
    // Waiting: seconds until the retry, counted from this update of the row;
    // the model counts down from there on its own.
    qint64 retrySeconds = 0;
    QString reason;      // Waiting and Failed: why, as a user text
    QString localFolder; // a download's local folder (what a double click opens)
    // A folder the user chose: the row stands for laying out its tree, and
    // has no bytes of its own.
    bool folder = false;
};

// The columns of the panel, in order.
enum WFTransferColumn {
    WFTransferColumnName = 0,
    WFTransferColumnDirection,
    WFTransferColumnProgress,
    WFTransferColumnBytes,
    WFTransferColumnSpeed,
    WFTransferColumnLeft,
    WFTransferColumnState,
};
inline constexpr int WFTransferColumnCount = 7;

class WFTransferListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Data roles beyond Qt's own, on every column of a row.
    enum Role {
        // Progress in thousandths (0 to 1000) or -1 when the total is not
        // known; the progress column's delegate draws it.
        ProgressRole = Qt::UserRole + 1,
        IdRole,    // the row's WFTransferId (quint64)
        StateRole, // the row's WFTransferState as int
    };

    explicit WFTransferListModel(QObject *parent = nullptr);

    // Appends the rows in one insertion. A row whose id is already present
    // updates that row instead of adding a second one.
    void addRows(const QList<WFTransferRow> &rows);
    void addRow(const WFTransferRow &row) { addRows({row}); }
    // Replaces the row with row.id; false when no row has that id.
    bool updateRow(const WFTransferRow &row);
    // Removes every finished row (done, failed, skipped, stopped); answers
    // how many went. Selections of the other rows stay.
    int removeFinished();
    // Removes every row.
    void clear();

    // The row with this id, or null; valid until the rows change.
    const WFTransferRow *rowById(WFTransferId id) const;
    // The row number of this id, or -1.
    int rowOfId(WFTransferId id) const;
    // The row at a row number, or null when out of range.
    const WFTransferRow *rowAt(int row) const;
    const QList<WFTransferRow> &rows() const { return m_rows; }

    // What the states allow: a queued, running, waiting or asking row can be
    // stopped; a failed or stopped one retried; done, failed, skipped and
    // stopped rows are finished.
    static bool canStop(WFTransferState state);
    static bool canRetry(WFTransferState state);
    static bool isFinished(WFTransferState state);
    // The ids among `ids` whose rows can be stopped (or retried), in the
    // order given; ids of no row are left out.
    QList<WFTransferId> stoppable(const QList<WFTransferId> &ids) const;
    QList<WFTransferId> retryable(const QList<WFTransferId> &ids) const;
    bool hasStoppable() const;
    bool hasFinished() const;

    // The text of the state column for a row ("Retrying in 5 s: reason").
    QString stateText(const WFTransferRow &row) const;
    // Seconds until a waiting row retries, counted down from its last update.
    qint64 retryCountdown(const WFTransferRow &row) const;

    // Redraws the state of waiting rows; a timer calls it every second while
    // any row waits.
    void refreshCountdowns();
    // Test seam: the clock of the countdowns, in milliseconds (null restores
    // the steady clock).
    void setClockForTesting(std::function<qint64()> nowMs);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // Rows were added, changed in state or removed: what the panel's buttons
    // may do has perhaps changed.
    void statesChanged();

private:
    QVariant displayText(const WFTransferRow &row, int column) const;
    qint64 nowMs() const;
    void setRow(int index, const WFTransferRow &row);
    void reindex();
    void updateTimer();

    QList<WFTransferRow> m_rows;
    QHash<WFTransferId, int> m_indexOfId;
    // Rows per state, so that the panel's buttons never walk every row of a
    // batch of thousands on each change of one row.
    int m_stateCounts[int(WFTransferState::Asking) + 1] = {};
    // When each waiting row's countdown started (the clock's milliseconds).
    QHash<WFTransferId, qint64> m_waitStart;
    QTimer *m_countdown;
    QElapsedTimer m_clock;
    std::function<qint64()> m_testClock;
};
