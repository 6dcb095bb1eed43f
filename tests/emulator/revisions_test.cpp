// The emulator's files/list_revisions and files/restore, over real HTTPS.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace wftest {
namespace {

// The revs of a list_revisions answer, newest first.
std::vector<std::string> revs_of(const std::string &body) {
    // Tests compare the whole vector, so the order and the number of entries are checked along
    // with the revs.
    return jlist(body, "entries", "rev");
}

// Wraps the routes under test so that a test names just paths, revs and bytes; the fixture's token
// goes along with each call. The JSON is put together by plain concatenation, so the strings
// passed in must need no escaping. Tests mix these calls with direct ones on m_emu, which set up
// state or look at it without going through a route.
class EmuRevisions : public EmulatorTest {
protected:
    // One dot after every summary, so that whole bodies can be compared.
    wfemu::Options options() const override {
        wfemu::Options o;
        o.summary_dots = 1;
        return o;
    }
    HttpAnswer call(const std::string &route, const std::string &json) {
        return rpc(api(), route, ca(), m_tokens.access_token, json);
    }
    HttpAnswer upload(const std::string &path, const std::string &bytes,
                      const std::string &mode = "overwrite") {
        // With overwrite as the default mode, a repeated upload to one path adds a revision
        // instead of meeting a conflict.
        return content_call(content(), "/2/files/upload", ca(), m_tokens.access_token,
                            "{\"path\": \"" + path + "\", \"mode\": \"" + mode + "\"}", bytes);
    }
    // extra goes in front of the closing brace, so it has to be empty or start with a comma, as in
    // , "limit": 2.
    HttpAnswer revisions(const std::string &path, const std::string &extra = "") {
        return call("/2/files/list_revisions", "{\"path\": \"" + path + "\"" + extra + "}");
    }
    HttpAnswer restore(const std::string &path, const std::string &rev) {
        return call("/2/files/restore", "{\"path\": \"" + path + "\", \"rev\": \"" + rev + "\"}");
    }
};

TEST_F(EmuRevisions, EveryWriteOfAFileIsARevisionListedNewestFirst) {
    HttpAnswer first = upload("/Docs/a.txt", "one", "add");
    HttpAnswer second = upload("/Docs/a.txt", "two");
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(second.status, 200) << second.body;
    // Asked for in another case than it was written in; the entries still carry the path as
    // uploaded.
    HttpAnswer a = revisions("/docs/A.TXT");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    // The upload answers serve as the expected text, so an entry must match, byte for byte, what
    // the upload of that revision returned.
    EXPECT_EQ(a.body, "{\"is_deleted\": false, \"entries\": [" + second.body + ", " + first.body +
                          "], \"has_more\": false}");

    // A session, a batch finish, a copy's target and a restore write revisions too.
    std::string id = jfield(content_call(content(), "/2/files/upload_session/start", ca(),
                                         m_tokens.access_token, "{\"close\": false}", "three")
                                .body,
                            "session_id");
    // The offset is the number of bytes already sent, 5 for "three"; the finish itself adds none.
    HttpAnswer third =
        content_call(content(), "/2/files/upload_session/finish", ca(), m_tokens.access_token,
                     "{\"cursor\": {\"session_id\": \"" + id +
                         "\", \"offset\": 5}, \"commit\": {\"path\": "
                         "\"/Docs/a.txt\", \"mode\": \"overwrite\"}}",
                     "");
    ASSERT_EQ(third.status, 200) << third.body;
    // This session is closed at its start, since a batch finish takes closed sessions. The offset
    // below is again the length, 4 for "four".
    id = jfield(content_call(content(), "/2/files/upload_session/start", ca(),
                             m_tokens.access_token, "{\"close\": true}", "four")
                    .body,
                "session_id");
    HttpAnswer fourth = call("/2/files/upload_session/finish_batch_v2",
                             "{\"entries\": [{\"cursor\": {\"session_id\": \"" + id +
                                 "\", \"offset\": 4}, \"commit\": {\"path\": \"/Docs/a.txt\", "
                                 "\"mode\": \"overwrite\"}}]}");
    ASSERT_EQ(fourth.status, 200) << fourth.body;
    // A batch can answer 200 although an entry in it failed. In that case this would be the third
    // write's rev, and the list of five below would not match.
    const std::string batch_rev = m_emu->metadata("/Docs/a.txt")->rev;
    HttpAnswer restored = restore("/Docs/a.txt", jfield(first.body, "rev"));
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(m_emu->read_file("/Docs/a.txt"), "one");
    // The restore keeps the file's id and changes its rev: same file, new revision.
    EXPECT_EQ(jfield(restored.body, "id"), jfield(first.body, "id"));
    EXPECT_EQ(jfield(restored.body, ".tag"), "") << "a FileMetadata, without .tag";
    const std::string newest = jfield(restored.body, "rev");
    EXPECT_NE(newest, jfield(first.body, "rev")) << "a restore is a new revision";
    a = revisions("/Docs/a.txt");
    EXPECT_EQ(revs_of(a.body),
              (std::vector<std::string>{newest, batch_rev, jfield(third.body, "rev"),
                                        jfield(second.body, "rev"), jfield(first.body, "rev")}));

    // A copy starts a history of its own. The source has five revisions by now, but the target
    // lists just the one that the copy wrote.
    HttpAnswer copied =
        call("/2/files/copy_v2", "{\"from_path\": \"/Docs/a.txt\", \"to_path\": \"/Copy.txt\"}");
    ASSERT_EQ(copied.status, 200) << copied.body;
    a = revisions("/Copy.txt");
    EXPECT_EQ(revs_of(a.body), std::vector<std::string>{jfield(copied.body, "metadata", "rev")});
}

// Two revisions are written at /a.txt before the move. Listed by path, r2 shows at the new path
// and r1 at the old one; listed by id, both belong to the one file.
TEST_F(EmuRevisions, ModeIdFollowsTheFileAcrossMovesAndModePathStaysAtThePath) {
    HttpAnswer first = upload("/a.txt", "1");
    HttpAnswer second = upload("/a.txt", "22");
    HttpAnswer moved =
        call("/2/files/move_v2", "{\"from_path\": \"/a.txt\", \"to_path\": \"/Sub/b.txt\"}");
    ASSERT_EQ(moved.status, 200) << moved.body;
    const std::string r1 = jfield(first.body, "rev"), r2 = jfield(second.body, "rev");
    // A move writes no revision: the file keeps the rev it had, unlike after a copy or a restore.
    EXPECT_EQ(jfield(moved.body, "metadata", "rev"), r2);

    // At the new path: the revision that moved there, which now names that path.
    HttpAnswer a = revisions("/Sub/b.txt");
    EXPECT_EQ(revs_of(a.body), std::vector<std::string>{r2});
    EXPECT_NE(a.body.find("\"path_display\": \"/Sub/b.txt\""), std::string::npos) << a.body;
    // By id, from either the new path or the id: the file's whole history.
    for (const std::string &path : {std::string("/Sub/b.txt"), jfield(first.body, "id")}) {
        // The mode is sent as a tagged object here and as the plain string "id" in the next test;
        // both forms have to be read alike.
        a = revisions(path, ", \"mode\": {\".tag\": \"id\"}");
        EXPECT_EQ(revs_of(a.body), (std::vector<std::string>{r2, r1})) << path;
        // By id the file is alive, wherever it is now. The old path, asked by path below, reports
        // a deletion for the same move.
        EXPECT_EQ(jfield(a.body, "is_deleted"), "false");
    }
    // At the old path, which nothing holds now: what was written there before.
    a = revisions("/a.txt");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(jfield(a.body, "is_deleted"), "true");
    // Twenty characters are a UTC time in whole seconds: ten for the date, the T, eight for the
    // time and the Z.
    EXPECT_EQ(jfield(a.body, "server_deleted").size(), 20u) << a.body;
    // r2 is missing here because it went along with the file.
    EXPECT_EQ(revs_of(a.body), std::vector<std::string>{r1});
}

TEST_F(EmuRevisions, ADeletedFileStaysListableAndComesBackWithItsId) {
    HttpAnswer first = upload("/Notes/n.txt", "first");
    HttpAnswer second = upload("/Notes/n.txt", "second");
    ASSERT_EQ(call("/2/files/delete_v2", "{\"path\": \"/Notes/n.txt\"}").status, 200);

    HttpAnswer a = revisions("/Notes/n.txt");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string gone = jfield(a.body, "server_deleted");
    ASSERT_EQ(gone.size(), 20u) << a.body;
    // Times in this fixed form sort as text in the order of time, so comparing strings is enough.
    // Equality is allowed, as both can fall within one second.
    EXPECT_GE(gone, jfield(second.body, "server_modified"));
    // The time of deletion cannot be known beforehand, so it is taken from the answer itself; the
    // rest is compared as a whole. The deletion adds no entry of its own.
    EXPECT_EQ(a.body, "{\"is_deleted\": true, \"server_deleted\": \"" + gone +
                          "\", \"entries\": [" + second.body + ", " + first.body +
                          "], \"has_more\": false}");
    // The same text is expected from get_metadata and inside a folder listing, both asked with
    // include_deleted. It has a name and paths, but no id and no rev.
    const std::string deleted_entry =
        "{\".tag\": \"deleted\", \"name\": \"n.txt\", \"path_lower\": "
        "\"/notes/n.txt\", \"path_display\": \"/Notes/n.txt\"}";
    a = call("/2/files/get_metadata", "{\"path\": \"/Notes/n.txt\", \"include_deleted\": true}");
    EXPECT_EQ(a.body, deleted_entry);
    a = call("/2/files/list_folder", "{\"path\": \"/Notes\", \"include_deleted\": true}");
    EXPECT_NE(a.body.find(deleted_entry), std::string::npos) << a.body;
    // The id still leads to the whole history after the deletion, when no path holds the file.
    a = revisions(jfield(first.body, "id"), ", \"mode\": \"id\"");
    EXPECT_EQ(jfield(a.body, "is_deleted"), "true") << a.body;
    EXPECT_EQ(revs_of(a.body).size(), 2u);

    // Brings back the older revision, not the one that was current at the deletion, which shows
    // that the rev chooses the content.
    HttpAnswer restored = restore("/Notes/n.txt", jfield(first.body, "rev"));
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(jfield(restored.body, "id"), jfield(first.body, "id"));
    // The client's time and the content hash come from the restored revision, while the rev is
    // new, as the list at the end shows.
    EXPECT_EQ(jfield(restored.body, "client_modified"), jfield(first.body, "client_modified"));
    EXPECT_EQ(jfield(restored.body, "content_hash"), jfield(first.body, "content_hash"));
    EXPECT_EQ(m_emu->read_file("/Notes/n.txt"), "first");
    a = call("/2/files/get_metadata", "{\"path\": \"/Notes/n.txt\", \"include_deleted\": true}");
    EXPECT_EQ(jfield(a.body, ".tag"), "file");
    a = revisions("/Notes/n.txt");
    EXPECT_EQ(jfield(a.body, "is_deleted"), "false");
    EXPECT_EQ(jfield(a.body, "server_deleted"), "");
    // Three writes make three entries, with the restore on top; the deletion between them has left
    // no trace.
    EXPECT_EQ(revs_of(a.body),
              (std::vector<std::string>{jfield(restored.body, "rev"), jfield(second.body, "rev"),
                                        jfield(first.body, "rev")}));
}

TEST_F(EmuRevisions, LimitAndBeforeRevPageThroughTheHistory) {
    std::vector<std::string> written;
    // Inserting at the front puts the newest rev first, as in the answers: written[0] belongs to
    // "eeeee" and written[4] to "a".
    for (const char *bytes : {"a", "bb", "ccc", "dddd", "eeeee"})
        written.insert(written.begin(), jfield(upload("/p.txt", bytes).body, "rev"));
    HttpAnswer a = revisions("/p.txt", ", \"limit\": 2");
    EXPECT_EQ(revs_of(a.body), (std::vector<std::string>{written[0], written[1]}));
    EXPECT_EQ(jfield(a.body, "has_more"), "true");
    // before_rev is exclusive: the page begins with the revision just older than written[1].
    // Passing the last rev of one page therefore gives the next one without a repeat or a gap.
    a = revisions("/p.txt", ", \"limit\": 2, \"before_rev\": \"" + written[1] + "\"");
    EXPECT_EQ(revs_of(a.body), (std::vector<std::string>{written[2], written[3]}));
    // One revision is older than written[3], so the page falls short of the limit and has_more
    // turns false.
    a = revisions("/p.txt", ", \"before_rev\": \"" + written[3] + "\"");
    EXPECT_EQ(revs_of(a.body), std::vector<std::string>{written[4]});
    EXPECT_EQ(jfield(a.body, "has_more"), "false");
    a = revisions("/p.txt");
    EXPECT_EQ(revs_of(a.body), written) << "ten by default";
}

TEST_F(EmuRevisions, RefusalsAnswerTheDocumentedErrors) {
    m_emu->put_folder("/Folder");
    m_emu->put_file("/f.txt", "f");
    const std::string rev = m_emu->metadata("/f.txt")->rev;
    // The 400 answers are plain text with this beginning, to which the table adds the function's
    // name and the reason. The 409 answers are JSON.
    const std::string fn = "Error in call to API function \"files/";
    // One request with its exact answer. Status 400 goes with an argument that breaks a field's
    // own rules, such as a limit of 101, a rev that is too short or a missing field; 409 goes with
    // one that reads well but is refused for its path, its rev or what the account holds.
    struct Case {
        const char *route;
        std::string arg;
        long status;
        std::string body;
    } cases[] = {
        {"list_revisions", "{\"path\": \"/none.txt\"}", 409,
         "{\"error_summary\": \"path/not_found/.\", \"error\": {\".tag\": \"path\", \"path\": "
         "{\".tag\": \"not_found\"}}}"},
        {"list_revisions", "{\"path\": \"/Folder\"}", 409,
         "{\"error_summary\": \"path/not_file/.\", \"error\": {\".tag\": \"path\", \"path\": "
         "{\".tag\": \"not_file\"}}}"},
        {"list_revisions", "{\"path\": \"/f.txt/\"}", 409,
         "{\"error_summary\": \"path/malformed_path/.\", \"error\": {\".tag\": \"path\", "
         "\"path\": {\".tag\": \"malformed_path\"}}}"},
        {"list_revisions", "{\"path\": \"/f.txt\", \"before_rev\": \"0123456789abc\"}", 409,
         "{\"error_summary\": \"invalid_before_rev/.\", \"error\": {\".tag\": "
         "\"invalid_before_rev\"}}"},
        {"list_revisions",
         "{\"path\": \"/f.txt\", \"mode\": \"id\", \"before_rev\": \"" + rev + "\"}", 409,
         "{\"error_summary\": \"before_rev_not_supported/.\", \"error\": {\".tag\": "
         "\"before_rev_not_supported\"}}"},
        {"list_revisions", "{\"path\": \"/f.txt\", \"limit\": 101}", 400,
         fn + "list_revisions\": request body: limit: 101 is not within range [1, 100]"},
        {"list_revisions", "{\"path\": \"/f.txt\", \"mode\": \"both\"}", 400,
         fn + "list_revisions\": request body: mode: unknown tag 'both'"},
        {"list_revisions", "{\"path\": \"/f.txt\", \"before_rev\": \"abc\"}", 400,
         fn + "list_revisions\": request body: before_rev: 'abc' must be at least 9 characters, "
              "got 3"},
        {"restore", "{\"path\": \"/f.txt\", \"rev\": \"0123456789abc\"}", 409,
         "{\"error_summary\": \"invalid_revision/.\", \"error\": {\".tag\": "
         "\"invalid_revision\"}}"},
        {"restore", "{\"path\": \"/Folder\", \"rev\": \"" + rev + "\"}", 409,
         "{\"error_summary\": \"path_write/conflict/folder/.\", \"error\": {\".tag\": "
         "\"path_write\", \"path_write\": {\".tag\": \"conflict\", \"conflict\": {\".tag\": "
         "\"folder\"}}}}"},
        {"restore", "{\"path\": \"/f.txt/g.txt\", \"rev\": \"" + rev + "\"}", 409,
         "{\"error_summary\": \"path_write/conflict/file_ancestor/.\", \"error\": {\".tag\": "
         "\"path_write\", \"path_write\": {\".tag\": \"conflict\", \"conflict\": {\".tag\": "
         "\"file_ancestor\"}}}}"},
        {"restore", "{\"path\": \"/New/Thumbs.db\", \"rev\": \"" + rev + "\"}", 409,
         "{\"error_summary\": \"path_write/disallowed_name/.\", \"error\": {\".tag\": "
         "\"path_write\", \"path_write\": {\".tag\": \"disallowed_name\"}}}"},
        {"restore", "{\"path\": \"/g.txt/\", \"rev\": \"" + rev + "\"}", 409,
         "{\"error_summary\": \"path_lookup/malformed_path/.\", \"error\": {\".tag\": "
         "\"path_lookup\", \"path_lookup\": {\".tag\": \"malformed_path\"}}}"},
        {"restore", "{\"path\": \"/g.txt\", \"rev\": \"nothex-rev\"}", 400,
         fn + "restore\": request body: rev: 'nothex-rev' did not match pattern '[0-9a-f]+'"},
        {"restore", "{\"path\": \"/g.txt\"}", 400,
         fn + "restore\": request body: missing required field 'rev'"},
    };
    // The cases share one account, and none of them may change it, since later ones still count on
    // /Folder, /f.txt and its rev.
    for (const auto &c : cases) {
        HttpAnswer a = call(std::string("/2/files/") + c.route, c.arg);
        EXPECT_EQ(a.status, c.status) << c.arg << " " << a.body;
        EXPECT_EQ(a.body, c.body) << c.arg;
    }
    // The refused restores made nothing.
    EXPECT_FALSE(m_emu->exists("/New"));
    EXPECT_EQ(m_emu->read_file("/f.txt"), "f");

    // A restore that does not fit: 100 bytes more where 50 are free.
    const std::string empty = jfield(upload("/empty.txt", "").body, "rev");
    upload("/f.txt", std::string(100, 'x'));
    wfemu::SpaceAllocation tight;
    // /f.txt now takes 100 bytes, which leaves 50 of the 150; a second copy of it needs 100.
    tight.allocated = 150;
    m_emu->set_allocation(tight);
    // The rev was written at /f.txt and is restored to /g.txt: a restore may name another path
    // than the revision's own.
    HttpAnswer a = restore("/g.txt", m_emu->metadata("/f.txt")->rev);
    EXPECT_EQ(summary_of(a.body), "path_write/insufficient_space/");
    EXPECT_FALSE(m_emu->exists("/g.txt"));
    // The same target takes the empty revision, 0 bytes where 50 are free, so the refusal above
    // was about size and not about the path.
    a = restore("/g.txt", empty);
    EXPECT_EQ(a.status, 200) << a.body;
}

// An upload on a second thread is held in its commit while this thread tries a restore of another
// file. The two paths differ, so the refusal shows that the lock covers the account and not just a
// file.
TEST_F(EmuRevisions, ARestoreCommitsUnderTheAccountsLock) {
    const std::string old = jfield(upload("/r.txt", "old").body, "rev");
    upload("/r.txt", "new");
    // Set after the two uploads that make the history, so that it applies to the commits from here
    // on.
    m_emu->set_commit(wfemu::CommitSettings{200, 0});
    // launch::async starts the upload at once on its own thread. The future has to be kept:
    // destroying it would wait for the upload to end, and the restore would then meet no lock.
    auto holder = std::async(std::launch::async, [this] { return upload("/other.txt", "x"); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A restore sent too early could take the lock itself, so the loop waits until the upload
    // counts as pending. The limit of 60 seconds keeps a failure from hanging the test.
    while (m_emu->commits_pending() != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    HttpAnswer a = restore("/r.txt", old);
    EXPECT_EQ(a.status, 429) << a.body;
    EXPECT_EQ(a.header("Retry-After"), "1");
    EXPECT_EQ(summary_of(a.body), "too_many_write_operations/");
    // get waits for the upload to finish, so its commit is over when the restore is tried again
    // below.
    EXPECT_EQ(holder.get().status, 200);
    EXPECT_EQ(m_emu->read_file("/r.txt"), "new");
    EXPECT_EQ(restore("/r.txt", old).status, 200);
    EXPECT_EQ(m_emu->read_file("/r.txt"), "old");
}

TEST_F(EmuRevisions, AnEarlierRevisionDownloadsByItsRevPath) {
    const HttpAnswer first = upload("/Docs/d.txt", "first bytes");
    const HttpAnswer second = upload("/Docs/d.txt", "second");
    // Takes a plain path or one of the form "rev:" followed by a rev; both travel in the same path
    // field.
    auto download = [this](const std::string &path, std::vector<std::string> headers = {}) {
        return content_call(content(), "/2/files/download", ca(), m_tokens.access_token,
                            "{\"path\": \"" + path + "\"}", "", headers);
    };
    // The revision the file had before: its bytes, described as list_revisions describes it.
    HttpAnswer a = download("rev:" + jfield(first.body, "rev"));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "first bytes");
    EXPECT_EQ(a.header("Dropbox-API-Result"), first.body);
    EXPECT_EQ(a.header("ETag"), "W/\"" + jfield(first.body, "rev") + "\"");
    // "first bytes" has 11 characters, so from offset 6 to the end come the 5 of "bytes", offsets
    // 6 to 10.
    a = download("rev:" + jfield(first.body, "rev"), {"Range: bytes=6-"});
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body, "bytes");
    EXPECT_EQ(a.header("Content-Range"), "bytes 6-10/11");
    // The current one is the file itself; a deleted file's revisions stay downloadable.
    a = download("rev:" + jfield(second.body, "rev"));
    EXPECT_EQ(a.body, "second");
    ASSERT_EQ(call("/2/files/delete_v2", "{\"path\": \"/Docs/d.txt\"}").status, 200);
    // Covers the older revision and also the one that was current when the file was deleted.
    for (const HttpAnswer *w : {&first, &second}) {
        a = download("rev:" + jfield(w->body, "rev"));
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.header("Dropbox-API-Result"), w->body);
    }
    EXPECT_EQ(download("/Docs/d.txt").status, 409);
    // A rev of valid form that no file has is answered like a path that is not found, not as a
    // malformed argument.
    a = download("rev:0123456789abcdef");
    EXPECT_EQ(a.body, "{\"error_summary\": \"path/not_found/.\", \"error\": {\".tag\": \"path\", "
                      "\"path\": {\".tag\": \"not_found\"}}}");
}

// Repeats the fixture with a budget of 10 bytes for the content of past revisions: one old
// revision of 8 bytes fits, two do not. The options start from the parent's, so its other settings
// stay in force. Deriving from it also gives the test the same helpers.
class EmuRevisionBudget : public EmuRevisions {
protected:
    wfemu::Options options() const override {
        wfemu::Options o = EmuRevisions::options();
        o.revision_bytes = 10;
        return o;
    }
};

TEST_F(EmuRevisionBudget, TheOldestContentIsForgottenPastTheBudget) {
    const std::string r1 = jfield(upload("/big.txt", "11111111").body, "rev");
    const std::string r2 = jfield(upload("/big.txt", "22222222").body, "rev");
    // 8 old bytes: kept.
    EXPECT_EQ(revs_of(revisions("/big.txt").body).size(), 2u);
    const std::string r3 = jfield(upload("/big.txt", "33333333").body, "rev");
    // 16 old bytes: the oldest goes, the current revision never does.
    EXPECT_EQ(revs_of(revisions("/big.txt").body), (std::vector<std::string>{r3, r2}));
    // The entry is gone together with its bytes: r1 is now treated as a rev that does not exist,
    // by restore as well as by download.
    EXPECT_EQ(summary_of(restore("/big.txt", r1).body), "invalid_revision/");
    EXPECT_EQ(summary_of(content_call(content(), "/2/files/download", ca(), m_tokens.access_token,
                                      "{\"path\": \"rev:" + r1 + "\"}", "")
                             .body),
              "path/not_found/")
        << "forgotten with its content";
    // r2 was within the budget, so its bytes can still be brought back as the current content.
    EXPECT_EQ(restore("/big.txt", r2).status, 200);
    EXPECT_EQ(m_emu->read_file("/big.txt"), "22222222");
}

} // namespace
} // namespace wftest
