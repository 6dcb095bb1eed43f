// The desktop's applications for a type of file, as the freedesktop.org
// desktop entries and MIME associations describe them, and the command line
// that opens a local file with one of them (for Open With).
//
// Applications are the desktop entries in the "applications" folders of the
// data locations ($XDG_DATA_HOME, then $XDG_DATA_DIRS; an id found first
// hides the same id further on, as a user's own entry overrides the system's)
// that are of Type=Application, not Hidden, with an Exec line, and whose
// TryExec program, when they name one, is there. An entry serves the MIME
// types of its MimeType key, plus those that mimeapps.list files add for it,
// less those they remove; the default for a type is the first installed
// entry that a mimeapps.list names for it under [Default Applications]
// (config locations first, then data ones, the desktop's own list before the
// general one). Everything is read anew on every call. Main thread only.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

struct WFDesktopApp {
    QString id;             // the desktop file id ("org.example.Editor.desktop")
    QString name;           // Name, in the user's language when the entry has it
    QString icon;           // Icon: a theme name or an absolute path ("" for none)
    QString exec;           // Exec, with the file's string escapes undone
    QString file;           // the desktop entry's path
    bool preferred = false; // the default application for the type
};

// The applications for files of the MIME type `mimeType`: the default first,
// then those for the type itself (or an alias of it), then those for the
// types it is a kind of (text/plain for a C source), each group by name.
QList<WFDesktopApp> WFApplicationsFor(const QString &mimeType);

// The command line that opens the local file at `path` with `app`, for a
// start without a shell: the program, then its arguments, from the Exec
// field split as the desktop entry format quotes it, with its field codes
// filled in (%f and %F the path, %u and %U its file URL, %i "--icon" and the
// icon, %c the name, %k the entry's path, %% a percent sign; the deprecated
// %d %D %n %N %v %m dropped). Whatever the path holds, it stays one argument.
// An Exec without a file's field code gets the path as its last argument.
// Empty when the field cannot be split: an unclosed quote, a field code it
// does not know, or no program.
QStringList WFExecArguments(const WFDesktopApp &app, const QString &path);

// The application's icon from the icon theme, or from the file it names;
// a null icon when it has none.
QIcon WFApplicationIcon(const WFDesktopApp &app);
