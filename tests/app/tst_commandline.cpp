// The command line: which argument decides, Qt's own options left for Qt with
// their values, and the texts of --help and of an error in both languages.
// (The built program answering without a display: check_command_line.sh.)
#include "app/WFCommandLine.h"

#include "model/WFText.h"

#include <QStringList>
#include <QTest>

#include <vector>

// Checks the command-line parser and the texts built from its result. A data table pairs each
// argument list with the command and offending argument expected, and a helper turns the list into
// a C-style argv for the parser. The help and error texts are checked in English and again in
// Japanese, with the string table as the state the tests share: it is installed before the first
// test and put back to English after each one. The metatype declaration lets the table hold
// WFCommand values in a column.
Q_DECLARE_METATYPE(WFCommand)

namespace {
// Builds argv behind a fixed program name: {"--help"} becomes a count of 2 with "wrenfold",
// "--help" and a closing null that the count leaves out. The pointers refer into `bytes`, which
// therefore has to live until the parser returns.
WFCommandLine parse(const QStringList &args) {
    std::vector<QByteArray> bytes{QByteArrayLiteral("wrenfold")};
    for (const QString &a : args)
        bytes.push_back(a.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &b : bytes)
        argv.push_back(b.constData());
    argv.push_back(nullptr);
    return WFParseCommandLine(int(bytes.size()), argv.data());
}
} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this after every test function and data row, also after a failed check, so the
    // Japanese table cannot leak into a later test that expects English.
    void cleanup() { WFInstallStringTable(QLocale(QLocale::English)); }
    void parses_data();
    void parses();
    void helpNamesOptionsAndSettings();
    void errorsNameTheArgument();
    void textsFollowTheLanguage();
};

void TestCommandLine::parses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<WFCommand>("command");
    QTest::addColumn<QString>("argument");
    // Arguments are split at each single space, so no row can hold an argument that contains one.
    // Empty text is handled apart because split() would turn it into one empty argument instead of
    // none.
    const auto row = [](const char *name, const QString &args, WFCommand command,
                        const char *argument = "") {
        QTest::newRow(name) << (args.isEmpty() ? QStringList() : args.split(QLatin1Char(' ')))
                            << command << QString::fromUtf8(argument);
    };
    row("nothing", QString(), WFCommand::Run);
    row("help", QStringLiteral("--help"), WFCommand::Help);
    row("h", QStringLiteral("-h"), WFCommand::Help);
    row("version", QStringLiteral("--version"), WFCommand::Version);
    // The first argument that decides wins.
    row("help first", QStringLiteral("--help --bogus"), WFCommand::Help);
    row("error first", QStringLiteral("--bogus --help"), WFCommand::UnknownOption, "--bogus");
    row("version first", QStringLiteral("--version -h"), WFCommand::Version);
    // Qt's options, with one dash or two, and their values as Qt takes them.
    row("platform", QStringLiteral("-platform offscreen"), WFCommand::Run);
    // "offscreen" has to be skipped as the value of --platform; taken by itself it would be an
    // unexpected argument and decide before --version.
    row("two dashes", QStringLiteral("--platform offscreen --version"), WFCommand::Version);
    // The word after -style is its value even when it looks like an option, so no help is asked
    // for here.
    row("value like an option", QStringLiteral("-style --help"), WFCommand::Run);
    row("joined value", QStringLiteral("-style=Fusion --stylesheet=a.qss"), WFCommand::Run);
    row("session restart", QStringLiteral("-session 10abc_123 -reverse"), WFCommand::Run);
    row("x11", QStringLiteral("-display :1 -name wf -nograb"), WFCommand::Run);
    // A Qt option at the end without its value is no error for this parser.
    row("value missing", QStringLiteral("-platform"), WFCommand::Run);
    // Not Qt's: a value joined where Qt takes none, a flag given a value.
    row("platform joined", QStringLiteral("-platform=xcb"), WFCommand::UnknownOption,
        "-platform=xcb");
    row("help with a value", QStringLiteral("--help=yes"), WFCommand::UnknownOption, "--help=yes");
    row("one dash help", QStringLiteral("-help"), WFCommand::UnknownOption, "-help");
    row("short", QStringLiteral("-x"), WFCommand::UnknownOption, "-x");
    row("after qt", QStringLiteral("-platform offscreen --nosuch"), WFCommand::UnknownOption,
        "--nosuch");
    // The program takes no file or other argument.
    row("argument", QStringLiteral("file.txt"), WFCommand::UnexpectedArgument, "file.txt");
    row("lone dash", QStringLiteral("-"), WFCommand::UnexpectedArgument, "-");
    row("end of options", QStringLiteral("--"), WFCommand::Run);
    // After "--" even a known option counts as a plain argument, which the program refuses.
    row("after end of options", QStringLiteral("-- --help"), WFCommand::UnexpectedArgument,
        "--help");
}

// Runs once per row; rows that name no argument also require the parser to leave it empty.
void TestCommandLine::parses() {
    QFETCH(QStringList, args);
    QFETCH(WFCommand, command);
    QFETCH(QString, argument);
    const WFCommandLine line = parse(args);
    QCOMPARE(line.command, command);
    QCOMPARE(QString::fromStdString(line.argument), argument);
}

void TestCommandLine::helpNamesOptionsAndSettings() {
    const QString help = WFHelpText();
    QVERIFY(help.startsWith(QStringLiteral("Usage: wrenfold [OPTION]...\n")));
    for (const char *word :
         {"-h, --help", "--version", "-platform NAME", "WF_API_ORIGIN", "WF_CONTENT_ORIGIN",
          "WF_AUTH_ORIGIN", "WF_NOTIFY_ORIGIN", "WF_APP_KEY", "WF_CA_BUNDLE", "WF_RESOURCE_DIR"})
        QVERIFY2(help.contains(QLatin1String(word)), word);
    // Every line from the table, none left as its key.
    QVERIFY(!help.contains(QLatin1String("cli.")));
    QCOMPARE(WFVersionText(), QStringLiteral("Wrenfold " WF_TEST_VERSION));
}

void TestCommandLine::errorsNameTheArgument() {
    WFCommandLine line;
    line.command = WFCommand::UnknownOption;
    line.argument = "--bogus";
    // The whole text is compared here, so the hint on the second line and the final newline are
    // covered too.
    QCOMPARE(WFCommandLineError(line), QStringLiteral("wrenfold: unknown option “--bogus”\n"
                                                      "Try “wrenfold --help” for the options.\n"));
    line.command = WFCommand::UnexpectedArgument;
    line.argument = "file.txt";
    QVERIFY(WFCommandLineError(line).startsWith(
        QStringLiteral("wrenfold: unexpected argument “file.txt”\n")));
}

void TestCommandLine::textsFollowTheLanguage() {
    // Checked because lookups would yield bare keys if no table could be loaded.
    QVERIFY(WFInstallStringTable(QLocale(QLocale::Japanese)));
    const QString help = WFHelpText();
    QVERIFY(help.startsWith(QStringLiteral("使い方: wrenfold [オプション]...\n")));
    QVERIFY(help.contains(QLatin1String("WF_CA_BUNDLE")));
    QVERIFY(!help.contains(QLatin1String("cli.")));
    WFCommandLine line;
    line.command = WFCommand::UnknownOption;
    line.argument = "--bogus";
    QVERIFY(WFCommandLineError(line).startsWith(
        QStringLiteral("wrenfold: 不明なオプション「--bogus」\n")));
}

// Written out instead of using a QTEST_MAIN macro because the English table must be in place
// before the first test, and installing it needs the application object.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    TestCommandLine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commandline.moc"
