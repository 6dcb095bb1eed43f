// WFController: the one controller of the program. It is the application's
// delegate (launch and termination), the main window's delegate, the worker's
// delegate, the sign-in sheet's target and the transfer queue's delegate. It
// holds the window's state (folder shown, connected, loading), starts every
// worker request the window makes, turns every result into the table's rows
// and one status line, and decides in canPerform() which commands are allowed.
//
// The class is split into files by concern, each with its own wiring
// function: WFController.cpp (launch, status, navigation, quit),
// WFControllerTable.cpp (the table's data source, icons, sorting),
// WFControllerCommands.cpp (upload, download, drag and drop, delete, new
// folder) and WFControllerWindow.cpp (window, menus, toolbar, help, autosave).
// Everything here runs on the main thread.
#pragma once

#include "model/WFEntry.h"
#include "ui/WFLoginPanel.h"
#include "ui/WFTransfer.h"
#include "worker/WFWorker.h"

#include <QHash>
#include <QMessageBox>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QMenuBar;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolBar;
class QWidget;
class WFMainWindow;
class WFSpinner;
class WFArkExtractor;
class QSettings;
class QPoint;
class WFTableModel;
class WFTableView;

// The commands that menus, toolbar items and keys send; canPerform() decides
// for each whether it is allowed now.
enum class WFAction {
    Quit,
    ToggleConnection,
    Refresh,
    GoUp,
    OpenSelection,
    UploadFiles,
    DownloadFiles,
    DeleteFiles,
    NewFolder,
    StopTransfer,
    ShowPrivacy,
    ShowLicenses,
};

// Where openSelection came from: the Go menu, a double click on the table
// (with the row clicked, -1 for the header or the area below the rows), or
// the Return/Enter key in the table.
enum class WFOpenSender { Menu, TableClick, TableKey };

// The three answers to a termination request.
enum class WFTerminateReply { Now, Cancel, Later };

// Options for tests and development; the defaults are what the program uses.
struct WFControllerOptions {
    // Certificate bundle for the worker; used when caPathSet is true (an empty
    // path then means "missing"), else WFCertificateBundlePath().
    QString caPath;
    bool caPathSet = false;
    // INI file for every setting of the program (window state, download
    // folder, the worker's "SavedLogin"); empty for the application's default
    // QSettings.
    QString settingsFile;
    // What ends the program once termination is decided. Default:
    // QCoreApplication::quit(). Tests count the calls.
    std::function<void()> terminate;
};

// Makes both texts of an alert plain text: alerts show file names, which
// must never be read as markup.
void WFPlainTextAlert(QMessageBox *box);

class WFController : public QObject,
                     public WFWorkerDelegate,
                     public WFTransferDelegate,
                     public WFLoginPanelTarget {
    Q_OBJECT
public:
    explicit WFController(WFControllerOptions options = {}, QObject *parent = nullptr);
    ~WFController() override;

    // Application delegate. launch() runs both launch steps in order.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void launch();
    // Decides a termination (asked by quit(), by the window's close button or
    // by the system). May run an application-modal question.
    WFTerminateReply applicationShouldTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    // Answers a termination that was answered Later; true ends the program.
    void replyToApplicationShouldTerminate(bool terminate);
    // A termination the system asks for (a signal, the session ending): the
    // same decision as quit, without closing the sheets first. Answers the
    // decision (Cancel leaves the program running).
    WFTerminateReply terminateRequestedBySystem();
    // Window delegate: closing the window is the quit command; always false.
    bool windowShouldClose();

    // Commands (menus, toolbar, table keys). Each checks canPerform() itself
    // so that a stale shortcut cannot bypass the rule.
    void toggleConnection();
    void refresh();
    void goUp();
    void openSelection(WFOpenSender sender, int clickedRow = -1);
    void quit();
    void uploadFiles();
    void downloadFiles();
    void deleteFiles();
    void newFolder();
    void stopTransfer();
    void showPrivacy();
    void showLicenses();
    // Runs the command of `action` (the shared path of menu and toolbar).
    void perform(WFAction action);

    // The enabling rule of every command.
    bool canPerform(WFAction action) const;
    // Retitles the connection items, then enables every menu and toolbar item
    // by canPerform().
    void validateMenuItems();
    void validateToolbarItems();

    // WFWorkerDelegate
    void workerDidLoadSession(const QVariantMap &result) override;
    void workerDidLogin(const QVariantMap &result) override;
    void workerDidLogout(const QVariantMap &result) override;
    void workerListCount(quint32 count) override;
    void workerDidList(const QVariantMap &result) override;
    void workerDidCreateFolder(const QVariantMap &result) override;
    void workerDeleteProgress(quint32 processed) override;
    void workerDidDelete(const QVariantMap &result) override;

    // WFTransferDelegate
    void transferStatus(const QString &status, double fraction) override;
    void transferWaiting(const QString &status) override;
    void transferFinishedUpload(bool upload, qint32 done, bool cancelled,
                                const QStringList &failures) override;
    void transferNeedsReconnect() override;

    // WFLoginPanelTarget
    void loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) override;

    // Operations shared by the files of this class.
    void setStatus(const QString &text, bool error);
    void setLoading(bool flag);
    void setCurrentPath(const QString &path);
    void setConnected(bool flag);
    void loadPath(const QString &path);
    bool onlyFilesSelected() const;
    WFEntryList selectedEntries() const;
    WFEntryList entriesAtRows(QList<int> rows) const;
    void setResultText(const QString &text);
    void showFailures(const QStringList &lines, const QString &title);
    void startUpload(const QStringList &paths, const QString &folder);
    void startDrop(const WFEntryList &entries, const QString &folder);
    void endFolderPanel();
    void createFolder();

    // Table data source (WFControllerTable.cpp).
    int numberOfRows() const;
    QVariant objectValue(int column, int row, int role) const;
    void sortDescriptorsDidChange(int column, bool ascending);
    QIcon iconFor(const WFEntry &entry) const;
    QString modifiedText(const WFEntry &entry) const;
    // Drops of local files: the folder an accepted drop uploads into, or a
    // null string when the drop is refused. `row` and `onRow` as the view
    // reports them (a drop on a row, between rows at `row`, or on the table).
    QString validateDrop(int row, bool onRow) const;
    bool acceptDrop(const QMimeData *data, int row, bool onRow);
    // Drags out: the data of a drag of these rows, or null when refused.
    QMimeData *writeRows(const QList<int> &rows);
    // A drag reached a local folder: schedules startDrop for the next turn.
    void promisedFilesDropped(const WFEntryList &entries, const QString &folder);

    // Autosave of window, table and toolbar (WFControllerWindow.cpp).
    void saveWindowState() const;
    void restoreWindowState();
    QStringList toolbarItems() const { return toolbarIdentifiers; }
    void setToolbarItems(const QStringList &identifiers);
    static QStringList defaultToolbarItems();
    static QStringList allowedToolbarItems();

    // Accessors for the rest of the program and for tests.
    QMainWindow *mainWindow() const;
    WFTableView *tableView() const { return table; }
    QLabel *pathLabel() const { return pathField; }
    QLabel *statusLabel() const { return statusField; }
    QProgressBar *progress() const { return progressBar; }
    QPushButton *stop() const { return stopButton; }
    QToolBar *toolbar() const { return mainToolbar; }
    QAction *menuAction(WFAction action) const;
    QAction *toolbarAction(const QString &identifier) const;
    QMenuBar *menuBar() const;
    WFWorker *backgroundWorker() const { return worker.get(); }
    WFLoginPanel *login() const { return loginPanel.get(); }
    WFTransfer *transferQueue() const { return transfer.get(); }
    QDialog *folderSheet() const { return folderPanel; }
    QLineEdit *folderNameField() const { return folderField; }
    const WFEntryList &rows() const { return entries; }
    QString path() const { return currentPath; }
    bool isConnected() const { return connected; }
    bool isLoading() const { return loading; }
    bool isDeleting() const { return deleting; }
    bool isQuitting() const { return quitting; }
    bool spinnerRunning() const;
    QString sortColumnKey() const { return sortKey; }
    bool sortIsAscending() const { return sortAscending; }
    int iconCacheSize() const { return int(iconCache.size()); }
    // A window-modal sheet (dialog, alert, chooser) is shown on the window.
    bool sheetAttached() const;

protected:
    // Watches windows appearing and going away (sheets, alerts, choosers of
    // any owner) so that the items follow whether a sheet is attached.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Wiring functions, one per file.
    void wireTable();
    void wireCommands();
    void buildMenu();
    void buildWindow();
    void buildToolbar();

    void logoutAlert(int code);
    void scheduleValidation();
    // Asks applicationShouldTerminate and acts on the reply (ends now, or
    // waits for replyToApplicationShouldTerminate).
    WFTerminateReply decideTermination();
    void terminateNow();
    void showTransferControls(bool show);
    void startTransferUI();
    void startDelete(const WFEntryList &items);
    void deleteAlert(int code, const WFEntryList &items);
    void uploadPanel(const QStringList &paths);
    void downloadPanel(const QString &folder, const WFEntryList &items);
    void openDocument(const QString &name);
    void toolbarContextMenu(const QPoint &pos);
    void rebuildToolbar();
    QSettings *newSettings() const;

    WFControllerOptions options;

    // The fields of the window state, in the order of the design.
    WFMainWindow *window = nullptr; // owned (deleted in the destructor)
    WFTableView *table = nullptr;
    QLabel *pathField = nullptr;
    QLabel *statusField = nullptr;
    WFSpinner *spinner = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *stopButton = nullptr;
    QString dateFormat; // medium date, short time in the user's locale
    mutable QHash<QString, QIcon> iconCache;
    std::unique_ptr<WFWorker> worker;
    std::unique_ptr<WFLoginPanel> loginPanel;
    std::unique_ptr<WFTransfer> transfer;
    QDialog *folderPanel = nullptr; // child of the window, made on first use
    QLineEdit *folderField = nullptr;
    QString resultText; // null when absent
    QString selectName; // null when absent
    bool quitting = false;
    WFEntryList entries;
    QString currentPath;
    QString sortKey = QStringLiteral("name");
    bool sortAscending = true;
    bool connected = false;
    bool loading = false;
    bool deleting = false;
    qint32 deleteTotal = 0;

    // Qt-side parts with no counterpart in the design.
    WFTableModel *model = nullptr;
    QToolBar *mainToolbar = nullptr;
    QMenuBar *menus = nullptr;
    QHash<WFAction, QAction *> menuActions;
    QHash<QString, QAction *> toolActions;
    QStringList toolbarIdentifiers;
    QPointer<WFArkExtractor> dragExtractor; // the D-Bus object of the last drag
    QTimer *autosaveTimer = nullptr;        // saves the window state shortly after it changes
    bool headerRestored = false;            // the columns came from the saved state
    bool terminationPending = false;
    bool validationQueued = false;
    bool launched = false;
};
