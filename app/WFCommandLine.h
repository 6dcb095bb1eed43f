// The program's command line, answered before any QApplication exists: the
// window system is never reached for --help, --version or a wrong argument,
// so they work without a display.
#pragma once

#include <QString>

#include <string>

// What a command line asks for.
enum class WFCommand {
    Run,                // start the program (Qt's own options are left for Qt)
    Help,               // -h, --help
    Version,            // --version
    UnknownOption,      // an option that neither the program nor Qt knows
    UnexpectedArgument, // an argument that is not an option: the program takes none
};

struct WFCommandLine {
    WFCommand command = WFCommand::Run;
    std::string argument; // the offending argument of the two errors
};

// Reads argv[1..argc-1] from left to right; the first argument that is not
// Run decides. Qt's own options (-platform NAME, -style=NAME, --session ID,
// ...) are skipped together with their values, as Qt reads them.
WFCommandLine WFParseCommandLine(int argc, const char *const *argv);

// "Wrenfold 0.3.0"
QString WFVersionText();

// The text of --help from the string table installed at the time: the
// options and every WF_* environment setting the program reads.
QString WFHelpText();

// The two lines for a wrong command line: what was wrong, then where help is.
QString WFCommandLineError(const WFCommandLine &line);

// Answers --help and --version on standard output and a wrong command line on
// standard error, in the language of the user's locale. Returns the exit
// status (0, or 2 for a wrong command line), or -1 when the program should
// start. Makes and ends a QCoreApplication of its own for the string table
// when it has something to say; none exists when it returns.
int WFAnswerCommandLine(int argc, char **argv);
