// Downloads of files whose size and revision the caller holds (the table's
// entries): one request per file, verified against the download's own
// answer, and a file changed since it was listed reported as such.
#include "tests/client/files_common.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::FilesTest;
using wftest::pattern;

// Fixture for downloads that start from a listed size and revision. Reading those through m_emu
// goes straight to the emulator and leaves no entry in the request log, so requests() counts only
// what the client sent.
class FilesKnownTest : public FilesTest {
protected:
    // Downloads `remote` as listed now: the emulator's size and revision.
    int download(const std::string &remote, const std::string &dest, int mode = DBX_CONFLICT_FAIL) {
        const auto listed = m_emu->metadata(remote);
        EXPECT_TRUE(listed) << remote;
        return download_as(remote, dest, double(listed->size), listed->rev, mode);
    }
    // Passes size and revision on as given, so a test can hand over stale or invalid ones. The
    // struct only borrows rev.c_str() and name; both outlive the call because the caller's
    // arguments do.
    int download_as(const std::string &remote, const std::string &dest, double size,
                    const std::string &rev, int mode = DBX_CONFLICT_FAIL,
                    const char *name = nullptr) {
        // Several tests download more than once into the same m_resp, so the previous answer is
        // released before it is filled again.
        dbx_resp_free(&m_resp);
        dbx_known_file known{size, rev.c_str(), name};
        return dbx_download_known(m_ctx, remote.c_str(), &known, dest.c_str(), mode, nullptr,
                                  nullptr, m_out, &m_meta, &m_resp);
    }
    size_t requests() const { return m_emu->log().size(); }
    std::string dir() const { return m_tmp.path(); }
    char m_out[DBX_LOCAL_PATH_SIZE];
};

// The number of free bytes that fixed_free reports for whatever path it is asked about; set it
// before the download.
double g_free = 0;
int fixed_free(const char *, double *bytes) {
    *bytes = g_free;
    return 0;
}

TEST_F(FilesKnownTest, OneRequestAndTheAnswerVerifiesTheBody) {
    const std::string data = pattern(70000, 4);
    const auto stored = m_emu->put_file("/Docs/a.bin", data);
    ASSERT_TRUE(stored);
    // Emptied after the upload, so that the count below covers the download alone.
    m_emu->clear_log();
    ASSERT_EQ(download("/Docs/a.bin", dir()), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_tmp.read("a.bin"), data);
    const auto log = m_emu->log();
    ASSERT_EQ(log.size(), 1u) << "no lookup before the download";
    EXPECT_EQ(log[0].path, "/2/files/download");
    EXPECT_STREQ(m_meta.content_hash, stored->content_hash.c_str());
    EXPECT_STREQ(m_meta.rev, stored->rev.c_str());
    EXPECT_EQ(m_meta.size, 70000);
    EXPECT_EQ(std::string(m_out), dir() + "/a.bin");
}

TEST_F(FilesKnownTest, TheCallersNameNamesTheLocalFile) {
    ASSERT_TRUE(m_emu->put_file("/Docs/Report.txt", "r"));
    const auto listed = m_emu->metadata("/Docs/Report.txt");
    // The path as typed in lower case; the listed name keeps its case.
    ASSERT_EQ(
        download_as("/docs/report.txt", dir(), 1, listed->rev, DBX_CONFLICT_FAIL, "Report.txt"),
        DBX_OK)
        << m_resp.message;
    // Checked before the second call, so the folder holds the result of the first one only: the
    // listed spelling, not the lower-case one of the request.
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{"Report.txt"});
    // An unsound name from the caller is refused like one from the service.
    EXPECT_EQ(download_as("/docs/report.txt", dir(), 1, listed->rev, DBX_CONFLICT_FAIL, ".."),
              DBX_ERR_BAD_RESPONSE);
}

TEST_F(FilesKnownTest, AFileChangedSinceItWasListedIsReportedAndLeavesNothing) {
    ASSERT_TRUE(m_emu->put_file("/f", pattern(50000, 1)));
    ASSERT_TRUE(m_emu->put_file("/empty", ""));
    // Both revisions are read before the loop and stay stale through it: the two "/f" cases each
    // upload again, yet both hand over the revision from here.
    const auto old_f = m_emu->metadata("/f");
    const auto old_empty = m_emu->metadata("/empty");
    const struct {
        const char *label;
        const char *remote;
        std::string now; // the content after the listing
        std::string listed_rev;
        double listed_size;
    } cases[] = {
        {"bigger now", "/f", pattern(90000, 2), old_f->rev, 50000},
        {"same size, other bytes", "/f", pattern(50000, 3), old_f->rev, 50000},
        {"an empty file: no body to check before", "/empty", "", old_empty->rev, 0},
    };
    for (const auto &c : cases) {
        wftest::TempDir d;
        // Uploading the same empty content still yields a new revision, as the check below makes
        // sure. For "/empty", size and hash are equal before and after, so the revision alone can
        // reveal the change.
        const auto changed = m_emu->put_file(c.remote, c.now); // a new revision
        ASSERT_TRUE(changed);
        ASSERT_NE(changed->rev, c.listed_rev);
        EXPECT_EQ(download_as(c.remote, d.path(), c.listed_size, c.listed_rev), DBX_ERR_CONFLICT)
            << c.label;
        EXPECT_STREQ(m_resp.message, DBX_MSG_CHANGED) << c.label;
        EXPECT_STREQ(m_meta.rev, changed->rev.c_str())
            << c.label << ": the revision the answer has";
        EXPECT_TRUE(names_in(d.path()).empty()) << c.label;
        // The service answered normally; the conflict comes from the client comparing that answer
        // with what the caller listed.
        EXPECT_EQ(m_emu->log_for("/2/files/download").back().status, 200) << c.label;
    }
}

TEST_F(FilesKnownTest, TheAnswerMustCarryWhatItIsVerifiedAgainst) {
    const std::string data = pattern(5000, 9);
    ASSERT_TRUE(m_emu->put_file("/f", data));
    Fault omit = Fault::make("/2/files/download", FaultAction::omit_result);
    Fault no_hash = Fault::make("/2/files/download", FaultAction::remove_field);
    no_hash.field = "content_hash";
    Fault no_rev = Fault::make("/2/files/download", FaultAction::remove_field);
    no_rev.field = "rev";
    Fault flip = Fault::make("/2/files/download", FaultAction::corrupt_byte);
    // The body stays 5000 bytes long and the revision matches, so only the content hash can tell
    // this case from a good download.
    flip.offset = 99;
    const struct {
        const char *label;
        Fault fault;
        int code;
        const char *message;
    } cases[] = {
        {"no Dropbox-API-Result", omit, DBX_ERR_BAD_RESPONSE, "応答に検証用の情報がありません"},
        {"no content hash", no_hash, DBX_ERR_BAD_RESPONSE, "応答に検証用の情報がありません"},
        {"no revision: size and hash decide", no_rev, DBX_OK, ""},
        {"one changed byte", flip, DBX_ERR_HASH_MISMATCH, ""},
    };
    for (const auto &c : cases) {
        wftest::TempDir d;
        // Faults and log are reset per case; otherwise an earlier case's fault or requests would
        // count towards this one.
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->add_fault(c.fault);
        EXPECT_EQ(download("/f", d.path()), c.code) << c.label << ": " << m_resp.message;
        EXPECT_STREQ(m_resp.message, c.message) << c.label;
        // When the answer lacks a field, the client must not fetch it with a second lookup.
        EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), 0u) << c.label;
        // Reads both ways: a failed download leaves an empty folder, and a successful one leaves a
        // file.
        EXPECT_EQ(names_in(d.path()).empty(), c.code != DBX_OK) << c.label;
    }
}

TEST_F(FilesKnownTest, FreeSpaceIsCheckedAgainstTheKnownSizeBeforeAnyRequest) {
    ASSERT_TRUE(m_emu->put_file("/f", std::string(1000, 'x')));
    m_emu->clear_log();
    dbx_test_set_free_space(fixed_free);
    // The limit is the named size plus 1048576 bytes. Here 1053575 bytes are free, one short of
    // the 1053576 needed for 5000, while the real 1000 bytes would need only 1049576.
    g_free = 5000 + 1048576 - 1; // enough for the file, not for the size the caller names
    EXPECT_EQ(download_as("/f", dir(), 5000, m_emu->metadata("/f")->rev), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message, "保存先の空き容量が足りません");
    EXPECT_EQ(requests(), 0u);
    // What a caller cannot know is refused before anything happens.
    EXPECT_EQ(download_as("/f", dir(), -1, "abc"), DBX_ERR_INTERNAL);
    // The size is right and the free space suffices for it, so the empty revision is the sole
    // reason for the refusal.
    EXPECT_EQ(download_as("/f", dir(), 1000, ""), DBX_ERR_INTERNAL);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(FilesKnownTest, ResumeAfterADropChecksTheRevisionAgain) {
    const std::string data = pattern(400000, 5);
    ASSERT_TRUE(m_emu->put_file("/f", data));
    const auto listed = m_emu->metadata("/f");
    Fault drop = Fault::make("/2/files/download", FaultAction::drop_after_bytes);
    // The connection ends after bytes 0 to 99999, so the resumed request has to start at offset
    // 100000 and fetch the remaining 300000.
    drop.bytes = 100000;
    m_emu->add_fault(drop);
    ASSERT_EQ(download("/f", dir()), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_tmp.read("f"), data);
    auto calls = m_emu->log_for("/2/files/download");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].header("Range"), "bytes=100000-");

    // Changed between the drop and the resume: the second answer is refused.
    wftest::TempDir d;
    // The earlier drop was used up by the first download's first request, so it is added again for
    // this one.
    m_emu->add_fault(drop);
    // Runs while the client waits before its retry, which places the change between the two
    // requests. The new content is again 400000 bytes long, so the size cannot give it away.
    m_sleeps.on_sleep = [&](double) { m_emu->put_file("/f", pattern(400000, 6)); };
    // The revision argument is read before the download starts and therefore still names the
    // content that the first request delivers.
    EXPECT_EQ(download_as("/f", d.path(), double(listed->size), m_emu->metadata("/f")->rev),
              DBX_ERR_CONFLICT);
    EXPECT_STREQ(m_resp.message, DBX_MSG_CHANGED);
    EXPECT_TRUE(names_in(d.path()).empty());
}

} // namespace
