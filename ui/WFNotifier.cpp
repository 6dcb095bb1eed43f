#include "ui/WFNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kBodyMarkup = QStringLiteral("body-markup");
const QString kDesktopEntry = QStringLiteral("org.wrenfold.Wrenfold"); // its .desktop file
constexpr int kServerDefaultTimeout = -1;

QDBusMessage methodCall(const QString &method) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    // A desktop without a notification service gets none started for us;
    // the call then fails at once with "no such name".
    call.setAutoStartService(false);
    return call;
}
} // namespace

WFNotifier::WFNotifier(QObject *parent) : QObject(parent) {}

QString WFNotifier::applicationName() {
    return QStringLiteral("Wrenfold");
}

QString WFNotifier::iconName() {
    // The name the desktop entry and the installed icons use.
    return QStringLiteral("wrenfold");
}

QString WFNotifier::escapeMarkup(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

void WFNotifier::notify(const QString &summary, const QString &body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Still later, as with a bus: callers see one order of events.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT finished(false); }, Qt::QueuedConnection);
        return;
    }
    // Servers that read markup in the body show "&amp;" as "&", the others
    // show it as it stands; so ask first which kind this one is.
    auto *watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(methodCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QStringList> caps = *w;
                if (caps.isError()) {
                    Q_EMIT finished(false);
                    return;
                }
                send(summary, body, caps.value().contains(kBodyMarkup));
            });
}

void WFNotifier::send(const QString &summary, const QString &body, bool markup) {
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    call << applicationName() << uint(0) << iconName() << summary
         << (markup ? escapeMarkup(body) : body) << QStringList() << hints << kServerDefaultTimeout;
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        Q_EMIT finished(!reply.isError());
    });
}
