// The account's description and space against the emulator.
#include "tests/client/ops_common.h"

#include <string>

namespace {

using wftest::OpsTest;

// Reads the signed-in user's description and space through dbx_get_account and dbx_get_space and
// compares the filled records field by field. Answers come either from the emulator's own state,
// set beforehand, or from a canned body queued as a fault on the route. The canned bodies cover
// overlong names, missing fields and allocation kinds.
class AccountTest : public OpsTest {};

TEST_F(AccountTest, DescribesTheSignedInUser) {
    // Starts from the emulator's current record, so fields not set here, such as the team name,
    // keep their values when the whole record is put back.
    wfemu::AccountInfo info = m_emu->account_info();
    info.display_name = "Zoë Example (Personal)";
    info.familiar_name = "Zoë";
    info.email = "zoe@example.com";
    info.email_verified = false;
    info.account_type = "pro";
    ASSERT_TRUE(m_emu->set_account_info(info));
    dbx_account account;
    ASSERT_EQ(dbx_get_account(m_ctx, &account, &m_resp), DBX_OK) << m_resp.message;
    EXPECT_STREQ(account.display_name, "Zoë Example (Personal)");
    EXPECT_STREQ(account.familiar_name, "Zoë");
    EXPECT_STREQ(account.email, "zoe@example.com");
    EXPECT_EQ(account.email_verified, 0);
    EXPECT_STREQ(account.account_type, "pro");
    EXPECT_STREQ(account.team_name, "");
    EXPECT_EQ(std::string(account.account_id), m_emu->account_id());
    EXPECT_EQ(m_resp.status, 0);

    // The same account record is reused, so the team name has to replace the empty string left by
    // the first call.
    info.team_id = "dbtid:team1";
    info.team_name = "Example Team";
    info.account_type = "business";
    ASSERT_TRUE(m_emu->set_account_info(info));
    ASSERT_EQ(dbx_get_account(m_ctx, &account, &m_resp), DBX_OK);
    EXPECT_STREQ(account.team_name, "Example Team");
}

TEST_F(AccountTest, LongNamesAreCutBetweenCharacters) {
    std::string name;
    for (int i = 0; i < 400; i++)
        name += "é"; // 800 bytes
    m_emu->add_fault(wfcore::respond("/2/users/get_current_account", 200,
                                     "{\"name\": {\"display_name\": \"x" + name + "\"}}"));
    dbx_account account;
    ASSERT_EQ(dbx_get_account(m_ctx, &account, &m_resp), DBX_OK);
    const std::string got = account.display_name;
    // The one-byte x makes every cut at an even length fall inside a two-byte character; 1 + 255 *
    // 2 = 511 ends on a whole one.
    EXPECT_EQ(got.size(), 511u); // "x" and 255 whole characters
    EXPECT_EQ(got, "x" + name.substr(0, 510));

    // Status 200 is not enough: an answer without a name object is refused.
    m_emu->add_fault(wfcore::respond("/2/users/get_current_account", 200, R"({"email": "a@b"})"));
    EXPECT_EQ(dbx_get_account(m_ctx, &account, &m_resp), DBX_ERR_BAD_RESPONSE);
}

TEST_F(AccountTest, SpaceOfEachAllocationKind) {
    struct Case {
        const char *label;
        const char *body; // nullptr: the emulator's own answer
        double used, allocated;
        int team;
        double team_used, share;
        int code;
    };
    // A team member's own share, when not zero, is the limit reported: 100 rather than the team's
    // 1000. A share of 0 falls back to 1000, and an unknown kind gives -1.
    const Case cases[] = {
        {"individual", nullptr, 4509715661.0, 2199023255552.0, 0, 0, 0, DBX_OK},
        {"team with a share",
         R"({"used": 10, "allocation": {".tag": "team", "used": 500, "allocated": 1000,)"
         R"( "user_within_team_space_allocated": 100}})",
         10, 100, 1, 500, 100, DBX_OK},
        {"team without a share",
         R"({"used": 10, "allocation": {".tag": "team", "used": 500, "allocated": 1000,)"
         R"( "user_within_team_space_allocated": 0}})",
         10, 1000, 1, 500, 0, DBX_OK},
        {"unknown kind", R"({"used": 10, "allocation": {".tag": "other"}})", 10, -1, 0, 0, 0,
         DBX_OK},
        {"no used", R"({"allocation": {".tag": "individual", "allocated": 5}})", 0, 0, 0, 0, 0,
         DBX_ERR_BAD_RESPONSE},
    };
    // Only the row without a body reads this figure.
    m_emu->set_used(4509715661ull);
    for (const Case &c : cases) {
        m_emu->clear_faults();
        if (c.body)
            m_emu->add_fault(wfcore::respond("/2/users/get_space_usage", 200, c.body));
        dbx_space space;
        ASSERT_EQ(dbx_get_space(m_ctx, &space, &m_resp), c.code)
            << c.label << ": " << m_resp.message;
        // A refused answer leaves no figures to compare; the zeros in that row are fillers.
        if (c.code != DBX_OK)
            continue;
        EXPECT_EQ(space.used, c.used) << c.label;
        EXPECT_EQ(space.allocated, c.allocated) << c.label;
        EXPECT_EQ(space.team, c.team) << c.label;
        EXPECT_EQ(space.team_used, c.team_used) << c.label;
        EXPECT_EQ(space.user_share, c.share) << c.label;
    }
}

} // namespace
