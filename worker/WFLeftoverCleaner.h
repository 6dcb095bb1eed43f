// Removal of temporary download files that nothing owns any more.
//
// A download writes into a hidden ".wfdpart-XXXXXX" file beside its target
// (six characters of [A-Za-z0-9]; see client/dbx_download.cpp). A crash, a
// kill or a lost journal entry can leave one behind. At start, the caller
// hands this module the folders that the journal of transfers names and the
// temporary files its entries (of every account) still own; every other
// regular file of exactly that name pattern directly in those folders is
// removed. Nothing is removed anywhere else:
// - only the named folders themselves, never their subfolders;
// - a folder is opened one path component at a time without following a
//   symbolic link (a folder reached through a link is skipped and reported),
//   and its files are named relative to that descriptor, so a folder swapped
//   for a link meanwhile is not entered;
// - a file is removed only if it is a regular file by lstat (a link of that
//   name is left, and never followed).
//
// Two programs sharing the folders would remove each other's files: call
// WFRemoveLeftovers only while holding the instance lock (app/WFInstanceLock).
// Plain functions: any thread, no Qt event loop needed.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

// What the cleaner may act on: absolute, link-free folder paths (cleaned with
// QDir::cleanPath) and the absolute paths of temporary files that are owned.
struct WFLeftoverScope {
    QStringList folders;
    QSet<QString> owned;
};

struct WFLeftoverReport {
    QStringList removed; // paths of the files removed
    QStringList failed;  // files that matched but could not be removed
    QStringList skipped; // folders not entered: missing, not a folder, reached through a link
};

// True for a name the client gives its temporary download files: ".wfdpart-"
// followed by exactly six characters of [A-Za-z0-9].
bool WFIsTemporaryName(QStringView name);

// True for a name that can be one component of a local path: not empty, "."
// or "..", and without "/" or NUL (a listed or recorded name that is not
// would place a file elsewhere).
bool WFIsLocalName(QStringView name);

// Removes every unowned temporary file directly in scope.folders (see the
// rules above). Only while holding the instance lock.
WFLeftoverReport WFRemoveLeftovers(const WFLeftoverScope &scope);

// Removes one temporary file the journal no longer needs: only when its name
// matches WFIsTemporaryName, it is a regular file (not followed if a link) and
// its folder is reached without a link. True when the file is gone afterwards
// (also when it was not there).
bool WFRemoveTemporaryFile(const QString &path);
