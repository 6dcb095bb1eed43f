// WFEditCopies: the private folder of the writable copies of files opened
// for editing, apart from the read-only copies of WFOpenCache. Each opened
// file gets a slot of its own with a random name (no name from the service
// becomes part of a folder name, and a file edited again beside an earlier
// copy of the same path never shares its folder):
//
//   <folder>/<slot>/<name>   the copy, under the item's own name
//
// Folders are private (0700) and copies readable and writable by their
// owner only (0600), so that the application they are opened with can save
// them; a copy is never executable. Nothing here outlives the session that
// made it: the whole folder goes at sign-out and when the program quits.
// Main thread only; plain file operations.
#pragma once

#include <QString>

// The edit folder in the user's cache location: "Wrenfold/edit" under
// $XDG_CACHE_HOME (~/.cache when unset).
QString WFDefaultEditFolder();

class WFEditCopies {
public:
    explicit WFEditCopies(const QString &folder);

    QString folder() const { return m_folder; }

    // Makes a new empty slot (and the folder, when missing), private: the
    // folder to download into, or an empty string when it cannot be made.
    QString newSlot() const;
    // After a download into `slot`: makes the copy (the one regular file
    // there, which must lie inside it) the user's to write, and answers its
    // path; an empty string when there is no such file.
    QString finish(const QString &slot) const;
    // Removes one slot with its copy; false when something stayed.
    bool remove(const QString &slot) const;
    // Removes the whole folder; false when something stayed.
    bool clear() const;

private:
    QString m_folder;
};
