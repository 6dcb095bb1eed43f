// WFRuns: the window's commands that run at the worker or the lanes and
// answer with rows: the four that hold the window while they run (a delete
// with its wait for transfers, an open, an open for editing, moves and
// copies), and the two that only hold the spinner (a rename, a new folder);
// and the save-back of the files opened for editing. Each is an object of its
// own; this one makes them and answers what spans them: whether one holds
// the window, whether Stop was pressed for it, Stop itself, and what the
// session's end means for them. Main thread only.
#pragma once

#include <QObject>

#include <memory>

class WFDeleteRun;
class WFEditRun;
class WFMoves;
class WFNewFolderRun;
class WFOpenRun;
class WFRenameRun;
class WFSaveBack;
class QString;
struct WFWindowContext;

class WFRuns : public QObject {
    Q_OBJECT
public:
    // `context` is not owned and outlives the runs; the cache of opened
    // files lives in `openCacheFolder` (at most `openCacheLimit` bytes), the
    // copies of files opened for editing in `editFolder`, sent back once
    // they have been quiet for `editQuietMs`.
    WFRuns(const WFWindowContext &context, const QString &openCacheFolder, qint64 openCacheLimit,
           const QString &editFolder, int editQuietMs, QObject *parent = nullptr);
    ~WFRuns() override;

    WFDeleteRun *remove() const { return m_delete.get(); }
    WFOpenRun *open() const { return m_open.get(); }
    WFMoves *moves() const { return m_moves.get(); }
    WFRenameRun *rename() const { return m_rename.get(); }
    WFNewFolderRun *newFolder() const { return m_newFolder.get(); }
    WFEditRun *edit() const { return m_edit.get(); }
    WFSaveBack *saveBack() const { return m_saveBack.get(); }

    // A run holds the window: a delete, an open (for editing too), a move or
    // copy.
    bool active() const;
    // Stop was pressed for the run that holds the window, or for the delete
    // that waits (each can be stopped once).
    bool stopPressed() const;
    // Stops the run that holds the window, else the waiting delete; false
    // when there is neither.
    bool stop();
    // The user signs out: the opened and edited files go, before the lanes
    // end.
    void signingOut();
    // Signed out: the waiting delete, the clipboard and the watching of
    // edited files go with the session.
    void signedOut();

private:
    std::unique_ptr<WFDeleteRun> m_delete;
    std::unique_ptr<WFOpenRun> m_open;
    std::unique_ptr<WFMoves> m_moves;
    std::unique_ptr<WFRenameRun> m_rename;
    std::unique_ptr<WFNewFolderRun> m_newFolder;
    std::unique_ptr<WFSaveBack> m_saveBack;
    std::unique_ptr<WFEditRun> m_edit;
};
