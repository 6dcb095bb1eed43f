/*
 * Keeps the renames as a JSON array with one object of three paths for each. Nothing is cached:
 * add and remove read the whole file, change the list and write it back, so two of them at once
 * could lose a change.
 */
#include "worker/WFRenameJournal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString kFrom = QStringLiteral("from");
const QString kTemporary = QStringLiteral("temporary");
const QString kTo = QStringLiteral("to");

} // namespace

WFRenameJournal::WFRenameJournal(const QString &folder)
    : m_file(folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("renames.json"))) {
}

QList<WFRenameRecord> WFRenameJournal::records() const {
    QList<WFRenameRecord> out;
    QFile f(m_file);
    // A missing file reads as an empty journal, which is the normal state with no rename under
    // way.
    if (m_file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray all = QJsonDocument::fromJson(f.readAll()).array();
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        WFRenameRecord r{o.value(kFrom).toString(), o.value(kTemporary).toString(),
                         o.value(kTo).toString()};
        // A record the program did not write is of no use: it is left out.
        if (!r.from.isEmpty() && !r.temporary.isEmpty() && !r.to.isEmpty())
            out.append(r);
    }
    return out;
}

bool WFRenameJournal::add(const WFRenameRecord &record) {
    if (m_file.isEmpty())
        return false;
    QList<WFRenameRecord> all = records();
    all.append(record);
    return write(all);
}

bool WFRenameJournal::remove(const QString &temporary) {
    if (m_file.isEmpty())
        return false;
    QList<WFRenameRecord> all = records();
    const qsizetype before = all.size();
    all.removeIf([&](const WFRenameRecord &r) { return r.temporary == temporary; });
    // Nothing matched: the file is left untouched and the call counts as a success.
    if (all.size() == before)
        return true;
    // The last record takes the file with it, so no empty array stays behind.
    if (all.isEmpty())
        return QFile::remove(m_file);
    return write(all);
}

bool WFRenameJournal::write(const QList<WFRenameRecord> &records) const {
    QJsonArray all;
    for (const WFRenameRecord &r : records)
        all.append(QJsonObject{{kFrom, r.from}, {kTemporary, r.temporary}, {kTo, r.to}});
    QSaveFile f(m_file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Set before any content is written, so the paths are not readable by other users even in the
    // temporary file.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = QJsonDocument(all).toJson(QJsonDocument::Compact);
    // After a short write commit() is not reached, and QSaveFile drops its temporary file: the old
    // journal stays.
    return f.write(bytes) == bytes.size() && f.commit();
}
