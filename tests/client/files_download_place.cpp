// How a verified download takes its name: flushed to disk before the name is
// taken, never over an existing item (also where hard links are not
// available), a look-alike name in another Unicode form counts as taken, and
// a download into a folder held open stays in it; how a folder download opens
// and makes its folders through no link.
#include "tests/client/files_common.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using wftest::FilesTest;
using wftest::pattern;

// The file steps as they are taken, each as "step name [name]", where a
// temporary file's name reads "tmp" (for fsync and close: the name of the
// file the descriptor is open on).
std::vector<std::string> g_steps;
// Set by a test: link fails like on a file system without hard links.
bool g_no_links = false;
// Set by a test: the first link creates this name first, as another program
// might at that very moment ("" for none).
std::string g_appears;
// SetUp zeroes both, and a Case can point at either one, so that a single test body covers both
// failures.
int g_fail_fsync = 0, g_fail_close = 0; // errno to fail with, or 0

// Works for full paths and bare names alike: without a slash rfind gives npos, and npos + 1 wraps
// to 0, so the whole string is kept. "/x/.wfdpart-1" gives "tmp", "f" gives "f".
std::string kind(const std::string &path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.rfind(".wfdpart-", 0) == 0 ? "tmp" : name;
}
// readlink adds no terminator, so the string is built from the returned length. An unreadable link
// gives "?", which matches no expected step and so fails the comparison.
std::string fd_kind(int fd) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof(target) - 1);
    return n > 0 ? kind(std::string(target, size_t(n))) : "?";
}

// The step is recorded before the failure is injected, so a failed flush still shows in g_steps.
int rec_fsync(int fd) {
    g_steps.push_back("fsync " + fd_kind(fd));
    if (g_fail_fsync) {
        errno = g_fail_fsync;
        return -1;
    }
    return fsync(fd);
}
int rec_close(int fd) {
    // The name has to be read before the descriptor is closed, since its /proc/self/fd entry goes
    // away with it.
    g_steps.push_back("close " + fd_kind(fd));
    const int rc = close(fd);
    if (g_fail_close) {
        errno = g_fail_close; // the descriptor is gone all the same, as with a real failure
        return -1;
    }
    return rc;
}
// The order matters: the rival file is made first, then the missing hard links are simulated. With
// both set, link answers EPERM although the name now exists, so only the exclusive open that
// follows can find it taken.
int rec_link(int from_dir, const char *from, int to_dir, const char *to, int flags) {
    g_steps.push_back("link " + kind(from) + " " + kind(to));
    if (!g_appears.empty() && kind(to) == g_appears) {
        // Cleared so that the rival appears once. A keep-both download can then move on to "f (1)"
        // and find that name free.
        g_appears.clear();
        // Resolved against the caller's directory descriptor, like the link itself, so the rival
        // lands in the same folder. O_EXCL makes sure the file is a new one and not something
        // already there.
        const int fd = openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "theirs", 6), 6);
            EXPECT_EQ(close(fd), 0);
        }
    }
    if (g_no_links) {
        errno = EPERM; // what FAT drives answer
        return -1;
    }
    return linkat(from_dir, from, to_dir, to, flags);
}
// renameat silently replaces an existing target, so the steps recorded before it are what show
// whether the name was claimed first.
int rec_rename(int from_dir, const char *from, int to_dir, const char *to) {
    g_steps.push_back("rename " + kind(from) + " " + kind(to));
    return renameat(from_dir, from, to_dir, to);
}
int rec_open(int dir, const char *name, int flags, mode_t mode) {
    // Of the flags only O_EXCL is recorded, because it decides whether the open claims a free name
    // or would also accept an existing file.
    g_steps.push_back(std::string("open ") + kind(name) + ((flags & O_EXCL) ? " exclusive" : ""));
    return openat(dir, name, flags, mode);
}
int rec_unlink(int dir, const char *name, int flags) {
    g_steps.push_back("unlink " + kind(name));
    return unlinkat(dir, name, flags);
}

// Runs real downloads with the file steps routed through the recorders. The recorders are plain
// functions and can reach only globals, so SetUp resets that state before each test.
class FilesPlaceTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        g_steps.clear();
        g_no_links = false;
        g_appears.clear();
        g_fail_fsync = g_fail_close = 0;
        // Filled by position, so the order must match the fields of dbx_file_ops: fsync, close,
        // link, rename, open, unlink.
        const dbx_file_ops ops = {rec_fsync, rec_close, rec_link, rec_rename, rec_open, rec_unlink};
        dbx_test_set_file_ops(&ops);
    }
    void TearDown() override {
        dbx_test_set_file_ops(nullptr);
        FilesTest::TearDown();
    }
    // Frees the previous answer first, so it can be called in a loop, and m_resp.message stays
    // readable until the next call. The local path chosen goes to m_out.
    int download(const std::string &remote, const std::string &dest, int mode) {
        dbx_resp_free(&m_resp);
        return dbx_download_file(m_ctx, remote.c_str(), dest.c_str(), mode, nullptr, nullptr, m_out,
                                 &m_meta, &m_resp);
    }
    char m_out[DBX_LOCAL_PATH_SIZE];
};

using Steps = std::vector<std::string>;

// Compares the whole list of steps, so an extra step fails as much as a wrong order. In the
// keep-both case "f" is there from the start and no "link tmp f" is expected: a name already seen
// as taken is passed over without a try.
TEST_F(FilesPlaceTest, FlushedToDiskBeforeTheNameIsTaken) {
    ASSERT_TRUE(m_emu->put_file("/f", pattern(70000)));
    struct Case {
        const char *label;
        int mode;
        bool taken;
        Steps steps;
    };
    const Case cases[] = {
        {"fail mode: a hard link",
         DBX_CONFLICT_FAIL,
         false,
         {"fsync tmp", "close tmp", "link tmp f", "unlink tmp"}},
        {"keep both: a hard link to the numbered name",
         DBX_CONFLICT_KEEP_BOTH,
         true,
         {"fsync tmp", "close tmp", "link tmp f (1)", "unlink tmp"}},
        {"replace: one rename",
         DBX_CONFLICT_REPLACE,
         true,
         {"fsync tmp", "close tmp", "rename tmp f"}},
    };
    for (const Case &c : cases) {
        // A new folder for each case, otherwise the "f" of one case would count as taken in the
        // next.
        wftest::TempDir d;
        if (c.taken)
            d.write("f", "old");
        g_steps.clear();
        ASSERT_EQ(download("/f", d.path(), c.mode), DBX_OK) << c.label << ": " << m_resp.message;
        EXPECT_EQ(g_steps, c.steps) << c.label;
        EXPECT_FALSE(has_temp_file(d.path())) << c.label;
    }
}

// Without links the name is claimed by an exclusive open, which leaves an empty file, and the
// rename then replaces that file. A rename alone would overwrite whatever had appeared. No unlink
// follows, since the rename takes the temporary name away.
TEST_F(FilesPlaceTest, WithoutHardLinksNothingIsOverwritten) {
    const std::string data = pattern(50000, 3);
    ASSERT_TRUE(m_emu->put_file("/f", data));
    g_no_links = true;
    struct Case {
        const char *label;
        int mode;
        bool appears; // "f" is created just before it is claimed
        int code;
        Steps steps;
        std::vector<std::pair<std::string, std::string>> after; // name, content
    };
    const Case cases[] = {
        {"fail mode, name free",
         DBX_CONFLICT_FAIL,
         false,
         DBX_OK,
         {"fsync tmp", "close tmp", "link tmp f", "open f exclusive", "close f", "rename tmp f"},
         {{"f", data}}},
        {"fail mode, name taken meanwhile",
         DBX_CONFLICT_FAIL,
         true,
         DBX_ERR_EXISTS,
         {"fsync tmp", "close tmp", "link tmp f", "open f exclusive"},
         {{"f", "theirs"}}},
        {"keep both, name taken meanwhile",
         DBX_CONFLICT_KEEP_BOTH,
         true,
         DBX_OK,
         {"fsync tmp", "close tmp", "link tmp f", "open f exclusive", "link tmp f (1)",
          "open f (1) exclusive", "close f (1)", "rename tmp f (1)"},
         {{"f", "theirs"}, {"f (1)", data}}},
    };
    for (const Case &c : cases) {
        wftest::TempDir d;
        g_steps.clear();
        // Set again for each case because rec_link clears it. For keep both, "f" appears during
        // the first link, the exclusive open of "f" fails, and the round repeats with "f (1)".
        g_appears = c.appears ? "f" : "";
        EXPECT_EQ(download("/f", d.path(), c.mode), c.code) << c.label << ": " << m_resp.message;
        EXPECT_EQ(g_steps, c.steps) << c.label;
        std::vector<std::string> names;
        for (const auto &[name, content] : c.after) {
            names.push_back(name);
            EXPECT_EQ(d.read(name), content) << c.label << ": " << name;
        }
        // names_in sorts its result, so the after lists must be written in sorted order. The
        // comparison also catches a leftover temporary file, which matters in the failing case,
        // where no unlink step is listed.
        EXPECT_EQ(names_in(d.path()), names) << c.label;
    }
}

TEST_F(FilesPlaceTest, FlushOrCloseFailureIsReportedAndLeavesNothing) {
    ASSERT_TRUE(m_emu->put_file("/f", pattern(20000, 4)));
    struct Case {
        const char *label;
        int *fail;
    };
    const Case cases[] = {{"fsync fails", &g_fail_fsync}, {"close fails", &g_fail_close}};
    for (const Case &c : cases) {
        wftest::TempDir d;
        // Both are cleared before one is set, so each case has exactly one failing step.
        g_fail_fsync = g_fail_close = 0;
        *c.fail = EIO;
        EXPECT_EQ(download("/f", d.path(), DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO) << c.label;
        // The system's text at the end shows that the errno of the failed step survives the
        // cleanup that follows it.
        EXPECT_EQ(std::string(m_resp.message),
                  std::string("ディスクへの書き込みを完了できません: ") + wftest::errno_text(EIO))
            << c.label;
        // Empty means that neither the temporary file nor "f" remains, even where the data was
        // written and only the close reported an error.
        EXPECT_TRUE(names_in(d.path()).empty()) << c.label;
    }
}

// The two spellings differ as bytes, é being c3 a9 in one and e plus cc 81 in the other, so a
// plain byte comparison would call the name free. The numbered names are checked the same way:
// with the composed " (1)" present, the decomposed download becomes " (2)". Replace keeps the
// local spelling, not the remote one.
TEST_F(FilesPlaceTest, ALookAlikeNameInAnotherUnicodeFormIsTaken) {
    // The same name composed and decomposed; the service keeps each as sent.
    const std::string nfc = "caf\xc3\xa9", nfd = "cafe\xcc\x81";
    ASSERT_TRUE(m_emu->put_folder("/c"));
    ASSERT_TRUE(m_emu->put_folder("/d"));
    ASSERT_TRUE(m_emu->put_file("/c/" + nfc + ".txt", "new"));
    ASSERT_TRUE(m_emu->put_file("/d/" + nfd + ".txt", "new"));
    struct Case {
        const char *label;
        std::string remote;
        int mode;
        std::vector<std::string> local; // present before, with "old"
        int code;
        std::vector<std::pair<std::string, std::string>> after; // name, content
    };
    const Case cases[] = {
        {"fail mode reports exists",
         "/c/" + nfc + ".txt",
         DBX_CONFLICT_FAIL,
         {nfd + ".txt"},
         DBX_ERR_EXISTS,
         {{nfd + ".txt", "old"}}},
        {"fail mode, the other way round",
         "/d/" + nfd + ".txt",
         DBX_CONFLICT_FAIL,
         {nfc + ".txt"},
         DBX_ERR_EXISTS,
         {{nfc + ".txt", "old"}}},
        {"keep both numbers past it",
         "/c/" + nfc + ".txt",
         DBX_CONFLICT_KEEP_BOTH,
         {nfd + ".txt"},
         DBX_OK,
         {{nfd + ".txt", "old"}, {nfc + " (1).txt", "new"}}},
        {"keep both numbers past a look-alike numbered name",
         "/d/" + nfd + ".txt",
         DBX_CONFLICT_KEEP_BOTH,
         {nfc + ".txt", nfc + " (1).txt"},
         DBX_OK,
         {{nfc + ".txt", "old"}, {nfc + " (1).txt", "old"}, {nfd + " (2).txt", "new"}}},
        {"replace replaces it",
         "/c/" + nfc + ".txt",
         DBX_CONFLICT_REPLACE,
         {nfd + ".txt"},
         DBX_OK,
         {{nfd + ".txt", "new"}}},
    };
    for (const Case &c : cases) {
        wftest::TempDir d;
        for (const std::string &name : c.local)
            d.write(name, "old");
        EXPECT_EQ(download(c.remote, d.path(), c.mode), c.code)
            << c.label << ": " << m_resp.message;
        std::vector<std::string> names;
        for (const auto &[name, content] : c.after) {
            names.push_back(name);
            EXPECT_EQ(d.read(name), content) << c.label << ": " << name;
        }
        // The table is not in byte order: the decomposed name sorts before the composed one, as e
        // is 0x65 and the other byte 0xc3.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names_in(d.path()), names) << c.label;
    }
}

TEST_F(FilesPlaceTest, ADownloadIntoAFolderHeldOpenStaysThereWhateverIsSwappedIn) {
    ASSERT_TRUE(m_emu->put_file("/f", "body"));
    wftest::TempDir d, outside;
    const std::string folder = d.file("F");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The descriptor stays bound to this directory itself, whatever later happens to its path.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // Once the folder is open, its path leads elsewhere.
    ASSERT_EQ(rename(folder.c_str(), d.file("F.old").c_str()), 0);
    // A step that went by the path instead of the descriptor would now put its file in outside.
    ASSERT_EQ(symlink(outside.path().c_str(), folder.c_str()), 0);
    // The cases share one folder and depend on their order: the first makes "f", the second
    // therefore gets "f (1)", and the third replaces "f".
    const struct Case {
        const char *label;
        int mode;
        Steps steps;
        const char *out; // the name in out_path after the folder's path
    } cases[] = {
        {"fail mode",
         DBX_CONFLICT_FAIL,
         {"fsync tmp", "close tmp", "link tmp f", "unlink tmp"},
         "f"},
        {"keep both",
         DBX_CONFLICT_KEEP_BOTH,
         {"fsync tmp", "close tmp", "link tmp f (1)", "unlink tmp"},
         "f (1)"},
        {"replace", DBX_CONFLICT_REPLACE, {"fsync tmp", "close tmp", "rename tmp f"}, "f"},
    };
    for (const Case &c : cases) {
        g_steps.clear();
        dbx_resp_free(&m_resp);
        ASSERT_EQ(dbx_download_into(m_ctx, "/f", nullptr, dir, folder.c_str(), c.mode, nullptr,
                                    nullptr, m_out, &m_meta, &m_resp),
                  DBX_OK)
            << c.label << ": " << m_resp.message;
        EXPECT_EQ(g_steps, c.steps) << c.label;
        // The reported path is built from the folder text passed in, even though that path now
        // leads elsewhere.
        EXPECT_EQ(std::string(m_out), folder + "/" + c.out) << c.label;
    }
    EXPECT_EQ(d.read("F.old/f"), "body");
    EXPECT_EQ(d.read("F.old/f (1)"), "body");
    EXPECT_EQ(names_in(d.file("F.old")), (std::vector<std::string>{"f", "f (1)"}));
    EXPECT_TRUE(names_in(outside.path()).empty());
    // A successful close shows that the downloads left the caller's descriptor open.
    EXPECT_EQ(close(dir), 0);
}

// A link below the chosen folder is refused with ENOTDIR, as a plain file is, even where create is
// set. A path with an empty, "." or ".." part is refused with EINVAL. "New/Deeper" must be tried
// without create first, while it is still absent.
TEST(LocalFolder, OpensAndMakesFoldersBelowTheChosenOneThroughNoLink) {
    wftest::TempDir d, outside;
    d.write("root/File", "a file");
    d.write("root/Have/kept.txt", "kept");
    ASSERT_EQ(symlink(outside.path().c_str(), d.file("root/Link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", d.file("root/Dangling").c_str()), 0);
    // The chosen folder may itself be a link: the user chose it.
    ASSERT_EQ(symlink(d.file("root").c_str(), d.file("chosen").c_str()), 0);
    const struct Case {
        const char *rel;
        int create;
        int err;
        const char *made; // a folder that is then there under root, or NULL
    } cases[] = {
        {"", 0, 0, nullptr},
        {"Have", 0, 0, "Have"},
        {"New/Deeper", 0, ENOENT, nullptr},
        {"New/Deeper", 1, 0, "New/Deeper"},
        {"Have/Sub", 1, 0, "Have/Sub"},
        {"Link", 1, ENOTDIR, nullptr},
        {"Link/Sub", 1, ENOTDIR, nullptr},
        {"Dangling/Sub", 1, ENOTDIR, nullptr},
        {"File", 1, ENOTDIR, nullptr},
        {"File/Sub", 1, ENOTDIR, nullptr},
        {"../escape", 1, EINVAL, nullptr},
        {"Have/../..", 1, EINVAL, nullptr},
        {"Have/./Sub", 1, EINVAL, nullptr},
        {"Have//Sub", 1, EINVAL, nullptr},
        {"Have/", 1, EINVAL, nullptr},
        {"/tmp", 1, EINVAL, nullptr},
    };
    for (const Case &c : cases) {
        // Neither a likely descriptor nor -1, so the check after a failure proves that the call
        // itself stored -1.
        int fd = 12345;
        EXPECT_EQ(dbx_local_folder_open(d.file("chosen").c_str(), c.rel, c.create, &fd), c.err)
            << c.rel;
        if (c.err != 0) {
            EXPECT_EQ(fd, -1) << c.rel;
            continue;
        }
        ASSERT_GE(fd, 0) << c.rel;
        struct stat got, want;
        ASSERT_EQ(fstat(fd, &got), 0);
        ASSERT_EQ(stat(d.file(std::string("root/") + (c.made ? c.made : "")).c_str(), &want), 0)
            << c.rel;
        // Device and inode together identify a directory, so this compares the folder really
        // opened and not its path.
        EXPECT_TRUE(got.st_dev == want.st_dev && got.st_ino == want.st_ino) << c.rel;
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << c.rel;
        EXPECT_EQ(close(fd), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    // The link's target is relative to root, so a folder made through it would appear as
    // root/nowhere.
    EXPECT_NE(access(d.file("root/nowhere").c_str(), F_OK), 0) << "a dangling link's target";
    EXPECT_EQ(d.read("root/Have/kept.txt"), "kept");
}

} // namespace
