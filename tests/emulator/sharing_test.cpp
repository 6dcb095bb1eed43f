// The emulator's shared links (create, list, modify, revoke) and the account types that decide
// what a link may be set to, over real HTTPS.
#include "tests/emulator/control_fixture.h"

#include <regex>

namespace wftest {
namespace {

// The link_permissions of a public viewer link on an account of that kind.
std::string permissions(bool paid) {
    // The four can_set and can_remove fields follow the account type, spliced in unquoted so that
    // they are JSON booleans. Tests compare whole bodies with this text, so the order of the
    // fields and the spacing matter as much as the values.
    const std::string p = paid ? "true" : "false";
    return "{\"resolved_visibility\": {\".tag\": \"public\"}, \"requested_visibility\": {\".tag\": "
           "\"public\"}, \"can_revoke\": true, \"effective_audience\": {\".tag\": \"public\"}, "
           "\"link_access_level\": {\".tag\": \"viewer\"}, \"allow_download\": true, "
           "\"can_set_expiry\": " +
           p + ", \"can_remove_expiry\": " + p + ", \"can_set_password\": " + p +
           ", \"can_remove_password\": " + p + ", \"require_password\": false}";
}

// The url of each link in a list_shared_links answer, in order.
std::vector<std::string> urls_of(const std::string &body) {
    return jlist(body, "links", "url");
}

// Fixture for the sharing routes. Its helpers post JSON text with the test's access token and
// return the raw answer, leaving status and body to the test. Settings are passed as ready JSON
// and nothing is escaped, so paths and values must not hold quotes or backslashes.
class EmuSharing : public EmulatorControlTest {
protected:
    wfemu::Options options() const override {
        wfemu::Options o = EmulatorControlTest::options();
        // One dot ends each error_summary, as in "shared_link_not_found/.", and the expected
        // bodies below spell it out. The other options stay as the base fixture sets them.
        o.summary_dots = 1;
        return o;
    }
    HttpAnswer call(const std::string &route, const std::string &json) {
        return rpc(api(), "/2/sharing/" + route, ca(), m_tokens.access_token, json);
    }
    HttpAnswer create(const std::string &path, const std::string &settings = "") {
        // Empty settings leave the field out altogether, which is another request than sending
        // "{}". The test of second links sends both forms.
        return call("create_shared_link_with_settings",
                    "{\"path\": \"" + path + "\"" +
                        (settings.empty() ? "" : ", \"settings\": " + settings) + "}");
    }
    HttpAnswer modify(const std::string &url, const std::string &settings,
                      const std::string &extra = "") {
        // The extra text lands beside settings, not inside it, so it must begin with a comma, as
        // in ", \"remove_expiration\": true".
        return call("modify_shared_link_settings",
                    "{\"url\": \"" + url + "\", \"settings\": " + settings + extra + "}");
    }
    HttpAnswer list(const std::string &json) { return call("list_shared_links", json); }
    void make_paid() {
        // The type is changed in the running emulator, so it also governs what may be done with
        // links made before. ASSERT_EQ returns from the function it stands in without a value,
        // which is why this helper has to stay void.
        ASSERT_EQ(ctl("/control/account", "{\"account_type\": \"paid\"}").status, 200);
    }
};

TEST_F(EmuSharing, ALinkHasTheServicesShapeOnTheEmulatorsOwnOrigin) {
    // The file goes straight into the emulator, without a request. Its metadata supplies the id,
    // times and rev that the link's answer must repeat, and its four bytes are the size of 4
    // expected below.
    wfemu::Metadata f = *m_emu->put_file("/Reports/Q1 report.pdf", "1234");
    // The path is written in another case than the stored one. The lookup must ignore case, while
    // the answer gives the stored name and the lowered path.
    HttpAnswer a = create("/reports/q1 REPORT.pdf");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    const std::string url = jfield(a.body, "url");
    // Dots in the origin would match any character in a pattern, so each gets a backslash: "a.b"
    // becomes "a\.b".
    const std::string origin = std::regex_replace(auth(), std::regex("\\."), "\\.");
    // regex_match has to cover the whole url, so nothing may follow dl=0. The file's name appears
    // in it with its stored case and with the space as %20.
    EXPECT_TRUE(std::regex_match(
        url,
        std::regex(origin + "/scl/fi/[a-z0-9]{25}/Q1%20report\\.pdf\\?rlkey=[a-z0-9]{25}&dl=0")))
        << url;
    // The url is taken from the answer itself because its two 25-character parts cannot be written
    // down beforehand. Everything else is compared literally.
    EXPECT_EQ(a.body, "{\".tag\": \"file\", \"url\": \"" + url +
                          "\", \"name\": \"Q1 report.pdf\", \"path_lower\": "
                          "\"/reports/q1 report.pdf\", \"id\": \"" +
                          f.id + "\", \"link_permissions\": " + permissions(false) +
                          ", \"client_modified\": \"" + f.client_modified +
                          "\", \"server_modified\": \"" + f.server_modified + "\", \"rev\": \"" +
                          f.rev + "\", \"size\": 4}");

    wfemu::Metadata d = *m_emu->put_folder("/Reports");
    a = create("/Reports");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string folder_url = jfield(a.body, "url");
    // A folder's address has "fo" where a file's has "fi"; the rest is built the same way.
    EXPECT_TRUE(std::regex_match(
        folder_url, std::regex(origin + "/scl/fo/[a-z0-9]{25}/Reports\\?rlkey=[a-z0-9]{25}&dl=0")))
        << folder_url;
    // A folder's link carries no client_modified, server_modified, rev or size.
    EXPECT_EQ(a.body, "{\".tag\": \"folder\", \"url\": \"" + folder_url +
                          "\", \"name\": \"Reports\", \"path_lower\": \"/reports\", \"id\": \"" +
                          d.id + "\", \"link_permissions\": " + permissions(false) + "}");
}

TEST_F(EmuSharing, ASecondLinkForAnItemAnswersTheOneThatExists) {
    m_emu->put_file("/a.txt", "a");
    const HttpAnswer first = create("/a.txt");
    ASSERT_EQ(first.status, 200) << first.body;
    // The error embeds the first answer byte for byte, so the link's metadata must be written the
    // same way when it is created and when it is reported as existing.
    const std::string exists = "{\"error_summary\": \"shared_link_already_exists/metadata/.\", "
                               "\"error\": {\".tag\": \"shared_link_already_exists\", "
                               "\"shared_link_already_exists\": {\".tag\": \"metadata\", "
                               "\"metadata\": " +
                               first.body + "}}}";
    // Each of these asks for what the link already is: public, viewer, no expiry. They also show
    // that a tag may be a bare string or an object with ".tag".
    for (const char *settings :
         {"", "{}", "{\"requested_visibility\": \"public\"}",
          "{\"audience\": {\".tag\": \"public\"}, \"access\": \"viewer\"}"}) {
        HttpAnswer a = create("/a.txt", settings);
        EXPECT_EQ(a.status, 409) << settings;
        EXPECT_EQ(a.body, exists) << settings;
    }
    // Other settings than the link has: the existing link is to be looked up.
    make_paid();
    // The account is made paid first so that the expiry is permitted and the answer is about the
    // existing link, not about the account.
    HttpAnswer a = create("/a.txt", "{\"expires\": \"2099-01-01T00:00:00Z\"}");
    EXPECT_EQ(a.body, "{\"error_summary\": \"shared_link_already_exists/.\", \"error\": "
                      "{\".tag\": \"shared_link_already_exists\"}}");
    // Exactly one url, the first, shows that none of the conflicting requests made a second link
    // or replaced the old one.
    a = list("{\"path\": \"/a.txt\", \"direct_only\": true}");
    EXPECT_EQ(urls_of(a.body), std::vector<std::string>{jfield(first.body, "url")});
}

TEST_F(EmuSharing, ExpiryAndPasswordsNeedAPaidAccount) {
    m_emu->put_file("/basic.txt", "b");
    m_emu->put_file("/paid.txt", "p");
    // This error means that the account may not use the setting. The next one means that the
    // setting makes no sense in itself, such as an expiry in the past or password visibility
    // without a password.
    const std::string not_authorized =
        "{\"error_summary\": \"settings_error/not_authorized/.\", \"error\": {\".tag\": "
        "\"settings_error\", \"settings_error\": {\".tag\": \"not_authorized\"}}}";
    const std::string invalid =
        "{\"error_summary\": \"settings_error/invalid_settings/.\", \"error\": {\".tag\": "
        "\"settings_error\", \"settings_error\": {\".tag\": \"invalid_settings\"}}}";
    struct Case {
        bool paid;
        std::string settings, body; // body "" means accepted
    } cases[] = {
        {false, "{\"expires\": \"2099-01-01T00:00:00Z\"}", not_authorized},
        {false, "{\"requested_visibility\": \"password\", \"link_password\": \"pw\"}",
         not_authorized},
        {false, "{\"audience\": \"password\", \"link_password\": \"pw\"}", not_authorized},
        {false, "{\"requested_visibility\": \"team_only\"}", not_authorized},
        {true, "{\"requested_visibility\": \"team_only\"}", not_authorized},
        {true, "{\"expires\": \"2000-01-01T00:00:00Z\"}", invalid},
        {true, "{\"requested_visibility\": \"password\"}", invalid},
        {true, "{\"expires\": \"2099-01-01T00:00:00Z\"}", ""},
    };
    // All rows with the same account type share one file, so a refused row must leave no link
    // behind. If one did, the last paid row would get shared_link_already_exists instead of 200.
    for (const auto &c : cases) {
        // The type is set on every turn, so a row does not depend on the one before it.
        if (c.paid)
            make_paid();
        else
            ASSERT_EQ(ctl("/control/account", "{\"account_type\": \"basic\"}").status, 200);
        HttpAnswer a = create(c.paid ? "/paid.txt" : "/basic.txt", c.settings);
        if (c.body.empty()) {
            EXPECT_EQ(a.status, 200) << c.settings << a.body;
            EXPECT_EQ(jfield(a.body, "expires"), "2099-01-01T00:00:00Z") << a.body;
            EXPECT_EQ(jfield(a.body, "link_permissions", "can_set_expiry"), "true");
        } else {
            EXPECT_EQ(a.status, 409) << c.settings;
            EXPECT_EQ(a.body, c.body) << c.settings;
        }
    }
    // A basic account's link cannot be given an expiry afterwards either.
    ASSERT_EQ(ctl("/control/account", "{\"account_type\": \"basic\"}").status, 200);
    // This success also shows that the refused basic rows above made no link for the file.
    HttpAnswer a = create("/basic.txt");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string url = jfield(a.body, "url");
    EXPECT_EQ(modify(url, "{\"expires\": \"2099-01-01T00:00:00Z\"}").body, not_authorized);
    make_paid();
    // The link was made on the basic account and takes an expiry as soon as the account is paid:
    // the type at the time of the request decides.
    a = modify(url, "{\"expires\": \"2098-06-01T12:00:00Z\"}");
    EXPECT_EQ(jfield(a.body, "expires"), "2098-06-01T12:00:00Z") << a.body;
    EXPECT_EQ(jfield(a.body, "url"), url) << "the address stays";
    // Empty settings are accepted here because remove_expiration is itself a change. The same call
    // without it is refused below.
    a = modify(url, "{}", ", \"remove_expiration\": true");
    ASSERT_EQ(a.status, 200) << a.body;
    // A removed expiry leaves the field out; it is not answered as null or as an empty string.
    EXPECT_EQ(a.body.find("\"expires\""), std::string::npos) << a.body;
    EXPECT_EQ(modify(url, "{}").body, invalid) << "nothing to change";
    a = modify(url, "{\"requested_visibility\": \"password\", \"link_password\": \"secret\"}");
    EXPECT_EQ(jfield(a.body, "link_permissions", "require_password"), "true") << a.body;
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << "a password is never answered";
    // The account type is what users/get_current_account reports.
    a = rpc(api(), "/2/users/get_current_account", ca(), m_tokens.access_token, "null");
    // What the control route calls "paid" is reported to clients as "pro".
    EXPECT_EQ(jfield(a.body, "account_type", ".tag"), "pro");
}

TEST_F(EmuSharing, ListingsByPathWithTheFoldersAboveOrEveryLinkWithACursor) {
    m_emu->put_file("/F/Sub/a.txt", "a");
    m_emu->put_file("/b.txt", "b");
    // The urls are kept in the order of creation: made[0] is /F, made[1] is /b.txt and made[2] is
    // /F/Sub/a.txt. The indexes below rely on it.
    std::vector<std::string> made;
    for (const char *path : {"/F", "/b.txt", "/F/Sub/a.txt"})
        made.push_back(jfield(create(path).body, "url"));
    HttpAnswer a = list("{}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(urls_of(a.body), made);
    EXPECT_EQ(jfield(a.body, "has_more"), "false");
    // Kept until a fourth link exists, to show that the cursor marks a place in the list and is
    // not tied to the links of that moment.
    const std::string cursor = jfield(a.body, "cursor");
    ASSERT_FALSE(cursor.empty());
    a = list("{\"path\": \"/f/sub/A.txt\"}");
    // The file's own link and that of /F, which holds it, are answered. /F/Sub lies between them
    // but has no link, and /b.txt is unrelated.
    EXPECT_EQ(urls_of(a.body), (std::vector<std::string>{made[0], made[2]}));
    EXPECT_EQ(jfield(a.body, "cursor"), "") << "no cursor for a path";
    a = list("{\"path\": \"/F/Sub/a.txt\", \"direct_only\": true}");
    EXPECT_EQ(urls_of(a.body), std::vector<std::string>{made[2]});
    // The search goes upwards only: /F/Sub has no link of its own, so /F answers for it, and the
    // link of a.txt below it is left out.
    a = list("{\"path\": \"/F/Sub\"}");
    EXPECT_EQ(urls_of(a.body), std::vector<std::string>{made[0]});
    // The cursor goes on after the last link handed out.
    m_emu->put_file("/c.txt", "c");
    made.push_back(jfield(create("/c.txt").body, "url"));
    // The cursor was handed out after three links, so only made[3] is new.
    a = list("{\"cursor\": \"" + cursor + "\"}");
    EXPECT_EQ(urls_of(a.body), std::vector<std::string>{made[3]});

    a = list("{\"path\": \"/none\"}");
    EXPECT_EQ(a.body, "{\"error_summary\": \"path/not_found/.\", \"error\": {\".tag\": \"path\", "
                      "\"path\": {\".tag\": \"not_found\"}}}");
    // A cursor that cannot be read is answered with "reset", not as a malformed argument.
    a = list("{\"cursor\": \"garbage\"}");
    EXPECT_EQ(a.body, "{\"error_summary\": \"reset/.\", \"error\": {\".tag\": \"reset\"}}");
}

TEST_F(EmuSharing, ALinkFollowsItsItemAndGoesWithIt) {
    m_emu->put_file("/a.txt", "a");
    const std::string url = jfield(create("/a.txt").body, "url");
    HttpAnswer a = rpc(api(), "/2/files/move_v2", ca(), m_tokens.access_token,
                       "{\"from_path\": \"/a.txt\", \"to_path\": \"/Moved/b.txt\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    a = list("{\"path\": \"/Moved/b.txt\"}");
    // The address does not change with the move, so it still contains the old name a.txt while the
    // listing gives the new name and path.
    EXPECT_EQ(urls_of(a.body), std::vector<std::string>{url});
    EXPECT_NE(a.body.find("\"name\": \"b.txt\", \"path_lower\": \"/moved/b.txt\""),
              std::string::npos)
        << a.body;
    // Deleted (and restored): the link is gone.
    const std::string rev = m_emu->metadata("/Moved/b.txt")->rev;
    ASSERT_TRUE(m_emu->remove("/Moved/b.txt"));
    EXPECT_EQ(urls_of(list("{}").body), std::vector<std::string>{});
    a = rpc(api(), "/2/files/restore", ca(), m_tokens.access_token,
            "{\"path\": \"/Moved/b.txt\", \"rev\": \"" + rev + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    // Restoring brings back the file but not its link, so the old url stays unknown and the item
    // is free to get a new one.
    EXPECT_EQ(urls_of(list("{}").body), std::vector<std::string>{});
    EXPECT_EQ(summary_of(call("revoke_shared_link", "{\"url\": \"" + url + "\"}").body),
              "shared_link_not_found/");
    EXPECT_EQ(create("/Moved/b.txt").status, 200) << "a new link can be made";
}

TEST_F(EmuSharing, RevokeAndModifyAnswerTheirErrors) {
    m_emu->put_file("/a.txt", "a");
    const std::string url = jfield(create("/a.txt").body, "url");
    const std::string not_found = "{\"error_summary\": \"shared_link_not_found/.\", \"error\": "
                                  "{\".tag\": \"shared_link_not_found\"}}";
    std::string wrong_key = url;
    // "rlkey=" has six characters, so this is the first one of the key. Flipping its lowest bit
    // always gives another character, for example 'b' becomes 'c', and the url keeps its shape.
    wrong_key[wrong_key.find("rlkey=") + 6] ^= 1;
    // A right address with a wrong key is answered as if no such link existed, in both routes.
    EXPECT_EQ(modify(wrong_key, "{\"requested_visibility\": \"public\"}").body, not_found);
    EXPECT_EQ(call("revoke_shared_link", "{\"url\": \"" + wrong_key + "\"}").body, not_found);
    // An address on the right origin that does not have the form of a link is malformed, which
    // differs from a well-formed link that is unknown.
    EXPECT_EQ(call("revoke_shared_link", "{\"url\": \"" + auth() + "/nothing\"}").body,
              "{\"error_summary\": \"shared_link_malformed/.\", \"error\": {\".tag\": "
              "\"shared_link_malformed\"}}");
    // The same link with dl=1 (a download address) is still that link.
    std::string dl1 = url;
    // The url ends in dl=0, so its last character is the value of dl.
    dl1.back() = '1';
    HttpAnswer a = call("revoke_shared_link", "{\"url\": \"" + dl1 + "\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "null");
    // The dl=1 form has revoked the link, so its dl=0 form is gone too. Revoking twice is an
    // error, not a second success.
    EXPECT_EQ(call("revoke_shared_link", "{\"url\": \"" + url + "\"}").body, not_found);
    EXPECT_EQ(modify(url, "{\"requested_visibility\": \"public\"}").body, not_found);

    // Without a verified email the account makes and changes no links.
    const std::string other = jfield(create("/a.txt").body, "url");
    ASSERT_EQ(ctl("/control/account", "{\"email_verified\": false}").status, 200);
    const std::string unverified = "{\"error_summary\": \"email_not_verified/.\", \"error\": "
                                   "{\".tag\": \"email_not_verified\"}}";
    m_emu->put_file("/b.txt", "b");
    EXPECT_EQ(create("/b.txt").body, unverified);
    EXPECT_EQ(modify(other, "{\"requested_visibility\": \"public\"}").body, unverified);
    // A missing path is reported before the unverified email.
    EXPECT_EQ(create("/none.txt").body,
              "{\"error_summary\": \"path/not_found/.\", \"error\": {\".tag\": \"path\", "
              "\"path\": {\".tag\": \"not_found\"}}}");

    // The prefix stops inside the quoted route name, and each row's text goes on with the rest of
    // the name and the closing quote.
    const std::string fn = "Error in call to API function \"sharing/";
    struct Bad {
        const char *route;
        std::string arg, text;
    } bad[] = {
        {"create_shared_link_with_settings",
         "{\"path\": \"/a.txt\", \"settings\": {\"colour\": \"red\"}}",
         "create_shared_link_with_settings\": request body: unknown field 'settings.colour'"},
        {"create_shared_link_with_settings",
         "{\"path\": \"/a.txt\", \"settings\": {\"audience\": \"everyone\"}}",
         "create_shared_link_with_settings\": request body: settings.audience: unknown tag "
         "'everyone'"},
        {"create_shared_link_with_settings",
         "{\"path\": \"/a.txt\", \"settings\": {\"expires\": \"tomorrow\"}}",
         "create_shared_link_with_settings\": request body: settings.expires: time data "
         "'tomorrow' does not match format '%Y-%m-%dT%H:%M:%SZ'"},
        {"modify_shared_link_settings", "{\"url\": \"" + other + "\"}",
         "modify_shared_link_settings\": request body: missing required field 'settings'"},
        {"revoke_shared_link", "{}",
         "revoke_shared_link\": request body: missing required field 'url'"},
    };
    // The email is still unverified and /a.txt already has a link. These rows must nevertheless
    // get 400, so the arguments are checked before the account and the link are looked at.
    for (const auto &b : bad) {
        a = call(b.route, b.arg);
        EXPECT_EQ(a.status, 400) << b.arg;
        // These answers are plain text, without the error_summary object of the 409 answers.
        EXPECT_EQ(a.body, fn + b.text);
    }
}

} // namespace
} // namespace wftest
