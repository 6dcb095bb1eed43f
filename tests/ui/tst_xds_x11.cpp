// XDS (XdndDirectSave0) end to end on a virtual X server: a real drag of two
// files from the table, driven with xdotool, onto a small fake XDS target
// that does what Thunar does (reads the name hint, writes a file: URL back,
// asks for the XdndDirectSave0 data and reads "S" or "E"). Run under
// xvfb-run with QT_QPA_PLATFORM=xcb; skipped when that is not available.
#include "tests/ui/window_support.h"

#include "ui/WFTable.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTest>
#include <QUrl>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace wfwin;

namespace {

// The drop target, on its own X connection and thread.
class FakeXdsTarget {
public:
    explicit FakeXdsTarget(std::string folder) : folder_(std::move(folder)) {}
    ~FakeXdsTarget() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (c_)
            xcb_disconnect(c_);
    }

    bool start(int x, int y, int w, int h) {
        c_ = xcb_connect(nullptr, nullptr);
        if (!c_ || xcb_connection_has_error(c_))
            return false;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        win_ = xcb_generate_id(c_);
        const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win_, screen->root, int16_t(x), int16_t(y),
                          uint16_t(w), uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const uint32_t version = 5;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win_, atom("XdndAware"), XCB_ATOM_ATOM, 32,
                            1, &version);
        xcb_map_window(c_, win_);
        xcb_flush(c_);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    std::string reply() {
        std::lock_guard<std::mutex> lock(m_);
        return reply_;
    }
    std::string hint() {
        std::lock_guard<std::mutex> lock(m_);
        return hint_;
    }

private:
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    void send(xcb_window_t to, const char *type, uint32_t d1, uint32_t d2, uint32_t d3,
              uint32_t d4) {
        xcb_client_message_event_t ev = {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = to;
        ev.type = atom(type);
        ev.data.data32[0] = win_;
        ev.data.data32[1] = d1;
        ev.data.data32[2] = d2;
        ev.data.data32[3] = d3;
        ev.data.data32[4] = d4;
        xcb_send_event(c_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
        xcb_flush(c_);
    }

    std::string readProperty(xcb_window_t w, xcb_atom_t prop) {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string out;
        if (r && r->format == 8)
            out.assign(static_cast<const char *>(xcb_get_property_value(r)),
                       size_t(xcb_get_property_value_length(r)));
        free(r);
        return out;
    }

    void run() {
        const xcb_atom_t xds = atom("XdndDirectSave0");
        const xcb_atom_t plain = atom("text/plain");
        const xcb_atom_t copy = atom("XdndActionCopy");
        const xcb_atom_t selection = atom("XdndSelection");
        xcb_window_t source = XCB_WINDOW_NONE;
        while (!stop_) {
            xcb_generic_event_t *e = xcb_poll_for_event(c_);
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                auto *cm = reinterpret_cast<xcb_client_message_event_t *>(e);
                if (cm->type == atom("XdndEnter")) {
                    source = cm->data.data32[0];
                } else if (cm->type == atom("XdndPosition")) {
                    send(source, "XdndStatus", 1, 0, 0, copy);
                } else if (cm->type == atom("XdndDrop")) {
                    const std::string name = readProperty(source, xds);
                    {
                        std::lock_guard<std::mutex> lock(m_);
                        hint_ = name;
                    }
                    const QByteArray url =
                        QUrl::fromLocalFile(QString::fromStdString(folder_) + QLatin1Char('/') +
                                            QString::fromStdString(name))
                            .toEncoded();
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, source, xds, plain, 8,
                                        uint32_t(url.size()), url.constData());
                    xcb_convert_selection(c_, win_, selection, xds, xds, cm->data.data32[2]);
                    xcb_flush(c_);
                }
            } else if (type == XCB_SELECTION_NOTIFY) {
                auto *sn = reinterpret_cast<xcb_selection_notify_event_t *>(e);
                const std::string answer =
                    sn->property == XCB_ATOM_NONE ? std::string("none") : readProperty(win_, xds);
                {
                    std::lock_guard<std::mutex> lock(m_);
                    reply_ = answer;
                }
                send(source, "XdndFinished", 1, copy, 0, 0);
            }
            free(e);
        }
    }

    std::string folder_;
    xcb_connection_t *c_ = nullptr;
    xcb_window_t win_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::string reply_, hint_;
};

} // namespace

class TestXdsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dragOntoXdsTarget();
};

void TestXdsX11::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        QSKIP("needs xdotool");
    initTestBinary();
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
    WFTableView *t = fileList(c);
    const QPoint from =
        t->viewport()->mapToGlobal(t->visualRect(t->model()->index(0, WFColumnName)).center());
    // xdotool moves the real pointer; the drag's own loop runs meanwhile.
    const std::string script = "sleep 0.3; xdotool mousemove " + std::to_string(from.x()) + " " +
                               std::to_string(from.y()) +
                               " mousedown 1 sleep 0.1 mousemove_relative 20 0 sleep 0.1 " +
                               "mousemove 950 100 sleep 0.3 mousemove 960 110 sleep 0.3 mouseup 1";
    std::thread driver([script] { [[maybe_unused]] int rc = std::system(script.c_str()); });
    QTRY_VERIFY_WITH_TIMEOUT(c.transferQueue()->active() || !target.reply().empty(), 15000);
    driver.join();
    QTRY_COMPARE_WITH_TIMEOUT(target.reply(), std::string("S"), 10000);
    QCOMPARE(target.hint(), std::string("first.txt"));
    QVERIFY(h.waitIdle(15000));
    QFile first(QDir(dest.path()).filePath(QStringLiteral("first.txt")));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), QByteArray("one"));
    QVERIFY(QFile::exists(QDir(dest.path()).filePath(QStringLiteral("second.txt"))));
}

QTEST_MAIN(TestXdsX11)
#include "tst_xds_x11.moc"
