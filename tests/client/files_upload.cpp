// Uploads against the emulator, from real files in a per-test folder.
#include "tests/client/files_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::FilesTest;
using wftest::pattern;
using wftest::ProgressLog;

using wftest::kAppend;
using wftest::kFinish;
using wftest::MiB16;

// The size picks the way: up to and including 16 MiB the file goes in one request to kUpload;
// above that kStart opens a session, kAppend carries the chunks and kFinish commits them. The
// tests count calls by route to see which way was taken.
const char *kUpload = "/2/files/upload";
const char *kStart = "/2/files/upload_session/start";

class FilesUploadTest : public FilesTest {
protected:
    // A sparse local file of the given size.
    std::string sparse(const std::string &name, off_t size) {
        std::string p = m_tmp.file(name);
        int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        // Extends the file without writing data, so a size near 2^41 bytes takes next to no disk
        // space. O_TRUNC above lets one name be used again with another size.
        EXPECT_EQ(ftruncate(fd, size), 0);
        EXPECT_EQ(close(fd), 0);
        return p;
    }
    // Calls that open, fill or commit an upload. Lookups and the space query are left out, so 0
    // means that no part of the file was sent even if the client asked something first.
    size_t content_calls() const {
        return count(kUpload) + count(kStart) + count(kAppend) + count(kFinish);
    }
};

// An empty destination puts the local name in the root, a trailing slash puts it in that folder,
// and anything else is the full remote path: "/Docs/b.txt" stores a.txt under another name.
TEST_F(FilesUploadTest, RemotePathFromTheDestination) {
    struct Case {
        const char *dest;
        const char *remote;
    };
    const Case cases[] = {
        {"", "/a.txt"}, {"/Docs/", "/Docs/a.txt"}, {"/Docs/b.txt", "/Docs/b.txt"}};
    const std::string local = m_tmp.write("a.txt", "hello world");
    for (const Case &c : cases) {
        ASSERT_EQ(upload(local, c.dest, DBX_CONFLICT_REPLACE), DBX_OK)
            << c.dest << ": " << m_resp.message;
        EXPECT_EQ(m_emu->read_file(c.remote).value_or("<missing>"), "hello world") << c.dest;
        EXPECT_STREQ(m_meta.content_hash,
                     "bc62d4b80d9e36da29c16c5d4d9f11731f36052c72401a76c23c0fb5a9b74423");
    }
}

// The argument is compared as a whole string, so the order of keys and the spacing count. The
// DBX_CONFLICT_FAIL row must come first: it needs /a.txt to be free, while the next two find the
// file it left and get past it by a new name and by overwriting.
TEST_F(FilesUploadTest, CommitArgumentOfASingleRequest) {
    const std::string local = m_tmp.write("a.txt", "x");
    // UTIME_OMIT keeps the access time; the modification time 1700000000 is 2023-11-14T22:13:20Z,
    // the client_modified of each row.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
    struct Case {
        int mode;
        const char *arg;
    };
    const Case cases[] = {
        {DBX_CONFLICT_FAIL,
         R"({"path":"/a.txt","mode":"add","autorename":false,"client_modified":"2023-11-14T22:13:20Z"})"},
        {DBX_CONFLICT_KEEP_BOTH,
         R"({"path":"/a.txt","mode":"add","autorename":true,"client_modified":"2023-11-14T22:13:20Z"})"},
        {DBX_CONFLICT_REPLACE,
         R"({"path":"/a.txt","mode":"overwrite","autorename":false,"client_modified":"2023-11-14T22:13:20Z"})"},
    };
    for (const Case &c : cases) {
        m_emu->clear_log();
        ASSERT_EQ(upload(local, "", c.mode), DBX_OK) << m_resp.message;
        auto calls = m_emu->log_for(kUpload);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arg, c.arg);
    }
}

// Each check must end the call before any content goes out. They share one error code, so the
// message is what tells a bad local file from a bad destination.
TEST_F(FilesUploadTest, LocalFileChecks) {
    ASSERT_EQ(mkdir(m_tmp.file("folder").c_str(), 0700), 0);
    EXPECT_EQ(upload(m_tmp.file("folder"), "", DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message,
                 "通常のファイルではありません（フォルダやパッケージは送れません）");
    // A named pipe without a writer is refused at once instead of blocking.
    ASSERT_EQ(mkfifo(m_tmp.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(upload(m_tmp.file("pipe"), "", DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message,
                 "通常のファイルではありません（フォルダやパッケージは送れません）");
    EXPECT_EQ(upload(m_tmp.file("missing"), "", DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    EXPECT_EQ(std::string(m_resp.message),
              std::string("送信するファイルを開けません: ") + wftest::errno_text(ENOENT));
    const std::string local = m_tmp.write("ok", "x");
    // The slash and 4095 letters make 4096 bytes, which is refused as too long. The next path is
    // short but holds 0xFF, a byte that does not occur in UTF-8.
    EXPECT_EQ(upload(local, "/" + std::string(4095, 'n'), DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message, "送信先のパスが不正です");
    EXPECT_EQ(upload(local, "/bad\xff", DBX_CONFLICT_FAIL), DBX_ERR_FILE_IO);
    EXPECT_STREQ(m_resp.message, "送信先のパスが不正です");
    EXPECT_EQ(content_calls(), 0u);
}

TEST_F(FilesUploadTest, SizeLimitOnSparseFiles) {
    // The service's limit for upload sessions, 2^41 - 2^22 bytes: one byte
    // more is refused before anything is sent.
    const off_t limit = (off_t(1) << 41) - (off_t(1) << 22);
    // The empty log shows that the size is checked before the space query and before any lookup of
    // the remote path.
    EXPECT_EQ(upload(sparse("over", limit + 1), "", DBX_CONFLICT_FAIL), DBX_ERR_TOO_LARGE);
    EXPECT_STREQ(m_resp.message, "");
    EXPECT_TRUE(m_emu->log().empty());
    // The limit itself, and sizes past the 32-bit marks, are accepted; an
    // account without room stops them right after.
    wfemu::SpaceAllocation small;
    small.allocated = 1u << 30;
    m_emu->set_allocation(small);
    // 2^31+1 turns negative in a signed 32-bit integer and 2^32+1 is cut to 1, which would fit the
    // room and go out as a single request. The refusal for lack of space therefore shows that the
    // size was kept whole.
    for (off_t size : {off_t(2147483649), off_t(4294967297), limit}) {
        m_emu->clear_log();
        EXPECT_EQ(upload(sparse("edge", size), "", DBX_CONFLICT_FAIL), DBX_ERR_CONFLICT) << size;
        EXPECT_STREQ(m_resp.message, "Dropbox の空き容量が足りません");
        EXPECT_EQ(count("/2/users/get_space_usage"), 1u);
        EXPECT_EQ(content_calls(), 0u);
    }
}

// Nothing to read does not mean nothing to send: without a request the remote file would not come
// to exist, so one goes out with a body of 0 bytes.
TEST_F(FilesUploadTest, EmptyFileGoesInOneRequest) {
    const std::string local = m_tmp.write("empty", "");
    ASSERT_EQ(upload(local, "", DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    EXPECT_STREQ(m_meta.content_hash,
                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto calls = m_emu->log_for(kUpload);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body_size, 0u);
}

// Exactly 16 MiB still goes in one request; one byte more needs a session with two appends, of
// 16777216 bytes and of 1. The append sizes add up to the whole file, so the start carries no
// content.
TEST_F(FilesUploadTest, SixteenMebibyteBoundary) {
    struct Case {
        size_t size;
        size_t singles, appends;
        std::vector<uint64_t> append_sizes;
    };
    const Case cases[] = {{MiB16, 1, 0, {}}, {MiB16 + 1, 0, 2, {MiB16, 1}}};
    for (const Case &c : cases) {
        m_emu->clear_log();
        const std::string data = pattern(c.size, static_cast<unsigned>(c.size));
        const std::string local = m_tmp.write("f", data);
        ProgressLog progress;
        ASSERT_EQ(upload(local, "/f", DBX_CONFLICT_REPLACE, &progress), DBX_OK) << m_resp.message;
        EXPECT_EQ(count(kUpload), c.singles);
        EXPECT_EQ(count(kStart), c.appends ? 1u : 0u);
        EXPECT_EQ(count(kFinish), c.appends ? 1u : 0u);
        auto appends = m_emu->log_for(kAppend);
        ASSERT_EQ(appends.size(), c.appends);
        for (size_t i = 0; i < appends.size(); i++)
            EXPECT_EQ(appends[i].body_size, c.append_sizes[i]);
        EXPECT_EQ(m_emu->read_file("/f").value_or(""), data);
        EXPECT_EQ(m_meta.size, static_cast<double>(c.size));
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_EQ(progress.calls.back().total, static_cast<double>(c.size));
        if (c.appends) {
            EXPECT_EQ(m_emu->log_for(kStart)[0].arg, "{\"close\":false}");
            auto finish = m_emu->log_for(kFinish)[0].arg;
            // rfind from position 0 tests for a prefix. The identifier after it is the emulator's
            // choice and is not compared; the offset that follows has to be the full size,
            // 16777216 + 1.
            EXPECT_EQ(finish.rfind("{\"cursor\":{\"session_id\":\"", 0), 0u) << finish;
            EXPECT_NE(
                finish.find(
                    "\"offset\":16777217},\"commit\":{\"path\":\"/f\",\"mode\":\"overwrite\""),
                std::string::npos)
                << finish;
        }
    }
}

// The local name holds e and the combining accent U+0301 (bytes CC 81); the client joins them to
// U+00E9 (C3 A9) before sending. The argument carries it as an ASCII escape, the returned name as
// UTF-8.
TEST_F(FilesUploadTest, DecomposedNameIsSentComposed) {
    const std::string local = m_tmp.write("cafe\xcc\x81.txt", "x");
    ASSERT_EQ(upload(local, "", DBX_CONFLICT_FAIL), DBX_OK) << m_resp.message;
    auto calls = m_emu->log_for(kUpload);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].arg.find("\"path\":\"/caf\\u00e9.txt\""), std::string::npos) << calls[0].arg;
    EXPECT_STREQ(m_meta.name, "caf\xc3\xa9.txt");
}

// In the session rows of the fail and replace modes, a path that cannot be used is found before
// the session is opened, so kStart stays at 0 and 16 MiB are not sent in vain. Keep both has no
// reason to stop: the session runs and the file gets a free name.
TEST_F(FilesUploadTest, ConflictModes) {
    struct Case {
        const char *label;
        size_t size;
        int mode;
        bool remote_folder;
        int code;
        const char *message;
        bool session_started;
    };
    const Case cases[] = {
        {"fail, single, taken", 10, DBX_CONFLICT_FAIL, false, DBX_ERR_EXISTS, nullptr, false},
        {"fail, session, taken", MiB16 + 1, DBX_CONFLICT_FAIL, false, DBX_ERR_EXISTS, nullptr,
         false},
        {"replace, single, folder", 10, DBX_CONFLICT_REPLACE, true, DBX_ERR_CONFLICT,
         "フォルダなど、入れ替えられない項目です", false},
        {"replace, session, folder", MiB16 + 1, DBX_CONFLICT_REPLACE, true, DBX_ERR_CONFLICT,
         "フォルダなど、入れ替えられない項目です", false},
        {"keep both, session, taken", MiB16 + 1, DBX_CONFLICT_KEEP_BOTH, false, DBX_OK, "", true},
    };
    for (const Case &c : cases) {
        m_emu->clear_log();
        // Takes the folder with its contents, so a file, a folder or a numbered copy from the row
        // before does not change this one.
        m_emu->remove("/Docs");
        if (c.remote_folder) {
            ASSERT_TRUE(m_emu->put_folder("/Docs/a.txt"));
        } else {
            ASSERT_TRUE(m_emu->put_file("/Docs/a.txt", "old"));
        }
        const std::string local = m_tmp.write("a.txt", pattern(c.size));
        int rc = upload(local, "/Docs/", c.mode);
        EXPECT_EQ(rc, c.code) << c.label << ": " << m_resp.message;
        if (c.message) {
            EXPECT_STREQ(m_resp.message, c.message) << c.label;
        }
        EXPECT_EQ(count(kStart), c.session_started ? 1u : 0u) << c.label;
        if (rc == DBX_OK) {
            EXPECT_STREQ(m_meta.name, "a (1).txt") << c.label;
            EXPECT_EQ(m_emu->read_file("/Docs/a.txt").value_or(""), "old") << c.label;
        }
    }
}

TEST_F(FilesUploadTest, KeepBothSingleRequestReportsTheChosenName) {
    ASSERT_TRUE(m_emu->put_file("/a.txt", "old"));
    const std::string local = m_tmp.write("a.txt", "new");
    ASSERT_EQ(upload(local, "", DBX_CONFLICT_KEEP_BOTH), DBX_OK) << m_resp.message;
    EXPECT_STREQ(m_meta.name, "a (1).txt");
    EXPECT_EQ(m_emu->read_file("/a (1).txt").value_or(""), "new");
}

// The client compares the free room with the file before it opens a session. Its refusal and the
// service's own at the commit both end in DBX_ERR_CONFLICT, so the rows also check whether a
// session was started and whose message came back.
TEST_F(FilesUploadTest, SpaceCheck) {
    struct Case {
        const char *label;
        bool team;
        uint64_t allocated;
        std::optional<uint64_t> used; // reported "used"; none: the sum of the files
        bool query_fails;
        bool session_started;
        int code;
    };
    const uint64_t TiB = 1ull << 40;
    const Case cases[] = {
        {"individual without room", false, 1000, std::nullopt, false, false, DBX_ERR_CONFLICT},
        // The reported numbers would refuse the file; a team allocation is
        // not checked (the team still has room).
        {"team allocation is not checked", true, TiB, TiB, false, true, DBX_OK},
        // No answer, no check: the service itself refuses the commit here.
        {"failing query passes", false, 1000, std::nullopt, true, true, DBX_ERR_CONFLICT},
        {"individual with room", false, TiB, std::nullopt, false, true, DBX_OK},
    };
    const std::string local = m_tmp.write("big", pattern(MiB16 + 1));
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->remove("/big");
        wfemu::SpaceAllocation a;
        a.team = c.team;
        a.allocated = c.allocated;
        m_emu->set_allocation(a);
        // Set in each row, even without a value: the full TiB of the team row would otherwise stay
        // and leave the last row without room.
        m_emu->set_used(c.used);
        if (c.query_fails)
            m_emu->add_fault(Fault::http_status("/2/users/get_space_usage", 500));
        int rc = upload(local, "", DBX_CONFLICT_FAIL);
        EXPECT_EQ(rc, c.code) << c.label << ": " << m_resp.message;
        EXPECT_EQ(count(kStart), c.session_started ? 1u : 0u) << c.label;
        // The client's text must appear exactly when no session was started. The row with the
        // failing query has the same code as the first row, but its refusal comes from the service
        // and must not carry this text.
        EXPECT_EQ(std::string(m_resp.message) == "Dropbox の空き容量が足りません",
                  !c.session_started)
            << c.label << ": " << m_resp.message;
    }
    // Replace mode does not ask.
    m_emu->clear_log();
    m_emu->set_used(std::nullopt);
    wfemu::SpaceAllocation room;
    m_emu->set_allocation(room);
    ASSERT_EQ(upload(local, "", DBX_CONFLICT_REPLACE), DBX_OK) << m_resp.message;
    EXPECT_EQ(count("/2/users/get_space_usage"), 0u);
}

// Three appends: the first chunk, the same chunk again after 2 seconds, and the last 5000 bytes.
// The refusal of the second names offset 16777216, the end of that chunk, so the client counts it
// as sent and goes on.
TEST_F(FilesUploadTest, LostAppendAnswerThenCorrectOffset) {
    const std::string data = pattern(MiB16 + 5000, 11);
    const std::string local = m_tmp.write("f", data);
    // The service takes the first chunk but its answer is lost; the resent
    // chunk is refused with the offset the service already holds.
    m_emu->add_fault(Fault::make(kAppend, FaultAction::drop_response));
    ProgressLog progress;
    ASSERT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_emu->read_file("/f").value_or(""), data);
    EXPECT_EQ(count(kAppend), 3u);
    // A run is a series of callbacks with total -1, one for each second, so {2} is a single wait
    // of two seconds.
    EXPECT_EQ(progress.wait_runs(-1), std::vector<int>{2});
    EXPECT_EQ(m_sleeps.waits().size(), 2u);
}

TEST_F(FilesUploadTest, OtherCorrectOffsetEndsTheCall) {
    const std::string local = m_tmp.write("f", pattern(MiB16 + 10));
    // Offset 123 is neither the start nor the end of the chunk of 16777216 bytes, so it does not
    // show that the chunk arrived, and going on from there would not give the file's bytes.
    m_emu->add_fault(wfcore::respond(
        kAppend, 409,
        R"({"error_summary":"incorrect_offset/..","error":{".tag":"incorrect_offset","correct_offset":123}})"));
    EXPECT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL), DBX_ERR_CONFLICT);
    EXPECT_EQ(count(kFinish), 0u);
    EXPECT_FALSE(m_emu->exists("/f"));
}

TEST_F(FilesUploadTest, SessionWithoutIdentifier) {
    const std::string local = m_tmp.write("f", pattern(MiB16 + 10));
    // A success without session_id. The appends would have nothing to refer to, so the call stops
    // before the first one.
    m_emu->add_fault(wfcore::respond(kStart, 200, "{}"));
    EXPECT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL), DBX_ERR_BAD_RESPONSE);
    EXPECT_EQ(count(kAppend), 0u);
}

// When no answer comes back, the file may or may not have been stored, so the client looks at the
// path. The same content there means success and nothing there means send again. A different file
// leaves the outcome open, and the call ends with DBX_ERR_UNCONFIRMED.
TEST_F(FilesUploadTest, OpenOutcomesAreSettledByALookup) {
    struct Case {
        const char *label;
        size_t size;
        const char *route;
        FaultAction action;
        bool other_file_there; // a different file sits at the path (replace mode)
        int code;
        bool arrived;
        size_t sent; // requests to the route (0: not checked; libcurl itself sends a
                     // request once more when a reused connection closes unanswered)
    };
    const Case cases[] = {
        {"single, answer lost after commit", 1000, kUpload, FaultAction::drop_response, false,
         DBX_OK, true, 1},
        // Not there after the first: sent again after the back-off.
        {"single, dropped before commit", 1000, kUpload, FaultAction::drop_before, false, DBX_OK,
         true, 2},
        {"single, dropped after its body, other file there", 1000, kUpload,
         FaultAction::drop_before, true, DBX_ERR_UNCONFIRMED, false, 1},
        {"session, finish answer lost after commit", MiB16 + 1, kFinish, FaultAction::drop_response,
         false, DBX_OK, true, 0},
        {"session, finish dropped, other file there", MiB16 + 1, kFinish, FaultAction::drop_before,
         true, DBX_ERR_UNCONFIRMED, false, 0},
    };
    for (const Case &c : cases) {
        // No connection from the row before is reused, which keeps the counts in sent exact. A
        // finish follows other requests of its own session, so its rows have 0 there.
        fresh_context();
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->remove("/f");
        if (c.other_file_there) {
            ASSERT_TRUE(m_emu->put_file("/f", "something else"));
        }
        const std::string data = pattern(c.size, 21);
        const std::string local = m_tmp.write("f", data);
        Fault f = Fault::make(c.route, c.action);
        // A fault that hit just once would let a repeated finish through, and the file would
        // arrive after all.
        if (c.action == FaultAction::drop_before && std::string(c.route) == kFinish)
            f.count = -1; // the finish never gets through
        m_emu->add_fault(f);
        // With another file in place, DBX_CONFLICT_FAIL would end in DBX_ERR_EXISTS and not get to
        // the open outcome.
        int rc = upload(local, "/f", c.other_file_there ? DBX_CONFLICT_REPLACE : DBX_CONFLICT_FAIL);
        EXPECT_EQ(rc, c.code) << c.label << ": " << m_resp.message;
        if (rc == DBX_OK) {
            EXPECT_STREQ(m_resp.message, "") << c.label;
        }
        EXPECT_EQ(m_emu->read_file("/f").value_or("") == data, c.arrived) << c.label;
        EXPECT_GE(count("/2/files/get_metadata"), 1u) << c.label;
        if (c.sent) {
            EXPECT_EQ(count(c.route), c.sent) << c.label;
        }
    }
}

TEST_F(FilesUploadTest, CancelDuringTheFinishOfACommittedFile) {
    const std::string data = pattern(MiB16 + 1, 4);
    const std::string local = m_tmp.write("f", data);
    // The finish is carried out at once, its answer held back; the cancel
    // arrives while the client waits for it.
    Fault hold = Fault::make(kFinish, FaultAction::delay);
    hold.ms = 3000;
    m_emu->add_fault(hold);
    ProgressLog progress;
    wfemu::Emulator *e = m_emu.get();
    bool cancelled = false;
    // The assignment is meant: cancelled keeps the last answer. The callback goes on answering
    // true while /f exists, so the confirming lookup must not be stopped by it, or a stored file
    // would be reported as cancelled.
    progress.cancel_if = [e, &cancelled](double, double) { return cancelled = e->exists("/f"); };
    EXPECT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), DBX_OK) << m_resp.message;
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(count(kFinish), 1u);
    EXPECT_EQ(count("/2/files/get_metadata"), 2u)
        << "the check before the session and the confirmation";
    EXPECT_EQ(m_emu->read_file("/f").value_or(""), data);
    EXPECT_STREQ(m_meta.content_hash, wfemu::content_hash(data).c_str());
}

TEST_F(FilesUploadTest, CancelBeforeAnythingArrivedIsReported) {
    const std::string local = m_tmp.write("f", pattern(MiB16 + 1));
    ProgressLog progress;
    // Cancels inside the first append, after a million of its 16777216 bytes. The finish has not
    // been sent by then, so the outcome is not in doubt.
    progress.cancel_if = [](double done, double) { return done > 1000000; };
    EXPECT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), DBX_ERR_CANCELLED);
    EXPECT_FALSE(m_emu->exists("/f"));
}

TEST_F(FilesUploadTest, FileChangedDuringTheUpload) {
    struct Case {
        const char *label;
        size_t size;
        bool shorten; // else touch
        const char *message;
    };
    const Case cases[] = {
        {"touched during a session", MiB16 + 100000, false, "送信中にファイルが変更されました"},
        {"shortened during a single request", 8u << 20, true, "送信中にファイルが短くなりました"},
        {"shortened during a session chunk", MiB16 + 100000, true,
         "送信中にファイルが短くなりました"},
    };
    for (const Case &c : cases) {
        m_emu->clear_log();
        const std::string local = m_tmp.write("f", pattern(c.size));
        bool done_once = false;
        ProgressLog progress;
        // The file is changed from inside the callback once more than 2000000 bytes are out, which
        // puts the change in the middle of the transfer. done_once keeps it to one change, and
        // returning false keeps a cancel out of play.
        progress.cancel_if = [&](double done, double) {
            if (!done_once && done > 2000000) {
                done_once = true;
                if (c.shorten) {
                    // 1000000 is below the position already reported, so a later read meets the
                    // end of the file too early.
                    EXPECT_EQ(truncate(local.c_str(), 1000000), 0);
                } else {
                    // The size stays the same, so the modification time has to give the change
                    // away. The bytes sent may be a mix of two states, hence no finish may follow.
                    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
                    EXPECT_EQ(utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
                }
            }
            return false;
        };
        EXPECT_EQ(upload(local, "/changed", DBX_CONFLICT_REPLACE, &progress), DBX_ERR_FILE_IO)
            << c.label << ": " << m_resp.message;
        EXPECT_TRUE(done_once) << c.label;
        if (c.message) {
            EXPECT_STREQ(m_resp.message, c.message) << c.label;
        }
        EXPECT_EQ(count(kFinish), 0u) << c.label;
        EXPECT_FALSE(m_emu->exists("/changed")) << c.label;
    }
}

// The fault alters the answer, not the upload. A hash or size that differs from what was sent is a
// mismatch; an answer without a name does not confirm the file, so the outcome is
// DBX_ERR_UNCONFIRMED.
TEST_F(FilesUploadTest, ReportedMetadataMustMatch) {
    struct Case {
        const char *label;
        const char *route;
        const char *field;
        const char *value; // nullptr: remove the field
        size_t size;
        int code;
    };
    const Case cases[] = {
        {"single, other hash", kUpload, "content_hash", "\"00\"", 100, DBX_ERR_HASH_MISMATCH},
        {"single, other size", kUpload, "size", "99", 100, DBX_ERR_HASH_MISMATCH},
        {"single, no name", kUpload, "name", nullptr, 100, DBX_ERR_UNCONFIRMED},
        {"session, other hash", kFinish, "content_hash", "\"00\"", MiB16 + 1,
         DBX_ERR_HASH_MISMATCH},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        Fault f =
            Fault::make(c.route, c.value ? FaultAction::set_field : FaultAction::remove_field);
        f.field = c.field;
        if (c.value)
            f.value = c.value;
        m_emu->add_fault(f);
        const std::string local = m_tmp.write("f", pattern(c.size));
        EXPECT_EQ(upload(local, "/f", DBX_CONFLICT_REPLACE), c.code) << c.label;
    }
}

TEST_F(FilesUploadTest, RetriesOfTheSingleRequest) {
    const std::string local = m_tmp.write("f", pattern(1000));
    // A rate limit is waited out; a 401 refreshes once.
    m_emu->add_fault(Fault::rate_limit(kUpload, 2));
    Fault unauthorized = Fault::http_status(kUpload, 401);
    unauthorized.nth = 2; // the call after the rate-limited one
    unauthorized.body =
        R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})";
    m_emu->add_fault(unauthorized);
    ProgressLog progress;
    ASSERT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), DBX_OK) << m_resp.message;
    // The first call gets the rate limit, the second the 401, and the third succeeds. Without
    // Retry-After the first wait would be 1 second; the two sleeps show that its value was used.
    EXPECT_EQ(count(kUpload), 3u);
    EXPECT_EQ(count("/oauth2/token"), 1u);
    EXPECT_EQ(m_sleeps.waits().size(), 2u);
}

TEST_F(FilesUploadTest, ServerErrorsOfTheSingleRequestAreSentAgainAfterALookup) {
    const std::string data = pattern(1000, 31);
    const std::string local = m_tmp.write("f", data);
    struct Case {
        const char *label;
        Fault fault;
        int times; // calls the fault answers (-1: all)
        int code;
        std::vector<int> waits; // seconds of each back-off
    };
    const Case cases[] = {
        {"one server error", Fault::http_status(kUpload, 500), 1, DBX_OK, {2}},
        {"two unavailable", Fault::http_status(kUpload, 503), 2, DBX_OK, {2, 4}},
        {"the service's own wait", Fault::http_status(kUpload, 500, 3), 1, DBX_OK, {3}},
        {"server errors without end",
         Fault::http_status(kUpload, 500),
         -1,
         DBX_ERR_SERVER,
         {2, 4, 8, 16, 30, 30, 30, 30}},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->remove("/f");
        Fault f = c.fault;
        f.count = c.times;
        m_emu->add_fault(f);
        ProgressLog progress;
        EXPECT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), c.code)
            << c.label << ": " << m_resp.message;
        EXPECT_EQ(progress.wait_runs(-1), c.waits) << c.label;
        // One lookup follows each failed request. A row that ends well has as many failures as
        // waits; the endless one fails once more after its last wait: 8 waits, 9 requests, 9
        // lookups.
        const size_t failures = c.waits.size() + (c.code == DBX_OK ? 0 : 1);
        EXPECT_EQ(count(kUpload), c.waits.size() + 1) << c.label;
        // The whole body had gone out each time: looked up before it is sent again.
        EXPECT_EQ(count("/2/files/get_metadata"), failures) << c.label;
        EXPECT_EQ(m_emu->read_file("/f").has_value(), c.code == DBX_OK) << c.label;
        if (c.code == DBX_OK) {
            EXPECT_EQ(m_emu->read_file("/f").value_or(""), data) << c.label;
            EXPECT_STREQ(m_meta.content_hash, wfemu::content_hash(data).c_str()) << c.label;
        }
    }
}

// A failed start leaves no file at the path, so it can simply be repeated after the back-off; the
// appends then use the session whose identifier came back.
TEST_F(FilesUploadTest, TransientFailureAtTheSessionStartIsSentAgain) {
    const std::string data = pattern(MiB16 + 2000, 14);
    const std::string local = m_tmp.write("f", data);
    struct Case {
        const char *label;
        Fault fault;
    };
    const Case cases[] = {
        {"dropped connection", Fault::make(kStart, FaultAction::drop_before)},
        {"server error", wfcore::respond(kStart, 500, "{}")},
    };
    for (const Case &c : cases) {
        fresh_context();
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->remove("/f");
        m_emu->add_fault(c.fault);
        ProgressLog progress;
        const size_t slept_before = m_sleeps.waits().size();
        ASSERT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), DBX_OK)
            << c.label << ": " << m_resp.message;
        EXPECT_EQ(progress.wait_runs(-1), std::vector<int>{2}) << c.label;
        EXPECT_EQ(m_sleeps.waits().size() - slept_before, 2u) << c.label;
        EXPECT_EQ(count(kStart), 2u) << c.label;
        EXPECT_EQ(m_emu->read_file("/f").value_or(""), data) << c.label;
    }
}

TEST_F(FilesUploadTest, TransientAppendFailuresBackOff) {
    const std::string data = pattern(MiB16 + 3000, 8);
    const std::string local = m_tmp.write("f", data);
    Fault busy = Fault::http_status(kAppend, 503);
    busy.count = 2;
    m_emu->add_fault(busy);
    ProgressLog progress;
    ASSERT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), DBX_OK) << m_resp.message;
    // The counter goes on between two failures of one chunk, so the second wait is 4 and not 2
    // again. The extra parentheses keep the comma in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(progress.wait_runs(-1), (std::vector<int>{2, 4}));
    EXPECT_EQ(m_emu->read_file("/f").value_or(""), data);
}

} // namespace

namespace {

TEST_F(FilesUploadTest, CancelDuringABackOffWait) {
    const std::string local = m_tmp.write("f", pattern(MiB16 + 3000, 8));
    Fault busy = Fault::http_status(kAppend, 503);
    m_emu->add_fault(busy);
    ProgressLog progress;
    // A negative total marks a back-off wait, so the callback lets the transfer run and cancels at
    // the first question of the wait. The failed append is not sent again and the session gets no
    // finish.
    progress.cancel_if = [](double, double total) { return total < 0; };
    EXPECT_EQ(upload(local, "/f", DBX_CONFLICT_FAIL, &progress), DBX_ERR_CANCELLED);
    EXPECT_EQ(count(kAppend), 1u);
    EXPECT_EQ(count(kFinish), 0u);
    EXPECT_FALSE(m_emu->exists("/f"));
    EXPECT_TRUE(m_sleeps.waits().empty()) << "asked before the first second of the wait";
}

} // namespace
