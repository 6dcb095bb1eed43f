// WFTransferPanel: the transfers panel at the bottom of the window. One row
// per file (a WFTransferListModel, not owned), with Stop and Retry for the
// selected rows, Stop All and Clear Finished. The panel decides nothing about
// transfers: Stop, Retry and Stop All become signals for whoever runs them;
// the buttons follow the states the model reports; Clear Finished removes the
// finished rows from the model itself. Main thread only.
//
// Object names: "transferTable" (the QTableView), "transferStop",
// "transferRetry", "transferStopAll" and "transferClear" (the buttons).
#pragma once

#include "ui/WFTransferListModel.h"

#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

class QPushButton;
class QTableView;

// Draws the progress column as a progress bar: the row's ProgressRole in
// thousandths, a busy bar while a running row's total is not known.
class WFTransferProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

class WFTransferPanel : public QWidget {
    Q_OBJECT
public:
    explicit WFTransferPanel(WFTransferListModel *model, QWidget *parent = nullptr);

    WFTransferListModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    // The ids of the selected rows, top to bottom.
    QList<WFTransferId> selectedIds() const;

Q_SIGNALS:
    // Stop pressed: the selected rows that can be stopped (never empty).
    void stopRequested(const QList<WFTransferId> &ids);
    // Retry pressed: the selected rows that can be retried (never empty).
    void retryRequested(const QList<WFTransferId> &ids);
    // Stop All pressed (enabled while any row can be stopped).
    void stopAllRequested();
    // A finished download was double-clicked: its local folder.
    void openFolderRequested(const QString &localFolder);

private:
    void setUpTable();
    void updateButtons();
    void openRow(const QModelIndex &index);

    WFTransferListModel *m_model; // not owned
    QTableView *m_table;
    QPushButton *m_stop;
    QPushButton *m_retry;
    QPushButton *m_stopAll;
    QPushButton *m_clear;
};
