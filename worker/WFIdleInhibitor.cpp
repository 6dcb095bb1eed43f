/*
 * Takes a sleep inhibitor over the session bus when activity starts and gives it back after a
 * quiet spell. pulse() stamps the time and, with nothing held, tries the GNOME service, then the
 * PowerManagement one. Whichever grants it sets m_kind and m_cookie, which release() uses to
 * address the same service. No timer runs here: the owner must call releaseIfIdle(), and
 * deadline() says when.
 */
#include "worker/WFIdleInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <atomic>

namespace {
const QString kGnomeService = QStringLiteral("org.gnome.SessionManager");
const QString kGnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString kPmService = QStringLiteral("org.freedesktop.PowerManagement");
const QString kPmPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString kPmInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString kApp = QStringLiteral("Wrenfold");
const QString kReason = QStringLiteral("Transferring files");
constexpr uint kSuspendFlag = 4; // inhibit suspend (idle sleep), not the screen saver
constexpr int kTimeoutMs = 5000;
std::atomic<int> pulseCount{0};
} // namespace

int WFIdleInhibitor::pulsesForTesting() {
    return pulseCount.load();
}

WFIdleInhibitor::WFIdleInhibitor(std::chrono::milliseconds hold) : m_hold(hold) {}

WFIdleInhibitor::~WFIdleInhibitor() {
    release();
}

void WFIdleInhibitor::pulse() {
    pulseCount.fetch_add(1);
    m_last = Clock::now();
    // The time is already stamped, so a pulse while held only extends the hold. If no service
    // granted a request, both members stay unset and the next pulse asks again.
    if (m_kind != Kind::None || m_noBus)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        m_noBus = true;
        return;
    }
    // Ask who is there first, so that a missing service never costs a
    // method-call time-out.
    QDBusConnectionInterface *names = bus.interface();
    if (names->isServiceRegistered(kGnomeService).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kGnomeService, kGnomePath, kGnomeService,
                                                           QStringLiteral("Inhibit"));
        // QtDBus builds the signature from the argument types, so the cast matters: a plain 0
        // would go out signed.
        call << kApp << uint(0) << kReason << kSuspendFlag;
        QDBusReply<uint> reply = bus.call(call, QDBus::Block, kTimeoutMs);
        if (reply.isValid()) {
            m_kind = Kind::Gnome;
            m_cookie = reply.value();
            return;
        }
    }
    if (names->isServiceRegistered(kPmService).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPmService, kPmPath, kPmInterface,
                                                           QStringLiteral("Inhibit"));
        call << kApp << kReason;
        QDBusReply<uint> reply = bus.call(call, QDBus::Block, kTimeoutMs);
        if (reply.isValid()) {
            m_kind = Kind::PowerManagement;
            m_cookie = reply.value();
        }
    }
}

void WFIdleInhibitor::releaseIfIdle() {
    // With a hold of 60 s and a last pulse at 100 s, this releases from 160 s on, the very moment
    // deadline() returns.
    if (m_kind != Kind::None && Clock::now() - m_last >= m_hold)
        release();
}

void WFIdleInhibitor::release() {
    if (m_kind == Kind::None)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call =
        m_kind == Kind::Gnome
            ? QDBusMessage::createMethodCall(kGnomeService, kGnomePath, kGnomeService,
                                             QStringLiteral("Uninhibit"))
            : QDBusMessage::createMethodCall(kPmService, kPmPath, kPmInterface,
                                             QStringLiteral("UnInhibit"));
    call << m_cookie;
    bus.call(call, QDBus::Block, kTimeoutMs);
    // Reset whatever the call returned, so a second release() does nothing and the next pulse
    // takes a new inhibitor.
    m_kind = Kind::None;
    m_cookie = 0;
}

std::optional<WFIdleInhibitor::Clock::time_point> WFIdleInhibitor::deadline() const {
    if (m_kind == Kind::None)
        return std::nullopt;
    return m_last + m_hold;
}
