// The local folders of a folder download: opened, and made where missing,
// one name at a time below the folder the user chose, never through a link.
#include "client/dbx_transfer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Opens (and with create makes) the folder `name` in the folder open as
// parent; answers its descriptor or -1 with errno set.
int open_child(int parent, const std::string &name, int create) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; attempt++) {
        const int fd = openat(parent, name.c_str(), flags);
        if (fd >= 0)
            return fd;
        // Linux answers ENOTDIR for a link under O_DIRECTORY, other systems ELOOP.
        if (errno == ELOOP)
            errno = ENOTDIR;
        if (errno != ENOENT || !create)
            return -1;
        // Made by someone else in between is as good: it is opened again.
        if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
    }
    return -1; // it keeps vanishing; errno is the last open's
}

bool sound_part(const std::string &part) {
    return !part.empty() && part != "." && part != "..";
}

} // namespace

int dbx_local_folder_open(const char *root, const char *rel, int create, int *out_fd) {
    if (!out_fd)
        return EINVAL;
    *out_fd = -1;
    if (!root || !rel || rel[0] == '/')
        return EINVAL;
    // The chosen folder itself may be a link: the user chose it.
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const char *p = rel;
    while (*p) {
        const char *slash = strchr(p, '/');
        const std::string part(p, slash ? static_cast<size_t>(slash - p) : strlen(p));
        if (!sound_part(part)) {
            (void)close(fd);
            return EINVAL;
        }
        const int child = open_child(fd, part, create);
        const int err = errno;
        (void)close(fd); // read only: nothing to report
        if (child < 0)
            return err;
        fd = child;
        if (!slash)
            break;
        p = slash + 1;
        if (!*p) { // a trailing "/" is an empty name
            (void)close(fd);
            return EINVAL;
        }
    }
    *out_fd = fd;
    return 0;
}
