// XDS (XdndDirectSave0) end to end on a virtual X server: real drags from the
// table, driven with xdotool, onto a small fake XDS target that does what
// Thunar does (reads the name hint, writes a file: URL back, asks for the
// XdndDirectSave0 data and reads "S" or "E"), or what PCManFM does (the same,
// with its wall clock as the request's time). Run under xvfb-run with
// QT_QPA_PLATFORM=xcb; skipped when that is not available.
//
// The clock guard is installed as the program's main does. With
// WF_TEST_NO_CLOCK_GUARD set it is left out, to try what the drag itself does
// when Qt's clock has been pushed ahead; those cases run one per process,
// since nothing sets that clock back.
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFTable.h"
#include "ui/WFX11Clock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QUrl>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

using namespace wfwin;

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// The X server's clock now: the time it stamps on a property change.
xcb_timestamp_t serverTimeNow() {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, "x");
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t *e = xcb_wait_for_event(c)) {
        const bool found = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found)
            time = reinterpret_cast<xcb_property_notify_event_t *>(e)->time;
        free(e);
        if (found)
            break;
    }
    xcb_disconnect(c);
    return time;
}

// The wall clock in seconds, as a file manager may send it for a time. It is
// ahead of the server's clock (milliseconds since the machine started) on a
// machine up for less than about three weeks; later it lies behind and does
// no harm, so a time just as far ahead stands in for it.
xcb_timestamp_t wallClockTime() {
    const auto wall = xcb_timestamp_t(time(nullptr));
    const xcb_timestamp_t server = serverTimeNow();
    return int32_t(wall - server) > 0 ? wall : server + 0x40000000u;
}

// Another program's drag: it takes the drag selection, and its window goes
// away with it, leaving the selection without an owner.
void otherProgramDragged() {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(c, w, internAtom(c, "XdndSelection"), XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// A window manager's focus message with this time, sent to `window`; on
// return the server has queued it, ahead of any later input.
void sendTakeFocus(xcb_window_t window, xcb_timestamp_t time) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = internAtom(c, "WM_PROTOCOLS");
    ev.data.data32[0] = internAtom(c, "WM_TAKE_FOCUS");
    ev.data.data32[1] = time;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The drop target, on its own X connection and thread.
class FakeXdsTarget {
public:
    explicit FakeXdsTarget(std::string folder) : m_folder(std::move(folder)) {}
    ~FakeXdsTarget() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_c)
            xcb_disconnect(m_c);
    }

    bool start(int x, int y, int w, int h) {
        m_c = xcb_connect(nullptr, nullptr);
        if (!m_c || xcb_connection_has_error(m_c))
            return false;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_win = xcb_generate_id(m_c);
        const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_win, screen->root, int16_t(x), int16_t(y),
                          uint16_t(w), uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const uint32_t version = 5;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_win, atom("XdndAware"), XCB_ATOM_ATOM, 32,
                            1, &version);
        xcb_map_window(m_c, m_win);
        xcb_flush(m_c);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Asks for the drag's data with the wall clock in seconds as the
    // timestamp, as PCManFM's file library does, instead of the drop's time.
    void useWallClockTime(bool on) { m_wallClock = on; }

    // Forgets the answers of the last drop.
    void reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reply.clear();
        m_hint.clear();
    }
    std::string reply() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reply;
    }
    std::string hint() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hint;
    }
    // The time of the last XdndPosition: the clock Qt stamps its requests
    // with.
    xcb_timestamp_t positionTime() const { return m_positionTime; }
    // The XdndDirectSave0 property on the last drag's source window as it
    // stands now ("" when there is none).
    std::string sourceProperty() {
        const xcb_window_t source = m_source;
        return source == XCB_WINDOW_NONE ? std::string()
                                         : readProperty(source, atom("XdndDirectSave0"));
    }

private:
    xcb_atom_t atom(const char *name) { return internAtom(m_c, name); }

    void send(xcb_window_t to, const char *type, uint32_t d1, uint32_t d2, uint32_t d3,
              uint32_t d4) {
        xcb_client_message_event_t ev = {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = to;
        ev.type = atom(type);
        ev.data.data32[0] = m_win;
        ev.data.data32[1] = d1;
        ev.data.data32[2] = d2;
        ev.data.data32[3] = d3;
        ev.data.data32[4] = d4;
        xcb_send_event(m_c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
        xcb_flush(m_c);
    }

    std::string readProperty(xcb_window_t w, xcb_atom_t prop) {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string out;
        if (r && r->format == 8)
            out.assign(static_cast<const char *>(xcb_get_property_value(r)),
                       size_t(xcb_get_property_value_length(r)));
        free(r);
        return out;
    }

    void dropped(const xcb_client_message_event_t *cm) {
        const xcb_atom_t xds = atom("XdndDirectSave0");
        const std::string name = readProperty(m_source, xds);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hint = name;
        }
        const QByteArray url = QUrl::fromLocalFile(QString::fromStdString(m_folder) +
                                                   QLatin1Char('/') + QString::fromStdString(name))
                                   .toEncoded();
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_source, xds, atom("text/plain"), 8,
                            uint32_t(url.size()), url.constData());
        const xcb_timestamp_t when =
            m_wallClock ? wallClockTime() : xcb_timestamp_t(cm->data.data32[2]);
        xcb_convert_selection(m_c, m_win, atom("XdndSelection"), xds, xds, when);
        xcb_flush(m_c);
    }

    void run() {
        const xcb_atom_t copy = atom("XdndActionCopy");
        while (!m_stop) {
            xcb_generic_event_t *e = xcb_poll_for_event(m_c);
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                auto *cm = reinterpret_cast<xcb_client_message_event_t *>(e);
                if (cm->type == atom("XdndEnter"))
                    m_source = cm->data.data32[0];
                else if (cm->type == atom("XdndPosition")) {
                    m_positionTime = cm->data.data32[3];
                    send(m_source, "XdndStatus", 1, 0, 0, copy);
                } else if (cm->type == atom("XdndDrop"))
                    dropped(cm);
            } else if (type == XCB_SELECTION_NOTIFY) {
                auto *sn = reinterpret_cast<xcb_selection_notify_event_t *>(e);
                const std::string answer = sn->property == XCB_ATOM_NONE
                                               ? std::string("none")
                                               : readProperty(m_win, atom("XdndDirectSave0"));
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_reply = answer;
                }
                send(m_source, "XdndFinished", 1, copy, 0, 0);
            }
            free(e);
        }
    }

    std::string m_folder;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_win = 0;
    std::atomic<xcb_window_t> m_source{XCB_WINDOW_NONE};
    std::atomic<bool> m_wallClock{false};
    std::atomic<xcb_timestamp_t> m_positionTime{XCB_CURRENT_TIME};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_reply, m_hint;
};

// Drags the selected rows, picked up at `row`, to (x, y) with the real
// pointer, and waits until the drop has been answered or a download runs.
bool dragSelectionTo(WFController &c, int row, FakeXdsTarget &target, int x, int y) {
    WFTableView *t = fileList(c);
    const QPoint from =
        t->viewport()->mapToGlobal(t->visualRect(t->model()->index(row, WFColumnName)).center());
    // xdotool moves the real pointer; the drag's own loop runs meanwhile.
    const std::string script =
        "sleep 0.3; xdotool mousemove " + std::to_string(from.x()) + " " +
        std::to_string(from.y()) + " mousedown 1 sleep 0.1 mousemove_relative 20 0 sleep 0.1 " +
        "mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 mousemove " +
        std::to_string(x + 10) + " " + std::to_string(y + 10) + " sleep 0.3 mouseup 1";
    std::thread driver([script] { [[maybe_unused]] int rc = std::system(script.c_str()); });
    const bool answered = QTest::qWaitFor(
        [&] { return c.transferQueue()->active() || !target.reply().empty(); }, 15000);
    driver.join();
    return answered;
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

class TestXdsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dragOntoXdsTarget();
    void laterDragAfterWallClockRequest();
    void selectionTakenBackWithoutGuard();
    void refusedDragSaysSo();

private:
    bool guarded() const { return !qEnvironmentVariableIsSet("WF_TEST_NO_CLOCK_GUARD"); }
    void dragTwiceAfterWallClockRequest();

    WFX11ClockGuard m_clockGuard;
};

void TestXdsX11::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        QSKIP("needs xdotool");
    initTestBinary();
    if (guarded())
        QVERIFY(m_clockGuard.install());
}

void TestXdsX11::dragOntoXdsTarget() {
    Harness h;
    h.emu->put_file("/first.txt", "one");
    h.emu->put_file("/second.txt", "two");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
    QTemporaryDir dest;
    FakeXdsTarget target(dest.path().toStdString());
    QVERIFY(target.start(900, 40, 200, 200));

    clickRows(c, {0, 1});
    QVERIFY(dragSelectionTo(c, 0, target, 950, 100));
    QTRY_COMPARE_WITH_TIMEOUT(target.reply(), std::string("S"), 10000);
    QCOMPARE(target.hint(), std::string("first.txt"));
    QVERIFY(h.waitIdle(15000));
    QCOMPARE(fileBytes(QDir(dest.path()).filePath(QStringLiteral("first.txt"))), QByteArray("one"));
    QVERIFY(QFile::exists(QDir(dest.path()).filePath(QStringLiteral("second.txt"))));
    // The drag has ended (the target sent XdndFinished): the full path the
    // target wrote is no longer on the source window.
    QTRY_COMPARE_WITH_TIMEOUT(target.sourceProperty(), std::string(), 5000);
}

// A first drop whose target asks with its wall clock, another program's drag,
// then a second drag: it must still own its selection and deliver.
void TestXdsX11::dragTwiceAfterWallClockRequest() {
    Harness h;
    h.emu->put_file("/first.txt", "one");
    h.emu->put_file("/second.txt", "two");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
    QTemporaryDir dest;
    FakeXdsTarget target(dest.path().toStdString());
    target.useWallClockTime(true);
    QVERIFY(target.start(900, 40, 200, 200));

    const int first = rowOf(c, QStringLiteral("first.txt"));
    clickRows(c, {first});
    QVERIFY(dragSelectionTo(c, first, target, 950, 100));
    QTRY_COMPARE_WITH_TIMEOUT(target.reply(), std::string("S"), 10000);
    QVERIFY(h.waitIdle(15000));
    QCOMPARE(fileBytes(QDir(dest.path()).filePath(QStringLiteral("first.txt"))), QByteArray("one"));

    otherProgramDragged();
    target.reset();
    const int second = rowOf(c, QStringLiteral("second.txt"));
    clickRows(c, {second});
    QVERIFY(dragSelectionTo(c, second, target, 950, 100));
    QTRY_COMPARE_WITH_TIMEOUT(target.reply(), std::string("S"), 10000);
    QCOMPARE(target.hint(), std::string("second.txt"));
    QVERIFY(h.waitIdle(15000));
    QCOMPARE(fileBytes(QDir(dest.path()).filePath(QStringLiteral("second.txt"))),
             QByteArray("two"));
    QVERIFY(statusField(c)->text() != WFText("drag.refused"));
    // With the guard, Qt's own clock never left the server's.
    if (guarded())
        QVERIFY(int32_t(target.positionTime() - serverTimeNow()) <= 0);
}

void TestXdsX11::laterDragAfterWallClockRequest() {
    if (!guarded())
        QSKIP("runs with the clock guard");
    dragTwiceAfterWallClockRequest();
}

// Without the guard Qt's clock is pushed ahead and its request for the second
// drag's selection is ignored; the drag takes the selection back itself.
void TestXdsX11::selectionTakenBackWithoutGuard() {
    if (guarded())
        QSKIP("runs in a process of its own, with WF_TEST_NO_CLOCK_GUARD set");
    dragTwiceAfterWallClockRequest();
}

// Qt's clock is pushed ahead before the program's first drag, so there is no
// earlier source window to take the selection back for: the drag cannot work,
// and the status line says so.
void TestXdsX11::refusedDragSaysSo() {
    if (guarded())
        QSKIP("runs in a process of its own, with WF_TEST_NO_CLOCK_GUARD set");
    Harness h;
    h.emu->put_file("/first.txt", "one");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
    QTemporaryDir dest;
    FakeXdsTarget target(dest.path().toStdString());
    QVERIFY(target.start(900, 40, 200, 200));
    sendTakeFocus(xcb_window_t(c.mainWindow()->winId()), wallClockTime());
    otherProgramDragged();

    clickRows(c, {0});
    QVERIFY(dragSelectionTo(c, 0, target, 950, 100));
    QCOMPARE(target.reply(), std::string("none"));
    QCOMPARE(statusField(c)->text(), WFText("drag.refused"));
    QVERIFY(!c.transferQueue()->active());
    QVERIFY(!QFile::exists(QDir(dest.path()).filePath(QStringLiteral("first.txt"))));
}

QTEST_MAIN(TestXdsX11)
#include "tst_xds_x11.moc"
