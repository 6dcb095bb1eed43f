// Where the program finds its resources: next to its binary in the build tree
// (bin/ and share/wrenfold/ side by side, as after installation), with the
// development overrides for the folder and the certificate bundle.
#include "ui/WFDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestResources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        qunsetenv("WF_RESOURCE_DIR");
        qunsetenv("WF_CA_BUNDLE");
    }
    void besideTheBinary();
    void overrides();
    void missingResources();
};

void TestResources::besideTheBinary() {
    const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                             QStringLiteral("/../share/wrenfold"));
    QCOMPARE(QDir::cleanPath(WFResourceDir()), expected);
    for (const char *name : {"cacert.pem", "Privacy.txt", "Licenses.txt"})
        QVERIFY2(QFile::exists(QDir(expected).filePath(QString::fromLatin1(name))), name);
    QCOMPARE(WFCertificateBundlePath(), QDir(expected).filePath(QStringLiteral("cacert.pem")));
    QCOMPARE(WFResourcePath(QStringLiteral("Privacy"), QStringLiteral("txt")),
             QDir(expected).filePath(QStringLiteral("Privacy.txt")));
    QFile licenses(WFResourcePath(QStringLiteral("Licenses"), QStringLiteral("txt")));
    QVERIFY(licenses.open(QIODevice::ReadOnly));
    const QByteArray text = licenses.readAll();
    for (const char *lib : {"Qt 6", "libcurl", "OpenSSL", "cJSON", "qrcodegen", "utf8proc",
                            "libsecret", "GLib", "libxcb"})
        QVERIFY2(text.contains(lib), lib);
    // Help > Privacy names every place the program keeps something and every
    // kind of request it sends.
    QFile privacy(WFResourcePath(QStringLiteral("Privacy"), QStringLiteral("txt")));
    QVERIFY(privacy.open(QIODevice::ReadOnly));
    const QByteArray notice = privacy.readAll();
    for (const char *said :
         {"~/.cache/Wrenfold/open", "1 GiB", "~/.config/Wrenfold", "name, e-mail", "searches",
          "moving, copying", "long polls", "secret store", "~/.local/state/Wrenfold",
          "~/.cache/Wrenfold/thumbnails", "200 MB", "first 256 KiB"})
        QVERIFY2(notice.contains(said), said);
}

void TestResources::overrides() {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("cacert.pem")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("WF_RESOURCE_DIR", dir.path().toLocal8Bit());
    QCOMPARE(WFCertificateBundlePath(), QDir(dir.path()).filePath(QStringLiteral("cacert.pem")));
    // The bundle override wins, even over a resource that exists.
    qputenv("WF_CA_BUNDLE", "/tmp/emulator-ca.pem");
    QCOMPARE(WFCertificateBundlePath(), QStringLiteral("/tmp/emulator-ca.pem"));
}

void TestResources::missingResources() {
    QTemporaryDir dir;
    qputenv("WF_RESOURCE_DIR", dir.path().toLocal8Bit());
    QVERIFY(WFCertificateBundlePath().isEmpty());
    QVERIFY(WFResourcePath(QStringLiteral("Privacy"), QStringLiteral("txt")).isEmpty());
    // A folder of the resource's name is not the resource.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Licenses.txt")));
    QVERIFY(WFResourcePath(QStringLiteral("Licenses"), QStringLiteral("txt")).isEmpty());
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
