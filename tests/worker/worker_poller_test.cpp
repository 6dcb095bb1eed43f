// The change poller against the emulator's notify listener: changes of the
// watched folder are told, changes elsewhere cost one continue and nothing
// else, backoff and resets are honoured, and a watch ends or moves on at
// once when it should.
#include "tests/support/held_waits.h"
#include "tests/worker/worker_fixture.h"

#include "client/dbx_internal.h"
#include "tests/emulator/http_client.h"
#include "worker/WFCredentials.h"
#include "worker/WFPoller.h"

#include <QScopeGuard>

#include <chrono>
#include <map>
#include <mutex>

namespace wftest {
namespace {

class PollRecorder : public QObject, public WFPollerDelegate {
public:
    QStringList changed; // the path of each message
    QList<WFFolderChanges> records;
    void folderChanged(const WFFolderChanges &changes) override {
        changed << changes.path;
        records << changes;
    }
};

// "name" for an item, "-name" for a removed one, in the feed's order.
QStringList feed(const WFFolderChanges &changes) {
    QStringList out;
    for (const WFEntry &e : changes.entries)
        out << (e.isDeleted() ? QStringLiteral("-") : QString()) + e.name();
    return out;
}

class PollerTest : public WorkerTest {
protected:
    // The scale of the emulator's long polls: at 0.01 a 30-second poll
    // answers after 0.3 s.
    virtual double scale() const { return 0.01; }
    virtual int pollTimeout() const { return 30; }
    wfemu::Options options() const override {
        wfemu::Options o;
        o.control = true;
        o.longpoll_scale = scale();
        return o;
    }
    void SetUp() override {
        WorkerTest::SetUp();
        ASSERT_TRUE(m_emu);
        dbx_test_set_notify_origin(notify().c_str());
        m_prec = std::make_unique<PollRecorder>();
    }
    void TearDown() override {
        m_poller.reset();
        QCoreApplication::processEvents();
        m_prec.reset();
        dbx_test_set_notify_origin(nullptr);
        WorkerTest::TearDown();
    }
    void startPoller() {
        WFPollerOptions o;
        o.caPath = QString::fromStdString(ca());
        o.pollTimeout = pollTimeout();
        m_poller =
            std::make_unique<WFPoller>(m_worker->credentials(), m_prec.get(), m_prec.get(), o);
    }
    size_t calls(const char *route) const { return m_emu->log_for(route).size(); }
    size_t polls() const { return calls("/2/files/list_folder/longpoll"); }
    // Waits until the n-th poll is waiting at the service.
    bool pollWaiting(size_t n) {
        return waitFor([&] { return polls() >= n && m_emu->longpolls_waiting() == 1; });
    }
    HttpAnswer control(const std::string &route, const std::string &json) {
        return rpc(m_emu->control_origin(), route, ca(), "", json);
    }
    size_t continues() const { return calls("/2/files/list_folder/continue"); }
    // The requests of the watch loop (the context's one token request aside).
    size_t loopRequests() const {
        return polls() + continues() + calls("/2/files/list_folder/get_latest_cursor") +
               calls("/2/files/list_folder");
    }
    // Records the seconds waited before each request, keyed by the count of
    // earlier requests `count` gives: [n] is the wait between request n and n + 1.
    void recordGaps(std::function<size_t()> count) {
        m_sleeps->on_sleep = [this, count](double seconds) {
            std::lock_guard<std::mutex> lock(m_gapLock);
            m_gaps[count()] += seconds;
        };
    }
    std::vector<double> gaps(size_t from, size_t to) {
        std::lock_guard<std::mutex> lock(m_gapLock);
        std::vector<double> out;
        for (size_t n = from; n <= to; ++n)
            out.push_back(m_gaps[n]);
        return out;
    }
    // A rule that answers every call of the route with body.
    static wfemu::Fault answer(const char *route, const char *body, int status = 200) {
        wfemu::Fault f = wfemu::Fault::make(route, wfemu::FaultAction::respond);
        f.status = status;
        f.body = body;
        f.count = -1;
        return f;
    }
    static wfemu::Fault answerPolls(const char *body) {
        return answer("/2/files/list_folder/longpoll", body);
    }

    std::unique_ptr<PollRecorder> m_prec;
    std::unique_ptr<WFPoller> m_poller;
    std::mutex m_gapLock;
    std::map<size_t, double> m_gaps;
};

TEST_F(PollerTest, AChangeThroughTheControlRouteIsToldSoon) {
    m_emu->put_folder("/W");
    signIn();
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(pollWaiting(1));
    EXPECT_EQ(control("/control/files", R"({"path": "/W/new.txt", "content": "x"})").status, 200);
    ASSERT_TRUE(waitFor([&] { return !m_prec->changed.isEmpty(); }, 10000));
    EXPECT_EQ(m_prec->changed, QStringList{QStringLiteral("/W")});
    // The change itself comes along: no listing is needed to show it.
    const WFFolderChanges &told = m_prec->records.first();
    EXPECT_FALSE(told.relist);
    EXPECT_EQ(feed(told), QStringList{QStringLiteral("new.txt")});
    EXPECT_EQ(told.entries.first().pathLower(), QStringLiteral("/w/new.txt"));
    EXPECT_FALSE(told.entries.first().id().isEmpty());
    EXPECT_EQ(calls("/2/files/list_folder/continue"), 1u);
    EXPECT_EQ(calls("/2/files/list_folder"), 0u); // reloading is the window's business
    const auto longpolls = m_emu->log_for("/2/files/list_folder/longpoll");
    for (const auto &p : longpolls)
        EXPECT_FALSE(p.has_header("Authorization"));
}

TEST_F(PollerTest, AWakeUpForAChangeElsewhereCostsOneContinueAndNoMessage) {
    wfemu::LongpollSettings s;
    s.any_change = true; // as the service does
    m_emu->set_longpoll(s);
    m_emu->put_folder("/W");
    m_emu->put_folder("/Other");
    signIn();
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(pollWaiting(1));
    m_emu->put_file("/Other/x.txt", "x");
    // The next poll waiting means the wake-up has been dealt with.
    ASSERT_TRUE(pollWaiting(2));
    // Runs whatever is still queued for this thread. Without it the list could be empty merely
    // because a message had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_prec->changed.isEmpty());
    EXPECT_EQ(calls("/2/files/list_folder/continue"), 1u);
    // Still the one from the start: after an empty continue the poller goes on from where it was
    // and does not begin afresh.
    EXPECT_EQ(calls("/2/files/list_folder/get_latest_cursor"), 1u);
}

TEST_F(PollerTest, TheServicesBackoffIsWaitedOutThroughTheSleepSeam) {
    wfemu::LongpollSettings s;
    s.backoff = 3;
    m_emu->set_longpoll(s);
    m_emu->put_folder("/W");
    signIn();
    recordGaps([this] { return polls(); });
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(pollWaiting(3));
    // Three seconds after each answer, in steps of a second.
    EXPECT_EQ(gaps(1, 2), (std::vector<double>{3, 3}));
    const std::vector<double> waits = m_sleeps->waits();
    ASSERT_GE(waits.size(), 4u);
    EXPECT_EQ(std::vector<double>(waits.begin(), waits.begin() + 4),
              (std::vector<double>{1, 1, 1, 1}));
}

TEST_F(PollerTest, ACursorResetIsToldOnceWithANewCursor) {
    m_emu->put_folder("/W");
    signIn();
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(pollWaiting(1));
    m_emu->invalidate_cursors();
    ASSERT_TRUE(waitFor([&] { return !m_prec->changed.isEmpty(); }, 10000));
    ASSERT_TRUE(pollWaiting(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_prec->changed, QStringList{QStringLiteral("/W")});
    // What changed is not known: the folder is to be listed again.
    EXPECT_TRUE(m_prec->records.first().relist);
    EXPECT_TRUE(m_prec->records.first().entries.isEmpty());
    EXPECT_EQ(calls("/2/files/list_folder/get_latest_cursor"), 2u);
}

TEST_F(PollerTest, TheWatchEndsWhenSignedOutOrTheFolderGoes) {
    m_emu->put_folder("/W");
    signIn();
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(pollWaiting(1));
    EXPECT_TRUE(m_poller->watching());
    m_worker->logout();
    ASSERT_TRUE(waitFor([&] { return !m_poller->watching(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return m_emu->longpolls_waiting() == 0; }, 10000));
    EXPECT_TRUE(m_prec->changed.isEmpty());

    // Signed in again, the window asks again; a folder removed elsewhere is
    // told once and ends the watch.
    m_tokens = m_emu->mint_tokens();
    signIn();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(waitFor([&] { return m_emu->longpolls_waiting() == 1; }));
    m_emu->remove("/W");
    ASSERT_TRUE(waitFor([&] { return !m_poller->watching(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_prec->changed, QStringList{QStringLiteral("/W")});
    EXPECT_TRUE(m_prec->records.first().relist);
}

TEST_F(PollerTest, RenamesRemovalsAndReplacementsComeAsTheFeedGivesThem) {
    wfemu::LongpollSettings s;
    s.any_change = true; // every change wakes the poll, as the service's do
    m_emu->set_longpoll(s);
    m_emu->put_file("/W/a.txt", "a");
    m_emu->put_file("/W/gone.txt", "g");
    m_emu->put_file("/W/Notes.txt", "n");
    m_emu->put_folder("/W/Swap");
    m_emu->put_folder("/Other");
    signIn();
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(pollWaiting(1));
    // One change at a time; `told` is what the messages since the change
    // hold together, as feed() gives them.
    struct Step {
        const char *label;
        std::function<void()> change;
        QStringList told; // empty: nothing is told
    };
    const Step steps[] = {
        {"renamed by the worker",
         [&] { m_worker->renameEntry(QStringLiteral("/W/a.txt"), QStringLiteral("b.txt")); },
         {QStringLiteral("-a.txt"), QStringLiteral("b.txt")}},
        {"removed", [&] { m_emu->remove("/W/gone.txt"); }, {QStringLiteral("-gone.txt")}},
        {"a folder replaced by a file",
         [&] {
             m_emu->remove("/W/Swap");
             m_emu->put_file("/W/Swap", "now a file");
         },
         {QStringLiteral("-Swap"), QStringLiteral("Swap")}},
        {"a change in another folder", [&] { m_emu->put_file("/Other/x.txt", "x"); }, {}},
    };
    const auto toldSince = [&](qsizetype first) {
        QStringList all;
        for (qsizetype i = first; i < m_prec->records.size(); ++i) {
            EXPECT_FALSE(m_prec->records[i].relist);
            all << feed(m_prec->records[i]);
        }
        return all;
    };
    for (const Step &step : steps) {
        const qsizetype before = m_prec->records.size();
        const size_t looks = continues();
        step.change();
        if (step.told.isEmpty()) {
            // Looked at, and nothing to tell.
            ASSERT_TRUE(waitFor([&] {
                return continues() > looks && m_emu->longpolls_waiting() == 1;
            })) << step.label;
            QCoreApplication::processEvents();
            EXPECT_EQ(m_prec->records.size(), before) << step.label;
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return toldSince(before).size() >= step.told.size(); }, 10000))
            << step.label;
        EXPECT_EQ(toldSince(before), step.told) << step.label;
    }
    // The service keeps the old spelling of a plain case-only move, so the
    // worker goes through a temporary name, which the feed shows: the old
    // spelling removed, the temporary name come and gone, the new spelling
    // last of all entries of that lower-case path.
    const qsizetype before = m_prec->records.size();
    m_worker->renameEntry(QStringLiteral("/W/Notes.txt"), QStringLiteral("notes.txt"));
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList all = toldSince(before);
            return !all.isEmpty() && all.last() == QStringLiteral("notes.txt");
        },
        10000));
    const QStringList all = toldSince(before);
    EXPECT_TRUE(all.contains(QStringLiteral("-Notes.txt"))) << all.join(u',').toStdString();
    EXPECT_EQ(m_prec->records.last().entries.last().pathLower(), QStringLiteral("/w/notes.txt"));
    // Nothing of it needed a listing.
    EXPECT_EQ(calls("/2/files/list_folder"), 0u);
}

TEST_F(PollerTest, RefusalsEndTheWatchAndOtherFailuresArePausedOut) {
    struct Case {
        const char *label;
        wfemu::Fault fault; // on the first two cursor requests
        bool ends;
        // With two faults queued, a failure that is paused out takes 3 requests: two that fail and
        // a third that gets the cursor. A refusal stops at 1 and leaves the second fault unused.
        size_t requests; // cursor requests in all
    };
    const char *route = "/2/files/list_folder/get_latest_cursor";
    wfemu::Fault malformed = wfemu::Fault::make(route, wfemu::FaultAction::respond);
    // A 409 whose path error is none that means the folder is gone, so it must be retried and not
    // end the watch.
    malformed.status = 409;
    malformed.body = R"({"error_summary": "path/malformed_path/..", "error": {".tag": "path", )"
                     R"("path": {".tag": "malformed_path"}}})";
    const Case cases[] = {
        {"bad request", wfemu::Fault::http_status(route, 400), true, 1},
        {"forbidden", wfemu::Fault::http_status(route, 403), true, 1},
        // The client refreshes the token once and sends again.
        {"credentials refused", wfemu::Fault::http_status(route, 401), true, 2},
        {"server failure", wfemu::Fault::http_status(route, 503), false, 3},
        {"rate limit", wfemu::Fault::rate_limit(route), false, 3},
        {"conflict of another kind", malformed, false, 3},
    };
    m_emu->put_folder("/W");
    signIn();
    for (const Case &c : cases) {
        // A refusal leaves one of its two faults behind, which would otherwise hit the next case.
        // The log is emptied as well, so that each count starts from zero.
        m_emu->clear_faults();
        m_emu->clear_log();
        wfemu::Fault f = c.fault;
        f.count = 2;
        m_emu->add_fault(f);
        startPoller();
        m_poller->watch(QStringLiteral("/W"));
        if (c.ends) {
            ASSERT_TRUE(waitFor([&] { return !m_poller->watching(); }, 10000)) << c.label;
        } else {
            ASSERT_TRUE(pollWaiting(1)) << c.label;
            EXPECT_TRUE(m_poller->watching()) << c.label;
        }
        EXPECT_EQ(calls(route), c.requests) << c.label;
        // Ends the poller before the next round clears the log, so that its requests can't be
        // counted there.
        m_poller.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_prec->changed.isEmpty());
}

TEST_F(PollerTest, WatchingTheSameFolderAgainKeepsTheCursorAndTheRootCanBeWatched) {
    signIn();
    startPoller();
    m_poller->watch(QString());
    ASSERT_TRUE(pollWaiting(1));
    // A null and an empty string both mean the root. This second call must be taken as the same
    // folder, which the single cursor request below confirms.
    m_poller->watch(QLatin1String(""));
    m_emu->put_file("/top.txt", "t");
    ASSERT_TRUE(waitFor([&] { return !m_prec->changed.isEmpty(); }, 10000));
    EXPECT_EQ(m_prec->changed, QStringList{QString()});
    EXPECT_EQ(calls("/2/files/list_folder/get_latest_cursor"), 1u);
    const auto cursors = m_emu->log_for("/2/files/list_folder/get_latest_cursor");
    // The root goes out as an empty path, not as a slash.
    EXPECT_NE(cursors[0].arg.find("\"path\":\"\""), std::string::npos);
}

TEST_F(PollerTest, PausesAfterFailuresGrowAndStartOverAfterAGoodAnswer) {
    m_emu->put_folder("/W");
    const char *route = "/2/files/list_folder/longpoll";
    wfemu::Fault busy = wfemu::Fault::http_status(route, 503);
    busy.count = 3; // polls 1 to 3; the fourth waits out its time
    m_emu->add_fault(busy);
    busy.nth = 5; // and polls 5 and 6
    busy.count = 2;
    m_emu->add_fault(busy);
    signIn();
    recordGaps([this] { return polls(); });
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(pollWaiting(7));
    // After polls 1 to 6: 1, 2, 4 after failures, the second between two
    // polls after the good answer, then 1 and 2 again.
    EXPECT_EQ(gaps(1, 6), (std::vector<double>{1, 2, 4, 1, 1, 2}));
    EXPECT_TRUE(m_poller->watching());
}

TEST_F(PollerTest, WakeUpsThatFindNothingLengthenThePauseUntilAChangeIsFound) {
    m_emu->put_folder("/W");
    m_emu->add_fault(answerPolls(R"({"changes": true})")); // at once, every time
    signIn();
    bool added = false;
    // The watcher goes before what its waits use, also when the test ends early.
    const auto done = qScopeGuard([this] {
        m_poller.reset();
        m_sleeps->on_sleep = nullptr;
    });
    m_sleeps->on_sleep = [this, &added](double seconds) {
        std::lock_guard<std::mutex> lock(m_gapLock);
        // Waits before a poll count under the polls so far; the one between
        // a poll and its continue under the negative.
        const size_t p = polls(), c = continues();
        m_gaps[c == p ? p : 100 + p] += seconds;
        // A change while the watcher pauses before its fourth poll: that
        // poll's continue finds it.
        if (p == 3 && c == 3 && !added) {
            added = true;
            m_emu->put_file("/W/new.txt", "n");
        }
    };
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(waitFor([&] { return continues() >= 7; }));
    EXPECT_EQ(gaps(0, 6), (std::vector<double>{1, 2, 4, 8, 1, 2, 4}));
    EXPECT_EQ(gaps(101, 107), std::vector<double>(7, 1.0)) << "a second before each continue";
    ASSERT_TRUE(waitFor([&] { return !m_prec->changed.isEmpty(); }));
    EXPECT_EQ(m_prec->changed, QStringList{QStringLiteral("/W")});
}

TEST_F(PollerTest, WhateverTheServiceAnswersTheWatcherAsksAtMostOnceASecond) {
    using wfemu::Fault;
    using wfemu::FaultAction;
    const char *poll = "/2/files/list_folder/longpoll";
    const char *more = "/2/files/list_folder/continue";
    const char *cursor = "/2/files/list_folder/get_latest_cursor";
    auto always = [](Fault f) {
        f.count = -1;
        return f;
    };
    const Fault changes = answerPolls(R"({"changes": true})");
    const struct Case {
        const char *label;
        std::vector<Fault> faults;
    } cases[] = {
        {"changes at once", {changes}},
        {"no changes at once", {answerPolls(R"({"changes": false})")}},
        {"changes at once with a backoff of 0",
         {answerPolls(R"({"changes": true, "backoff": 0})")}},
        {"a poll that fails", {always(Fault::http_status(poll, 500))}},
        {"a poll that is not understood", {answerPolls("changes")}},
        {"a cursor that is always reset",
         {answer(poll, R"({"error_summary": "reset/..", "error": {".tag": "reset"}})", 409)}},
        {"a cursor request that fails", {always(Fault::http_status(cursor, 503))}},
        {"a continue that fails", {changes, always(Fault::http_status(more, 500))}},
        {"a change every time",
         {changes, answer(more, R"({"entries": [{".tag": "file", "name": "x", "path_display": )"
                                R"("/W/x"}], "cursor": "c", "has_more": false})")}},
        {"a page that comes again",
         {changes, answer(more, R"({"entries": [{".tag": "file", "name": "x", "path_display": )"
                                R"("/W/x"}], "cursor": "c", "has_more": true})")}},
        {"empty pages without end", {changes, always(Fault::make(more, FaultAction::empty_page))}},
    };
    m_emu->put_folder("/W");
    signIn();
    for (const Case &c : cases) {
        m_emu->clear_faults();
        for (const Fault &f : c.faults)
            m_emu->add_fault(f);
        m_emu->clear_log();
        // The watcher is held once its waits add up to a minute.
        HeldWaits minute(*m_sleeps, 60);
        startPoller();
        m_poller->watch(QStringLiteral("/W"));
        // A watcher that never waits shows itself by its requests.
        EXPECT_TRUE(waitFor([&] { return minute.total() >= 60 || loopRequests() > 500; }))
            << c.label;
        EXPECT_GE(minute.total(), 60) << c.label;
        EXPECT_LE(loopRequests(), 60u) << c.label;
        EXPECT_LE(calls("/oauth2/token"), 1u) << c.label;
        EXPECT_TRUE(m_poller->watching()) << c.label;
        // The watch ends before the held wait does, so that no request follows.
        m_poller->stop();
        minute.release();
        m_poller.reset();
        m_sleeps->on_sleep = nullptr;
    }
}

// Long polls that would wait 48 s, so that only an abandoned poll can explain
// a prompt end.
class LongPollerTest : public PollerTest {
protected:
    double scale() const override { return 0.1; }
    // The tests below allow 10 or 20 s, well under the scaled wait, so a poll that simply ran out
    // can't make them pass.
    int pollTimeout() const override { return 480; }
};

TEST_F(LongPollerTest, ANewWatchReplacesTheOldPollAtOnce) {
    m_emu->put_folder("/A");
    m_emu->put_folder("/B");
    signIn();
    startPoller();
    m_poller->watch(QStringLiteral("/A"));
    ASSERT_TRUE(pollWaiting(1));
    m_poller->watch(QStringLiteral("/B"));
    ASSERT_TRUE(
        waitFor([&] { return calls("/2/files/list_folder/get_latest_cursor") == 2; }, 20000));
    const auto cursors = m_emu->log_for("/2/files/list_folder/get_latest_cursor");
    EXPECT_NE(cursors[1].arg.find("\"path\":\"/B\""), std::string::npos);
    // One held poll in all, and the second by count: the poll for /A has been dropped and the one
    // for /B has taken its place.
    ASSERT_TRUE(pollWaiting(2));
    // Written before the change in /B, so a message from a surviving watch on /A would have its
    // chance to show up in the list.
    m_emu->put_file("/A/old.txt", "a"); // the old watch is gone
    m_emu->put_file("/B/new.txt", "b");
    ASSERT_TRUE(waitFor([&] { return !m_prec->changed.isEmpty(); }, 10000));
    // The third poll shows that the wake-up for /B is dealt with, so no second message for it is
    // still to come.
    ASSERT_TRUE(pollWaiting(3));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_prec->changed, QStringList{QStringLiteral("/B")});
}

TEST_F(LongPollerTest, DestructionDuringAPollReturnsPromptly) {
    m_emu->put_folder("/W");
    signIn();
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    ASSERT_TRUE(pollWaiting(1));
    const auto start = std::chrono::steady_clock::now();
    // The destructor itself is timed here: it has to break off the held poll and not wait for its
    // answer.
    m_poller.reset();
    // About a second; far below the 48 s the poll would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(LongPollerTest, DestructionDuringAStalledRequestReturnsPromptly) {
    m_emu->put_folder("/W");
    m_emu->add_fault(
        wfemu::Fault::make("/2/files/list_folder/get_latest_cursor", wfemu::FaultAction::stall));
    signIn();
    startPoller();
    m_poller->watch(QStringLiteral("/W"));
    // The emulator logs a request before stalling it, so one entry means the poller is now stuck
    // waiting for the answer.
    ASSERT_TRUE(waitFor([&] { return calls("/2/files/list_folder/get_latest_cursor") == 1; }));
    const auto start = std::chrono::steady_clock::now();
    m_poller.reset();
    // The stalled request would hold on until the engine's 60-second rule.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

} // namespace
} // namespace wftest
