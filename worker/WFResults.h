// The records the browsing worker and the watcher hand to the window side:
// one plain struct per kind of result, made on the worker's (or watcher's)
// thread and moved to the main thread inside the queued call that delivers
// it. They hold values only (implicitly shared Qt texts and entries), so a
// record is safe to copy across threads once made; nothing in them is
// changed after the post.
//
// A failure is `std::optional<WFFailure>`: empty on success. The window
// decides what a failure means through WFFailure's predicates, never by its
// code.
#pragma once

#include "model/WFEntry.h"
#include "worker/WFFailure.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// loadSession, loginWithCode and logout.
struct WFSessionResult {
    std::optional<WFFailure> failure;
    // Extra user text: a saved login that went missing or could not be read
    // (load), a login that could not be kept for the next run (login).
    QString warning;
};

// listPath.
struct WFListing {
    QString path;        // the path asked for ("" is the root), also on failure
    WFEntryList entries; // in the service's order; empty on failure
    std::optional<WFFailure> failure;
    // Asked with deleted items, of a folder that is gone itself: entries are
    // the deleted files anywhere below it, and liveFolder the nearest folder
    // above it that is still there (whose listing told them).
    bool deletedFolder = false;
    QString liveFolder;
};

// createFolder.
struct WFFolderCreated {
    QString path;  // the full path asked for
    WFEntry entry; // the new folder as the service gave it (name, path, path_lower, id)
    std::optional<WFFailure> failure;
};

// deleteEntries. A delete has no single failure: each item that could not
// be deleted is a line.
struct WFDeleteResult {
    int done = 0;        // items deleted
    int doneFolders = 0; // the folders among them
    // The entries deleted, as they were given: the rows to remove.
    WFEntryList deleted;
    // "name: text" per item that failed, maybe a last line on the items not tried.
    QStringList failures;
    bool refused = false;   // the service refused the credentials: sign in again
    bool cancelled = false; // stopped on the cancel flag before its end, no failure
};

// renameEntry.
struct WFRenameResult {
    QString from; // the path the item had
    // The item as the service now holds it: on success at its new name; on a
    // failure, where a case-only rename left it when that is neither name
    // (its temporary name), else an empty entry.
    WFEntry entry;
    // Extra user text: a name the service changed, or where the item was left.
    QString warning;
    std::optional<WFFailure> failure;
};

// relocateEntry.
struct WFRelocationResult {
    QString from; // the path the item had
    // The item at its new place as the service gave it; an empty entry (no
    // name) when no request was needed (a move into the folder it is in).
    WFEntry entry;
    // On a taken name (WFFailure::nameTaken): the path that is taken.
    QString takenPath;
    std::optional<WFFailure> failure;
};

// search.
struct WFSearchResult {
    QString query;       // as asked
    QString scope;       // the folder searched ("" is the whole account)
    WFEntryList entries; // the matches with their full paths, each once
    bool more = false;   // more matches than the search hands out
    std::optional<WFFailure> failure;
};

// loadAccount. A failure may still carry the name and email when only the
// space could not be read.
struct WFAccountResult {
    QString accountId; // the service's "dbid:..." (the journal of transfers keys entries by it)
    QString name;
    QString email;
    bool emailVerified = false;
    std::optional<double> spaceUsed;      // bytes; empty when the space was not read
    std::optional<double> spaceAllocated; // bytes; empty when the allocation kind is unknown
    bool team = false;                    // the allocation is the team's
    std::optional<WFFailure> failure;
};

// itemDetails: one item as the service holds it now.
struct WFItemDetails {
    QString path;        // as asked
    WFEntry entry;       // name, path, size, revision, both times, id
    QString contentHash; // a file's 64 hex digits; empty for a folder
    std::optional<WFFailure> failure;
};

// countFolder: what is below a folder, counted without keeping it. Progress
// messages are records with `done` false; the last one has it true.
struct WFFolderCount {
    QString path;       // the folder asked for
    qint64 folders = 0; // below it, not the folder itself
    qint64 files = 0;
    double bytes = 0;     // the files' sizes added up
    bool done = false;    // the count ended (counted, stopped or failed)
    bool stopped = false; // it was stopped before its end
    std::optional<WFFailure> failure;
};

// listRevisions.
struct WFRevisionList {
    QString path; // as asked
    // Newest first, each with its rev, size, both times, name and the path
    // it was written at.
    WFEntryList revisions;
    bool deleted = false; // no file is there now: the newest is what it last was
    bool more = false;    // older ones than these are kept too
    std::optional<WFFailure> failure;
};

// restoreRevision.
struct WFRestoreResult {
    QString path;  // as asked
    QString rev;   // the revision written back
    WFEntry entry; // the file as it is now (a new revision with that content)
    std::optional<WFFailure> failure;
};

// restoreDeleted: each file back at its last revision. Like a delete it has
// no single failure: each file that could not come back is a line.
struct WFDeletedRestore {
    WFEntryList restored; // the files as they are now
    QStringList failures; // "name: text"
    bool refused = false; // the service refused the credentials: sign in again
};

// One shared link of an item.
struct WFLink {
    QString url; // the address as the service gives it (a page that shows the item)
    QString name;
    QString pathLower;
    QDateTime expires; // UTC; invalid for a link that does not expire
    QString visibility;
    bool canRevoke = false;
    bool canSetExpiry = false;
    bool canRemoveExpiry = false;
};
using WFLinkList = QList<WFLink>;

// The address of the same link that downloads the item instead of showing
// it ("dl=1"); empty when the address does not fit the client's bound.
QString WFLinkDownloadUrl(const QString &url);

// createLink, setLinkExpiry, revokeLink.
struct WFLinkResult {
    QString path;          // the item (createLink), as asked
    QString url;           // the link (setLinkExpiry, revokeLink), as asked
    WFLink link;           // the link as it is now (createLink, setLinkExpiry)
    bool existing = false; // createLink: the item had the link already
    // The account may not give links an expiry (the text says so).
    bool expiryRefused = false;
    std::optional<WFFailure> failure;
};

// listLinks.
struct WFLinksResult {
    QString path;     // as asked
    WFLinkList links; // the item's own links
    std::optional<WFFailure> failure;
};

// What the watcher saw change in the folder it watches.
struct WFFolderChanges {
    QString path; // the folder watched, as given to watch()
    // The folder's own entries that the change feed returned, in its order:
    // files and folders as they are now, removed ones with isDeleted(). An
    // item may come more than once; the last one counts.
    WFEntryList entries;
    // The changes are not known (the cursor was reset, or the folder is
    // gone): list the folder again.
    bool relist = false;
};

Q_DECLARE_METATYPE(WFSessionResult)
Q_DECLARE_METATYPE(WFListing)
Q_DECLARE_METATYPE(WFFolderCreated)
Q_DECLARE_METATYPE(WFDeleteResult)
Q_DECLARE_METATYPE(WFRenameResult)
Q_DECLARE_METATYPE(WFRelocationResult)
Q_DECLARE_METATYPE(WFSearchResult)
Q_DECLARE_METATYPE(WFAccountResult)
Q_DECLARE_METATYPE(WFFolderChanges)
Q_DECLARE_METATYPE(WFItemDetails)
Q_DECLARE_METATYPE(WFFolderCount)
Q_DECLARE_METATYPE(WFRevisionList)
Q_DECLARE_METATYPE(WFRestoreResult)
Q_DECLARE_METATYPE(WFDeletedRestore)
Q_DECLARE_METATYPE(WFLinkResult)
Q_DECLARE_METATYPE(WFLinksResult)

// Registers the records above (and WFFailure, WFEntry, WFEntryList) with Qt's
// type system once per process, so that they can travel in queued signals
// and QVariants. Called where the worker and the watcher start; safe to call
// from any thread, any number of times.
void WFRegisterResultTypes();
