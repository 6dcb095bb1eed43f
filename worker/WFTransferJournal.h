// The journal of transfers in progress, so that they survive a crash, a
// restart and a lost network: one file, "transfers.journal", in the program's
// state folder (worker/WFStateFolder.h).
//
// File. Lines of text, each "<tag> <sha256 hex of tag, space and payload>
// <payload>", the payload a compact JSON object:
//   S ... {"format":1,"entries":N,"folders":[...]}   first line
//   E ... {"kind":"download",...}                    one line per entry
//   S ... (the same summary again)                   last line
// Every line carries its own checksum, so damage (a byte changed, a line
// cut short or lost) costs only the lines it touches: an entry whose line
// does not check out is never read, it is counted as lost (N says how many
// there were). The summary is written twice so that one damaged line cannot
// take the folders with it: the folders that may hold temporary files of
// ours, which lets WFRemoveLeftovers remove the temporary files of lost
// entries even though their own lines cannot be read. A damaged journal is
// written again at once without what was lost ("starts clean"); the folders
// stay in the summary until the caller says that they were cleaned.
//
// Writing. The whole file is written to "transfers.journal.new" (0600),
// fsync'ed, renamed over the journal and the folder fsync'ed, so a crash at
// any moment leaves either the old or the new journal. Entries keep their
// serialized line, so a write costs one line per changed entry plus the
// copy. Changes are coalesced: a change schedules a write no sooner than
// `coalesce` after the previous one (a few per second at most); flush()
// writes at once, for the points that must be durable (before the first byte
// of an upload session is sent, after an acknowledged piece, before a
// commit). A failed write keeps the changes and is tried again with the next
// change or flush.
//
// Accounts. Every entry names the account it belongs to (the service's
// account id). load() returns one account's entries; entries of other
// accounts are kept as they were read, byte for byte, and still count as
// owners of their temporary files, so they wait for their account.
//
// Ownership. Records go in and come out as values: the journal keeps copies
// and holds nothing of the caller's. A download's temporary file belongs to
// the engine while it writes it; the journal removes one only when told that
// its entry is discarded or started over (and no other entry names it), and
// the leftover cleaner the ones no entry names.
//
// Threads. Not thread-safe: used on the thread that made it (the one running
// the transfer queue), which needs an event loop for coalesced writes. Lanes
// report through queued calls to that thread.
//
// Instance. The file is shared by nothing: only the program that holds the
// instance lock (app/WFInstanceLock.h) opens it.
#pragma once

#include "worker/WFLeftoverCleaner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <variant>

class QTimer;

// Bytes [offset, offset + length) of a file.
struct WFByteRange {
    qint64 offset = 0;
    qint64 length = 0;
    friend bool operator==(const WFByteRange &, const WFByteRange &) = default;
};

struct WFJournalDownload {
    QString id;          // the journal's id (from add); the key of update and remove
    QString accountId;   // the account it belongs to (required)
    QString remotePath;  // the file at the service
    QString remoteId;    // the service's "id:..." of the file
    QString revision;    // the revision being downloaded
    qint64 size = 0;     // bytes, as the service announced them
    QString contentHash; // the service's content hash of that revision (hex)
    QString destination; // absolute local path the file will take
    // A file of a folder download: the folder the user chose (absolute, as
    // chosen: it may be a link) and the folders below it that hold the file
    // (names joined by "/", empty for the chosen folder itself), which are
    // opened again without following a link, as the first run opened them.
    // treeRoot is empty for a plain download.
    QString treeRoot;
    QString treeFolder;
    QString temporaryFile; // absolute path of its ".wfdpart-" file; empty until made
    // Parts of the temporary file already checked against the content hash:
    // sorted, merged, within [0, size).
    QList<WFByteRange> verified;

    // Adds [offset, offset + length) to `verified`, merged with its
    // neighbours; ignored when empty or outside [0, size).
    void markVerified(qint64 offset, qint64 length);
    qint64 verifiedBytes() const;
    friend bool operator==(const WFJournalDownload &, const WFJournalDownload &) = default;
};

struct WFJournalUpload {
    QString id;        // the journal's id (from add)
    QString accountId; // the account it belongs to (required)
    // The local file and what identified its contents when the session began;
    // a file that no longer matches is not resumed.
    QString localPath;          // absolute
    qint64 localSize = 0;       // bytes
    qint64 localModifiedNs = 0; // st_mtim, nanoseconds since 1970
    quint64 localInode = 0;
    quint64 localDevice = 0;
    QStringList sessionIds; // the service's upload session ids, in order
    bool concurrent = false;
    // Sequential session: bytes the service acknowledged (the next offset).
    qint64 acknowledgedOffset = 0;
    // Concurrent session (which has no offset to ask for): the size of each
    // piece (the last one ends at localSize) and the offsets of the pieces
    // whose append was answered, sorted, without repeats.
    qint64 pieceSize = 0;
    QList<qint64> acknowledgedPieces;
    QString commitPath;          // where the file goes at the service
    QString commitMode;          // "add", "overwrite" or "update"
    QString commitRevision;      // the revision an "update" replaces; else empty
    qint64 sessionStartedMs = 0; // UTC, milliseconds since 1970 (sessions expire)

    // Adds `offset` to acknowledgedPieces, keeping the order.
    void markPieceAcknowledged(qint64 offset);
    friend bool operator==(const WFJournalUpload &, const WFJournalUpload &) = default;
};

// One account's entries, in the order they were added.
struct WFJournalEntries {
    QList<WFJournalDownload> downloads;
    QList<WFJournalUpload> uploads;
};

// What open() found.
struct WFJournalOpened {
    bool damaged = false; // some line did not check out (the journal was written again)
    int lost = 0;         // entries that could not be read (a damaged line names no account)
};

class WFTransferJournal : public QObject {
    Q_OBJECT
public:
    // The steps of a write, in order (the seam of the crash tests).
    enum class WriteStep { Opened, HalfWritten, Written, Synced, Renamed };
    struct Options {
        QString folder; // the state folder (must exist)
        std::chrono::milliseconds coalesce{300};
        // Called after each step; false stops the write right there as a
        // crash would (the new file stays as it is). Tests only.
        std::function<bool(WriteStep)> afterStep;
    };

    explicit WFTransferJournal(Options options, QObject *parent = nullptr);
    ~WFTransferJournal() override; // writes what is pending
    WFTransferJournal(const WFTransferJournal &) = delete;
    WFTransferJournal &operator=(const WFTransferJournal &) = delete;

    // The journal's path.
    QString path() const;

    // Reads the journal, replacing what this object held; a missing file is
    // an empty journal. Removes a half-written "transfers.journal.new" left
    // by a crash. A damaged journal is written again at once.
    WFJournalOpened open();

    // The entries of `accountId`.
    WFJournalEntries load(const QString &accountId) const;

    // Where WFRemoveLeftovers may act: the folders of every entry's
    // destination and temporary file (of every account) and those the
    // summary named for lost entries, and the temporary files entries own.
    WFLeftoverScope leftoverScope() const;
    // The caller has cleaned leftoverScope(): folders that no entry uses any
    // more are dropped from the summary.
    void leftoversCleaned();

    // Adds an entry (its id is ignored) and returns its new id; an empty id,
    // and nothing added, for a record that open() would not read back: no
    // accountId, a relative path, verified parts or an acknowledged offset
    // beyond the size, pieces out of order, an unknown commit mode, a
    // temporary file not named as the client names them.
    QString add(const WFJournalDownload &download);
    QString add(const WFJournalUpload &upload);
    // Replaces the entry of the same id and account; false when there is
    // none, or for a record add() would refuse. A download whose temporary file changed (started
    // over) has the previous one removed, unless another entry owns it.
    bool update(const WFJournalDownload &download);
    bool update(const WFJournalUpload &upload);
    // Drops the entry (done: its temporary file has taken its final name).
    bool remove(const QString &id);
    // Drops the entry and removes its temporary file (cancelled, failed for
    // good), unless another entry owns it.
    bool discard(const QString &id);

    // Writes pending changes now; true when the journal on disk holds them
    // (also when nothing was pending). Failure keeps them pending.
    bool flush();
    bool pending() const { return m_dirty; }
    // Completed writes so far (tests and benchmarks).
    int writeCount() const { return m_writes; }

signals:
    // A write failed; `reason` is the system's text. Emitted once per
    // failing write.
    void writeFailed(const QString &reason);

private:
    using Record = std::variant<WFJournalDownload, WFJournalUpload>;
    struct Entry {
        Record record;
        QByteArray line; // the serialized line, newline included
    };

    QString changeEntry(Record record, bool adding);
    Entry *find(const QString &id);
    bool ownedByAnother(const QString &temporaryFile, const QString &id) const;
    QSet<QString> entryFolders() const;
    QByteArray serialize() const;
    bool writeFile(const QByteArray &bytes, QString *error) const;
    void changed();

    Options m_options;
    std::map<quint64, Entry> m_entries; // by insertion order
    QHash<QString, quint64> m_order;    // id -> key of m_entries
    quint64 m_next = 0;
    QSet<QString> m_pendingFolders; // named by the summary, kept until cleaned
    QTimer *m_timer;
    QElapsedTimer m_sinceWrite;
    bool m_dirty = false;
    int m_writes = 0;
};
