// The transfer queue's records on their own: a row's speed measured over
// stretches of half a second and smoothed, the time left at that speed, and
// a wait's countdown from its start.
#include "worker/WFTransferQueueRows.h"

#include <gtest/gtest.h>

namespace {

TEST(TransferRecord, SpeedIsMeasuredOverHalfSecondStretchesAndSmoothed) {
    WFTransferRecord r;
    r.state = WFTransferState::Running;
    struct Step {
        qint64 done, nowMs;
        double speed;
        qint64 left;
    };
    const Step steps[] = {
        {0, 1000, 0, -1},       // the first report starts a stretch
        {500, 1200, 0, -1},     // too short a stretch to tell
        {1000, 2000, 1000, 9},  // 1000 bytes in 1 s; 9000 left
        {3000, 3000, 1400, 5},  // 2000 B/s now: 0.6 * 1000 + 0.4 * 2000
        {3100, 3100, 1400, 5},  // too short again: the speed stands
        {10000, 4000, 3640, 0}, // 7000 B in 1 s: 0.6 * 1400 + 0.4 * 7000; done
    };
    for (const Step &s : steps) {
        r.measure(s.done, 10000, s.nowMs);
        EXPECT_EQ(r.bytesDone, s.done);
        EXPECT_EQ(r.bytesTotal, 10000);
        EXPECT_DOUBLE_EQ(r.bytesPerSecond, s.speed) << s.nowMs;
        EXPECT_EQ(r.secondsLeft, s.left) << s.nowMs;
    }
    // After a pause the next stretch starts anew; the speed known stays.
    r.restartMeasure();
    r.measure(10000, 20000, 60000);
    EXPECT_DOUBLE_EQ(r.bytesPerSecond, 3640);
    EXPECT_EQ(r.sampleMs, 60000);
    // A total below what is done tells no time left.
    r.measure(10000, 5000, 61000);
    EXPECT_EQ(r.secondsLeft, -1);
}

TEST(TransferRecord, AWaitCountsDownFromItsStart) {
    WFTransferRecord r;
    r.state = WFTransferState::Waiting;
    r.retrySeconds = 5;
    EXPECT_EQ(r.retryCountdown(123456), 5); // not started: the whole wait
    r.waitStartMs = 50000;
    const struct {
        qint64 nowMs, left;
    } cases[] = {{50000, 5}, {51000, 4}, {52200, 3}, {54999, 1}, {55000, 0}, {99999, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(r.retryCountdown(c.nowMs), c.left) << c.nowMs;
    r.retrySeconds = -3;
    r.waitStartMs = -1;
    EXPECT_EQ(r.retryCountdown(0), 0);
}

} // namespace
