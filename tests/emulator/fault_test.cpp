// Fault rules of the emulator: each action does what it says, matched by route and call number.
#include "tests/emulator/control_fixture.h"

#include <chrono>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

// A 5000-byte file at /d.bin with known contents is what these tests download, and down() and
// list() send the two requests that the rules are mainly tried on.
class EmuFaults : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        m_data.clear();
        // Byte i is the letter at i modulo 26, so a wrong offset shows in the contents unless it
        // is off by a multiple of 26. The shift of 50 used further down is not one: byte 50 is 'Y'
        // while byte 100 is 'W'.
        for (int i = 0; i < 5000; ++i)
            m_data += static_cast<char>('A' + i % 26);
        m_emu->put_file("/d.bin", m_data);
    }
    HttpAnswer down(const std::vector<std::string> &h = {}) {
        std::vector<std::string> hh = h;
        // The bare name is curl's form for sending no such header. It also counts as a content
        // type in content_call, which would otherwise add application/octet-stream.
        hh.push_back("Content-Type:");
        return content_call(content(), "/2/files/download", ca(), m_tokens.access_token,
                            "{\"path\": \"/d.bin\"}", "", hh);
    }
    HttpAnswer list() {
        return rpc(api(), "/2/files/list_folder", ca(), m_tokens.access_token, "{\"path\": \"\"}");
    }
    std::string m_data;
};

TEST_F(EmuFaults, RespondRateLimitMatchesTheNthCallsOnly) {
    Fault f = Fault::rate_limit("/2/files/list_folder", 3);
    // The rule starts at matching call nth and acts on count calls in a row, here calls 2 and 3.
    // Calls 4 and 5 pass again, and the hit count stays at 2.
    f.nth = 2;
    f.count = 2;
    int id = m_emu->add_fault(f);
    std::vector<long> statuses;
    HttpAnswer limited;
    for (int i = 0; i < 5; ++i) {
        HttpAnswer a = list();
        statuses.push_back(a.status);
        // Two calls are limited, so what stays here is the answer to the third call.
        if (a.status == 429)
            limited = a;
    }
    EXPECT_EQ(statuses, (std::vector<long>{200, 429, 429, 200, 200}));
    EXPECT_EQ(m_emu->fault_hits(id), 2);
    // The 3 given to rate_limit appears both in this header and as retry_after in the body.
    EXPECT_EQ(limited.header("Retry-After"), "3");
    EXPECT_EQ(limited.status_line, "HTTP/1.1 429 too_many_requests/");
    EXPECT_EQ(limited.body, "{\"error_summary\": \"too_many_requests/\", \"error\": {\"reason\": "
                            "{\".tag\": \"too_many_requests\"}, \"retry_after\": 3}}");
    // Other routes are not affected.
    m_emu->add_fault(Fault::http_status("/2/files/get_metadata", 503, 7));
    // The list rule is already used up, so a 503 here would mean that the new rule matched the
    // wrong route.
    EXPECT_EQ(list().status, 200);
    HttpAnswer a =
        rpc(api(), "/2/files/get_metadata", ca(), m_tokens.access_token, "{\"path\": \"/d.bin\"}");
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.header("Retry-After"), "7");
}

TEST_F(EmuFaults, DropsBeforeAndAfterCarryingOut) {
    m_emu->add_fault(Fault::make("/2/files/create_folder_v2", FaultAction::drop_before));
    HttpAnswer a = rpc(api(), "/2/files/create_folder_v2", ca(), m_tokens.access_token,
                       "{\"path\": \"/one\"}");
    // The connection ends before the folder is made, so the client sees a curl error and /one must
    // not exist.
    EXPECT_NE(a.code, CURLE_OK);
    EXPECT_FALSE(m_emu->exists("/one"));
    // The first rule has acted on its one call and no longer interferes, so the next call reaches
    // this one.
    m_emu->add_fault(Fault::make("/2/files/create_folder_v2", FaultAction::drop_response));
    a = rpc(api(), "/2/files/create_folder_v2", ca(), m_tokens.access_token,
            "{\"path\": \"/two\"}");
    EXPECT_NE(a.code, CURLE_OK);
    EXPECT_TRUE(m_emu->exists("/two")) << "the call was carried out although its answer was lost";
    auto log = m_emu->log_for("/2/files/create_folder_v2");
    ASSERT_EQ(log.size(), 2u);
    // Both calls are logged although neither was answered; status 0 marks the second as having
    // sent no status.
    EXPECT_EQ(log[1].status, 0);
}

TEST_F(EmuFaults, DropAfterBytesCutsTheBody) {
    Fault f = Fault::make("/2/files/download", FaultAction::drop_after_bytes);
    f.bytes = 1000;
    m_emu->add_fault(f);
    HttpAnswer a = down();
    // curl reports a partial file when the body ends short of the announced length, so the headers
    // still promised more than the 1000 bytes that came. Those bytes stay in the body.
    EXPECT_EQ(a.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(a.body, m_data.substr(0, 1000));
    // Resuming where the cut fell returns the other 4000 bytes, so the two pieces join to the
    // whole file.
    a = down({"Range: bytes=1000-"});
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body, m_data.substr(1000));
}

TEST_F(EmuFaults, DelayAndStall) {
    Fault d = Fault::make("/2/files/list_folder", FaultAction::delay);
    d.ms = 200;
    m_emu->add_fault(d);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(list().status, 200);
    // Just the lower bound is checked, on a clock that never goes back, so a slow machine does not
    // fail this.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    m_emu->add_fault(Fault::make("/2/files/list_folder", FaultAction::stall));
    // The call is built by hand because rpc has no timeout parameter. It is the request list()
    // sends, but gives up after 300 ms.
    HttpCall c;
    c.url = api() + "/2/files/list_folder";
    c.ca_path = ca();
    c.headers = {"Authorization: Bearer " + m_tokens.access_token,
                 "Content-Type: application/json"};
    c.body = "{\"path\": \"\"}";
    c.timeout_ms = 300;
    EXPECT_EQ(perform(c).code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(list().status, 200); // the rule acted once
}

TEST_F(EmuFaults, BodyAndHeaderTampering) {
    // Pairs one rule with the check for the answer it produces. The checks return void, as
    // ASSERT_EQ needs, and a failed ASSERT_EQ leaves only its own lambda.
    struct Case {
        Fault fault;
        std::function<void(const HttpAnswer &)> check;
    };
    Fault corrupt = Fault::make("/2/files/download", FaultAction::corrupt_byte);
    corrupt.offset = 10;
    Fault set_size = Fault::make("/2/files/download", FaultAction::set_field);
    set_size.field = "size";
    // The value is JSON text: 12 becomes a number, while the .tag value further down carries its
    // own quotes to become a string.
    set_size.value = "12";
    Fault no_hash = Fault::make("/2/files/download", FaultAction::remove_field);
    no_hash.field = "content_hash";
    Fault replace = Fault::make("/2/files/download", FaultAction::replace_result);
    replace.body = "{\"name\": \"other\"}";
    Fault pad = Fault::make("/2/files/download", FaultAction::pad_body);
    // This is the total length, so 1000 bytes follow the file's own 5000.
    pad.size = 6000;
    Case cases[] = {
        {corrupt,
         [&](const HttpAnswer &a) {
             // The length has to match before byte 10 is read, or the index could lie outside a
             // short body.
             ASSERT_EQ(a.body.size(), m_data.size());
             EXPECT_NE(a.body[10], m_data[10]);
             EXPECT_EQ(a.body.substr(11), m_data.substr(11));
         }},
        {Fault::make("/2/files/download", FaultAction::omit_result),
         [](const HttpAnswer &a) { EXPECT_FALSE(a.has_header("Dropbox-API-Result")); }},
        {set_size,
         [](const HttpAnswer &a) {
             // The comma ends the number, so 120 would not pass for 12.
             EXPECT_NE(a.header("Dropbox-API-Result").find("\"size\": 12,"), std::string::npos);
         }},
        {no_hash,
         [](const HttpAnswer &a) {
             EXPECT_EQ(a.header("Dropbox-API-Result").find("content_hash"), std::string::npos);
         }},
        {replace,
         [](const HttpAnswer &a) {
             EXPECT_EQ(a.header("Dropbox-API-Result"), "{\"name\": \"other\"}");
         }},
        {pad,
         [&](const HttpAnswer &a) {
             EXPECT_EQ(a.body.size(), 6000u);
             EXPECT_EQ(a.body.substr(0, m_data.size()), m_data);
         }},
    };
    for (auto &c : cases) {
        int id = m_emu->add_fault(c.fault);
        HttpAnswer a = down();
        EXPECT_EQ(a.status, 200);
        c.check(a);
        // Taking the rule away keeps it from acting on the next case's download.
        m_emu->remove_fault(id);
    }
    // Metadata in RPC answers is changed the same way (here: the tag of list entries).
    Fault tag = Fault::make("/2/files/list_folder", FaultAction::set_field);
    tag.field = ".tag";
    tag.value = "\"symlink\"";
    m_emu->add_fault(tag);
    EXPECT_NE(list().body.find("{\".tag\": \"symlink\", \"name\": \"d.bin\""), std::string::npos);
}

TEST_F(EmuFaults, RangeFaultsAndRedirect) {
    m_emu->add_fault(Fault::make("/2/files/download", FaultAction::range_ignore));
    HttpAnswer a = down({"Range: bytes=100-"});
    // With the range ignored the answer is a plain 200 with all 5000 bytes, so the status is what
    // tells a client not to append the body to what it already has.
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body == m_data);
    Fault shift = Fault::make("/2/files/download", FaultAction::range_shift);
    // The request asks for bytes 100 to 4999. Both ends move back by 50, giving 50 to 4949, which
    // is still 4900 bytes; Content-Range states the range really sent and so reveals the shift.
    shift.shift = -50;
    m_emu->add_fault(shift);
    a = down({"Range: bytes=100-"});
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.header("Content-Range"), "bytes 50-4949/5000");
    EXPECT_TRUE(a.body == m_data.substr(50, 4900));
    Fault r = Fault::make("/2/files/download", FaultAction::redirect);
    r.location = "https://127.0.0.1:1/elsewhere";
    m_emu->add_fault(r);
    // perform does not follow redirects, so the 302 itself comes back and nothing has to listen at
    // the target.
    a = down();
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.header("Location"), "https://127.0.0.1:1/elsewhere");
}

TEST_F(EmuFaults, EmptyPageKeepsTheListingGoing) {
    m_emu->add_fault(Fault::make("/2/files/list_folder", FaultAction::empty_page));
    HttpAnswer a = list();
    ASSERT_EQ(a.status, 200);
    // rfind from position 0 matches at the start alone, so the body must begin with the empty
    // entries.
    EXPECT_EQ(a.body.rfind("{\"entries\": [], \"cursor\": ", 0), 0u) << a.body;
    EXPECT_NE(a.body.find("\"has_more\": true"), std::string::npos);
    // The searched text is 11 characters long with its opening quote, so p is the first character
    // of the cursor, and the next quote ends it.
    size_t p = a.body.find("\"cursor\": \"") + 11;
    std::string cursor = a.body.substr(p, a.body.find('"', p) - p);
    a = rpc(api(), "/2/files/list_folder/continue", ca(), m_tokens.access_token,
            "{\"cursor\": \"" + cursor + "\"}");
    // The file left out of the first page comes with the cursor, so an empty page delays entries
    // without losing them.
    EXPECT_NE(a.body.find("\"name\": \"d.bin\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\"has_more\": false"), std::string::npos);
}

TEST_F(EmuFaults, ThePrefixRouteAndEveryCall) {
    Fault f = Fault::http_status("/2/files/*", 500);
    // A count of -1 sets no limit: this one rule answers both calls under /2/files/ and stays
    // until clear_faults.
    f.count = -1;
    m_emu->add_fault(f);
    EXPECT_EQ(list().status, 500);
    EXPECT_EQ(down().status, 500);
    EXPECT_EQ(rpc(api(), "/2/users/get_space_usage", ca(), m_tokens.access_token, "null").status,
              200);
    m_emu->clear_faults();
    EXPECT_EQ(list().status, 200);
}

// Uses the fixture that turns the control listener on, so setup goes in over HTTPS and its effect
// is seen through m_emu or the ordinary routes.
class EmuControl : public EmulatorControlTest {};

TEST_F(EmuControl, FaultsTokensFilesAndLogFromOutside) {
    HttpAnswer a =
        ctl("/control/faults", "{\"route\": \"/2/files/list_folder\", \"action\": \"rate_limit\", "
                               "\"retry_after\": 2, \"write_ops\": true}");
    ASSERT_EQ(a.status, 200) << a.body;
    a = ctl("/control/tokens", "{}");
    ASSERT_EQ(a.status, 200);
    // The token is cut out as 108 characters from its sl. prefix, so this number has to follow the
    // token length. If the prefix is missing, substr throws and the test fails.
    std::string tok = a.body.substr(a.body.find("sl."), 108);
    a = ctl("/control/files", "{\"path\": \"/From/Outside.txt\", \"content\": \"hi\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    // Written as /From/Outside.txt and read in lower case, since the lookup ignores case.
    EXPECT_EQ(m_emu->read_file("/from/outside.txt").value_or(""), "hi");
    a = rpc(api(), "/2/files/list_folder", ca(), tok, "{\"path\": \"\"}");
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.header("Retry-After"), "2");
    // With write_ops set the wait is given in the header alone, unlike the rate limit body in the
    // first test.
    EXPECT_EQ(a.body.find("retry_after"), std::string::npos);
    a = ctl("/control/approve", "{\"url\": \"" + auth() + "/oauth2/authorize?client_id=" +
                                    app_key() + "&response_type=code\"}");
    EXPECT_NE(a.body.find("\"code\": "), std::string::npos) << a.body;
    a = ctl("/control/log", "");
    EXPECT_NE(a.body.find("\"path\": \"/2/files/list_folder\""), std::string::npos);
    EXPECT_NE(a.body.find("\"status\": 429"), std::string::npos);
    a = ctl("/control/faults", "{\"action\": \"explode\"}");
    EXPECT_EQ(a.status, 400);
    std::string err;
    EXPECT_TRUE(m_emu->apply_scenario(
        "{\"folders\": [\"/S\"], \"files\": [{\"path\": \"/S/z\", \"zero_size\": 10}], "
        "\"faults\": [{\"route\": \"/2/files/download\", \"action\": \"delay\", \"ms\": 1}]}",
        &err))
        << err;
    EXPECT_EQ(m_emu->metadata("/S/z")->size, 10u);
}

} // namespace
} // namespace wftest
