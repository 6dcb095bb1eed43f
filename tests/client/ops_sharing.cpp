// Shared links against the emulator: making one or finding the one there is,
// listing, changing the expiry, revoking, their faults and malformed answers,
// and a sign-in that predates the sharing permissions.
#include "client/dbx_sharing.h"
#include "tests/client/ops_common.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::OpsTest;

// The four routes serve twice: faults are armed on them, and the emulator's log is filtered by
// them, so each must match the path the client requests exactly.
const char kCreate[] = "/2/sharing/create_shared_link_with_settings";
const char kList[] = "/2/sharing/list_shared_links";
const char kModify[] = "/2/sharing/modify_shared_link_settings";
const char kRevoke[] = "/2/sharing/revoke_shared_link";
// Far enough ahead to count as a future time. It is also compared letter for letter with what a
// link reports, so the format must stay the one the emulator hands back.
const char kLater[] = "2099-01-01T00:00:00Z";

// The addresses of the links a listing handed on.
struct SeenLinks {
    std::vector<std::string> urls;
    // The callback in the form the C interface takes, with user as the collector. It copies the
    // address into a string of its own, and its zero keeps the listing going, where a non-zero
    // answer would end it after this link.
    static int fn(const dbx_link *link, void *user) {
        static_cast<SeenLinks *>(user)->urls.emplace_back(link->url);
        return 0;
    }
};

// Keeps one link record that create and the direct modify calls write into. A test that needs an
// address after the next such call has to copy it out first.
class SharingTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        // GoogleTest builds a new fixture for each test but leaves this plain record unset, so it
        // is zeroed here. A comparison after a failed call then reads zeros and not leftover
        // memory.
        memset(&m_link, 0, sizeof m_link);
    }
    // Reads the present account and changes the one field, so the rest of the account stays as the
    // fixture made it. The type decides whether an expiry is allowed: the tests see basic refused
    // and pro accepted.
    void set_account_type(const char *type) {
        wfemu::AccountInfo info = m_emu->account_info();
        info.account_type = type;
        ASSERT_TRUE(m_emu->set_account_info(info));
    }
    // A null or empty expires asks for a link without settings. When existing is given, it gets 0
    // for a link made now and 1 for one that was already there.
    int create(const std::string &path, const char *expires = nullptr, int *existing = nullptr) {
        return dbx_create_shared_link(m_ctx, path.c_str(), expires, &m_link, existing, next_resp());
    }
    // Runs a whole listing, all pages included, and returns the addresses in the order they
    // arrived. It uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value, so the test goes on after a mismatch.
    std::vector<std::string> list(const char *path, int direct_only, int code = DBX_OK) {
        SeenLinks seen;
        // No listing can yield -1, so the comparison below also proves that the call wrote the
        // count, on failure as well as on success.
        int count = -1;
        EXPECT_EQ(dbx_list_shared_links(m_ctx, path, direct_only, SeenLinks::fn, &seen, &count,
                                        next_resp()),
                  code)
            << m_resp.message;
        EXPECT_EQ(count, int(seen.urls.size()));
        return seen.urls;
    }

    dbx_link m_link;
};

TEST_F(SharingTest, ALinkIsMadeOnceAndFoundAgainFromTheRefusal) {
    const wfemu::Metadata f = *m_emu->put_file("/Reports/Q1 report.pdf", "1234");
    int existing = -1;
    ASSERT_EQ(create("/Reports/Q1 report.pdf", nullptr, &existing), DBX_OK) << m_resp.message;
    EXPECT_EQ(existing, 0);
    // A copy, because the next create writes over m_link and this address is compared with what
    // that call finds.
    const std::string url = m_link.url;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the result is 0 when the address begins with the emulator's own host and the file form
    // of the path.
    EXPECT_EQ(url.rfind(auth() + "/scl/fi/", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 5), "&dl=0");
    EXPECT_EQ(m_link.tag, DBX_TAG_FILE);
    EXPECT_STREQ(m_link.name, "Q1 report.pdf");
    EXPECT_STREQ(m_link.path_lower, "/reports/q1 report.pdf");
    EXPECT_EQ(m_link.id, f.id);
    EXPECT_STREQ(m_link.expires, "");
    EXPECT_STREQ(m_link.visibility, "public");
    EXPECT_EQ(m_link.can_revoke, 1);
    EXPECT_EQ(m_link.can_set_expiry, 0) << "a basic account";
    EXPECT_EQ(m_resp.status, 0);

    // The second time the refusal carries the link: one request, no listing.
    ASSERT_EQ(create("/reports/q1 REPORT.pdf", "", &existing), DBX_OK) << m_resp.message;
    EXPECT_EQ(existing, 1);
    EXPECT_EQ(m_link.url, url);
    // The server did refuse this request, but the call turned the refusal into a success, so
    // nothing of it may remain in the response record.
    EXPECT_EQ(m_resp.status, 0);
    // The path goes out as the caller wrote it, not lowered, and neither the null nor the empty
    // expiry produces a settings object.
    EXPECT_EQ(args(kCreate), (std::vector<std::string>{R"({"path":"/Reports/Q1 report.pdf"})",
                                                       R"({"path":"/reports/q1 REPORT.pdf"})"}));
    EXPECT_TRUE(m_emu->log_for(kList).empty());

    // Other settings than the link has: the refusal carries nothing, and the
    // item's own links name it.
    set_account_type("pro");
    ASSERT_EQ(create("/Reports/Q1 report.pdf", kLater, &existing), DBX_OK) << m_resp.message;
    EXPECT_EQ(existing, 1);
    EXPECT_EQ(m_link.url, url);
    EXPECT_STREQ(m_link.expires, "") << "the link as it is";
    // The log still holds the two earlier creates, so the last one is picked out. The listing
    // below can be compared whole, because none was sent before it.
    EXPECT_EQ(args(kCreate).back(),
              R"({"path":"/Reports/Q1 report.pdf","settings":{"expires":"2099-01-01T00:00:00Z"}})");
    EXPECT_EQ(args(kList),
              std::vector<std::string>{R"({"path":"/Reports/Q1 report.pdf","direct_only":true})"});

    m_emu->put_folder("/Reports");
    ASSERT_EQ(create("/Reports"), DBX_OK);
    EXPECT_EQ(m_link.tag, DBX_TAG_FOLDER);
    EXPECT_NE(std::string(m_link.url).find("/scl/fo/"), std::string::npos) << m_link.url;
}

// The links are made in the order /F, /b.txt, /F/Sub/a.txt, and the expected lists rely on the
// emulator listing them in that order: made[0] is the folder's and made[2] the nested file's.
TEST_F(SharingTest, ListingsOfAnItemAndOfEveryLink) {
    m_emu->put_file("/F/Sub/a.txt", "a");
    m_emu->put_file("/b.txt", "b");
    std::vector<std::string> made;
    for (const char *path : {"/F", "/b.txt", "/F/Sub/a.txt"}) {
        ASSERT_EQ(create(path), DBX_OK) << path;
        made.emplace_back(m_link.url);
    }
    m_emu->clear_log();
    // Without a path there is no item for direct_only to apply to, so it is left out: both this
    // call and the one with an empty path send a bare {}, whatever the flag says.
    EXPECT_EQ(list(nullptr, 1), made);
    EXPECT_EQ(list("", 0), made);
    // With direct_only off, an item's listing also takes in links of the folders above it. The
    // file in /F/Sub is reachable through the link of /F, so two come back, and one with the flag
    // on.
    EXPECT_EQ(list("/F/Sub/a.txt", 0), (std::vector<std::string>{made[0], made[2]}));
    EXPECT_EQ(list("/F/Sub/a.txt", 1), std::vector<std::string>{made[2]});
    EXPECT_EQ(args(kList), (std::vector<std::string>{
                               "{}", "{}", R"({"path":"/F/Sub/a.txt","direct_only":false})",
                               R"({"path":"/F/Sub/a.txt","direct_only":true})"}));
    // An item that does not exist is a conflict the caller can recognise as not found, and is kept
    // apart from an item without links, which lists as empty with success.
    EXPECT_TRUE(list("/none", 1, DBX_ERR_CONFLICT).empty());
    EXPECT_EQ(dbx_is_not_found(&m_resp), 1);

    // Pages follow the cursor, with the same path.
    m_emu->clear_log();
    // The bare minimum the client accepts as a link: an https address and a name. The missing .tag
    // does not make the answer malformed.
    const std::string link = R"({"url": "https://127.0.0.1/scl/fi/k/x?rlkey=r&dl=0", "name": "x"})";
    m_emu->add_fault(wfcore::respond(
        kList, 200, R"({"links": [)" + link + R"(], "has_more": true, "cursor": "c1"})"));
    Fault second = wfcore::respond(kList, 200,
                                   R"({"links": [)" + link + "," + link +
                                       R"(], "has_more": false, "cursor": "c2"})");
    // Counts requests to the route, so the first page is answered by the fault before it and this
    // one waits for the request that carries the cursor. One link and then two make the three
    // expected below.
    second.nth = 2;
    m_emu->add_fault(second);
    EXPECT_EQ(list("/b.txt", 1).size(), 3u);
    EXPECT_EQ(args(kList),
              (std::vector<std::string>{R"({"path":"/b.txt","direct_only":true})",
                                        R"({"path":"/b.txt","direct_only":true,"cursor":"c1"})"}));

    // A non-zero answer of the callback ends the listing.
    int count = 0;
    dbx_link first;
    // Captures nothing, as it must to convert to a plain C function pointer, so the record to fill
    // travels through user. The link is copied whole because first is read after the call has
    // returned.
    auto keep = [](const dbx_link *l, void *user) {
        *static_cast<dbx_link *>(user) = *l;
        return 1;
    };
    // Three links exist, yet the count is 1: the link that ended the listing is counted, those
    // after it are not, and stopping early is still a success.
    ASSERT_EQ(dbx_list_shared_links(m_ctx, nullptr, 0, keep, &first, &count, next_resp()), DBX_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first.url, made[0]);
}

TEST_F(SharingTest, ExpiryIsSetAndRemovedWhereTheAccountAllowsIt) {
    m_emu->put_file("/a.txt", "a");
    ASSERT_EQ(create("/a.txt"), DBX_OK);
    const std::string url = m_link.url;

    // A basic account may not: a refusal the caller can tell.
    EXPECT_EQ(create("/a.txt", kLater), DBX_ERR_CONFLICT);
    EXPECT_EQ(dbx_link_not_authorized(&m_resp), 1) << m_resp.error_tags;
    EXPECT_EQ(dbx_modify_shared_link(m_ctx, url.c_str(), kLater, &m_link, next_resp()),
              DBX_ERR_CONFLICT);
    EXPECT_EQ(dbx_link_not_authorized(&m_resp), 1) << m_resp.error_tags;

    set_account_type("pro");
    // Drops the modify that was refused above, so that the comparison of arguments further down
    // sees just the two successful ones.
    m_emu->clear_log();
    ASSERT_EQ(dbx_modify_shared_link(m_ctx, url.c_str(), kLater, &m_link, next_resp()), DBX_OK)
        << m_resp.message;
    EXPECT_STREQ(m_link.expires, kLater);
    EXPECT_EQ(m_link.url, url);
    EXPECT_EQ(m_link.can_set_expiry, 1);
    EXPECT_EQ(m_link.can_remove_expiry, 1);
    // The record reported not authorized a moment ago. After a success it must not answer so any
    // more, or a caller would take an old refusal for a new one.
    EXPECT_EQ(dbx_link_not_authorized(&m_resp), 0);
    // A null expiry here means removal, not leaving it as it is. On the wire that is an empty
    // settings object together with remove_expiration, as the arguments below show.
    ASSERT_EQ(dbx_modify_shared_link(m_ctx, url.c_str(), nullptr, &m_link, next_resp()), DBX_OK)
        << m_resp.message;
    EXPECT_STREQ(m_link.expires, "");
    EXPECT_EQ(args(kModify),
              (std::vector<std::string>{
                  R"({"url":")" + url + R"(","settings":{"expires":"2099-01-01T00:00:00Z"}})",
                  R"({"url":")" + url + R"(","settings":{},"remove_expiration":true})"}));

    // A new link of a paid account with an expiry.
    m_emu->put_file("/b.txt", "b");
    ASSERT_EQ(create("/b.txt", kLater), DBX_OK) << m_resp.message;
    EXPECT_STREQ(m_link.expires, kLater);
    // One in the past is refused, but not as not allowed.
    EXPECT_EQ(
        dbx_modify_shared_link(m_ctx, url.c_str(), "2001-01-01T00:00:00Z", &m_link, next_resp()),
        DBX_ERR_CONFLICT);
    EXPECT_EQ(dbx_link_not_authorized(&m_resp), 0);
    EXPECT_TRUE(dbx_resp_error_is(&m_resp, "settings_error/invalid_settings"));
}

TEST_F(SharingTest, ARevokedLinkIsGoneAndRevokingItAgainSucceeds) {
    m_emu->put_file("/a.txt", "a");
    ASSERT_EQ(create("/a.txt"), DBX_OK);
    const std::string url = m_link.url;
    char download[DBX_LINK_URL_SIZE];
    // Turns the dl=0 at the end into dl=1, so the revoke below gets an address that is not the
    // string the service handed out.
    ASSERT_EQ(dbx_link_download_url(url.c_str(), download, sizeof download), 0);
    // The download form names the same link.
    ASSERT_EQ(dbx_revoke_shared_link(m_ctx, download, next_resp()), DBX_OK) << m_resp.message;
    EXPECT_TRUE(list(nullptr, 0).empty());
    // The link is gone already, which is what the caller wanted, so this is a success with an
    // empty record. The request is still sent, as the arguments below show.
    EXPECT_EQ(dbx_revoke_shared_link(m_ctx, url.c_str(), next_resp()), DBX_OK);
    EXPECT_EQ(m_resp.status, 0);
    EXPECT_EQ(args(kRevoke),
              (std::vector<std::string>{R"({"url":")" + std::string(download) + R"("})",
                                        R"({"url":")" + url + R"("})"}));
    const std::string other = auth() + "/nothing";
    // An address that is no shared link at all stays an error. The lenience above covers a link
    // that has gone, not a mistaken address.
    EXPECT_EQ(dbx_revoke_shared_link(m_ctx, other.c_str(), next_resp()), DBX_ERR_CONFLICT);
    EXPECT_TRUE(dbx_resp_error_is(&m_resp, "shared_link_malformed"));
    // Changing a link that has gone cannot count as done, so modify reports the failure that
    // revoke lets pass.
    EXPECT_EQ(dbx_modify_shared_link(m_ctx, url.c_str(), nullptr, &m_link, next_resp()),
              DBX_ERR_CONFLICT);
    EXPECT_TRUE(dbx_resp_error_is(&m_resp, "shared_link_not_found"));
}

// The danger lies in answers lost after the server has acted: the resend then finds the link
// already made or already revoked. The caller must still see one success and one resulting state.
TEST_F(SharingTest, LostAnswersAndBusyServersAreSentAgainToTheSameLinks) {
    struct Case {
        const char *label;
        const char *route;
        Fault fault;
        // The waits expected before the resend, in seconds: 1 after a lost answer or a server
        // error, and the server's own figure after a rate limit, such as 3 for rate_limit(kCreate,
        // 3).
        std::vector<double> waits;
    };
    const Case cases[] = {
        {"create: made, answer lost",
         kCreate,
         Fault::make(kCreate, FaultAction::drop_response),
         {1}},
        {"create: server error", kCreate, Fault::http_status(kCreate, 500), {1}},
        {"create: rate limit", kCreate, Fault::rate_limit(kCreate, 3), {3}},
        {"list: server error", kList, Fault::http_status(kList, 503), {1}},
        {"modify: applied, answer lost",
         kModify,
         Fault::make(kModify, FaultAction::drop_response),
         {1}},
        {"revoke: revoked, answer lost",
         kRevoke,
         Fault::make(kRevoke, FaultAction::drop_response),
         {1}},
        {"revoke: rate limit", kRevoke, Fault::rate_limit(kRevoke, 2), {2}},
    };
    set_account_type("pro");
    for (const Case &c : cases) {
        // Faults go first, so that one left from the last case cannot hit the create below.
        // Removing the file also takes its links with it, and each case starts from a new file
        // with one link.
        m_emu->clear_faults();
        m_emu->remove("/a.txt");
        m_emu->put_file("/a.txt", "a");
        ASSERT_EQ(create("/a.txt"), DBX_OK) << c.label;
        const std::string url = m_link.url;
        // Armed after the setup create, which would otherwise use up the fault in the create
        // cases. The count of two requests at the end leaves that setup call out as well.
        arm(c.fault);
        int rc = DBX_ERR_INTERNAL;
        const std::string route = c.route;
        if (route == kCreate) {
            m_emu->remove("/a.txt");
            m_emu->put_file("/a.txt", "a"); // the old link went with the old file
            // Passed but not compared, because its value may differ by case: when the answer was
            // lost, the link already exists by the time of the resend.
            int existing = -1;
            rc = create("/a.txt", nullptr, &existing);
            // Exactly one link, and the one returned: the resend must not have made a second.
            EXPECT_EQ(list(nullptr, 0), std::vector<std::string>{m_link.url}) << c.label;
        } else if (route == kList) {
            EXPECT_EQ(list("/a.txt", 1), std::vector<std::string>{url}) << c.label;
            // The helper has already checked the call's code and keeps it to itself, so the common
            // check below is given a plain success.
            rc = DBX_OK;
        } else if (route == kModify) {
            rc = dbx_modify_shared_link(m_ctx, url.c_str(), kLater, &m_link, next_resp());
            EXPECT_STREQ(m_link.expires, kLater) << c.label;
        } else {
            rc = dbx_revoke_shared_link(m_ctx, url.c_str(), next_resp());
            EXPECT_TRUE(list(nullptr, 0).empty()) << c.label;
        }
        EXPECT_EQ(rc, DBX_OK) << c.label << ": " << m_resp.message;
        // The first attempt and one resend. Fewer would mean the fault never struck, more that the
        // client went on after a good answer.
        EXPECT_EQ(m_emu->log_for(c.route).size(), 2u) << c.label;
        EXPECT_EQ(armed_waits(), c.waits) << c.label;
    }
}

TEST_F(SharingTest, AnswersWithoutAWholeLinkAreMalformed) {
    m_emu->put_file("/a.txt", "a");
    // The run of k alone is as long as the whole address field, so with the prefix in front it
    // cannot fit, whatever the size is set to. It must be refused, as a shortened address would
    // name another link or none.
    const std::string long_url = "https://127.0.0.1/scl/fi/" + std::string(DBX_LINK_URL_SIZE, 'k');
    struct Case {
        const char *label;
        std::string body;
    } cases[] = {
        {"no address", R"({".tag": "file", "name": "a.txt"})"},
        {"not https", R"({".tag": "file", "url": "http://127.0.0.1/scl/fi/k/a.txt", "name": "a"})"},
        {"an address that does not fit", R"({"url": ")" + long_url + R"(", "name": "a.txt"})"},
        {"an escaped zero",
         R"({"url": "https://127.0.0.1/scl/fi/k/a.txt", "name": "a\u0000.txt"})"},
        {"not JSON", "<html>"},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->add_fault(wfcore::respond(kCreate, 200, c.body));
        EXPECT_EQ(create("/a.txt"), DBX_ERR_BAD_RESPONSE) << c.label;
        // The canned answer stands in for the emulator's own, so the link named in the request
        // need not exist.
        m_emu->add_fault(wfcore::respond(kModify, 200, c.body));
        EXPECT_EQ(dbx_modify_shared_link(m_ctx, "https://127.0.0.1/scl/fi/k/a.txt", nullptr,
                                         &m_link, next_resp()),
                  DBX_ERR_BAD_RESPONSE)
            << c.label;
        m_emu->add_fault(wfcore::respond(kList, 200, R"({"links": [)" + c.body + "]}"));
        list(nullptr, 0, DBX_ERR_BAD_RESPONSE);
        // The same link inside the refusal of a second one.
        m_emu->add_fault(wfcore::respond(
            kCreate, 409,
            R"({"error_summary": "shared_link_already_exists/metadata/", "error": {".tag": )"
            R"("shared_link_already_exists", "shared_link_already_exists": {".tag": )"
            R"("metadata", "metadata": )" +
                c.body + "}}}"));
        int existing = -1;
        // A broken link inside readable JSON is a bad answer. With <html> in its place the whole
        // body stops being JSON, the refusal can no longer be recognised, and the 409 alone makes
        // it a conflict.
        EXPECT_EQ(create("/a.txt", nullptr, &existing),
                  c.body == "<html>" ? DBX_ERR_CONFLICT : DBX_ERR_BAD_RESPONSE)
            << c.label;
        // Set to -1 before the call, so 0 shows that it was written: a link that could not be read
        // is not reported as found.
        EXPECT_EQ(existing, 0) << c.label;
    }
    m_emu->clear_faults();
    // More is promised but no cursor says where to go on. Ending here as a success would pass off
    // a partial listing as the whole.
    m_emu->add_fault(wfcore::respond(kList, 200, R"({"links": [], "has_more": true})"));
    list(nullptr, 0, DBX_ERR_BAD_RESPONSE);
    // A missing links array is not the same as an empty one, and must not read as an account
    // without links.
    m_emu->add_fault(wfcore::respond(kList, 200, R"({"has_more": false})"));
    list(nullptr, 0, DBX_ERR_BAD_RESPONSE);
}

TEST_F(SharingTest, MissingArgumentsSendNothing) {
    EXPECT_EQ(create(""), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_create_shared_link(m_ctx, "/a", nullptr, nullptr, nullptr, next_resp()),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_modify_shared_link(m_ctx, "", nullptr, &m_link, next_resp()), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_revoke_shared_link(m_ctx, nullptr, next_resp()), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_list_shared_links(nullptr, nullptr, 0, nullptr, nullptr, nullptr, next_resp()),
              DBX_ERR_INTERNAL);
    // The log of all routes, not just the sharing ones, so a token request would show up here too.
    EXPECT_TRUE(m_emu->log().empty());
}

// Works on strings alone, so it needs neither the emulator nor a context. The cases fix what
// counts as the parameter: a whole name in the query, so xdl=0, a dl=0 in the path and one after
// the # stay as they are.
TEST(LinkDownloadUrl, SetsDlToOne) {
    struct Case {
        const char *url, *download;
    } cases[] = {
        {"https://h/scl/fi/k/a.pdf?rlkey=r&dl=0", "https://h/scl/fi/k/a.pdf?rlkey=r&dl=1"},
        {"https://h/scl/fi/k/a.pdf?dl=0&rlkey=r", "https://h/scl/fi/k/a.pdf?dl=1&rlkey=r"},
        {"https://h/scl/fi/k/a.pdf?rlkey=r&dl=1", "https://h/scl/fi/k/a.pdf?rlkey=r&dl=1"},
        {"https://h/scl/fi/k/a.pdf?rlkey=r", "https://h/scl/fi/k/a.pdf?rlkey=r&dl=1"},
        {"https://h/s/k/a.pdf", "https://h/s/k/a.pdf?dl=1"},
        {"https://h/s/k/a.pdf?xdl=0", "https://h/s/k/a.pdf?xdl=0&dl=1"},
        {"https://h/s/k/a.pdf?dl=0#x&dl=0", "https://h/s/k/a.pdf?dl=1#x&dl=0"},
        {"https://h/s/k/dl=0.pdf#top", "https://h/s/k/dl=0.pdf?dl=1#top"},
    };
    for (const Case &c : cases) {
        char out[128];
        ASSERT_EQ(dbx_link_download_url(c.url, out, sizeof out), 0) << c.url;
        EXPECT_STREQ(out, c.download) << c.url;
    }
    // The result would be 29 characters and a terminator, too long for 20 bytes. The call fails
    // and leaves an empty string, not a cut address that might still be opened.
    char small[20];
    EXPECT_EQ(dbx_link_download_url("https://h/scl/fi/k/a.pdf?dl=0", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(dbx_link_download_url(nullptr, small, sizeof small), -1);
}

// A sign-in from before the sharing permissions: the token is sound, only
// short of a permission, which no refresh would add.
class SharingScopeTest : public SharingTest {
protected:
    // A token keeps the scopes in force when it was minted. So the scopes are narrowed, the tokens
    // made and the scopes put back, and then a new context picks up the narrow tokens.
    void sign_in_without(const std::vector<std::string> &missing) {
        std::vector<std::string> all = m_emu->scopes(), fewer;
        for (const auto &s : all)
            if (std::find(missing.begin(), missing.end(), s) == missing.end())
                fewer.push_back(s);
        ASSERT_TRUE(m_emu->set_scopes(fewer));
        m_tokens = m_emu->mint_tokens();
        // Only the tokens stay short. A later call of this helper also reads its full list from
        // the emulator, and without this step the gaps would add up from call to call.
        ASSERT_TRUE(m_emu->set_scopes(all));
        fresh_context();
        m_emu->clear_log();
    }
};

TEST_F(SharingScopeTest, AMissingPermissionIsToldApartAndSendsNoRefresh) {
    m_emu->put_file("/a.txt", "a");
    sign_in_without({"sharing.read", "sharing.write"});
    EXPECT_EQ(create("/a.txt"), DBX_ERR_MISSING_SCOPE);
    // The message holds the bare name of the missing scope, so a caller can tell which permission
    // to ask for: write for making a link, read for listing.
    EXPECT_STREQ(m_resp.message, "sharing.write");
    EXPECT_EQ(m_resp.status, 401);
    list("/a.txt", 1, DBX_ERR_MISSING_SCOPE);
    EXPECT_STREQ(m_resp.message, "sharing.read");
    EXPECT_EQ(dbx_revoke_shared_link(m_ctx, "https://h/scl/fi/k/a?rlkey=r", next_resp()),
              DBX_ERR_MISSING_SCOPE);
    // Each request once: neither a refresh nor a resend.
    EXPECT_EQ(m_emu->log_for(kCreate).size(), 1u);
    EXPECT_EQ(m_emu->log_for(kList).size(), 1u);
    EXPECT_EQ(m_emu->log_for(kRevoke).size(), 1u);
    EXPECT_TRUE(m_emu->log_for("/oauth2/token").empty());
    // The refusal was about the permission and not about the token, which therefore has to survive
    // it.
    EXPECT_TRUE(m_emu->access_token_valid(m_tokens.access_token));
    // The same token still does what it may.
    EXPECT_EQ(dbx_get_metadata(m_ctx, "/a.txt", &m_meta, next_resp()), DBX_OK);
    // A transfer is refused the same way, without its refresh either.
    sign_in_without({"files.content.read"});
    char out_path[DBX_LOCAL_PATH_SIZE];
    EXPECT_EQ(dbx_download_file(m_ctx, "/a.txt", m_tmp.path().c_str(), DBX_CONFLICT_FAIL, nullptr,
                                nullptr, out_path, &m_meta, next_resp()),
              DBX_ERR_MISSING_SCOPE);
    EXPECT_STREQ(m_resp.message, "files.content.read");
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), 1u);
    EXPECT_TRUE(m_emu->log_for("/oauth2/token").empty());
}

TEST_F(SharingScopeTest, EveryOther401StillRefreshesOnce) {
    m_emu->put_file("/a.txt", "a");
    struct Case {
        const char *label;
        std::string body;
        int code;
    } cases[] = {
        {"expired",
         R"({"error_summary": "expired_access_token/", "error": {".tag": )"
         R"("expired_access_token"}})",
         DBX_OK},
        {"invalid, twice",
         R"({"error_summary": "invalid_access_token/", "error": {".tag": )"
         R"("invalid_access_token"}})",
         DBX_ERR_AUTH},
        {"a summary naming the scope, an error that does not",
         R"({"error_summary": "missing_scope/", "error": {".tag": "invalid_access_token"}})",
         DBX_ERR_AUTH},
    };
    for (const Case &c : cases) {
        m_emu->clear_faults();
        m_emu->clear_log();
        Fault f = wfcore::respond(kList, 401, c.body);
        // One refusal lets the request sent after the refresh reach the emulator and succeed. Two
        // refuse that one as well, and the client must then give up with an authentication error
        // instead of refreshing again.
        f.count = c.code == DBX_OK ? 1 : 2;
        m_emu->add_fault(f);
        // In the third case the summary says missing_scope but the error tag does not. The tag
        // decides, so the call refreshes like the others and does not report a missing permission.
        list("/a.txt", 1, c.code);
        EXPECT_EQ(m_emu->log_for("/oauth2/token").size(), 1u) << c.label;
        EXPECT_EQ(m_emu->log_for(kList).size(), 2u) << c.label;
    }
    // A token the service expired: refreshed, then the call goes through.
    m_emu->clear_faults();
    m_emu->clear_log();
    m_emu->expire_access_tokens();
    EXPECT_EQ(create("/a.txt"), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_emu->log_for("/oauth2/token").size(), 1u);
}

} // namespace
