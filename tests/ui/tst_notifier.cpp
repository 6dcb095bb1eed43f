// The desktop notifier against a fake notification service that the test
// registers on its private session bus (the keyring wrapper starts one):
// what Notify carries, the body escaped only for a service that reads
// markup, and silence without a service. Run a second time with no bus at
// all (noBusDoesNothing only).
#include "ui/WFNotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVariantMap>

namespace {

const QString kName = QStringLiteral("org.freedesktop.Notifications");

// Plays the notification service. It lives on a thread of its own, so that
// it answers whatever the main thread is doing.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    explicit FakeNotifications(QStringList caps) : m_caps(std::move(caps)) {}
    QList<Call> calls() {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
public slots:
    QStringList GetCapabilities() {
        QMutexLocker lock(&m_lock);
        return m_caps;
    }
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout) {
        QMutexLocker lock(&m_lock);
        m_calls.append({app, replaces, icon, summary, body, actions, hints, timeout});
        return uint(m_calls.size()) + 100;
    }

private:
    QMutex m_lock;
    QStringList m_caps;
    QList<Call> m_calls;
};

// Registers a fake service for the life of the object.
struct ServiceOnTheBus {
    QThread thread;
    FakeNotifications *fake;
    QDBusConnection connection;
    explicit ServiceOnTheBus(const QStringList &caps)
        : fake(new FakeNotifications(caps)),
          connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                   QStringLiteral("fake-notifications"))) {
        fake->moveToThread(&thread);
        thread.start();
    }
    bool registered() {
        return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), fake,
                                         QDBusConnection::ExportAllSlots) &&
               connection.registerService(kName);
    }
    ~ServiceOnTheBus() {
        connection.unregisterService(kName);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        thread.quit();
        thread.wait();
        delete fake;
    }
};

} // namespace

class TestNotifier : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // "Nothing, and no error": no warning may be printed either.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void notifyCarriesPlainTexts_data() {
        QTest::addColumn<QStringList>("caps");
        QTest::addColumn<QString>("body");
        QTest::newRow("service reads markup")
            << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
            << QStringLiteral("3 files in “R&D <old>” & more");
        QTest::newRow("service shows the body as it stands")
            << QStringList{QStringLiteral("body")}
            << QStringLiteral("3 files in “R&D <old>” & more");
    }
    void notifyCarriesPlainTexts() {
        QFETCH(QStringList, caps);
        QFETCH(QString, body);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        ServiceOnTheBus service(caps);
        QVERIFY(service.registered());

        WFNotifier notifier;
        QSignalSpy finished(&notifier, &WFNotifier::finished);
        const QString summary = QStringLiteral("Transfers <finished>");
        notifier.notify(summary, body);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);

        const QList<FakeNotifications::Call> calls = service.fake->calls();
        QCOMPARE(calls.size(), 1);
        const FakeNotifications::Call &c = calls.at(0);
        QCOMPARE(c.app, QStringLiteral("Wrenfold"));
        QCOMPARE(c.icon, QStringLiteral("wrenfold"));
        QCOMPARE(c.replaces, 0u);
        QCOMPARE(c.summary, summary); // the summary is never markup
        const bool markup = caps.contains(QStringLiteral("body-markup"));
        QCOMPARE(c.body,
                 markup ? QStringLiteral("3 files in “R&amp;D &lt;old&gt;” &amp; more") : body);
        QVERIFY(c.actions.isEmpty());
        QCOMPARE(c.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("org.wrenfold.Wrenfold"));
        QCOMPARE(c.timeout, -1);
    }

    void noServiceDoesNothing() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        QVERIFY(!bus.interface()->isServiceRegistered(kName).value());
        WFNotifier notifier;
        QSignalSpy finished(&notifier, &WFNotifier::finished);
        notifier.notify(QStringLiteral("Transfers finished"), QStringLiteral("2 files"));
        notifier.notify(QStringLiteral("Transfers finished"), QStringLiteral("3 files"));
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(1).at(0).toBool(), false);
        // Nothing was started on demand either.
        QVERIFY(!bus.interface()->isServiceRegistered(kName).value());
    }

    void noBusDoesNothing() {
        if (QDBusConnection::sessionBus().isConnected())
            QSKIP("run without a session bus (the test's second run)");
        WFNotifier notifier;
        QSignalSpy finished(&notifier, &WFNotifier::finished);
        notifier.notify(QStringLiteral("Transfers finished"), QStringLiteral("2 files"));
        QCOMPARE(finished.count(), 0); // reported later, not from inside the call
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
