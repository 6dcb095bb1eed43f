// Pieces of the window tests of the item commands: the context menu's items
// chosen with the mouse, the Properties window and its widgets.
#pragma once

#include "tests/ui/window_support.h"
#include "ui/WFPropertiesWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace wfwin {

// Right-clicks the row of `name` and clicks the context menu's item
// `itemKey`; false when the menu or the item is not there or it is off.
inline bool chooseInContextMenu(WFController &c, const QString &name, const char *itemKey) {
    WFTableView *t = fileList(c);
    const QPoint at = rowCenter(c, name);
    QTest::mouseClick(t->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, t->viewport()->mapToGlobal(at));
    QApplication::sendEvent(t->viewport(), &event);
    auto *menu = c.mainWindow()->findChild<QMenu *>(QStringLiteral("contextMenu"));
    if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }))
        return false;
    QAction *item = menuItem(c, itemKey);
    if (!item || !menu->actions().contains(item) || !item->isEnabled()) {
        menu->hide();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    return QTest::qWaitFor([menu] { return !menu->isVisible(); });
}

// The visible Properties window of the item named `name`, or null.
inline WFPropertiesWindow *propertiesOf(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *p = qobject_cast<WFPropertiesWindow *>(w);
        if (p && p->isVisible() && p->entry().name() == name)
            return p;
    }
    return nullptr;
}

template <class T> T *part(QWidget *window, const char *objectName) {
    return window->findChild<T *>(QLatin1String(objectName));
}

inline QString valueOf(QWidget *window, const char *objectName) {
    auto *label = part<QLabel>(window, objectName);
    return label ? label->text() : QStringLiteral("<none>");
}

// Accepts the folder chooser `name` (a child of `parent`) with `folder`.
inline bool chooseFolderIn(QWidget *parent, const char *name, const QString &folder) {
    auto *chooser = parent->findChild<QFileDialog *>(QLatin1String(name));
    if (!chooser || !QTest::qWaitFor([chooser] { return chooser->isVisible(); }))
        return false;
    chooser->setDirectory(QFileInfo(folder).absolutePath());
    chooser->selectFile(folder);
    static_cast<QDialog *>(chooser)->accept();
    return true;
}

} // namespace wfwin
