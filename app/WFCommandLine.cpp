#include "app/WFCommandLine.h"

#include "model/WFText.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>

#ifndef WF_VERSION
#error "WF_VERSION must come from the build settings"
#endif

namespace {

// Qt's own options, which QGuiApplication, QApplication and the X11 platform
// plugin take from the command line (with one dash or two). They stay in
// argv for Qt; the session manager, for one, restarts the program with
// -session ID. The last six with a value are the X11 platform's.
const char *const kQtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "title",         "icon",   "name",
    "visual",
};
const char *const kQtFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb"};
// Taken as -NAME=VALUE in one argument.
const char *const kQtJoinedOptions[] = {"style", "stylesheet", "qmljsdebugger"};

template <size_t N> bool listed(const char *const (&names)[N], const std::string &name) {
    for (const char *n : names)
        if (name == n)
            return true;
    return false;
}

// The settings of the environment that the program reads, with the key of
// their explanation in --help.
struct Setting {
    const char *names;
    const char *key;
};
const Setting kSettings[] = {
    //% "the service's four origins, all four or none; only https:// values are taken"
    {"WF_API_ORIGIN, WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN, WF_NOTIFY_ORIGIN", "cli.env.origins"},
    //% "the application key that the service knows the program by"
    {"WF_APP_KEY", "cli.env.appkey"},
    //% "a PEM file of the certificate authorities to trust, instead of the shipped bundle"
    {"WF_CA_BUNDLE", "cli.env.cabundle"},
    //% "the folder of the program's resources, instead of ../share/wrenfold beside the program"
    {"WF_RESOURCE_DIR", "cli.env.resourcedir"},
};

// Writes `text` and answers `status`, or 1 when it could not be written (a
// closed pipe, a full disk), so that a failed --help does not look answered.
int print(const QString &text, FILE *to, int status) {
    const QByteArray bytes = text.toLocal8Bit();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to) != size_t(bytes.size()) ||
        std::fflush(to) != 0)
        return 1;
    return status;
}

} // namespace

WFCommandLine WFParseCommandLine(int argc, const char *const *argv) {
    WFCommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.command = WFCommand::UnexpectedArgument;
            line.argument = arg;
            return line;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            line.command = WFCommand::Help;
            return line;
        }
        if (arg == "--version") {
            line.command = WFCommand::Version;
            return line;
        }
        // Qt reads "--name" as "-name".
        const std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        const size_t equals = name.find('=');
        if (equals != std::string::npos && listed(kQtJoinedOptions, name.substr(0, equals)))
            continue;
        if (listed(kQtFlags, name))
            continue;
        if (listed(kQtOptionsWithValue, name)) {
            ++i; // its value, whatever it looks like, as Qt takes it
            continue;
        }
        line.command = WFCommand::UnknownOption;
        line.argument = arg;
        return line;
    }
    return line;
}

QString WFVersionText() {
    return QStringLiteral("Wrenfold " WF_VERSION);
}

QString WFHelpText() {
    const QString program = QStringLiteral("wrenfold");
    QString text;
    //% "Usage: %1 [OPTION]..."
    text += WFText("cli.usage").arg(program) + QLatin1Char('\n');
    //% "Browse, upload and download the files of your cloud storage account."
    text += WFText("cli.summary") + QLatin1String("\n\n");
    //% "show this help and exit"
    text += QLatin1String("  -h, --help     ") + WFText("cli.help") + QLatin1Char('\n');
    //% "show the version and exit"
    text += QLatin1String("      --version  ") + WFText("cli.version") + QLatin1String("\n\n");
    //% "Qt's own options, such as -platform NAME, -style NAME and -session ID, are passed on "
    //% "to Qt."
    text += WFText("cli.qt") + QLatin1String("\n\n");
    //% "Environment, for development against the service emulator (leave it unset for the "
    //% "real service):"
    text += WFText("cli.environment") + QLatin1Char('\n');
    for (const Setting &s : kSettings) {
        text += QLatin1String("  ") + QLatin1String(s.names) + QLatin1Char('\n');
        text += QLatin1String("      ") + WFText(s.key) + QLatin1Char('\n');
    }
    return text;
}

QString WFCommandLineError(const WFCommandLine &line) {
    const QString program = QStringLiteral("wrenfold");
    const QString argument = QString::fromLocal8Bit(line.argument.c_str());
    QString text;
    if (line.command == WFCommand::UnknownOption)
        //% "%1: unknown option “%2”"
        text = WFText("cli.unknown").arg(program, argument);
    else
        //% "%1: unexpected argument “%2”"
        text = WFText("cli.unexpected").arg(program, argument);
    //% "Try “%1 --help” for the options."
    return text + QLatin1Char('\n') + WFText("cli.tryhelp").arg(program) + QLatin1Char('\n');
}

int WFAnswerCommandLine(int argc, char **argv) {
    const WFCommandLine line = WFParseCommandLine(argc, argv);
    if (line.command == WFCommand::Run)
        return -1;
    if (line.command == WFCommand::Version)
        return print(WFVersionText() + QLatin1Char('\n'), stdout, 0);
    // The string table needs an application object; a core one reaches no
    // window system. It is gone before main goes on.
    QCoreApplication app(argc, argv);
    WFInstallStringTable();
    if (line.command == WFCommand::Help)
        return print(WFHelpText(), stdout, 0);
    return print(WFCommandLineError(line), stderr, 2);
}
