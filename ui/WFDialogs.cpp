/*
 * Makes the window's dialogs and help texts on demand and keeps them in guarded pointers, which
 * turn null if a window is destroyed, so the next request makes a new one. Dialogs open without
 * blocking, and changed() is emitted both after opening and on finishing.
 */
#include "ui/WFDialogs.h"

#include "model/WFText.h"
#include "ui/WFAboutDialog.h"
#include "ui/WFDesktop.h"
#include "ui/WFPreferencesDialog.h"
#include "ui/WFTextWindow.h"

WFDialogs::WFDialogs(WFSettings *settings, QWidget *window, QObject *parent)
    : QObject(parent), m_settings(settings), m_window(window) {}

void WFDialogs::openDocument(const QString &name, const QString &title) {
    // A missing file says so in the window.
    QPointer<WFTextWindow> &window = m_documents[name];
    // The reference points into the hash, so storing the new window also records it under its
    // name.
    if (!window) {
        window = new WFTextWindow(m_window);
        window->setObjectName(QStringLiteral("textWindow.") + name);
    }
    // Runs for a reused window too: "Privacy" passes the path of Privacy.txt again, or an empty
    // one when there is no such file.
    window->showFile(title, WFResourcePath(name, QStringLiteral("txt")));
}

void WFDialogs::showPrivacy() {
    //% "Privacy"
    openDocument(QStringLiteral("Privacy"), WFText("help.privacy"));
}

void WFDialogs::showLicenses() {
    //% "Licenses"
    openDocument(QStringLiteral("Licenses"), WFText("help.licenses"));
}

void WFDialogs::showAbout() {
    if (!m_about) {
        m_about = new WFAboutDialog(m_window);
        connect(m_about, &WFAboutDialog::licensesRequested, this, [this] { showLicenses(); });
        connect(m_about, &QDialog::finished, this, [this] { Q_EMIT changed(); });
    }
    m_about->open();
    Q_EMIT changed();
}

void WFDialogs::showPreferences() {
    if (!m_preferences) {
        // Connected only on creation; connecting at each showing would repeat the signals.
        m_preferences = new WFPreferencesDialog(m_settings, m_window);
        connect(m_preferences, &QDialog::finished, this, [this] { Q_EMIT changed(); });
        connect(m_preferences, &WFPreferencesDialog::lanesChanged, this,
                [this](int lanes) { Q_EMIT lanesChanged(lanes); });
    }
    m_preferences->open();
    Q_EMIT changed();
}
