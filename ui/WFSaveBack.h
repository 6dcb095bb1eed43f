// WFSaveBack: the files opened for editing (Edit, Open With), the one owner
// of their writable copies (WFEditCopies) and of what goes back to the
// account. Each copy is watched while the session lasts: the file itself and
// its folder, since editors often save by writing a new file and renaming it
// over the old one, which replaces the file the first watch was on (it is
// watched again then). A change counts once the copy has been quiet for a
// while, so that a save in several writes counts once; its bytes are then
// hashed and compared with those the service holds for the revision the copy
// was last saved as, so that a touch, or a save of the same bytes, sends
// nothing. What changed goes through the transfer queue, with its row in the
// transfers panel, as the next revision of that one: the opened revision for
// the first save, then the one each save back produced. When someone changed
// the file meanwhile, the service keeps both and names this upload a
// conflicted copy: the status line and a notice say so, and later saves go on
// to the copy, which holds the user's version (the original holds the other
// change).
//
// A change is unsent from the moment it is seen until its upload is done:
// while the copy is quiet, being hashed or uploaded, and after its upload
// failed or was stopped (until one succeeds). Quit and Disconnect ask about
// unsent changes (unsent()) and can send them at once (flush()). Main thread
// only.
#pragma once

#include "model/WFEntry.h"
#include "ui/WFEditCopies.h"
#include "worker/WFTransferQueueRows.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;
struct WFUploadResult;
struct WFWindowContext;

class WFSaveBack : public QObject {
    Q_OBJECT
public:
    // `context` is not owned and outlives this object; the copies live in
    // `folder`; a change is sent once the copy has been quiet for `quietMs`.
    WFSaveBack(const WFWindowContext &context, const QString &folder, int quietMs,
               QObject *parent = nullptr);
    ~WFSaveBack() override;

    const WFEditCopies &copies() const { return m_copies; }

    // The copy being edited of the file whose path at the service, as the
    // service folds it, is `pathLower`; an empty string when there is none.
    QString copyOf(const QString &pathLower) const;
    // Watches `copy`, in `slot` of the copies, of the file `entry`, as
    // downloaded at `rev` with `contentHash`.
    void add(const WFEntry &entry, const QString &rev, const QString &slot, const QString &copy,
             const QString &contentHash);

    // The names of the files whose changes are unsent, in the order opened.
    QStringList unsent() const;
    // Sends every unsent change now: the quiet periods are cut short, and
    // uploads that failed go again. `done` gets once, when nothing is left in
    // flight, whether every change has gone (false when an upload failed);
    // a later flush takes the place of an earlier one's `done`.
    void flush(std::function<void(bool sent)> done);

    // The session ended: no copy is watched any more, and a flush waiting is
    // dropped; the copies stay until clear().
    void forget();
    // forget(), and every copy goes with the edit folder (signing out,
    // quitting).
    void clear();

private:
    struct Edit;
    Edit *editOf(const QString &watchedPath) const;
    Edit *editOfRow(WFTransferId row) const;
    void noticed(Edit &edit);
    void examine(Edit &edit);
    void send(Edit &edit);
    void sent(WFTransferId row, const WFUploadResult &result);
    void settle();
    void settleNow();

    const WFWindowContext &m_ctx;
    WFEditCopies m_copies;
    QFileSystemWatcher *m_watcher; // a child of this object
    std::vector<std::unique_ptr<Edit>> m_edits;
    int m_quietMs;
    std::function<void(bool sent)> m_flushed;
    bool m_settling = false; // a settleNow() is queued
};
