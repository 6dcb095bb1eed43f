// WFNavigation: where the window is and how it got there, the one owner of
// that state: the folder shown, the history of folders and searches visited
// with Back and Forward, Up and the item to select when its listing arrives,
// a path typed into the path bar that waits for its listing, and the search
// of the account (shown or running, its query, whether it had more
// matches). The matches of a search are a step of the history like a
// folder: Back from a folder opened among them brings them back (the
// search is run again).
//
// It asks for listings and searches through signals and is told what came
// back; what a listing shows and how is the window's business. It needs
// nothing of the service and no widgets (the Qt Core layer), so its rules are
// tested alone. Main thread only.
#pragma once

#include "worker/WFResults.h"

#include <QObject>
#include <QString>
#include <QStringList>

// One step of the history: a folder, or the matches of a search (its
// query), made while `folder` was shown.
struct WFVisit {
    QString folder;
    QString query; // empty for a folder
    bool isSearch() const { return !query.isEmpty(); }
    bool operator==(const WFVisit &other) const = default;
};

class WFNavigation : public QObject {
    Q_OBJECT
public:
    explicit WFNavigation(QObject *parent = nullptr);

    // The folder shown ("" is the root): the last one whose listing arrived.
    QString folder() const { return m_folder; }
    // The steps visited, oldest first, and the one shown among them (-1
    // before the first listing); history() has the folder of each (of a
    // search: the folder it was made in).
    QList<WFVisit> visits() const { return m_history; }
    QStringList history() const;
    int historyIndex() const { return m_index; }
    bool canGoUp() const { return !m_folder.isEmpty(); }
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index >= 0 && m_index + 1 < m_history.size(); }
    // A listing asked for has not answered yet.
    bool isListing() const { return m_listing; }

    // Each of these asks for one listing (listRequested).
    // Lists `path` as it is: no wish to select anything.
    void list(const QString &path);
    // Goes to `path` (a folder row, a segment of the path bar); arriving in
    // the folder above the one shown selects the folder left.
    void go(const QString &path);
    // A path as typed: "/" or nothing is the root, doubled and trailing
    // slashes are dropped, a leading root segment name ("Dropbox") is
    // allowed. When the service has no such folder, listFailed says so.
    void goTyped(const QString &text);
    void goUp();
    void goBack();
    void goForward();
    // A match of a search opens in its folder, selected there.
    void showMatch(const QString &path);
    // The folder shown again (Refresh, or a change not known in detail).
    void reload();

    // The listing of `path` arrived: `path` is the folder shown, and the
    // history records the visit (Back and Forward move in it, a new way
    // forgets what was ahead). Answers the path of the item to select there
    // (the folder left by Up, the match opened), or a null string.
    QString listed(const QString &path);
    // The listing of `path` failed: the folder shown and the history stay.
    // Answers whether it was a path typed that the service does not have.
    bool listFailed(const QString &path, const WFFailure &failure);
    // The listing or search asked for was stopped: nothing waits any more.
    void stopped();

    // The search of the account.
    bool isSearchShown() const { return m_searchShown; }
    bool isSearching() const { return m_searching; }
    QString query() const { return m_query; }
    bool searchMore() const { return m_more; }
    // Searches the whole account for `query` (trimmed); false, and nothing
    // asked, for an empty query. A listing waited for is dropped.
    bool search(const QString &query);
    // The answer of the search: false when none is waited for any more
    // (stopped, left or reset meanwhile). A success shows the matches and
    // records them in the history (the same search again is no new step).
    bool searched(const WFSearchResult &result);
    // Leaves the search, running or shown; answers whether matches were
    // shown or asked for, so that the folder is to be shown again.
    bool leaveSearch();
    // The matches give way to the folder (a listing of it arrived).
    void endSearch();

    // Signed out: the root, no history, no search, nothing waited for.
    void reset();

Q_SIGNALS:
    void listRequested(const QString &path);
    void searchRequested(const QString &query, const QString &scope);

private:
    void goToHistory(int index);
    void recordVisit(const WFVisit &visit);
    void askSearch(const QString &query);

    QString m_folder;
    QList<WFVisit> m_history;
    int m_index = -1;
    int m_pendingIndex = -1; // Back or Forward waits for its listing or search
    QString m_typed;         // a typed path waits for its listing; null when none
    // The item to select when the listing of m_selectIn arrives; null when none.
    QString m_selectIn;
    QString m_selectPath;
    bool m_listing = false;
    bool m_searchShown = false;
    bool m_searching = false;
    QString m_query;
    bool m_more = false;
};
