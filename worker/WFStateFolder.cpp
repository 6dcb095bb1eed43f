#include "worker/WFStateFolder.h"

#include <QDir>
#include <QFile>

QString WFStateFolder() {
    // Qt 6.4 has no standard location for it.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG base directory rules have relative paths ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = QDir(base).filePath(QStringLiteral("Wrenfold"));
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return folder;
}
