// The emulator's move and copy (one item and batches) and folder deletes, over real HTTPS.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <cjson/cJSON.h>

namespace wftest {
namespace {

// The entries of a listing page as ".tag name" strings, and its cursor.
std::vector<std::string> entries_of(const std::string &body, std::string *cursor = nullptr) {
    // The parsed tree belongs to this function, and the strings taken from it are copied into out
    // and *cursor before cJSON_Delete frees them. A body with no "entries", such as an error
    // answer, gives an empty list rather than a failure, so tests pass the raw body to the
    // assertion as its message. An entry must carry both .tag and path_display as strings.
    std::vector<std::string> out;
    cJSON *j = cJSON_Parse(body.c_str());
    const cJSON *e;
    cJSON_ArrayForEach(e, cJSON_GetObjectItem(j, "entries")) {
        // A deleted file at /P/Q/r.txt becomes "deleted /P/Q/r.txt", so one comparison covers both
        // the kind and the stored casing.
        out.push_back(std::string(cJSON_GetObjectItem(e, ".tag")->valuestring) + " " +
                      cJSON_GetObjectItem(e, "path_display")->valuestring);
    }
    // A cursor that is missing or not a string is handed back as an empty string, which overwrites
    // whatever the caller had there.
    if (cursor)
        *cursor = cJSON_IsString(cJSON_GetObjectItem(j, "cursor"))
                      ? cJSON_GetObjectItem(j, "cursor")->valuestring
                      : "";
    cJSON_Delete(j);
    return out;
}

// The tests reach the emulator from two sides: m_emu seeds and inspects the stored tree directly,
// while call and relocate go through the HTTPS routes with the fixture's access token. A change
// made on one side is visible on the other at once, so a test can check what a refused request
// left behind.
class EmuRelocate : public EmulatorTest {
protected:
    // One dot after every summary, so that whole bodies can be compared.
    wfemu::Options options() const override {
        // With one dot, a refusal reads "too_many_files/." in the body. Tests that go through
        // summary_of still compare without the dot, as in "path_lookup/not_found/".
        wfemu::Options o;
        o.summary_dots = 1;
        return o;
    }
    HttpAnswer call(const std::string &route, const std::string &json) {
        return rpc(api(), route, ca(), m_tokens.access_token, json);
    }
    // The extra text is pasted in after to_path and before the closing brace, so it has to start
    // with a comma, as in ", \"autorename\": true". The paths are not escaped either: a quote or
    // backslash in one would change the JSON.
    HttpAnswer relocate(const char *route, const std::string &from, const std::string &to,
                        const std::string &extra = "") {
        return call(route,
                    "{\"from_path\": \"" + from + "\", \"to_path\": \"" + to + "\"" + extra + "}");
    }
};

// The cases run one after another against the same tree, so they depend on the refusals having no
// effect: if one of them moved /Docs/a.txt, the later ones would answer from_lookup/not_found
// instead.
TEST_F(EmuRelocate, RefusalsAnswerTheRelocationErrorUnionAndChangeNothing) {
    m_emu->put_file("/Docs/a.txt", "a");
    m_emu->put_file("/Docs/b.txt", "b");
    m_emu->put_file("/Docs/Sub/c.txt", "c");
    m_emu->put_file("/f.txt", "f");
    m_emu->put_folder("/Empty");
    // This prefix leaves three objects open. The cases that use it append the kind of conflict and
    // four braces: three for these objects and one for the whole answer.
    const std::string to_conflict = "{\".tag\": \"to\", \"to\": {\".tag\": \"conflict\", "
                                    "\"conflict\": {\".tag\": \"";
    // Lookups ignore case, so /docs/A.TXT finds its source, /empty collides with the folder
    // /Empty, and /F.txt/a.txt has the file /f.txt as its parent. A trailing slash is malformed on
    // either side, but is reported under from_lookup for the source and under to for the target.
    // The last case gives the same string twice, which is answered as duplicated paths and not as
    // a conflict with the file itself.
    struct Case {
        const char *route;
        std::string from, to, body;
    } cases[] = {
        {"/2/files/move_v2", "/Docs/none.txt", "/x.txt",
         "{\"error_summary\": \"from_lookup/not_found/.\", \"error\": {\".tag\": \"from_lookup\", "
         "\"from_lookup\": {\".tag\": \"not_found\"}}}"},
        {"/2/files/copy_v2", "/Docs/", "/x.txt",
         "{\"error_summary\": \"from_lookup/malformed_path/.\", \"error\": {\".tag\": "
         "\"from_lookup\", \"from_lookup\": {\".tag\": \"malformed_path\"}}}"},
        {"/2/files/move_v2", "/docs/A.TXT", "/Docs/b.txt",
         "{\"error_summary\": \"to/conflict/file/.\", \"error\": " + to_conflict + "file\"}}}}"},
        {"/2/files/copy_v2", "/Docs", "/empty",
         "{\"error_summary\": \"to/conflict/folder/.\", \"error\": " + to_conflict +
             "folder\"}}}}"},
        {"/2/files/move_v2", "/Docs/a.txt", "/F.txt/a.txt",
         "{\"error_summary\": \"to/conflict/file_ancestor/.\", \"error\": " + to_conflict +
             "file_ancestor\"}}}}"},
        {"/2/files/move_v2", "/Docs/a.txt", "/New/",
         "{\"error_summary\": \"to/malformed_path/.\", \"error\": {\".tag\": \"to\", \"to\": "
         "{\".tag\": \"malformed_path\"}}}"},
        {"/2/files/copy_v2", "/Docs/a.txt", "/New/desktop.ini",
         "{\"error_summary\": \"to/disallowed_name/.\", \"error\": {\".tag\": \"to\", \"to\": "
         "{\".tag\": \"disallowed_name\"}}}"},
        {"/2/files/move_v2", "/Docs", "/docs/Sub/Docs",
         "{\"error_summary\": \"cant_move_folder_into_itself/.\", \"error\": {\".tag\": "
         "\"cant_move_folder_into_itself\"}}"},
        {"/2/files/copy_v2", "/Docs", "/Docs/Sub/New/Docs",
         "{\"error_summary\": \"cant_move_folder_into_itself/.\", \"error\": {\".tag\": "
         "\"cant_move_folder_into_itself\"}}"},
        {"/2/files/move_v2", "/Docs/a.txt", "/Docs/a.txt",
         "{\"error_summary\": \"duplicated_or_nested_paths/.\", \"error\": {\".tag\": "
         "\"duplicated_or_nested_paths\"}}"},
    };
    // Whole bodies are compared, so the spacing and the order of the keys are part of what is
    // checked, along with the tags.
    for (const auto &c : cases) {
        HttpAnswer a = relocate(c.route, c.from, c.to);
        EXPECT_EQ(a.status, 409) << c.route << " " << c.from << " -> " << c.to;
        EXPECT_EQ(a.header("Content-Type"), "application/json");
        EXPECT_EQ(a.body, c.body) << c.from << " -> " << c.to;
    }
    // Arguments that do not pass the route's checks are 400 texts.
    const std::string pre = "Error in call to API function \"files/move_v2\": request body: ";
    // Without its leading slash, "Docs/a.txt" is neither a path, an ns: form nor an id: form, so
    // the argument check answers with plain text before a lookup can produce a 409.
    HttpAnswer a = relocate("/2/files/move_v2", "Docs/a.txt", "/x");
    EXPECT_EQ(a.body, pre + "from_path: 'Docs/a.txt' did not match pattern "
                            "'(/(.|[\\r\\n])*)|(ns:[0-9]+(/.*)?)|(id:.*)'");
    a = relocate("/2/files/move_v2", "/Docs/a.txt", "");
    EXPECT_EQ(a.status, 400);
    // The unknown field is refused by name even though both paths would be acceptable.
    a = relocate("/2/files/move_v2", "/Docs/a.txt", "/x", ", \"mute\": true");
    EXPECT_EQ(a.body, pre + "unknown field 'mute'");
    // Every flag of the route is accepted.
    a = relocate("/2/files/move_v2", "/Docs/b.txt", "/b.txt",
                 ", \"allow_shared_folder\": false, \"autorename\": false, "
                 "\"allow_ownership_transfer\": false");
    // This move does go through and takes /Docs/b.txt away, so it has to come after the cases
    // above that need that file as a target.
    EXPECT_EQ(a.status, 200) << a.body;
    // No refusal made a folder or moved anything.
    EXPECT_FALSE(m_emu->exists("/New"));
    // The file was the source of several refused moves, and /Docs/Sub/c.txt lies in the folder
    // that was to be moved into itself. Both must still be in their old places.
    EXPECT_TRUE(m_emu->exists("/Docs/a.txt"));
    EXPECT_TRUE(m_emu->exists("/Docs/Sub/c.txt"));
}

// The cursor is taken before the move, so continuing from it afterwards shows the move as changes
// to the old place. The metadata in q and r is also from before the move and serves as the
// reference for ids and revs.
TEST_F(EmuRelocate, MovingAFolderKeepsIdsAndLeavesDeletedEntriesBehind) {
    auto q = m_emu->put_folder("/P/Q");
    auto r = m_emu->put_file("/P/Q/r.txt", "r");
    HttpAnswer a = call("/2/files/list_folder", "{\"path\": \"/P\", \"recursive\": true}");
    std::string cursor;
    // The entries themselves are not needed here. The listing was recursive, which is why its
    // cursor later reports r.txt as well as its folder Q.
    entries_of(a.body, &cursor);
    // The source is spelled in lower case and neither /Z nor /Z/Y exists yet, so this one request
    // covers the case-blind lookup and the making of parents. The name Q2 comes from to_path.
    a = relocate("/2/files/move_v2", "/p/q", "/Z/Y/Q2");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"metadata\": {\".tag\": \"folder\", \"name\": \"Q2\", \"path_lower\": "
                      "\"/z/y/q2\", \"path_display\": \"/Z/Y/Q2\", \"id\": \"" +
                          q->id + "\"}}");
    // The missing parents were made; the content came along with its ids.
    EXPECT_TRUE(m_emu->exists("/Z/Y"));
    auto moved = m_emu->metadata("/z/y/q2/R.TXT");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, r->id);
    // A move keeps the rev as well as the id. A copy gives new values for both, as the next test
    // shows.
    EXPECT_EQ(moved->rev, r->rev);
    EXPECT_FALSE(m_emu->exists("/P/Q"));
    // Later listings of the old place report the items as deleted.
    a = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}");
    auto changes = entries_of(a.body);
    // The order of the changes is left open here, so the two entries are searched for one by one.
    EXPECT_NE(std::find(changes.begin(), changes.end(), "deleted /P/Q"), changes.end()) << a.body;
    EXPECT_NE(std::find(changes.begin(), changes.end(), "deleted /P/Q/r.txt"), changes.end());
    a = call("/2/files/list_folder", "{\"path\": \"/P\", \"include_deleted\": true}");
    EXPECT_EQ(entries_of(a.body), std::vector<std::string>{"deleted /P/Q"}) << a.body;
}

// Only /Src and the file are put in place explicitly; /Src/In comes into being as the file's
// parent. The fixed client time makes it possible to tell a value carried over by the copy from
// one set at the time of copying.
TEST_F(EmuRelocate, CopyingAFolderCarriesItsContentUnderNewIds) {
    auto top = m_emu->put_folder("/Src");
    auto f = m_emu->put_file("/Src/In/f.bin", std::string(3000, 'z'), "2020-01-02T03:04:05Z");
    HttpAnswer a = relocate("/2/files/copy_v2", "/Src", "/Dst");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(jfield(a.body, "metadata", ".tag"), "folder");
    EXPECT_NE(jfield(a.body, "metadata", "id"), top->id);
    auto c = m_emu->metadata("/Dst/In/f.bin");
    ASSERT_TRUE(c);
    EXPECT_NE(c->id, f->id);
    EXPECT_NE(c->rev, f->rev);
    // Folders inside the copied tree get ids of their own too, not just the top folder and the
    // files. /Dst/In can be dereferenced here because a file below it was found above.
    EXPECT_NE(m_emu->metadata("/Dst/In")->id, m_emu->metadata("/Src/In")->id);
    // The content hash and the client time describe the content, so they stay equal while id and
    // rev differ.
    EXPECT_EQ(c->content_hash, f->content_hash);
    EXPECT_EQ(c->client_modified, "2020-01-02T03:04:05Z");
    EXPECT_EQ(m_emu->read_file("/Dst/In/f.bin"), m_emu->read_file("/Src/In/f.bin"));
    EXPECT_TRUE(m_emu->exists("/Src/In/f.bin"));
    // A file copy answers the whole file entry.
    a = relocate("/2/files/copy_v2", "/Src/In/f.bin", "/g.bin");
    EXPECT_EQ(jfield(a.body, "metadata", ".tag"), "file");
    // jfield hands numbers and booleans back as text, hence "3000" and "true" in quotes.
    EXPECT_EQ(jfield(a.body, "metadata", "size"), "3000");
    EXPECT_EQ(jfield(a.body, "metadata", "content_hash"), f->content_hash);
    EXPECT_EQ(jfield(a.body, "metadata", "is_downloadable"), "true");
}

// The steps build on each other, since the numbers in the new names depend on what earlier
// requests left in /Docs/Sub. Reordering them changes the expected names.
TEST_F(EmuRelocate, AutorenameAndTheCasingOfTheAnswer) {
    m_emu->put_file("/Docs/Sub/a.txt", "a");
    m_emu->put_file("/Docs/Sub/b.txt", "b");
    HttpAnswer a = relocate("/2/files/move_v2", "/Docs/Sub/a.txt", "/Docs/Sub/B.txt",
                            ", \"autorename\": true");
    ASSERT_EQ(a.status, 200) << a.body;
    // B.txt collides with b.txt because case is ignored. The number goes before the extension, and
    // the rest of the name is spelled as in to_path.
    EXPECT_EQ(jfield(a.body, "metadata", "name"), "B (1).txt");
    a = relocate("/2/files/copy_v2", "/Docs/Sub/b.txt", "/Docs/Sub/b.txt",
                 ", \"autorename\": true");
    EXPECT_EQ(a.status, 409) << "the same argument twice is refused even with autorename";
    a = relocate("/2/files/copy_v2", "/Docs/Sub/b.txt", "/docs/sub/B.TXT",
                 ", \"autorename\": true");
    // The two paths differ in spelling, so they do not count as the same argument, yet they name
    // the same file. B.TXT is taken by b.txt and "B (1).TXT" by the "B (1).txt" made above, so the
    // first free number is 2.
    EXPECT_EQ(jfield(a.body, "metadata", "name"), "B (2).TXT");
    // The answer spells the ancestors as to_path did; the stored casing stays.
    a = relocate("/2/files/move_v2", "/Docs/Sub/b.txt", "/docs/SUB/moved.txt");
    EXPECT_EQ(jfield(a.body, "metadata", "path_display"), "/docs/SUB/moved.txt");
    EXPECT_EQ(jfield(a.body, "metadata", "path_lower"), "/docs/sub/moved.txt");
    // The folders keep /Docs/Sub as first stored, and just the last part of the path is taken from
    // the request.
    EXPECT_EQ(m_emu->metadata("/docs/sub/moved.txt")->path_display, "/Docs/Sub/moved.txt");
}

// The source and target strings differ, so this is not refused as a duplicated path the way an
// identical pair is. The request succeeds without touching the item, which is why the name, the
// rev and the change list are all compared with their state before it.
TEST_F(EmuRelocate, ACaseOnlyRenameSucceedsButKeepsTheName) {
    auto m = m_emu->put_file("/Docs/Report.txt", "r");
    HttpAnswer a = call("/2/files/list_folder", "{\"path\": \"/Docs\"}");
    std::string cursor;
    entries_of(a.body, &cursor);
    // The same rename is asked for by path and then by id. The second round can expect the same
    // answer because the first one changed nothing.
    for (const std::string &from : {std::string("/Docs/Report.txt"), m->id}) {
        a = relocate("/2/files/move_v2", from, "/Docs/report.TXT");
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(jfield(a.body, "metadata", "name"), "Report.txt");
        EXPECT_EQ(jfield(a.body, "metadata", "rev"), m->rev);
    }
    EXPECT_EQ(m_emu->metadata("/docs/report.txt")->path_display, "/Docs/Report.txt");
    a = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}");
    // The cursor dates from before both renames, so an empty page means that neither was recorded
    // as a change.
    EXPECT_TRUE(entries_of(a.body).empty()) << a.body;
}

// The limits are changed between requests on one tree: first the item count refuses, then the
// count is raised so that the space check is the one that answers. With the lower limit still in
// place, the copy would not get as far as insufficient_quota.
TEST_F(EmuRelocate, TooManyFilesAndTooLittleSpace) {
    for (int i = 0; i < 3; ++i)
        m_emu->put_file("/Big/f" + std::to_string(i), std::string(100, 'x'));
    m_emu->set_file_limits(3, 3); // the folder and its three files are four items
    HttpAnswer a = relocate("/2/files/move_v2", "/Big", "/Moved");
    EXPECT_EQ(a.body, "{\"error_summary\": \"too_many_files/.\", \"error\": {\".tag\": "
                      "\"too_many_files\"}}");
    // Deleting counts items the same way as moving, so four items are too many here as well.
    a = call("/2/files/delete_v2", "{\"path\": \"/Big\"}");
    EXPECT_EQ(a.body, "{\"error_summary\": \"too_many_files/.\", \"error\": {\".tag\": "
                      "\"too_many_files\"}}");
    // The limit is inclusive: four items pass when four are allowed.
    m_emu->set_file_limits(4, 4);
    wfemu::SpaceAllocation s;
    // The three files use 300 bytes. A copy would bring that to 600, over the 500 allocated, while
    // a move leaves it at 300.
    s.allocated = 500;
    m_emu->set_allocation(s);
    a = relocate("/2/files/copy_v2", "/Big", "/New/Copy");
    EXPECT_EQ(a.body, "{\"error_summary\": \"insufficient_quota/.\", \"error\": {\".tag\": "
                      "\"insufficient_quota\"}}");
    // The refused copy must not leave behind the parent folder it would have needed.
    EXPECT_FALSE(m_emu->exists("/New"));
    // A move needs no more space.
    a = relocate("/2/files/move_v2", "/Big", "/New/Moved");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(m_emu->list("/New/Moved").size(), 3u);
}

// The folders /T/a and /T/a/b exist just because a file was put below them. They still count as
// items of their own when the deletion is reported.
TEST_F(EmuRelocate, DeletingAFolderRemovesItsWholeSubtree) {
    auto top = m_emu->put_folder("/T");
    m_emu->put_file("/T/a/b/c.txt", "c");
    m_emu->put_file("/T/d.txt", "d");
    // The cursor comes from a recursive listing of the root, so it covers all levels of the
    // subtree deleted later.
    HttpAnswer a = call("/2/files/list_folder", "{\"path\": \"\", \"recursive\": true}");
    std::string cursor;
    entries_of(a.body, &cursor);
    // parent_rev is for files only.
    a = call("/2/files/delete_v2", "{\"path\": \"/T\", \"parent_rev\": \"0123456789a\"}");
    EXPECT_EQ(a.body, "{\"error_summary\": \"path_lookup/not_file/.\", \"error\": {\".tag\": "
                      "\"path_lookup\", \"path_lookup\": {\".tag\": \"not_file\"}}}");
    // The refused request before this one left the folder in place. The path is sent in lower
    // case, and the answer gives back the stored name T.
    a = call("/2/files/delete_v2", "{\"path\": \"/t\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"metadata\": {\".tag\": \"folder\", \"name\": \"T\", \"path_lower\": "
                      "\"/t\", \"path_display\": \"/T\", \"id\": \"" +
                          top->id + "\"}}");
    EXPECT_TRUE(m_emu->list("", true).empty());
    a = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cursor + "\"}");
    auto changes = entries_of(a.body);
    // Sorting makes the comparison independent of the order in which the deletions are reported.
    std::sort(changes.begin(), changes.end());
    // The deletion is reported for each item and not just for the top folder: three folders and
    // two files give five entries.
    EXPECT_EQ(changes, (std::vector<std::string>{"deleted /T", "deleted /T/a", "deleted /T/a/b",
                                                 "deleted /T/a/b/c.txt", "deleted /T/d.txt"}));
    // A second delete of the same path is an error, not a silent success.
    a = call("/2/files/delete_v2", "{\"path\": \"/T\"}");
    EXPECT_EQ(summary_of(a.body), "path_lookup/not_found/");
}

// The four entries are chosen to end differently: the first succeeds, the second hits the existing
// /Dir/c.txt, the third starts from the first one's target, and the fourth has no source. The
// batch as a whole still answers 200, and the outcomes appear in the check in the order of the
// request.
TEST_F(EmuRelocate, BatchesAnswerAJobWhoseCheckHoldsOneEntryPerRequest) {
    m_emu->put_file("/a.txt", "a");
    m_emu->put_file("/b.txt", "b");
    m_emu->put_file("/Dir/c.txt", "c");
    HttpAnswer a = call("/2/files/move_batch_v2",
                        "{\"entries\": [{\"from_path\": \"/a.txt\", \"to_path\": \"/Out/a.txt\"}, "
                        "{\"from_path\": \"/b.txt\", \"to_path\": \"/Dir/c.txt\"}, "
                        "{\"from_path\": \"/Out/a.txt\", \"to_path\": \"/z.txt\"}, "
                        "{\"from_path\": \"/nothing\", \"to_path\": \"/y.txt\"}], "
                        "\"autorename\": false, \"allow_ownership_transfer\": false}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(jfield(a.body, ".tag"), "async_job_id");
    std::string job = jfield(a.body, "async_job_id");
    ASSERT_FALSE(job.empty());
    a = call("/2/files/move_batch/check_v2", "{\"async_job_id\": \"" + job + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    // This prefix leaves two objects open, so each failure below ends with two braces more than
    // its own error needs. For example, the conflict has three levels and closes with five.
    const std::string reloc = "{\".tag\": \"failure\", \"failure\": {\".tag\": "
                              "\"relocation_error\", \"relocation_error\": ";
    // The id, times, rev and hash are generated, so they are read from the stored item and put
    // into the expected text.
    auto m = m_emu->metadata("/Out/a.txt");
    ASSERT_TRUE(m);
    EXPECT_EQ(a.body,
              "{\".tag\": \"complete\", \"entries\": [{\".tag\": \"success\", \"success\": "
              "{\".tag\": \"file\", \"name\": \"a.txt\", \"path_lower\": \"/out/a.txt\", "
              "\"path_display\": \"/Out/a.txt\", \"id\": \"" +
                  m->id + "\", \"client_modified\": \"" + m->client_modified +
                  "\", \"server_modified\": \"" + m->server_modified + "\", \"rev\": \"" + m->rev +
                  "\", \"size\": 1, \"is_downloadable\": true, \"content_hash\": \"" +
                  m->content_hash + "\"}}, " + reloc +
                  "{\".tag\": \"to\", \"to\": {\".tag\": \"conflict\", \"conflict\": {\".tag\": "
                  "\"file\"}}}}}, " +
                  reloc + "{\".tag\": \"duplicated_or_nested_paths\"}}}, " + reloc +
                  "{\".tag\": \"from_lookup\", \"from_lookup\": {\".tag\": \"not_found\"}}}}]}");
    // The id of one kind of job is not one of the other kind.
    a = call("/2/files/delete_batch/check", "{\"async_job_id\": \"" + job + "\"}");
    EXPECT_EQ(a.body, "{\"error_summary\": \"invalid_async_job_id/.\", \"error\": {\".tag\": "
                      "\"invalid_async_job_id\"}}");
    // The refused second entry of the move batch left /Dir/c.txt alone, so the folder copied here
    // still has its content.
    a = call("/2/files/copy_batch_v2",
             "{\"entries\": [{\"from_path\": \"/Dir\", \"to_path\": \"/Dir2\"}]}");
    a = call("/2/files/copy_batch/check_v2",
             "{\"async_job_id\": \"" + jfield(a.body, "async_job_id") + "\"}");
    EXPECT_NE(a.body.find("\"success\": {\".tag\": \"folder\", \"name\": \"Dir2\""),
              std::string::npos)
        << a.body;
    EXPECT_TRUE(m_emu->exists("/Dir2/c.txt"));
    // A bad entry is a 400 before anything is done.
    a = call("/2/files/copy_batch_v2",
             "{\"entries\": [{\"from_path\": \"/Dir\", \"to_path\": \"/Dir3\"}, "
             "{\"from_path\": \"Dir\", \"to_path\": \"/Dir4\"}]}");
    // The index counts from zero, so entries[1] is the second entry. The first one is valid, and
    // the absence of /Dir3 shows that it was not carried out before the second was checked.
    EXPECT_EQ(a.body, "Error in call to API function \"files/copy_batch_v2\": request body: "
                      "entries[1].from_path: 'Dir' did not match pattern "
                      "'(/(.|[\\r\\n])*)|(ns:[0-9]+(/.*)?)|(id:.*)'");
    EXPECT_FALSE(m_emu->exists("/Dir3"));
    // A batch needs at least one entry.
    a = call("/2/files/copy_batch_v2", "{\"entries\": []}");
    EXPECT_EQ(a.status, 400);
}

// One entry succeeds, one names a missing path, and one gives a parent_rev that does not match the
// file. The failures must not stop the first deletion, nor may that deletion hide them.
TEST_F(EmuRelocate, DeleteBatch) {
    m_emu->put_file("/Keep/x", "x");
    m_emu->put_file("/Gone/y", "y");
    HttpAnswer a = call("/2/files/delete_batch",
                        "{\"entries\": [{\"path\": \"/Gone\"}, {\"path\": \"/missing\"}, "
                        "{\"path\": \"/Keep/x\", \"parent_rev\": \"0123456789a\"}]}");
    ASSERT_EQ(a.status, 200) << a.body;
    std::string job = jfield(a.body, "async_job_id");
    a = call("/2/files/delete_batch/check", "{\"async_job_id\": \"" + job + "\"}");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It stops after the name because the rest of the metadata contains a generated id. Unlike in
    // the move and copy batches, the successful entry holds its item under "metadata".
    EXPECT_EQ(a.body.rfind("{\".tag\": \"complete\", \"entries\": [{\".tag\": \"success\", "
                           "\"metadata\": {\".tag\": \"folder\", \"name\": \"Gone\"",
                           0),
              0u)
        << a.body;
    // The text runs to the closing of the whole body, so it also proves that these two failures
    // are the last entries and stand in request order.
    EXPECT_NE(a.body.find("{\".tag\": \"failure\", \"failure\": {\".tag\": \"path_lookup\", "
                          "\"path_lookup\": {\".tag\": \"not_found\"}}}, {\".tag\": \"failure\", "
                          "\"failure\": {\".tag\": \"path_write\", \"path_write\": {\".tag\": "
                          "\"conflict\", \"conflict\": {\".tag\": \"file\"}}}}]}"),
              std::string::npos)
        << a.body;
    EXPECT_FALSE(m_emu->exists("/Gone"));
    EXPECT_TRUE(m_emu->exists("/Keep/x"));
    // An unknown id gets the same error as an id that belongs to another kind of job.
    a = call("/2/files/delete_batch/check", "{\"async_job_id\": \"dbjid:nope\"}");
    EXPECT_EQ(summary_of(a.body), "invalid_async_job_id/");
}

} // namespace
} // namespace wftest
