// The text viewer window and the About dialog, as real windows: a document
// shown as plain text (markup stays text), the three ways to close, a
// missing file and a folder in place of a file; and About with the version,
// the libraries' run-time versions and its two buttons.
#include "ui/WFAboutDialog.h"
#include "ui/WFTextWindow.h"

#include "model/WFText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestTextWindow : public QObject {
    Q_OBJECT
private:
    // One directory for all the tests, removed with the test object. The files in it stay between
    // tests, so a test that needs a missing file has to use a name that is never written, as
    // Gone.txt.
    QTemporaryDir m_dir;

    QString writeFile(const char *name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        // A short write counts as a failure too, so a returned path stands for a complete file.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(WFInstallStringTable(QLocale(QLocale::English)));
        QVERIFY(m_dir.isValid());
    }

    void showsTheFileAsPlainText() {
        // Tags, an entity, leading spaces and two characters of several bytes each: a viewer that
        // guessed at rich text or decoded byte by byte would alter at least one of them.
        const QByteArray body =
            "Licences\n========\n\n<b>not bold</b> &amp; <a href=x>no link</a>\n"
            "  indented \xE2\x80\x94 caf\xC3\xA9\n";
        const QString path = writeFile("Licenses.txt", body);
        QVERIFY(!path.isEmpty());
        WFTextWindow window;
        QVERIFY(window.showFile(QStringLiteral("Licenses"), path));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.isWindow());
        QCOMPARE(window.windowTitle(), QStringLiteral("Licenses"));
        // The tests reach the widgets by object name, so those names are part of what the windows
        // must keep.
        auto *text = window.findChild<QPlainTextEdit *>(QStringLiteral("viewerText"));
        QVERIFY(text->isVisible());
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->toPlainText(), QString::fromUtf8(body));
        QCOMPARE(window.text(), QString::fromUtf8(body));
        QVERIFY(!window.failed());
        // Text and message share the window, and one of them is hidden while the other shows.
        QVERIFY(!window.findChild<QLabel *>(QStringLiteral("viewerMessage"))->isVisible());
        // Typing changes nothing.
        QTest::keyClicks(text, QStringLiteral("xyz"));
        QCOMPARE(text->toPlainText(), QString::fromUtf8(body));
    }

    // The function below runs once for each row, with a new window each time.
    void closesByButtonAndKeys_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Close button") << 0;
        QTest::newRow("Ctrl+W") << 1;
        QTest::newRow("Escape") << 2;
    }
    void closesByButtonAndKeys() {
        QFETCH(int, how);
        const QString path = writeFile("Privacy.txt", "What it keeps\n");
        // On the stack, so closing may do no more than hide the window; one that deleted itself on
        // close would be destroyed twice.
        WFTextWindow window;
        window.showFile(QStringLiteral("Privacy"), path);
        // Key presses need an active window, which is more than an exposed one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *text = window.findChild<QPlainTextEdit *>(QStringLiteral("viewerText"));
        // The keys are sent to the text view, which handles key presses itself, so this checks
        // that the window still gets Ctrl+W and Escape from there.
        text->setFocus();
        if (how == 0)
            QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("viewerClose")),
                              Qt::LeftButton);
        else if (how == 1)
            QTest::keyClick(text, Qt::Key_W, Qt::ControlModifier);
        else
            QTest::keyClick(text, Qt::Key_Escape);
        QTRY_VERIFY(!window.isVisible());
        // Kept, and shown again on the next request.
        QVERIFY(window.showFile(QStringLiteral("Privacy"), path));
        QVERIFY(window.isVisible());
    }

    void aFileThatCannotBeReadSaysSo_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // Built from the directory's path but never written, so the file is certain to be missing.
        const QString missing = m_dir.filePath(QStringLiteral("Gone.txt"));
        QTest::newRow("missing") << missing
                                 << QStringLiteral("“%1” could not be found. The program’s files "
                                                   "may be incomplete.")
                                        .arg(missing);
        // An empty path stands for a file that the program could not locate. There is no path to
        // name, so the message falls back on the window's title.
        QTest::newRow("not found by the program")
            << QString()
            << QStringLiteral("“Privacy” could not be found. The program’s files may be "
                              "incomplete.");
        // Just the start of the message is given, up to the colon, because the rest is the
        // system's own wording.
        QTest::newRow("a folder") << m_dir.path()
                                  << QStringLiteral("“%1” could not be read: ").arg(m_dir.path());
    }
    void aFileThatCannotBeReadSaysSo() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        WFTextWindow window;
        // An earlier document must not stay behind the message.
        QVERIFY(window.loadFile(QStringLiteral("Old"), writeFile("old.txt", "old text")));
        // showFile reports the failure but shows the window all the same, so that the user gets to
        // read the message.
        QVERIFY(!window.showFile(QStringLiteral("Privacy"), path));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.failed());
        auto *label = window.findChild<QLabel *>(QStringLiteral("viewerMessage"));
        QVERIFY(label->isVisible());
        // The message contains a path, and as plain text it can't be taken for markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY2(label->text().startsWith(message), qPrintable(label->text()));
        if (message.endsWith(QLatin1String(": ")))
            QVERIFY(label->text().size() > message.size()); // the system's reason follows
        QVERIFY(!window.findChild<QPlainTextEdit *>(QStringLiteral("viewerText"))->isVisible());
        // text() gives whatever is on show, which after a failure is the message.
        QCOMPARE(window.text(), label->text());

        // A readable file afterwards replaces the message.
        QVERIFY(window.loadFile(QStringLiteral("New"), writeFile("new.txt", "new text")));
        QVERIFY(!label->isVisible());
        QCOMPARE(window.text(), QStringLiteral("new text"));
    }

    void aboutShowsVersionAndLibraries() {
        // Declared before the dialog, which it owns as parent and destroys at the end; the dialog
        // is modal to this window.
        QWidget main;
        main.resize(500, 400);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto *about = new WFAboutDialog(&main);
        // open() returns at once, unlike exec(), so the test can go on to click the buttons.
        about->open();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCOMPARE(about->windowModality(), Qt::WindowModal);
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("aboutName"))->text(),
                 QStringLiteral("Wrenfold"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(WFProgramVersion())
                    .hasMatch());
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("aboutVersion"))->text(),
                 QStringLiteral("Version ") + WFProgramVersion());

        const QList<WFLibraryVersion> libs = WFLibraryVersions();
        QStringList names;
        for (const WFLibraryVersion &lib : libs) {
            names.append(lib.name);
            QVERIFY2(!lib.version.isEmpty(), qPrintable(lib.name));
        }
        // The order counts as well: the checks below pick Qt as number 0 and qrcodegen as number
        // 5.
        QCOMPARE(names, (QStringList{QStringLiteral("Qt"), QStringLiteral("libcurl"),
                                     QStringLiteral("OpenSSL"), QStringLiteral("cJSON"),
                                     QStringLiteral("utf8proc"), QStringLiteral("qrcodegen"),
                                     QStringLiteral("libsecret")}));
        // qVersion() is the version of the library that is loaded, which can differ from the one
        // the program was built with.
        QCOMPARE(libs.at(0).version, QString::fromLatin1(qVersion()));
        const QStringList lines = about->findChild<QLabel *>(QStringLiteral("aboutLibraries"))
                                      ->text()
                                      .split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), libs.size());
        QCOMPARE(lines.at(0), QStringLiteral("Qt ") + QString::fromLatin1(qVersion()));
        // For qrcodegen the line says that the version is the one from build time.
        QCOMPARE(lines.at(5),
                 QStringLiteral("qrcodegen %1 (at build time)").arg(libs.at(5).version));

        QSignalSpy licenses(about, &WFAboutDialog::licensesRequested);
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("aboutLicenses")),
                          Qt::LeftButton);
        QCOMPARE(licenses.count(), 1);
        QVERIFY(!about->isVisible());
        // The Licenses button closed the dialog without destroying it, so the same object can be
        // opened again.
        about->open();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("aboutClose")),
                          Qt::LeftButton);
        QVERIFY(!about->isVisible());
        // Still 1: closing the dialog doesn't ask for the licences.
        QCOMPARE(licenses.count(), 1);
    }
};

QTEST_MAIN(TestTextWindow)
#include "tst_textwindow.moc"
