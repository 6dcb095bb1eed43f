// Reachability of the service: the loopback rule, and the paced probe's
// pacing and transitions through its seams (no traffic beyond loopback:
// the probe of a made-up host is a recorder, the real TCP probe meets
// loopback listeners only).
#include "worker/WFReachability.h"

#include "tests/worker/resume_support.h"

#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <vector>

namespace wftest {
namespace {

using std::chrono::milliseconds;

// Records the probes and waits the object asks for; the test answers them.
struct Seams {
    struct Probe {
        QString host;
        quint16 port;
        WFReachability::ProbeDone done;
    };
    std::vector<Probe> probes;
    std::vector<milliseconds> waits;
    std::vector<std::function<void()>> pending;

    // Both lambdas keep a pointer to this object, so it must stay in place and outlive the
    // WFReachability built from them. The tests declare Seams first, which destroys it last.
    WFReachability::Options options(const char *origin) {
        WFReachability::Options o;
        o.origin = QUrl(QString::fromLatin1(origin));
        o.backends = {}; // the probe alone: the machine's network stays out of it
        o.probe = [this](const QString &host, quint16 port, WFReachability::ProbeDone done) {
            probes.push_back({host, port, std::move(done)});
        };
        // Nothing is timed here: the delay is only noted and the continuation kept until endWait
        // runs it, so a back-off of minutes takes no time in a test.
        o.wait = [this](milliseconds delay, std::function<void()> then) {
            waits.push_back(delay);
            pending.push_back(std::move(then));
        };
        return o;
    }
    void answer(bool connected) {
        ASSERT_FALSE(probes.empty());
        // The callback is taken out before it runs, because the call can come back into these
        // seams and grow the vectors; a reference into probes might then dangle.
        auto done = std::move(probes.back().done);
        ASSERT_TRUE(done) << "answered twice";
        done(connected);
    }
    void endWait() {
        ASSERT_FALSE(pending.empty());
        auto then = std::move(pending.back());
        // Popped before the call: the continuation may ask for another wait, and popping
        // afterwards would drop that new one instead.
        pending.pop_back();
        then();
    }
};

TEST(Reachability, LoopbackOriginsAreAlwaysReachableAndNeverProbed) {
    const struct {
        const char *origin;
        bool loopback;
    } cases[] = {
        {"https://127.0.0.1:8443", true}, {"https://127.200.3.4", true},
        {"https://[::1]:9", true},        {"https://localhost:4443", true},
        {"https://LocalHost", true},      {"https://api.example.test", false},
        {"https://192.0.2.1", false}, // a documentation address; nothing is sent
        {"https://[::2]", false},         {"https://localhost.example", false},
        {"https://128.0.0.1", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WFIsLoopbackOrigin(QUrl(QString::fromLatin1(c.origin))), c.loopback) << c.origin;
        if (!c.loopback)
            continue;
        Seams seams;
        WFReachability r(seams.options(c.origin));
        EXPECT_EQ(r.source(), WFReachability::Source::Loopback);
        // Even repeated failures must change nothing for a loopback origin: no probe, no wait,
        // still reachable.
        r.requestFailed();
        r.requestFailed();
        EXPECT_TRUE(r.reachable());
        EXPECT_TRUE(seams.probes.empty()) << c.origin;
        EXPECT_TRUE(seams.waits.empty());
    }
}

TEST(Reachability, ProbesFollowAFailureBackOffWhileTheyFailAndStopOnceConnected) {
    Seams seams;
    WFReachability r(seams.options("https://api.example.test"));
    std::vector<bool> changes;
    QObject::connect(&r, &WFReachability::reachableChanged, &r,
                     [&](bool reachable) { changes.push_back(reachable); });
    EXPECT_EQ(r.source(), WFReachability::Source::Probe);
    EXPECT_TRUE(r.reachable());
    EXPECT_TRUE(seams.probes.empty()) << "probed while nothing failed";

    r.requestFailed();
    ASSERT_EQ(seams.probes.size(), 1u);
    EXPECT_EQ(seams.probes[0].host, QStringLiteral("api.example.test"));
    // The origin names no port, so the probe takes the default one of https.
    EXPECT_EQ(seams.probes[0].port, 443);
    r.requestFailed(); // one probe at a time
    EXPECT_EQ(seams.probes.size(), 1u);

    seams.answer(false);
    // A failed request alone does not make the service unreachable; the failed probe does.
    EXPECT_FALSE(r.reachable());
    EXPECT_EQ(changes, std::vector<bool>{false});
    // Each turn ends the wait left by the previous failure, which starts the next probe, and fails
    // that one too: 1 + 6 = 7 probes and 7 waits.
    for (int i = 0; i < 6; ++i) {
        seams.endWait();
        seams.answer(false);
    }
    EXPECT_EQ(seams.probes.size(), 7u);
    // The delay doubles from 3000 ms up to 48000; the next step would be 96000 and is held at
    // 60000, where it stays.
    const std::vector<milliseconds> backOff = {
        milliseconds(3000),  milliseconds(6000),  milliseconds(12000), milliseconds(24000),
        milliseconds(48000), milliseconds(60000), milliseconds(60000)};
    EXPECT_EQ(seams.waits, backOff);
    EXPECT_EQ(changes, std::vector<bool>{false}) << "one change for many failed probes";

    // No probe is open now, but the seventh wait is. A new failure must not jump that queue, or
    // busy requests would defeat the back-off.
    r.requestFailed(); // already probing
    EXPECT_EQ(seams.probes.size(), 7u);
    seams.endWait();
    seams.answer(true);
    EXPECT_TRUE(r.reachable());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    // Seven waits were asked for and seven ended, so anything still pending could only come from
    // the successful probe.
    EXPECT_TRUE(seams.pending.empty()) << "probing went on once connected";
    EXPECT_EQ(seams.probes.size(), 8u);
}

TEST(Reachability, ProbesStayApartAndAnsweredProbesLeaveTheStateAlone) {
    Seams seams;
    WFReachability r(seams.options("https://api.example.test:8443"));
    int changes = 0;
    QObject::connect(&r, &WFReachability::reachableChanged, &r, [&] { ++changes; });
    r.requestFailed();
    ASSERT_EQ(seams.probes.size(), 1u);
    EXPECT_EQ(seams.probes[0].port, 8443);
    // The state was reachable before and stays so, hence no signal, and a success asks for no
    // wait.
    seams.answer(true); // a failure of the request's own
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(seams.waits.empty());

    // The next failure right away waits out the rest of the interval.
    r.requestFailed();
    // The second failure is not dropped: its probe is put off through the wait seam and starts at
    // endWait.
    EXPECT_EQ(seams.probes.size(), 1u);
    ASSERT_EQ(seams.waits.size(), 1u);
    // The seam replaces the waiting but not the clock, so the time already gone is real: 40 ms
    // after the first probe would leave about 2960. The lower bound allows a slow machine nearly a
    // second.
    EXPECT_GT(seams.waits[0], milliseconds(2000));
    EXPECT_LE(seams.waits[0], milliseconds(3000));
    seams.endWait();
    EXPECT_EQ(seams.probes.size(), 2u);
}

TEST(Reachability, TheRealProbeConnectsToAListenerAndFailsWithoutOne) {
    QTcpServer server;
    // With no port given, the system picks a free one, so parallel runs do not collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    QObject context;
    std::vector<bool> answers;
    const auto probe = [&] {
        WFProbeTcp(QStringLiteral("127.0.0.1"), port, milliseconds(5000), &context,
                   [&](bool connected) { answers.push_back(connected); });
    };
    probe();
    // An assertion rather than an expectation, since answers[0] must not be read while the vector
    // is empty.
    ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
    EXPECT_TRUE(answers[0]);
    server.close(); // the port refuses from now on
    probe();
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_FALSE(answers[1]);
    // One more pass of the event loop gives a late second answer the chance to arrive before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 2u) << "a probe answered twice";
}

} // namespace
} // namespace wftest
