// Downloads against the emulator, into real files in a per-test folder.
#include "tests/client/files_common.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::FilesTest;
using wftest::pattern;
using wftest::ProgressLog;

// Downloads emulated files into real temporary folders and checks the code, the message, the saved
// bytes and what is left behind. A test stores a remote file, adds faults to the metadata lookup
// or the download route, and calls the helper, which hands the work to the client. Each call
// overwrites the shared m_resp, m_meta and m_out, so their checks come before the next download.
// Loops mostly give each row its own folder and clear the faults, since a leftover file or rule
// would change the next row. Waits are recorded, not slept.
class FilesDownloadTest : public FilesTest {
protected:
    int download(const std::string &remote, const std::string &dest, int mode,
                 ProgressLog *progress = nullptr) {
        // Frees the previous answer first, so a test may call this as often as it likes.
        dbx_resp_free(&m_resp);
        // Without a recorder the client gets no callback at all, not one that does nothing.
        return dbx_download_file(m_ctx, remote.c_str(), dest.c_str(), mode,
                                 progress ? ProgressLog::fn : nullptr, progress, m_out, &m_meta,
                                 &m_resp);
    }
    std::string dir() const { return m_tmp.path(); }
    // Receives the local path the client settled on, which can differ from dest when dest is a
    // folder or a number was added. It holds nothing useful before the first download.
    char m_out[DBX_LOCAL_PATH_SIZE];
};

// A free-space answer for the seam.
double g_free_bytes = 0;
// The seam takes a plain function, which cannot carry a value of its own, so the answer travels
// through g_free_bytes. Set that before each download that depends on it.
int fixed_free_space(const char *, double *bytes) {
    *bytes = g_free_bytes;
    // Zero means success; another value is taken as an errno, as in failing_free_space.
    return 0;
}
// Leaves the byte count alone. FreeSpaceRule expects the text of the returned errno in the
// message.
int failing_free_space(const char *, double *) {
    return EACCES;
}

TEST_F(FilesDownloadTest, FileArrivesVerifiedWithItsModeAndNoTemporaryFile) {
    const std::string data = pattern(300000);
    auto stored = m_emu->put_file("/Docs/a.bin", data);
    ASSERT_TRUE(stored);
    // The mask belongs to the whole process. It is put back right after the download, before an
    // assertion could leave the test early.
    mode_t old = umask(022);
    ProgressLog progress;
    int rc = download("/Docs/a.bin", dir(), DBX_CONFLICT_FAIL, &progress);
    umask(old);
    ASSERT_EQ(rc, DBX_OK) << m_resp.message;
    EXPECT_EQ(std::string(m_out), dir() + "/a.bin");
    EXPECT_EQ(m_tmp.read("a.bin"), data);
    EXPECT_STREQ(m_meta.content_hash, stored->content_hash.c_str());
    EXPECT_EQ(m_meta.size, 300000);
    struct stat sb;
    ASSERT_EQ(stat(m_out, &sb), 0);
    // 0666 without the bits of mask 022 gives 0644, not the tighter mode a temporary file often
    // starts with.
    EXPECT_EQ(sb.st_mode & 0777, 0644u);
    // The whole listing is compared, so a leftover temporary file would show.
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{"a.bin"});
    ASSERT_FALSE(progress.calls.empty());
    // The last call must report the full size, so a display driven by it ends at 100 percent.
    EXPECT_EQ(progress.calls.back().done, 300000);
    EXPECT_EQ(progress.calls.back().total, 300000);
    // Offset 0: no Range header.
    auto calls = m_emu->log_for("/2/files/download");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].has_header("Range"));
}

TEST_F(FilesDownloadTest, ModeFollowsTheFileCreationMask) {
    ASSERT_TRUE(m_emu->put_file("/a", "x"));
    mode_t old = umask(077);
    int rc = download("/a", dir(), DBX_CONFLICT_FAIL);
    // The mask can only be read by setting it. This one call restores the old mask and returns the
    // one that was in force after the download.
    mode_t now = umask(old);
    ASSERT_EQ(rc, DBX_OK) << m_resp.message;
    EXPECT_EQ(now, 077u) << "the mask is the same after the call";
    struct stat sb;
    ASSERT_EQ(stat(m_out, &sb), 0);
    // 0666 without the bits of mask 077 leaves 0600.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(FilesDownloadTest, DestinationIsAFolderOrTheFilesOwnPath) {
    ASSERT_TRUE(m_emu->put_file("/x.txt", "one"));
    // Nothing exists at this path, so it is taken as the file's own name. Further down an existing
    // folder is given, and the remote name is added to it.
    ASSERT_EQ(download("/x.txt", dir() + "/renamed.txt", DBX_CONFLICT_FAIL), DBX_OK);
    EXPECT_EQ(m_tmp.read("renamed.txt"), "one");
    ASSERT_EQ(mkdir((dir() + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(download("/x.txt", dir() + "/sub", DBX_CONFLICT_FAIL), DBX_OK);
    EXPECT_EQ(m_tmp.read("sub/x.txt"), "one");
    EXPECT_EQ(std::string(m_out), dir() + "/sub/x.txt");
}

TEST_F(FilesDownloadTest, ChecksBeforeTheRequest) {
    struct Case {
        const char *label;
        const char *remote;
        Fault lookup_fault; // route "" when none
        int code;
        const char *message;
    };
    ASSERT_TRUE(m_emu->put_folder("/Folder"));
    ASSERT_TRUE(m_emu->put_file("/f", "abc"));
    // Rewrites one field of the lookup's answer. The value is raw JSON, so a name brings its own
    // quotes while a size has none.
    auto field_fault = [](const char *field, const char *json_value) {
        Fault f = Fault::make("/2/files/get_metadata", FaultAction::set_field);
        f.field = field;
        f.value = json_value;
        return f;
    };
    auto name_fault = [&](const char *json_name) { return field_fault("name", json_name); };
    auto size_fault = [&](const char *json_size) { return field_fault("size", json_size); };
    // The empty route marks a row without a fault. The loop never adds this rule, so its action
    // does not matter.
    Fault none = Fault::make("", FaultAction::delay);
    const char *unsound = "保存できないファイル名です";
    const char *bad_size = "項目の大きさが不正です";
    // Names that would leave the folder or hold control characters are refused, as are sizes that
    // are no whole number from 0 up. 9223372036854775808 is one more than a signed 64-bit integer
    // can hold, and 1e400 is too large even for a double.
    const Case cases[] = {
        {"remote folder", "/Folder", none, DBX_ERR_CONFLICT, "ファイルではありません"},
        {"missing remote", "/nope", none, DBX_ERR_CONFLICT, nullptr},
        {"name ..", "/f", name_fault("\"..\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"name .", "/f", name_fault("\".\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"name with slash", "/f", name_fault("\"a/b\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"name with U+0001", "/f", name_fault("\"a\\u0001b\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"name with a tab", "/f", name_fault("\"a\\tb\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"name with a line feed", "/f", name_fault("\"a\\nb\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"name with U+001F", "/f", name_fault("\"a\\u001fb\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"name with U+007F", "/f", name_fault("\"a\\u007fb\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"name with U+0000", "/f", name_fault("\"a\\u0000b\""), DBX_ERR_BAD_RESPONSE, unsound},
        {"empty name", "/f", name_fault("\"\""), DBX_ERR_BAD_RESPONSE, "項目の名前が空です"},
        {"negative size", "/f", size_fault("-99"), DBX_ERR_BAD_RESPONSE, bad_size},
        {"fractional size", "/f", size_fault("2.5"), DBX_ERR_BAD_RESPONSE, bad_size},
        {"size of 2^63", "/f", size_fault("9223372036854775808"), DBX_ERR_BAD_RESPONSE, bad_size},
        {"size beyond any number", "/f", size_fault("1e400"), DBX_ERR_BAD_RESPONSE, bad_size},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        if (!c.lookup_fault.route.empty()) {
            Fault f = c.lookup_fault;
            // Stays on for the row, so a repeated lookup would get the same bad answer.
            f.count = -1;
            m_emu->add_fault(f);
        }
        EXPECT_EQ(download(c.remote, dir(), DBX_CONFLICT_REPLACE), c.code) << c.label;
        // A null message means the text is left unchecked; only the code matters for that row.
        if (c.message) {
            EXPECT_STREQ(m_resp.message, c.message) << c.label;
        }
        // The refusal must come from the lookup alone: no content request and no local file, not
        // even a temporary one.
        EXPECT_EQ(count("/2/files/download"), 0u) << c.label;
        EXPECT_TRUE(names_in(dir()).empty()) << c.label;
    }
    // A name with leading dots and spaces is fine, and so is a backslash
    // before "u0000" that is itself escaped.
    m_emu->clear_faults();
    m_emu->add_fault(name_fault("\" .hidden \""));
    ASSERT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_tmp.read(" .hidden "), "abc");
    // In the source four backslashes make two in the JSON, and those decode to one. The name is
    // therefore x, a backslash and the five characters u0000, which is harmless. A plain search of
    // the JSON for the escape of a zero character would refuse it wrongly.
    m_emu->add_fault(name_fault("\"x\\\\u0000\""));
    ASSERT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_tmp.read("x\\u0000"), "abc");
}

TEST_F(FilesDownloadTest, DecomposedRemoteNameKeepsTheServicesName) {
    // Stored as sent (decomposed); asked for in composed form.
    ASSERT_TRUE(m_emu->put_file("/cafe\xcc\x81.txt", "x"));
    // The stored name spells the last letter as e plus U+0301 (bytes cc 81); the request uses the
    // single character U+00E9 (bytes c3 a9). The request keeps the caller's spelling, while the
    // local file takes the service's.
    ASSERT_EQ(download("/caf\xc3\xa9.txt", dir(), DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    auto calls = m_emu->log_for("/2/files/download");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg, "{\"path\":\"/caf\\u00e9.txt\"}") << "header argument in ASCII";
    EXPECT_STREQ(m_meta.name, "cafe\xcc\x81.txt");
    EXPECT_EQ(m_tmp.read("cafe\xcc\x81.txt"), "x");
}

TEST_F(FilesDownloadTest, TargetPathLimit) {
    ASSERT_TRUE(m_emu->put_file("/f", "x"));
    // 4,079 bytes is the longest target; one more is refused before any file exists.
    const std::string base = dir() + "/";
    // Fills up to exactly 4079 bytes whatever the length of the temporary folder's path. Adding
    // "b" below makes 4080.
    const std::string longest = base + std::string(4079 - base.size(), 'a');
    EXPECT_EQ(download("/f", longest + "b", DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message, "保存先のパスが長すぎます");
    // A target that is refused for its length is not reported, not even cut short.
    EXPECT_STREQ(m_out, "");
    // The longest passes the check (the file system then refuses the long name).
    EXPECT_NE(download("/f", longest, DBX_CONFLICT_FAIL), DBX_OK);
    // This download fails too, but for another reason, which proves that the length check let it
    // pass.
    EXPECT_STRNE(m_resp.message, "保存先のパスが長すぎます");
    EXPECT_EQ(std::string(m_out), longest);
    EXPECT_TRUE(names_in(dir()).empty());
}

TEST_F(FilesDownloadTest, AnySizePassesToTheFreeSpaceRule) {
    // No size is too large to download: each stops at the free-space rule,
    // before any body, with room for the whole size asked.
    dbx_test_set_free_space(fixed_free_space);
    // The sizes lie around the 32-bit limits and far beyond. Cut to 32 bits, 4294967297 would
    // become 1 and seem to fit.
    for (unsigned long long size : {2147483648ull, 2147483649ull, 4294967297ull, 1ull << 45}) {
        ASSERT_TRUE(m_emu->put_zero_file("/edge", size));
        m_emu->clear_log();
        // One byte less than the file plus a reserve of 1 MiB (1048576). These sums stay far below
        // 2^53, so a double holds them exactly.
        g_free_bytes = double(size) + 1048576 - 1;
        EXPECT_EQ(download("/edge", dir(), DBX_CONFLICT_REPLACE), DBX_ERR_FILE_IO) << size;
        EXPECT_STREQ(m_resp.message, "保存先の空き容量が足りません");
        // Checked for each size, because the space has to be judged before the body is asked for.
        EXPECT_EQ(count("/2/files/download"), 0u);
    }
}

TEST_F(FilesDownloadTest, FreeSpaceRule) {
    ASSERT_TRUE(m_emu->put_file("/f", std::string(1000, 'x')));
    dbx_test_set_free_space(fixed_free_space);
    // For 1000 bytes the limit is 1049576. This is one less and is refused; the exact figure below
    // is enough.
    g_free_bytes = 1000 + 1048576 - 1;
    EXPECT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message, "保存先の空き容量が足りません");
    g_free_bytes = 1000 + 1048576;
    EXPECT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    dbx_test_set_free_space(failing_free_space);
    // A different target, because a.k.a. the file saved above would already stop a second download
    // to the same name in this mode.
    EXPECT_EQ(download("/f", dir() + "/g", DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    EXPECT_EQ(std::string(m_resp.message),
              std::string("保存先フォルダを確認できません: ") + wftest::errno_text(EACCES));
}

TEST_F(FilesDownloadTest, FailModeRefusesAnythingAtTheTargetBeforeTheBody) {
    ASSERT_TRUE(m_emu->put_file("/t", "new"));
    struct Case {
        const char *label;
        std::function<void(const std::string &)> make;
    };
    // The link row matters because a check that follows links would find nothing at the target.
    // The link itself already counts as something in the way.
    const Case cases[] = {
        {"file",
         [](const std::string &p) {
             EXPECT_EQ(close(open(p.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
         }},
        {"folder", [](const std::string &p) { EXPECT_EQ(mkdir(p.c_str(), 0700), 0); }},
        {"dangling link",
         [](const std::string &p) { ASSERT_EQ(symlink("/nonexistent/x", p.c_str()), 0); }},
    };
    int i = 0;
    for (const Case &c : cases) {
        // The destination is a folder; the item sits at the file's name in it.
        std::string folder = dir() + "/d" + std::to_string(i++);
        // Each row has its own folder, so the item made for one row cannot stop the next.
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        c.make(folder + "/t");
        m_emu->clear_log();
        EXPECT_EQ(download("/t", folder, DBX_CONFLICT_FAIL), DBX_ERR_EXISTS) << c.label;
        EXPECT_STREQ(m_resp.message, "") << c.label;
        EXPECT_EQ(count("/2/files/download"), 0u) << c.label;
        // The item is still the only entry: neither replaced nor joined by a temporary file.
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"t"}) << c.label;
    }
    EXPECT_FALSE(has_temp_file(dir()));
}

TEST_F(FilesDownloadTest, ReplaceModeReplacesOnlyARegularFile) {
    ASSERT_TRUE(m_emu->put_file("/t", "new"));
    // A folder with the same name as the remote file. The destination dir() is a folder, so the
    // target becomes this inner one.
    ASSERT_EQ(mkdir((dir() + "/t").c_str(), 0700), 0);
    EXPECT_EQ(download("/t", dir(), DBX_CONFLICT_REPLACE), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message, "フォルダなど、入れ替えられない項目です");
    // The link points at nothing and is still refused: replacing applies to the item itself, not
    // to what it refers to.
    ASSERT_EQ(symlink("elsewhere", (dir() + "/l").c_str()), 0);
    EXPECT_EQ(download("/t", dir() + "/l", DBX_CONFLICT_REPLACE), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message, "フォルダなど、入れ替えられない項目です");

    m_tmp.write("old", "old content");
    struct stat before;
    // Taken before the download to compare inode numbers. A rename brings in the temporary file's
    // inode, while writing into the old file would keep the number and could leave half a file
    // after a failure.
    ASSERT_EQ(stat(m_tmp.file("old").c_str(), &before), 0);
    ASSERT_EQ(download("/t", dir() + "/old", DBX_CONFLICT_REPLACE), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_tmp.read("old"), "new");
    struct stat after;
    ASSERT_EQ(stat(m_tmp.file("old").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a rename, not rewritten in place";
    EXPECT_FALSE(has_temp_file(dir()));
}

TEST_F(FilesDownloadTest, KeepBothNumbering) {
    struct Case {
        const char *remote_name;
        std::string subdir;
        std::vector<std::string> taken;
        std::string expected;
    };
    // The number goes before the last extension only, so archive.tar.gz becomes archive.tar
    // (1).gz. A leading dot does not start an extension, and neither does a dot in a folder's
    // name, which the dir.old row checks. The last row shows that a free name is used unchanged.
    const Case cases[] = {
        {"report.pdf", "", {"report.pdf"}, "report (1).pdf"},
        {"report.pdf", "", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
        {".profile", "", {".profile"}, ".profile (1)"},
        {"archive.tar.gz", "", {"archive.tar.gz"}, "archive.tar (1).gz"},
        {"notes", "", {"notes"}, "notes (1)"},
        {"notes", "dir.old", {"dir.old/notes"}, "dir.old/notes (1)"},
        {"fresh.txt", "", {}, "fresh.txt"},
    };
    for (const Case &c : cases) {
        // A new folder for each row, so the taken names are exactly those listed.
        wftest::TempDir d;
        // The folder has to exist before the taken files are written into it.
        if (!c.subdir.empty()) {
            ASSERT_EQ(mkdir(d.file(c.subdir).c_str(), 0700), 0);
        }
        for (const std::string &t : c.taken)
            d.write(t, "taken");
        ASSERT_TRUE(m_emu->put_file(std::string("/") + c.remote_name, "downloaded"));
        ASSERT_EQ(download(std::string("/") + c.remote_name,
                           c.subdir.empty() ? d.path() : d.file(c.subdir), DBX_CONFLICT_KEEP_BOTH),
                  DBX_OK)
            << c.expected << ": " << m_resp.message;
        // The caller learns the numbered name from here, since it cannot be known from the
        // destination given.
        EXPECT_EQ(std::string(m_out), d.file(c.expected));
        EXPECT_EQ(d.read(c.expected), "downloaded") << c.expected;
        for (const std::string &t : c.taken)
            EXPECT_EQ(d.read(t), "taken") << t;
        EXPECT_FALSE(has_temp_file(c.subdir.empty() ? d.path() : d.file(c.subdir)));
    }
}

TEST_F(FilesDownloadTest, NineHundredNinetyNineTakenNamesGiveExists) {
    ASSERT_TRUE(m_emu->put_file("/notes", "downloaded"));
    m_tmp.write("notes", "taken");
    // With the plain name this takes all 1000 candidates, from notes to notes (999).
    for (int n = 1; n <= 999; n++)
        m_tmp.write("notes (" + std::to_string(n) + ")", "taken");
    const size_t before = names_in(dir()).size();
    EXPECT_EQ(download("/notes", dir(), DBX_CONFLICT_KEEP_BOTH), DBX_ERR_EXISTS);
    // The failed search may leave nothing new in the folder.
    EXPECT_EQ(names_in(dir()).size(), before);
    EXPECT_FALSE(has_temp_file(dir()));
    // One free number is found.
    ASSERT_EQ(unlink(m_tmp.file("notes (999)").c_str()), 0);
    // The freed number is the last one tried, so the search has to run to its very end.
    EXPECT_EQ(download("/notes", dir(), DBX_CONFLICT_KEEP_BOTH), DBX_OK);
    EXPECT_EQ(m_tmp.read("notes (999)"), "downloaded");
}

TEST_F(FilesDownloadTest, DropAfterTheLastByteStillSucceeds) {
    const std::string data = pattern(200000, 7);
    ASSERT_TRUE(m_emu->put_file("/f", data));
    // The answer announces more than it sends and breaks off after the file's
    // last byte.
    Fault pad = Fault::make("/2/files/download", FaultAction::pad_body);
    // The answer promises 201000 bytes but the connection closes after 200000. The transfer
    // reports a failure although the whole file has arrived.
    pad.size = data.size() + 1000;
    m_emu->add_fault(pad);
    Fault cut = Fault::make("/2/files/download", FaultAction::drop_after_bytes);
    cut.bytes = data.size();
    m_emu->add_fault(cut);
    ASSERT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    EXPECT_STREQ(m_resp.message, "");
    EXPECT_EQ(m_tmp.read("f"), data);
    // One request and no wait: the client has to notice that it holds every byte before it thinks
    // of resuming.
    EXPECT_EQ(count("/2/files/download"), 1u);
    EXPECT_TRUE(m_sleeps.waits().empty());
}

// Adds drop rules to the download route, one per call in order: a number
// >= 0 drops after that many body bytes of the call, -1 drops before any.
void add_drops(wfemu::Emulator &emu, const std::vector<long> &drops) {
    // Every rule counts the calls of its route from when it was added.
    for (size_t i = 0; i < drops.size(); i++) {
        // The rule for entry i hits call i + 1 and no other. All of them have to be added before
        // the first call, otherwise their counts would start at different points.
        Fault f = Fault::make("/2/files/download", drops[i] < 0 ? FaultAction::drop_before
                                                                : FaultAction::drop_after_bytes);
        f.nth = static_cast<int>(i) + 1;
        f.count = 1;
        if (drops[i] >= 0)
            f.bytes = static_cast<uint64_t>(drops[i]);
        emu.add_fault(f);
    }
}

TEST_F(FilesDownloadTest, ResumeAfterDrops) {
    struct Case {
        const char *label;
        std::vector<long> drops;
        int code;
        std::vector<int> waits;
        std::vector<std::string> ranges; // Range header of each request
    };
    // The wait starts at 2 seconds and doubles up to 30 while no byte arrives. In the second row
    // the third call brings 50000 bytes, so the offset moves from 100000 to 150000 and the next
    // wait is 2 again. In the last row eight waits pass without a new byte, and the ninth failure
    // ends the download.
    const Case cases[] = {
        {"drop midway, then two drops without progress",
         {100000, -1, -1},
         DBX_OK,
         {2, 4, 8},
         {"", "bytes=100000-", "bytes=100000-", "bytes=100000-"}},
        {"progress in between resets the count",
         {100000, -1, 50000, -1},
         DBX_OK,
         {2, 4, 2, 4},
         {"", "bytes=100000-", "bytes=100000-", "bytes=150000-", "bytes=150000-"}},
        {"eight waits without progress give up",
         {100000, -1, -1, -1, -1, -1, -1, -1, -1},
         DBX_ERR_NETWORK,
         {2, 4, 8, 16, 30, 30, 30, 30},
         {}},
    };
    const std::string data = pattern(400000, 3);
    ASSERT_TRUE(m_emu->put_file("/f", data));
    for (const Case &c : cases) {
        wftest::TempDir d;
        m_emu->clear_faults();
        m_emu->clear_log();
        add_drops(*m_emu, c.drops);
        ProgressLog progress;
        // Waits of earlier rows stay in the recorder, so this row's part begins here.
        const size_t slept_before = m_sleeps.waits().size();
        int rc = download("/f", d.path(), DBX_CONFLICT_FAIL, &progress);
        EXPECT_EQ(rc, c.code) << c.label << ": " << m_resp.message;
        EXPECT_EQ(progress.wait_runs(-1), c.waits) << c.label;
        // Through the sleep seam: one-second steps, as many as the waits add up to.
        const std::vector<double> slept = m_sleeps.waits();
        int expected_seconds = 0;
        for (int w : c.waits)
            expected_seconds += w;
        // Each second is a sleep of its own, with a progress call beside it where a cancel can be
        // given. The first row needs 2 + 4 + 8 = 14 of them.
        EXPECT_EQ(slept.size() - slept_before, static_cast<size_t>(expected_seconds)) << c.label;
        for (size_t i = slept_before; i < slept.size(); i++)
            EXPECT_EQ(slept[i], 1.0) << c.label;
        if (rc == DBX_OK) {
            EXPECT_EQ(d.read("f"), data) << c.label;
            auto calls = m_emu->log_for("/2/files/download");
            // Checked only after a success, which is why the row that gives up can leave its
            // ranges empty.
            ASSERT_EQ(calls.size(), c.ranges.size()) << c.label;
            for (size_t i = 0; i < calls.size(); i++)
                EXPECT_EQ(calls[i].header("Range"), c.ranges[i]) << c.label << " #" << i;
        }
        EXPECT_FALSE(has_temp_file(d.path())) << c.label;
        if (rc != DBX_OK) {
            // Giving up removes the 100000 bytes already received; nothing is kept for a later
            // call.
            EXPECT_TRUE(names_in(d.path()).empty()) << c.label;
        }
    }
}

TEST_F(FilesDownloadTest, ResumeAgainstAServerThatIgnoresTheRange) {
    const std::string data = pattern(300000, 5);
    ASSERT_TRUE(m_emu->put_file("/f", data));
    // The first call stops at 120000 bytes, so the second asks for the rest and gets the whole
    // file instead.
    add_drops(*m_emu, {120000});
    Fault whole = Fault::make("/2/files/download", FaultAction::range_ignore);
    whole.nth = 2;
    m_emu->add_fault(whole);
    ASSERT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    // Simply adding the second answer to the first part would give 420000 bytes; the comparison
    // rules that out.
    EXPECT_EQ(m_tmp.read("f"), data);
}

TEST_F(FilesDownloadTest, ResumedAnswerStartingElsewhereIsRefused) {
    ASSERT_TRUE(m_emu->put_file("/f", pattern(300000, 6)));
    add_drops(*m_emu, {120000});
    Fault shifted = Fault::make("/2/files/download", FaultAction::range_shift);
    shifted.nth = 2;
    // The resumed answer starts 10 bytes away from byte 120000, the one asked for. Writing it at
    // that offset would damage the file, so the client refuses it at once and removes its
    // temporary file.
    shifted.shift = -10;
    m_emu->add_fault(shifted);
    EXPECT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_ERR_BAD_RESPONSE);
    EXPECT_STREQ(m_resp.message, "サービスがファイルの別の部分を送ってきました");
    EXPECT_TRUE(names_in(dir()).empty());
}

TEST_F(FilesDownloadTest, TransientFailureBeforeTheFirstByteIsSentAgain) {
    const std::string data = pattern(3000, 12);
    ASSERT_TRUE(m_emu->put_file("/f", data));
    struct Case {
        const char *label;
        Fault fault;
    };
    const Case cases[] = {
        {"dropped connection", Fault::make("/2/files/download", FaultAction::drop_before)},
        {"server error", wfcore::respond("/2/files/download", 500, "{}")},
        {"service unavailable", Fault::http_status("/2/files/download", 503)},
    };
    for (const Case &c : cases) {
        wftest::TempDir d;
        // Matters for the dropped row: on a reused connection libcurl could resend by itself, and
        // the wait expected below would not happen.
        fresh_context();
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->add_fault(c.fault);
        ProgressLog progress;
        const size_t slept_before = m_sleeps.waits().size();
        ASSERT_EQ(download("/f", d.path(), DBX_CONFLICT_FAIL, &progress), DBX_OK)
            << c.label << ": " << m_resp.message;
        EXPECT_EQ(d.read("f"), data) << c.label;
        // The back-off of the failures after the first byte: 2 seconds first.
        EXPECT_EQ(progress.wait_runs(-1), std::vector<int>{2}) << c.label;
        // The single wait of 2 seconds is slept as two steps.
        EXPECT_EQ(m_sleeps.waits().size() - slept_before, 2u) << c.label;
        EXPECT_EQ(count("/2/files/download"), 2u) << c.label;
    }
}

TEST_F(FilesDownloadTest, NoByteBeyondTheAnnouncedSize) {
    const std::string data = pattern(1000, 13);
    ASSERT_TRUE(m_emu->put_file("/f", data));
    struct Case {
        const char *label;
        Fault fault;
        // The size given by the lookup, which is the most that progress may ever report.
        double announced;
    };
    Fault padded = Fault::make("/2/files/download", FaultAction::pad_body);
    // 8388608 bytes for a file of 1000, so the client has to stop in the middle of the stream.
    padded.size = 8u << 20;
    Fault smaller = Fault::make("/2/files/get_metadata", FaultAction::set_field);
    smaller.field = "size";
    // The lookup now claims 500 while the service sends 1000. The limit comes from the lookup, so
    // the answer is refused although its own data is complete.
    smaller.value = "500";
    const Case cases[] = {
        {"answer padded far beyond the file", padded, 1000},
        {"lookup announces less than the service sends", smaller, 500},
    };
    for (const Case &c : cases) {
        wftest::TempDir d;
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->add_fault(c.fault);
        ProgressLog progress;
        EXPECT_EQ(download("/f", d.path(), DBX_CONFLICT_FAIL, &progress), DBX_ERR_BAD_RESPONSE)
            << c.label;
        EXPECT_STREQ(m_resp.message, "受信したデータが通知されたファイルサイズを超えています")
            << c.label;
        // Each call is checked, not just the last one, because surplus bytes must not be counted
        // even for a moment.
        for (const auto &call : progress.calls)
            EXPECT_LE(call.done, c.announced) << c.label;
        // Too many bytes is a final error; asking again would bring the same.
        EXPECT_EQ(count("/2/files/download"), 1u) << c.label << ": not sent again";
        EXPECT_TRUE(names_in(d.path()).empty()) << c.label;
    }
}

TEST_F(FilesDownloadTest, StalledBodyEndsWithTheAbortHook) {
    ASSERT_TRUE(m_emu->put_file("/f", pattern(5000)));
    dbx_abort *abort = dbx_abort_new();
    ASSERT_NE(abort, nullptr);
    dbx_set_abort(m_ctx, abort);
    // The id lets the other thread see when this rule has taken effect.
    const int id = m_emu->add_fault(Fault::make("/2/files/download", FaultAction::stall));
    // Waits until the emulator has reached the stall, so the abort meets a running transfer and
    // not an earlier step. The download below blocks this thread, so the abort has to be raised
    // from another one.
    std::thread raiser([&] {
        while (m_emu->fault_hits(id) < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        dbx_abort_raise(abort);
    });
    EXPECT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_ERR_CANCELLED);
    // The thread uses the abort object and the emulator, so it has to end before either goes away.
    raiser.join();
    EXPECT_TRUE(names_in(dir()).empty());
    EXPECT_EQ(count("/2/files/download"), 1u);
    dbx_free(m_ctx); // its connections close through the hook
    // The fixture's clean-up must not see the freed context again.
    m_ctx = nullptr;
    dbx_abort_free(abort);
}

TEST_F(FilesDownloadTest, CancelDuringTheBodyAndDuringWaits) {
    // 64 MiB, large enough that the transfer is still running when progress first reports some
    // bytes.
    ASSERT_TRUE(m_emu->put_zero_file("/big", 64ull << 20));
    struct Case {
        const char *label;
        std::vector<long> drops;
        std::function<bool(double, double)> cancel_if;
        int code;
    };
    // The total tells the phases apart: it is positive during the body and negative during a
    // resume wait. The second row lets 1000000 bytes through, drops the connection and cancels in
    // the wait that follows.
    const Case cases[] = {
        {"during the body",
         {},
         [](double done, double total) { return total > 0 && done > 0; },
         DBX_ERR_CANCELLED},
        {"during a resume wait",
         {1000000},
         [](double, double total) { return total < 0; },
         DBX_ERR_CANCELLED},
    };
    for (const Case &c : cases) {
        wftest::TempDir d;
        m_emu->clear_faults();
        add_drops(*m_emu, c.drops);
        ProgressLog progress;
        progress.cancel_if = c.cancel_if;
        EXPECT_EQ(download("/big", d.path(), DBX_CONFLICT_FAIL, &progress), c.code) << c.label;
        // A cancel in either phase removes what was received so far.
        EXPECT_TRUE(names_in(d.path()).empty()) << c.label;
    }
}

TEST_F(FilesDownloadTest, RateLimitBeforeAnyByte) {
    ASSERT_TRUE(m_emu->put_file("/f", "abc"));
    m_emu->add_fault(Fault::rate_limit("/2/files/download", 3));
    ProgressLog progress;
    ASSERT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL, &progress), DBX_OK) << m_resp.message;
    // A rate-limit wait is reported with a total of 0, so it counts as a run of its own kind: 3
    // seconds, as the service asked, not the 2 of the resume waits.
    EXPECT_EQ(progress.wait_runs(0), std::vector<int>{3});

    // A cancel during that wait ends the call with the rate limit's code.
    wftest::TempDir d;
    m_emu->add_fault(Fault::rate_limit("/2/files/download", 3));
    ProgressLog cancelling;
    // Answers with a cancel at the first call of the wait.
    cancelling.cancel_if = [](double done, double total) { return done == 0 && total == 0; };
    EXPECT_EQ(download("/f", d.path(), DBX_CONFLICT_FAIL, &cancelling), DBX_ERR_RATE_LIMIT);
    EXPECT_TRUE(names_in(d.path()).empty());
}

TEST_F(FilesDownloadTest, VerificationReference) {
    const std::string data = pattern(5000, 9);
    auto stored = m_emu->put_file("/f", data);
    ASSERT_TRUE(stored);
    struct Case {
        const char *label;
        std::vector<Fault> faults;
        int code;
        const char *message;
    };
    // Takes the metadata out of the download answer, so only the earlier lookup can vouch for the
    // bytes.
    Fault omit = Fault::make("/2/files/download", FaultAction::omit_result);
    Fault no_hash = Fault::make("/2/files/download", FaultAction::remove_field);
    no_hash.field = "content_hash";
    Fault no_name = Fault::make("/2/files/download", FaultAction::remove_field);
    no_name.field = "name";
    Fault lookup_wrong = Fault::make("/2/files/get_metadata", FaultAction::set_field);
    lookup_wrong.field = "content_hash";
    // Well formed but wrong: 64 zeros, with the quotes that a JSON string needs.
    lookup_wrong.value = "\"" + std::string(64, '0') + "\"";
    Fault lookup_no_hash = Fault::make("/2/files/get_metadata", FaultAction::remove_field);
    lookup_no_hash.field = "content_hash";
    // Stays on, so asking the lookup again would not bring a hash either.
    lookup_no_hash.count = -1;
    Fault flip = Fault::make("/2/files/download", FaultAction::corrupt_byte);
    // One byte inside the 5000 changes. The length stays right, so only the hash can reveal it.
    flip.offset = 4321;
    Fault bigger = Fault::make("/2/files/download", FaultAction::set_field);
    bigger.field = "size";
    // One more than the 5000 bytes really sent, while the hash still fits. The size is therefore
    // compared on its own.
    bigger.value = "5001";
    Fault negative = bigger;
    negative.value = "-5000";
    // The download's own metadata comes first and the lookup is used only when that is absent.
    // Metadata that is present but has no hash is an error, even if the lookup had one; a missing
    // name, by contrast, is taken from the lookup.
    const Case cases[] = {
        {"no Dropbox-API-Result: first lookup decides", {omit}, DBX_OK, ""},
        {"no Dropbox-API-Result and a wrong lookup hash",
         {omit, lookup_wrong},
         DBX_ERR_HASH_MISMATCH,
         ""},
        {"result without content_hash, whatever the lookup said",
         {no_hash},
         DBX_ERR_BAD_RESPONSE,
         "応答に検証用の情報がありません"},
        {"result without name falls back to the lookup", {no_name}, DBX_OK, ""},
        {"nothing to verify against at all",
         {omit, lookup_no_hash},
         DBX_ERR_BAD_RESPONSE,
         "応答に検証用の情報がありません"},
        {"one changed byte", {flip}, DBX_ERR_HASH_MISMATCH, ""},
        {"reported size differs", {bigger}, DBX_ERR_HASH_MISMATCH, ""},
        {"reported size negative", {negative}, DBX_ERR_BAD_RESPONSE, "項目の大きさが不正です"},
    };
    for (const Case &c : cases) {
        wftest::TempDir d;
        m_emu->clear_faults();
        for (const Fault &f : c.faults)
            m_emu->add_fault(f);
        int rc = download("/f", d.path(), DBX_CONFLICT_FAIL);
        EXPECT_EQ(rc, c.code) << c.label << ": " << m_resp.message;
        EXPECT_STREQ(m_resp.message, c.message) << c.label;
        if (rc == DBX_OK) {
            EXPECT_EQ(d.read("f"), data) << c.label;
        } else {
            // Data that could not be verified is never left under the target name or a temporary
            // one.
            EXPECT_TRUE(names_in(d.path()).empty()) << c.label;
        }
    }
}

TEST_F(FilesDownloadTest, ExpiredAccessTokenIsRefreshedOnce) {
    ASSERT_TRUE(m_emu->put_file("/f", "abc"));
    m_emu->expire_access_tokens();
    // The lookup refreshes on its own; make the download itself meet a 401.
    Fault unauthorized = Fault::http_status("/2/files/download", 401);
    // Gives the 401 the body of an expired token.
    unauthorized.body =
        R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})";
    m_emu->add_fault(unauthorized);
    ASSERT_EQ(download("/f", dir(), DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_tmp.read("f"), "abc");
    // The refused request and the one sent after the refresh.
    EXPECT_EQ(count("/2/files/download"), 2u);

    wftest::TempDir d;
    Fault always = unauthorized;
    // Now the new token is refused as well. The download has to end with the sign-in error instead
    // of refreshing again.
    always.count = -1;
    m_emu->add_fault(always);
    EXPECT_EQ(download("/f", d.path(), DBX_CONFLICT_FAIL), DBX_ERR_AUTH);
    EXPECT_TRUE(names_in(d.path()).empty());
}

TEST_F(FilesDownloadTest, WriteFailureMidwayRemovesTheTemporaryFile) {
    ASSERT_TRUE(m_emu->put_file("/f", pattern(300000)));
    // A write that fails midway: a file-size limit stands in for a full disk.
    signal(SIGXFSZ, SIG_IGN);
    // The soft limit of 100000 bytes stops the 300000-byte file partway. With SIGXFSZ ignored
    // above, the write returns EFBIG; otherwise the signal would end the whole test program.
    struct rlimit old, small = {100000, 100000};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Keeps the hard limit as it was. An ordinary process cannot raise that again, so lowering it
    // would make the restore below fail.
    small.rlim_max = old.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = download("/f", dir(), DBX_CONFLICT_FAIL);
    // Restored before any check, so no other file written by this process meets the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(rc, DBX_ERR_FILE_IO);
    EXPECT_EQ(std::string(m_resp.message),
              std::string("一時ファイルに書き込めません: ") + wftest::errno_text(EFBIG));
    EXPECT_TRUE(names_in(dir()).empty());
}

TEST_F(FilesDownloadTest, TemporaryFileCannotBeCreated) {
    ASSERT_TRUE(m_emu->put_file("/f", "abc"));
    // A folder where nobody, root included, may create files; its file
    // system reports no free space, so the seam answers for it.
    dbx_test_set_free_space(fixed_free_space);
    // Large enough for the space rule to pass, so the call gets as far as creating its file.
    g_free_bytes = 1e9;
    EXPECT_EQ(download("/f", "/proc/self/wf-none", DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    // Only the start is compared, because the system's reason after it is left open; the full
    // message is printed on failure.
    EXPECT_EQ(std::string(m_resp.message).rfind("一時ファイルを作れません: ", 0), 0u)
        << m_resp.message;
    // The temporary file is created before the content is requested, so a folder that cannot be
    // written costs no transfer.
    EXPECT_EQ(count("/2/files/download"), 0u);
}

} // namespace
