#include "ui/WFFileManager.h"

#include "ui/WFDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");
// A file manager started for the call answers within a few seconds; one
// that does not is not waited for any longer.
constexpr int kCallTimeoutMs = 5000;
} // namespace

WFFileManager::WFFileManager(QObject *parent) : QObject(parent) {}

QStringList WFFileManager::itemUris(const QStringList &paths) {
    QStringList uris;
    for (const QString &p : paths)
        uris.append(QString::fromLatin1(QUrl::fromLocalFile(QDir::cleanPath(p)).toEncoded()));
    return uris;
}

QStringList WFFileManager::foldersOf(const QStringList &paths) {
    QStringList folders;
    for (const QString &p : paths) {
        const QString folder = QFileInfo(QDir::cleanPath(p)).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void WFFileManager::showItems(const QStringList &paths) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (paths.isEmpty() || !bus.isConnected()) {
        // Later all the same, as with a bus: callers see one order of events.
        QMetaObject::invokeMethod(
            this, [this, paths] { openFolders(paths); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    // The file manager may be started for the call, as the desktop starts
    // it for any other program; the startup id is left to the desktop.
    call << itemUris(paths) << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, paths](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<> reply = *w;
                if (reply.isError()) {
                    openFolders(paths);
                    return;
                }
                Q_EMIT finished(true, true);
            });
}

void WFFileManager::openFolders(const QStringList &paths) {
    bool opened = !paths.isEmpty();
    for (const QString &folder : foldersOf(paths))
        opened = WFDesktop().openDocument(folder) && opened;
    Q_EMIT finished(false, opened);
}
