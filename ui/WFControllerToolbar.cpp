// WFController: the toolbar, its items, their enabling and tool tips, and
// the menu that chooses them.
#include "ui/WFController.h"

#include "model/WFText.h"
#include "ui/WFToolbarIcons.h"
#include "ui/WFWindowWidgets.h"
#include "worker/WFSettings.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

// Drives the main toolbar from string identifiers. buildToolbar makes one QAction for each command
// and keeps it in m_toolActions, while m_toolbarIdentifiers holds what is shown and in which
// order. rebuildToolbar turns that list into the visible bar, so hiding a command only leaves its
// action out. A choice in the context menu goes through setToolbarItems, which filters the list,
// lays the bar out again and stores it in the settings.
static const QString kSeparator = QStringLiteral("separator");
static const QString kFlexibleSpace = QStringLiteral("flexiblespace");
static const QString kSpace = QStringLiteral("space");

// An identifier without a branch here falls through to NewFolder, so a new command needs its own
// line or its button would create folders.
static WFAction toolbarActionFor(const QString &id) {
    if (id == QLatin1String("connect"))
        return WFAction::ToggleConnection;
    if (id == QLatin1String("back"))
        return WFAction::GoBack;
    if (id == QLatin1String("forward"))
        return WFAction::GoForward;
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
    // Only this label depends on the connection. Comparing it first spares a pass over the tool
    // tips on each validation that leaves it as it was.
    if (QAction *a = m_toolActions.value(QStringLiteral("connect"))) {
        const QString label = WFText(m_connected ? "tool.disconnect" : "tool.connect");
        if (a->text() != label) {
            a->setText(label);
            // The tool tips are made from the labels, so they must follow the new text.
            setToolTips();
        }
    }
    // Actions not shown on the bar are validated too, so one added later already has the right
    // state.
    for (auto it = m_toolActions.cbegin(); it != m_toolActions.cend(); ++it)
        it.value()->setEnabled(canPerform(toolbarActionFor(it.key())));
}

QStringList WFController::defaultToolbarItems() {
    return {QStringLiteral("up"),     QStringLiteral("refresh"),  kSeparator,
            QStringLiteral("upload"), QStringLiteral("download"), QStringLiteral("newfolder"),
            kFlexibleSpace,           QStringLiteral("connect")};
}

QStringList WFController::allowedToolbarItems() {
    // The defaults are returned by value, so appending here leaves them unchanged for other
    // callers.
    return defaultToolbarItems() << kSpace << QStringLiteral("back") << QStringLiteral("forward");
}

// Every item in the order the toolbar's menu puts them: the defaults, with
// Back and Forward before Up.
static QStringList canonicalToolbarItems() {
    QStringList items = WFController::defaultToolbarItems();
    // The position of Up is looked up again for the second insert: Back goes in at 0 and moves Up
    // to 1, then Forward goes in at 1, which gives Back, Forward, Up.
    items.insert(items.indexOf(QStringLiteral("up")), QStringLiteral("back"));
    items.insert(items.indexOf(QStringLiteral("up")), QStringLiteral("forward"));
    return items;
}

void WFController::buildToolbar() {
    m_mainToolbar = new QToolBar;
    // QMainWindow tells toolbars apart by object name when it saves and restores its state.
    m_mainToolbar->setObjectName(QStringLiteral("MainToolbar"));
    m_mainToolbar->setMovable(false);
    m_mainToolbar->setFloatable(false);
    m_mainToolbar->setIconSize(QSize(32, 32));
    m_mainToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // With this policy a right click emits the signal connected below instead of reaching the main
    // window's own toolbar menu.
    m_mainToolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_mainToolbar, &QToolBar::customContextMenuRequested, this,
            [this](const QPoint &pos) { toolbarContextMenu(pos); });
    m_window->addToolBar(Qt::TopToolBarArea, m_mainToolbar);
    const QStringList commands = {QStringLiteral("connect"),  QStringLiteral("newfolder"),
                                  QStringLiteral("download"), QStringLiteral("upload"),
                                  QStringLiteral("refresh"),  QStringLiteral("up"),
                                  QStringLiteral("back"),     QStringLiteral("forward")};
    for (const QString &id : commands) {
        auto *a =
            new QAction(WFToolbarIcon(id), WFText(QStringLiteral("tool.") + id), m_mainToolbar);
        a->setObjectName(QStringLiteral("tool.") + id);
        const WFAction action = toolbarActionFor(id);
        connect(a, &QAction::triggered, this, [this, action] { perform(action); });
        m_toolActions.insert(id, a);
    }
    m_toolbarIdentifiers = defaultToolbarItems();
    // The actions must be in m_toolActions by now, since an identifier without one is skipped.
    rebuildToolbar();
    setToolTips();
}

void WFController::setToolTips() {
    // Each item's tool tip names the key that does the same.
    for (auto it = m_toolActions.cbegin(); it != m_toolActions.cend(); ++it) {
        QAction *item = m_menuActions.value(toolbarActionFor(it.key()));
        const QString key = item ? item->shortcut().toString(QKeySequence::NativeText) : QString();
        QString label = it.value()->text();
        // An ampersand marks the mnemonic in an action's text, but a tool tip would show it as a
        // character.
        label.remove(QLatin1Char('&'));
        it.value()->setToolTip(key.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, key));
    }
}

void WFController::rebuildToolbar() {
    m_mainToolbar->clear();
    // clear() takes the actions off without deleting them, so the commands can be added again
    // below. The spacers are made anew each time, so the old ones are found by name and deleted,
    // before new ones with the same name exist.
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

// Keeps the given order. For example, up, up, space, space and an unknown name become up, space,
// space. The duplicate check reads m_toolActions, so buildToolbar must have run.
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
    m_settings->setToolbarItems(m_toolbarIdentifiers);
}

void WFController::toolbarContextMenu(const QPoint &pos) {
    QMenu menu;
    const QStringList defaults = canonicalToolbarItems();
    for (const QString &id : defaults) {
        if (!m_toolActions.contains(id))
            continue;
        QAction *item = menu.addAction(WFText(QStringLiteral("tool.") + id));
        item->setCheckable(true);
        // Set before the signal is connected, so that filling the menu does not rebuild the
        // toolbar.
        item->setChecked(m_toolbarIdentifiers.contains(id));
        connect(item, &QAction::toggled, this, [this, id, defaults](bool on) {
            // Keep the default order: rebuild from the default list, with
            // each command present as chosen and the spacing items kept.
            QStringList next;
            for (const QString &d : defaults) {
                const bool command = m_toolActions.contains(d);
                // m_toolbarIdentifiers still holds the state before the click, so the toggled
                // command takes its new value from the check mark and the others theirs from the
                // list.
                if (!command || (d == id ? on : m_toolbarIdentifiers.contains(d)))
                    next.append(d);
            }
            setToolbarItems(next);
        });
    }
    menu.exec(m_mainToolbar->mapToGlobal(pos));
}
