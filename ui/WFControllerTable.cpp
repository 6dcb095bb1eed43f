// WFController: the file table: its rows after a listing and the selection
// that follows its items, opening a folder row, the selection the commands
// read, and drops of local files.
#include "ui/WFController.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

void WFController::wireTable() {
    m_model = new WFTableModel(m_table);
    m_model->setDropTarget(this);
    m_model->setEditTarget(this);
    m_table->setTableModel(m_model);
    // Enabling follows the selection (open, download, delete).
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { scheduleValidation(); });
    connect(m_table, &WFTableView::openRequested, this,
            [this](WFOpenSender sender, int row) { openSelection(sender, row); });
    connect(m_table, &WFTableView::deleteRequested, this,
            [this] { perform(WFAction::DeleteFiles); });
    connect(m_table, &WFTableView::upRequested, this, [this] { perform(WFAction::GoUp); });
    // Escape in the table leaves a filter or a search, as in its field.
    connect(m_table, &WFTableView::escapeRequested, this, [this] {
        if (m_filterField->isVisible() || m_searchShown || m_searching)
            leaveFilter();
    });
    connect(m_table, &WFTableView::emptyButtonClicked, this,
            [this] { perform(WFAction::ToggleConnection); });
    m_table->setDragSource([this](const QList<int> &rows) { return writeRows(rows); });
}

void WFController::showListing(const QString &listed, const WFEntryList &entries, bool sameFolder) {
    // The selection is kept by item, never by row number: after a reload the
    // rows of the same items may have moved, and the next command must act
    // on what the user chose.
    const WFItemSelection kept = sameFolder ? m_table->itemSelection() : WFItemSelection();
    if (!sameFolder && m_model->filtering()) {
        // The filter narrows the folder it was typed in only.
        m_filterField->clear();
        m_model->setFilter(QString());
    }
    m_model->setEntries(entries);
    setCurrentPath(listed);
    if (sameFolder) {
        // A reload for a change made elsewhere leaves the view where it was.
        m_table->restoreItemSelection(kept, m_keepScroll < 0);
        if (m_keepScroll >= 0)
            m_table->verticalScrollBar()->setValue(m_keepScroll);
    } else {
        m_table->clearSelection();
        m_table->scrollToTop();
    }
    m_keepScroll = -1;
    if (!m_upFrom.isNull() && listed == m_upTo)
        m_table->selectKey(m_upFrom);
    m_upFrom = QString();
    if (listed == m_selectIn)
        selectWantedKeys();
    m_selectKeys.clear();
    if (!m_selectName.isNull()) {
        const WFEntryList &rows = m_model->entries();
        for (int r = 0; r < rows.size(); ++r) {
            if (rows.at(r).name() == m_selectName) {
                m_table->selectRows({r});
                m_table->scrollTo(m_model->index(r, WFColumnName));
            }
        }
        m_selectName = QString();
    }
}

void WFController::selectWantedKeys() {
    const QList<int> rows = m_model->rowsOfKeys(m_selectKeys);
    if (!rows.isEmpty()) {
        m_table->selectRows(rows);
        m_table->revealSelection();
    }
    m_selectKeys.clear();
}

void WFController::openSelection(WFOpenSender sender, int clickedRow) {
    if (sender == WFOpenSender::TableClick && clickedRow < 0)
        return;
    if (!m_connected || runActive())
        return;
    const QList<int> rows = m_table->selectedRowNumbers();
    const WFEntry *e = rows.size() == 1 ? m_model->entry(rows.first()) : nullptr;
    if (!e)
        return;
    const WFEntry item = *e;
    if (m_searchShown)
        openMatch(item);
    else if (item.isFolder())
        navigate(item.path());
    else
        openFile(item);
}

WFEntryList WFController::selectedEntries() const {
    return m_table ? entriesAtRows(m_table->selectedRowNumbers()) : WFEntryList();
}

WFEntryList WFController::entriesAtRows(QList<int> rows) const {
    std::sort(rows.begin(), rows.end());
    WFEntryList out;
    for (int r : rows)
        if (const WFEntry *e = m_model->entry(r))
            out.append(*e);
    return out;
}

bool WFController::onlyFilesSelected() const {
    const WFEntryList sel = selectedEntries();
    if (sel.isEmpty())
        return false;
    for (const WFEntry &e : sel)
        if (e.isFolder())
            return false;
    return true;
}

QString WFController::validateDrop(int row, bool onRow) const {
    const WFEntry *e = onRow ? m_model->entry(row) : nullptr;
    if (m_searchShown) {
        // Among matches only a folder row names a folder to upload into.
        const bool idle = !runActive() && m_connected && !m_loading && !sheetAttached();
        return idle && e && e->isFolder() ? e->path() : QString();
    }
    if (!canPerform(WFAction::UploadFiles))
        return QString();
    if (e && e->isFolder())
        return e->path();
    // Between rows, on a file row or on the empty area: the folder shown.
    return m_currentPath.isNull() ? QString(QLatin1String("")) : m_currentPath;
}

bool WFController::acceptDrop(const QMimeData *data, int row, bool onRow) {
    QStringList paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return false;
    const QString folder = validateDrop(row, onRow);
    if (folder.isNull())
        return false;
    // A dropped folder is accepted here and fails on its own in the worker,
    // while the other files go up.
    startUpload(paths, folder);
    return true;
}
