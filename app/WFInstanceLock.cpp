#include "app/WFInstanceLock.h"

#include "model/WFText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QVariantMap>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
const QString kLockName = QStringLiteral("instance.lock");
constexpr unsigned long kRetryMs = 100;

// The holder's side of the bus: Activate from a second start.
class ActivateAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ActivateAdaptor(WFInstanceLock *lock) : QObject(lock), m_lock(lock) {}

public slots:
    // NOLINTNEXTLINE(readability-identifier-naming): the interface's name
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData) {
        QString token = platformData.value(QStringLiteral("activation-token")).toString();
        if (token.isEmpty())
            token = platformData.value(QStringLiteral("desktop-startup-id")).toString();
        emit m_lock->activationRequested(token);
    }

private:
    WFInstanceLock *m_lock;
};

// The lock names another computer (a home folder shared over the network):
// its process cannot be asked, nor its liveness known. QLockFile counts a
// lock as this computer's by its host name or its machine id (the fourth
// line), so a renamed computer is still this one.
bool heldOnAnotherComputer(const QString &lockPath, const QString &host) {
    if (host.isEmpty() || host == QSysInfo::machineHostName())
        return false;
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    return lines.size() < 4 || lines[3].isEmpty() || lines[3] != QSysInfo::machineUniqueId();
}

bool serviceMissing(const QDBusMessage &reply) {
    return reply.errorName() == QLatin1StringView("org.freedesktop.DBus.Error.ServiceUnknown") ||
           reply.errorName() == QLatin1StringView("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

WFInstanceLock::WFInstanceLock(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
    if (m_options.activationToken.isEmpty())
        m_options.activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (m_options.activationToken.isEmpty())
        m_options.activationToken = qEnvironmentVariable("DESKTOP_STARTUP_ID");
}

WFInstanceLock::~WFInstanceLock() {
    if (m_adaptor) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (m_ownsName)
            bus.unregisterService(serviceName());
        bus.unregisterObject(objectPath());
    }
}

QString WFInstanceLock::serviceName() {
    return QStringLiteral("org.wrenfold.Wrenfold");
}

QString WFInstanceLock::objectPath() {
    return QStringLiteral("/org/wrenfold/Wrenfold");
}

QString WFInstanceLock::path() const {
    return m_options.folder.isEmpty() ? QString() : QDir(m_options.folder).filePath(kLockName);
}

bool WFInstanceLock::held() const {
    return m_lock && m_lock->isLocked();
}

WFInstanceLock::Outcome WFInstanceLock::refuse(const QString &message) {
    m_message = message;
    return Outcome::Refused;
}

WFInstanceLock::Outcome WFInstanceLock::acquire() {
    Q_ASSERT(!m_lock);
    //% "Wrenfold cannot write its lock file in “%1”, so it cannot make sure that it runs
    //% only once."
    if (m_options.folder.isEmpty())
        return refuse(WFText("instance.nolock").arg(QStringLiteral("$XDG_STATE_HOME/Wrenfold")));
    m_lock = std::make_unique<QLockFile>(path());
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        offerOnBus();
        return Outcome::Acquired;
    }
    if (m_lock->error() != QLockFile::LockFailedError)
        return refuse(WFText("instance.nolock").arg(m_options.folder));
    return activateHolder();
}

void WFInstanceLock::offerOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // runs all the same; a second start will say why it cannot reach it
    m_adaptor = new ActivateAdaptor(this);
    bus.registerObject(objectPath(), m_adaptor, QDBusConnection::ExportScriptableSlots);
    m_ownsName = bus.registerService(serviceName());
}

WFInstanceLock::Outcome WFInstanceLock::activateHolder() {
    qint64 pid = 0;
    QString host;
    QString app;
    (void)m_lock->getLockInfo(&pid, &host, &app); // gone meanwhile: the bus decides below
    //% "Wrenfold is already running for this user on the computer “%1” (process %2). Only one
    //% may run at a time; quit that one first."
    if (heldOnAnotherComputer(path(), host))
        return refuse(WFText("instance.otherhost").arg(host).arg(pid));
    //% "Wrenfold is already running (process %1), but its window could not be brought forward: %2"
    const QString failed = WFText("instance.activatefailed").arg(pid);
    QDBusConnection bus = QDBusConnection::sessionBus();
    //% "there is no session bus to ask it through."
    if (!bus.isConnected())
        return refuse(failed.arg(WFText("instance.nobus")));
    QVariantMap platform;
    if (!m_options.activationToken.isEmpty()) {
        platform.insert(QStringLiteral("activation-token"), m_options.activationToken);
        platform.insert(QStringLiteral("desktop-startup-id"), m_options.activationToken);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + m_options.answerTimeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), kInterface,
                                                           QStringLiteral("Activate"));
        call.setAutoStartService(false); // nothing may be started in its place
        call << platform;
        const QDBusMessage reply = bus.call(call, QDBus::Block, int(left.count()));
        if (reply.type() == QDBusMessage::ReplyMessage)
            return Outcome::Activated;
        if (!serviceMissing(reply))
            break; // no answer in time, or a refusal
        // The holder may still be starting (its name comes after its lock),
        // or may have ended: then the lock is ours.
        if (m_lock->tryLock(0)) {
            offerOnBus();
            return Outcome::Acquired;
        }
        QThread::msleep(kRetryMs);
    }
    //% "it did not answer."
    return refuse(failed.arg(WFText("instance.noanswer")));
}

#include "WFInstanceLock.moc"
