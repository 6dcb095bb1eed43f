/*
 * Deletes orphaned download files by name pattern, working through folder descriptors rather than
 * whole paths. WFRemoveLeftovers hands each distinct folder to cleanFolder, which opens it,
 * gathers the matching names, passes over the owned ones and unlinks the rest, sorting the
 * outcomes into the report. WFRemoveTemporaryFile uses the same opening and removing steps for a
 * single path. Nothing is kept between calls.
 */
#include "worker/WFLeftoverCleaner.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

const QLatin1StringView kPrefix(".wfdpart-");
constexpr qsizetype kSuffixLength = 6;

// Plain ASCII ranges, as Unicode letter tests would accept other scripts; a name that passes
// therefore converts to Latin-1 and back without loss.
bool isSuffixChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The heap-held number may be -1 for a failed open: it is then freed but not closed.
struct FdCloser {
    void operator()(const int *fd) const {
        if (*fd >= 0)
            (void)::close(*fd); // read-only descriptor: nothing to lose
        delete fd;
    }
};
using Fd = std::unique_ptr<int, FdCloser>;

Fd fd(int value) {
    return Fd(new int(value));
}

// Opens the folder `path` (absolute, already clean) one component at a time,
// following no symbolic link on the way: a link anywhere gives -1. The
// folders above need only search permission (O_PATH).
Fd openFolderWithoutLinks(const QString &path) {
    if (!path.startsWith(u'/') || QDir::cleanPath(path) != path)
        return fd(-1);
    Fd current = fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size() && *current >= 0; ++i) {
        // ".." is a real directory entry, not a link, so O_NOFOLLOW would not stop it from leading
        // upwards.
        if (parts[i] == QLatin1StringView(".."))
            return fd(-1);
        const bool last = i == parts.size() - 1;
        const int flags = (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // The child is opened relative to its parent before the assignment closes the parent; a
        // failure stores -1, which ends the loop.
        current = fd(::openat(*current, QFile::encodeName(parts[i]).constData(), flags));
    }
    // The loop never ran here, and an O_PATH descriptor cannot be listed, so the root is opened
    // again for reading.
    if (parts.isEmpty() && *current >= 0) // "/" itself
        current = fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return current;
}

// Removes `name` from the folder `dir` when it is a regular file; a missing
// file counts as removed.
bool removeRegular(int dir, const QByteArray &name) {
    struct stat st;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode))
        return false;
    // Swapped for a link between the stat and here, the link itself would
    // go, never what it points to.
    return ::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT;
}

void cleanFolder(const QString &folder, const QSet<QString> &owned, WFLeftoverReport *out) {
    Fd dir = openFolderWithoutLinks(folder);
    if (*dir < 0) {
        out->skipped.append(folder);
        return;
    }
    // closedir closes the descriptor given to fdopendir; listing through a duplicate keeps dir
    // usable for the removals below.
    const int listFd = ::dup(*dir);
    DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            (void)::close(listFd);
        out->skipped.append(folder);
        return;
    }
    // Names are gathered first, so that no entry is unlinked while readdir is still walking the
    // folder.
    QList<QByteArray> names;
    while (const dirent *e = ::readdir(listing)) {
        const QByteArray name(e->d_name);
        if (WFIsTemporaryName(QString::fromLatin1(name)))
            names.append(name);
    }
    (void)::closedir(listing); // also closes listFd
    // For the root, adding a slash would give "//name", which would not match its entry in owned.
    const QString prefix = folder == QLatin1StringView("/") ? folder : folder + u'/';
    for (const QByteArray &name : names) {
        const QString path = prefix + QString::fromLatin1(name);
        if (owned.contains(path))
            continue;
        // Links, folders and files already gone are passed over here without a report entry;
        // failed is left for regular files.
        struct stat st;
        if (::fstatat(*dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (removeRegular(*dir, name))
            out->removed.append(path);
        else
            out->failed.append(path);
    }
}

} // namespace

bool WFIsLocalName(QStringView name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

bool WFIsTemporaryName(QStringView name) {
    // The prefix has 9 characters, so a name must have 9 + 6 = 15: ".wfdpart-aB3xY9" fits,
    // ".wfdpart-aB3" does not.
    if (name.size() != kPrefix.size() + kSuffixLength || !name.startsWith(kPrefix))
        return false;
    for (qsizetype i = kPrefix.size(); i < name.size(); ++i)
        if (!isSuffixChar(name[i].unicode()))
            return false;
    return true;
}

WFLeftoverReport WFRemoveLeftovers(const WFLeftoverScope &scope) {
    WFLeftoverReport report;
    QStringList folders = scope.folders;
    folders.removeDuplicates();
    for (const QString &folder : folders)
        cleanFolder(folder, scope.owned, &report);
    return report;
}

bool WFRemoveTemporaryFile(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return false;
    const QString name = path.mid(slash + 1);
    if (!WFIsTemporaryName(name))
        return false;
    // With the only slash at 0, path.left(0) would be empty, so the root is named outright.
    Fd dir = openFolderWithoutLinks(slash == 0 ? QStringLiteral("/") : path.left(slash));
    return *dir >= 0 && removeRegular(*dir, name.toLatin1());
}
