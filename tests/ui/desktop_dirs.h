// A desktop of the test's own for the lookups of applications: the XDG data
// and config locations point into a temporary folder while the object lives
// (the variables are put back after), with the system's MIME database linked
// in, and the test writes desktop entries and mimeapps.list files there.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace wfwin {

class DesktopDirs {
public:
    DesktopDirs() {
        // The MIME database is one of the data locations too: it stays.
        const QString mime =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                   QStandardPaths::LocateDirectory);
        // Either failing shows as lookups that find no type.
        (void)QDir().mkpath(path(QStringLiteral("share")));
        if (!mime.isEmpty())
            (void)QFile::link(mime, path(QStringLiteral("share/mime")));
        for (const char *name : kVariables)
            m_saved.append({name, qgetenv(name)});
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("home"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path(QStringLiteral("share"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path(QStringLiteral("etc"))));
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    ~DesktopDirs() {
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    DesktopDirs(const DesktopDirs &) = delete;
    DesktopDirs &operator=(const DesktopDirs &) = delete;

    // A folder of the desktop ("home", "share", "config", "etc").
    QString path(const QString &part) const { return m_dir.filePath(part); }

    // Writes `text` to `relative` inside `part` (folders made as needed).
    bool write(const QString &part, const QString &relative, const QByteArray &text) const {
        const QString file = QDir(path(part)).filePath(relative);
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return false;
        QFile f(file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }
    // A desktop entry "applications/<relative>" of `part`.
    bool app(const QString &part, const QString &relative, const QByteArray &entry) const {
        return write(part, QStringLiteral("applications/") + relative,
                     QByteArray("[Desktop Entry]\n") + entry);
    }

private:
    static constexpr const char *kVariables[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS",
                                                 "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                                 "XDG_CURRENT_DESKTOP"};
    QTemporaryDir m_dir;
    QList<QPair<const char *, QByteArray>> m_saved;
};

} // namespace wfwin
