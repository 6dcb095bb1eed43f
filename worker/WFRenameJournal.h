// The journal of case-only renames under way. Such a rename takes two moves
// at the service, through a temporary name of its own (".wfrename-" and
// eight hex digits); stopped between them (Quit, a crash, a lost
// connection) it would leave the item under that name for good. Each one is
// written here before its first move and dropped once the item has a real
// name again; whatever is left is finished after the next sign-in.
//
// One small JSON file, "renames.json" in the folder given (the program's
// state folder), private (0600), replaced whole at each change so that a
// crash leaves the old or the new journal, never half of one. Worker thread
// only.
#pragma once

#include <QList>
#include <QString>

// A rename under way: the item goes from `from` to `temporary`, then on to
// `to` (full paths at the service).
struct WFRenameRecord {
    QString from;
    QString temporary;
    QString to;
};

class WFRenameJournal {
public:
    // `folder` must exist; an empty folder keeps no journal (every call then
    // does nothing, and add answers false).
    explicit WFRenameJournal(const QString &folder);

    // Adds the rename. False when the journal could not be written.
    bool add(const WFRenameRecord &record);
    // Drops the rename with this temporary path (nothing when there is none).
    bool remove(const QString &temporary);
    // The renames in the journal, oldest first; none when there is no journal
    // or it cannot be read.
    QList<WFRenameRecord> records() const;

private:
    bool write(const QList<WFRenameRecord> &records) const;

    QString m_file; // empty: no journal
};
