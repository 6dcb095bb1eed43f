#include "ui/WFMoves.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFDragOut.h"
#include "ui/WFFolderView.h"
#include "ui/WFSession.h"
#include "ui/WFSheets.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTransfersPresenter.h"
#include "ui/WFWindow.h"
#include "ui/WFWindowContext.h"
#include "worker/WFNavigation.h"

#include <QMimeData>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

WFMoves::WFMoves(const WFWindowContext &context, QObject *parent)
    : QObject(parent), m_ctx(context) {
    m_relocation = std::make_unique<WFRelocation>(static_cast<WFRelocationDelegate *>(this),
                                                  m_ctx.worker.get(), m_ctx.window());
    QWidget *window = m_ctx.window();
    m_relocation->setAttentionRequester([window] { WFDesktop().requestAttention(window); });
    // A copy beside its item leaves out the names the rows show there.
    m_relocation->setTakenNames([this](const QString &folder) {
        QStringList names;
        const WFTableModel *model = m_ctx.widgets->model();
        if (m_ctx.navigation->isSearchShown() ||
            WFFoldedPath(folder) != WFFoldedPath(m_ctx.navigation->folder()))
            return names;
        for (const WFEntry &e : model->allEntries())
            names.append(e.name());
        return names;
    });
}

WFMoves::~WFMoves() = default;

void WFMoves::stop() {
    m_stopPressed = true;
    m_relocation->cancel();
    m_ctx.changed();
}

// --- Clipboard ---------------------------------------------------------------

void WFMoves::cut(const WFEntryList &items) {
    m_clipboard = items;
    m_cut = true;
    //% "%1 items to move: paste them into another folder"
    m_ctx.status->set(WFCountText(QStringLiteral("clipboard.cut"), int(m_clipboard.size())));
    m_ctx.changed();
}

void WFMoves::copy(const WFEntryList &items) {
    m_clipboard = items;
    m_cut = false;
    //% "%1 items to copy: paste them into a folder"
    m_ctx.status->set(WFCountText(QStringLiteral("clipboard.copy"), int(m_clipboard.size())));
    m_ctx.changed();
}

void WFMoves::paste() {
    const WFEntryList items = m_clipboard;
    const bool copy = !m_cut;
    // Moved items are no longer where the clipboard says they are.
    if (m_cut)
        m_clipboard.clear();
    start(items, m_ctx.navigation->folder(), copy);
}

// --- Moves and copies --------------------------------------------------------

void WFMoves::start(const WFEntryList &items, const QString &folder, bool copy) {
    if (!m_ctx.session->isConnected() || m_ctx.running() || items.isEmpty())
        return;
    m_stopPressed = false;
    m_relocation->begin(items, folder, copy);
    m_ctx.changed(); // the batch is active only now
}

void WFMoves::relocationStatus(const QString &status, double fraction) {
    m_ctx.status->set(status);
    m_ctx.status->showProgress(fraction);
}

void WFMoves::relocationFinished(bool copy, const WFEntryList &sources, const WFEntryList &arrived,
                                 bool cancelled, const QStringList &failures, bool refused) {
    const QString target = m_relocation->target();
    //% "%1 items copied"
    const QString text = WFOutcomeText(WFCountText(copy ? QStringLiteral("relocate.copied")
                                                        //% "%1 items moved"
                                                        : QStringLiteral("relocate.moved"),
                                                   int(arrived.size())),
                                       cancelled);
    m_ctx.changed();
    if (refused) {
        m_ctx.session->disconnect();
        m_ctx.status->set(text);
    } else {
        WFFolderView *folder = m_ctx.folder.get();
        if (!copy) {
            // An item moved away leaves its row; one that was there already
            // keeps it.
            QStringList gone;
            for (qsizetype i = 0; i < sources.size(); ++i)
                if (WFRowKey(sources.at(i)) != WFRowKey(arrived.at(i)))
                    gone.append(WFRowKey(sources.at(i)));
            folder->removeRows(gone);
        }
        // What arrived in the folder shown is a row there, and selected.
        folder->changeRows(arrived);
        if (!m_ctx.navigation->isSearchShown() && target == m_ctx.navigation->folder()) {
            QStringList keys;
            for (const WFEntry &e : arrived)
                keys.append(WFRowKey(e));
            folder->selectKeys(keys);
        }
        folder->showOutcome(text);
        if (copy && !arrived.isEmpty())
            m_ctx.session->refreshAccount();
    }
    //% "Some items were not moved or copied"
    m_ctx.sheets->showFailures(failures, WFText("relocate.failed"));
}

// --- Drags of rows -----------------------------------------------------------

bool WFMoves::mayDrag() const {
    return m_ctx.session->isConnected() && !m_ctx.status->isBusy() && !m_ctx.running() &&
           !m_ctx.sheets->attached();
}

QMimeData *WFMoves::writeRows(const QList<int> &rows) {
    if (!mayDrag())
        return nullptr;
    const WFEntryList items = m_ctx.folder->entriesAtRows(rows);
    if (items.isEmpty())
        return nullptr;
    // Inside the window the drag moves the items; the data carries only a
    // token for them (see validateRowDrop).
    m_dragToken = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    m_dragEntries = items;
    // Out of the window the selection is downloaded whole where it is
    // dropped, folders with everything in them, as Download does.
    WFTransfersPresenter *transfers = m_ctx.transfers.get();
    WFStatusLine *status = m_ctx.status.get();
    auto promise = std::make_shared<WFDragPromise>(
        [this, transfers, items](const QString &folder) {
            // The drag (and the file manager's call) must finish before
            // sheets or progress appear.
            QTimer::singleShot(
                0, this, [transfers, items, folder] { transfers->startDownload(items, folder); });
        },
        [this, status](const QString &) {
            QTimer::singleShot(0, this, [status] {
                //% "Not downloaded: items can only be dropped into a folder on this computer."
                status->set(WFText("drop.notlocal"), true);
            });
        });
    // One drag's object at a time: a new drag retires the previous one.
    delete m_extractor.data();
    auto *ark = new WFArkExtractor(promise, this);
    if (!ark->registerOnBus()) {
        delete ark;
        ark = nullptr;
    }
    m_extractor = ark;
    const bool xds = WFXdsAvailable();
    if (xds) {
        // Runs inside the drag's own event loop, once Qt has asked for the
        // drag selection. A drag nobody can read must not end in silence.
        const QString hint = items.first().name();
        QTimer::singleShot(0, this, [status, hint] {
            //% "The window system refused the drag; use Download instead."
            if (!WFXdsBeginDrag(hint))
                status->set(WFText("drag.refused"), true);
        });
    }
    auto *data = new WFPromiseMimeData(promise, ark, xds, [] { return WFXdsReadProperty(); });
    data->setData(WFRowDragMime, m_dragToken);
    return data;
}

WFEntryList WFMoves::rowDragEntries(const QMimeData *data) const {
    // Only the drag this window started names items; anything else offering
    // the type (another program, an older drag) names nothing.
    if (!data || m_dragToken.isEmpty() || data->data(WFRowDragMime) != m_dragToken)
        return {};
    return m_dragEntries;
}

// --- Drops -------------------------------------------------------------------

QString WFMoves::validateDrop(int row, bool onRow) const {
    const WFEntry *e = onRow ? m_ctx.widgets->model()->entry(row) : nullptr;
    if (m_ctx.navigation->isSearchShown()) {
        // Among matches only a folder row names a folder to upload into.
        return mayDrag() && e && e->isFolder() ? e->path() : QString();
    }
    if (!m_ctx.allowed(WFAction::UploadFiles))
        return QString();
    if (e && e->isFolder())
        return e->path();
    // Between rows, on a file row or on the empty area: the folder shown.
    const QString shown = m_ctx.navigation->folder();
    return shown.isNull() ? QString(QLatin1String("")) : shown;
}

bool WFMoves::acceptDrop(const QMimeData *data, int row, bool onRow) {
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
    m_ctx.transfers->startUpload(paths, folder);
    return true;
}

bool WFMoves::validateRowDrop(const QMimeData *data, int row, bool onRow) const {
    if (!mayDrag())
        return false;
    const WFEntry *e = onRow ? m_ctx.widgets->model()->entry(row) : nullptr;
    // Only a folder row is somewhere else to go; the items are in the folder
    // shown already.
    return e && e->isFolder() && !rowDragEntries(data).isEmpty();
}

bool WFMoves::acceptRowDrop(const QMimeData *data, int row, bool onRow) {
    if (!validateRowDrop(data, row, onRow))
        return false;
    const QString folder = m_ctx.widgets->model()->entry(row)->path();
    const WFEntryList items = rowDragEntries(data);
    // After the drag's own event loop, so that no question opens inside it.
    QMetaObject::invokeMethod(
        this, [this, items, folder] { start(items, folder, false); }, Qt::QueuedConnection);
    return true;
}

void WFMoves::dropOnPath(const QString &path, const QMimeData *data) {
    const WFEntryList items = rowDragEntries(data);
    if (items.isEmpty() || !mayDrag())
        return;
    // The segment of the folder shown: the rows are there already.
    if (path == m_ctx.navigation->folder() && !m_ctx.navigation->isSearchShown())
        return;
    QMetaObject::invokeMethod(
        this, [this, items, path] { start(items, path, false); }, Qt::QueuedConnection);
}
