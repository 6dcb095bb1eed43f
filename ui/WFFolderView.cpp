#include "ui/WFFolderView.h"

#include "model/WFText.h"
#include "ui/WFIconView.h"
#include "ui/WFPathBar.h"
#include "ui/WFSession.h"
#include "ui/WFStatusLine.h"
#include "ui/WFWindow.h"
#include "worker/WFNavigation.h"
#include "worker/WFPoller.h"
#include "worker/WFWorker.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Retry interval of changes that found the window busy.
constexpr int kLiveRetryMs = 300;

// Closes the filter field on Escape (the field has no signal for it).
class WFEscapeFilter : public QObject {
public:
    WFEscapeFilter(std::function<void()> onEscape, QObject *parent)
        : QObject(parent), m_onEscape(std::move(onEscape)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            m_onEscape();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_onEscape;
};

} // namespace

WFFolderView::WFFolderView(WFWindow *window, WFNavigation *navigation, WFWorker *worker,
                           WFSession *session, WFStatusLine *status, QObject *parent)
    : QObject(parent), m_window(window), m_nav(navigation), m_worker(worker), m_session(session),
      m_status(status), m_stopTimer(new QTimer(this)), m_liveTimer(new QTimer(this)) {
    m_stopTimer->setSingleShot(true);
    m_stopTimer->setInterval(500);
    connect(m_stopTimer, &QTimer::timeout, this, [this] { showListingStop(); });
    m_liveTimer->setSingleShot(true);
    m_liveTimer->setInterval(kLiveRetryMs);
    connect(m_liveTimer, &QTimer::timeout, this, [this] { applyWaitingChanges(); });
    wire();
}

void WFFolderView::wire() {
    connect(m_nav, &WFNavigation::listRequested, this,
            [this](const QString &path) { startListing(path); });
    connect(m_nav, &WFNavigation::searchRequested, this,
            [this](const QString &query, const QString &scope) { startSearching(query, scope); });
    WFPathBar *bar = m_window->pathBar();
    connect(bar, &WFPathBar::pathActivated, this, [this](const QString &path) {
        if (m_mayList && m_mayList())
            m_nav->go(path);
    });
    connect(bar, &WFPathBar::pathEntered, this, [this](const QString &text) {
        m_window->shownView()->setFocus();
        if (m_mayList && m_mayList())
            m_nav->goTyped(text);
    });
    QLineEdit *filter = m_window->filterField();
    connect(filter, &QLineEdit::textEdited, this,
            [this](const QString &text) { filterChanged(text); });
    connect(filter, &QLineEdit::returnPressed, this, [this] { startSearch(); });
    filter->installEventFilter(new WFEscapeFilter([this] { leaveFilter(); }, this));
    WFTableView *table = m_window->table();
    // Escape in the table leaves a filter or a search, as in its field.
    connect(table, &WFTableView::escapeRequested, this, [this] {
        if (m_window->filterField()->isVisible() || m_nav->isSearchShown() || m_nav->isSearching())
            leaveFilter();
    });
    connect(table, &WFTableView::openRequested, this,
            [this](WFOpenSender sender, int row) { openSelection(sender, row); });
    connect(table, &WFTableView::emptyButtonClicked, this, [this] { Q_EMIT connectRequested(); });
    // An editor closed without a new name leaves nothing pending; a change
    // seen elsewhere meanwhile waited for it.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(table),
                                    static_cast<QAbstractItemView *>(m_window->iconView())})
        connect(view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this] { Q_EMIT changed(); });
}

// --- Selection ---------------------------------------------------------------

WFEntryList WFFolderView::selectedEntries() const {
    return entriesAtRows(m_window->table()->selectedRowNumbers());
}

WFEntryList WFFolderView::entriesAtRows(QList<int> rows) const {
    std::sort(rows.begin(), rows.end());
    WFEntryList out;
    for (int r : rows)
        if (const WFEntry *e = m_window->model()->entry(r))
            out.append(*e);
    return out;
}

int WFFolderView::selectedCount() const {
    return int(m_window->table()->selectedRowNumbers().size());
}

void WFFolderView::countSelected(int *deleted, int *folders) const {
    *deleted = *folders = 0;
    for (int r : m_window->table()->selectedRowNumbers())
        if (const WFEntry *e = m_window->model()->entry(r)) {
            *deleted += e->isDeleted() ? 1 : 0;
            *folders += e->isFolder() ? 1 : 0;
        }
}

void WFFolderView::openSelection(WFOpenSender sender, int clickedRow) {
    if (sender == WFOpenSender::TableClick && clickedRow < 0)
        return;
    if (!m_session->isConnected() || (m_userBusy && m_userBusy()))
        return;
    const QList<int> rows = m_window->table()->selectedRowNumbers();
    const WFEntry *e = rows.size() == 1 ? m_window->model()->entry(rows.first()) : nullptr;
    if (!e)
        return;
    const WFEntry item = *e;
    if (item.isDeleted())
        Q_EMIT openDeletedRequested(item);
    else if (m_nav->isSearchShown() && !item.isFolder())
        m_nav->showMatch(item.path()); // a file match opens where it is, selected there
    else if (item.isFolder())
        m_nav->go(item.path());
    else
        Q_EMIT openFileRequested(item);
}

// --- Listings ----------------------------------------------------------------

void WFFolderView::refresh() {
    if (m_nav->isSearchShown() && !m_nav->query().isEmpty()) {
        m_window->filterField()->setText(m_nav->query());
        startSearch();
        return;
    }
    m_nav->reload();
}

void WFFolderView::relist() {
    // Quiet: the rows change in place, the status line keeps its text until
    // they are there, and the view keeps its place.
    m_relistNext = true;
    m_nav->reload();
}

void WFFolderView::startListing(const QString &path) {
    // A listing overtakes the one before it: its kind counts from now on.
    const bool quiet = m_relistNext;
    m_relistNext = false;
    m_quiet = quiet;
    m_keepScroll = quiet ? m_window->shownView()->verticalScrollBar()->value() : -1;
    m_status->setBusy(true);
    if (!quiet) {
        m_status->set(WFText("status.loading"));
        m_stopTimer->start();
    }
    m_worker->listPath(path, m_showDeleted);
    updateEmptyState();
    Q_EMIT changed();
}

void WFFolderView::listCount(quint32 count) {
    if (!m_status->isBusy())
        return;
    m_status->set(WFText("status.loadingcount").arg(WFNumberText(count)));
}

void WFFolderView::didList(const WFListing &result) {
    const QString listed = result.path;
    // A folder listed while matches are shown replaces them: a move to it.
    const bool sameFolder = listed == m_nav->folder() && !m_nav->isSearchShown();
    if (!m_session->isConnected())
        return;
    listingEnded();
    m_status->setBusy(false);
    const bool quiet = m_quiet;
    m_quiet = false;
    if (result.failure) {
        m_status->setOutcome(QString());
        const bool notThere = m_nav->listFailed(listed, *result.failure);
        if (result.failure->refusedCredentials())
            m_session->disconnect();
        if (notThere)
            //% "There is no folder “%1” in your Dropbox."
            m_status->set(WFText("path.notfound").arg(listed), true);
        else
            m_status->set(result.failure->text, true);
        updateEmptyState();
        Q_EMIT changed();
        return;
    }
    if (!sameFolder)
        endSearchView();
    const QString select = m_nav->listed(listed);
    setDeletedFolderShown(result.deletedFolder, result.liveFolder);
    showListing(listed, result.entries, sameFolder, select);
    watchShown();
    // A listing for a change elsewhere leaves an outcome shown in the
    // status line; only a count is brought up to date.
    m_status->showCount(countText(), quiet);
    updateEmptyState();
    Q_EMIT changed();
}

void WFFolderView::showListing(const QString &listed, const WFEntryList &entries, bool sameFolder,
                               const QString &select) {
    WFTableView *table = m_window->table();
    WFTableModel *model = m_window->model();
    // The selection is kept by item, never by row number: after a reload the
    // rows of the same items may have moved, and the next command must act
    // on what the user chose.
    const WFItemSelection kept = sameFolder ? table->itemSelection() : WFItemSelection();
    if (!sameFolder && model->filtering()) {
        // The filter narrows the folder it was typed in only.
        m_window->filterField()->clear();
        model->setFilter(QString());
    }
    // The deleted files of a folder that is gone are in many folders below it.
    model->setEntries(entries, m_deletedFolder ? QString() : listed);
    m_window->pathBar()->setConnected(m_session->isConnected());
    m_window->pathBar()->setPath(listed);
    if (sameFolder) {
        // A listing for a change made elsewhere leaves the view where it was.
        table->restoreItemSelection(kept, m_keepScroll < 0);
        if (m_keepScroll >= 0)
            m_window->shownView()->verticalScrollBar()->setValue(m_keepScroll);
    } else {
        table->clearSelection();
        m_window->shownView()->scrollToTop();
    }
    m_keepScroll = -1;
    // The folder left by Up, or the match opened.
    const int row = select.isNull() ? -1 : model->rowOfPath(select);
    if (row >= 0) {
        table->selectRows({row});
        m_window->shownView()->scrollTo(model->index(row, WFColumnName));
    }
}

void WFFolderView::showListingStop() {
    // Shown only once a listing takes a while, so that opening a small
    // folder does not flash the button.
    if (!(m_nav->isListing() || m_nav->isSearching()) || (m_userBusy && m_userBusy()))
        return;
    m_status->setStopShown(true);
    Q_EMIT changed();
}

void WFFolderView::listingEnded() {
    m_stopTimer->stop();
    // The button stays while a run, the transfers or a waiting delete show it.
    if (!m_status->controlsShown())
        m_status->setStopShown(false);
}

void WFFolderView::stopListing() {
    // The worker drops the listing (or search) at its next check and sends
    // nothing; the rows shown before stay.
    m_worker->stopListing();
    m_worker->stopSearch();
    m_quiet = false;
    m_nav->stopped();
    listingEnded();
    m_status->setBusy(false);
    m_status->setOutcome(QString());
    //% "Listing stopped"
    m_status->set(WFText("status.stopped"));
    updateEmptyState();
    Q_EMIT changed();
}

bool WFFolderView::userListing() const {
    return m_nav->isListing() && !m_quiet;
}

// --- Filter and search -------------------------------------------------------

void WFFolderView::showFilter() {
    m_window->setFilterShown(true);
    m_window->filterField()->setFocus(Qt::ShortcutFocusReason);
    m_window->filterField()->selectAll();
}

void WFFolderView::editPath() {
    m_window->pathBar()->beginEditing();
}

void WFFolderView::filterChanged(const QString &text) {
    m_window->model()->setFilter(text);
    if (!m_status->isBusy() && !m_nav->isSearching())
        m_status->set(countText());
    updateEmptyState();
    Q_EMIT changed();
}

void WFFolderView::startSearch() {
    if (!m_mayList || !m_mayList())
        return;
    m_nav->search(m_window->filterField()->text());
}

void WFFolderView::startSearching(const QString &query, const QString &scope) {
    m_quiet = false;
    // A search from the history shows its query where it was typed.
    m_window->setFilterShown(true);
    if (m_window->filterField()->text().trimmed() != query)
        m_window->filterField()->setText(query);
    m_worker->stopListing();
    m_status->setBusy(true);
    //% "Searching your Dropbox for “%1”…"
    m_status->set(WFText("search.progress").arg(query));
    m_worker->search(query, scope);
    m_stopTimer->start();
    updateEmptyState();
    Q_EMIT changed();
}

void WFFolderView::didSearch(const WFSearchResult &result) {
    const bool again = m_nav->isSearchShown();
    if (!m_nav->isSearching() || !m_session->isConnected())
        return;
    m_nav->searched(result);
    listingEnded();
    m_status->setBusy(false);
    if (result.failure) {
        m_status->setOutcome(QString());
        if (result.failure->refusedCredentials())
            m_session->disconnect();
        m_status->set(result.failure->text, true);
        Q_EMIT changed();
        return;
    }
    WFTableView *table = m_window->table();
    const WFItemSelection kept = again ? table->itemSelection() : WFItemSelection();
    table->setColumnHidden(WFColumnFolder, false);
    table->refitColumns();
    // The matches as the service found them; typing narrows them further.
    m_window->model()->setFilter(QString());
    m_window->model()->setEntries(result.entries);
    m_window->pathBar()->setSearch(m_nav->query());
    if (again) {
        table->restoreItemSelection(kept);
    } else {
        table->clearSelection();
        m_window->shownView()->scrollToTop();
    }
    m_status->showCount(countText());
    updateEmptyState();
    Q_EMIT changed();
}

void WFFolderView::endSearchView() {
    if (!m_nav->isSearchShown())
        return;
    m_nav->endSearch();
    m_window->pathBar()->setSearch(QString());
    m_window->filterField()->clear();
    m_window->setFilterShown(false);
    m_window->model()->setFilter(QString());
    m_window->table()->setColumnHidden(WFColumnFolder, true);
    m_window->table()->refitColumns();
    // The order by folder means nothing in one folder: back to names.
    if (m_window->model()->sortKey() == QLatin1String("folder"))
        m_window->table()->horizontalHeader()->setSortIndicator(WFColumnName, Qt::AscendingOrder);
}

void WFFolderView::leaveFilter() {
    const bool searching = m_nav->isSearching();
    const bool searched = m_nav->leaveSearch();
    if (searching) {
        m_worker->stopSearch();
        listingEnded();
        m_status->setBusy(false);
    }
    m_window->filterField()->clear();
    m_window->setFilterShown(false);
    m_window->model()->setFilter(QString());
    m_window->shownView()->setFocus();
    const bool connected = m_session->isConnected();
    if (searched && connected)
        m_nav->list(m_nav->folder()); // the folder comes back in place of the matches
    else if (connected && !m_status->isBusy())
        m_status->set(countText());
    updateEmptyState();
    Q_EMIT changed();
}

QString WFFolderView::countText() const {
    const WFTableModel *model = m_window->model();
    const int shown = model->rowCount();
    if (m_nav->isSearchShown()) {
        const QString query = m_nav->query();
        //% "%1 matches for “%2”"
        QString text = shown == 1 ? WFText("search.count.one").arg(query)
                                  : WFText("search.count").arg(WFNumberText(shown), query);
        if (m_nav->searchMore())
            //% "(the first %1 only)"
            text += QLatin1Char(' ') + WFText("search.more").arg(WFNumberText(model->totalCount()));
        return text;
    }
    if (model->filtering())
        //% "%1 of %2 items"
        return WFText("status.filtered")
            .arg(WFNumberText(shown), WFNumberText(model->totalCount()));
    return WFCountText(QStringLiteral("status.count"), shown);
}

// --- Deleted items -----------------------------------------------------------

void WFFolderView::setShowDeleted(bool show) {
    if (show == m_showDeleted)
        return;
    m_showDeleted = show;
    m_window->model()->setKeepDeleted(show);
    if (!m_session->isConnected() || m_nav->isSearchShown())
        return;
    if (!show && m_deletedFolder)
        m_nav->go(m_liveFolder);
    else
        m_nav->reload();
}

void WFFolderView::setDeletedFolderShown(bool shown, const QString &liveFolder) {
    m_deletedFolder = shown;
    m_liveFolder = shown ? liveFolder : QString();
    // Like matches, the deleted files of a folder that is gone are in the
    // folders below it.
    WFTableView *table = m_window->table();
    if (table->isColumnHidden(WFColumnFolder) == shown) {
        table->setColumnHidden(WFColumnFolder, !shown);
        table->refitColumns();
    }
}

// --- Changes -----------------------------------------------------------------

void WFFolderView::watchShown() {
    if (!m_poller || !m_session->isConnected() || m_nav->isSearchShown())
        return;
    // A folder that is gone has nothing to watch.
    if (m_deletedFolder)
        m_poller->stop();
    else
        m_poller->watch(m_nav->folder());
}

void WFFolderView::folderChanged(const WFFolderChanges &changes) {
    if (changes.path != m_nav->folder() || !m_session->isConnected() || m_nav->isSearchShown() ||
        m_deletedFolder)
        return;
    if (m_waitingIn != changes.path) {
        m_waiting.clear();
        m_waitingRelist = false;
    }
    m_waitingIn = changes.path;
    m_waiting += changes.entries;
    m_waitingRelist = m_waitingRelist || changes.relist;
    applyWaitingChanges();
}

void WFFolderView::applyWaitingChanges() {
    if (m_waiting.isEmpty() && !m_waitingRelist)
        return;
    if (m_waitingIn != m_nav->folder() || !m_session->isConnected() || m_nav->isSearchShown()) {
        m_waiting.clear();
        m_waitingRelist = false;
        return;
    }
    // Whatever the user is doing goes first: a name being typed, a question,
    // a command or a listing; the changes are applied when it is over. They
    // are the feed's in its order, so those that come later (and a listing
    // in between) only bring the rows closer to the folder as it is.
    if (m_window->editing() || m_status->isBusy() || (m_userBusy && m_userBusy()) ||
        m_nav->isSearching()) {
        m_liveTimer->start();
        return;
    }
    if (m_waitingRelist) {
        m_waiting.clear();
        m_waitingRelist = false;
        relist();
        return;
    }
    const WFEntryList changes = m_waiting;
    m_waiting.clear();
    m_window->model()->applyChanges(changes);
    m_status->showCount(countText(), true);
    updateEmptyState();
    Q_EMIT changed();
}

QStringList WFFolderView::changeRows(const WFEntryList &changes) {
    const QStringList touched = m_window->model()->applyChanges(changes);
    updateEmptyState();
    return touched;
}

void WFFolderView::removeRows(const QStringList &keys) {
    m_window->model()->removeKeys(keys);
    updateEmptyState();
}

void WFFolderView::selectKeys(const QStringList &keys) {
    const QList<int> rows = m_window->model()->rowsOfKeys(keys);
    if (rows.isEmpty())
        return;
    m_window->table()->selectRows(rows);
    m_window->table()->revealSelection();
    m_window->shownView()->scrollTo(m_window->model()->index(rows.first(), WFColumnName));
}

void WFFolderView::clearSelection() {
    m_window->table()->clearSelection();
}

void WFFolderView::commandStarted() {
    if (!m_session->isConnected() || m_status->isBusy() || (m_userBusy && m_userBusy()) ||
        m_nav->isListing() || m_nav->isSearching())
        return;
    m_status->setOutcome(QString());
    m_status->showCount(countText());
}

void WFFolderView::showOutcome(const QString &text) {
    m_status->setOutcome(text);
    m_status->showCount(countText());
    updateEmptyState();
}

// --- Session and the empty table ---------------------------------------------

void WFFolderView::connectedChanged(bool connected) {
    if (!connected) {
        // A listing still on its way is dropped when it arrives.
        listingEnded();
        m_quiet = false;
        m_waiting.clear();
        m_waitingRelist = false;
        endSearchView();
        m_nav->reset();
        m_window->filterField()->clear();
        m_window->setFilterShown(false);
        m_window->model()->setEntries({});
        setDeletedFolderShown(false, QString());
        m_window->pathBar()->setPath(QString(QLatin1String("")));
        if (m_poller)
            m_poller->stop();
    }
    m_window->pathBar()->setConnected(connected);
    updateEmptyState();
}

void WFFolderView::updateEmptyState() {
    WFTableView *table = m_window->table();
    const WFTableModel *model = m_window->model();
    const bool connected = m_session->isConnected();
    if (connected && (m_nav->isListing() || m_nav->isSearching()) && model->rowCount() == 0) {
        table->setEmptyState(QString()); // not known yet
    } else if (!connected) {
        const bool busy = m_status->isBusy();
        //% "Not connected to Dropbox."
        table->setEmptyState(busy ? QString() : WFText("empty.disconnected"),
                             //% "Connect…"
                             busy ? QString() : WFText("empty.connect"));
    } else if (m_nav->isSearchShown()) {
        //% "Nothing in your Dropbox matches “%1”."
        table->setEmptyState(WFText("empty.search").arg(m_nav->query()));
    } else if (model->filtering()) {
        //% "No item in this folder matches “%1”."
        table->setEmptyState(WFText("empty.filter").arg(model->filter()));
    } else if (m_deletedFolder) {
        //% "No deleted file of this folder is kept."
        table->setEmptyState(WFText("empty.deletedfolder"));
    } else {
        //% "This folder is empty. Drop files here to upload them."
        table->setEmptyState(WFText("empty.folder"));
    }
}
