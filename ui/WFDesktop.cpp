/*
 * Reaches the desktop through one table of replaceable functions, and finds the program's resource
 * files. WFDesktop() fills the table with defaults on its first call and hands out a reference, so
 * a hook assigned there serves later callers until WFResetDesktop() puts the defaults back. For
 * the resource folder and the certificate bundle, a non-empty environment value wins over the
 * installed location.
 */
#include "ui/WFDesktop.h"

#include "ui/WFFileManager.h"
#include "ui/WFNotifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

static WFDesktopHooks defaultHooks() {
    WFDesktopHooks h;
    h.beep = [] { QApplication::beep(); };
    h.openDocument = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    h.requestAttention = [](QWidget *w) {
        if (w)
            QApplication::alert(w);
    };
    h.launch = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    h.showInFolder = [](const QStringList &paths) {
        // One for the program's life, on the main thread, like the notifier.
        static WFFileManager *manager = [] {
            auto *m = new WFFileManager(qApp);
            QObject::connect(m, &WFFileManager::finished, m, [](bool, bool opened) {
                // Beeps through the table, so a beep replaced after the manager was made is still
                // the one called.
                if (!opened)
                    WFDesktop().beep();
            });
            return m;
        }();
        manager->showItems(paths);
    };
    h.notify = [](const QString &summary, const QString &body) {
        // One notifier for the program's life; it lives on the main thread.
        static WFNotifier *notifier = new WFNotifier(qApp);
        notifier->notify(summary, body);
    };
    return h;
}

WFDesktopHooks &WFDesktop() {
    static WFDesktopHooks hooks = defaultHooks();
    return hooks;
}

void WFResetDesktop() {
    // Replaces only the functions; a file manager helper or notifier already made is static and
    // gets used again.
    WFDesktop() = defaultHooks();
}

QString WFResourceDir() {
    const QString env = qEnvironmentVariable("WF_RESOURCE_DIR");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../share/wrenfold"));
}

QString WFResourcePath(const QString &name, const QString &type) {
    const QString path = QDir(WFResourceDir()).absoluteFilePath(name + QLatin1Char('.') + type);
    const QFileInfo info(path);
    // A folder of that name counts as missing. Cleaning resolves the "..":
    // /opt/bin/../share/wrenfold/Privacy.txt becomes /opt/share/wrenfold/Privacy.txt.
    return info.isFile() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

QString WFCertificateBundlePath() {
    const QString env = qEnvironmentVariable("WF_CA_BUNDLE");
    if (!env.isEmpty())
        return env;
    return WFResourcePath(QStringLiteral("cacert"), QStringLiteral("pem"));
}
