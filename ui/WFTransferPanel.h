// WFTransferPanel: the transfers panel at the bottom of the window. One row
// per file (a WFTransferListModel, not owned), the rows under way first in
// the order queued and the finished ones below them (or hidden, with Hide
// Finished), with Stop and Retry for the selected rows, Stop All and Clear
// Finished, Pause, Resume and Discard (of paused rows) for the selected rows
// with Pause All and Resume All, as buttons, in the rows' context menu (with
// Show in Folder) and as keys of the table (P, R, Delete; Shift+P and Shift+R
// for all); a double click or Return on a finished download shows it in its
// folder. The panel decides nothing about transfers: Stop, Retry, Pause,
// Resume, Discard, Show in Folder and the "All" commands become signals for
// whoever runs them; the buttons follow the states the model reports; Clear
// Finished removes the finished rows from the model itself. The columns fit
// the panel's width: the name and the state share what the others leave, and
// at narrow widths every other column gives way, so that no horizontal scroll
// bar hides the state. Main thread only.
//
// Object names: "transferTable" (the QTableView, over a WFTransferOrder),
// "transferStop", "transferRetry", "transferStopAll", "transferClear",
// "transferPause", "transferResume", "transferDiscard", "transferPauseAll" and
// "transferResumeAll" (the buttons), "transferHideFinished" (the check box),
// "transferMenu" (the rows' context menu).
#pragma once

#include "ui/WFTransferListModel.h"

#include <QKeySequence>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QMenu;
class QPushButton;
class QTableView;

// The panel's order of the rows: those under way (queued, running, waiting,
// asking) first, then the finished ones, each part in the order queued; with
// hideFinished the finished rows are left out. Rows move as their states
// change; persistent indexes (the selection) follow them.
class WFTransferOrder : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit WFTransferOrder(WFTransferListModel *model, QObject *parent = nullptr);
    void setHideFinished(bool hide);
    bool hideFinished() const { return m_hideFinished; }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool m_hideFinished = false;
};

// Draws a cell's text cut short at its end, so that what it starts with
// stays in view (the countdown of a waiting row, the folder inside a folder
// transfer); the cell's tooltip holds the whole text.
class WFTransferElideDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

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
    // The rows in the order the table shows them.
    WFTransferOrder *order() const { return m_order; }
    // The ids of the selected rows, top to bottom.
    QList<WFTransferId> selectedIds() const;
    // Hide Finished (also the check box's state).
    void setHideFinished(bool hide);
    bool hideFinished() const { return m_order->hideFinished(); }

Q_SIGNALS:
    // Stop pressed: the selected rows that can be stopped (never empty).
    void stopRequested(const QList<WFTransferId> &ids);
    // Retry pressed: the selected rows that can be retried (never empty).
    void retryRequested(const QList<WFTransferId> &ids);
    // Stop All pressed (enabled while any row can be stopped).
    void stopAllRequested();
    // Show in Folder for the selected finished downloads, or a double click
    // (or Return) on one: the downloaded files and folders (absolute paths,
    // never empty).
    void showInFolderRequested(const QStringList &paths);
    // Pause, Resume and Discard: the selected rows that allow it (never empty).
    void pauseRequested(const QList<WFTransferId> &ids);
    void resumeRequested(const QList<WFTransferId> &ids);
    void discardRequested(const QList<WFTransferId> &ids);
    // Pause All and Resume All (enabled while any row can be paused, or is).
    void pauseAllRequested();
    void resumeAllRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpTable();
    // A button and the table's key for one command.
    QPushButton *command(const char *name, const QString &text, const QKeySequence &key,
                         const std::function<void()> &run);
    void measureColumns();
    void fitColumns();
    void updateButtons();
    void openRow(const QModelIndex &index);
    QStringList shownPaths(const QList<WFTransferId> &ids) const;
    void popupMenu(const QPoint &pos);

    WFTransferListModel *m_model; // not owned
    WFTransferOrder *m_order;
    QTableView *m_table;
    QPushButton *m_stop;
    QPushButton *m_retry;
    QPushButton *m_stopAll;
    QPushButton *m_clear;
    QCheckBox *m_hideFinished;
    QPushButton *m_pause;
    QPushButton *m_resume;
    QPushButton *m_discard;
    QPushButton *m_pauseAll;
    QPushButton *m_resumeAll;
    QList<QAction *> m_actions; // the table's keys, one per command button
    // The widths the columns that do not stretch take when there is room
    // (measured, or as the user dragged them), and the least the name and the
    // state keep each before those give way.
    int m_wanted[kTransferColumnCount] = {};
    int m_stretchMinimum = 0;
    bool m_fitting = false;
};
