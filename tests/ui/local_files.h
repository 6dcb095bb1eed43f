// Local files for the transfer tests: writing a file with its folders, reading
// one back, counting the hidden part files a download leaves while it runs,
// and a folder's whole tree. Header only: the window tests and the worker's
// tests of the transfer queue both use it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace wfwin {

// Writes `bytes` to `path`, making its folders first; whether all was written.
inline bool writeLocal(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly) &&
           f.write(bytes) == bytes.size();
}

// The bytes of the file at `path`; empty when it cannot be read.
inline QByteArray readLocal(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The temporary files of downloads anywhere under `root`.
inline int partFiles(const QString &root) {
    int n = 0;
    QDirIterator it(root, {QStringLiteral(".wfdpart-*")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Every path under `root`, relative to it, folders marked with a final "/".
inline QStringList treeOf(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out << QDir(root).relativeFilePath(p) +
                   (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    out.sort();
    return out;
}

} // namespace wfwin
