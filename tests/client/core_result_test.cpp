// The result policy: what each code means for the next step, and the error
// tags by which failed answers are classified.
#include "client/dbx_internal.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Every code with the predicates' answers: transient, outcome unknown, ends
// a batch, ends a batch of deletes, ends a watch.
struct Policy {
    // Streamed into each failed expectation, so a broken row is identified by its number even
    // though the loop goes on.
    dbx_code code;
    // Held as int because the predicates' results are compared with EXPECT_EQ: a predicate has to
    // return exactly 0 or 1, and some other nonzero value would fail.
    int transient, unknown, batch, deletes, watch;
};

// A new code needs a row here by hand, since nothing in the test checks that the table is
// complete. A rate limit is transient but its outcome is known, because the request was refused; a
// network error leaves the outcome open. The last two rows are bare numbers instead of named codes
// and expect 0 from the five predicates, so an unknown value stops nothing and is not retried.
const Policy kPolicy[] = {
    {DBX_OK, 0, 0, 0, 0, 0},
    {DBX_ERR_NETWORK, 1, 1, 1, 1, 0},
    {DBX_ERR_TIMEOUT, 1, 1, 1, 1, 0},
    {DBX_ERR_TLS, 0, 0, 1, 1, 0},
    {DBX_ERR_BAD_REQUEST, 0, 0, 0, 0, 1},
    {DBX_ERR_AUTH, 0, 0, 1, 1, 1},
    {DBX_ERR_FORBIDDEN, 0, 0, 0, 0, 1},
    {DBX_ERR_CONFLICT, 0, 0, 0, 0, 0},
    {DBX_ERR_RATE_LIMIT, 1, 0, 0, 0, 0},
    {DBX_ERR_SERVER, 1, 1, 0, 0, 0},
    {DBX_ERR_BAD_RESPONSE, 0, 0, 0, 0, 0},
    {DBX_ERR_CANCELLED, 0, 0, 0, 0, 0},
    {DBX_ERR_FILE_IO, 0, 0, 0, 0, 0},
    {DBX_ERR_HASH_MISMATCH, 0, 0, 0, 0, 0},
    {DBX_ERR_EXISTS, 0, 0, 0, 0, 0},
    {DBX_ERR_TOO_LARGE, 0, 0, 0, 0, 0},
    {DBX_ERR_UNCONFIRMED, 0, 0, 0, 1, 0},
    {DBX_ERR_INTERNAL, 0, 0, 0, 0, 1},
    {DBX_ERR_MISSING_SCOPE, 0, 0, 1, 1, 1},
    {static_cast<dbx_code>(19), 0, 0, 0, 0, 0},
    {static_cast<dbx_code>(-1), 0, 0, 0, 0, 0},
};

// The five predicates are checked independently with EXPECT, so one wrong answer does not hide the
// others of the same row or of later rows.
TEST(CoreResult, PolicyOfEveryCode) {
    for (const Policy &p : kPolicy) {
        EXPECT_EQ(dbx_code_transient(p.code), p.transient) << p.code;
        EXPECT_EQ(dbx_code_outcome_unknown(p.code), p.unknown) << p.code;
        EXPECT_EQ(dbx_code_ends_batch(p.code), p.batch) << p.code;
        EXPECT_EQ(dbx_code_ends_delete_batch(p.code), p.deletes) << p.code;
        EXPECT_EQ(dbx_code_ends_watch(p.code), p.watch) << p.code;
    }
}

// Runs the tag reader on a body with a buffer of the real size. The body goes in with its length,
// and the result is read up to the first NUL.
std::string tags_of(const std::string &body) {
    char out[DBX_ERROR_TAGS_SIZE];
    // The filler makes an untouched or unterminated buffer visible: bodies without tags must give
    // an empty string, which only a written NUL at the front can produce.
    memset(out, 'x', sizeof out);
    dbx_error_tags(body.data(), body.size(), out, sizeof out);
    return out;
}

// The chain starts at the error's .tag and continues in the member which that tag names, or in
// `reason` where the error is a struct. For the folder case this gives path, then conflict, then
// folder, joined by slashes. The summary is used when there is no error object, and only as far as
// its words look like tags.
TEST(CoreResult, ErrorTagsOfTheServicesShapes) {
    const struct {
        const char *label;
        std::string body;
        std::string tags;
    } cases[] = {
        {"a nested union (lookup)",
         R"({"error_summary": "path/not_found/..", "error": {".tag": "path", "path": {".tag": "not_found"}}})",
         "path/not_found"},
        {"three levels (folder creation)",
         R"({"error_summary": "path/conflict/folder/..", "error": {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "folder"}}}})",
         "path/conflict/folder"},
        {"a struct's union field (upload: reason, beside the session id)",
         R"({"error_summary": "path/conflict/file/.", "error": {".tag": "path", "reason": {".tag": "conflict", "conflict": {".tag": "file"}}, "upload_session_id": "pid_upload_session:AB"}})",
         "path/conflict/file"},
        {"a union member that is a struct (finish)",
         R"({"error_summary": "lookup_failed/incorrect_offset/..", "error": {".tag": "lookup_failed", "lookup_failed": {".tag": "incorrect_offset", "correct_offset": 12556930}}})",
         "lookup_failed/incorrect_offset"},
        {"an error without a tag of its own (rate limit)",
         R"({"error_summary": "too_many_requests/...", "error": {"reason": {".tag": "too_many_requests"}, "retry_after": 15}})",
         "too_many_requests"},
        {"a union member carrying a text",
         R"({"error": {".tag": "malformed_path", "malformed_path": "/a/"}})", "malformed_path"},
        {"the tags decide, not the summary",
         R"({"error_summary": "something/else/", "error": {".tag": "path_write", "path_write": {".tag": "conflict", "conflict": {".tag": "file"}}}})",
         "path_write/conflict/file"},
        {"only a summary", R"({"error_summary": "path_lookup/not_found/..."})",
         "path_lookup/not_found"},
        {"a summary without dots", R"({"error_summary": "reset/"})", "reset"},
        {"a summary that is a sentence", R"({"error_summary": "no such file"})", ""},
        {"a summary cut at its first word that is no tag", R"({"error_summary": "path/x y/z"})",
         "path"},
        {"a tag that is no word ends the chain",
         R"({"error": {".tag": "path", "path": {".tag": "a b"}}})", "path"},
        {"plain text", "Error in call to API function \"files/get_metadata\": bad", ""},
        {"not an object", R"(["path"])", ""},
        {"no body", "", ""},
    };
    // Cases are independent, so a failed one is reported by its label and the rest still run.
    for (const auto &c : cases)
        EXPECT_EQ(tags_of(c.body), c.tags) << c.label;
}

// Three limits are covered: the depth of the walk, the room in a normal buffer, and a buffer too
// small for even one tag.
TEST(CoreResult, ErrorTagsAreBounded) {
    // Deeper than any answer of the service: the walk stops.
    std::string deep = R"({"error": )";
    // Each round opens one object whose tag `t` names the member holding the next object, so the
    // chain could be followed for fifty levels.
    for (int i = 0; i < 50; i++)
        deep += R"({".tag": "t", "t": )";
    // The innermost object is empty, which keeps the whole text valid JSON; the walk must end
    // because of its depth and not because of a parse error.
    deep += "{}";
    for (int i = 0; i < 50; i++)
        deep += "}";
    deep += "}";
    const std::string tags = tags_of(deep);
    // Stopping early keeps the tags collected so far instead of discarding them.
    EXPECT_FALSE(tags.empty());
    // One-letter tags joined by slashes take 2n - 1 characters, so at most eight tags (15
    // characters) pass here; a ninth would make 17.
    EXPECT_LE(tags.size(), 16u);
    // A chain that does not fit is cut after its last whole tag.
    const std::string word(50, 'w');
    // Two words and a slash take 101 characters, three take 152. The expected result therefore
    // relies on a buffer of 102 to 152 bytes; changing DBX_ERROR_TAGS_SIZE beyond that range means
    // changing the word length too.
    const std::string summary = word + "/" + word + "/" + word + "/";
    EXPECT_EQ(tags_of(R"({"error_summary": ")" + summary + R"("})"), word + "/" + word);
    // The tag `abcd` needs five bytes with its terminator. The result must be empty, not `abc`,
    // because a shortened tag could be mistaken for a different one.
    char small[4];
    const std::string fits_not = R"({"error_summary": "abcd/"})";
    dbx_error_tags(fits_not.data(), fits_not.size(), small, sizeof small);
    EXPECT_STREQ(small, "");
}

// Matching is by prefix, but only at a slash or at the end of the stored tags. That lets a caller
// test for a broad error or for a precise one with the same function.
TEST(CoreResult, ErrorIsMatchesWholeTagsOfA409) {
    dbx_resp resp;
    // The response is cleared first because dbx_resp_free is called on it later and must not meet
    // stray pointers.
    memset(&resp, 0, sizeof resp);
    resp.status = 409;
    snprintf(resp.error_tags, sizeof resp.error_tags, "%s", "path/conflict/file");
    EXPECT_TRUE(dbx_resp_error_is(&resp, "path"));
    EXPECT_TRUE(dbx_resp_error_is(&resp, "path/conflict"));
    EXPECT_TRUE(dbx_resp_error_is(&resp, "path/conflict/file"));
    EXPECT_FALSE(dbx_resp_error_is(&resp, "path/conflict/file/x"));
    // This is a textual prefix of the stored tags but ends in the middle of one, so it must not
    // match.
    EXPECT_FALSE(dbx_resp_error_is(&resp, "path/confl"));
    EXPECT_FALSE(dbx_resp_error_is(&resp, "conflict"));
    // An empty question would be a prefix of everything; it has to be answered with no.
    EXPECT_FALSE(dbx_resp_error_is(&resp, ""));
    EXPECT_FALSE(dbx_resp_error_is(nullptr, "path"));
    // The message is for people: it is never searched.
    snprintf(resp.message, sizeof resp.message, "%s", "path/conflict/file/..");
    // With the tags emptied, the message is the only place where the asked text still occurs.
    resp.error_tags[0] = '\0';
    EXPECT_FALSE(dbx_resp_error_is(&resp, "path/conflict"));
    // Only route errors (409) have tags that mean something.
    snprintf(resp.error_tags, sizeof resp.error_tags, "%s", "path/conflict");
    resp.status = 400;
    EXPECT_FALSE(dbx_resp_error_is(&resp, "path/conflict"));
    // Like the status, the tags outlive the release of the buffers.
    resp.status = 409;
    // The body is on the heap because dbx_resp_free releases it.
    resp.body = strdup("{}");
    resp.body_len = 2;
    dbx_resp_free(&resp);
    EXPECT_TRUE(dbx_resp_error_is(&resp, "path/conflict"));
}

// The secret is looked for in the message and in the tags separately, so a clean message survives
// when only the tags are dropped.
TEST(CoreResult, ErrorMessageFillsTagsButNeverWithAToken) {
    dbx_ctx *ctx = dbx_new(nullptr, "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    // Gives the context the secret that the bodies below repeat; without it the context would have
    // nothing to recognise.
    ASSERT_EQ(dbx_set_refresh(ctx, "key", "SECRETTOKEN"), 0);
    const struct {
        std::string body;
        std::string message, tags;
    } cases[] = {
        {R"({"error_summary": "path/not_found/.", "error": {".tag": "path", "path": {".tag": "not_found"}}})",
         "path/not_found/.", "path/not_found"},
        {R"({"error_summary": "x", "error": {".tag": "path", "path": {".tag": "SECRETTOKEN"}}})",
         "x", ""},
        {R"({"error_summary": "SECRETTOKEN/"})", "(秘密情報を含むため省略)", ""},
    };
    for (const auto &c : cases) {
        dbx_resp resp;
        memset(&resp, 0, sizeof resp);
        resp.body = strdup(c.body.c_str());
        resp.body_len = c.body.size();
        // Reads the body held by the response and fills both message and error_tags, so the body
        // must be set before the call.
        dbx_error_message(ctx, &resp);
        EXPECT_EQ(std::string(resp.message), c.message) << c.body;
        EXPECT_EQ(std::string(resp.error_tags), c.tags) << c.body;
        dbx_resp_free(&resp);
    }
    dbx_free(ctx);
}

// ENAMETOOLONG has a text of its own that replaces the step's description, while EACCES has none
// and falls back to the step followed by the system's reason.
TEST(CoreResult, ANameTooLongIsNotBlamedOnTheDisk) {
    dbx_resp resp;
    memset(&resp, 0, sizeof resp);
    // The client's own words, alone: neither space nor permissions, and no
    // system text in another language after them.
    dbx_resp_set_message(&resp, "正式な名前で保存できません", ENAMETOOLONG);
    EXPECT_STREQ(resp.message, "ファイル名がこのコンピュータのファイルシステムには長すぎます");
    // Other errors keep the step and the system's reason.
    dbx_resp_set_message(&resp, "正式な名前で保存できません", EACCES);
    // rfind with position 0 tests for a prefix; what follows is the system's text and depends on
    // the locale, so it is not compared.
    EXPECT_EQ(std::string(resp.message).rfind("正式な名前で保存できません: ", 0), 0u);
    // Null means that there is no special text, which also holds for 0, the absence of an error.
    EXPECT_EQ(dbx_errno_text(EACCES), nullptr);
    EXPECT_EQ(dbx_errno_text(0), nullptr);
    // Nor does the code's own text guess a cause.
    const std::string fileIo = dbx_strerror(DBX_ERR_FILE_IO);
    EXPECT_EQ(fileIo.find("容量"), std::string::npos);
    EXPECT_EQ(fileIo.find("権限"), std::string::npos);
}

} // namespace
