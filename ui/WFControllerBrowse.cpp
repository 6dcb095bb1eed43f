// WFController: the commands that reorganize the account on the service:
// rename in the name cell, cut, copy and paste, rows dropped on a folder row
// or a segment of the path bar, the batches of moves and copies they start,
// and the table's context menu.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFPathBar.h"
#include "ui/WFTable.h"
#include "ui/WFWindowWidgets.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

void WFController::wireBrowse() {
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showContextMenu(pos); });
    // An editor closed without a new name leaves nothing pending; a change
    // seen elsewhere meanwhile waited for it.
    connect(m_table->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { scheduleValidation(); });
    m_pathBar->setDropMimeType(WFRowDragMime);
    connect(m_pathBar, &WFPathBar::dropOnPath, this,
            [this](const QString &path, const QMimeData *data) { dropOnPath(path, data); });
}

void WFController::reloadView() {
    if (m_searchShown && !m_searchQuery.isEmpty()) {
        m_filterField->setText(m_searchQuery);
        startSearch();
        return;
    }
    loadPath(m_currentPath);
}

// --- Rename ----------------------------------------------------------------

void WFController::beginRename() {
    if (!canPerform(WFAction::Rename))
        return;
    const QList<int> rows = m_table->selectedRowNumbers();
    const QModelIndex cell = m_model->index(rows.first(), WFColumnName);
    m_table->setCurrentIndex(cell);
    m_table->scrollTo(cell);
    m_table->setFocus();
    m_table->edit(cell);
}

bool WFController::canRename(const WFEntry &entry) const {
    // The state alone: the selection model asks for the flags while it works
    // out the selection, so the selection cannot be part of the answer.
    Q_UNUSED(entry);
    return !runActive() && m_connected && !m_loading && !sheetAttached();
}

bool WFController::renameEntry(const WFEntry &entry, const QString &typed) {
    if (!canRename(entry))
        return false;
    // Spaces around a typed name are a slip of the keyboard, as for a new
    // folder; the worker refuses what is left if it is no name at all.
    const QString name = typed.trimmed();
    if (name == entry.name())
        return false;
    m_renaming = true;
    m_model->setPendingName(WFEntryKey(entry), name);
    setLoading(true);
    //% "Renaming “%1”…"
    setStatus(WFText("rename.progress").arg(entry.name()), false);
    m_worker->renameEntry(entry.path(), name);
    return true;
}

void WFController::workerDidRename(const WFRenameResult &result) {
    if (!m_renaming)
        return;
    m_renaming = false;
    setLoading(false);
    if (!m_connected)
        return;
    const QString warning = result.warning;
    if (result.failure) {
        m_model->clearPendingNames();
        if (result.failure->refusedCredentials())
            setConnected(false);
        QString text = result.failure->text;
        if (!warning.isEmpty())
            text += QLatin1Char(' ') + warning;
        setStatus(text, true);
        // A case-only rename that failed halfway left the item elsewhere.
        if (!warning.isEmpty() && m_connected)
            reloadView();
        return;
    }
    // The renamed item stays selected under its new name.
    m_selectKeys = {result.entry.name().isEmpty() ? result.from : result.entry.path()};
    m_selectIn = m_currentPath;
    if (!warning.isEmpty())
        setResultText(warning);
    reloadView();
}

// --- Clipboard -------------------------------------------------------------

bool WFController::textFieldFocused() const {
    QWidget *w = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
           qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w);
}

void WFController::editCommand(WFAction action, const char *slot) {
    // In a text field the edit commands edit its text, as everywhere else.
    if (textFieldFocused()) {
        QMetaObject::invokeMethod(QApplication::focusWidget(), slot);
        return;
    }
    perform(action);
}

void WFController::cutSelection() {
    m_clipboard = selectedEntries();
    m_clipboardCut = true;
    //% "%1 items to move: paste them into another folder"
    setStatus(WFCountText(QStringLiteral("clipboard.cut"), int(m_clipboard.size())), false);
    scheduleValidation();
}

void WFController::copySelection() {
    m_clipboard = selectedEntries();
    m_clipboardCut = false;
    //% "%1 items to copy: paste them into a folder"
    setStatus(WFCountText(QStringLiteral("clipboard.copy"), int(m_clipboard.size())), false);
    scheduleValidation();
}

void WFController::paste() {
    if (!canPerform(WFAction::Paste))
        return;
    const WFEntryList items = m_clipboard;
    const bool copy = !m_clipboardCut;
    // Moved items are no longer where the clipboard says they are.
    if (m_clipboardCut)
        m_clipboard.clear();
    startRelocation(items, m_currentPath, copy);
}

// --- Moves and copies ------------------------------------------------------

void WFController::startRelocation(const WFEntryList &items, const QString &folder, bool copy) {
    if (!m_connected || runActive() || items.isEmpty())
        return;
    startRunUI();
    m_relocation->begin(items, folder, copy);
    scheduleValidation(); // the batch is active only now
}

void WFController::relocationStatus(const QString &status, double fraction) {
    showRunStatus(status, fraction);
}

void WFController::workerDidRelocate(const WFRelocationResult &result) {
    m_relocation->workerDidRelocate(result);
}

void WFController::relocationFinished(bool copy, int done, const QStringList &newPaths,
                                      bool cancelled, const QStringList &failures, bool refused) {
    const QString target = m_relocation->target();
    showTransferControls(false);
    //% "%1 items copied"
    const QString text = outcomeText(WFCountText(copy ? QStringLiteral("relocate.copied")
                                                      //% "%1 items moved"
                                                      : QStringLiteral("relocate.moved"),
                                                 done),
                                     cancelled);
    scheduleValidation();
    if (refused) {
        setConnected(false);
        setStatus(text, false);
    } else {
        // What arrived in the folder shown is selected there.
        if (!m_searchShown && target == m_currentPath) {
            m_selectKeys = newPaths;
            m_selectIn = m_currentPath;
        }
        setResultText(text);
        reloadView();
        if (copy && done > 0)
            refreshAccount();
    }
    //% "Some items were not moved or copied"
    showFailures(failures, WFText("relocate.failed"));
}

// --- Rows dropped inside the window ----------------------------------------

WFEntryList WFController::rowDragEntries(const QMimeData *data) const {
    // Only the drag this window started names items; anything else offering
    // the type (another program, an older drag) names nothing.
    if (!data || m_rowDragToken.isEmpty() || data->data(WFRowDragMime) != m_rowDragToken)
        return {};
    return m_rowDragEntries;
}

bool WFController::validateRowDrop(const QMimeData *data, int row, bool onRow) const {
    if (!m_connected || m_loading || runActive() || sheetAttached())
        return false;
    const WFEntry *e = onRow ? m_model->entry(row) : nullptr;
    // Only a folder row is somewhere else to go; the items are in the folder
    // shown already.
    return e && e->isFolder() && !rowDragEntries(data).isEmpty();
}

bool WFController::acceptRowDrop(const QMimeData *data, int row, bool onRow) {
    if (!validateRowDrop(data, row, onRow))
        return false;
    const QString folder = m_model->entry(row)->path();
    const WFEntryList items = rowDragEntries(data);
    // After the drag's own event loop, so that no question opens inside it.
    QMetaObject::invokeMethod(
        this, [this, items, folder] { startRelocation(items, folder, false); },
        Qt::QueuedConnection);
    return true;
}

void WFController::dropOnPath(const QString &path, const QMimeData *data) {
    const WFEntryList items = rowDragEntries(data);
    if (items.isEmpty() || !m_connected || m_loading || runActive() || sheetAttached())
        return;
    // The segment of the folder shown: the rows are there already.
    if (path == m_currentPath && !m_searchShown)
        return;
    QMetaObject::invokeMethod(
        this, [this, items, path] { startRelocation(items, path, false); }, Qt::QueuedConnection);
}

// --- Context menu ----------------------------------------------------------

void WFController::showContextMenu(const QPoint &pos) {
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(m_window);
        m_contextMenu->setObjectName(QStringLiteral("contextMenu"));
        // The menu bar's own items: the same shortcuts, enabled the same way.
        const QList<QList<WFAction>> groups = {
            {WFAction::OpenSelection, WFAction::DownloadFiles, WFAction::Rename},
            {WFAction::Cut, WFAction::Copy, WFAction::Paste},
            {WFAction::DeleteFiles},
            {WFAction::NewFolder, WFAction::Refresh},
        };
        for (const QList<WFAction> &group : groups) {
            if (!m_contextMenu->isEmpty())
                m_contextMenu->addSeparator();
            for (WFAction a : group)
                if (QAction *item = m_menuActions.value(a))
                    m_contextMenu->addAction(item);
        }
    }
    // A click on no row is about the folder shown: nothing stays selected.
    if (!m_table->indexAt(pos).isValid())
        m_table->clearSelection();
    validateMenuItems();
    m_contextMenu->popup(m_table->viewport()->mapToGlobal(pos));
}
