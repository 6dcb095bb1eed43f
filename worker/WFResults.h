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
    QString name;
    QString email;
    bool emailVerified = false;
    std::optional<double> spaceUsed;      // bytes; empty when the space was not read
    std::optional<double> spaceAllocated; // bytes; empty when the allocation kind is unknown
    bool team = false;                    // the allocation is the team's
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

// Registers the records above (and WFFailure, WFEntry, WFEntryList) with Qt's
// type system once per process, so that they can travel in queued signals
// and QVariants. Called where the worker and the watcher start; safe to call
// from any thread, any number of times.
void WFRegisterResultTypes();
