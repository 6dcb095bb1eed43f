#include "ui/WFEditCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace {

constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kCopyMode = QFile::ReadOwner | QFile::WriteOwner;

bool makePrivate(const QString &path) {
    return QDir().mkpath(path) && QFile::setPermissions(path, kPrivateFolder);
}

// 32 hex digits from the system's generator.
QString randomName() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString name;
    for (quint32 w : words)
        name += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return name;
}

} // namespace

QString WFDefaultEditFolder() {
    // Not CacheLocation: that adds the organization and the application, both
    // "Wrenfold".
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Wrenfold/edit"));
}

WFEditCopies::WFEditCopies(const QString &folder) : m_folder(folder) {}

QString WFEditCopies::newSlot() const {
    if (!makePrivate(m_folder))
        return QString();
    const QString slot = QDir(m_folder).filePath(randomName());
    // mkdir, not mkpath: a slot that is there already is never reused.
    if (!QDir().mkdir(slot) || !QFile::setPermissions(slot, kPrivateFolder))
        return QString();
    return slot;
}

QString WFEditCopies::finish(const QString &slot) const {
    // Left-over temporary files of a download are hidden and not counted.
    const QFileInfoList files = QDir(slot).entryInfoList(QDir::Files | QDir::NoSymLinks);
    if (files.size() != 1)
        return QString();
    const QString real = files.first().canonicalFilePath();
    const QString base = QFileInfo(slot).canonicalFilePath();
    if (real.isEmpty() || base.isEmpty() || !real.startsWith(base + QLatin1Char('/')))
        return QString();
    if (!QFile::setPermissions(real, kCopyMode))
        return QString();
    return files.first().filePath();
}

bool WFEditCopies::remove(const QString &slot) const {
    return QDir(slot).removeRecursively();
}

bool WFEditCopies::clear() const {
    return QDir(m_folder).removeRecursively();
}
