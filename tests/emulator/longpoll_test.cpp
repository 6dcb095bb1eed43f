// files/list_folder/longpoll on the emulator's notify listener: its checks and answers, waking for
// changes made through the API, the control listener and in process, timing out, and ending when
// the client leaves or the emulator stops.
#include "tests/emulator/control_fixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace wftest {
namespace {

const char kRoute[] = "/2/files/list_folder/longpoll";

// The polls go to the notify listener without a token, while the calls that make cursors and
// changes go to the API listener with one. Most tests here take a cursor, start a poll in the
// background, wait until it is held, make a change and then read the answer.
class EmuLongpoll : public EmulatorControlTest {
protected:
    // Long polls wait a hundredth of their timeout: 30 s is 0.3 s, 480 s is 4.8 s.
    wfemu::Options options() const override {
        // The base fixture's options are kept and only the scale is set on top of them.
        wfemu::Options o = EmulatorControlTest::options();
        o.longpoll_scale = scale();
        return o;
    }
    // Virtual so that a derived fixture can change the pace and keep all the helpers.
    virtual double scale() const { return 0.01; }

    HttpAnswer call(const std::string &route, const std::string &json) {
        return rpc(api(), route, ca(), m_tokens.access_token, json);
    }
    // The cursor stands for the present moment, so whatever a test does before this call cannot
    // wake a poll that uses it. On an error the check fails and the result is an empty string.
    std::string cursor_of(const std::string &list_arg) {
        HttpAnswer a = call("/2/files/list_folder/get_latest_cursor", list_arg);
        EXPECT_EQ(a.status, 200) << a.body;
        return jfield(a.body, "cursor");
    }
    // client_timeout_ms is real time on the client's side and is not shortened by the scale,
    // unlike the timeout inside the body. The default leaves ample room for the longest scaled
    // wait of 4.8 s.
    HttpAnswer poll_body(const std::string &body, long client_timeout_ms = 120000,
                         std::vector<std::string> headers = {"Content-Type: application/json"}) {
        HttpCall c;
        c.url = notify() + kRoute;
        c.ca_path = ca();
        c.headers = std::move(headers);
        c.body = body;
        c.timeout_ms = client_timeout_ms;
        return perform(c);
    }
    HttpAnswer poll(const std::string &cursor, int timeout) {
        return poll_body("{\"cursor\": \"" + cursor +
                         "\", \"timeout\": " + std::to_string(timeout) + "}");
    }
    std::future<HttpAnswer> poll_async(const std::string &cursor, int timeout) {
        // The async policy starts the request at once on its own thread; a deferred one would not
        // run before get(), and waiting(1) would never see it. The cursor is captured by value so
        // that a temporary can be passed. The future's destructor waits for the thread, so a test
        // that ends early still sits out its poll.
        return std::async(std::launch::async,
                          [this, cursor, timeout] { return poll(cursor, timeout); });
    }
    // Waits (bounded) until n long polls are waiting for changes.
    bool waiting(int n) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The count must match exactly, so waiting(0) can also be used to see that the polls are
        // gone.
        while (m_emu->longpolls_waiting() != n) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST_F(EmuLongpoll, ChecksItsRequestAsTheServiceDoes) {
    m_emu->put_folder("/W");
    // A good cursor, so that in the cases that use it the one thing wrong is the thing being
    // checked. 29 and 481 lie just outside the two ends of the timeout's range.
    const std::string cur = cursor_of("{\"path\": \"/W\"}");
    const std::string pre = "Error in call to API function \"files/list_folder/longpoll\": ";
    struct Case {
        std::string body;
        std::vector<std::string> headers;
        std::string text;
    } cases[] = {
        {"{\"cursor\": \"" + cur + "\"}",
         {"Content-Type: application/json", "Authorization: Bearer " + m_tokens.access_token},
         "Your request includes an Authorization header, but this function does not use it."},
        {"{\"cursor\": \"" + cur + "\", \"timeout\": 29}",
         {},
         "request body: timeout: 29 is not within range [30, 480]"},
        {"{\"cursor\": \"" + cur + "\", \"timeout\": 481}",
         {},
         "request body: timeout: 481 is not within range [30, 480]"},
        {"{\"cursor\": \"" + cur + "\", \"timeout\": \"30\"}",
         {},
         "request body: timeout: expected integer, got string"},
        {"{}", {}, "request body: missing required field 'cursor'"},
        {"{\"cursor\": \"" + cur + "\", \"path\": \"\"}", {}, "request body: unknown field 'path'"},
        {"{\"cursor\": \"\"}", {}, "request body: cursor: '' must be at least 1 characters, got 0"},
        {"{\"cursor\": \"%%%\"}", {}, "Invalid \"cursor\" parameter: \"%%%\""},
        {"{\"cursor\": ", {}, "request body: could not decode input as JSON"},
        {"{\"cursor\": \"" + cur + "\"}",
         {"Content-Type: application/x-www-form-urlencoded"},
         "Bad HTTP \"Content-Type\" header: \"application/x-www-form-urlencoded\".  Expecting "
         "one of \"application/json\", \"application/json; charset=utf-8\", \"text/plain; "
         "charset=dropbox-cors-hack\"."},
    };
    for (const auto &c : cases) {
        // An empty header list stands for the default JSON header of poll_body. A case with
        // headers of its own replaces that list, so the Authorization case has to name the
        // Content-Type again.
        HttpAnswer a = c.headers.empty() ? poll_body(c.body) : poll_body(c.body, 120000, c.headers);
        EXPECT_EQ(a.status, 400) << c.body;
        EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(a.body, pre + c.text);
    }
    // Only the notify host has the route, and the notify host has no other.
    EXPECT_EQ(call(kRoute, "{\"cursor\": \"" + cur + "\"}").status, 404);
    HttpCall other;
    other.url = notify() + "/2/files/list_folder";
    other.ca_path = ca();
    other.headers = {"Content-Type: application/json"};
    other.body = "{\"path\": \"\"}";
    EXPECT_EQ(perform(other).status, 404);
}

TEST_F(EmuLongpoll, AStaleCursorAnswersReset) {
    m_emu->put_folder("/W");
    const std::string cur = cursor_of("{\"path\": \"/W\"}");
    m_emu->invalidate_cursors();
    // The cursor went stale before the poll began; a later test covers the one that goes stale
    // during the wait.
    HttpAnswer a = poll(cur, 30);
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    std::string s = jfield(a.body, "error_summary");
    EXPECT_EQ(a.body, "{\"error_summary\": \"" + s + "\", \"error\": {\".tag\": \"reset\"}}");
    EXPECT_EQ(summary_of(a.body), "reset/");
}

TEST_F(EmuLongpoll, TimesOutWithChangesFalse) {
    m_emu->put_folder("/W");
    const std::string cur = cursor_of("{\"path\": \"/W\"}");
    // The log is emptied so that the two polls below are its only entries for the route.
    m_emu->clear_log();
    // The timeout may be left out; the second body checks that such a poll ends in the same way.
    for (const std::string &body :
         {"{\"cursor\": \"" + cur + "\", \"timeout\": 30}", "{\"cursor\": \"" + cur + "\"}"}) {
        HttpAnswer a = poll_body(body);
        EXPECT_EQ(a.status, 200) << body;
        EXPECT_EQ(a.header("Content-Type"), "application/json");
        EXPECT_EQ(a.body, "{\"changes\": false}");
    }
    auto log = m_emu->log_for(kRoute);
    // The entries are indexed next, so a wrong count has to end the test here.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].listener, wfemu::Listener::notify);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_FALSE(log[0].has_header("Authorization"));
}

TEST_F(EmuLongpoll, WakesForAChangeMadeThroughARoute) {
    m_emu->put_folder("/W/sub");
    const std::string cur = cursor_of("{\"path\": \"/W\", \"recursive\": true}");
    auto answer = poll_async(cur, 480);
    // Without this wait the change could come before the poll, which would then answer at once and
    // prove nothing about waking.
    ASSERT_TRUE(waiting(1));
    // Other calls are served while the poll waits; this one is the change it waits for.
    HttpAnswer made = call("/2/files/create_folder_v2", "{\"path\": \"/W/sub/new\"}");
    ASSERT_EQ(made.status, 200) << made.body;
    HttpAnswer a = answer.get();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"changes\": true}");
    // The poll only tells that something changed and does not use the change up: the same cursor
    // still delivers it.
    HttpAnswer more = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cur + "\"}");
    EXPECT_NE(more.body.find("\"path_lower\": \"/w/sub/new\""), std::string::npos) << more.body;
}

TEST_F(EmuLongpoll, WakesForAChangeMadeThroughTheControlListener) {
    m_emu->put_file("/W/old.txt", "o");
    const std::string cur = cursor_of("{\"path\": \"/W\"}");
    auto answer = poll_async(cur, 480);
    ASSERT_TRUE(waiting(1));
    EXPECT_EQ(ctl("/control/remove", "{\"path\": \"/W/old.txt\"}").status, 200);
    EXPECT_EQ(answer.get().body, "{\"changes\": true}");
    // And in process.
    const std::string cur2 = cursor_of("{\"path\": \"/W\"}");
    answer = poll_async(cur2, 480);
    ASSERT_TRUE(waiting(1));
    m_emu->put_file("/W/new.txt", "n");
    EXPECT_EQ(answer.get().body, "{\"changes\": true}");
}

TEST_F(EmuLongpoll, WakesForAChangeAnywhereUnlessAskedForTheFolderOnly) {
    m_emu->put_folder("/W/sub");
    // As with the service, a change elsewhere in the account wakes the poll, and the folder
    // itself may have nothing new.
    const std::string cur = cursor_of("{\"path\": \"/W\"}");
    auto answer = poll_async(cur, 480);
    ASSERT_TRUE(waiting(1));
    ASSERT_EQ(call("/2/files/create_folder_v2", "{\"path\": \"/Elsewhere/y\"}").status, 200);
    EXPECT_EQ(answer.get().body, "{\"changes\": true}");
    HttpAnswer more = call("/2/files/list_folder/continue", "{\"cursor\": \"" + cur + "\"}");
    // The entries are empty although the poll answered true, so a client must accept a wake-up
    // that brings nothing.
    EXPECT_EQ(more.body.rfind("{\"entries\": [], ", 0), 0u) << more.body;

    HttpAnswer s = ctl("/control/longpoll", "{\"any_change\": false}");
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.body, "{\"backoff\": 0, \"any_change\": false, \"jitter\": false}");
    // Then neither elsewhere nor below a child of a folder listed without recursion.
    const std::string cur2 = cursor_of("{\"path\": \"/W\"}");
    // The expected answer is false, so the poll runs its full time; the shortest timeout keeps
    // that to 0.3 s.
    answer = poll_async(cur2, 30);
    ASSERT_TRUE(waiting(1));
    // Neither change may end the poll: the first is outside /W, the second is a grandchild that a
    // listing without recursion does not show.
    m_emu->put_file("/Elsewhere/x", "x");
    ASSERT_EQ(call("/2/files/create_folder_v2", "{\"path\": \"/W/sub/deep\"}").status, 200);
    EXPECT_EQ(answer.get().body, "{\"changes\": false}");
}

TEST_F(EmuLongpoll, AnswersAtOnceWhenSomethingIsAlreadyThere) {
    for (int i = 0; i < 3; ++i)
        m_emu->put_file("/W/f" + std::to_string(i), "x");
    struct Case {
        const char *what;
        std::string cursor;
    };
    std::vector<Case> cases;
    cases.push_back({"changed since the cursor", cursor_of("{\"path\": \"/W\"}")});
    m_emu->put_file("/W/f9", "x");
    // One of the four files is handed out, so this cursor stands in the middle of a listing with
    // three still to come.
    HttpAnswer page = call("/2/files/list_folder", "{\"path\": \"/W\", \"limit\": 1}");
    cases.push_back({"pages left", jfield(page.body, "cursor")});
    m_emu->put_folder("/Gone");
    // A missing folder makes the poll answer true, not an error; the client meets the lookup error
    // when it goes on to list_folder/continue.
    cases.push_back({"folder gone", cursor_of("{\"path\": \"/Gone\"}")});
    m_emu->remove("/Gone");
    // (Nothing there would answer false after 4.8 s.)
    for (const auto &c : cases)
        EXPECT_EQ(poll(c.cursor, 480).body, "{\"changes\": true}") << c.what;
}

TEST_F(EmuLongpoll, BackoffWhenAControlRouteAsksForIt) {
    m_emu->put_folder("/W");
    const std::string cur = cursor_of("{\"path\": \"/W\"}");
    EXPECT_EQ(ctl("/control/longpoll", "{\"backoff\": 60}").body,
              "{\"backoff\": 60, \"any_change\": true, \"jitter\": false}");
    // The backoff is added to the answer whether or not there are changes; the next poll checks
    // the other case.
    EXPECT_EQ(poll(cur, 30).body, "{\"changes\": false, \"backoff\": 60}");
    m_emu->put_file("/W/x", "x");
    EXPECT_EQ(poll(cur, 30).body, "{\"changes\": true, \"backoff\": 60}");
    // A member left out keeps its value.
    const std::string kept = "{\"backoff\": 60, \"any_change\": false, \"jitter\": false}";
    EXPECT_EQ(ctl("/control/longpoll", "{\"any_change\": false}").body, kept);
    // An empty object changes nothing and so serves to read the settings.
    EXPECT_EQ(ctl("/control/longpoll", "{}").body, kept);
    EXPECT_EQ(m_emu->longpoll().backoff, 60u);
    EXPECT_EQ(ctl("/control/longpoll", "{\"backoff\": 0}").body,
              "{\"backoff\": 0, \"any_change\": false, \"jitter\": false}");
    // With a backoff of 0 the member is left out of the answer altogether. The new cursor is
    // needed because /W/x is still pending for cur.
    EXPECT_EQ(poll(cursor_of("{\"path\": \"/W\"}"), 30).body, "{\"changes\": false}");
}

TEST_F(EmuLongpoll, CursorsMadeStaleWhileWaitingAnswerReset) {
    m_emu->put_folder("/W");
    auto answer = poll_async(cursor_of("{\"path\": \"/W\"}"), 480);
    ASSERT_TRUE(waiting(1));
    // Invalidating ends the wait itself, and with the reset error, not with a changes answer.
    EXPECT_EQ(ctl("/control/invalidate_cursors", "{}").status, 200);
    HttpAnswer a = answer.get();
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(summary_of(a.body), "reset/");
}

// At the service's own pace: a poll that is not ended would hold the test for 480 s.
class EmuLongpollRealTime : public EmuLongpoll {
protected:
    // With this factor a timeout of 480 is a real 480 s, so a quick end cannot come from the
    // timeout running out.
    double scale() const override { return 1.0; }
};

TEST_F(EmuLongpollRealTime, AClientThatGivesUpFreesItsPoll) {
    m_emu->put_folder("/W");
    const std::string cur = cursor_of("{\"path\": \"/W\"}");
    // poll_async has no client timeout to set, so the call is written out with 5000 ms. Capturing
    // by reference works because the future is destroyed before cur and its destructor waits for
    // the thread.
    auto answer = std::async(std::launch::async, [&] {
        return poll_body("{\"cursor\": \"" + cur + "\", \"timeout\": 480}", 5000);
    });
    ASSERT_TRUE(waiting(1));
    EXPECT_EQ(answer.get().code, CURLE_OPERATION_TIMEDOUT);
    // The emulator needs a moment to notice that the client has gone. Waiting for the count to
    // fall to 0 also comes before the log is read, where the ended poll is expected.
    EXPECT_TRUE(waiting(0));
    auto log = m_emu->log_for(kRoute);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, 0) << "nobody was left to answer";
}

TEST_F(EmuLongpollRealTime, StoppingTheEmulatorEndsWaitingPolls) {
    m_emu->put_folder("/W");
    const std::string cur = cursor_of("{\"path\": \"/W\"}");
    auto a1 = poll_async(cur, 480);
    auto a2 = poll_async(cur, 480);
    // Both polls must be held before the stop; one that arrived later would only fail to connect.
    ASSERT_TRUE(waiting(2));
    auto t0 = std::chrono::steady_clock::now();
    m_emu->stop();
    // The bound is generous for a slow machine, yet far below the 480 s the polls asked for.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    // How a cut-off poll ends is left open: a broken connection, which leaves status at 0, passes
    // as well as an error status. Only a normal answer is ruled out.
    EXPECT_NE(a1.get().status, 200);
    EXPECT_NE(a2.get().status, 200);
}

} // namespace
} // namespace wftest
