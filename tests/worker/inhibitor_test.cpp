// The idle-sleep inhibitor against a fake power manager on a private session
// bus (run under the keyring wrapper, which starts one), and with no bus.
#include "worker/WFIdleInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Plays org.freedesktop.PowerManagement. It lives on its own thread: a fake
// on the caller's thread would deadlock against the caller's blocking call.
class FakePowerManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    // One received call. For Inhibit the cookie is the one handed out, for UnInhibit the one given
    // back, so a test can pair a release with its hold.
    struct Call {
        bool inhibit;
        uint cookie;
    };
    // Returns a copy taken under the lock, because the slots append on the fake's own thread while
    // the test reads here.
    std::vector<Call> calls() {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
public slots:
    uint Inhibit(const QString &, const QString &) {
        QMutexLocker lock(&m_lock);
        const uint cookie = ++m_next;
        m_calls.push_back({true, cookie});
        return cookie;
    }
    void UnInhibit(uint cookie) {
        QMutexLocker lock(&m_lock);
        m_calls.push_back({false, cookie});
    }

private:
    QMutex m_lock;
    std::vector<Call> m_calls;
    // Raised before use, so the first cookie is 41 and the second 42.
    uint m_next = 40;
};

TEST(InhibitorBus, HeldWhilePulsesComeAndReleasedAfterwards) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    QThread thread;
    auto *fake = new FakePowerManager;
    fake->moveToThread(&thread);
    thread.start();
    QDBusConnection service =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-pm"));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                                       fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.PowerManagement")));

    {
        WFIdleInhibitor inhibitor(std::chrono::milliseconds(200));
        inhibitor.pulse();
        inhibitor.pulse();
        inhibitor.pulse();
        EXPECT_TRUE(inhibitor.held());
        // Just after a pulse the 200 ms idle limit has not passed, so the hold must survive this
        // call.
        inhibitor.releaseIfIdle(); // too early
        EXPECT_TRUE(inhibitor.held());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        inhibitor.releaseIfIdle();
        EXPECT_FALSE(inhibitor.held());
        inhibitor.pulse(); // a later transfer takes a fresh one
        EXPECT_TRUE(inhibitor.held());
    } // released by the destructor
    const auto calls = fake->calls();
    // Three quick pulses share one hold, so the log is Inhibit 41, UnInhibit 41, Inhibit 42,
    // UnInhibit 42. The last comes from the destructor.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].inhibit);
    EXPECT_FALSE(calls[1].inhibit);
    EXPECT_EQ(calls[1].cookie, calls[0].cookie);
    EXPECT_TRUE(calls[2].inhibit);
    EXPECT_NE(calls[2].cookie, calls[0].cookie);
    EXPECT_FALSE(calls[3].inhibit);
    EXPECT_EQ(calls[3].cookie, calls[2].cookie);

    // The name and the connection go first, so no new call reaches the fake. Its thread is then
    // stopped and waited for, which makes deleting the object from this thread free of races.
    service.unregisterService(QStringLiteral("org.freedesktop.PowerManagement"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-pm"));
    thread.quit();
    thread.wait();
    delete fake;
}

// Needs the name to be free on the bus, so the test above has to unregister it at its end. A
// failed attempt must leave neither a hold nor a deadline.
TEST(InhibitorBus, NoServiceOnTheBusDoesNothing) {
    WFIdleInhibitor inhibitor(std::chrono::milliseconds(200));
    inhibitor.pulse();
    EXPECT_FALSE(inhibitor.held());
    EXPECT_FALSE(inhibitor.deadline().has_value());
}

TEST(InhibitorNoBus, WithoutABusItDoesNothingAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    WFIdleInhibitor inhibitor(std::chrono::milliseconds(200));
    // A hundred pulses within one second leave less than 10 ms for each, so a pulse that waited
    // for a bus timeout would show.
    for (int i = 0; i < 100; ++i)
        inhibitor.pulse();
    EXPECT_FALSE(inhibitor.held());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

} // namespace

int main(int argc, char **argv) {
    // Qt's D-Bus classes and queued calls need the application object, so it exists before a test
    // runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "inhibitor_test.moc"
