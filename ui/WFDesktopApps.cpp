#include "ui/WFDesktopApps.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

using Group = QHash<QString, QString>;

const QString kDesktopEntry = QStringLiteral("Desktop Entry");

// The string escapes of the desktop entry format.
QString unescape(const QString &value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            // "\\" and, in lists, "\;" keep the character; anything else is
            // kept whole, for the Exec field's own quoting to read.
            if (next != QLatin1Char('\\') && next != QLatin1Char(';'))
                out += c;
            out += next;
        }
    }
    return out;
}

// The groups of a desktop entry or a mimeapps.list file: each key with its
// raw value.
QHash<QString, Group> readGroups(const QString &path) {
    QHash<QString, Group> groups;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return groups;
    Group *current = nullptr;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first of a key counts; a line outside a group means nothing.
        if (current && eq > 0) {
            const QString key = line.left(eq).trimmed();
            if (!current->contains(key))
                current->insert(key, line.mid(eq + 1).trimmed());
        }
    }
    return groups;
}

// A list value ("a;b;c;"), its escapes undone.
QStringList listOf(const QString &value) {
    QStringList items;
    QString item;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            item += c;
            item += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            items.append(unescape(item).trimmed());
            item.clear();
        } else {
            item += c;
        }
    }
    items.append(unescape(item).trimmed());
    items.removeAll(QString());
    return items;
}

// The value of a key in the user's language: key[ll_CC], key[ll], key.
QString localized(const Group &group, const QString &key) {
    const QString locale = QLocale().name();
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    for (const QString &tag : {locale, language}) {
        const QString value = group.value(QStringLiteral("%1[%2]").arg(key, tag));
        if (!value.isEmpty())
            return unescape(value);
    }
    return unescape(group.value(key));
}

bool isTrue(const QString &value) {
    return value == QLatin1String("true");
}

// The "applications" folders of the data locations, the user's first.
QStringList applicationFolders() {
    QStringList folders;
    const QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &d : data)
        folders.append(QDir(d).filePath(QStringLiteral("applications")));
    return folders;
}

// The mimeapps.list files, the one that wins first.
QStringList associationFiles() {
    QStringList names;
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(QLatin1Char(':'));
    for (const QString &desktop : desktops)
        if (!desktop.isEmpty())
            names.append(desktop + QStringLiteral("-mimeapps.list"));
    names.append(QStringLiteral("mimeapps.list"));
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders += applicationFolders();
    QStringList files;
    for (const QString &folder : std::as_const(folders))
        for (const QString &name : std::as_const(names))
            files.append(QDir(folder).filePath(name));
    return files;
}

struct Installed {
    WFDesktopApp app;
    QSet<QString> types; // the MIME types it serves
};

// An application's entry, or false when the entry is not one that can be
// started.
bool readApplication(const QString &path, Installed *out) {
    const Group entry = readGroups(path).value(kDesktopEntry);
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        isTrue(entry.value(QStringLiteral("Hidden"))))
        return false;
    const QString exec = unescape(entry.value(QStringLiteral("Exec")));
    const QString name = localized(entry, QStringLiteral("Name"));
    if (exec.isEmpty() || name.isEmpty())
        return false;
    const QString tryExec = unescape(entry.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty()) {
        const QFileInfo program(tryExec);
        const bool found = program.isAbsolute()
                               ? program.isExecutable()
                               : !QStandardPaths::findExecutable(tryExec).isEmpty();
        if (!found)
            return false;
    }
    out->app.name = name;
    out->app.exec = exec;
    out->app.icon = unescape(entry.value(QStringLiteral("Icon")));
    out->app.file = path;
    const QStringList types = listOf(entry.value(QStringLiteral("MimeType")));
    out->types = QSet<QString>(types.cbegin(), types.cend());
    return true;
}

// Every installed application by id; an id found first hides the others.
QHash<QString, Installed> installedApplications() {
    QHash<QString, Installed> apps;
    QSet<QString> seen;
    for (const QString &folder : applicationFolders()) {
        // Entries may be links; folders are walked without following any.
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(folder).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            Installed app;
            if (readApplication(path, &app)) {
                app.app.id = id;
                apps.insert(id, app);
            }
        }
    }
    return apps;
}

// Applies the added and removed associations of every mimeapps.list, the
// weakest file first, so that a stronger one has the last word; answers the
// default of the first of `types` that has one.
QString applyAssociations(QHash<QString, Installed> &apps, const QStringList &types) {
    QStringList files = associationFiles();
    QString preferred;
    for (const QString &type : types) {
        for (const QString &file : std::as_const(files)) {
            const QStringList ids =
                listOf(readGroups(file).value(QStringLiteral("Default Applications")).value(type));
            for (const QString &id : ids)
                if (preferred.isEmpty() && apps.contains(id))
                    preferred = id;
        }
    }
    std::reverse(files.begin(), files.end());
    for (const QString &file : std::as_const(files)) {
        const QHash<QString, Group> groups = readGroups(file);
        const Group removed = groups.value(QStringLiteral("Removed Associations"));
        const Group added = groups.value(QStringLiteral("Added Associations"));
        for (auto it = removed.cbegin(); it != removed.cend(); ++it)
            for (const QString &id : listOf(it.value()))
                if (apps.contains(id))
                    apps[id].types.remove(it.key());
        for (auto it = added.cbegin(); it != added.cend(); ++it)
            for (const QString &id : listOf(it.value()))
                if (apps.contains(id))
                    apps[id].types.insert(it.key());
    }
    return preferred;
}

// The first of `types` the application serves, or -1.
qsizetype firstServed(const Installed &app, const QStringList &types) {
    for (qsizetype i = 0; i < types.size(); ++i)
        if (app.types.contains(types.at(i)))
            return i;
    return -1;
}

struct Candidate {
    WFDesktopApp app;
    qsizetype rank = 0; // the group: 0 the type itself, then its kinds, the nearest first
};

// By group, then by name.
QList<WFDesktopApp> inOrder(QList<Candidate> candidates) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(candidates.begin(), candidates.end(),
              [&collator](const Candidate &a, const Candidate &b) {
                  if (a.rank != b.rank)
                      return a.rank < b.rank;
                  return collator.compare(a.app.name, b.app.name) < 0;
              });
    QList<WFDesktopApp> apps;
    for (const Candidate &c : std::as_const(candidates))
        apps.append(c.app);
    return apps;
}

// Splits an Exec field into arguments as the format quotes them. Inside
// double quotes there are no field codes: a percent sign there is kept as
// one ("%%" for the expansion that follows).
bool splitExec(const QString &exec, QStringList *out) {
    QString current;
    bool quoted = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            started = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (started || !current.isEmpty())
                out->append(current);
            current.clear();
            started = false;
        } else {
            current += c;
        }
    }
    if (quoted)
        return false;
    if (started || !current.isEmpty())
        out->append(current);
    return true;
}

// One argument with its field codes filled in; false for a code the format
// does not know. `file` tells whether a file's code was among them.
bool expandArgument(const QString &arg, const WFDesktopApp &app, const QString &path,
                    QStringList *out, bool *file) {
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (arg == QLatin1String("%i")) {
        if (!app.icon.isEmpty())
            *out << QStringLiteral("--icon") << app.icon;
        return true;
    }
    QString value;
    bool onlyDropped = !arg.isEmpty();
    for (qsizetype i = 0; i < arg.size(); ++i) {
        const QChar c = arg.at(i);
        if (c != QLatin1Char('%')) {
            value += c;
            onlyDropped = false;
            continue;
        }
        if (i + 1 == arg.size())
            return false;
        const char code = arg.at(++i).toLatin1();
        if (code != 0 && std::strchr("dDnNvm", code))
            continue;
        onlyDropped = false;
        switch (code) {
        case '%':
            value += QLatin1Char('%');
            break;
        case 'f':
        case 'F':
            value += path;
            *file = true;
            break;
        case 'u':
        case 'U':
            value += url;
            *file = true;
            break;
        case 'c':
            value += app.name;
            break;
        case 'k':
            value += app.file;
            break;
        case 'i':
            value += app.icon;
            break;
        default:
            return false;
        }
    }
    // An argument of deprecated codes only is gone with them.
    if (!onlyDropped)
        out->append(value);
    return true;
}

} // namespace

QList<WFDesktopApp> WFApplicationsFor(const QString &mimeType) {
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    QStringList own{mimeType};
    QStringList kinds;
    if (type.isValid()) {
        own = QStringList{type.name()} + type.aliases();
        kinds = type.allAncestors();
    }
    QHash<QString, Installed> apps = installedApplications();
    const QString preferred = applyAssociations(apps, own + kinds);
    QList<WFDesktopApp> first;
    QList<Candidate> others;
    for (const Installed &app : std::as_const(apps)) {
        if (app.app.id == preferred) {
            first.append(app.app);
            first.last().preferred = true;
        } else if (firstServed(app, own) >= 0) {
            others.append({app.app, 0});
        } else if (const qsizetype kind = firstServed(app, kinds); kind >= 0) {
            others.append({app.app, 1 + kind});
        }
    }
    return first + inOrder(others);
}

QStringList WFExecArguments(const WFDesktopApp &app, const QString &path) {
    QStringList split;
    if (!splitExec(app.exec, &split))
        return {};
    QStringList args;
    bool file = false;
    for (const QString &arg : std::as_const(split))
        if (!expandArgument(arg, app, path, &args, &file))
            return {};
    if (args.isEmpty() || args.first().isEmpty())
        return {};
    if (!file)
        args.append(path);
    return args;
}

QIcon WFApplicationIcon(const WFDesktopApp &app) {
    if (app.icon.isEmpty())
        return QIcon();
    if (QFileInfo(app.icon).isAbsolute())
        return QFileInfo::exists(app.icon) ? QIcon(app.icon) : QIcon();
    return QIcon::fromTheme(app.icon);
}
