// The emulator's users/get_current_account, set in process and through the control listener.
#include "tests/emulator/control_fixture.h"

namespace wftest {
namespace {

// Asks for the account over HTTPS with the test's token, so the tests see changes the way a client
// would. The route takes no argument, which is sent as a JSON null.
class EmuAccount : public EmulatorControlTest {
protected:
    HttpAnswer account() {
        return rpc(api(), "/2/users/get_current_account", ca(), m_tokens.access_token, "null");
    }
};

TEST_F(EmuAccount, TheDefaultAccountIsAFullAccountOfABasicUser) {
    wfemu::AccountInfo info = m_emu->account_info();
    ASSERT_EQ(info.account_id, m_emu->account_id());
    ASSERT_EQ(info.account_id.size(), 40u);
    const std::string ns = info.home_namespace_id;
    // For an account without a team root, root and home are the same namespace.
    EXPECT_EQ(info.root_namespace_id, ns);
    HttpAnswer a = account();
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    // Compares the whole body, so the order and spacing of the members count too. Members that do
    // not apply to this user, such as the photo, the team and the home path, have to be absent,
    // not null or empty.
    EXPECT_EQ(a.body, "{\"account_id\": \"" + m_emu->account_id() +
                          "\", \"name\": {\"given_name\": \"Sample\", \"surname\": \"User\", "
                          "\"familiar_name\": \"Sample\", \"display_name\": \"Sample User\", "
                          "\"abbreviated_name\": \"SU\"}, \"email\": \"sample.user@example.com\", "
                          "\"email_verified\": true, \"disabled\": false, \"country\": \"JP\", "
                          "\"locale\": \"en\", \"referral_link\": "
                          "\"https://127.0.0.1/referrals/none\", \"is_paired\": false, "
                          "\"account_type\": {\".tag\": \"basic\"}, \"root_info\": {\".tag\": "
                          "\"user\", \"root_namespace_id\": \"" +
                          ns + "\", \"home_namespace_id\": \"" + ns + "\"}}");
}

TEST_F(EmuAccount, ATeamMemberWithATeamRoot) {
    wfemu::AccountInfo info;
    info.account_id = "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc";
    info.given_name = "Franz";
    info.surname = "Ferdinand";
    info.familiar_name = "Franz";
    info.display_name = "Franz Ferdinand (Work)";
    info.abbreviated_name = "FF";
    info.email = "franz@example.org";
    info.email_verified = false;
    // An empty country leaves the member out of the answer; the expected body below goes from
    // "disabled" straight to "locale".
    info.country = "";
    info.profile_photo_url = "https://127.0.0.1/photo.jpg";
    info.account_type = "business";
    // With a team set, the answer gains the team object with its policies, and team_member_id.
    info.team_id = "dbtid:AAFdgehTzw7WlXhZJsbGCLePe8RvQGYDr-I";
    info.team_name = "Acme, Inc.";
    info.team_member_id = "dbmid:AAHhy7WsR0x-u4ZCqiDl5Fz5zvuL3kmspwU";
    // With a team root the two namespaces differ and the answer carries home_path as well.
    info.root_tag = "team";
    info.root_namespace_id = "3235641";
    info.home_namespace_id = "3235642";
    info.home_path = "/Franz Ferdinand";
    std::string err;
    ASSERT_TRUE(m_emu->set_account_info(info, &err)) << err;
    HttpAnswer a = account();
    EXPECT_EQ(a.body,
              "{\"account_id\": \"dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc\", \"name\": "
              "{\"given_name\": \"Franz\", \"surname\": \"Ferdinand\", \"familiar_name\": "
              "\"Franz\", \"display_name\": \"Franz Ferdinand (Work)\", \"abbreviated_name\": "
              "\"FF\"}, \"email\": \"franz@example.org\", \"email_verified\": false, "
              "\"profile_photo_url\": \"https://127.0.0.1/photo.jpg\", \"disabled\": false, "
              "\"locale\": \"en\", \"referral_link\": \"https://127.0.0.1/referrals/none\", "
              "\"team\": {\"id\": \"dbtid:AAFdgehTzw7WlXhZJsbGCLePe8RvQGYDr-I\", \"name\": "
              "\"Acme, Inc.\", \"sharing_policies\": {\"shared_folder_member_policy\": {\".tag\": "
              "\"anyone\"}, \"shared_folder_join_policy\": {\".tag\": \"from_anyone\"}, "
              "\"shared_link_create_policy\": {\".tag\": \"default_public\"}}, "
              "\"office_addin_policy\": {\".tag\": \"disabled\"}}, \"team_member_id\": "
              "\"dbmid:AAHhy7WsR0x-u4ZCqiDl5Fz5zvuL3kmspwU\", \"is_paired\": false, "
              "\"account_type\": {\".tag\": \"business\"}, \"root_info\": {\".tag\": \"team\", "
              "\"root_namespace_id\": \"3235641\", \"home_namespace_id\": \"3235642\", "
              "\"home_path\": \"/Franz Ferdinand\"}}");
    // The new ids are the ones the rest of the emulator uses.
    EXPECT_EQ(m_emu->account_id(), info.account_id);
    m_emu->put_file("/x.txt", "x");
    // Both the root and the home namespace have to lead to the same file when they are named in
    // the path root header.
    for (const char *ns : {"3235641", "3235642"}) {
        HttpCall hc;
        hc.url = api() + "/2/files/get_metadata";
        hc.ca_path = ca();
        hc.headers = {"Authorization: Bearer " + m_tokens.access_token,
                      "Content-Type: application/json",
                      std::string("Dropbox-API-Path-Root: {\".tag\": \"namespace_id\", "
                                  "\"namespace_id\": \"") +
                          ns + "\"}"};
        hc.body = "{\"path\": \"/x.txt\"}";
        EXPECT_EQ(perform(hc).status, 200) << ns;
    }
    // The same file once more, with the namespace in the path itself and no path root header.
    HttpAnswer m = rpc(api(), "/2/files/get_metadata", ca(), m_tokens.access_token,
                       "{\"path\": \"ns:3235642/x.txt\"}");
    EXPECT_EQ(m.status, 200) << m.body;
}

TEST_F(EmuAccount, DescriptionsNotOfTheServiceFormAreRefused) {
    std::string before = account().body;
    // Each case spoils a fresh default description and names the part it concerns. The lambdas
    // capture nothing, which is what lets them convert to plain function pointers. The team case
    // sets only the tag and so leaves the home path out.
    struct Case {
        const char *what;
        void (*change)(wfemu::AccountInfo &);
    } cases[] = {
        {"account type", [](wfemu::AccountInfo &a) { a.account_type = "gold"; }},
        {"root tag", [](wfemu::AccountInfo &a) { a.root_tag = "shared"; }},
        {"team root without a home path", [](wfemu::AccountInfo &a) { a.root_tag = "team"; }},
        {"country", [](wfemu::AccountInfo &a) { a.country = "JPN"; }},
        {"locale", [](wfemu::AccountInfo &a) { a.locale = "e"; }},
        {"account id", [](wfemu::AccountInfo &a) { a.account_id = "dbid:short"; }},
        {"namespace", [](wfemu::AccountInfo &a) { a.home_namespace_id = "ns-1"; }},
    };
    for (const auto &c : cases) {
        wfemu::AccountInfo a;
        c.change(a);
        std::string err;
        EXPECT_FALSE(m_emu->set_account_info(a, &err)) << c.what;
        // A refusal has to come with a reason, as callers print it.
        EXPECT_FALSE(err.empty()) << c.what;
    }
    // A refused description must leave the account untouched, not half changed; comparing the
    // whole body covers all the members it shows.
    EXPECT_EQ(account().body, before);
}

TEST_F(EmuAccount, TheControlListenerChangesPartsOfTheAccountAndTheLimits) {
    HttpAnswer a = ctl("/control/account", "{\"display_name\": \"\\u5c71\\u7530 \\u592a\\u90ce\", "
                                           "\"email_verified\": false, \"account_type\": \"pro\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    // The control answer already shows the changed account; the separate account call then
    // confirms that clients see it too.
    EXPECT_EQ(jfield(a.body, "account_type", ".tag"), "pro");
    a = account();
    EXPECT_EQ(jfield(a.body, "name", "display_name"),
              "\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e");
    EXPECT_EQ(jfield(a.body, "name", "given_name"), "Sample") << "members not given stay";
    EXPECT_EQ(jfield(a.body, "email_verified"), "false");
    // A value that is not a known account type and, next, a member that does not exist are both
    // refused with 400, so a typing error in a test cannot pass silently.
    a = ctl("/control/account", "{\"account_type\": \"gold\"}");
    EXPECT_EQ(a.status, 400);
    a = ctl("/control/account", "{\"colour\": \"red\"}");
    EXPECT_EQ(a.status, 400);
    m_emu->put_file("/F/a", "a");
    m_emu->put_file("/F/b", "b");
    // With the limit at 2, copying /F with its two files is refused, while the single file copied
    // afterwards goes through. That shows the limit looks at the size of one relocation and does
    // not block copying altogether.
    a = ctl("/control/limits", "{\"relocation_files\": 2}");
    ASSERT_EQ(a.status, 200) << a.body;
    a = rpc(api(), "/2/files/copy_v2", ca(), m_tokens.access_token,
            "{\"from_path\": \"/F\", \"to_path\": \"/G\"}");
    EXPECT_EQ(summary_of(a.body), "too_many_files/");
    a = rpc(api(), "/2/files/copy_v2", ca(), m_tokens.access_token,
            "{\"from_path\": \"/F/a\", \"to_path\": \"/G/a\"}");
    EXPECT_EQ(a.status, 200);
}

} // namespace
} // namespace wftest
