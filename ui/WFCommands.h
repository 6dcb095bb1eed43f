// WFCommands: the window's commands, the one owner of their items. One
// table names every command: its identifier (WFAction), its text key (also
// the object name of its menu item), its keys, its menu, its toolbar item
// and, for the edit commands, the slot a focused text field answers instead.
// The menu bar, the toolbar and the table's context menu are built from it;
// the toolbar's choice of items is kept in the settings.
//
// Whether a command may run is a pure function of a snapshot of the window's
// state (WFCanPerform over WFCommandState), so the rule is tested without a
// window; the items are enabled from it whenever the state changes, and
// every command asks it again when it is triggered (a shortcut may fire
// before the items were brought up to date). What a command does is the
// handler its owner registered. Main thread only.
//
// Object names: "menuBar"; the menus "menu.file", "menu.edit", "menu.view",
// "menu.go", "menu.window", "menu.help"; their items "menu.<key>" (the connection item
// keeps "menu.connect" when it reads Disconnect); "MainToolbar" with its
// items "tool.<identifier>"; "contextMenu".
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QPoint;
class QToolBar;
class QWidget;
class WFSettings;

// The commands that menus, toolbar items and keys send.
enum class WFAction {
    Quit,
    ToggleConnection,
    Refresh,
    GoUp,
    GoBack,
    GoForward,
    EditPath,
    OpenSelection,
    EditFile,
    OpenWith,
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
    // One item's service side, and the deleted items.
    Properties,
    Versions,
    CopyLink,
    CopyDownloadLink,
    RestoreDeleted,
    ShowDeleted,
    // How the folder is shown, and a look at an item.
    ViewAsIcons,
    ViewAsList,
    QuickPreview,
    // Window items that any state allows.
    Close,
    Minimize,
    SelectAll,
};

// What the enabling rule looks at, as the window's owners report it.
struct WFCommandState {
    bool sheet = false;          // a window-modal sheet (alert, dialog, chooser) is up
    bool connected = false;      // signed in
    bool busy = false;           // the window waits for a request (the spinner turns)
    bool running = false;        // a run holds the window: a delete, an open, a move or copy
    bool runStopPressed = false; // that run, or the waiting delete, was asked to stop
    bool deleteWaiting = false;  // a confirmed delete waits for transfers of its items
    bool transfers = false;      // transfers are under way (beside everything else)
    bool transfersStopPressed = false;
    bool listing = false;   // a listing asked for has not answered
    bool searching = false; // a search has not answered
    bool searchShown = false;
    bool atRoot = true;
    bool canGoBack = false;
    bool canGoForward = false;
    int selected = 0;          // rows selected
    bool selectedFile = false; // one row is selected, and it is a file
    bool clipboard = false;
    // Of the rows selected: the deleted ones (nothing but their restore and
    // their versions can be done to them), and the folders.
    int selectedDeleted = 0;
    int selectedFolders = 0;
    bool showDeleted = false;   // View > Show Deleted Files is on
    bool iconsShown = false;    // the folder is shown as icons (else as the list)
    bool deletedFolder = false; // the folder shown is gone: its deleted files are shown
};

// The enabling rule of every command.
bool WFCanPerform(WFAction action, const WFCommandState &state);

class WFCommands : public QObject {
    Q_OBJECT
public:
    // `settings` keeps the toolbar's items; not owned.
    explicit WFCommands(WFSettings *settings, QObject *parent = nullptr);
    ~WFCommands() override;

    // The menu bar with every command's item (made at once, before the
    // window: the window takes it over).
    QMenuBar *menuBar() const { return m_menus; }
    // The item of a command in the menu bar.
    QAction *item(WFAction action) const { return m_items.value(action); }
    // Builds the toolbar's items (the user's choice from the settings, else
    // the default) into `toolbar`, which the window owns.
    void buildToolbar(QToolBar *toolbar);
    // Appends `item` (not owned) to the menu `menuKey` after a separator.
    void addToMenu(const char *menuKey, QAction *item);

    // Where the state snapshot comes from, and what runs each command.
    void setState(std::function<WFCommandState()> state) { m_state = std::move(state); }
    void setHandler(WFAction action, std::function<void()> handler);
    // Called before every command that runs (the status line's message is
    // the last command's, and goes with the next one).
    void setBeforeCommand(std::function<void(WFAction)> hook) { m_before = std::move(hook); }

    // The rule for the state now.
    bool canPerform(WFAction action) const;
    // Runs the command when the rule allows it (the path of menus, toolbar
    // and keys).
    void perform(WFAction action);
    // Brings every item up to date with the state: enabled or not, and the
    // connection items' texts.
    void validate();

    // The table's context menu at `pos` of `viewport`: the menu bar's own
    // items (the same keys, enabled the same way).
    void popupContextMenu(QWidget *viewport, const QPoint &pos);

    // The toolbar's items by identifier ("separator", "space",
    // "flexiblespace" and the commands), as the user chose them; setting
    // them keeps only the allowed ones, each command once, and saves them.
    QStringList toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(const QStringList &identifiers);
    static QStringList defaultToolbarItems();

private:
    void buildMenus();
    void validateToolbar();
    void setToolTips();
    void rebuildToolbar();
    void toolbarContextMenu(const QPoint &pos);
    void editCommand(WFAction action, const char *slot);

    WFSettings *m_settings; // not owned
    QMenuBar *m_menus;      // owned until the window takes it
    QPointer<QMenuBar> m_menuGuard;
    QHash<WFAction, QAction *> m_items;
    QHash<QString, QAction *> m_toolItems;
    QHash<WFAction, std::function<void()>> m_handlers;
    std::function<WFCommandState()> m_state;
    std::function<void(WFAction)> m_before;
    QToolBar *m_toolbar = nullptr; // the window's
    QStringList m_toolbarItems;
    QPointer<QMenu> m_contextMenu; // a child of the window
};
