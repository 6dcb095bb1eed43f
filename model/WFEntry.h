// One item of a listed folder as the window side sees it, and the order in
// which the table sorts such items.
//
// Entries are built on the worker thread from the listing's per-item records
// and are never changed afterwards; they then travel to the main thread inside
// the listing result (a QVariantMap holding a WFEntryList). WFEntry is a plain
// value type: its strings are implicitly shared, so copying an entry or a
// WFEntryList is cheap and never copies text.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

// The fields of one listing record that an entry keeps, as the service client
// delivers them (UTF-8, zero-terminated). Every pointer except `name` may be
// null; the texts are only read during WFEntry::fromRecord and are copied.
struct WFEntryRecord {
    bool folder = false;                  // the record's tag says folder
    const char *name = nullptr;           // never null for a listing item
    const char *pathDisplay = nullptr;    // null: the entry's path is ""
    const char *pathLower = nullptr;      // the service's lower-case path; null: ""
    const char *serverModified = nullptr; // null or unparsable: no date
    const char *clientModified = nullptr; // the file's own time; null or unparsable: none
    double size = 0;                      // bytes; 0 for folders
    const char *rev = nullptr;            // null: no revision
    const char *id = nullptr;             // null: no id
    // The record names an item that was removed (a change feed, or a listing
    // that includes deleted items); such an entry is neither file nor folder.
    bool deleted = false;
};

class WFEntry {
public:
    // An empty file entry (no name, no path); exists so that QList and
    // QVariant can hold entries. Real entries come from fromRecord.
    WFEntry() = default;

    // Builds an entry from a listing record, copying everything it keeps.
    // The kind text of a file comes from the process-wide kind cache (see
    // WFKindForExtension); a folder takes the text of "kind.folder", and a
    // deleted item that of "kind.deleted", each looked up once per process
    // like the cached kinds.
    // `modified` is set only when serverModified gives six numbers in the
    // pattern year-month-dayThour:minute:second, read as UTC.
    static WFEntry fromRecord(const WFEntryRecord &record);

    // Like fromRecord, but lets a listing share the text of the folder part of
    // consecutive paths: `sharedParent` holds the parent of the previous
    // entry's path (in and out). Entries of one folder then hold one copy of
    // the folder's path between them. Start with an empty QString.
    static WFEntry fromRecord(const WFEntryRecord &record, QString &sharedParent);

    QString name() const { return m_name; }
    QString path() const; // "" for the root or when absent
    // The path as the service folds its case (with a table of its own, so
    // never to be made here from path()); "" when absent.
    QString pathLower() const { return m_pathLower; }
    QString kind() const { return m_kind; } // the table's kind text
    bool hasRev() const { return !m_rev.isNull(); }
    QString rev() const { return m_rev; } // null QString when absent
    bool hasModified() const { return m_hasModified; }
    QDateTime modified() const;                            // UTC; invalid QDateTime when absent
    qint64 modifiedSecs() const { return m_modifiedSecs; } // 0 when absent
    // The file's own modification time as its uploader gave it (the
    // service's time is modified()); UTC, 0 when absent.
    bool hasClientModified() const { return m_hasClientModified; }
    qint64 clientModifiedSecs() const { return m_clientModifiedSecs; }
    // The time the window shows as the item's Date Modified, and sorts by:
    // the file's own time when it has one (uploads keep it), else the
    // service's. UTC; invalid (or 0 seconds) when it has neither.
    bool hasShownModified() const { return m_hasClientModified || m_hasModified; }
    qint64 shownModifiedSecs() const {
        return m_hasClientModified ? m_clientModifiedSecs : m_modifiedSecs;
    }
    QDateTime shownModified() const;
    double size() const { return m_size; }
    bool isFolder() const { return m_folder; }
    // The item was removed (see WFEntryRecord::deleted).
    bool isDeleted() const { return m_deleted; }
    // The service's id of the item ("id:..."), which stays across moves and
    // renames; null QString when absent.
    QString id() const { return m_id; }

    // The table's size column: "--" for folders, else WFSizeText of the size
    // ("512 bytes", "1.5 KiB").
    QString sizeText() const;

    // The name without a copy, for comparisons.
    QStringView nameView() const { return m_name; }

private:
    QString m_name;
    QString m_pathHead; // the parent path when m_pathIsWhole is false
    QString m_pathLower;
    QString m_kind;
    QString m_rev;
    QString m_id;
    qint64 m_modifiedSecs = 0;
    qint64 m_clientModifiedSecs = 0;
    double m_size = 0;
    bool m_hasModified = false;
    bool m_hasClientModified = false;
    bool m_deleted = false;
    bool m_folder = false;
    bool m_pathIsWhole = true;
};

Q_DECLARE_TYPEINFO(WFEntry, Q_RELOCATABLE_TYPE);
using WFEntryList = QList<WFEntry>;
Q_DECLARE_METATYPE(WFEntry)
Q_DECLARE_METATYPE(WFEntryList)

// Sorts in place. `key` is the table's sort key: "size", "modified" (the
// shown time, shownModifiedSecs), "kind"; anything else (normally "name")
// sorts by name. Folders always come first;
// ties of the other keys fall back to the names in ascending order; the name
// order is reversed for descending only when the key is "name". Not stable.
void WFSortEntries(WFEntryList &entries, const QString &key, bool ascending);

// The comparator behind WFSortEntries: negative when a comes first, 0 when
// they rank the same, positive when b comes first.
int WFCompareEntries(const WFEntry &a, const WFEntry &b, const QString &key, bool ascending);

// Compares two names ignoring case, with runs of ASCII digits compared by
// their numeric value (file2 before file10). Negative, 0 or positive.
int WFCompareNames(QStringView a, QStringView b);

// A name as the filter compares it: in compatibility decomposition with the
// accents (combining marks) left out and the case folded, so that "Resume",
// "résumé" and "RE\u0301SUME\u0301" all give "resume".
QString WFMatchKey(QStringView name);

// The kind text for a file-name extension (as typed; it is lowercased here):
// the system's document-kind name from the MIME database, or the text of
// "kind.file" when the extension is empty or unknown. Each lowercased
// extension is looked up once per process and then cached (the cache is
// never emptied). Safe to call from any thread.
QString WFKindForExtension(const QString &extension);

// Test seam: replaces the system lookup behind WFKindForExtension (null
// restores the MIME database). The function gets a non-empty lowercased
// extension and returns the kind, or an empty string for "no kind". Entries
// already cached keep their text.
using WFKindSource = QString (*)(const QString &lowercasedExtension);
void WFSetKindSourceForTesting(WFKindSource source);
