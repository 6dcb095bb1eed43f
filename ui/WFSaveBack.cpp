#include "ui/WFSaveBack.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFOpenCache.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTransfersPresenter.h"
#include "ui/WFWindowContext.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>
#include <utility>

namespace {

// What shows that a copy changed without reading it: its size, modification
// time to the nanosecond and inode (a save by rename makes a new one).
struct Stamp {
    qint64 size = -1; // -1: no regular file there
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    quint64 inode = 0;
    bool operator==(const Stamp &other) const = default;
};

Stamp stampOf(const QString &path) {
    Stamp s;
    struct stat sb;
    // A link put in the copy's place is no copy: nothing is sent for it.
    if (::lstat(QFile::encodeName(path).constData(), &sb) != 0 || !S_ISREG(sb.st_mode))
        return s;
    s.size = sb.st_size;
    s.seconds = sb.st_mtim.tv_sec;
    s.nanoseconds = sb.st_mtim.tv_nsec;
    s.inode = sb.st_ino;
    return s;
}

} // namespace

struct WFSaveBack::Edit {
    QString copy;
    QString slot;
    QString remote;      // the file at the service its saves go to, as the service shows it
    QString remoteLower; // the same as the service folds it
    QString rev;         // the revision the next save replaces
    QString hash;        // the content hash of that revision
    Stamp stamp;         // the copy when it last held those bytes, as far as known
    Stamp sending;       // the copy when its upload was queued
    std::unique_ptr<QTimer> quiet;
    QPointer<WFCopyCheck> check;
    WFTransferId row = 0;   // the upload of the last save back
    bool uploading = false; // that upload runs
    bool failed = false;    // it failed or was stopped, and none succeeded since
    bool again = false;     // changed while it ran: looked at again when it ends

    QString name() const { return remote.section(QLatin1Char('/'), -1); }
    bool unsent() const { return quiet->isActive() || check || uploading || failed; }
};

WFSaveBack::WFSaveBack(const WFWindowContext &context, const QString &folder, int quietMs,
                       QObject *parent)
    : QObject(parent), m_ctx(context), m_copies(folder), m_watcher(new QFileSystemWatcher(this)),
      m_quietMs(quietMs) {
    const auto touched = [this](const QString &path) {
        if (Edit *edit = editOf(path))
            noticed(*edit);
    };
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, touched);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, touched);
}

WFSaveBack::~WFSaveBack() {
    forget();
}

WFSaveBack::Edit *WFSaveBack::editOf(const QString &watchedPath) const {
    for (const auto &edit : m_edits)
        if (edit->copy == watchedPath || edit->slot == watchedPath)
            return edit.get();
    return nullptr;
}

WFSaveBack::Edit *WFSaveBack::editOfRow(WFTransferId row) const {
    for (const auto &edit : m_edits)
        if (row != 0 && edit->row == row)
            return edit.get();
    return nullptr;
}

QString WFSaveBack::copyOf(const QString &pathLower) const {
    for (const auto &edit : m_edits)
        if (edit->remoteLower == pathLower)
            return edit->copy;
    return QString();
}

void WFSaveBack::add(const WFEntry &entry, const QString &rev, const QString &slot,
                     const QString &copy, const QString &contentHash) {
    auto edit = std::make_unique<Edit>();
    edit->copy = copy;
    edit->slot = slot;
    edit->remote = entry.path();
    edit->remoteLower = entry.pathLower();
    edit->rev = rev;
    edit->hash = contentHash;
    edit->stamp = stampOf(copy);
    edit->quiet = std::make_unique<QTimer>();
    edit->quiet->setSingleShot(true);
    edit->quiet->setInterval(m_quietMs);
    Edit *raw = edit.get();
    connect(edit->quiet.get(), &QTimer::timeout, this, [this, raw] { examine(*raw); });
    m_edits.push_back(std::move(edit));
    m_watcher->addPath(slot);
    m_watcher->addPath(copy);
}

QStringList WFSaveBack::unsent() const {
    QStringList names;
    for (const auto &edit : m_edits)
        if (edit->unsent())
            names.append(edit->name());
    return names;
}

void WFSaveBack::noticed(Edit &edit) {
    // A save that renamed a new file over the copy ended the watch of the
    // old one; the folder's watch saw it, and the new file is watched now.
    if (!m_watcher->files().contains(edit.copy) && QFileInfo::exists(edit.copy))
        m_watcher->addPath(edit.copy);
    // The folder changes too when an editor keeps files of its own beside
    // the copy: nothing to do while the copy is as it was.
    if (stampOf(edit.copy) == edit.stamp && !edit.quiet->isActive() && !edit.check)
        return;
    if (edit.check) {
        edit.check->cancel();
        edit.check = nullptr;
    }
    // Each change starts the quiet period again: the writes of one save
    // count once, when they are over.
    edit.quiet->start();
}

void WFSaveBack::examine(Edit &edit) {
    if (edit.uploading) {
        edit.again = true;
        return;
    }
    const Stamp now = stampOf(edit.copy);
    // Gone (perhaps for a moment, in a save by rename: the folder's watch
    // tells when it is back), or as it was: nothing to send.
    if (now.size < 0 || (now == edit.stamp && !edit.failed)) {
        settle();
        return;
    }
    Edit *raw = &edit;
    edit.check = new WFCopyCheck(
        edit.copy, edit.hash, nullptr,
        [this, raw, now](bool same) {
            raw->check = nullptr;
            if (!same) {
                raw->sending = now;
                send(*raw);
                return;
            }
            // Touched, or saved with the bytes the service holds already.
            raw->stamp = now;
            raw->failed = false;
            settle();
        },
        this);
}

void WFSaveBack::send(Edit &edit) {
    edit.uploading = true;
    WFTransfersPresenter *transfers = m_ctx.transfers.get();
    const WFTransferRecord *row =
        edit.row ? transfers->queue()->queue()->rows()->byId(edit.row) : nullptr;
    if (row && !WFTransferRecord::isFinished(row->state)) {
        // Sent again from the panel meanwhile: its end decides what is left.
        edit.again = true;
    } else if (row && WFTransferRecord::canRetry(row->state)) {
        // A failed or stopped save back goes again in its own row, with the
        // revision and path it had: no save back has succeeded since.
        transfers->retryUpdate(edit.row);
    } else {
        QPointer<WFSaveBack> self(this);
        edit.row = transfers->startUpdate(edit.copy, edit.remote, edit.rev,
                                          [self](WFTransferId id, const WFUploadResult &result) {
                                              if (self)
                                                  self->sent(id, result);
                                          });
    }
}

void WFSaveBack::sent(WFTransferId row, const WFUploadResult &result) {
    Edit *edit = editOfRow(row);
    if (!edit)
        return;
    edit->uploading = false;
    const QString name = edit->name();
    if (result.failure) {
        edit->failed = true;
        if (!result.failure->cancelled())
            //% "“%1” was not saved back to the account: %2"
            m_ctx.status->set(WFText("edit.failed").arg(name, result.failure->text), true);
    } else {
        // The service names the upload anew when the revision it replaces is
        // no longer the file's: someone changed it meanwhile.
        const bool conflicted = result.entry.pathLower() != edit->remoteLower;
        edit->remote = result.entry.path();
        edit->remoteLower = result.entry.pathLower();
        edit->rev = result.entry.rev();
        edit->hash = result.contentHash;
        edit->stamp = edit->sending;
        edit->failed = false;
        if (conflicted) {
            //% "“%1” was changed by someone else meanwhile: the account keeps both, and your
            //% version is now “%2”. Later saves go to “%2”."
            const QString text = WFText("edit.conflict").arg(name, edit->name());
            m_ctx.status->set(text, true);
            //% "Both versions of “%1” kept"
            WFDesktop().notify(WFText("edit.conflict.title").arg(name), text);
        } else {
            //% "Saved “%1” back to the account"
            m_ctx.status->set(WFText("edit.saved").arg(name));
        }
    }
    if (edit->again) {
        edit->again = false;
        examine(*edit);
    }
    settle();
}

void WFSaveBack::flush(std::function<void(bool sent)> done) {
    m_flushed = std::move(done);
    for (const auto &edit : m_edits) {
        if (edit->quiet->isActive()) {
            edit->quiet->stop();
            examine(*edit);
        } else if (edit->failed && !edit->uploading && !edit->check) {
            examine(*edit);
        }
    }
    settle();
}

void WFSaveBack::settle() {
    // Answered on a turn of its own, so that the answer never runs inside
    // flush() or inside the queue's message that ended an upload.
    if (!m_flushed || m_settling)
        return;
    m_settling = true;
    QMetaObject::invokeMethod(this, &WFSaveBack::settleNow, Qt::QueuedConnection);
}

void WFSaveBack::settleNow() {
    m_settling = false;
    if (!m_flushed)
        return;
    bool failed = false;
    for (const auto &edit : m_edits) {
        if (edit->quiet->isActive() || edit->check || edit->uploading)
            return;
        failed = failed || edit->failed;
    }
    const auto done = std::exchange(m_flushed, nullptr);
    done(!failed);
}

void WFSaveBack::forget() {
    m_flushed = nullptr;
    for (const auto &edit : m_edits) {
        edit->quiet->stop();
        if (edit->check)
            edit->check->cancel();
    }
    m_edits.clear();
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    if (!watched.isEmpty())
        (void)m_watcher->removePaths(watched);
}

void WFSaveBack::clear() {
    forget();
    (void)m_copies.clear();
}
