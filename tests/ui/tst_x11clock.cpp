// The X11 clock guard on events built in memory, without an X server: which
// foreign times it clears, which it leaves alone, and how it follows the
// server's clock (wrapping included).
#include "ui/WFX11Clock.h"

#include <QTest>

#include <xcb/xcb.h>

#include <cstddef>
#include <cstring>

namespace {

// Stand-ins for the interned atoms; any distinct non-zero values do.
constexpr uint32_t kProtocols = 301, kTakeFocus = 302, kSyncRequest = 303, kXembed = 304,
                   kDeleteWindow = 305, kXdndPosition = 306;

WFX11ClockGuard::Atoms atoms() {
    WFX11ClockGuard::Atoms a;
    a.wmProtocols = kProtocols;
    a.wmTakeFocus = kTakeFocus;
    a.netWmSyncRequest = kSyncRequest;
    a.xembed = kXembed;
    return a;
}

enum Kind {
    SelectionRequest,
    SelectionNotify,
    TakeFocus,
    SyncRequest,
    DeleteWindow,
    Xembed,
    XdndPosition,
    SentKeyPress,
    SentPropertyNotify,
};

// One event of `kind` carrying a time, as the 32 bytes xcb hands over, and
// where that time sits in it.
struct Event {
    alignas(4) unsigned char bytes[32] = {};
    size_t timeAt = 0;
    uint32_t time() const {
        uint32_t t;
        memcpy(&t, bytes + timeAt, sizeof t);
        return t;
    }
};

Event makeEvent(int kind, uint32_t time) {
    Event ev;
    auto clientMessage = [&](uint32_t type, uint32_t first, int timeAt) {
        auto *cm = reinterpret_cast<xcb_client_message_event_t *>(ev.bytes);
        cm->response_type = XCB_CLIENT_MESSAGE | 0x80;
        cm->format = 32;
        cm->type = type;
        if (timeAt != 0)
            cm->data.data32[0] = first;
        ev.timeAt = offsetof(xcb_client_message_event_t, data) + 4 * size_t(timeAt);
    };
    switch (kind) {
    case SelectionRequest: {
        auto *e = reinterpret_cast<xcb_selection_request_event_t *>(ev.bytes);
        e->response_type = XCB_SELECTION_REQUEST;
        ev.timeAt = offsetof(xcb_selection_request_event_t, time);
        break;
    }
    case SelectionNotify: {
        auto *e = reinterpret_cast<xcb_selection_notify_event_t *>(ev.bytes);
        e->response_type = XCB_SELECTION_NOTIFY | 0x80;
        ev.timeAt = offsetof(xcb_selection_notify_event_t, time);
        break;
    }
    case TakeFocus:
        clientMessage(kProtocols, kTakeFocus, 1);
        break;
    case SyncRequest:
        clientMessage(kProtocols, kSyncRequest, 1);
        break;
    case DeleteWindow:
        clientMessage(kProtocols, kDeleteWindow, 1);
        break;
    case Xembed:
        clientMessage(kXembed, 0, 0);
        break;
    case XdndPosition:
        clientMessage(kXdndPosition, 0, 3);
        break;
    case SentKeyPress: {
        auto *e = reinterpret_cast<xcb_key_press_event_t *>(ev.bytes);
        e->response_type = XCB_KEY_PRESS | 0x80;
        ev.timeAt = offsetof(xcb_key_press_event_t, time);
        break;
    }
    case SentPropertyNotify: {
        auto *e = reinterpret_cast<xcb_property_notify_event_t *>(ev.bytes);
        e->response_type = XCB_PROPERTY_NOTIFY | 0x80;
        ev.timeAt = offsetof(xcb_property_notify_event_t, time);
        break;
    }
    }
    memcpy(ev.bytes + ev.timeAt, &time, sizeof time);
    return ev;
}

// A motion event stamped by the server.
void serverStamp(WFX11ClockGuard &guard, uint32_t time, int64_t nowMs) {
    xcb_motion_notify_event_t motion = {};
    motion.response_type = XCB_MOTION_NOTIFY;
    motion.time = time;
    QVERIFY(!guard.inspect(&motion, nowMs));
    QCOMPARE(motion.time, time);
}

} // namespace

class TestX11Clock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void foreignTimes_data();
    void foreignTimes();
    void serverStampsMoveTheClock();
    void clockWraps();
    void nothingToJudgeByYet();
};

// The server's clock stood at 5,000,000 ms when an event was seen at local
// time 1000; the event under test is seen at `now` with a time this far ahead.
void TestX11Clock::foreignTimes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("ahead");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<bool>("cleared");
    const qint64 wallClock = 1797824221 - 5000000; // seconds since 1970, as a time
    QTest::newRow("request, wall clock")
        << int(SelectionRequest) << wallClock << qint64(1000) << true;
    QTest::newRow("request, a little ahead")
        << int(SelectionRequest) << qint64(1500) << qint64(1000) << false;
    QTest::newRow("request, in the past")
        << int(SelectionRequest) << qint64(-4000000) << qint64(1000) << false;
    QTest::newRow("request, the server moved on")
        << int(SelectionRequest) << qint64(60000) << qint64(61000) << false;
    QTest::newRow("request, ahead of the moved-on clock")
        << int(SelectionRequest) << qint64(90000) << qint64(61000) << true;
    QTest::newRow("selection notice") << int(SelectionNotify) << wallClock << qint64(1000) << true;
    QTest::newRow("take focus") << int(TakeFocus) << wallClock << qint64(1000) << true;
    QTest::newRow("take focus, in time") << int(TakeFocus) << qint64(0) << qint64(1000) << false;
    QTest::newRow("sync request") << int(SyncRequest) << wallClock << qint64(1000) << true;
    QTest::newRow("embedding message") << int(Xembed) << wallClock << qint64(1000) << true;
    QTest::newRow("sent key press") << int(SentKeyPress) << wallClock << qint64(1000) << true;
    QTest::newRow("sent property notice")
        << int(SentPropertyNotify) << wallClock << qint64(1000) << true;
    // Not times Qt takes for its clock: the data stays as the sender wrote it.
    QTest::newRow("delete window, data untouched")
        << int(DeleteWindow) << wallClock << qint64(1000) << false;
    QTest::newRow("drag position, left to its sender")
        << int(XdndPosition) << wallClock << qint64(1000) << false;
}

void TestX11Clock::foreignTimes() {
    QFETCH(int, kind);
    QFETCH(qint64, ahead);
    QFETCH(qint64, now);
    QFETCH(bool, cleared);
    WFX11ClockGuard guard(atoms());
    serverStamp(guard, 5000000, 1000);
    const uint32_t time = uint32_t(5000000 + ahead);
    Event ev = makeEvent(kind, time);
    QCOMPARE(guard.inspect(ev.bytes, now), cleared);
    QCOMPARE(ev.time(), cleared ? uint32_t(XCB_CURRENT_TIME) : time);
}

void TestX11Clock::serverStampsMoveTheClock() {
    WFX11ClockGuard guard(atoms());
    serverStamp(guard, 5000000, 1000);
    // A genuine key press far ahead of the extrapolated clock is the
    // server's word: kept, and the clock follows it.
    xcb_key_press_event_t key = {};
    key.response_type = XCB_KEY_PRESS;
    key.time = 9000000;
    QVERIFY(!guard.inspect(&key, 1010));
    QCOMPARE(key.time, uint32_t(9000000));
    Event ev = makeEvent(SelectionRequest, 9000500);
    QVERIFY(!guard.inspect(ev.bytes, 1020));
    // An older stamp (a selection's last change) does not set it back.
    xcb_selection_clear_event_t clear = {};
    clear.response_type = XCB_SELECTION_CLEAR;
    clear.time = 100;
    QVERIFY(!guard.inspect(&clear, 1030));
    ev = makeEvent(SelectionRequest, 9000500);
    QVERIFY(!guard.inspect(ev.bytes, 1040));
    QCOMPARE(ev.time(), uint32_t(9000500));
}

void TestX11Clock::clockWraps() {
    WFX11ClockGuard guard(atoms());
    // 49.7 days after the server started its clock comes round to zero.
    serverStamp(guard, 0xFFFFFF00u, 1000);
    Event soon = makeEvent(SelectionRequest, 0x100); // 512 ms later, past the wrap
    QVERIFY(!guard.inspect(soon.bytes, 1000));
    QCOMPARE(soon.time(), uint32_t(0x100));
    Event far = makeEvent(SelectionRequest, 0x40000000);
    QVERIFY(guard.inspect(far.bytes, 1000));
    Event before = makeEvent(SelectionRequest, 0xFFFF0000u);
    QVERIFY(!guard.inspect(before.bytes, 1000));
}

void TestX11Clock::nothingToJudgeByYet() {
    WFX11ClockGuard guard(atoms());
    Event ev = makeEvent(SelectionRequest, 1797824221u);
    QVERIFY(!guard.inspect(ev.bytes, 1000));
    QCOMPARE(ev.time(), 1797824221u);
    // CurrentTime stays what it is whatever the clock says.
    serverStamp(guard, 5000000, 1000);
    Event now = makeEvent(TakeFocus, XCB_CURRENT_TIME);
    QVERIFY(!guard.inspect(now.bytes, 1000));
}

QTEST_APPLESS_MAIN(TestX11Clock)
#include "tst_x11clock.moc"
