// WFTransferListModel: the transfers panel's table over the transfer queue's
// rows (WFTransferRows): one row per file of the batches queued so far. The
// model holds no copy of them: it reads the queue's records by position and
// formats them, and turns the rows' messages into the insertions, changes
// and removals of a list model. Each row also reads out whole (name,
// direction, bytes, state) to a screen reader. Main thread only.
#pragma once

#include "worker/WFTransferQueueRows.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>

// The columns of the panel, in order.
enum WFTransferColumn {
    WFTransferColumnName = 0,
    WFTransferColumnFolder, // where it goes, and its folder inside a folder transfer
    WFTransferColumnDirection,
    WFTransferColumnProgress,
    WFTransferColumnBytes,
    WFTransferColumnSpeed,
    WFTransferColumnLeft,
    WFTransferColumnState,
};
inline constexpr int kTransferColumnCount = 8;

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

    // Reads `rows` (not owned; when it goes, the model is empty).
    explicit WFTransferListModel(WFTransferRows *rows, QObject *parent = nullptr);

    WFTransferRows *transferRows() const { return m_rows; }

    // The record with this id, at a row number, or null; valid while its row is.
    const WFTransferRecord *rowById(WFTransferId id) const;
    const WFTransferRecord *rowAt(int row) const;
    // The row number of this id, or -1.
    int rowOfId(WFTransferId id) const;

    // The rows' (see WFTransferRows), for the panel.
    QList<WFTransferId> stoppable(const QList<WFTransferId> &ids) const;
    QList<WFTransferId> retryable(const QList<WFTransferId> &ids) const;
    QList<WFTransferId> pausable(const QList<WFTransferId> &ids) const;
    QList<WFTransferId> resumable(const QList<WFTransferId> &ids) const;
    bool hasStoppable() const;
    bool hasPausable() const;
    bool hasPaused() const;
    bool hasFinished() const;
    // Removes every finished row from the rows; answers how many went.
    int removeFinished();

    // The text of the state column for a record, what changes first ("5 s:
    // retrying, reason"), so that a cell cut short at its end keeps it.
    // A row that started over says why after it.
    QString stateText(const WFTransferRecord &row) const;
    // The text of the folder column: the destination, after the folder inside
    // a folder transfer when there is one ("Photos/2024 in /home/me/Pictures").
    static QString folderText(const WFTransferRecord &row);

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
    QString plainStateText(const WFTransferRecord &row) const;
    QVariant displayText(const WFTransferRecord &row, int column) const;
    void connectRows();

    QPointer<WFTransferRows> m_rows;
};
