// The desktop's applications for a type of file, read from a desktop of the
// test's own, the command line that opens a file with one of them, and the
// Open With question over them.
#include "tests/ui/desktop_dirs.h"
#include "ui/WFDesktopApps.h"
#include "ui/WFOpenWithDialog.h"

#include "model/WFText.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace wfwin;

Q_DECLARE_METATYPE(WFDesktopApp)

namespace {

QStringList idsOf(const QList<WFDesktopApp> &apps) {
    QStringList ids;
    for (const WFDesktopApp &app : apps)
        ids.append(app.id);
    return ids;
}

// The applications of the lookup tests: one of each kind that counts.
void writeDesktop(const DesktopDirs &d) {
    // The user's own entry hides the system's of the same id.
    QVERIFY(d.app(QStringLiteral("home"), QStringLiteral("editor.desktop"),
                  "Type=Application\nName=Editor\nName[ja]=エディタ\nExec=editor %F\n"
                  "MimeType=text/plain;\nIcon=accessories-text-editor\n"));
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("editor.desktop"),
                  "Type=Application\nName=System Editor\nExec=sysedit %F\nMimeType=text/plain;\n"));
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("viewer.desktop"),
                  "Type=Application\nName=Viewer\nExec=viewer %u\n"
                  "MimeType=text/plain;image/png;\n"));
    // Left out: deleted, a program that is not there, not an application,
    // no Exec, an association removed.
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("hidden.desktop"),
                  "Type=Application\nName=Hidden\nExec=hidden %f\nHidden=true\n"
                  "MimeType=text/plain;\n"));
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("gone.desktop"),
                  "Type=Application\nName=Gone\nExec=gone %f\nTryExec=/nonexistent/bin/gone\n"
                  "MimeType=text/plain;\n"));
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("link.desktop"),
                  "Type=Link\nName=Link\nURL=https://127.0.0.1/\nMimeType=text/plain;\n"));
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("noexec.desktop"),
                  "Type=Application\nName=No Exec\nMimeType=text/plain;\n"));
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("zeta.desktop"),
                  "Type=Application\nName=Zeta\nExec=zeta %f\nMimeType=text/plain;\n"));
    // Added for text by the associations; in a sub-folder, its id has a dash.
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("gfx/paint.desktop"),
                  "Type=Application\nName=Paint\nExec=paint %f\nMimeType=image/png;\n"));
    // For any file at all: offered after those for the type.
    QVERIFY(d.app(QStringLiteral("share"), QStringLiteral("hex.desktop"),
                  "Type=Application\nName=Hex\nExec=hex %f\nMimeType=application/octet-stream;\n"));
    QVERIFY(d.write(QStringLiteral("config"), QStringLiteral("mimeapps.list"),
                    "[Default Applications]\ntext/plain=missing.desktop;viewer.desktop;\n"
                    "[Added Associations]\ntext/plain=gfx-paint.desktop;\n"
                    "[Removed Associations]\ntext/plain=zeta.desktop;\n"));
}

} // namespace

class TestDesktopApps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(WFInstallStringTable(QLocale(QLocale::English))); }
    void applicationsForAType();
    void namesInTheUsersLanguage();
    void execArguments_data();
    void execArguments();
    void theQuestionAnswersTheOneChosen();
};

void TestDesktopApps::applicationsForAType() {
    DesktopDirs d;
    writeDesktop(d);
    const QList<WFDesktopApp> text = WFApplicationsFor(QStringLiteral("text/plain"));
    QCOMPARE(idsOf(text),
             (QStringList{QStringLiteral("viewer.desktop"), QStringLiteral("editor.desktop"),
                          QStringLiteral("gfx-paint.desktop"), QStringLiteral("hex.desktop")}));
    QVERIFY(text.at(0).preferred);
    QVERIFY(!text.at(1).preferred);
    QCOMPARE(text.at(1).name, QStringLiteral("Editor"));
    QCOMPARE(text.at(1).exec, QStringLiteral("editor %F"));
    QCOMPARE(text.at(1).icon, QStringLiteral("accessories-text-editor"));
    QCOMPARE(text.at(1).file,
             d.path(QStringLiteral("home")) + QStringLiteral("/applications/editor.desktop"));
    // A C source is a kind of text: with none of its own, the text's
    // applications in the same order, and the text's default stands for it.
    QCOMPARE(idsOf(WFApplicationsFor(QStringLiteral("text/x-csrc"))), idsOf(text));
    // The associations are the text's only; no default for pictures.
    const QList<WFDesktopApp> png = WFApplicationsFor(QStringLiteral("image/png"));
    QCOMPARE(idsOf(png),
             (QStringList{QStringLiteral("gfx-paint.desktop"), QStringLiteral("viewer.desktop"),
                          QStringLiteral("hex.desktop")}));
    QVERIFY(!png.at(0).preferred);
    // A desktop with no entries at all offers nothing.
    DesktopDirs empty;
    QVERIFY(WFApplicationsFor(QStringLiteral("text/plain")).isEmpty());
}

void TestDesktopApps::namesInTheUsersLanguage() {
    DesktopDirs d;
    writeDesktop(d);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const QList<WFDesktopApp> apps = WFApplicationsFor(QStringLiteral("text/plain"));
    QLocale::setDefault(before);
    QStringList names;
    for (const WFDesktopApp &app : apps)
        names.append(app.name);
    // Those without a name of the language keep theirs.
    QVERIFY(names.contains(QStringLiteral("エディタ")));
    QVERIFY(!names.contains(QStringLiteral("Editor")));
    QCOMPARE(apps.at(0).name, QStringLiteral("Viewer"));
}

void TestDesktopApps::execArguments_data() {
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("icon");
    // Joined by "|"; "@" stands for the path, "@url" for its URL; "" for none.
    QTest::addColumn<QString>("joined");
    const auto row = [](const char *name, const char *exec, const char *icon, const char *args) {
        QTest::newRow(name) << QString::fromUtf8(exec) << QString::fromUtf8(icon)
                            << QString::fromUtf8(args);
    };
    row("list of files", "editor %F", "", "editor|@");
    row("one URL", "viewer %u", "", "viewer|@url");
    row("quoted program", R"("/opt/My App/bin/app" --open %f)", "", "/opt/My App/bin/app|--open|@");
    row("codes inside an argument", "app --name=%c --entry=%k", "",
        "app|--name=Viewer|--entry=/apps/v.desktop|@");
    row("icon", "app %i %f", "view", "app|--icon|view|@");
    row("no icon", "app %i %f", "", "app|@");
    row("deprecated codes dropped", "app %d %D %n %N %v %m %f", "", "app|@");
    row("no file code: the path goes last", "app --new", "", "app|--new|@");
    row("percent signs", R"(app 100%% "50%" %f)", "", "app|100%|50%|@");
    row("quotes and escapes", R"(sh -c "echo \"\$x\" \\ done" %f)", "",
        R"(sh|-c|echo "$x" \ done|@)");
    row("an empty quoted argument", R"(app "" %f)", "", "app||@");
    row("unclosed quote", R"(app "open %f)", "", "");
    row("unknown code", "app %x", "", "");
    row("lone percent at the end", "app %", "", "");
    row("no program", "  ", "", "");
}

void TestDesktopApps::execArguments() {
    QFETCH(QString, exec);
    QFETCH(QString, icon);
    QFETCH(QString, joined);
    QStringList arguments = joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('|'));
    WFDesktopApp app;
    app.name = QStringLiteral("Viewer");
    app.file = QStringLiteral("/apps/v.desktop");
    app.exec = exec;
    app.icon = icon;
    // Whatever the name holds, it stays one argument: no shell reads it.
    const QString path = QStringLiteral("/tmp/a b/it's; rm -rf ~ $(x) %f.txt");
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    for (QString &a : arguments) {
        if (a == QLatin1String("@"))
            a = path;
        else if (a == QLatin1String("@url"))
            a = url;
    }
    QCOMPARE(WFExecArguments(app, path), arguments);
}

void TestDesktopApps::theQuestionAnswersTheOneChosen() {
    WFDesktopApp first;
    first.id = QStringLiteral("viewer.desktop");
    first.name = QStringLiteral("Viewer");
    first.preferred = true;
    WFDesktopApp second;
    second.id = QStringLiteral("editor.desktop");
    second.name = QStringLiteral("Editor");
    WFOpenWithDialog dialog(QStringLiteral("notes.txt"), {first, second});
    QSignalSpy chosen(&dialog, &WFOpenWithDialog::chosen);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("openWithList"));
    QVERIFY(list);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), WFText("openwith.default").arg(QStringLiteral("Viewer")));
    QCOMPARE(list->currentRow(), 0);
    // Down, then Return: the second one.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).value<WFDesktopApp>().id, QStringLiteral("editor.desktop"));
    QVERIFY(!dialog.isVisible());

    // Nothing to choose: it says so, and Open does nothing.
    WFOpenWithDialog empty(QStringLiteral("x.bin"), {});
    QSignalSpy none(&empty, &WFOpenWithDialog::chosen);
    empty.show();
    QVERIFY(QTest::qWaitForWindowExposed(&empty));
    QVERIFY(empty.findChild<QWidget *>(QStringLiteral("openWithNone"))->isVisible());
    auto *open = empty.findChild<QPushButton *>(QStringLiteral("openWithOpen"));
    QVERIFY(!open->isEnabled());
    empty.accept();
    QCOMPARE(none.size(), 0);
}

QTEST_MAIN(TestDesktopApps)
#include "tst_desktopapps.moc"
