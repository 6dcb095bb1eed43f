// WFController: the menu bar, the window and its views, the help documents
// and the saved window, table and toolbar state. The toolbar is in
// WFControllerToolbar.cpp.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFAboutDialog.h"
#include "ui/WFDesktop.h"
#include "ui/WFPathBar.h"
#include "ui/WFPreferencesDialog.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFTable.h"
#include "ui/WFTextWindow.h"
#include "ui/WFToolbarIcons.h"
#include "ui/WFWindowWidgets.h"
#include "worker/WFSettings.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

// Layout version of the saved table header; a saved state of another version
// or column count is ignored.
static constexpr int kHeaderLayoutVersion = 1;
// Given to both saveState() and restoreState(); Qt applies nothing from a state saved under
// another number, so a change here discards the saved arrangement of toolbar and dock.
static constexpr int kWindowStateVersion = 1;

// The frames of the path bar, and of it and the filter field while the
// field is shown, at the content's design size of 680 by 420.
static const QRect kPathBarFrame(6, 392, 668, 24);
// The two frames share the width of the full path bar: 6 + 462 ends at 468, a gap of 6 follows,
// and the field runs from 474 to 674, where the full bar ends too.
static const QRect kPathBarBesideFilter(6, 392, 462, 24);
static const QRect kFilterFrame(474, 392, 200, 24);

// A size in pixels rather than points keeps the text in proportion to the fixed frames it is
// placed in, whatever point size the application font has.
static QFont sizedFont(int pixels) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    return f;
}

QMainWindow *WFController::mainWindow() const {
    return m_window;
}

void WFController::layoutStatusRow() {
    // The account line takes the room its text needs at the right, up to
    // half the row; the status line the rest. While a run shows its
    // controls, the status line ends where they begin.
    auto *content = qobject_cast<WFContentView *>(m_window->centralWidget());
    if (!content)
        return;
    constexpr int kRight = 672, kStatusLeft = 28, kGap = 8;
    const int kMost = content->width() / 2;
    // isVisibleTo() tells whether the bar would show if the window did, so the answer also holds
    // while the window itself is still hidden, when isVisible() would be false.
    const bool run = m_progressBar->isVisibleTo(m_window);
    const QString text = m_accountField->text();
    // With a content width of 680, a text 114 wide gives 120, below the limit of 340. The account
    // line then covers 552 to 672 and the status line ends at 544. An empty text gives 0, and the
    // status line reaches 672.
    const int width =
        text.isEmpty() ? 0
                       : std::min(kMost, m_accountField->fontMetrics().horizontalAdvance(text) + 6);
    content->setFrame(m_accountField, QRect(kRight - width, 4, width, 16));
    // 448 leaves a gap of 8 before the progress bar, which buildWindow() places at 456. A run
    // takes precedence over the width of the account line.
    const int statusRight = run ? 448 : (width > 0 ? kRight - width - kGap : kRight);
    content->setFrame(m_statusField, QRect(kStatusLeft, 4, statusRight - kStatusLeft, 16));
}

void WFController::setFilterShown(bool shown) {
    // The path bar gives the filter field its room while it is shown.
    if (auto *content = qobject_cast<WFContentView *>(m_window->centralWidget()))
        content->setFrame(m_pathBar, shown ? kPathBarBesideFilter : kPathBarFrame);
    // Only the visibility changes here. The text in the field and the filter of the table model
    // stay as they are, so a caller that ends filtering has to clear them itself.
    m_filterField->setVisible(shown);
}

static QMenu *submenu(const char *titleKey, QMenuBar *parent) {
    QMenu *menu = parent->addMenu(WFText(titleKey));
    // The key serves as the object name because the menu is looked up by it later:
    // buildTransferPanel() finds "menu.window" this way to add its own item.
    menu->setObjectName(QLatin1String(titleKey));
    return menu;
}

// Items are known by their title key, also after a retitle.
static QAction *add(const char *titleKey, QMenu *menu, const QKeySequence &key) {
    QAction *a = menu->addAction(WFText(titleKey));
    a->setObjectName(QLatin1String(titleKey));
    // An empty sequence, passed as {}, leaves the item without a shortcut.
    if (!key.isEmpty())
        a->setShortcut(key);
    return a;
}

// Runs before buildWindow(), which attaches the bar, adds the transfers item to it and reads the
// shortcuts for the tool tips. A second call returns at once, since it would register a second set
// of actions.
void WFController::buildMenu() {
    if (m_menus)
        return;
    m_menus = new QMenuBar;
    m_menus->setObjectName(QStringLiteral("menuBar"));
    auto command = [this](QAction *a, WFAction action) {
        // Registration in m_menuActions is what makes validateMenuItems() enable and disable the
        // item, and what lets setToolTips() find its key.
        m_menuActions.insert(action, a);
        connect(a, &QAction::triggered, this, [this, action] { perform(action); });
    };
    // The edit items act on a focused text field as its own commands, and on
    // the table's selection otherwise.
    auto edit = [this](QAction *a, WFAction action, const char *slot) {
        // These go to editCommand() and not straight to perform(), because validation leaves them
        // enabled in a text field even when canPerform() refuses the action for the table.
        m_menuActions.insert(action, a);
        connect(a, &QAction::triggered, this, [this, action, slot] { editCommand(action, slot); });
    };
    // Items the toolkit handles on the first responder: the focused widget's
    // own slot, when it has one.
    auto responder = [this](QAction *a, const char *slot) {
        // Such an item is not in m_menuActions, so validation does not touch it. The slot is
        // looked up by name at the time of the click; with no focused widget, or one without that
        // slot, nothing happens.
        connect(a, &QAction::triggered, this, [slot] {
            if (QWidget *w = QApplication::focusWidget())
                QMetaObject::invokeMethod(w, slot);
        });
    };

    QMenu *file = submenu("menu.file", m_menus);
    command(add("menu.connect", file, QKeySequence(Qt::CTRL | Qt::Key_K)),
            WFAction::ToggleConnection);
    file->addSeparator();
    command(add("menu.newfolder", file, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
            WFAction::NewFolder);
    command(add("menu.upload", file, QKeySequence(Qt::CTRL | Qt::Key_U)), WFAction::UploadFiles);
    command(add("menu.uploadfolder", file, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U)),
            WFAction::UploadFolder);
    command(add("menu.download", file, QKeySequence(Qt::CTRL | Qt::Key_D)),
            WFAction::DownloadFiles);
    file->addSeparator();
    //% "&Rename"
    command(add("menu.rename", file, QKeySequence(Qt::Key_F2)), WFAction::Rename);
    QAction *remove = add("menu.delete", file, QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    // setShortcuts() replaces the key given to add(), so that key is repeated. It stands first
    // because the menu displays the first one.
    remove->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence::Delete});
    command(remove, WFAction::DeleteFiles);
    file->addSeparator();
    command(add("menu.stop", file, QKeySequence(Qt::CTRL | Qt::Key_Period)),
            WFAction::StopTransfer);
    file->addSeparator();
    // Not registered in m_menuActions, so the item stays enabled while a sheet or a run disables
    // others. The window was built with windowShouldClose() as its close handler, which enters the
    // same quit flow as Quit.
    connect(add("menu.close", file, QKeySequence(Qt::CTRL | Qt::Key_W)), &QAction::triggered, this,
            [this] { m_window->close(); });
    m_quitAction = add("menu.quit", file, QKeySequence(Qt::CTRL | Qt::Key_Q));
    command(m_quitAction, WFAction::Quit);

    QMenu *editMenu = submenu("menu.edit", m_menus);
    edit(add("menu.cut", editMenu, QKeySequence(Qt::CTRL | Qt::Key_X)), WFAction::Cut, "cut");
    edit(add("menu.copy", editMenu, QKeySequence(Qt::CTRL | Qt::Key_C)), WFAction::Copy, "copy");
    edit(add("menu.paste", editMenu, QKeySequence(Qt::CTRL | Qt::Key_V)), WFAction::Paste, "paste");
    responder(add("menu.selectall", editMenu, QKeySequence(Qt::CTRL | Qt::Key_A)), "selectAll");
    editMenu->addSeparator();
    //% "&Find…"
    command(add("menu.find", editMenu, QKeySequence(Qt::CTRL | Qt::Key_F)), WFAction::Find);
    editMenu->addSeparator();
    //% "Pre&ferences…"
    command(add("menu.preferences", editMenu, {}), WFAction::Preferences);

    QMenu *go = submenu("menu.go", m_menus);
    //% "&Back"
    QAction *back = add("menu.back", go, QKeySequence::Back);
    command(back, WFAction::GoBack);
    //% "&Forward"
    command(add("menu.forward", go, QKeySequence::Forward), WFAction::GoForward);
    QAction *up = add("menu.up", go, QKeySequence(Qt::CTRL | Qt::Key_Up));
    // Two keys for the same command; the first is the one shown in the menu and named in the
    // toolbar's tool tip.
    up->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Up), QKeySequence(Qt::ALT | Qt::Key_Up)});
    command(up, WFAction::GoUp);
    command(add("menu.open", go, QKeySequence(Qt::CTRL | Qt::Key_Down)), WFAction::OpenSelection);
    go->addSeparator();
    //% "&Location…"
    command(add("menu.location", go, QKeySequence(Qt::CTRL | Qt::Key_L)), WFAction::EditPath);
    QAction *refresh = add("menu.refresh", go, QKeySequence(Qt::CTRL | Qt::Key_R));
    refresh->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)});
    command(refresh, WFAction::Refresh);

    QMenu *win = submenu("menu.window", m_menus);
    connect(add("menu.minimize", win, QKeySequence(Qt::CTRL | Qt::Key_M)), &QAction::triggered,
            this, [this] { m_window->showMinimized(); });

    QMenu *help = submenu("menu.help", m_menus);
    command(add("menu.privacy", help, {}), WFAction::ShowPrivacy);
    command(add("menu.licenses", help, {}), WFAction::ShowLicenses);
    help->addSeparator();
    command(add("menu.about", help, {}), WFAction::ShowAbout);

    // Menus are validated just before they open, like every other item.
    for (QMenu *m : {file, editMenu, go, win, help})
        connect(m, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
    // The edit items follow the focus (a text field takes them over).
    connect(qApp, &QApplication::focusChanged, this, [this] { scheduleValidation(); });
}

// Menu items, toolbar buttons and several signals of the table meet here, so a condition added to
// canPerform() holds for all of these routes.
void WFController::perform(WFAction action) {
    // A shortcut may fire before the last state change was validated, so
    // every command asks the rule again.
    if (!canPerform(action))
        return;
    // There is no default case, so a compiler that checks switches over enumerations can report an
    // action added without its command.
    switch (action) {
    case WFAction::Quit:
        quit();
        break;
    case WFAction::ToggleConnection:
        toggleConnection();
        break;
    case WFAction::Refresh:
        reloadView();
        break;
    case WFAction::GoUp:
        goUp();
        break;
    case WFAction::GoBack:
        goBack();
        break;
    case WFAction::GoForward:
        goForward();
        break;
    case WFAction::EditPath:
        editPath();
        break;
    case WFAction::OpenSelection:
        // The menu has no clicked row to pass. openSelection() refuses a missing row only for a
        // click in the table and otherwise works from the selection.
        openSelection(WFOpenSender::Menu);
        break;
    case WFAction::UploadFiles:
        uploadFiles();
        break;
    case WFAction::UploadFolder:
        uploadFolder();
        break;
    case WFAction::DownloadFiles:
        downloadFiles();
        break;
    case WFAction::DeleteFiles:
        deleteFiles();
        break;
    case WFAction::NewFolder:
        newFolder();
        break;
    case WFAction::Rename:
        beginRename();
        break;
    case WFAction::Cut:
        cutSelection();
        break;
    case WFAction::Copy:
        copySelection();
        break;
    case WFAction::Paste:
        paste();
        break;
    case WFAction::Find:
        showFilter();
        break;
    case WFAction::StopTransfer:
        stopTransfer();
        break;
    case WFAction::Preferences:
        showPreferences();
        break;
    case WFAction::ShowAbout:
        showAbout();
        break;
    case WFAction::ShowPrivacy:
        showPrivacy();
        break;
    case WFAction::ShowLicenses:
        showLicenses();
        break;
    }
}

void WFController::validateMenuItems() {
    if (QAction *a = m_menuActions.value(WFAction::ToggleConnection))
        a->setText(WFText(m_connected ? "menu.disconnect" : "menu.connect"));
    // A disabled item does not fire its shortcut. With a text field focused and no connection,
    // canPerform() refuses Copy, yet Ctrl+C must still reach the field, so the focus alone is
    // enough to enable the three edit items.
    const bool textField = textFieldFocused();
    for (auto it = m_menuActions.cbegin(); it != m_menuActions.cend(); ++it) {
        const bool editItem =
            it.key() == WFAction::Cut || it.key() == WFAction::Copy || it.key() == WFAction::Paste;
        it.value()->setEnabled((editItem && textField) || canPerform(it.key()));
    }
}

static WFElidedLabel *labelIn(WFContentView *parent, const QRect &frame, int mask) {
    auto *label = new WFElidedLabel;
    label->setFont(sizedFont(11));
    label->setAutoFillBackground(false);
    parent->place(label, frame, mask);
    return label;
}

// The order matters. Widgets exist before the wire functions connect them; toolbar and dock exist
// before restoreWindowState(), since Qt finds them by object name in the saved state; the column
// signal is connected to the autosave timer last, so that restoring widths does not start a save.
void WFController::buildWindow() {
    // windowShouldClose() runs the quit flow and returns false in every case; the program ends
    // through terminateNow(), not through the closing of the window.
    m_window = new WFMainWindow([this] { return windowShouldClose(); });
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->setWindowTitle(QStringLiteral("Wrenfold"));
    // QMainWindow would otherwise offer a menu of its own that hides and shows the toolbar and the
    // dock. The toolbar sets its own policy and menu.
    m_window->setContextMenuPolicy(Qt::NoContextMenu);
    auto *content = new WFContentView(QSize(680, 420));
    content->setMinimumSize(480, 280);
    m_window->setCentralWidget(content);
    if (m_menus)
        m_window->setMenuBar(m_menus);

    m_pathBar = new WFPathBar;
    m_pathBar->setObjectName(QStringLiteral("pathBar"));
    content->place(m_pathBar, kPathBarFrame, WFWidthSizable | WFBottomMarginFlexible);
    m_filterField = new QLineEdit;
    m_filterField->setObjectName(QStringLiteral("filterField"));
    //% "Filter this folder; Enter searches your Dropbox"
    m_filterField->setPlaceholderText(WFText("filter.placeholder"));
    m_filterField->setClearButtonEnabled(true);
    content->place(m_filterField, kFilterFrame, WFLeftMarginFlexible | WFBottomMarginFlexible);
    m_filterField->hide();

    m_table = new WFTableView;
    m_table->setObjectName(QStringLiteral("FileList"));
    m_table->setFrameShape(QFrame::StyledPanel);
    m_table->setFont(sizedFont(12));
    // The table is one pixel wider than the content on each side, from -1 to 681, which puts its
    // side borders out of view. From 24 to 388 it fits between the status row, which ends at 20,
    // and the path bar, which begins at 392.
    content->place(m_table, QRect(-1, 24, 682, 364), WFWidthSizable | WFHeightSizable);
    // Sets the model, which gives the header its columns; the widths, the hidden column and the
    // resize mode below have nothing to apply to before that.
    wireTable();
    QHeaderView *header = m_table->horizontalHeader();
    // One width per column, in logical order. If the column count grows without a value here, the
    // new column gets a width of 0.
    const int widths[kTableColumnCount] = {20, 290, 80, 120, 130, 160};
    for (int c = 0; c < kTableColumnCount; ++c)
        header->resizeSection(c, widths[c]);
    // Where a match is: shown for search matches only.
    m_table->setColumnHidden(WFColumnFolder, true);
    header->setSectionResizeMode(WFColumnIcon, QHeaderView::Fixed);
    // Set before sorting is enabled, because setSortingEnabled(true) sorts at once by whatever the
    // indicator shows.
    header->setSortIndicator(WFColumnName, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    m_table->setSortingEnabled(true);

    m_spinner = new WFSpinner;
    m_spinner->setObjectName(QStringLiteral("spinner"));
    content->place(m_spinner, QRect(8, 4, 16, 16), WFResizeNone);
    m_statusField = labelIn(content, QRect(28, 4, 420, 16), WFWidthSizable);
    m_statusField->setObjectName(QStringLiteral("statusField"));
    // Starts with no width at the right edge; layoutStatusRow() widens it to the left once there
    // is a text.
    m_accountField = labelIn(content, QRect(672, 4, 0, 16), WFLeftMarginFlexible);
    m_accountField->setObjectName(QStringLiteral("accountField"));
    m_accountField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    // A thousand steps let a fraction between 0 and 1 move the bar by tenths of a percent.
    m_progressBar->setRange(0, 1000);
    content->place(m_progressBar, QRect(456, 5, 130, 12), WFLeftMarginFlexible);
    m_stopButton = new QPushButton(WFText("button.stop"));
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setFont(sizedFont(9));
    // During a run the row reads from left to right: status line up to 448, bar from 456 to 586,
    // button from 592 to 656.
    content->place(m_stopButton, QRect(592, 3, 64, 18), WFLeftMarginFlexible);
    wireCommands();
    wireBrowse();
    wireNavigate();
    showTransferControls(false);

    buildToolbar();
    buildTransferPanel();
    // The content area is at least 680 by 420, whatever the menu bar and
    // toolbar take; the window opens as large as fits the screen up to
    // about 1000 by 650.
    m_window->resize(680, 420);
    // A window not yet shown has its layout pending. Without this the content would still have an
    // old size and the difference taken next would be wrong.
    m_window->layout()->activate();
    // What menu bar and toolbar take is measured, not assumed. If they need 82 in height, a
    // content minimum of 480 by 280 makes the window's minimum 480 by 362.
    const QSize chrome = m_window->size() - content->size();
    m_window->setMinimumSize(QSize(480, 280) + chrome);
    const QRect screen =
        m_window->screen() ? m_window->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The minimum wins over the size chosen for the screen, so on a very small screen the window
    // may be larger than the space available.
    const QSize size = WFInitialWindowSize(screen.size()).expandedTo(m_window->minimumSize());
    m_window->resize(size);
    m_window->layout()->activate();
    // Centres the window: 1000 by 650 on an area of 1920 by 1040 is offset by 460 and 195. A
    // window larger than the area gets an offset of 0, which keeps its top left corner on the
    // screen.
    m_window->move(screen.topLeft() + QPoint(std::max(0, (screen.width() - size.width()) / 2),
                                             std::max(0, (screen.height() - size.height()) / 2)));
    // Comes after the default size and position, which therefore remain when no geometry has been
    // saved.
    restoreWindowState();
    // The frame and the columns are saved as they change (and at the end), so
    // that a program that is killed still comes back as the user left it.
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setSingleShot(true);
    m_autosaveTimer->setInterval(1000);
    connect(m_autosaveTimer, &QTimer::timeout, this, [this] { saveWindowState(); });
    // Each change restarts the timer, so dragging a column border saves once, a second after the
    // last movement. The empty qOverload picks start() without an argument; the overload taking an
    // int would read the column number as the interval.
    connect(header, &QHeaderView::sectionResized, m_autosaveTimer, qOverload<>(&QTimer::start));
    // Calls showListingStop() half a second after it is started; nothing here starts it.
    m_listStopTimer = new QTimer(this);
    m_listStopTimer->setSingleShot(true);
    m_listStopTimer->setInterval(500);
    connect(m_listStopTimer, &QTimer::timeout, this, [this] { showListingStop(); });
    // Puts the keyboard in the file list from the start, so that the edit items act on its
    // selection and not on a text field.
    m_table->setFocus();
}

void WFController::saveWindowState() const {
    if (!m_window)
        return;
    m_settings->setWindow(m_window->saveGeometry(), m_window->saveState(kWindowStateVersion));
    m_settings->setTableHeader(kHeaderLayoutVersion, kTableColumnCount,
                               m_table->horizontalHeader()->saveState());
    m_settings->setToolbarItems(m_toolbarIdentifiers);
}

void WFController::restoreWindowState() {
    const QByteArray geometry = m_settings->windowGeometry();
    if (!geometry.isEmpty())
        m_window->restoreGeometry(geometry);
    const QByteArray state = m_settings->windowState();
    if (!state.isEmpty())
        m_window->restoreState(state, kWindowStateVersion);
    QHeaderView *header = m_table->horizontalHeader();
    const QByteArray saved = m_settings->tableHeader(kHeaderLayoutVersion, kTableColumnCount);
    if (!saved.isEmpty())
        m_headerRestored = header->restoreState(saved);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(WFColumnIcon, QHeaderView::Fixed);
    header->resizeSection(WFColumnIcon, 20);
    // A state saved while matches were shown must not show their column.
    header->setSectionHidden(WFColumnFolder, true);
    // The header's saved state carries a sort indicator, but every launch
    // starts sorted by name, ascending.
    header->setSortIndicator(WFColumnName, Qt::AscendingOrder);
    if (const std::optional<QStringList> items = m_settings->toolbarItems()) {
        m_toolbarIdentifiers = *items;
        QStringList clean;
        for (const QString &id : m_toolbarIdentifiers)
            if (allowedToolbarItems().contains(id))
                clean.append(id);
        m_toolbarIdentifiers = clean;
        rebuildToolbar();
    }
}

void WFController::openDocument(const QString &name, const QString &title) {
    // A window of the program, so that the text shows whatever viewers the
    // desktop has; a missing file says so in the window.
    QPointer<WFTextWindow> &window = m_textWindows[name];
    // There is one window per document name, reused while it exists. The QPointer becomes null
    // when the window is destroyed, and the next request then makes a new one.
    if (!window) {
        window = new WFTextWindow(m_window);
        window->setObjectName(QStringLiteral("textWindow.") + name);
    }
    window->showFile(title, WFResourcePath(name, QStringLiteral("txt")));
}

void WFController::showPrivacy() {
    //% "Privacy"
    openDocument(QStringLiteral("Privacy"), WFText("help.privacy"));
}

void WFController::showLicenses() {
    //% "Licenses"
    openDocument(QStringLiteral("Licenses"), WFText("help.licenses"));
}

void WFController::showAbout() {
    if (!m_about) {
        m_about = new WFAboutDialog(m_window);
        // Calls showLicenses() directly: perform() would refuse the action, because the open
        // dialog counts as an attached sheet.
        connect(m_about, &WFAboutDialog::licensesRequested, this, [this] { showLicenses(); });
        connect(m_about, &QDialog::finished, this, [this] { scheduleValidation(); });
    }
    // open() makes the dialog window-modal and returns at once. The validation that follows sees
    // it through sheetAttached() and disables the commands except Quit; the finished signal
    // enables them again.
    m_about->open();
    scheduleValidation();
}

void WFController::showPreferences() {
    if (!m_preferences) {
        m_preferences = new WFPreferencesDialog(m_settings.get(), m_window);
        connect(m_preferences, &QDialog::finished, this, [this] { scheduleValidation(); });
        watchPreferences(m_preferences);
    }
    m_preferences->open();
    scheduleValidation();
}
