// WFDialogs: the window's own dialogs and documents: About, Edit >
// Preferences (the number of parallel transfers), and the help texts
// (privacy, licences), each in a window of the program so that the text shows
// whatever viewers the desktop has. Each is made on first use and shown
// again afterwards. Main thread only.
//
// Object names: "aboutDialog", "preferencesDialog", "textWindow.<name>".
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class WFAboutDialog;
class WFPreferencesDialog;
class WFSettings;
class WFTextWindow;

class WFDialogs : public QObject {
    Q_OBJECT
public:
    // Neither is owned; the dialogs are children of `window`.
    WFDialogs(WFSettings *settings, QWidget *window, QObject *parent = nullptr);

    void showAbout();
    void showPreferences();
    void showPrivacy();
    void showLicenses();

Q_SIGNALS:
    // The preferences changed the number of lanes.
    void lanesChanged(int lanes);
    // A dialog opened or closed.
    void changed();

private:
    void openDocument(const QString &name, const QString &title);

    WFSettings *m_settings;
    QPointer<QWidget> m_window;
    QPointer<WFAboutDialog> m_about;
    QPointer<WFPreferencesDialog> m_preferences;
    QHash<QString, QPointer<WFTextWindow>> m_documents;
};
