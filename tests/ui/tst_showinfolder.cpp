// Show in Folder against a fake file manager that the test registers on its
// private session bus (the keyring wrapper starts one): what ShowItems
// carries, and the folders opened instead when no file manager answers or
// one refuses. Run a second time with no bus at all (noBusOpensTheFolders
// only).
#include "ui/WFDesktop.h"
#include "ui/WFFileManager.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

// Calls WFFileManager::showItems and waits for its finished signal, whose first argument tells
// whether the file manager took the items and whose second tells whether the folders could be
// opened instead. The fake service runs on a second thread with a bus connection of its own, so a
// call reaches it as a D-Bus message and is recorded under a mutex that the main thread also takes
// to read the record. Folders opened as the fallback are caught in m_opened through the
// openDocument hook, which is set before a test and reset after it.
const QString kName = QStringLiteral("org.freedesktop.FileManager1");

// Plays the file manager on a thread of its own, so that it answers whatever
// the main thread is doing.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FakeFileManager(bool refuse) : m_refuse(refuse) {}
    // Returns a copy made under the lock, because ShowItems may append from the service's thread
    // while the test reads.
    QList<QPair<QStringList, QString>> calls() {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
public slots:
    // QtDBus derives the method's name and signature from this slot, so renaming it or changing
    // its parameter types would make the caller's message miss it.
    void ShowItems(const QStringList &uris, const QString &startupId) {
        QMutexLocker lock(&m_lock);
        // Recorded before the refusal, so that a test can tell a refused call from one that never
        // arrived.
        m_calls.append({uris, startupId});
        if (m_refuse)
            sendErrorReply(QDBusError::Failed, QStringLiteral("no window"));
    }

private:
    QMutex m_lock;
    bool m_refuse;
    QList<QPair<QStringList, QString>> m_calls;
};

struct ServiceOnTheBus {
    QThread thread;
    FakeFileManager *fake;
    QDBusConnection connection;
    explicit ServiceOnTheBus(bool refuse)
        : fake(new FakeFileManager(refuse)),
          connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                   QStringLiteral("fake-file-manager"))) {
        // The fake has no parent, which moveToThread requires; from here on its slots run in the
        // thread's event loop.
        fake->moveToThread(&thread);
        thread.start();
    }
    // The object is registered before the name is claimed, so whoever sees the name finds an
    // object that answers. If the first step fails, the name is not requested.
    bool registered() {
        return connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fake,
                                         QDBusConnection::ExportAllSlots) &&
               connection.registerService(kName);
    }
    // The name is given up first, and the fake is deleted once its thread has ended, so no slot
    // can be running on it then. Dropping the named connection lets a later instance open a new
    // one under the same name.
    ~ServiceOnTheBus() {
        connection.unregisterService(kName);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        thread.quit();
        thread.wait();
        delete fake;
    }
};

// Two items share a folder, so three items must open two folders. The space, é, % and # are
// characters that have to be encoded in a URL.
const QStringList kItems = {QStringLiteral("/home/me/Downloads/Report é 50%.pdf"),
                            QStringLiteral("/home/me/Downloads/Photos"),
                            QStringLiteral("/home/me/Music/a#b.mp3")};

} // namespace

class TestShowInFolder : public QObject {
    Q_OBJECT
    QStringList m_opened;

private slots:
    void init() {
        m_opened.clear();
        WFDesktop().openDocument = [this](const QString &path) {
            m_opened.append(path);
            return true;
        };
    }
    void cleanup() { WFResetDesktop(); }

    void theFileManagerSelectsTheItems() {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        ServiceOnTheBus service(false);
        QVERIFY(service.registered());
        WFFileManager manager;
        QSignalSpy finished(&manager, &WFFileManager::finished);
        manager.showItems(kItems);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const auto calls = service.fake->calls();
        QCOMPARE(calls.size(), 1);
        // file: URLs, percent-encoded as the file managers parse them.
        QCOMPARE(
            calls.at(0).first,
            (QStringList{QStringLiteral("file:///home/me/Downloads/Report%20%C3%A9%2050%25.pdf"),
                         QStringLiteral("file:///home/me/Downloads/Photos"),
                         QStringLiteral("file:///home/me/Music/a%23b.mp3")}));
        QCOMPARE(calls.at(0).second, QString());
        QVERIFY(m_opened.isEmpty());
    }

    void withoutAFileManagerTheFoldersOpen_data() {
        QTest::addColumn<bool>("service");
        QTest::newRow("none on the bus") << false;
        QTest::newRow("one that refuses") << true;
    }
    void withoutAFileManagerTheFoldersOpen() {
        QFETCH(bool, service);
        std::unique_ptr<ServiceOnTheBus> refusing;
        if (service) {
            refusing = std::make_unique<ServiceOnTheBus>(true);
            QVERIFY(refusing->registered());
        } else {
            // Guards the premise of this row: a service left on the bus would answer the call and
            // hide the fallback.
            QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kName).value());
        }
        WFFileManager manager;
        QSignalSpy finished(&manager, &WFFileManager::finished);
        manager.showItems(kItems);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        // Each folder once, in the order of the items.
        QCOMPARE(m_opened, (QStringList{QStringLiteral("/home/me/Downloads"),
                                        QStringLiteral("/home/me/Music")}));
        // Shows that the fallback followed a refusal by the fake and not a call that got lost.
        if (refusing)
            QCOMPARE(refusing->fake->calls().size(), 1);
    }

    void noBusOpensTheFolders() {
        if (QDBusConnection::sessionBus().isConnected())
            QSKIP("run without a session bus (the test's second run)");
        WFFileManager manager;
        QSignalSpy finished(&manager, &WFFileManager::finished);
        // Replaces the hook set by init, so that the fallback fails too and both arguments of
        // finished are false.
        WFDesktop().openDocument = [this](const QString &path) {
            m_opened.append(path);
            return false; // and not even an opener
        };
        manager.showItems({kItems.first()});
        QCOMPARE(finished.count(), 0); // reported later, not from inside the call
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QCOMPARE(m_opened, QStringList{QStringLiteral("/home/me/Downloads")});
    }
};

QTEST_MAIN(TestShowInFolder)
#include "tst_showinfolder.moc"
