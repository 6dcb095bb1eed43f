/*
 * Turns requests to move into listRequested and searchRequested signals, and settles the state
 * when the answers are reported back. Before asking, a request may leave a wish: an item to
 * select, a typed path or a pending history step. The folder shown and the history change only on
 * a successful answer or a reset, so a failed request leaves the user in place.
 */
#include "worker/WFNavigation.h"

#include "model/WFText.h"

namespace {

// "/a/b" gives "/a"; "/a" and "" both give "", the root, as an empty but not null string.
QString parentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString(QLatin1String("")) : path.left(slash);
}

// Paths as the service compares them: without regard to case, on form C.
bool samePath(const QString &a, const QString &b) {
    return a.normalized(QString::NormalizationForm_C).toCaseFolded() ==
           b.normalized(QString::NormalizationForm_C).toCaseFolded();
}

QString typedPath(QString text) {
    text = text.trimmed();
    const QString root = WFText("pathbar.root");
    // The slash is part of the test so that only a whole segment counts: with the root named
    // "Dropbox", "Dropbox/a//b/" becomes "/a/b", while "Dropbox2" stays a folder, "/Dropbox2".
    if (text == root || text.startsWith(root + QLatin1Char('/')))
        text = text.mid(root.size());
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path(QLatin1String(""));
    for (const QString &part : parts)
        path += QLatin1Char('/') + part;
    return path;
}

} // namespace

WFNavigation::WFNavigation(QObject *parent) : QObject(parent), m_folder(QLatin1String("")) {}

void WFNavigation::list(const QString &path) {
    // Set before the signal, since a directly connected slot may answer within the emit.
    m_listing = true;
    Q_EMIT listRequested(path);
}

void WFNavigation::go(const QString &path) {
    // From "/a/b" to "/a", the wish is to select "/a/b" once "/a" is listed. While matches are
    // shown, the user is not leaving m_folder, so no wish is made.
    if (!m_folder.isEmpty() && !m_searchShown && samePath(parentOf(m_folder), path)) {
        m_selectIn = path;
        m_selectPath = m_folder;
    }
    list(path);
}

void WFNavigation::goTyped(const QString &text) {
    const QString path = typedPath(text);
    // An empty but not null string here means the root was typed; null means nothing was.
    m_typed = path;
    go(path);
}

void WFNavigation::goUp() {
    if (m_folder.isEmpty())
        return;
    go(parentOf(m_folder));
}

void WFNavigation::goBack() {
    goToHistory(m_index - 1);
}

void WFNavigation::goForward() {
    goToHistory(m_index + 1);
}

QStringList WFNavigation::history() const {
    QStringList folders;
    for (const WFVisit &v : m_history)
        folders.append(v.folder);
    return folders;
}

void WFNavigation::goToHistory(int index) {
    // Also stops Back on the first step, Forward on the last, and both while the history is empty,
    // so the callers need no check.
    if (index < 0 || index >= m_history.size())
        return;
    // A copy, because an answer arriving within the signal may change m_history.
    const WFVisit visit = m_history.at(index);
    if (visit.isSearch()) {
        // The matches are asked for again: the account may have changed.
        askSearch(visit.query);
        m_pendingIndex = index;
        return;
    }
    // Only the wish is noted; m_index moves in recordVisit once the listing has arrived.
    m_pendingIndex = index;
    go(visit.folder);
}

void WFNavigation::showMatch(const QString &path) {
    // Calls list rather than go, which could replace this selection with the folder being left.
    m_selectIn = parentOf(path);
    m_selectPath = path;
    list(m_selectIn);
}

void WFNavigation::reload() {
    list(m_folder);
}

QString WFNavigation::listed(const QString &path) {
    m_listing = false;
    m_typed = QString();
    m_folder = path;
    recordVisit({path, QString()});
    // A wish lasts for the next listing only: another folder may have come
    // in between.
    const QString select =
        !m_selectPath.isNull() && samePath(m_selectIn, path) ? m_selectPath : QString();
    m_selectIn = m_selectPath = QString();
    return select;
}

bool WFNavigation::listFailed(const QString &path, const WFFailure &failure) {
    const QString typed = m_typed;
    m_listing = false;
    m_typed = QString();
    m_pendingIndex = -1;
    m_selectIn = m_selectPath = QString();
    // Tested with isNull, as a typed root is an empty string.
    return !typed.isNull() && typed == path && failure.routeError();
}

void WFNavigation::stopped() {
    m_listing = false;
    m_searching = false;
    m_typed = QString();
    m_pendingIndex = -1;
    m_selectIn = m_selectPath = QString();
}

// Takes one of three ways: the awaited step moves m_index and keeps the list, a repeat of the
// current step (a reload) changes nothing, and anything else starts a new branch. With A, B, C and
// m_index 0, visiting D leaves A, D with m_index 1.
void WFNavigation::recordVisit(const WFVisit &visit) {
    const int pending = m_pendingIndex;
    m_pendingIndex = -1;
    if (pending >= 0 && pending < m_history.size() && m_history.at(pending) == visit) {
        m_index = pending;
        return;
    }
    if (m_index >= 0 && m_history.at(m_index) == visit)
        return;
    // A new way from here on: what was ahead is forgotten.
    m_history = m_history.mid(0, m_index + 1);
    m_history.append(visit);
    m_index = int(m_history.size()) - 1;
}

bool WFNavigation::search(const QString &query) {
    const QString q = query.trimmed();
    if (q.isEmpty())
        return false;
    // A new query is not a move in the history, so a Back or Forward still waiting is given up.
    m_pendingIndex = -1;
    askSearch(q);
    return true;
}

void WFNavigation::askSearch(const QString &query) {
    m_query = query;
    m_searching = true;
    // The worker drops the listing in flight; it will not answer.
    m_listing = false;
    Q_EMIT searchRequested(query, QString(QLatin1String("")));
}

bool WFNavigation::searched(const WFSearchResult &result) {
    if (!m_searching)
        return false;
    m_searching = false;
    // A failure adds no step and leaves m_searchShown as it was.
    if (result.failure) {
        m_pendingIndex = -1;
        return true;
    }
    m_searchShown = true;
    m_more = result.more;
    // A search from the history is the step it was, from the folder it was
    // made in: leaving it shows that folder.
    if (m_pendingIndex >= 0 && m_pendingIndex < m_history.size() &&
        m_history.at(m_pendingIndex).query == m_query)
        m_folder = m_history.at(m_pendingIndex).folder;
    // With the folder restored above, this visit equals the pending step, so m_index moves there
    // instead of a step being added.
    recordVisit({m_folder, m_query});
    return true;
}

// m_searchShown stays set until endSearch, so the matches count as shown until the folder replaces
// them; clearing m_searching makes searched turn a late answer away.
bool WFNavigation::leaveSearch() {
    const bool searched = m_searchShown || m_searching;
    m_searching = false;
    m_pendingIndex = -1;
    return searched;
}

// listed does not touch these fields, so the caller must call this when a folder's listing
// replaces the matches.
void WFNavigation::endSearch() {
    m_searchShown = false;
    m_more = false;
    m_query.clear();
}

// Emits nothing: asking for the root's listing again is left to the caller.
void WFNavigation::reset() {
    m_folder = QString(QLatin1String(""));
    m_history.clear();
    m_index = -1;
    m_pendingIndex = -1;
    m_typed = QString();
    m_selectIn = m_selectPath = QString();
    m_listing = false;
    m_searchShown = false;
    m_searching = false;
    m_query.clear();
    m_more = false;
}
