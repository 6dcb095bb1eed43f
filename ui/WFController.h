// WFController: the composition root of the window side. It makes the
// objects that own the window's state and wires them: the window and its
// widgets (WFWindow), the commands (WFCommands), the status line, the
// sheets, the session, the navigation and the folder shown (WFNavigation,
// WFFolderView), the transfers (WFTransfersPresenter), the runs (delete,
// open, moves and copies, rename, new folder) and the dialogs; and the
// threads: the browsing worker, the watcher and (through the presenter) the
// lanes. It hands the worker's and the watcher's messages to their owners,
// decides the quit flow, and keeps the accessors the window tests use, each
// a forward to the owner of that state. Everything here runs on the main
// thread.
//
// The window's widgets carry object names (see WFWindow, WFCommands,
// WFSheets, WFSession and the runs), by which the tests find them under
// mainWindow().
#pragma once

#include "model/WFEntry.h"
#include "ui/WFCommands.h"
#include "ui/WFLoginPanel.h"
#include "ui/WFOpenCache.h"
#include "ui/WFRelocation.h"
#include "ui/WFSheets.h"
#include "ui/WFTable.h"
#include "ui/WFTransfer.h"
#include "ui/WFWindowContext.h"
#include "worker/WFPoller.h"
#include "worker/WFThumbnailCache.h"
#include "worker/WFWorker.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMainWindow;
class QMimeData;
class WFDialogs;
class WFQuickPreview;
class WFItemCommands;
class WFRelocation;
class WFRuns;
class WFSettings;
class WFThumbnails;
class WFTransfer;

// The three answers to a termination request.
enum class WFTerminateReply { Now, Cancel, Later };

// Options for tests and development; the defaults are what the program uses.
struct WFControllerOptions {
    // Certificate bundle for the worker; used when caPathSet is true (an empty
    // path then means "missing"), else WFCertificateBundlePath().
    QString caPath;
    bool caPathSet = false;
    // INI file for every setting of the program (see WFSettings); empty for
    // the application's default settings.
    QString settingsFile;
    // What ends the program once termination is decided. Default:
    // QCoreApplication::quit(). Tests count the calls.
    std::function<void()> terminate;
    // The folder files are downloaded into to be opened, and its size limit;
    // empty for WFDefaultOpenCacheFolder().
    QString openCacheFolder;
    qint64 openCacheLimit = kDefaultOpenCacheLimit;
    // Seconds the service waits in one long poll of the live updates.
    int pollTimeout = 30;
    // The folder of the program's journals; empty for WFStateFolder().
    QString stateFolder;
    // Temporary download files in the folders the journal of transfers names
    // that no entry owns are removed once the journal is open. Only for the
    // program that holds the instance lock (app/WFInstanceLock.h).
    bool cleanLeftovers = false;
    // The folder of the writable copies of files opened for editing; empty
    // for WFDefaultEditFolder(). A change to one is sent back once the copy
    // has been quiet for editQuietMs.
    QString editFolder;
    int editQuietMs = 2000;
    // The thumbnails' cache folder and its size limit; empty for
    // WFDefaultThumbnailFolder().
    QString thumbnailCacheFolder;
    qint64 thumbnailCacheLimit = kDefaultThumbnailCacheLimit;
};

class WFController : public QObject,
                     public WFWorkerDelegate,
                     public WFPollerDelegate,
                     private WFWindowHost {
    Q_OBJECT
public:
    explicit WFController(WFControllerOptions options = {}, QObject *parent = nullptr);
    ~WFController() override;

    // Builds the menus and the window, starts the worker and loads the saved
    // session (the two launch steps of the application delegate, in order).
    void launch();
    // A termination the system asks for (a signal, the session ending): the
    // same decision as quit, without closing the sheets first. Answers the
    // decision (Cancel leaves the program running).
    WFTerminateReply terminateRequestedBySystem();

    // Runs the command of `action` (the shared path of menus, toolbar and
    // keys) when canPerform() allows it.
    void perform(WFAction action);
    // The enabling rule of every command, for the state now.
    bool canPerform(WFAction action) const;
    // The state the rule looks at.
    WFCommandState commandState() const;
    // Lists `path` ("" is the root); supersedes every earlier listing.
    void loadPath(const QString &path);
    // Uploads local files into `folder` at the service (as a drop does).
    void startUpload(const QStringList &paths, const QString &folder);
    // The data of a drag of these rows out of the table, or null when no
    // drag may start (the caller owns the data).
    QMimeData *writeRows(const QList<int> &rows);
    // The status line (red with the text as tool tip for an error).
    void setStatus(const QString &text, bool error);
    // A list of failures as one alert on the window (the first lines only).
    void showFailures(const QStringList &lines, const QString &title);
    void setLaneCount(int lanes);

    // WFWorkerDelegate: each answer goes to the owner of what it changes.
    void workerDidLoadSession(const WFSessionResult &result) override;
    void workerDidLogin(const WFSessionResult &result) override;
    void workerDidLogout(const WFSessionResult &result) override;
    void workerListCount(quint32 count) override;
    void workerDidList(const WFListing &result) override;
    void workerDidCreateFolder(const WFFolderCreated &result) override;
    void workerDeleteProgress(quint32 processed) override;
    void workerDidDelete(const WFDeleteResult &result) override;
    void workerDidRename(const WFRenameResult &result) override;
    void workerDidRelocate(const WFRelocationResult &result) override;
    void workerDidSearch(const WFSearchResult &result) override;
    void workerDidLoadAccount(const WFAccountResult &result) override;

    // WFPollerDelegate
    void folderChanged(const WFFolderChanges &changes) override;

    // The sign-in sheet's code (the session takes it).
    void loginPanelSubmitCode(WFLoginPanel *panel, const QString &code);

    // The toolbar's items by identifier, as the user chose them.
    QStringList toolbarItems() const;
    void setToolbarItems(const QStringList &identifiers);
    static QStringList defaultToolbarItems() { return WFCommands::defaultToolbarItems(); }
    // Writes the window, table and toolbar state to the settings now.
    void saveWindowState() const;

    // The window and the objects behind it.
    QMainWindow *mainWindow() const;
    WFWorker *backgroundWorker() const { return m_ctx.worker.get(); }
    WFLoginPanel *login() const;
    WFTransfer *transferQueue() const;
    WFRelocation *relocation() const;
    const WFOpenCache &openCache() const;
    WFThumbnails *thumbnails() const { return m_thumbnails.get(); }
    WFQuickPreview *quickPreview() const { return m_preview.get(); }
    // Properties, versions, links and deleted items.
    WFItemCommands *itemCommands() const { return m_items.get(); }

    // The state of the window, from its owners.
    QString path() const;
    bool isConnected() const;
    bool isLoading() const;
    bool isDeleting() const;
    // A confirmed delete waits for transfers of its files to end.
    bool isDeleteWaiting() const;
    // A file is being downloaded to be opened (to be edited, too).
    bool isOpening() const;
    // The files opened for editing whose changes are not uploaded yet, and
    // the folder of their copies.
    QStringList unsentEdits() const;
    QString editFolder() const;
    bool isQuitting() const;
    // The table shows the matches of a search of the account.
    bool isSearchShown() const;
    // The folders visited, oldest first, and the one shown among them.
    QStringList history() const;
    int historyIndex() const;
    // The items that Paste puts into the folder shown, and whether they move.
    WFEntryList clipboard() const;
    bool clipboardCuts() const;
    // The entries of the selected rows, in row order.
    WFEntryList selectedEntries() const;
    // A window-modal sheet (dialog, alert, chooser) is shown on the window.
    bool sheetAttached() const;

protected:
    // The mouse's side buttons go back and forward anywhere in the window;
    // sheets appearing and going away (of any owner), and changes of the
    // window's frame, are passed on.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // WFWindowHost
    bool allowed(WFAction action) const override { return canPerform(action); }
    bool running() const override;
    void changed() override;

    void build();
    void wireCommands();
    void wireItemCommands();
    void wireState();
    void toggleShowDeleted();
    void connectedChanged(bool connected);
    void showIcons(bool icons);
    void wireViews();
    void updateControls();
    void stop();
    void quit();
    bool windowShouldClose();
    WFTerminateReply decideTermination();
    WFTerminateReply applicationShouldTerminate();
    WFTerminateReply askAboutEdits(const QStringList &unsent);
    void terminateNow();

    WFControllerOptions m_options;
    std::shared_ptr<WFSettings> m_settings;
    WFWindowContext m_ctx; // the owners of the window's state
    std::unique_ptr<WFCommands> m_commands;
    std::unique_ptr<WFPoller> m_poller;
    std::unique_ptr<WFDialogs> m_dialogs;
    std::unique_ptr<WFRuns> m_runs;
    std::unique_ptr<WFThumbnails> m_thumbnails;
    std::unique_ptr<WFQuickPreview> m_preview;
    std::unique_ptr<WFItemCommands> m_items;
    bool m_validating = false;  // guards against re-entry from a validation
    bool m_terminating = false; // the decided termination is under way
    bool m_launched = false;
};
