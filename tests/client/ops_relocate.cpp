// Moving and copying items and deleting folders against the emulator, and
// the reading of the service's error unions.
#include "tests/client/ops_common.h"

#include <functional>
#include <string>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::OpsTest;

// An answer that refuses the route with 409 and the given body, for error unions the emulator
// would not produce by itself in that case.
wfemu::Fault respond409(const std::string &route, const std::string &body) {
    return wfcore::respond(route, 409, body);
}

class RelocateTest : public OpsTest {};

// Runs one move or copy per row, from the same starting tree of /a.txt and /Dir/inner/f.txt, and
// checks the result code, the message and what stands at both paths afterwards. A taken target has
// a code of its own, DBX_ERR_EXISTS, with no message; the other refusals here are DBX_ERR_CONFLICT
// and keep the service's words or a message of the client.
TEST_F(RelocateTest, OutcomesOfMovesAndCopies) {
    struct Case {
        const char *label;
        int copy;
        const char *from;
        const char *to;
        int autorename;
        // Runs after the common files are in place and the limits and faults are reset, so
        // whatever it sets holds for its own row.
        std::function<void(wfemu::Emulator &)> setup;
        int expected;
        const char *name;    // out->name on success
        const char *message; // part of resp.message; "" means empty
        // Whether something stands at from and at to after the call. to_after is not looked at
        // where DBX_ERR_EXISTS is expected.
        bool from_after, to_after;
    };
    auto none = [](wfemu::Emulator &) {};
    // "/SUB" collides with "/sub" because paths are compared without regard to case. With
    // autorename, the file in the way stays and the copy gets another name, so the caller has to
    // take the name from the result: asked for "taken.txt", it gets "taken (1).txt". In "too many
    // files" the tree holds a single file against a limit of 2, so its folders count as well.
    const Case cases[] = {
        {"move to a free name", 0, "/a.txt", "/B/a2.txt", 0, none, DBX_OK, "a2.txt", "", false,
         true},
        {"copy keeps the source", 1, "/a.txt", "/a copy.txt", 0, none, DBX_OK, "a copy.txt", "",
         true, true},
        {"move onto a file", 0, "/a.txt", "/taken.txt", 0,
         [](wfemu::Emulator &e) { e.put_file("/taken.txt", "t"); }, DBX_ERR_EXISTS, nullptr, "",
         true, true},
        {"move onto a folder of another case", 0, "/a.txt", "/SUB", 0,
         [](wfemu::Emulator &e) { e.put_folder("/sub"); }, DBX_ERR_EXISTS, nullptr, "", true, true},
        {"copy onto a file with autorename", 1, "/a.txt", "/taken.txt", 1,
         [](wfemu::Emulator &e) { e.put_file("/taken.txt", "t"); }, DBX_OK, "taken (1).txt", "",
         true, true},
        {"folder into itself", 0, "/Dir", "/Dir/inner/Dir", 0, none, DBX_ERR_CONFLICT, nullptr,
         DBX_MSG_INTO_ITSELF, true, false},
        {"source gone", 0, "/nothing.txt", "/n2.txt", 0, none, DBX_ERR_CONFLICT, nullptr,
         "from_lookup/not_found", false, false},
        {"too many files", 1, "/Dir", "/Dir2", 0,
         [](wfemu::Emulator &e) { e.set_file_limits(2, 10000); }, DBX_ERR_CONFLICT, nullptr,
         "too_many_files", true, false},
        // The tags decide, not the words of the summary.
        {"summary says conflict, tags do not", 0, "/a.txt", "/x.txt", 0,
         [](wfemu::Emulator &e) {
             // The summary speaks of a taken target, but the union says
             // from_write/no_write_permission. Going by the summary would give DBX_ERR_EXISTS for
             // a plain lack of permission. The summary's text still ends up in the message.
             e.add_fault(respond409("/2/files/move_v2",
                                    R"({"error_summary": "to/conflict/file/..", "error": )"
                                    R"({".tag": "from_write", "from_write": {".tag": )"
                                    R"("no_write_permission"}}})"));
         },
         DBX_ERR_CONFLICT, nullptr, "to/conflict/file", true, false},
        {"tags say conflict, summary does not", 0, "/a.txt", "/x.txt", 0,
         [](wfemu::Emulator &e) {
             // The reverse: the union reads to/conflict/file, so the target counts as taken
             // although the summary doesn't mention it.
             e.add_fault(respond409("/2/files/move_v2",
                                    R"({"error_summary": "something else", "error": )"
                                    R"({".tag": "to", "to": {".tag": "conflict", )"
                                    R"("conflict": {".tag": "file"}}}})"));
         },
         DBX_ERR_EXISTS, nullptr, "", true, false},
    };
    for (const Case &c : cases) {
        // Faults and limits of the row before are lifted first, then the tree is emptied, so that
        // a leftover such as /taken.txt can't decide this row.
        m_emu->clear_faults();
        m_emu->set_file_limits(10000, 10000);
        for (const auto &m : m_emu->list("", false))
            m_emu->remove(m.path_display);
        ASSERT_TRUE(m_emu->put_file("/a.txt", "hello"));
        ASSERT_TRUE(m_emu->put_file("/Dir/inner/f.txt", "f"));
        c.setup(*m_emu);
        const int rc = dbx_relocate(m_ctx, c.copy, c.from, c.to, c.autorename, &m_meta, &m_resp);
        EXPECT_EQ(rc, c.expected) << c.label << ": " << m_resp.message;
        // m_meta is checked just for rows that expect success. After a refusal it could still hold
        // the result of an earlier row.
        if (c.name) {
            EXPECT_STREQ(m_meta.name, c.name) << c.label;
        }
        // Searching for an empty string finds it in any text, so a row that expects no message
        // needs an exact comparison.
        if (!*c.message) {
            EXPECT_STREQ(m_resp.message, "") << c.label;
        } else {
            EXPECT_NE(std::string(m_resp.message).find(c.message), std::string::npos)
                << c.label << ": " << m_resp.message;
        }
        EXPECT_EQ(m_emu->exists(c.from), c.from_after) << c.label;
        if (c.expected != DBX_ERR_EXISTS) {
            EXPECT_EQ(m_emu->exists(c.to), c.to_after) << c.label;
        }
        dbx_resp_free(&m_resp);
    }
}

// A failed move is not repeated, unlike the reading calls: had the first request been carried out
// after all, a second would find the source gone and report a failure for a move that worked.
TEST_F(RelocateTest, SendsBothPathsOnceAndAnswersTheNewPlace) {
    ASSERT_TRUE(m_emu->put_file("/Docs/Report.txt", "r"));
    m_emu->add_fault(Fault::http_status("/2/files/move_v2", 503));
    EXPECT_EQ(dbx_relocate(m_ctx, 0, "/Docs/Report.txt", "/Old/Report.txt", 0, &m_meta, &m_resp),
              DBX_ERR_SERVER);
    dbx_resp_free(&m_resp);
    auto calls = m_emu->log_for("/2/files/move_v2");
    ASSERT_EQ(calls.size(), 1u); // never resent
    // Both paths go out as given, and autorename is sent even when it is off.
    EXPECT_EQ(calls[0].arg,
              R"({"from_path":"/Docs/Report.txt","to_path":"/Old/Report.txt","autorename":false})");

    // The 503 was for one request, so this move gets through. It also creates /Old, which did not
    // exist.
    ASSERT_EQ(dbx_relocate(m_ctx, 0, "/Docs/Report.txt", "/Old/Report.txt", 0, &m_meta, &m_resp),
              DBX_OK);
    EXPECT_EQ(m_meta.tag, DBX_TAG_FILE);
    EXPECT_STREQ(m_meta.path_display, "/Old/Report.txt");
    EXPECT_TRUE(m_emu->exists("/Old/Report.txt"));
    EXPECT_EQ(m_resp.status, 0); // clear after success
}

// When the answer is lost, the client can't know whether the service acted, so it looks the paths
// up. Source gone and target there means the move was done. Source still there and no target means
// it was not, and the network error stands. After a copy the source is there either way and the
// target may have been there before, so the outcome stays unconfirmed.
TEST_F(RelocateTest, ALostAnswerIsSettledByLookingThePathsUp) {
    struct Case {
        const char *label;
        int copy;
        // drop_response carries the request out and loses the answer; drop_before loses the
        // request before anything is done.
        FaultAction fault;
        int expected;
        bool from_after, to_after;
    };
    const Case cases[] = {
        {"move done", 0, FaultAction::drop_response, DBX_OK, false, true},
        {"move not done", 0, FaultAction::drop_before, DBX_ERR_NETWORK, true, false},
        {"copy done: maybe not ours", 1, FaultAction::drop_response, DBX_ERR_UNCONFIRMED, true,
         true},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        // Clears the target of the row before. The result is not checked, as there is nothing to
        // remove in the first round.
        m_emu->remove("/to.txt");
        ASSERT_TRUE(m_emu->put_file("/from.txt", "x"));
        // Twice: libcurl resends once by itself when a reused connection
        // closes before any answer byte.
        Fault f = Fault::make(c.copy ? "/2/files/copy_v2" : "/2/files/move_v2", c.fault);
        // With a count of 1 the resend would be answered normally, and the lookup would never be
        // put to the test.
        f.count = 2;
        m_emu->add_fault(f);
        const int rc = dbx_relocate(m_ctx, c.copy, "/from.txt", "/to.txt", 0, &m_meta, &m_resp);
        EXPECT_EQ(rc, c.expected) << c.label << ": " << m_resp.message;
        // The move's own answer never arrived, so the metadata must have come from the lookup.
        if (rc == DBX_OK) {
            EXPECT_STREQ(m_meta.path_display, "/to.txt") << c.label;
        }
        // A network failure may carry a text, which isn't pinned here. The other two outcomes must
        // not leave behind the text of the lost request.
        if (rc != DBX_ERR_NETWORK) {
            EXPECT_STREQ(m_resp.message, "") << c.label;
        }
        EXPECT_EQ(m_emu->exists("/from.txt"), c.from_after) << c.label;
        EXPECT_EQ(m_emu->exists("/to.txt"), c.to_after) << c.label;
        dbx_resp_free(&m_resp);
    }
}

// An empty source, a missing target and a missing result struct are each refused before a request
// is made, which the empty log confirms.
TEST_F(RelocateTest, MissingArgumentsSendNothing) {
    EXPECT_EQ(dbx_relocate(m_ctx, 0, "", "/b", 0, &m_meta, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_relocate(m_ctx, 0, "/a", nullptr, 0, &m_meta, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_relocate(m_ctx, 0, "/a", "/b", 0, nullptr, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_TRUE(m_emu->log_for("/2/files/move_v2").empty());
}

class DeleteFolderTest : public OpsTest {};

// Deletes a folder with all it holds and leaves its neighbour /Keep alone. The request names the
// path and nothing else.
TEST_F(DeleteFolderTest, RemovesTheTreeWithoutARevision) {
    ASSERT_TRUE(m_emu->put_file("/Tree/a/b/c.txt", "c"));
    ASSERT_TRUE(m_emu->put_file("/Tree/d.txt", "d"));
    ASSERT_TRUE(m_emu->put_file("/Keep/e.txt", "e"));
    ASSERT_EQ(dbx_delete_folder(m_ctx, "/Tree", &m_resp), DBX_OK) << m_resp.message;
    EXPECT_FALSE(m_emu->exists("/Tree"));
    EXPECT_FALSE(m_emu->exists("/Tree/a/b/c.txt"));
    EXPECT_TRUE(m_emu->exists("/Keep/e.txt"));
    auto calls = m_emu->log_for("/2/files/delete_v2");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg, R"({"path":"/Tree"})");
    // Already gone counts as deleted.
    EXPECT_EQ(dbx_delete_folder(m_ctx, "/Tree", &m_resp), DBX_OK);
    // The second delete found nothing to remove, yet as a success it leaves no message.
    EXPECT_STREQ(m_resp.message, "");
}

// Paths that can't name a folder are refused locally, and lost answers are settled by a lookup.
// Not found means the delete worked, found means it did not, and a failed lookup leaves the
// outcome unconfirmed.
TEST_F(DeleteFolderTest, RefusalsAndLostAnswers) {
    struct Case {
        const char *label;
        const char *path;
        std::function<void(wfemu::Emulator &)> setup;
        int expected;
        // Null means that the message is not checked.
        const char *message; // part of resp.message; "" means empty
        bool exists_after;
    };
    // The second limit of set_file_limits is the one for deletes; relocating goes by the first.
    // /Tree holds one file, so its folders count here too.
    const Case cases[] = {
        {"the root", "/", [](wfemu::Emulator &) {}, DBX_ERR_INTERNAL, "", true},
        {"no leading slash", "Tree", [](wfemu::Emulator &) {}, DBX_ERR_INTERNAL, "", true},
        {"too many files", "/Tree", [](wfemu::Emulator &e) { e.set_file_limits(10000, 2); },
         DBX_ERR_CONFLICT, "too_many_files", true},
        {"done, answer lost", "/Tree",
         [](wfemu::Emulator &e) {
             // Two, for the same resend by libcurl as in the relocation test: both requests must
             // lose their answer.
             Fault f = Fault::make("/2/files/delete_v2", FaultAction::drop_response);
             f.count = 2;
             e.add_fault(f);
         },
         DBX_OK, "", false},
        {"answer lost, lookup fails", "/Tree",
         [](wfemu::Emulator &e) {
             Fault f = Fault::make("/2/files/delete_v2", FaultAction::drop_response);
             f.count = 2;
             e.add_fault(f);
             // The delete is carried out, but the lookup gets a 500 as well. -1 outlasts any
             // retries of the lookup; if one got through, it would find the folder gone and the
             // result would be DBX_OK.
             Fault g = Fault::http_status("/2/files/get_metadata", 500);
             g.count = -1;
             e.add_fault(g);
         },
         DBX_ERR_UNCONFIRMED, "", false},
        {"not done, lookup finds it", "/Tree",
         [](wfemu::Emulator &e) {
             // Nothing was deleted, and the lookup finds the folder, so the original network error
             // is reported.
             Fault f = Fault::make("/2/files/delete_v2", FaultAction::drop_before);
             f.count = 2;
             e.add_fault(f);
         },
         DBX_ERR_NETWORK, nullptr, true},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->set_file_limits(10000, 10000);
        // The check for sent deletes further down must see this row's requests alone.
        m_emu->clear_log();
        // Put back each round, since some rows really delete the tree.
        ASSERT_TRUE(m_emu->put_file("/Tree/a/b.txt", "b"));
        c.setup(*m_emu);
        const int rc = dbx_delete_folder(m_ctx, c.path, &m_resp);
        EXPECT_EQ(rc, c.expected) << c.label << ": " << m_resp.message;
        // Three kinds of expectation: "" demands an empty message, a text must occur in it, and
        // null, which reaches neither branch, accepts whatever is there.
        if (c.message && !*c.message) {
            EXPECT_STREQ(m_resp.message, "") << c.label;
        } else if (c.message) {
            EXPECT_NE(std::string(m_resp.message).find(c.message), std::string::npos)
                << c.label << ": " << m_resp.message;
        }
        // A refused path must not get as far as the service.
        if (c.expected == DBX_ERR_INTERNAL) {
            EXPECT_TRUE(m_emu->log_for("/2/files/delete_v2").empty()) << c.label;
        }
        EXPECT_EQ(m_emu->exists("/Tree/a/b.txt"), c.exists_after) << c.label;
        dbx_resp_free(&m_resp);
    }
}

// Checks how an error body turns into tags and what the two helpers make of them, without the
// emulator. dbx_is_reset wants status 409 and the tag "reset" exactly. dbx_folder_gone wants 409
// and path/not_found or path/not_folder.
TEST(ErrorTags, AreReadFromTheUnionNotTheSummary) {
    struct Case {
        const char *body;
        int status;
        // Built by following the union inwards: ".tag" is "to", the member "to" has the tag
        // "conflict", and its member "conflict" has "folder", which gives to/conflict/folder.
        const char *tags; // what the engine reads from the answer; "" for none
        int reset, gone;
    };
    // The near misses matter as much as the hits: "reset" with status 400, "reset_x",
    // path/not_found with status 500 and path_lookup/not_found must not count. Where the union
    // says "path" and the summary "reset", the union wins. A body that is no JSON gives no tags,
    // even though the word reset occurs in it.
    const Case cases[] = {
        {R"({"error_summary": "x", "error": {".tag": "to", "to": {".tag": "conflict", )"
         R"("conflict": {".tag": "folder"}}}})",
         409, "to/conflict/folder", 0, 0},
        {R"({"error_summary": "reset/..", "error": {".tag": "reset"}})", 409, "reset", 1, 0},
        {R"({"error_summary": "reset/..", "error": {".tag": "reset"}})", 400, "reset", 0, 0},
        {R"({"error_summary": "reset/..", "error": {".tag": "path"}})", 409, "path", 0, 0},
        // Without a union the tag words of the summary stand in for it.
        {R"({"error_summary": "reset/.."})", 409, "reset", 1, 0},
        {"Error in call to API function: reset", 409, "", 0, 0},
        {R"({"error": {".tag": "cant_move_folder_into_itself"}})", 409,
         "cant_move_folder_into_itself", 0, 0},
        {R"({"error_summary": "reset_x/..", "error": {".tag": "reset_x"}})", 409, "reset_x", 0, 0},
        {R"({"error_summary": "path/not_found/..", "error": {".tag": "path", "path": )"
         R"({".tag": "not_found"}}})",
         409, "path/not_found", 0, 1},
        {R"({"error_summary": "path/not_folder/..", "error": {".tag": "path", "path": )"
         R"({".tag": "not_folder"}}})",
         409, "path/not_folder", 0, 1},
        {R"({"error_summary": "path/not_found/..", "error": {".tag": "path", "path": )"
         R"({".tag": "not_found"}}})",
         500, "path/not_found", 0, 0},
        {R"({"error_summary": "path_lookup/not_found/..", "error": {".tag": "path_lookup", )"
         R"("path_lookup": {".tag": "not_found"}}})",
         409, "path_lookup/not_found", 0, 0},
        {R"({"error_summary": "path/malformed_path/..", "error": {".tag": "path", "path": )"
         R"({".tag": "malformed_path"}}})",
         409, "path/malformed_path", 0, 0},
    };
    for (const Case &c : cases) {
        dbx_resp r;
        // The response is built by hand, so the fields not set below have to start as zero and
        // null.
        memset(&r, 0, sizeof r);
        r.status = c.status;
        // A heap copy, because dbx_resp_free frees the body; a string literal must not be handed
        // to it.
        r.body = strdup(c.body);
        r.body_len = strlen(c.body);
        // What the engine does with every failed answer.
        dbx_error_message(nullptr, &r);
        EXPECT_STREQ(r.error_tags, c.tags) << c.body;
        EXPECT_EQ(dbx_is_reset(&r), c.reset) << c.body;
        EXPECT_EQ(dbx_folder_gone(&r), c.gone) << c.body;
        dbx_resp_free(&r);
        // The tags outlive the body, like the status.
        EXPECT_EQ(dbx_is_reset(&r), c.reset) << c.body;
        EXPECT_EQ(dbx_folder_gone(&r), c.gone) << c.body;
    }
}

} // namespace
