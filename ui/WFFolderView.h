// WFFolderView: the folder shown in the table, between the navigation, the
// worker and the rows. It asks the worker for the listings and searches the
// navigation wants, puts what comes back into the rows model (keeping the
// selection and the scroll position of the same folder), watches the folder
// shown for changes made elsewhere and applies them to the rows in place,
// runs the filter field and the search of the account, and says in the
// status line and the empty table what there is. The window's own commands
// change the rows through it too, from their results.
//
// Changes seen by the watcher wait while the user is busy with something
// (a name being typed, a question, a command or a listing) and are applied
// when it is over; only a change that is not known in detail (a reset
// cursor, the folder gone) lists the folder again, quietly. Main thread only.
#pragma once

#include "model/WFEntry.h"
#include "ui/WFTable.h"
#include "worker/WFResults.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;
class WFNavigation;
class WFPoller;
class WFSession;
class WFStatusLine;
class WFWindow;
class WFWorker;

class WFFolderView : public QObject {
    Q_OBJECT
public:
    // None of them is owned.
    WFFolderView(WFWindow *window, WFNavigation *navigation, WFWorker *worker, WFSession *session,
                 WFStatusLine *status, QObject *parent = nullptr);

    // The watcher that follows the folder shown (not owned; may be null).
    void setPoller(WFPoller *poller) { m_poller = poller; }
    // Whether the user is in the middle of something (a run, a sheet): the
    // watcher's changes wait for it; and whether listings and typed paths may
    // start now (the rule of Refresh).
    void setUserBusy(std::function<bool()> busy) { m_userBusy = std::move(busy); }
    void setMayList(std::function<bool()> mayList) { m_mayList = std::move(mayList); }

    // The entries of the selected rows, in row order, and of given rows.
    WFEntryList selectedEntries() const;
    WFEntryList entriesAtRows(QList<int> rows) const;
    int selectedCount() const;
    // Of the selected rows, how many are deleted items and how many folders.
    void countSelected(int *deleted, int *folders) const;

    // Commands of the folder shown.
    void refresh(); // lists the folder again, or runs the search shown again
    void showFilter();
    void editPath();
    // Ends the running listing or search; the rows shown before stay.
    void stopListing();
    // Opens the selected row: a folder (a folder match too), or a file match
    // in its folder; a file is handed to openFileRequested, a deleted item to
    // openDeletedRequested. `clickedRow` -1 for a double click off the rows
    // (which opens nothing).
    void openSelection(WFOpenSender sender, int clickedRow = -1);

    // View > Show Deleted Files: the listings have the deleted items too,
    // and the watcher's removals leave deleted rows. Changing it lists the
    // folder shown again (leaving a folder that is gone for the nearest one
    // above it that is there, when they are no longer shown).
    void setShowDeleted(bool show);
    bool showsDeleted() const { return m_showDeleted; }
    // The folder shown is gone: its deleted files are shown.
    bool deletedFolderShown() const { return m_deletedFolder; }

    // The worker's and the watcher's answers.
    void didList(const WFListing &result);
    void listCount(quint32 count);
    void didSearch(const WFSearchResult &result);
    void folderChanged(const WFFolderChanges &changes);

    // The rows changed by a command's result (see WFTableModel); answers
    // the keys of the rows inserted or updated.
    QStringList changeRows(const WFEntryList &changes);
    void removeRows(const QStringList &keys);
    // Selects the rows of these items alone and shows them.
    void selectKeys(const QStringList &keys);
    void clearSelection();
    // The outcome of a command with the count of items: "outcome  /  count".
    void showOutcome(const QString &text);
    // A command is about to run: the last one's message (or outcome) gives
    // way to the count, unless the window waits for a request.
    void commandStarted();
    // Whether a listing the user asked for runs (a command's outcome then
    // waits for it and shows with its count).
    bool userListing() const;

    // The session started or ended.
    void connectedChanged(bool connected);
    // Retries the watcher's changes that waited (the user is free again).
    void applyWaitingChanges();
    void updateEmptyState();

Q_SIGNALS:
    // Something that commands depend on changed.
    void changed();
    // A file row was opened.
    void openFileRequested(const WFEntry &entry);
    // A deleted row was opened (a file to restore, or a folder that is gone).
    void openDeletedRequested(const WFEntry &entry);
    // The empty table's button: Connect.
    void connectRequested();

private:
    void wire();
    void startListing(const QString &path);
    void startSearching(const QString &query, const QString &scope);
    void startSearch();
    void showListing(const QString &listed, const WFEntryList &entries, bool sameFolder,
                     const QString &select);
    void listingEnded();
    void showListingStop();
    void endSearchView();
    void leaveFilter();
    void filterChanged(const QString &text);
    void relist();
    void watchShown();
    void setDeletedFolderShown(bool shown, const QString &liveFolder);
    QString countText() const;

    WFWindow *m_window;
    WFNavigation *m_nav;
    WFWorker *m_worker;
    WFSession *m_session;
    WFStatusLine *m_status;
    WFPoller *m_poller = nullptr;
    std::function<bool()> m_userBusy;
    std::function<bool()> m_mayList;
    QTimer *m_stopTimer;       // shows the stop button once a listing takes a while
    QTimer *m_liveTimer;       // tries the waiting changes again
    bool m_relistNext = false; // the next listing is for a change not known in detail
    bool m_quiet = false;      // the listing under way is such a one
    int m_keepScroll = -1;     // the scroll position the quiet listing restores
    // The watcher's changes that wait, of the folder m_waitingIn.
    WFEntryList m_waiting;
    QString m_waitingIn;
    bool m_waitingRelist = false;
    bool m_showDeleted = false;
    bool m_deletedFolder = false; // the folder shown is gone (its deleted files shown)
    QString m_liveFolder;         // then the nearest folder above it that is there
};
