/*
 * Keeps the window's commands in one table and builds the menu bar, the toolbar and the context
 * menu from it. One rule, WFCanPerform(), decides from a state whether a command may run;
 * validate() applies it to the items, and perform() asks it again before calling the handler. The
 * state is fetched through m_state each time and not kept here. The constructor builds the menus,
 * so m_items is filled before buildToolbar() makes the toolbar's own actions and takes their key
 * hints from it.
 */
#include "ui/WFCommands.h"

#include "model/WFText.h"
#include "ui/WFToolbarIcons.h"
#include "worker/WFSettings.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>

namespace {

// One command as the menus, the toolbar and the keys know it.
struct ActionSpec {
    // The key under which the menu item and its handler are kept, so an action has one row in the
    // table.
    WFAction action;
    const char *key;              // text key and object name of the menu item
    // Must be one of kMenus, since buildMenus() looks the menu up by this text.
    const char *menu;             // the menu it is in
    // May be empty for a command without a key.
    QList<QKeySequence> keys;     // the first is the one shown
    // Null for a command that is not offered on the toolbar. Otherwise "tool." and this identifier
    // make both the text key and the object name.
    const char *tool = nullptr;   // the toolbar item's identifier
    // The name of a Qt slot, called by name on the focused widget, so it must be spelled as Qt has
    // it.
    const char *slot = nullptr;   // a focused text field does this instead
    bool separatorBefore = false; // in its menu
    bool checkable = false;       // an item that is on or off (the state says which)
};

// The menus in order, with their items in order.
const char *const kMenus[] = {"menu.file", "menu.edit",   "menu.view",
                              "menu.go",   "menu.window", "menu.help"};

// Built on the first call and shared by all later ones.
const QList<ActionSpec> &actionTable() {
    using K = QKeySequence;
    // Rows are filled by position: after the keys come tool, slot, separatorBefore and checkable,
    // so "nullptr, nullptr, true" means no tool, no slot and a separator above. Rows of one menu
    // are added in table order, which puts Quick Preview, the last row, below Show Deleted Files
    // in the View menu.
    static const QList<ActionSpec> table = {
        {WFAction::ToggleConnection,
         "menu.connect",
         "menu.file",
         {K(Qt::CTRL | Qt::Key_K)},
         "connect"},
        {WFAction::NewFolder,
         "menu.newfolder",
         "menu.file",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
         "newfolder",
         nullptr,
         true},
        {WFAction::UploadFiles, "menu.upload", "menu.file", {K(Qt::CTRL | Qt::Key_U)}, "upload"},
        {WFAction::UploadFolder,
         "menu.uploadfolder",
         "menu.file",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_U)}},
        {WFAction::DownloadFiles,
         "menu.download",
         "menu.file",
         {K(Qt::CTRL | Qt::Key_D)},
         "download"},
        //% "&Edit"
        {WFAction::EditFile,
         "menu.editfile",
         "menu.file",
         {K(Qt::CTRL | Qt::Key_E)},
         nullptr,
         nullptr,
         true},
        //% "Open Wit&h…"
        {WFAction::OpenWith, "menu.openwith", "menu.file", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}},
        //% "Copy Lin&k"
        {WFAction::CopyLink,
         "menu.copylink",
         "menu.file",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
         nullptr,
         nullptr,
         true},
        //% "Cop&y Download Link"
        {WFAction::CopyDownloadLink, "menu.copydownloadlink", "menu.file", {}},
        //% "Ren&ame"
        {WFAction::Rename, "menu.rename", "menu.file", {K(Qt::Key_F2)}, nullptr, nullptr, true},
        {WFAction::DeleteFiles,
         "menu.delete",
         "menu.file",
         {K(Qt::CTRL | Qt::Key_Backspace), K(K::Delete)}},
        //% "Re&store"
        {WFAction::RestoreDeleted, "menu.restore", "menu.file", {}},
        //% "&Versions…"
        {WFAction::Versions, "menu.versions", "menu.file", {}, nullptr, nullptr, true},
        //% "Propert&ies"
        {WFAction::Properties,
         "menu.properties",
         "menu.file",
         {K(Qt::ALT | Qt::Key_Return), K(Qt::ALT | Qt::Key_Enter)}},
        {WFAction::StopTransfer,
         "menu.stop",
         "menu.file",
         {K(Qt::CTRL | Qt::Key_Period)},
         nullptr,
         nullptr,
         true},
        {WFAction::Close,
         "menu.close",
         "menu.file",
         {K(Qt::CTRL | Qt::Key_W)},
         nullptr,
         nullptr,
         true},
        {WFAction::Quit, "menu.quit", "menu.file", {K(Qt::CTRL | Qt::Key_Q)}},
        {WFAction::Cut, "menu.cut", "menu.edit", {K(Qt::CTRL | Qt::Key_X)}, nullptr, "cut"},
        {WFAction::Copy, "menu.copy", "menu.edit", {K(Qt::CTRL | Qt::Key_C)}, nullptr, "copy"},
        {WFAction::Paste, "menu.paste", "menu.edit", {K(Qt::CTRL | Qt::Key_V)}, nullptr, "paste"},
        {WFAction::SelectAll, "menu.selectall", "menu.edit", {K(Qt::CTRL | Qt::Key_A)}},
        //% "&Find…"
        {WFAction::Find,
         "menu.find",
         "menu.edit",
         {K(Qt::CTRL | Qt::Key_F)},
         nullptr,
         nullptr,
         true},
        //% "P&references…"
        {WFAction::Preferences, "menu.preferences", "menu.edit", {}, nullptr, nullptr, true},
        //% "as &Icons"
        {WFAction::ViewAsIcons,
         "menu.asicons",
         "menu.view",
         {K(Qt::CTRL | Qt::Key_1)},
         nullptr,
         nullptr,
         false,
         true},
        //% "as &List"
        {WFAction::ViewAsList,
         "menu.aslist",
         "menu.view",
         {K(Qt::CTRL | Qt::Key_2)},
         nullptr,
         nullptr,
         false,
         true},
        //% "Show &Deleted Files"
        {WFAction::ShowDeleted, "menu.showdeleted", "menu.view", {}, nullptr, nullptr, true, true},
        //% "&Back"
        {WFAction::GoBack, "menu.back", "menu.go", {K(K::Back)}, "back"},
        //% "&Forward"
        {WFAction::GoForward, "menu.forward", "menu.go", {K(K::Forward)}, "forward"},
        {WFAction::GoUp,
         "menu.up",
         "menu.go",
         {K(Qt::CTRL | Qt::Key_Up), K(Qt::ALT | Qt::Key_Up)},
         "up"},
        {WFAction::OpenSelection, "menu.open", "menu.go", {K(Qt::CTRL | Qt::Key_Down)}},
        //% "&Location…"
        {WFAction::EditPath,
         "menu.location",
         "menu.go",
         {K(Qt::CTRL | Qt::Key_L)},
         nullptr,
         nullptr,
         true},
        {WFAction::Refresh,
         "menu.refresh",
         "menu.go",
         {K(Qt::CTRL | Qt::Key_R), K(Qt::Key_F5)},
         "refresh"},
        {WFAction::Minimize, "menu.minimize", "menu.window", {K(Qt::CTRL | Qt::Key_M)}},
        {WFAction::ShowPrivacy, "menu.privacy", "menu.help", {}},
        {WFAction::ShowLicenses, "menu.licenses", "menu.help", {}},
        {WFAction::ShowAbout, "menu.about", "menu.help", {}, nullptr, nullptr, true},
        //% "&Quick Preview"
        {WFAction::QuickPreview,
         "menu.preview",
         "menu.view",
         {K(Qt::Key_Space)},
         nullptr,
         nullptr,
         true},
    };
    return table;
}

// The table's context menu: the menu bar's items, in groups.
const QList<QList<WFAction>> kContextGroups = {
    {WFAction::OpenSelection, WFAction::QuickPreview, WFAction::EditFile, WFAction::OpenWith,
     WFAction::DownloadFiles, WFAction::Rename},
    {WFAction::Cut, WFAction::Copy, WFAction::Paste},
    {WFAction::CopyLink, WFAction::CopyDownloadLink},
    {WFAction::DeleteFiles, WFAction::RestoreDeleted},
    {WFAction::NewFolder, WFAction::Refresh},
    {WFAction::Versions, WFAction::Properties},
};

// These three are stored in the settings among the command identifiers. Changing one would make
// saved toolbars lose that item, because identifiers that are not known are dropped on loading.
const QString kSeparator = QStringLiteral("separator");
const QString kFlexibleSpace = QStringLiteral("flexiblespace");
// Accepted in a saved or given list but not part of the defaults, so the toolbar's own menu does
// not offer it.
const QString kSpace = QStringLiteral("space");

// Rests on the defaults naming every toolbar command of the table. A new command with a tool
// identifier has to be added to the defaults too, or it is filtered out here.
QStringList allowedToolbarItems() {
    return WFCommands::defaultToolbarItems() << kSpace;
}

// Every item in the order the toolbar's menu puts them: the defaults.
QStringList canonicalToolbarItems() {
    return WFCommands::defaultToolbarItems();
}

// With no focused widget the casts all give null and the answer is no.
bool textFieldFocused() {
    QWidget *w = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
           qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w);
}

// Must name the same actions as the table rows with a slot: this enables them in a text field, and
// the slot makes them act there.
bool isEditItem(WFAction a) {
    return a == WFAction::Cut || a == WFAction::Copy || a == WFAction::Paste;
}

} // namespace

// Depends on its arguments alone, so menus, toolbar and shortcuts get the same answer for the same
// state. The first switch lets through what stays possible while a sheet is open; everything else
// goes on to the second.
bool WFCanPerform(WFAction action, const WFCommandState &s) {
    switch (action) {
    case WFAction::Quit:
    case WFAction::Close:
    case WFAction::Minimize:
    case WFAction::SelectAll:
        return true;
    default:
        break;
    }
    if (s.sheet)
        return false;
    // Transfers run beside browsing and commands; a run (a delete, an open,
    // a move or copy) holds the window while it runs.
    const bool idle = !s.running && s.connected && !s.busy;
    // Deleted items can only be restored and their versions listed; the
    // folder of a folder that is gone takes nothing new.
    const bool live = s.selectedDeleted == 0;
    // Commands that ask for `idle` also wait for `busy` to end. Moving about, searching and
    // opening ask only that no run is going on and that there is a connection.
    switch (action) {
    case WFAction::StopTransfer:
        // A run or a delete that waits, else the transfers, can be stopped
        // once; a listing or a search, while it runs.
        if (s.running || s.deleteWaiting)
            return !s.runStopPressed;
        // Reached only without a run or a waiting delete. While a run is on, its own flag decides,
        // so a run already told to stop gives no even if transfers could still be stopped.
        if (s.transfers)
            return !s.transfersStopPressed;
        return s.listing || s.searching;
    case WFAction::UploadFiles:
    case WFAction::UploadFolder:
    case WFAction::NewFolder:
        // Matches come from many folders: there is no folder to put them in.
        return idle && !s.searchShown && !s.deletedFolder;
    case WFAction::DownloadFiles:
    case WFAction::Cut:
    case WFAction::Copy:
        return idle && s.selected > 0 && live;
    // One delete at a time: while one waits, no other can be started.
    case WFAction::DeleteFiles:
        return idle && !s.deleteWaiting && s.selected > 0 && live;
    case WFAction::Rename:
    case WFAction::CopyLink:
    case WFAction::CopyDownloadLink:
        return idle && s.selected == 1 && live;
    case WFAction::Paste:
        return idle && !s.searchShown && !s.deletedFolder && s.clipboard;
    case WFAction::RestoreDeleted:
        // Holds only when the whole selection is deleted. With 3 selected and 2 of them deleted,
        // Restore is off here, and Delete is off too because `live` is false.
        return idle && s.selected > 0 && s.selectedDeleted == s.selected;
    case WFAction::Properties:
        return !s.running && s.connected && s.selected == 1 && live;
    case WFAction::Versions:
        // Leaves out `live` on purpose of the rule above, so the versions of a deleted file can be
        // listed; a folder is ruled out.
        return !s.running && s.connected && s.selected == 1 && s.selectedFolders == 0;
    case WFAction::ShowDeleted:
        return !s.running;
    case WFAction::GoUp:
        return !s.running && s.connected && !s.atRoot;
    case WFAction::GoBack:
        return !s.running && s.connected && s.canGoBack;
    case WFAction::GoForward:
        return !s.running && s.connected && s.canGoForward;
    case WFAction::Refresh:
    case WFAction::EditPath:
    case WFAction::Find:
        return !s.running && s.connected;
    case WFAction::OpenSelection:
        return !s.running && s.connected && s.selected == 1;
    case WFAction::EditFile:
    case WFAction::OpenWith:
        return !s.running && s.connected && s.selectedFile && live;
    case WFAction::QuickPreview:
        // Unlike opening, this allows more than one selected item, and deleted ones as well.
        return !s.running && s.connected && s.selected > 0;
    case WFAction::ViewAsIcons:
    case WFAction::ViewAsList:
        // Needs neither a connection nor an end of the run, but an open sheet has already said no
        // above.
        return true;
    case WFAction::ToggleConnection:
    case WFAction::Preferences:
    case WFAction::ShowAbout:
    case WFAction::ShowPrivacy:
    case WFAction::ShowLicenses:
        return !s.running;
    // An action without a case stays disabled, so a new command needs its own rule here before it
    // can run.
    default:
        return false;
    }
}

// The menu bar starts without a parent. The destructor tests for that to tell whether a window has
// taken it over.
WFCommands::WFCommands(WFSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_menus(new QMenuBar), m_menuGuard(m_menus) {
    m_menus->setObjectName(QStringLiteral("menuBar"));
    buildMenus();
}

WFCommands::~WFCommands() {
    // The window owns the menu bar once it took it; else it is still ours.
    if (m_menuGuard && !m_menuGuard->parent())
        delete m_menuGuard.data();
}

// Works in two passes: the menus first, in the order of kMenus, then the table's rows, each added
// to the menu it names.
void WFCommands::buildMenus() {
    QHash<QString, QMenu *> menus;
    for (const char *key : kMenus) {
        QMenu *menu = m_menus->addMenu(WFText(key));
        // addToMenu() finds the menu again by this name.
        menu->setObjectName(QLatin1String(key));
        // A menu is read out by its title (without the mnemonic's marker).
        menu->setAccessibleName(QString(WFText(key)).remove(QLatin1Char('&')));
        menus.insert(QLatin1String(key), menu);
        // Menus are validated just before they open, like every other item.
        connect(menu, &QMenu::aboutToShow, this, [this] { validate(); });
    }
    for (const ActionSpec &spec : actionTable()) {
        QMenu *menu = menus.value(QLatin1String(spec.menu));
        if (spec.separatorBefore)
            menu->addSeparator();
        // Items are known by their title key, also after a retitle.
        QAction *a = menu->addAction(WFText(spec.key));
        a->setObjectName(QLatin1String(spec.key));
        if (!spec.keys.isEmpty())
            a->setShortcuts(spec.keys);
        // Qt flips the tick by itself when such an item is chosen; validate() sets it back to what
        // the state says.
        a->setCheckable(spec.checkable);
        m_items.insert(spec.action, a);
        const WFAction action = spec.action;
        const char *slot = spec.slot;
        // Items with a slot go through editCommand(), which looks at the focus first; the others
        // go straight to perform().
        connect(a, &QAction::triggered, this, [this, action, slot] {
            if (slot)
                editCommand(action, slot);
            else
                perform(action);
        });
    }
    // The edit items follow the focus (a text field takes them over).
    connect(qApp, &QApplication::focusChanged, this, [this] { validate(); });
}

// For an item made elsewhere. It does not enter m_items, so validate() leaves its text and enabled
// state to the caller, who also keeps owning it. A key that matches no menu does nothing.
void WFCommands::addToMenu(const char *menuKey, QAction *item) {
    if (auto *menu = m_menus->findChild<QMenu *>(QLatin1String(menuKey))) {
        menu->addSeparator();
        menu->addAction(item);
    }
}

// An action has one handler; setting another replaces the first.
void WFCommands::setHandler(WFAction action, std::function<void()> handler) {
    m_handlers.insert(action, std::move(handler));
}

bool WFCommands::canPerform(WFAction action) const {
    // Without a state callback the rule is asked about a default WFCommandState.
    return WFCanPerform(action, m_state ? m_state() : WFCommandState());
}

void WFCommands::perform(WFAction action) {
    // A shortcut may fire before the last state change was validated, so
    // every command asks the rule again.
    if (!canPerform(action))
        return;
    // Called only for a command that is allowed, before its handler, and also when no handler has
    // been set.
    if (m_before)
        m_before(action);
    // Works on a copy of the handler, so a handler that sets a new one for its own action does not
    // destroy itself while running. An action without a handler gives an empty function and is
    // skipped.
    if (const auto handler = m_handlers.value(action))
        handler();
}

void WFCommands::editCommand(WFAction action, const char *slot) {
    // In a text field the edit commands edit its text, as everywhere else.
    if (textFieldFocused()) {
        QMetaObject::invokeMethod(QApplication::focusWidget(), slot);
        // Without this return, Ctrl+X in a text field would go on to the window's own Cut as well.
        return;
    }
    perform(action);
}

// Brings every item in line with the present state. It runs before a menu opens and when the focus
// moves, and the owner has to call it after other changes that should show at once.
void WFCommands::validate() {
    // Fetched once, so all the menu items are judged by the same state.
    const WFCommandState state = m_state ? m_state() : WFCommandState();
    if (QAction *a = m_items.value(WFAction::ToggleConnection))
        a->setText(WFText(state.connected ? "menu.disconnect" : "menu.connect"));
    // setChecked() does not emit triggered, so ticking an item here does not run its command.
    if (QAction *a = m_items.value(WFAction::ShowDeleted))
        a->setChecked(state.showDeleted);
    if (QAction *a = m_items.value(WFAction::ViewAsIcons))
        a->setChecked(state.iconsShown);
    if (QAction *a = m_items.value(WFAction::ViewAsList))
        a->setChecked(!state.iconsShown);
    const bool textField = textFieldFocused();
    // A disabled item's shortcut does not fire. Cut, Copy and Paste are therefore kept enabled in
    // a text field even when the rule says no, for instance with no file selected.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        it.value()->setEnabled((isEditItem(it.key()) && textField) ||
                               WFCanPerform(it.key(), state));
    validateToolbar();
}

// The menu is built on first use and then kept. It holds the very actions of the menu bar, so
// their texts, keys and enabled states need no second copy.
void WFCommands::popupContextMenu(QWidget *viewport, const QPoint &pos) {
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(viewport->window());
        m_contextMenu->setObjectName(QStringLiteral("contextMenu"));
        m_contextMenu->setAccessibleName(WFText("a11y.table"));
        for (const QList<WFAction> &group : kContextGroups) {
            // Puts separators between groups but none above the first.
            if (!m_contextMenu->isEmpty())
                m_contextMenu->addSeparator();
            for (WFAction a : group)
                if (QAction *item = m_items.value(a))
                    m_contextMenu->addAction(item);
        }
    }
    // Needed here because only the menu bar's menus are connected to validate themselves on
    // opening.
    validate();
    m_contextMenu->popup(viewport->mapToGlobal(pos));
}

// --- Toolbar -----------------------------------------------------------------

QStringList WFCommands::defaultToolbarItems() {
    // Back and Forward first, as in the file managers; a choice saved before
    // they were there stays as the user made it.
    return {QStringLiteral("back"),
            QStringLiteral("forward"),
            QStringLiteral("up"),
            QStringLiteral("refresh"),
            kSeparator,
            QStringLiteral("upload"),
            QStringLiteral("download"),
            QStringLiteral("newfolder"),
            kFlexibleSpace,
            QStringLiteral("connect")};
}

// Makes an action for each toolbar command, whether or not it is shown, then loads the user's
// choice and lays out the bar. The actions must exist before rebuildToolbar(), which looks them up
// by identifier.
void WFCommands::buildToolbar(QToolBar *toolbar) {
    m_toolbar = toolbar;
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolbar, &QToolBar::customContextMenuRequested, this,
            [this](const QPoint &pos) { toolbarContextMenu(pos); });
    for (const ActionSpec &spec : actionTable()) {
        if (!spec.tool)
            continue;
        const QString id = QLatin1String(spec.tool);
        // A separate action from the menu's, with its own icon and text. It is given no shortcut,
        // so the key belongs to the menu item alone and is not ambiguous.
        auto *a = new QAction(WFToolbarIcon(id), WFText(QStringLiteral("tool.") + id), m_toolbar);
        a->setObjectName(QStringLiteral("tool.") + id);
        const WFAction action = spec.action;
        connect(a, &QAction::triggered, this, [this, action] { perform(action); });
        m_toolItems.insert(id, a);
    }
    // Nothing saved gives the defaults, whereas a saved empty list is respected and leaves the bar
    // empty.
    const std::optional<QStringList> saved = m_settings->toolbarItems();
    m_toolbarItems.clear();
    // Identifiers that are not known are passed over, and the saved list is not rewritten.
    for (const QString &id : saved.value_or(defaultToolbarItems()))
        if (allowedToolbarItems().contains(id))
            m_toolbarItems.append(id);
    rebuildToolbar();
    setToolTips();
}

void WFCommands::validateToolbar() {
    // validate() can run before there is a toolbar, as the constructor already connects it to
    // focus changes.
    if (!m_toolbar)
        return;
    const WFCommandState state = m_state ? m_state() : WFCommandState();
    if (QAction *a = m_toolItems.value(QStringLiteral("connect"))) {
        const QString label = WFText(state.connected ? "tool.disconnect" : "tool.connect");
        // The tool tips are rebuilt only when the label has really changed, not on every
        // validation.
        if (a->text() != label) {
            a->setText(label);
            // The tool tip was set as a text of its own and does not follow the new label.
            setToolTips();
        }
    }
    // Covers the commands taken off the bar too, so one put back later already has the right
    // state.
    for (const ActionSpec &spec : actionTable())
        if (QAction *a = spec.tool ? m_toolItems.value(QLatin1String(spec.tool)) : nullptr)
            a->setEnabled(WFCanPerform(spec.action, state));
}

void WFCommands::setToolTips() {
    // Each item's tool tip names the key that does the same.
    for (const ActionSpec &spec : actionTable()) {
        QAction *tool = spec.tool ? m_toolItems.value(QLatin1String(spec.tool)) : nullptr;
        if (!tool)
            continue;
        QAction *item = m_items.value(spec.action);
        // The first key of the row is the one named: Ctrl+R for refresh, not F5.
        const QString key = item ? item->shortcut().toString(QKeySequence::NativeText) : QString();
        QString label = tool->text();
        // The mnemonic's marker would show as a plain character in a tool tip.
        label.remove(QLatin1Char('&'));
        tool->setToolTip(key.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, key));
    }
}

// Lays out the bar from m_toolbarItems. The command actions are reused, while separators and
// spaces are made anew each time.
void WFCommands::rebuildToolbar() {
    m_toolbar->clear();
    // Finds the spaces of the last layout by their name, so that they do not pile up with each
    // change.
    for (QWidget *w : m_toolbar->findChildren<QWidget *>(QStringLiteral("toolbarSpace"),
                                                         Qt::FindDirectChildrenOnly))
        w->deleteLater();
    for (const QString &id : std::as_const(m_toolbarItems)) {
        if (id == kSeparator) {
            m_toolbar->addSeparator();
        } else if (id == kFlexibleSpace || id == kSpace) {
            auto *space = new QWidget(m_toolbar);
            space->setObjectName(QStringLiteral("toolbarSpace"));
            // Takes all the room left over and so pushes the items after it to the far end.
            if (id == kFlexibleSpace)
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                space->setFixedWidth(32);
            m_toolbar->addWidget(space);
        } else if (QAction *a = m_toolItems.value(id)) {
            m_toolbar->addAction(a);
        }
    }
}

// Cleans the list, shows it and saves it. Once the toolbar is built, up, up, separator, separator
// and an unknown word become up, separator, separator.
void WFCommands::setToolbarItems(const QStringList &identifiers) {
    const QStringList allowed = allowedToolbarItems();
    QStringList clean;
    for (const QString &id : identifiers) {
        if (!allowed.contains(id))
            continue;
        // A command appears once; separators and spaces may repeat.
        if (m_toolItems.contains(id) && clean.contains(id))
            continue;
        clean.append(id);
    }
    // Set before the rebuild, which reads it. Without a toolbar the choice is still kept and
    // saved.
    m_toolbarItems = clean;
    if (m_toolbar)
        rebuildToolbar();
    m_settings->setToolbarItems(m_toolbarItems);
}

// Offers a tick for each command, in the default order; separators and spaces are not listed.
void WFCommands::toolbarContextMenu(const QPoint &pos) {
    QMenu menu;
    const QStringList defaults = canonicalToolbarItems();
    for (const QString &id : defaults) {
        if (!m_toolItems.contains(id))
            continue;
        QAction *item = menu.addAction(WFText(QStringLiteral("tool.") + id));
        item->setCheckable(true);
        // Done before the connection below, so setting the first tick does not count as a choice
        // by the user.
        item->setChecked(m_toolbarItems.contains(id));
        connect(item, &QAction::toggled, this, [this, id, defaults](bool on) {
            // Keep the default order: rebuild from the default list, with
            // each command present as chosen and the spacing items kept.
            QStringList next;
            // Unticking upload on a default bar gives back, forward, up, refresh, separator,
            // download, newfolder, flexiblespace, connect.
            for (const QString &d : defaults) {
                const bool command = m_toolItems.contains(d);
                // For the item just clicked the new tick counts, because m_toolbarItems still
                // holds the old choice until setToolbarItems() runs.
                if (!command || (d == id ? on : m_toolbarItems.contains(d)))
                    next.append(d);
            }
            setToolbarItems(next);
        });
    }
    // Waits until the menu is closed, which keeps the local `menu` and its items alive while they
    // are in use.
    menu.exec(m_toolbar->mapToGlobal(pos));
}
