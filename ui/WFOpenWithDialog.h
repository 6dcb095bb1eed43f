// WFOpenWithDialog: the question of Open With: which of the desktop's
// applications for the file's type (see WFApplicationsFor) opens it, each
// with its icon and name, the default first and selected. Open, Return or a
// double click answers the one selected; Cancel and Escape answer nothing.
// It decides nothing else: the caller shows it (as a window-modal sheet) and
// acts on chosen(). Main thread only.
//
// Object names: "openWithDialog", its list "openWithList", the buttons
// "openWithOpen" and "openWithCancel", and "openWithNone", the line shown
// instead of the list when the desktop knows no application for the type.
#pragma once

#include "ui/WFDesktopApps.h"

#include <QDialog>
#include <QList>

class QListWidget;
class QPushButton;

class WFOpenWithDialog : public QDialog {
    Q_OBJECT
public:
    // `fileName` is shown in the title; `apps` in the given order.
    WFOpenWithDialog(const QString &fileName, const QList<WFDesktopApp> &apps,
                     QWidget *parent = nullptr);

    void accept() override;

Q_SIGNALS:
    // The application the user chose, once, as the dialog closes.
    void chosen(const WFDesktopApp &app);

private:
    QList<WFDesktopApp> m_apps;
    QListWidget *m_list;
    QPushButton *m_open = nullptr;
};
