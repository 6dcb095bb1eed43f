// WFController: the one controller of the program. It is the application's
// delegate (launch and termination), the main window's delegate, the worker's
// delegate, the sign-in sheet's target and the transfer queue's delegate. It
// holds the window's state (folder shown, connected, loading), starts every
// worker request the window makes, turns every result into the table's rows
// and one status line, and decides in canPerform() which commands are allowed.
//
// The class is split into files by concern, each with its own wiring
// function: WFController.cpp (launch, status, listings, enabling, quit),
// WFControllerTable.cpp (the table: rows, selection, drops),
// WFControllerCommands.cpp (upload, download, drag and drop, delete, new
// folder), WFControllerTransfers.cpp (the transfers panel, the transfer
// controls and totals, outcomes, notifications, the number of lanes),
// WFControllerBrowse.cpp (rename, cut, copy and paste, moves and copies on
// the service, rows dropped on folders, the context menu),
// WFControllerOpen.cpp (opening a file through the cache),
// WFControllerNavigate.cpp (history, path bar, filter and search, live
// updates, the account line) and WFControllerWindow.cpp (window, menus,
// toolbar, help, autosave). Everything here runs on the main thread.
//
// The window's widgets carry object names, by which the rest of the program
// and the tests find them under mainWindow(): "pathBar" (a WFPathBar),
// "filterField", "FileList" (the table), "spinner", "statusField",
// "accountField", "progressBar", "stopButton", "MainToolbar" with its
// actions "tool.<identifier>", the menus' actions "menu.<key>" (the
// connection item keeps "menu.connect"), "contextMenu" (the table's),
// "folderPanel" with "folderField", "createButton" and "cancelButton", and
// "transferDock" (the transfers panel, toggled by "menu.transfers") holding
// the panel's widgets.
#pragma once

#include "model/WFEntry.h"
#include "ui/WFLoginPanel.h"
#include "ui/WFOpenCache.h"
#include "ui/WFRelocation.h"
#include "ui/WFTable.h"
#include "ui/WFTransfer.h"
#include "worker/WFPoller.h"
#include "worker/WFWorker.h"

#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QDialog;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QMainWindow;
class QMenuBar;
class QMimeData;
class QProgressBar;
class QPushButton;
class WFSettings;
class QTimer;
class QToolBar;
class QWidget;
class QPoint;
class WFAboutDialog;
class WFArkExtractor;
class WFElidedLabel;
class WFMainWindow;
class WFPathBar;
class WFPreferencesDialog;
class WFSpinner;
class WFTextWindow;
class WFTransferPanel;

// The commands that menus, toolbar items and keys send; canPerform() decides
// for each whether it is allowed now.
enum class WFAction {
    Quit,
    ToggleConnection,
    Refresh,
    GoUp,
    GoBack,
    GoForward,
    EditPath,
    OpenSelection,
    UploadFiles,
    UploadFolder,
    DownloadFiles,
    DeleteFiles,
    NewFolder,
    Rename,
    Cut,
    Copy,
    Paste,
    Find,
    StopTransfer,
    Preferences,
    ShowAbout,
    ShowPrivacy,
    ShowLicenses,
};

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
};

// Makes both texts of an alert plain text: alerts show file names, which
// must never be read as markup.
void WFPlainTextAlert(QMessageBox *box);

class WFController : public QObject,
                     public WFWorkerDelegate,
                     public WFTransferDelegate,
                     public WFLoginPanelTarget,
                     public WFPollerDelegate,
                     private WFRelocationDelegate,
                     private WFTableDropTarget,
                     private WFTableEditTarget {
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
    // The enabling rule of every command.
    bool canPerform(WFAction action) const;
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

    // WFWorkerDelegate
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

    // WFTransferDelegate
    void transferTotals(const WFTransferTotals &totals) override;
    void transferFinished(const WFBatchOutcome &outcome) override;
    void transferNeedsReconnect() override;

    // Applies the number of lanes of the preferences when `dialog` reports a
    // change (the dialog of Edit > Preferences; not owned).
    void watchPreferences(WFPreferencesDialog *dialog);
    void setLaneCount(int lanes);

    // WFLoginPanelTarget
    void loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) override;

    // The toolbar's items by identifier ("separator", "space",
    // "flexiblespace" and the commands), as the user chose them.
    QStringList toolbarItems() const { return m_toolbarIdentifiers; }
    void setToolbarItems(const QStringList &identifiers);
    static QStringList defaultToolbarItems();
    // Writes the window, table and toolbar state to the settings now.
    void saveWindowState() const;

    // The window and the objects the controller owns; the window's widgets
    // are found by their object names (above).
    QMainWindow *mainWindow() const;
    WFWorker *backgroundWorker() const { return m_worker.get(); }
    WFLoginPanel *login() const { return m_loginPanel.get(); }
    WFTransfer *transferQueue() const { return m_transfer.get(); }
    WFRelocation *relocation() const { return m_relocation.get(); }
    const WFOpenCache &openCache() const { return m_openCache; }

    // The state of the window.
    QString path() const { return m_currentPath; }
    bool isConnected() const { return m_connected; }
    bool isLoading() const { return m_loading; }
    bool isDeleting() const { return m_deleting; }
    // A confirmed delete waits for transfers of its files to end.
    bool isDeleteWaiting() const { return !m_pendingDelete.isEmpty(); }
    bool isOpening() const { return m_opening; }
    bool isQuitting() const { return m_quitting; }
    // The table shows the matches of a search of the account.
    bool isSearchShown() const { return m_searchShown; }
    // The folders visited, oldest first, and the one shown among them.
    QStringList history() const { return m_history; }
    int historyIndex() const { return m_historyIndex; }
    // The items that Paste puts into the folder shown, and whether they move.
    WFEntryList clipboard() const { return m_clipboard; }
    bool clipboardCuts() const { return m_clipboardCut; }
    // The entries of the selected rows, in row order.
    WFEntryList selectedEntries() const;
    // A window-modal sheet (dialog, alert, chooser) is shown on the window.
    bool sheetAttached() const;

protected:
    // Watches windows appearing and going away (sheets, alerts, choosers of
    // any owner) so that the items follow whether a sheet is attached, and
    // hands each sheet of the window the quit command's shortcut.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Wiring functions, one per file.
    void wireTable();
    void wireCommands();
    void buildMenu();
    void buildWindow();
    void buildToolbar();

    // Launch, status, listings, enabling and the quit flow (WFController.cpp).
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    WFTerminateReply applicationShouldTerminate();
    void replyToApplicationShouldTerminate(bool terminate);
    bool windowShouldClose();
    WFTerminateReply decideTermination();
    void terminateNow();
    void setLoading(bool flag);
    void setCurrentPath(const QString &path);
    void setConnected(bool flag);
    void startListing(const QString &path, bool quiet);
    void toggleConnection();
    void logoutAlert(int code);
    void refresh();
    void goUp();
    void quit();
    // A transfer, delete, open, move or copy runs (commands wait for it).
    bool runActive() const;
    bool selectionIsOne() const;
    void listingEnded();
    void showListingStop();
    void stopListing();
    void scheduleValidation();
    void validateMenuItems();
    void validateToolbarItems();
    void adoptSheet(QWidget *sheet);

    // The table (WFControllerTable.cpp).
    void openSelection(WFOpenSender sender, int clickedRow = -1);
    bool onlyFilesSelected() const;
    WFEntryList entriesAtRows(QList<int> rows) const;
    void showListing(const QString &listed, const WFEntryList &entries, bool sameFolder);
    // Selects and shows the rows of m_selectKeys that the view holds, and
    // forgets the keys.
    void selectWantedKeys();
    QString validateDrop(int row, bool onRow) const override;
    bool acceptDrop(const QMimeData *data, int row, bool onRow) override;

    // Commands (WFControllerCommands.cpp).
    void uploadFiles();
    void downloadFiles();
    void deleteFiles();
    void newFolder();
    void uploadFolder();
    void stopTransfer();
    void showTransferControls(bool show);
    void startTransferUI();
    void startRunUI();
    void showRunStatus(const QString &text, double fraction);
    // The bar at `fraction` of its length (1 at most), or running without an
    // end for a fraction below 0.
    void showProgress(double fraction);
    void setResultText(const QString &text);
    // The outcome line of a run or a batch, led by the word for a stop when
    // it was stopped before its end.
    static QString outcomeText(const QString &text, bool cancelled);
    void uploadPanel(const QStringList &paths);
    void downloadPanel(const QString &folder, const WFEntryList &items);
    void promisedFilesDropped(const WFEntryList &entries, const QString &folder);
    void startDownload(const WFEntryList &entries, const QString &folder);
    void deleteAlert(int code, const WFEntryList &items);
    void startDelete(const WFEntryList &items);
    void startWaitingDelete();
    void endFolderPanel();
    void createFolder();

    // The transfers panel and what transfers show (WFControllerTransfers.cpp).
    void buildTransferPanel();
    void wireTransfers();
    void showStatusLine();
    void sheetsChanged();
    void stopTransfersForSignOut();
    void notifyBatch(const WFBatchOutcome &outcome);

    // Rename, clipboard, moves and copies, row drops, the context menu
    // (WFControllerBrowse.cpp).
    void wireBrowse();
    void beginRename();
    bool canRename(const WFEntry &entry) const override;
    bool renameEntry(const WFEntry &entry, const QString &name) override;
    void cutSelection();
    void copySelection();
    void paste();
    void editCommand(WFAction action, const char *slot);
    bool textFieldFocused() const;
    void startRelocation(const WFEntryList &items, const QString &folder, bool copy);
    void relocationStatus(const QString &status, double fraction) override;
    void relocationFinished(bool copy, int done, const QStringList &newPaths, bool cancelled,
                            const QStringList &failures, bool refused) override;
    WFEntryList rowDragEntries(const QMimeData *data) const;
    bool validateRowDrop(const QMimeData *data, int row, bool onRow) const override;
    bool acceptRowDrop(const QMimeData *data, int row, bool onRow) override;
    void dropOnPath(const QString &path, const QMimeData *data);
    void showContextMenu(const QPoint &pos);
    // Lists the folder shown again, or runs the search shown again.
    void reloadView();

    // Opening a file (WFControllerOpen.cpp).
    void openFile(const WFEntry &entry);
    // Empties the item's slot and downloads the file into it.
    void fetchForOpen(const WFEntry &entry);
    void downloadForOpen(const WFEntry &entry, const QString &folder);
    void openProgress(double done, double total);
    void openDone(const QVariantMap &result);
    // Hands the checked copy to the desktop and ends the run.
    void openCopy(const WFEntry &entry, const QString &copy);
    void stopOpening();
    void endOpening();

    // History, path bar, filter and search, live updates, the account line
    // (WFControllerNavigate.cpp).
    void wireNavigate();
    void navigate(const QString &path);
    void goBack();
    void goForward();
    void goToHistory(int index);
    void recordVisit(const QString &listed);
    void editPath();
    void pathEntered(const QString &text);
    void showFilter();
    void setFilterShown(bool shown);
    void layoutStatusRow();
    void filterChanged(const QString &text);
    void startSearch();
    void leaveFilter();
    void endSearchView();
    void openMatch(const WFEntry &match);
    QString countText() const;
    void liveRefresh();
    void watchShown();
    void refreshAccount();
    void updateEmptyState();

    // Window, menus, toolbar, help and autosave (WFControllerWindow.cpp).
    void showPrivacy();
    void showLicenses();
    void openDocument(const QString &name, const QString &title);
    void showAbout();
    void showPreferences();
    void setToolTips();
    void toolbarContextMenu(const QPoint &pos);
    void rebuildToolbar();
    void restoreWindowState();
    static QStringList allowedToolbarItems();

    WFControllerOptions m_options;
    std::shared_ptr<WFSettings> m_settings;

    // The fields of the window state.
    WFMainWindow *m_window = nullptr; // owned (deleted in the destructor)
    WFTableView *m_table = nullptr;
    WFTableModel *m_model = nullptr; // owns the rows; a child of the table
    WFPathBar *m_pathBar = nullptr;
    QLineEdit *m_filterField = nullptr;
    QLabel *m_statusField = nullptr;
    WFElidedLabel *m_accountField = nullptr;
    WFSpinner *m_spinner = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_stopButton = nullptr;
    std::unique_ptr<WFWorker> m_worker;
    std::unique_ptr<WFLoginPanel> m_loginPanel;
    std::unique_ptr<WFTransfer> m_transfer;
    QDialog *m_folderPanel = nullptr; // child of the window, made on first use
    QLineEdit *m_folderField = nullptr;
    QString m_resultText; // null when absent
    QString m_selectName; // null when absent
    // The items (by key) that the next listing of m_selectIn selects.
    QStringList m_selectKeys;
    QString m_selectIn;
    // After Up (or Back to the folder above): the listing of m_upTo selects
    // the folder left, m_upFrom.
    QString m_upTo;
    QString m_upFrom; // null when no Up waits for its listing
    bool m_quitting = false;
    QString m_currentPath;
    bool m_connected = false;
    bool m_loading = false;
    bool m_listing = false;     // a listing asked for by loadPath has not answered yet
    bool m_stopPressed = false; // the running (or waiting) delete was asked to stop
    bool m_deleting = false;
    qint32 m_deleteTotal = 0;

    // Transfers beside browsing.
    QDockWidget *m_transferDock = nullptr;
    WFTransferPanel *m_transferPanel = nullptr;
    WFTransferTotals m_transferTotals;
    bool m_transfersStopPressed = false; // Stop was pressed for every transfer under way
    QString m_statusText;                // the status line's message, without the totals
    bool m_statusError = false;
    WFEntryList m_pendingDelete; // a confirmed delete waiting for transfers
    // Failure lists (lines, title) waiting for another sheet to go.
    QList<QPair<QStringList, QString>> m_waitingFailures;

    // Browsing: rename, moves and copies, opening, history, search, live
    // updates (WFControllerBrowse, -Open and -Navigate).
    std::unique_ptr<WFRelocation> m_relocation;
    std::unique_ptr<WFPoller> m_poller;
    WFOpenCache m_openCache{QString(), 0};
    quint64 m_openFetch = 0;           // the lanes' download of the file being opened
    WFEntry m_openEntry;               // the file being opened
    QPointer<WFCopyCheck> m_openCheck; // reads the cached copy before it is opened
    bool m_opening = false;
    bool m_renaming = false;
    WFEntryList m_clipboard;
    bool m_clipboardCut = false;
    QByteArray m_rowDragToken; // the token of the last drag of rows
    WFEntryList m_rowDragEntries;
    QStringList m_history;
    int m_historyIndex = -1;
    int m_historyPending = -1; // Back or Forward waits for its listing
    QString m_typedPath;       // a typed path waits for its listing
    bool m_searchShown = false;
    bool m_searching = false; // a search waits for its answer
    QString m_searchQuery;
    bool m_searchMore = false;
    int m_keepScroll = -1; // the scroll position the quiet listing restores
    bool m_quiet = false;  // the listing runs for a change seen elsewhere
    QString m_countStatus; // the last item count shown in the status line
    QTimer *m_liveTimer = nullptr;
    QMenu *m_contextMenu = nullptr;
    QPointer<WFAboutDialog> m_about;
    QPointer<WFPreferencesDialog> m_preferences;
    QHash<QString, QPointer<WFTextWindow>> m_textWindows;

    // Qt-side parts with no counterpart in the design.
    QToolBar *m_mainToolbar = nullptr;
    QMenuBar *m_menus = nullptr;
    QAction *m_quitAction = nullptr; // also handed to every sheet of the window
    QHash<WFAction, QAction *> m_menuActions;
    QHash<QString, QAction *> m_toolActions;
    QStringList m_toolbarIdentifiers;
    QPointer<WFArkExtractor> m_dragExtractor; // the D-Bus object of the last drag
    QTimer *m_autosaveTimer = nullptr;        // saves the window state shortly after it changes
    QTimer *m_listStopTimer = nullptr;        // shows the stop button once a listing takes a while
    bool m_headerRestored = false;            // the columns came from the saved state
    bool m_terminationPending = false;
    bool m_terminating = false; // the decided termination is under way
    bool m_validationQueued = false;
    bool m_launched = false;
};
