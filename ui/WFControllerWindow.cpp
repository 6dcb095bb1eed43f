// WFController: the menu bar, the window and its views, the toolbar, the
// help documents and the saved window, table and toolbar state.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFTable.h"
#include "ui/WFToolbarIcons.h"
#include "ui/WFWindowWidgets.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolBar>

// Layout version of the saved table header; a saved state of another version
// or column count is ignored.
static constexpr int kHeaderLayoutVersion = 1;
static constexpr int kWindowStateVersion = 1;

static const QString kSeparator = QStringLiteral("separator");
static const QString kFlexibleSpace = QStringLiteral("flexiblespace");
static const QString kSpace = QStringLiteral("space");

static QFont sizedFont(int pixels) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    return f;
}

QMainWindow *WFController::mainWindow() const {
    return m_window;
}

static QMenu *submenu(const char *titleKey, QMenuBar *parent) {
    QMenu *menu = parent->addMenu(WFText(titleKey));
    menu->setObjectName(QLatin1String(titleKey));
    return menu;
}

// Items are known by their title key, also after a retitle.
static QAction *add(const char *titleKey, QMenu *menu, const QKeySequence &key) {
    QAction *a = menu->addAction(WFText(titleKey));
    a->setObjectName(QLatin1String(titleKey));
    if (!key.isEmpty())
        a->setShortcut(key);
    return a;
}

void WFController::buildMenu() {
    if (m_menus)
        return;
    m_menus = new QMenuBar;
    m_menus->setObjectName(QStringLiteral("menuBar"));
    auto command = [this](QAction *a, WFAction action) {
        m_menuActions.insert(action, a);
        connect(a, &QAction::triggered, this, [this, action] { perform(action); });
    };
    // Items the toolkit handles on the first responder: the focused widget's
    // own slot, when it has one.
    auto responder = [this](QAction *a, const char *slot) {
        connect(a, &QAction::triggered, this, [slot] {
            if (QWidget *w = QApplication::focusWidget())
                QMetaObject::invokeMethod(w, slot);
        });
    };

    QMenu *app = submenu("Wrenfold", m_menus);
    connect(add("menu.about", app, {}), &QAction::triggered, this, [this] {
        QMessageBox::about(
            m_window, QStringLiteral("Wrenfold"),
            QStringLiteral("Wrenfold %1").arg(QCoreApplication::applicationVersion()));
    });
    app->addSeparator();
    // Hiding the application has no meaning without a dock; minimizing the
    // window is the nearest standard equivalent. Hide others and show all are
    // left out.
    connect(add("menu.hide", app, QKeySequence(Qt::CTRL | Qt::Key_H)), &QAction::triggered, this,
            [this] { m_window->showMinimized(); });
    app->addSeparator();
    m_quitAction = add("menu.quit", app, QKeySequence(Qt::CTRL | Qt::Key_Q));
    command(m_quitAction, WFAction::Quit);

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
    command(add("menu.delete", file, QKeySequence(Qt::CTRL | Qt::Key_Backspace)),
            WFAction::DeleteFiles);
    file->addSeparator();
    command(add("menu.stop", file, QKeySequence(Qt::CTRL | Qt::Key_Period)),
            WFAction::StopTransfer);
    file->addSeparator();
    connect(add("menu.close", file, QKeySequence(Qt::CTRL | Qt::Key_W)), &QAction::triggered, this,
            [this] { m_window->close(); });

    QMenu *edit = submenu("menu.edit", m_menus);
    responder(add("menu.cut", edit, QKeySequence(Qt::CTRL | Qt::Key_X)), "cut");
    responder(add("menu.copy", edit, QKeySequence(Qt::CTRL | Qt::Key_C)), "copy");
    responder(add("menu.paste", edit, QKeySequence(Qt::CTRL | Qt::Key_V)), "paste");
    responder(add("menu.selectall", edit, QKeySequence(Qt::CTRL | Qt::Key_A)), "selectAll");

    QMenu *go = submenu("menu.go", m_menus);
    command(add("menu.refresh", go, QKeySequence(Qt::CTRL | Qt::Key_R)), WFAction::Refresh);
    command(add("menu.up", go, QKeySequence(Qt::CTRL | Qt::Key_Up)), WFAction::GoUp);
    command(add("menu.open", go, QKeySequence(Qt::CTRL | Qt::Key_Down)), WFAction::OpenSelection);

    QMenu *win = submenu("menu.window", m_menus);
    connect(add("menu.minimize", win, QKeySequence(Qt::CTRL | Qt::Key_M)), &QAction::triggered,
            this, [this] { m_window->showMinimized(); });

    QMenu *help = submenu("menu.help", m_menus);
    command(add("menu.privacy", help, {}), WFAction::ShowPrivacy);
    command(add("menu.licenses", help, {}), WFAction::ShowLicenses);

    // Menus are validated just before they open, like every other item.
    for (QMenu *m : {app, file, edit, go, win, help})
        connect(m, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
}

void WFController::perform(WFAction action) {
    // A shortcut may fire before the last state change was validated, so
    // every command asks the rule again.
    if (!canPerform(action))
        return;
    switch (action) {
    case WFAction::Quit:
        quit();
        break;
    case WFAction::ToggleConnection:
        toggleConnection();
        break;
    case WFAction::Refresh:
        refresh();
        break;
    case WFAction::GoUp:
        goUp();
        break;
    case WFAction::OpenSelection:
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
    case WFAction::StopTransfer:
        stopTransfer();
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
    for (auto it = m_menuActions.cbegin(); it != m_menuActions.cend(); ++it)
        it.value()->setEnabled(canPerform(it.key()));
}

static WFAction toolbarActionFor(const QString &id) {
    if (id == QLatin1String("connect"))
        return WFAction::ToggleConnection;
    if (id == QLatin1String("download"))
        return WFAction::DownloadFiles;
    if (id == QLatin1String("upload"))
        return WFAction::UploadFiles;
    if (id == QLatin1String("refresh"))
        return WFAction::Refresh;
    if (id == QLatin1String("up"))
        return WFAction::GoUp;
    return WFAction::NewFolder;
}

void WFController::validateToolbarItems() {
    if (QAction *a = m_toolActions.value(QStringLiteral("connect"))) {
        const QString label = WFText(m_connected ? "tool.disconnect" : "tool.connect");
        if (a->text() != label)
            a->setText(label);
    }
    for (auto it = m_toolActions.cbegin(); it != m_toolActions.cend(); ++it)
        it.value()->setEnabled(canPerform(toolbarActionFor(it.key())));
}

static WFElidedLabel *labelIn(WFContentView *parent, const QRect &frame, int mask) {
    auto *label = new WFElidedLabel;
    label->setFont(sizedFont(11));
    label->setAutoFillBackground(false);
    parent->place(label, frame, mask);
    return label;
}

void WFController::buildWindow() {
    m_window = new WFMainWindow([this] { return windowShouldClose(); });
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->setWindowTitle(QStringLiteral("Wrenfold"));
    m_window->setContextMenuPolicy(Qt::NoContextMenu);
    auto *content = new WFContentView(QSize(680, 420));
    content->setMinimumSize(480, 280);
    m_window->setCentralWidget(content);
    if (m_menus)
        m_window->setMenuBar(m_menus);

    m_pathField =
        labelIn(content, QRect(10, 398, 660, 16), WFWidthSizable | WFBottomMarginFlexible);
    m_pathField->setObjectName(QStringLiteral("pathField"));

    m_table = new WFTableView;
    m_table->setObjectName(QStringLiteral("FileList"));
    m_table->setFrameShape(QFrame::StyledPanel);
    m_table->setFont(sizedFont(12));
    content->place(m_table, QRect(-1, 24, 682, 370), WFWidthSizable | WFHeightSizable);
    wireTable();
    QHeaderView *header = m_table->horizontalHeader();
    const int widths[WFColumnCount] = {20, 290, 80, 120, 130};
    for (int c = 0; c < WFColumnCount; ++c)
        header->resizeSection(c, widths[c]);
    header->setSectionResizeMode(WFColumnIcon, QHeaderView::Fixed);
    header->setSortIndicator(WFColumnName, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    m_table->setSortingEnabled(true);

    m_spinner = new WFSpinner;
    m_spinner->setObjectName(QStringLiteral("spinner"));
    content->place(m_spinner, QRect(8, 4, 16, 16), WFResizeNone);
    m_statusField = labelIn(content, QRect(28, 4, 420, 16), WFWidthSizable);
    m_statusField->setObjectName(QStringLiteral("statusField"));
    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 1000);
    content->place(m_progressBar, QRect(456, 5, 130, 12), WFLeftMarginFlexible);
    m_stopButton = new QPushButton(WFText("button.stop"));
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setFont(sizedFont(9));
    content->place(m_stopButton, QRect(592, 3, 64, 18), WFLeftMarginFlexible);
    wireCommands();
    showTransferControls(false);

    buildToolbar();
    buildTransferPanel();
    // The content area is 680 by 420, whatever the menu bar and toolbar take.
    m_window->resize(680, 420);
    m_window->layout()->activate();
    m_window->resize(QSize(680, 420) + (m_window->size() - content->size()));
    m_window->layout()->activate();
    m_window->move(120, 200);
    restoreWindowState();
    // The frame and the columns are saved as they change (and at the end), so
    // that a program that is killed still comes back as the user left it.
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setSingleShot(true);
    m_autosaveTimer->setInterval(1000);
    connect(m_autosaveTimer, &QTimer::timeout, this, [this] { saveWindowState(); });
    connect(header, &QHeaderView::sectionResized, m_autosaveTimer, qOverload<>(&QTimer::start));
    m_listStopTimer = new QTimer(this);
    m_listStopTimer->setSingleShot(true);
    m_listStopTimer->setInterval(500);
    connect(m_listStopTimer, &QTimer::timeout, this, [this] { showListingStop(); });
    m_table->setFocus();
}

QStringList WFController::defaultToolbarItems() {
    return {QStringLiteral("up"),     QStringLiteral("refresh"),  kSeparator,
            QStringLiteral("upload"), QStringLiteral("download"), QStringLiteral("newfolder"),
            kFlexibleSpace,           QStringLiteral("connect")};
}

QStringList WFController::allowedToolbarItems() {
    return defaultToolbarItems() << kSpace;
}

void WFController::buildToolbar() {
    m_mainToolbar = new QToolBar;
    m_mainToolbar->setObjectName(QStringLiteral("MainToolbar"));
    m_mainToolbar->setMovable(false);
    m_mainToolbar->setFloatable(false);
    m_mainToolbar->setIconSize(QSize(32, 32));
    m_mainToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_mainToolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_mainToolbar, &QToolBar::customContextMenuRequested, this,
            [this](const QPoint &pos) { toolbarContextMenu(pos); });
    m_window->addToolBar(Qt::TopToolBarArea, m_mainToolbar);
    const QStringList commands = {QStringLiteral("connect"),  QStringLiteral("newfolder"),
                                  QStringLiteral("download"), QStringLiteral("upload"),
                                  QStringLiteral("refresh"),  QStringLiteral("up")};
    for (const QString &id : commands) {
        auto *a =
            new QAction(WFToolbarIcon(id), WFText(QStringLiteral("tool.") + id), m_mainToolbar);
        a->setObjectName(QStringLiteral("tool.") + id);
        const WFAction action = toolbarActionFor(id);
        connect(a, &QAction::triggered, this, [this, action] { perform(action); });
        m_toolActions.insert(id, a);
    }
    m_toolbarIdentifiers = defaultToolbarItems();
    rebuildToolbar();
}

void WFController::rebuildToolbar() {
    m_mainToolbar->clear();
    for (QWidget *w : m_mainToolbar->findChildren<QWidget *>(QStringLiteral("toolbarSpace"),
                                                             Qt::FindDirectChildrenOnly))
        w->deleteLater();
    for (const QString &id : m_toolbarIdentifiers) {
        if (id == kSeparator) {
            m_mainToolbar->addSeparator();
        } else if (id == kFlexibleSpace || id == kSpace) {
            auto *space = new QWidget(m_mainToolbar);
            space->setObjectName(QStringLiteral("toolbarSpace"));
            if (id == kFlexibleSpace)
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                space->setFixedWidth(32);
            m_mainToolbar->addWidget(space);
        } else if (QAction *a = m_toolActions.value(id)) {
            m_mainToolbar->addAction(a);
        }
    }
}

void WFController::setToolbarItems(const QStringList &identifiers) {
    const QStringList allowed = allowedToolbarItems();
    QStringList clean;
    for (const QString &id : identifiers) {
        if (!allowed.contains(id))
            continue;
        // A command appears once; separators and spaces may repeat.
        if (m_toolActions.contains(id) && clean.contains(id))
            continue;
        clean.append(id);
    }
    m_toolbarIdentifiers = clean;
    rebuildToolbar();
    const std::unique_ptr<QSettings> settings = newSettings();
    settings->setValue(QStringLiteral("MainToolbar/items"), m_toolbarIdentifiers);
}

void WFController::toolbarContextMenu(const QPoint &pos) {
    QMenu menu;
    const QStringList defaults = defaultToolbarItems();
    for (const QString &id : defaults) {
        if (!m_toolActions.contains(id))
            continue;
        QAction *item = menu.addAction(WFText(QStringLiteral("tool.") + id));
        item->setCheckable(true);
        item->setChecked(m_toolbarIdentifiers.contains(id));
        connect(item, &QAction::toggled, this, [this, id, defaults](bool on) {
            // Keep the default order: rebuild from the default list, with
            // each command present as chosen and the spacing items kept.
            QStringList next;
            for (const QString &d : defaults) {
                const bool command = m_toolActions.contains(d);
                if (!command || (d == id ? on : m_toolbarIdentifiers.contains(d)))
                    next.append(d);
            }
            setToolbarItems(next);
        });
    }
    menu.exec(m_mainToolbar->mapToGlobal(pos));
}

void WFController::saveWindowState() const {
    if (!m_window)
        return;
    const std::unique_ptr<QSettings> s = newSettings();
    s->setValue(QStringLiteral("MainWindow/geometry"), m_window->saveGeometry());
    s->setValue(QStringLiteral("MainWindow/state"), m_window->saveState(kWindowStateVersion));
    s->setValue(QStringLiteral("FileList/version"), kHeaderLayoutVersion);
    s->setValue(QStringLiteral("FileList/columns"), WFColumnCount);
    s->setValue(QStringLiteral("FileList/header"), m_table->horizontalHeader()->saveState());
    s->setValue(QStringLiteral("MainToolbar/items"), m_toolbarIdentifiers);
    s->sync();
}

void WFController::restoreWindowState() {
    const std::unique_ptr<QSettings> s = newSettings();
    const QByteArray geometry = s->value(QStringLiteral("MainWindow/geometry")).toByteArray();
    if (!geometry.isEmpty())
        m_window->restoreGeometry(geometry);
    const QByteArray state = s->value(QStringLiteral("MainWindow/state")).toByteArray();
    if (!state.isEmpty())
        m_window->restoreState(state, kWindowStateVersion);
    QHeaderView *header = m_table->horizontalHeader();
    if (s->value(QStringLiteral("FileList/version")).toInt() == kHeaderLayoutVersion &&
        s->value(QStringLiteral("FileList/columns")).toInt() == WFColumnCount) {
        const QByteArray saved = s->value(QStringLiteral("FileList/header")).toByteArray();
        if (!saved.isEmpty())
            m_headerRestored = header->restoreState(saved);
    }
    header->setSectionsMovable(false);
    header->setSectionResizeMode(WFColumnIcon, QHeaderView::Fixed);
    header->resizeSection(WFColumnIcon, 20);
    // The header's saved state carries a sort indicator, but every launch
    // starts sorted by name, ascending.
    header->setSortIndicator(WFColumnName, Qt::AscendingOrder);
    if (s->contains(QStringLiteral("MainToolbar/items"))) {
        m_toolbarIdentifiers = s->value(QStringLiteral("MainToolbar/items")).toStringList();
        QStringList clean;
        for (const QString &id : m_toolbarIdentifiers)
            if (allowedToolbarItems().contains(id))
                clean.append(id);
        m_toolbarIdentifiers = clean;
        rebuildToolbar();
    }
}

void WFController::openDocument(const QString &name) {
    const QString path = WFResourcePath(name, QStringLiteral("txt"));
    if (path.isEmpty() || !WFDesktop().openDocument(path))
        WFDesktop().beep();
}

void WFController::showPrivacy() {
    openDocument(QStringLiteral("Privacy"));
}

void WFController::showLicenses() {
    openDocument(QStringLiteral("Licenses"));
}
