// WFController: moving around: the history of folders (Back, Forward), the
// path bar (segments and a typed path), the filter and the search of the
// account, live updates of the folder shown, the account line and what the
// table says when it has no rows.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFPathBar.h"
#include "ui/WFTable.h"
#include "ui/WFWindowWidgets.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

namespace {

// Retry interval of a live refresh that found the window busy.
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

// A path as typed: "/" or nothing is the root; doubled and trailing slashes
// are dropped; a leading "Dropbox" (the root segment's name) is allowed.
QString typedPath(QString text) {
    text = text.trimmed();
    const QString root = WFText("pathbar.root");
    if (text == root || text.startsWith(root + QLatin1Char('/')))
        text = text.mid(root.size());
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path(QLatin1String(""));
    for (const QString &part : parts)
        path += QLatin1Char('/') + part;
    return path;
}

} // namespace

void WFController::wireNavigate() {
    connect(m_pathBar, &WFPathBar::pathActivated, this, [this](const QString &path) {
        if (canPerform(WFAction::Refresh))
            navigate(path);
    });
    connect(m_pathBar, &WFPathBar::pathEntered, this,
            [this](const QString &text) { pathEntered(text); });
    connect(m_filterField, &QLineEdit::textEdited, this,
            [this](const QString &text) { filterChanged(text); });
    connect(m_filterField, &QLineEdit::returnPressed, this, [this] { startSearch(); });
    m_filterField->installEventFilter(new WFEscapeFilter([this] { leaveFilter(); }, this));
    m_liveTimer = new QTimer(this);
    m_liveTimer->setSingleShot(true);
    m_liveTimer->setInterval(kLiveRetryMs);
    connect(m_liveTimer, &QTimer::timeout, this, [this] { liveRefresh(); });
}

// --- History ---------------------------------------------------------------

void WFController::navigate(const QString &path) {
    // Arriving in the folder above the one shown selects the one left.
    if (!m_currentPath.isEmpty() && WFParentPath(m_currentPath) == path && !m_searchShown) {
        m_upTo = path;
        m_upFrom = m_currentPath;
    }
    loadPath(path);
}

void WFController::goBack() {
    goToHistory(m_historyIndex - 1);
}

void WFController::goForward() {
    goToHistory(m_historyIndex + 1);
}

void WFController::goToHistory(int index) {
    if (index < 0 || index >= m_history.size())
        return;
    m_historyPending = index;
    navigate(m_history.at(index));
}

void WFController::recordVisit(const QString &listed) {
    const int pending = m_historyPending;
    m_historyPending = -1;
    if (pending >= 0 && pending < m_history.size() && m_history.at(pending) == listed) {
        m_historyIndex = pending;
        return;
    }
    if (m_historyIndex >= 0 && m_history.at(m_historyIndex) == listed)
        return;
    // A new way from here on: what was ahead is forgotten.
    m_history = m_history.mid(0, m_historyIndex + 1);
    m_history.append(listed);
    m_historyIndex = int(m_history.size()) - 1;
}

// --- Path bar --------------------------------------------------------------

void WFController::editPath() {
    m_pathBar->beginEditing();
}

void WFController::pathEntered(const QString &text) {
    m_table->setFocus();
    if (!canPerform(WFAction::Refresh))
        return;
    const QString path = typedPath(text);
    m_typedPath = path;
    navigate(path);
}

// --- Filter and search -----------------------------------------------------

void WFController::showFilter() {
    setFilterShown(true);
    m_filterField->setFocus(Qt::ShortcutFocusReason);
    m_filterField->selectAll();
}

void WFController::filterChanged(const QString &text) {
    m_model->setFilter(text);
    if (!m_loading && !m_searching)
        setStatus(countText(), false);
    updateEmptyState();
    scheduleValidation();
}

void WFController::startSearch() {
    const QString query = m_filterField->text().trimmed();
    if (query.isEmpty() || !canPerform(WFAction::Refresh))
        return;
    m_searchQuery = query;
    m_searching = true;
    m_listing = false;
    m_worker->stopListing();
    setLoading(true);
    //% "Searching your Dropbox for “%1”…"
    setStatus(WFText("search.progress").arg(query), false);
    m_worker->search(query, QString(QLatin1String("")));
    m_listStopTimer->start();
}

void WFController::workerDidSearch(const WFSearchResult &result) {
    if (!m_searching || !m_connected)
        return;
    m_searching = false;
    listingEnded();
    setLoading(false);
    if (result.failure) {
        m_resultText = QString();
        if (result.failure->refusedCredentials())
            setConnected(false);
        setStatus(result.failure->text, true);
        return;
    }
    const bool again = m_searchShown;
    const WFItemSelection kept = again ? m_table->itemSelection() : WFItemSelection();
    m_searchShown = true;
    m_searchMore = result.more;
    m_table->setColumnHidden(WFColumnFolder, false);
    m_table->refitColumns();
    // The matches as the service found them; typing narrows them further.
    m_model->setFilter(QString());
    m_model->setEntries(result.entries);
    if (again) {
        m_table->restoreItemSelection(kept);
    } else {
        m_table->clearSelection();
        m_table->scrollToTop();
    }
    selectWantedKeys();
    QString status = countText();
    if (!m_resultText.isNull()) {
        status = QStringLiteral("%1  /  %2").arg(m_resultText, status);
        m_resultText = QString();
    }
    setStatus(status, false);
    updateEmptyState();
    scheduleValidation();
}

void WFController::endSearchView() {
    if (!m_searchShown)
        return;
    m_searchShown = false;
    m_searchQuery.clear();
    m_filterField->clear();
    setFilterShown(false);
    m_model->setFilter(QString());
    m_table->setColumnHidden(WFColumnFolder, true);
    m_table->refitColumns();
    // The order by folder means nothing in one folder: back to names.
    if (m_model->sortKey() == QLatin1String("folder"))
        m_table->horizontalHeader()->setSortIndicator(WFColumnName, Qt::AscendingOrder);
}

void WFController::leaveFilter() {
    const bool searched = m_searchShown || m_searching;
    if (m_searching) {
        m_worker->stopSearch();
        m_searching = false;
        listingEnded();
        setLoading(false);
    }
    m_filterField->clear();
    setFilterShown(false);
    m_model->setFilter(QString());
    m_table->setFocus();
    if (searched && m_connected)
        loadPath(m_currentPath); // the folder comes back in place of the matches
    else if (m_connected && !m_loading)
        setStatus(countText(), false);
    updateEmptyState();
    scheduleValidation();
}

void WFController::openMatch(const WFEntry &match) {
    // A match opens where it is, selected there.
    const QString folder = WFParentPath(match.path());
    m_selectKeys = {WFEntryKey(match)};
    m_selectIn = folder;
    loadPath(folder);
}

QString WFController::countText() const {
    const int shown = m_model->rowCount();
    if (m_searchShown) {
        //% "%1 matches for “%2”"
        QString text = shown == 1 ? WFText("search.count.one").arg(m_searchQuery)
                                  : WFText("search.count").arg(shown).arg(m_searchQuery);
        if (m_searchMore)
            //% "(the first %1 only)"
            text += QLatin1Char(' ') + WFText("search.more").arg(m_model->totalCount());
        return text;
    }
    if (m_model->filtering())
        //% "%1 of %2 items"
        return WFText("status.filtered").arg(shown).arg(m_model->totalCount());
    return WFCountText(QStringLiteral("status.count"), shown);
}

// --- Live updates ----------------------------------------------------------

void WFController::watchShown() {
    if (m_poller && m_connected && !m_searchShown)
        m_poller->watch(m_currentPath);
}

void WFController::folderChanged(const WFFolderChanges &changes) {
    if (changes.path != m_currentPath || !m_connected || m_searchShown)
        return;
    liveRefresh();
}

void WFController::liveRefresh() {
    if (!m_connected || m_searchShown)
        return;
    // Whatever the user is doing goes first: a name being typed, a question,
    // a command or a listing; the change is picked up when it is over.
    const bool editing = m_table->isEditing();
    if (editing || m_loading || runActive() || sheetAttached() || m_searching) {
        m_liveTimer->start();
        return;
    }
    // Quiet: the rows change in place, the status line keeps its text until
    // they are there, and the view keeps its place.
    startListing(m_currentPath, true);
}

// --- The account line ------------------------------------------------------

void WFController::refreshAccount() {
    if (m_connected)
        m_worker->loadAccount();
}

void WFController::workerDidLoadAccount(const WFAccountResult &result) {
    if (!m_connected)
        return;
    const QString name = result.name;
    const QString email = result.email;
    if (name.isEmpty() && email.isEmpty())
        return; // nothing known: the line keeps what it said
    //% "%1 (%2)"
    QString line = WFText("account.who").arg(name, email);
    if (result.spaceUsed) {
        const double allocated = result.spaceAllocated.value_or(-1);
        QString space = WFSpaceUsageText(*result.spaceUsed, allocated);
        if (result.team)
            //% "%1 (team space)"
            space = WFText("account.team").arg(space);
        //% "%1 · %2"
        line = WFText("account.line").arg(line, space);
    }
    m_accountField->setText(line);
    m_accountField->setToolTip(line);
    layoutStatusRow();
}

// --- The table without rows ------------------------------------------------

void WFController::updateEmptyState() {
    if (m_connected && (m_listing || m_searching) && m_model->rowCount() == 0) {
        m_table->setEmptyState(QString()); // not known yet
    } else if (!m_connected) {
        //% "Not connected to Dropbox."
        m_table->setEmptyState(m_loading ? QString() : WFText("empty.disconnected"),
                               //% "Connect…"
                               m_loading ? QString() : WFText("empty.connect"));
    } else if (m_searchShown) {
        //% "Nothing in your Dropbox matches “%1”."
        m_table->setEmptyState(WFText("empty.search").arg(m_searchQuery));
    } else if (m_model->filtering()) {
        //% "No item in this folder matches “%1”."
        m_table->setEmptyState(WFText("empty.filter").arg(m_model->filter()));
    } else {
        //% "This folder is empty. Drop files here to upload them."
        m_table->setEmptyState(WFText("empty.folder"));
    }
}
