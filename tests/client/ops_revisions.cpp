// The revisions of a file against the emulator: listing them (also of a
// deleted file), restoring one, downloading one as every download is
// verified, and the upload that saves a file back as the next revision of
// the one it was opened at.
#include "tests/client/ops_common.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::OpsTest;

// The emulator logs requests and arms faults under these paths, so the same constant both picks a
// route's requests out of the log and aims a fault at it.
const char kRevisions[] = "/2/files/list_revisions";
const char kRestore[] = "/2/files/restore";
const char kDownload[] = "/2/files/download";
const char kUpload[] = "/2/files/upload";

// Owned copies of an entry's fields, so that a test can compare them after the listing call has
// returned, without counting on the entry's pointers outliving the callback. The field order
// matters: SeenRevisions::fn fills this struct by position, and six neighbouring strings would
// swap without a compile error.
struct Revision {
    std::string rev, name, path, server_modified, client_modified, hash;
    double size;
    int tag;
};

// Collects what a listing delivers, in the order of delivery. A test passes its address as the
// callback's user pointer, so it has to outlive the call.
struct SeenRevisions {
    std::vector<Revision> all;
    static int fn(const dbx_entry *e, void *user) {
        // Building a std::string from a null pointer is undefined, so a field the entry lacks is
        // kept as an empty string.
        auto or_empty = [](const char *s) { return std::string(s ? s : ""); };
        static_cast<SeenRevisions *>(user)->all.push_back(
            {or_empty(e->rev), or_empty(e->name), or_empty(e->path_display),
             or_empty(e->server_modified), or_empty(e->client_modified), or_empty(e->content_hash),
             e->size, e->tag});
        // Zero lets the listing go on; a non-zero answer is how SeenEntries asks for a stop.
        return 0;
    }
    // The revs alone, in order of delivery, to hold against what write() returned.
    std::vector<std::string> revs() const {
        std::vector<std::string> out;
        for (const auto &r : all)
            out.push_back(r.rev);
        return out;
    }
};

// Adds to the signed-in client the records that revision calls fill. m_out, m_path, m_meta and
// m_resp are shared by the calls of a test, so what one call left there has to be checked before
// the next call is made.
class RevisionsTest : public OpsTest {
protected:
    // The revs of the file's writes, newest first.
    std::vector<std::string> write(const std::string &path, const std::vector<std::string> &all) {
        std::vector<std::string> revs;
        // Inserting at the front turns the order of writing into the order of a listing: writes of
        // "one", "second", "third!!" give revs[0] for "third!!" and revs[2] for "one". The fixed
        // time is the client_modified that the first test expects back.
        for (const auto &bytes : all)
            revs.insert(revs.begin(), m_emu->put_file(path, bytes, "2024-01-02T03:04:05Z")->rev);
        return revs;
    }
    // Takes the argument by value so that a test can write it in braces: path, by id (1) or by
    // path (0), limit, and the revision to list before. {"/p.txt", 0, 3, nullptr} is sent as mode
    // "path" with limit 3 and without before_rev. next_resp() releases the previous answer first.
    int revisions(dbx_revisions_arg arg, SeenRevisions *seen) {
        return dbx_list_revisions(m_ctx, &arg, SeenRevisions::fn, seen, &m_out, next_resp());
    }
    // Asks for a revision by its rev alone, without the remote path; the caller supplies the size
    // it expects and the local name. Keeping both means that a name already taken in the folder
    // yields a numbered one, so m_path, not the name passed in, tells where the bytes went.
    int download(const std::string &rev, double size, const std::string &name) {
        return dbx_download_revision(m_ctx, rev.c_str(), size, name.c_str(), m_tmp.path().c_str(),
                                     DBX_CONFLICT_KEEP_BOTH, nullptr, nullptr, m_path, &m_meta,
                                     next_resp());
    }

    // The totals and flags of the last listing: count, has_more, is_deleted and server_deleted.
    dbx_revisions m_out{};
    char m_path[DBX_LOCAL_PATH_SIZE] = "";
};

TEST_F(RevisionsTest, NewestFirstWithTimeSizeAndHash) {
    const auto revs = write("/Docs/a.txt", {"one", "second", "third!!"});
    SeenRevisions seen;
    ASSERT_EQ(revisions({"/Docs/a.txt", 0, 0, nullptr}, &seen), DBX_OK) << m_resp.message;
    EXPECT_EQ(seen.revs(), revs);
    ASSERT_EQ(seen.all.size(), 3u);
    // Sizes show the order independently of the revs: "third!!" has 7 bytes and comes first, "one"
    // has 3 and comes last.
    EXPECT_EQ(seen.all[0].size, 7);
    EXPECT_EQ(seen.all[2].size, 3);
    EXPECT_EQ(seen.all[2].hash, wfemu::content_hash("one"));
    for (const Revision &r : seen.all) {
        EXPECT_EQ(r.tag, DBX_TAG_FILE);
        EXPECT_EQ(r.name, "a.txt");
        EXPECT_EQ(r.path, "/Docs/a.txt");
        EXPECT_EQ(r.client_modified, "2024-01-02T03:04:05Z");
        // The test does not set this time, so its length is checked and not its value: a time
        // written like 2024-01-02T03:04:05Z has 20 characters.
        EXPECT_EQ(r.server_modified.size(), 20u) << r.server_modified;
    }
    EXPECT_EQ(m_out.count, 3);
    EXPECT_EQ(m_out.has_more, 0);
    EXPECT_EQ(m_out.is_deleted, 0);
    EXPECT_STREQ(m_out.server_deleted, "");
    // After a success the record's status is 0, not the HTTP status of the answer.
    EXPECT_EQ(m_resp.status, 0);
    // A limit of 0 stands for the default and goes out as 10; a null before_rev leaves the field
    // out of the request.
    EXPECT_EQ(args(kRevisions),
              std::vector<std::string>{R"({"path":"/Docs/a.txt","mode":"path","limit":10})"});
}

// Five writes in pages of three: the first page holds revs[0] to revs[2] and says there is more,
// the second holds revs[3] and revs[4] and ends the list.
TEST_F(RevisionsTest, PagesByBeforeRevAndFollowsTheFileById) {
    const auto revs = write("/p.txt", {"a", "bb", "ccc", "dddd", "eeeee"});
    SeenRevisions first, second;
    ASSERT_EQ(revisions({"/p.txt", 0, 3, nullptr}, &first), DBX_OK);
    EXPECT_EQ(first.revs(), (std::vector<std::string>(revs.begin(), revs.begin() + 3)));
    EXPECT_EQ(m_out.has_more, 1);
    // The named revision is not repeated: asking before revs[2] starts the page at revs[3]. The
    // string behind c_str() is a temporary that lives until the comparison is evaluated, which
    // covers the call.
    ASSERT_EQ(revisions({"/p.txt", 0, 3, first.revs().back().c_str()}, &second), DBX_OK);
    EXPECT_EQ(second.revs(), (std::vector<std::string>(revs.begin() + 3, revs.end())));
    EXPECT_EQ(m_out.has_more, 0);

    // By id, after a move: the whole history, from the new path or the id.
    const wfemu::Metadata f = *m_emu->metadata("/p.txt");
    dbx_meta moved;
    ASSERT_EQ(dbx_relocate(m_ctx, 0, "/p.txt", "/Sub/q.txt", 0, &moved, next_resp()), DBX_OK);
    // In id mode the path and the id lead to the same five revisions, so the move neither cut the
    // history nor added a revision to it. 100 is the largest limit accepted; 101 is refused below.
    for (const std::string &path : {std::string("/Sub/q.txt"), f.id}) {
        SeenRevisions by_id;
        ASSERT_EQ(revisions({path.c_str(), 1, 100, nullptr}, &by_id), DBX_OK) << path;
        EXPECT_EQ(by_id.revs(), revs) << path;
    }
    SeenRevisions at_path;
    ASSERT_EQ(revisions({"/Sub/q.txt", 0, 0, nullptr}, &at_path), DBX_OK);
    // In path mode the new path knows just the newest revision, since the four older ones were
    // written at the old path.
    EXPECT_EQ(at_path.revs(), std::vector<std::string>{revs[0]});
    const std::vector<std::string> sent = args(kRevisions);
    // The requests are in call order: sent[0] is the first page, sent[1] the second, sent[2] the
    // listing by id from the new path.
    EXPECT_EQ(sent[1], R"({"path":"/p.txt","mode":"path","limit":3,"before_rev":")" +
                           first.revs().back() + R"("})");
    EXPECT_EQ(sent[2], R"({"path":"/Sub/q.txt","mode":"id","limit":100})");

    // What the service would refuse is not sent.
    m_emu->clear_log();
    SeenRevisions none;
    // The limit of 0 is fine by itself, as the listings above show; what is refused here is
    // before_rev together with id mode. The next two calls break one rule each: a limit above 100
    // and an empty path.
    EXPECT_EQ(revisions({"/Sub/q.txt", 1, 0, revs[1].c_str()}, &none), DBX_ERR_INTERNAL);
    EXPECT_EQ(revisions({"/Sub/q.txt", 0, 101, nullptr}, &none), DBX_ERR_INTERNAL);
    EXPECT_EQ(revisions({"", 0, 0, nullptr}, &none), DBX_ERR_INTERNAL);
    EXPECT_TRUE(m_emu->log_for(kRevisions).empty());
}

TEST_F(RevisionsTest, ADeletedFileKeepsItsRevisionsAndComesBackByRestore) {
    const auto revs = write("/Notes/n.txt", {"first", "second"});
    const std::string id = m_emu->metadata("/Notes/n.txt")->id;
    // The delete names the newest revision, revs[0], as the one it expects to remove.
    ASSERT_EQ(dbx_delete_file(m_ctx, "/Notes/n.txt", revs[0].c_str(), next_resp()), DBX_OK);
    SeenRevisions seen;
    ASSERT_EQ(revisions({"/Notes/n.txt", 0, 0, nullptr}, &seen), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_out.is_deleted, 1);
    EXPECT_EQ(strlen(m_out.server_deleted), 20u) << m_out.server_deleted;
    // The deletion shows in is_deleted and server_deleted, not as a further revision.
    EXPECT_EQ(seen.revs(), revs);

    // The file's last revision brings it back, with its id.
    ASSERT_EQ(dbx_restore(m_ctx, "/Notes/n.txt", seen.revs().front().c_str(), &m_meta, next_resp()),
              DBX_OK)
        << m_resp.message;
    EXPECT_EQ(m_meta.tag, DBX_TAG_FILE);
    EXPECT_STREQ(m_meta.path_display, "/Notes/n.txt");
    EXPECT_EQ(m_meta.id, id);
    EXPECT_STRNE(m_meta.rev, revs[0].c_str()) << "a restore writes a new revision";
    EXPECT_EQ(m_emu->read_file("/Notes/n.txt"), "second");
    // An earlier one replaces the file's content.
    ASSERT_EQ(dbx_restore(m_ctx, "/Notes/n.txt", revs[1].c_str(), &m_meta, next_resp()), DBX_OK);
    EXPECT_EQ(m_emu->read_file("/Notes/n.txt"), "first");
    // back() is the second restore, the one of "first"; revs[1] is the older write because write()
    // returns the newest first.
    EXPECT_EQ(args(kRestore).back(), R"({"path":"/Notes/n.txt","rev":")" + revs[1] + R"("})");
    SeenRevisions after;
    ASSERT_EQ(revisions({"/Notes/n.txt", 0, 0, nullptr}, &after), DBX_OK);
    EXPECT_EQ(m_out.is_deleted, 0);
    // Two writes and two restores make four: a restore adds a revision and the deletion adds none.
    EXPECT_EQ(after.all.size(), 4u);
}

TEST_F(RevisionsTest, RefusalsOfTheService) {
    m_emu->put_folder("/Folder");
    const std::string rev = write("/f.txt", {"f"})[0];
    // The call is a std::function so that listings, restores and a download can share one table;
    // the loop runs it and then reads the outcome from m_resp.
    struct Case {
        const char *label;
        std::function<int()> call;
        int code;
        const char *tags;
    };
    // Declared before the table because its lambdas hold a reference to it and run later, in the
    // loop.
    SeenRevisions seen;
    const Case cases[] = {
        {"never there",
         [&] {
             return revisions({"/none.txt", 0, 0, nullptr}, &seen);
         },
         DBX_ERR_CONFLICT, "path/not_found"},
        {"a folder",
         [&] {
             return revisions({"/Folder", 0, 0, nullptr}, &seen);
         },
         DBX_ERR_CONFLICT, "path/not_file"},
        {"an unknown before_rev",
         [&] {
             // A rev that no write returned; the restore and download cases below use the same
             // one.
             return revisions({"/f.txt", 0, 0, "0123456789abc"}, &seen);
         },
         DBX_ERR_CONFLICT, "invalid_before_rev"},
        {"restore an unknown revision",
         [&] { return dbx_restore(m_ctx, "/f.txt", "0123456789abc", &m_meta, next_resp()); },
         DBX_ERR_CONFLICT, "invalid_revision"},
        {"restore onto a folder",
         [&] { return dbx_restore(m_ctx, "/Folder", rev.c_str(), &m_meta, next_resp()); },
         DBX_ERR_CONFLICT, "path_write/conflict/folder"},
        {"download a revision never kept", [&] { return download("0123456789abc", 1, "f.txt"); },
         DBX_ERR_CONFLICT, "path/not_found"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.label << ": " << m_resp.message;
        EXPECT_STREQ(m_resp.error_tags, c.tags) << c.label;
    }
    // This reads the answer left by the last case of the table, path/not_found, so a case added
    // after that one would change what is tested here.
    EXPECT_EQ(dbx_is_not_found(&m_resp), 1);
    // No id for a restore, no empty revision: nothing is sent.
    m_emu->clear_log();
    EXPECT_EQ(dbx_restore(m_ctx, m_emu->metadata("/f.txt")->id.c_str(), rev.c_str(), &m_meta,
                          next_resp()),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_restore(m_ctx, "/f.txt", "", &m_meta, next_resp()), DBX_ERR_INTERNAL);
    // The revision is a real one here; it is the local file name that is empty.
    EXPECT_EQ(download(rev, 1, ""), DBX_ERR_INTERNAL);
    EXPECT_TRUE(m_emu->log().empty());
}

// Each case meets one fault, waits once and succeeds on the second request. The wait is 1 after a
// server error or a lost answer, and the number given by the service after a rate limit, 4 in the
// second case.
TEST_F(RevisionsTest, LostAnswersAndBusyServersAreSentAgain) {
    const auto revs = write("/r.txt", {"old", "new"});
    struct Case {
        const char *label;
        const char *route;
        Fault fault;
        std::vector<double> waits;
    };
    const Case cases[] = {
        {"list: server error", kRevisions, Fault::http_status(kRevisions, 500), {1}},
        {"list: rate limit", kRevisions, Fault::rate_limit(kRevisions, 4), {4}},
        {"list: answer lost", kRevisions, Fault::make(kRevisions, FaultAction::drop_response), {1}},
        {"restore: restored, answer lost",
         kRestore,
         Fault::make(kRestore, FaultAction::drop_response),
         {1}},
        {"restore: the account's lock is busy",
         kRestore,
         Fault::rate_limit(kRestore, 1, true),
         {1}},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        // Puts "new" back as the current content. Without it the second restore case would start
        // from the "old" that the first one left, and would pass even if its own restore did
        // nothing. It also adds a revision, so the expected list is taken afresh below.
        m_emu->put_file("/r.txt", "new");
        SeenRevisions before;
        ASSERT_EQ(revisions({"/r.txt", 0, 0, nullptr}, &before), DBX_OK);
        // Has to come after the listing above: that one would otherwise meet the fault itself, and
        // its request would count among the two expected below.
        arm(c.fault);
        int rc;
        // Compared as strings, since == on a const char pointer and an array would compare
        // addresses.
        if (std::string(c.route) == kRevisions) {
            SeenRevisions seen;
            rc = revisions({"/r.txt", 0, 0, nullptr}, &seen);
            EXPECT_EQ(seen.revs(), before.revs()) << c.label; // each once, from one answer
        } else {
            rc = dbx_restore(m_ctx, "/r.txt", revs[1].c_str(), &m_meta, next_resp());
            // When the answer is lost the restore has already been carried out, and the second
            // request does it again. Restoring the same revision twice leaves the same content, so
            // sending it again does no harm.
            EXPECT_EQ(m_emu->read_file("/r.txt"), "old") << c.label;
            EXPECT_EQ(m_meta.content_hash, wfemu::content_hash("old")) << c.label;
        }
        EXPECT_EQ(rc, DBX_OK) << c.label << ": " << m_resp.message;
        EXPECT_EQ(m_emu->log_for(c.route).size(), 2u) << c.label;
        EXPECT_EQ(armed_waits(), c.waits) << c.label;
    }
}

TEST_F(RevisionsTest, MalformedListingsAreRefused) {
    write("/m.txt", {"m"});
    struct Case {
        const char *label;
        Fault fault;
        int delivered;
    };
    // The value is raw JSON put in place of the field's own, so a string has to bring its quotes:
    // "-1" becomes a number, while the name below is passed with quotes inside.
    auto set = [](const char *field, const char *value) {
        Fault f = Fault::make(kRevisions, FaultAction::set_field);
        f.field = field;
        f.value = value;
        return f;
    };
    Fault no_rev = Fault::make(kRevisions, FaultAction::remove_field);
    no_rev.field = "rev";
    const Case cases[] = {
        {"no rev", no_rev, 0},
        {"a negative size", set("size", "-1"), 0},
        {"a name with an escaped zero", set("name", "\"m\\u0000.txt\""), 0},
        {"no entries", wfcore::respond(kRevisions, 200, R"({"is_deleted": false})"), 0},
        {"not JSON", wfcore::respond(kRevisions, 200, "<html>"), 0},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->add_fault(c.fault);
        SeenRevisions seen;
        EXPECT_EQ(revisions({"/m.txt", 0, 0, nullptr}, &seen), DBX_ERR_BAD_RESPONSE) << c.label;
        EXPECT_EQ(int(seen.all.size()), c.delivered) << c.label;
        // The answer's text is released on this failure too, not left for the caller.
        EXPECT_EQ(m_resp.body, nullptr) << c.label;
    }
}

TEST_F(RevisionsTest, AnEarlierRevisionDownloadsVerified) {
    const std::string old_bytes = wftest::pattern(300000, 7);
    // Newest first: revs[0] is "now" with 3 bytes, revs[1] the 300000 bytes of old_bytes.
    const auto revs = write("/Docs/v.bin", {old_bytes, "now"});
    ASSERT_EQ(download(revs[1], double(old_bytes.size()), "v.bin"), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_path, m_tmp.file("v.bin"));
    EXPECT_EQ(m_tmp.read("v.bin"), old_bytes);
    EXPECT_EQ(m_meta.rev, revs[1]);
    EXPECT_EQ(m_meta.content_hash, wfemu::content_hash(old_bytes));
    auto calls = m_emu->log_for(kDownload);
    ASSERT_EQ(calls.size(), 1u); // no lookup first
    // The path sent is "rev:" followed by the revision, so the request does not depend on where
    // the file is now, or whether it still exists.
    EXPECT_EQ(calls[0].arg, R"({"path":"rev:)" + revs[1] + R"("})");
    EXPECT_TRUE(m_emu->log_for("/2/files/get_metadata").empty());

    // Faults: a broken body resumes; a corrupt one, a wrong size or another
    // revision keeps nothing.
    struct Case {
        const char *label;
        std::function<void()> fault;
        int code;
        size_t requests;
    };
    // Wraps a fault in a function that adds it later, holding its own copy. The loop clears the
    // faults before each case, so one added while the table is built would be lost.
    auto add = [this](Fault f) { return [this, f] { m_emu->add_fault(f); }; };
    // The first answer breaks off after 100000 of 300000 bytes; a second request brings the rest,
    // hence two requests for this case.
    Fault cut = Fault::make(kDownload, FaultAction::drop_after_bytes);
    cut.bytes = 100000;
    // The length stays right and one byte is wrong, so the size cannot reveal it and the content
    // hash has to. It is reported after one request, not tried again.
    Fault flip = Fault::make(kDownload, FaultAction::corrupt_byte);
    flip.offset = 5;
    // The bytes are those of revs[1], but the answer's metadata claims revs[0]; the download has
    // to compare the rev it got with the one it asked for.
    Fault other = Fault::make(kDownload, FaultAction::set_field);
    other.field = "rev";
    other.value = "\"" + revs[0] + "\"";
    const Case cases[] = {
        {"cut off midway", add(cut), DBX_OK, 2},
        {"a byte flipped", add(flip), DBX_ERR_HASH_MISMATCH, 1},
        {"another revision answered", add(other), DBX_ERR_CONFLICT, 1},
        {"server error first", add(Fault::http_status(kDownload, 500)), DBX_OK, 2},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        // Empties the folder of the previous download. A v.bin left there would send the next one
        // to "v (1).bin", and the check of the names below would fail.
        for (const std::string &n : FilesTest::names_in(m_tmp.path()))
            ASSERT_EQ(unlink(m_tmp.file(n).c_str()), 0);
        // New connections, for the reason given at arm(): on a reused one libcurl may repeat a
        // request by itself and upset the count.
        fresh_context();
        c.fault();
        EXPECT_EQ(download(revs[1], double(old_bytes.size()), "v.bin"), c.code)
            << c.label << ": " << m_resp.message;
        EXPECT_EQ(m_emu->log_for(kDownload).size(), c.requests) << c.label;
        // A failed download leaves the folder empty: neither the file nor a partial one under
        // another name.
        EXPECT_EQ(FilesTest::names_in(m_tmp.path()),
                  c.code == DBX_OK ? std::vector<std::string>{"v.bin"} : std::vector<std::string>{})
            << c.label;
        if (c.code == DBX_OK) {
            EXPECT_EQ(m_tmp.read("v.bin"), old_bytes) << c.label;
        }
    }

    // A deleted file's revision, into a folder that has the name taken.
    ASSERT_TRUE(m_emu->remove("/Docs/v.bin"));
    // The name is taken because the last case of the table succeeded and left its v.bin behind; a
    // failing case placed last would break this check.
    ASSERT_EQ(download(revs[0], 3, "v.bin"), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_path, m_tmp.file("v (1).bin"));
    EXPECT_EQ(m_tmp.read("v (1).bin"), "now");
}

// Saving a file back: the upload names the revision it was opened at.
class SaveBackTest : public RevisionsTest {
protected:
    // Uploads in update mode with rev as the revision the edit is based on. The options borrow the
    // string's pointer, which is valid for the length of the call.
    int save_back(const std::string &local, const std::string &remote, const std::string &rev) {
        const dbx_upload_opts opts{DBX_CONFLICT_UPDATE, rev.c_str()};
        return dbx_upload_file_opts(m_ctx, local.c_str(), remote.c_str(), &opts, nullptr, nullptr,
                                    &m_meta, next_resp());
    }
    // Writes the edited text to a local file whose modification time is fixed, so that the upload
    // request can be compared as a whole: 1700000000 is 2023-11-14T22:13:20Z, sent as
    // client_modified. UTIME_OMIT leaves the access time as it is. A later call writes the same
    // edit.txt again.
    std::string edited(const std::string &bytes) {
        const std::string local = m_tmp.write("edit.txt", bytes);
        struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
        return local;
    }
};

TEST_F(SaveBackTest, ReplacesTheRevisionItWasOpenedAt) {
    const wfemu::Metadata opened = *m_emu->put_file("/Docs/report.txt", "draft");
    ASSERT_EQ(save_back(edited("edited once"), "/Docs/report.txt", opened.rev), DBX_OK)
        << m_resp.message;
    EXPECT_EQ(m_emu->read_file("/Docs/report.txt"), "edited once");
    // The same path and id show that the save landed on the opened file and not on a copy beside
    // it.
    EXPECT_EQ(m_meta.path_lower, opened.path_lower);
    EXPECT_EQ(m_meta.id, opened.id);
    const std::string saved = m_meta.rev;
    EXPECT_NE(saved, opened.rev);
    // The next save names the revision the last one made.
    ASSERT_EQ(save_back(edited("edited twice"), "/Docs/report.txt", saved), DBX_OK);
    EXPECT_EQ(m_emu->read_file("/Docs/report.txt"), "edited twice");
    EXPECT_EQ(args(kUpload),
              (std::vector<std::string>{
                  R"({"path":"/Docs/report.txt","mode":{".tag":"update","update":")" + opened.rev +
                      R"("},"autorename":true,"client_modified":"2023-11-14T22:13:20Z"})",
                  R"({"path":"/Docs/report.txt","mode":{".tag":"update","update":")" + saved +
                      R"("},"autorename":true,"client_modified":"2023-11-14T22:13:20Z"})"}));
    // One item in the folder: neither save left a conflicted copy.
    EXPECT_EQ(m_emu->list("/Docs").size(), 1u);
}

TEST_F(SaveBackTest, AChangeMadeMeanwhileIsKeptBesideAConflictedCopy) {
    const wfemu::Metadata opened = *m_emu->put_file("/Docs/report.txt", "draft");
    // This write makes opened.rev outdated, which turns the save below into a conflict. The call
    // still succeeds, since the service stores the bytes under another name.
    m_emu->put_file("/Docs/report.txt", "theirs");
    ASSERT_EQ(save_back(edited("mine"), "/Docs/report.txt", opened.rev), DBX_OK) << m_resp.message;
    // The copy's name is the service's, read from the answer.
    EXPECT_STREQ(m_meta.name, "report (conflicted copy).txt");
    EXPECT_STREQ(m_meta.path_display, "/Docs/report (conflicted copy).txt");
    // A path that differs from the opened one is how a caller can tell that its save became a
    // copy.
    EXPECT_STRNE(m_meta.path_lower, opened.path_lower.c_str());
    EXPECT_EQ(m_emu->read_file("/Docs/report.txt"), "theirs");
    EXPECT_EQ(m_emu->read_file("/Docs/report (conflicted copy).txt"), "mine");

    // Above the single-request size the session's finish carries the same mode.
    const std::string big = wftest::pattern(wftest::MiB16 + 1, 3);
    m_emu->clear_log();
    ASSERT_EQ(save_back(edited(big), "/Docs/report.txt", opened.rev), DBX_OK) << m_resp.message;
    // The first conflicted copy still holds its name, so this one gets a number.
    EXPECT_STREQ(m_meta.name, "report (conflicted copy 1).txt");
    EXPECT_EQ(m_emu->read_file("/Docs/report (conflicted copy 1).txt"), big);
    auto finish = m_emu->log_for(wftest::kFinish);
    ASSERT_EQ(finish.size(), 1u);
    // Matches the commit part alone; the rest of the finish argument is not compared.
    EXPECT_NE(finish[0].arg.find(R"("commit":{"path":"/Docs/report.txt","mode":{".tag":"update",)"
                                 R"("update":")" +
                                 opened.rev + R"("},"autorename":true)"),
              std::string::npos)
        << finish[0].arg;
    // No lookup and no space check before an update's session: the service decides.
    EXPECT_TRUE(m_emu->log_for("/2/files/get_metadata").empty());
    EXPECT_TRUE(m_emu->log_for("/2/users/get_space_usage").empty());

    // A file deleted meanwhile is written anew at its path.
    ASSERT_TRUE(m_emu->remove("/Docs/report.txt"));
    ASSERT_EQ(save_back(edited("mine again"), "/Docs/report.txt", opened.rev), DBX_OK);
    // The old path and no conflicted name, though the revision named is outdated: with the file
    // gone there is nothing to conflict with.
    EXPECT_STREQ(m_meta.path_lower, opened.path_lower.c_str());
    EXPECT_EQ(m_emu->read_file("/Docs/report.txt"), "mine again");
}

TEST_F(SaveBackTest, AnUpdateNeedsItsRevision) {
    const std::string local = edited("x");
    EXPECT_EQ(save_back(local, "/x.txt", ""), DBX_ERR_INTERNAL);
    // This call has no parameter for a revision, so update mode cannot be used through it; the one
    // after it passes no options at all.
    EXPECT_EQ(dbx_upload_file(m_ctx, local.c_str(), "/x.txt", DBX_CONFLICT_UPDATE, nullptr, nullptr,
                              &m_meta, next_resp()),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_upload_file_opts(m_ctx, local.c_str(), "/x.txt", nullptr, nullptr, nullptr,
                                   &m_meta, next_resp()),
              DBX_ERR_INTERNAL);
    char out_path[DBX_LOCAL_PATH_SIZE];
    // The file exists, so the refusal below comes from the mode and not from a missing file.
    m_emu->put_file("/x.txt", "x");
    EXPECT_EQ(dbx_download_file(m_ctx, "/x.txt", m_tmp.path().c_str(), DBX_CONFLICT_UPDATE, nullptr,
                                nullptr, out_path, &m_meta, next_resp()),
              DBX_ERR_INTERNAL)
        << "an upload's mode only";
    // The whole log is checked, not one route: the refusals come before any request, a lookup
    // included.
    EXPECT_TRUE(m_emu->log().empty());
}

} // namespace
