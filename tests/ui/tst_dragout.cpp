// Dragging entries out to a file manager, without a desktop. The test plays
// the file manager: over a second session-bus connection (on another thread,
// since the real caller blocks on the call) it reads the archive-extraction
// formats of the drag and calls extractSelectedFilesTo; the XDS side is driven
// with an injected property reader. Runs inside a throw-away D-Bus session.
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFDragOut.h"
#include "ui/WFTable.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <QUrl>

using namespace wfwin;

namespace {

// Calls extractSelectedFilesTo(dest) as the file manager does, from another
// thread and connection; answers the error name ("" on success).
QString callAsFileManager(const QString &service, const QString &path, const QString &dest) {
    // Written by the worker through the by-reference captures and read here after the thread has
    // ended, so it needs no lock.
    QString errorName;
    QThread *thread = QThread::create([&] {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("filemgr"));
        // The object is addressed by bus name, path and interface, as a foreign process would do
        // it, so no C++ pointer to the extractor is involved.
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, QStringLiteral("org.kde.ark.DndExtract"),
                                           QStringLiteral("extractSelectedFilesTo"));
        call << dest;
        // Blocks the worker without running an event loop. The 10 s limit is shorter than the 15 s
        // wait below, so an unanswered call normally comes back as a D-Bus error and not as
        // "timeout".
        const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            errorName = reply.errorName();
    });
    thread->start();
    // The main loop must run meanwhile: our object answers on this thread.
    const bool done = QTest::qWaitFor([thread] { return thread->isFinished(); }, 15000);
    // Also needed after a timed-out wait: the lambda uses this function's locals, and a QThread
    // must not be deleted while it runs.
    thread->wait();
    delete thread;
    // connectToBus hands back an existing connection of the same name, so the name is released
    // here and the next call starts with a fresh connection. The worker's own handle is gone by
    // now.
    QDBusConnection::disconnectFromBus(QStringLiteral("filemgr"));
    // "timeout" is no D-Bus error name, so it fails both the comparisons with an empty string and
    // the one with UnknownObject.
    return done ? errorName : QStringLiteral("timeout");
}

} // namespace

class TestDragOut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void localDropFolder_data();
    void localDropFolder();
    void xdsDropFolder_data();
    void xdsDropFolder();
    void xdsReplyBytes();
    void arkProtocol();
    void staleDragIsUnknown();
    void dragFromTableDownloads();
    void refusedDropSaysWhyWhole();

private:
    // Shared by the tests and removed with the test object; anything a row expects to be missing
    // must not be created in it.
    QTemporaryDir m_tmp;
    QString m_spaced; // an existing folder whose name needs percent-encoding
};

// Runs before the data functions, which build their rows from m_spaced and therefore need the
// folder to exist already.
void TestDragOut::initTestCase() {
    initTestBinary();
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    m_spaced = m_tmp.filePath(QStringLiteral("Down loads é"));
    QVERIFY(QDir().mkpath(m_spaced));
    // Opening for writing creates an empty file, which the row "a file, not a folder" relies on.
    QFile file(m_tmp.filePath(QStringLiteral("plain.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestDragOut::localDropFolder_data() {
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("accepted");
    // Full encoding turns the spaces in the folder name into %20, so this row passes only if the
    // parser decodes the URL.
    const QString url = QUrl::fromLocalFile(m_spaced).toString(QUrl::FullyEncoded);
    QTest::newRow("absolute path") << m_spaced << true;
    QTest::newRow("file URL, encoded") << url << true;
    QTest::newRow("file URL, localhost")
        << QStringLiteral("file://localhost") +
               QUrl::fromLocalFile(m_spaced).path(QUrl::FullyEncoded)
        << true;
    QTest::newRow("remote share") << QStringLiteral("smb://host/share") << false;
    QTest::newRow("other host") << QStringLiteral("file://elsewhere") +
                                       QUrl::fromLocalFile(m_spaced).path(QUrl::FullyEncoded)
                                << false;
    QTest::newRow("missing folder") << m_tmp.filePath(QStringLiteral("nope")) << false;
    QTest::newRow("a file, not a folder") << m_tmp.filePath(QStringLiteral("plain.txt")) << false;
    QTest::newRow("relative path") << QStringLiteral("Downloads") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestDragOut::localDropFolder() {
    QFETCH(QString, destination);
    QFETCH(bool, accepted);
    // The host name is passed in, so a URL naming this machine can be told from one naming
    // another. A refused destination is expected to give an empty string.
    const QString folder = WFLocalDropFolder(destination, QSysInfo::machineHostName());
    QCOMPARE(folder, accepted ? QDir::cleanPath(m_spaced) : QString());
}

void TestDragOut::xdsDropFolder_data() {
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<bool>("accepted");
    // The property names the file to be saved, not the folder. Report é.pdf does not exist; its
    // parent does, and that parent is the expected result.
    const QByteArray encoded =
        QUrl::fromLocalFile(m_spaced + QStringLiteral("/Report é.pdf")).toEncoded();
    QTest::newRow("as Thunar writes it") << encoded << true;
    QTest::newRow("with a trailing NUL") << encoded + QByteArray(1, '\0') << true;
    QTest::newRow("this host")
        << QByteArray("file://") + QSysInfo::machineHostName().toUtf8() +
               QUrl::fromLocalFile(m_spaced + QStringLiteral("/x")).toEncoded().mid(7)
        << true;
    QTest::newRow("other host")
        << QByteArray("file://otherhost") +
               QUrl::fromLocalFile(m_spaced + QStringLiteral("/x")).toEncoded().mid(7)
        << false;
    QTest::newRow("missing folder")
        << QUrl::fromLocalFile(m_tmp.filePath(QStringLiteral("gone/x.txt"))).toEncoded() << false;
    QTest::newRow("not a file URL") << QByteArray("http://host/x.txt") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("NUL inside") << QByteArray("file:///tmp\0/x", 14) << false;
}

void TestDragOut::xdsDropFolder() {
    QFETCH(QByteArray, property);
    QFETCH(bool, accepted);
    QCOMPARE(WFXdsDropFolder(property, QSysInfo::machineHostName()),
             accepted ? QDir::cleanPath(m_spaced) : QString());
}

void TestDragOut::xdsReplyBytes() {
    QStringList got;
    QStringList refused;
    auto promise = std::make_shared<WFDragPromise>([&](const QString &f) { got.append(f); },
                                                   [&](const QString &d) { refused.append(d); });
    QByteArray property = QByteArray("file://otherhost/tmp/x");
    WFPromiseMimeData data(promise, nullptr, true, [&] { return property; });
    QCOMPARE(data.formats(), QStringList{WFXdsMime});
    QCOMPARE(data.data(WFXdsMime), QByteArray("E"));
    QCOMPARE(data.data(WFXdsMime), QByteArray("E"));
    QVERIFY(got.isEmpty());
    // The refusal is told once, with where the drop went.
    QCOMPARE(refused, QStringList{QStringLiteral("file://otherhost/tmp/x")});
    property = QUrl::fromLocalFile(m_spaced + QStringLiteral("/name.txt")).toEncoded();
    QCOMPARE(data.data(WFXdsMime), QByteArray("S"));
    QCOMPARE(got, QStringList{QDir::cleanPath(m_spaced)});
    // Asked again for the same drag: success, and no second download.
    QCOMPARE(data.data(WFXdsMime), QByteArray("S"));
    QCOMPARE(got.size(), 1);
    // No uri-list is ever offered.
    QVERIFY(!data.hasUrls());
}

void TestDragOut::arkProtocol() {
    QStringList got;
    auto promise = std::make_shared<WFDragPromise>([&](const QString &f) { got.append(f); });
    auto owner = std::make_unique<WFArkExtractor>(promise);
    WFArkExtractor *ark = owner.get();
    QVERIFY(ark->registerOnBus());
    // The mime data gets a bare pointer to the extractor. It is declared after owner and so
    // destroyed before it.
    WFPromiseMimeData data(promise, ark, false, {});
    QCOMPARE(data.formats(), (QStringList{WFArkServiceMime, WFArkPathMime}));
    const QString service = QString::fromUtf8(data.data(WFArkServiceMime));
    const QString path = QString::fromUtf8(data.data(WFArkPathMime));
    QCOMPARE(service, QDBusConnection::sessionBus().baseService());
    QVERIFY(path.startsWith(QLatin1String("/org/wrenfold/DndExtract/")));

    // Remote and missing destinations are refused; the first good one wins.
    QCOMPARE(callAsFileManager(service, path, QStringLiteral("smb://host/share")), QString());
    // A refused destination still gets a normal reply without an error, so the empty list below is
    // what shows that nothing was delivered.
    QCOMPARE(callAsFileManager(service, path, m_tmp.filePath(QStringLiteral("missing"))),
             QString());
    QVERIFY(got.isEmpty());
    // As the file manager sends it: a display string, not percent-encoded.
    QCOMPARE(callAsFileManager(service, path, QUrl::fromLocalFile(m_spaced).toDisplayString()),
             QString());
    QCOMPARE(got, QStringList{QDir::cleanPath(m_spaced)});
    // A second valid folder is answered without error too, but the promise has been spent on the
    // first, so the list stays at one entry.
    QCOMPARE(callAsFileManager(service, path, m_tmp.path()), QString());
    QCOMPARE(got.size(), 1);
}

void TestDragOut::staleDragIsUnknown() {
    auto promise = std::make_shared<WFDragPromise>([](const QString &) {});
    auto *ark = new WFArkExtractor(promise);
    QVERIFY(ark->registerOnBus());
    // Both names are copied out first, since ark cannot be asked after the delete.
    const QString service = ark->serviceName();
    const QString path = ark->objectPath();
    delete ark;
    // The connection outlives the extractor, so the service name still resolves and the error
    // concerns the object path, not the service.
    QCOMPARE(callAsFileManager(service, path, m_tmp.path()),
             QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
}

void TestDragOut::dragFromTableDownloads() {
    Harness h;
    h.emu->put_file("/one.txt", "first");
    h.emu->put_file("/two.txt", "second");
    h.emu->put_file("/Docs/Inner/deep.txt", "deep");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTemporaryDir dest;
    // Files and a folder: the selection goes out whole, the folder with
    // everything in it.
    std::unique_ptr<QMimeData> data(
        c.writeRows({rowOf(c, QStringLiteral("one.txt")), rowOf(c, QStringLiteral("two.txt")),
                     rowOf(c, QStringLiteral("Docs"))}));
    QVERIFY(data);
    QVERIFY(data->hasFormat(WFArkServiceMime));
    QVERIFY(!data->hasUrls());
    const QString service = QString::fromUtf8(data->data(WFArkServiceMime));
    const QString path = QString::fromUtf8(data->data(WFArkPathMime));
    QCOMPARE(callAsFileManager(service, path, dest.path()), QString());
    // The download starts on a later turn of the loop, not inside the call.
    QTRY_VERIFY(c.transferQueue()->active());
    QVERIFY(h.waitIdle(15000));
    QFile one(QDir(dest.path()).filePath(QStringLiteral("one.txt")));
    QVERIFY(one.open(QIODevice::ReadOnly));
    QCOMPARE(one.readAll(), QByteArray("first"));
    QVERIFY(QFile::exists(QDir(dest.path()).filePath(QStringLiteral("two.txt"))));
    QFile deep(QDir(dest.path()).filePath(QStringLiteral("Docs/Inner/deep.txt")));
    QVERIFY(deep.open(QIODevice::ReadOnly));
    QCOMPARE(deep.readAll(), QByteArray("deep"));
    // A drag while a sheet is up starts nothing.
    c.perform(WFAction::NewFolder);
    QVERIFY(!c.writeRows({rowOf(c, QStringLiteral("one.txt"))}));
    QTest::mouseClick(
        child<QDialog>(c, "folderPanel")->findChild<QPushButton *>(QStringLiteral("cancelButton")),
        Qt::LeftButton);
}

void TestDragOut::refusedDropSaysWhyWhole() {
    Harness h;
    h.emu->put_file("/one.txt", "first");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QLabel *account = child<QLabel>(c, "accountField");
    QTRY_VERIFY(!account->text().isEmpty());
    std::unique_ptr<QMimeData> data(c.writeRows({rowOf(c, QStringLiteral("one.txt"))}));
    QVERIFY(data);
    const QString service = QString::fromUtf8(data->data(WFArkServiceMime));
    const QString path = QString::fromUtf8(data->data(WFArkPathMime));
    // Dropped on a remote share: nothing is downloaded, and the status line
    // says why, whole (the account line gives it its room).
    QCOMPARE(callAsFileManager(service, path, QStringLiteral("smb://host/share")), QString());
    QTRY_COMPARE(statusField(c)->text(), WFText("drop.notlocal"));
    QVERIFY(!account->isVisible());
    QVERIFY2(statusField(c)->fontMetrics().horizontalAdvance(statusField(c)->text()) <=
                 statusField(c)->contentsRect().width(),
             qPrintable(QString::number(statusField(c)->width())));
    QVERIFY(!c.transferQueue()->active());
    // The next command's line brings the account back.
    c.perform(WFAction::Refresh);
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(account->isVisible());
}

QTEST_MAIN(TestDragOut)
#include "tst_dragout.moc"
