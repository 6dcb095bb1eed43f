/*
 * Shows a file's earlier versions in a table and lets the user open, download or restore the
 * selected one. A listing answer goes through show(), which replaces m_list and rebuilds the table
 * together, because a row's index is what leads back to its revision. Opening and downloading
 * first turn the revision into an entry addressed by its revision id, while restoring sends the
 * file's own path with that id. m_fetch and m_restoring mark work under way; they gate the buttons
 * and are tested again in the handlers. A successful restore ends in a new listing, whose status
 * text starts with the note handed to listNow().
 */
#include "ui/WFVersionsTab.h"

#include "model/WFText.h"
#include "ui/WFChooser.h"
#include "ui/WFFolderView.h"
#include "ui/WFOpenRun.h"
#include "ui/WFSheets.h"
#include "ui/WFTransfer.h"
#include "worker/WFSettings.h"
#include "worker/WFTransferLanes.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum VersionColumn { ColSaved = 0, ColSize, ColNote };

QString savedText(const WFEntry &revision) {
    if (!revision.hasModified())
        return QStringLiteral("--");
    return WFDateTimeText(revision.modified());
}

// The name gets joined to a folder path, so a "/" or ".." would lead to a place other than a file
// in that folder. An empty name or "." would mean the folder itself.
bool usableLocalName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

// A path in `folder` for `name` that nothing holds yet: the name, else
// "name (2).ext" and on. The download still refuses to put the file over
// anything that appears meanwhile.
QString freePath(const QString &folder, const QString &name) {
    const QDir dir(folder);
    // exists() follows symbolic links and is false for one whose target is gone, so isSymLink() is
    // asked too; otherwise the path of a dangling link would count as free.
    const auto taken = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    if (!taken(dir.filePath(name)))
        return dir.filePath(name);
    // Only the last dot splits the name: "a.tar.gz" gives "a.tar" and ".gz", so the second
    // candidate is "a.tar (2).gz". A dot at position 0 starts a hidden file's name, not an
    // extension: ".profile" becomes ".profile (2)".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext));
        if (!taken(path))
            return path;
    }
}

} // namespace

WFEntry WFRevisionEntry(const WFEntry &revision) {
    if (!usableLocalName(revision.name()) || revision.rev().isEmpty())
        return WFEntry();
    // constData() points into these arrays, so they are named locals that live until fromRecord()
    // has read the record; temporaries would be gone by then.
    const QByteArray name = revision.name().toUtf8();
    const QByteArray path = QByteArrayLiteral("rev:") + revision.rev().toUtf8();
    const QByteArray rev = revision.rev().toUtf8();
    WFEntryRecord record;
    record.name = name.constData();
    record.pathDisplay = path.constData();
    record.rev = rev.constData();
    record.size = revision.size();
    return WFEntry::fromRecord(record);
}

WFVersionsTab::WFVersionsTab(const WFEntry &entry, const WFPropertiesParts &parts,
                             WFPropertiesWindow *window)
    : QWidget(window), m_parts(parts), m_path(entry.path()), m_window(window),
      m_table(new QTreeWidget(this)) {
    m_table->setObjectName(QStringLiteral("versionsTable"));
    //% "Versions of the file"
    m_table->setAccessibleName(WFText("a11y.versions"));
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    //% "Saved"
    m_table->setHeaderLabels({WFText("versions.col.saved"), WFText("col.size"), QString()});
    m_table->header()->setSectionResizeMode(ColSaved, QHeaderView::Stretch);
    connect(m_table, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // Activating a row does not pass through the Open button, so its disabled state does not hold
    // this path back; openVersion() makes the same checks itself.
    connect(m_table, &QTreeWidget::itemActivated, this, [this] { openVersion(); });
    //% "&Open"
    m_open = WFTabButton(this, "versionOpen", "versions.open");
    //% "&Download…"
    m_download = WFTabButton(this, "versionDownload", "versions.download");
    //% "&Restore…"
    m_restore = WFTabButton(this, "versionRestore", "versions.restore");
    m_stop = WFTabButton(this, "versionStop", "button.stop");
    m_stop->hide();
    connect(m_open, &QPushButton::clicked, this, [this] { openVersion(); });
    connect(m_download, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(m_restore, &QPushButton::clicked, this, [this] { askRestore(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { stopDownload(); });
    auto *row = new QHBoxLayout;
    row->addWidget(m_open);
    row->addWidget(m_download);
    row->addWidget(m_restore);
    row->addStretch(1);
    row->addWidget(m_stop);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(row);
    // Comes last because it touches all four buttons. With no row selected yet, Open, Download and
    // Restore start disabled.
    updateButtons();
}

WFVersionsTab::~WFVersionsTab() {
    // The window closed: its download ends, and its answer finds nobody.
    stopDownload();
}

void WFVersionsTab::load() {
    // m_asked stays set after a failed listing as well, so looking at the tab again does not ask
    // again.
    if (!m_asked)
        listNow();
}

void WFVersionsTab::listNow(const QString &note) {
    m_asked = true;
    // Kept in a member because the answer comes later, in show(). A call without a note clears one
    // left from before.
    m_note = note;
    //% "Asking the service for the versions…"
    m_window->setStatus(WFText("versions.loading"));
    m_parts.worker->listRevisions(m_path, this, [this](const WFRevisionList &l) { show(l); });
}

void WFVersionsTab::show(const WFRevisionList &list) {
    m_asked = true;
    // A note such as the one about a finished restore must not lead the count of some later
    // listing, so a failure drops it.
    if (list.failure)
        m_note.clear();
    m_list = list;
    m_table->clear();
    if (list.failure) {
        m_window->showFailure(*list.failure);
        updateButtons();
        return;
    }
    // Rows are appended in list order and the table is not sorted, so row i stands for revision i;
    // chosen() depends on this.
    for (qsizetype i = 0; i < list.revisions.size(); ++i) {
        const WFEntry &r = list.revisions.at(i);
        auto *item = new QTreeWidgetItem(m_table);
        item->setText(ColSaved, savedText(r));
        item->setText(ColSize, WFSizeText(r.size()));
        item->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
        if (i == 0 && !list.deleted)
            //% "Current"
            item->setText(ColNote, WFText("versions.current"));
    }
    //% "%1 versions"
    QString text = WFCountText(QStringLiteral("versions.count"), int(list.revisions.size()));
    if (list.more)
        text += QLatin1Char(' ') + WFText("search.more").arg(list.revisions.size());
    if (list.deleted)
        //% "The file is deleted; the newest version is the one it had last."
        text += QLatin1Char(' ') + WFText("versions.deleted");
    if (!m_note.isEmpty())
        text = m_note + QLatin1Char(' ') + text;
    m_note.clear();
    m_window->setStatus(text);
    // Making the first row current also selects it, so the buttons have a version to act on. An
    // empty list leaves nothing selected, and the call below then turns them off.
    if (m_table->topLevelItemCount() > 0)
        m_table->setCurrentItem(m_table->topLevelItem(0));
    updateButtons();
}

// The pointer leads into m_list and holds only until show() replaces the list. Callers that wait
// for a dialog or an answer copy the entry first.
const WFEntry *WFVersionsTab::chosen() const {
    const QList<QTreeWidgetItem *> items = m_table->selectedItems();
    if (items.size() != 1)
        return nullptr;
    const int row = m_table->indexOfTopLevelItem(items.first());
    return row >= 0 && row < m_list.revisions.size() ? &m_list.revisions.at(row) : nullptr;
}

void WFVersionsTab::updateButtons() {
    const WFEntry *r = chosen();
    // A restore and a download exclude each other, and either one blocks opening too.
    const bool busy = m_restoring || m_fetch != 0;
    m_open->setEnabled(r && !busy);
    m_download->setEnabled(r && !busy);
    // The file is its newest version already, unless it is deleted.
    const bool current = r && r == &m_list.revisions.first() && !m_list.deleted;
    m_restore->setEnabled(r && !busy && !current);
    m_stop->setVisible(m_fetch != 0);
}

void WFVersionsTab::openVersion() {
    const WFEntry *r = chosen();
    if (!r || m_restoring || m_fetch)
        return;
    const WFEntry version = WFRevisionEntry(*r);
    if (version.name().isEmpty()) {
        m_window->setStatus(WFText("transfer.badname"), true);
        return;
    }
    // A windowFree that was not set counts as a free window.
    if (m_parts.windowFree && !m_parts.windowFree()) {
        //% "Wait until the window is done with what it does."
        m_window->setStatus(WFText("versions.windowbusy"), true);
        return;
    }
    // As Open opens a file: the window shows the progress, Stop ends it.
    m_parts.open->open(version);
}

void WFVersionsTab::chooseFolder() {
    const WFEntry *r = chosen();
    if (!r || m_fetch)
        return;
    // The folder is chosen later, when the selection or m_list may have changed; the copy keeps
    // the version that was selected when the button was pressed.
    const WFEntry revision = *r;
    QFileDialog *dialog = WFNewChooser(m_window, QStringLiteral("versionDownloadPanel"), true,
                                       WFText("download.save"), WFText("download.where"),
                                       m_parts.settings->downloadFolder());
    connect(dialog, &QFileDialog::fileSelected, this, [this, revision](const QString &folder) {
        if (folder.isEmpty())
            return;
        // Stored before the download starts, so the next chooser opens in this folder even if the
        // download fails.
        m_parts.settings->setDownloadFolder(folder);
        download(revision, folder);
    });
    dialog->open();
}

void WFVersionsTab::download(const WFEntry &revision, const QString &folder) {
    const WFEntry version = WFRevisionEntry(revision);
    if (version.name().isEmpty()) {
        m_window->setStatus(WFText("transfer.badname"), true);
        return;
    }
    //% "Downloading the version from %1…"
    const QString progress = WFText("versions.downloading").arg(savedText(revision));
    m_window->setStatus(progress);
    // The queue holds these callbacks and may call them after the tab is gone, so they go through
    // a guarded pointer instead of a bare this.
    const QPointer<WFVersionsTab> self(this);
    // Through a lane, as every download: browsing goes on beside it.
    m_fetch = m_parts.queue->fetch(
        version, freePath(folder, version.name()),
        [self, revision](const WFDownloadResult &result) {
            if (self)
                self->fetched(revision, result);
        },
        [self, progress](qint64 done, qint64 total) {
            // Without a known total there is no sensible "done of total", and the plain progress
            // text stays.
            if (self && total > 0)
                self->m_window->setStatus(
                    progress + QLatin1String("  ") +
                    WFText("panel.bytes").arg(WFSizeText(double(done)), WFSizeText(double(total))));
        });
    updateButtons();
}

void WFVersionsTab::fetched(const WFEntry &revision, const WFDownloadResult &result) {
    // Cleared before updateButtons(), which reads it to hide Stop and enable the other buttons
    // again.
    m_fetch = 0;
    updateButtons();
    if (result.failure) {
        // A stop the user asked for is reported as a plain status, not as a failure.
        if (result.failure->cancelled())
            m_window->setStatus(WFText("transfer.cancelled"));
        else
            m_window->showFailure(*result.failure);
        return;
    }
    //% "Saved the version from %1 as “%2”."
    m_window->setStatus(WFText("versions.saved")
                            .arg(savedText(revision), QDir::toNativeSeparators(result.localPath)));
}

void WFVersionsTab::stopDownload() {
    // Only asks for the end: m_fetch is left as it is here, and fetched() resets it.
    if (m_fetch)
        m_parts.queue->cancelFetch(m_fetch);
}

void WFVersionsTab::askRestore() {
    const WFEntry *r = chosen();
    if (!r || m_restoring || m_fetch)
        return;
    const WFEntry revision = *r;
    //% "Restore the version of “%1” from %2?"
    const QString text = WFText("versions.restore.title").arg(revision.name(), savedText(revision));
    //% "The file becomes that version again; the version it is now stays among its versions."
    const QString info = WFText("versions.restore.info");
    WFAsk(m_window, QStringLiteral("restoreVersionAlert"), text, info, WFText("button.restore"),
          false, [this, revision](bool confirmed) {
              // Checked again because the question is answered later than the check at the top of
              // askRestore().
              if (!confirmed || m_restoring)
                  return;
              // Set before the request goes out, so the buttons are off while the answer is
              // awaited.
              m_restoring = true;
              updateButtons();
              //% "Restoring the version from %1…"
              m_window->setStatus(WFText("versions.restoring").arg(savedText(revision)));
              m_parts.worker->restoreRevision(
                  m_path, revision.rev(), this,
                  [this](const WFRestoreResult &back) { restoreAnswered(back); });
          });
}

void WFVersionsTab::restoreAnswered(const WFRestoreResult &result) {
    // Reset on failure too, so that the user can try again.
    m_restoring = false;
    updateButtons();
    if (result.failure) {
        m_window->showFailure(*result.failure);
        return;
    }
    // The row of the file in the folder shown, and this window, show the
    // file as it is now; the list has the restored version on top.
    m_parts.folder->changeRows({result.entry});
    // Optional, like windowFree: whoever made the tab may leave it unset.
    if (m_parts.rowsChanged)
        m_parts.rowsChanged();
    Q_EMIT restored(result.entry);
    //% "Restored the version: it is the file's current version now."
    listNow(WFText("versions.restored"));
}
