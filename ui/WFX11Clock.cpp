#include "ui/WFX11Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#ifdef WF_HAVE_XCB
#include "ui/WFXcb.h"
#endif

#include <algorithm>

#ifdef WF_HAVE_XCB
namespace {

// A foreign time this far ahead of our reading of the server's clock is still
// taken as it is: it covers the delay between the server stamping an event
// and our reading it. A program that answers from its own clock is off by far
// more.
constexpr int32_t kSlackMs = 2000;

// X times wrap around every 49.7 days; like the server, judge "later" by the
// signed difference.
bool later(uint32_t a, uint32_t b) {
    return int32_t(a - b) > 0;
}

int64_t monotonicMs() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

bool WFX11ClockGuard::install() {
    xcb_connection_t *c = WFXcbConnection();
    if (!c)
        return false;
    m_atoms.wmProtocols = WFXcbAtom(c, "WM_PROTOCOLS");
    m_atoms.wmTakeFocus = WFXcbAtom(c, "WM_TAKE_FOCUS");
    m_atoms.netWmSyncRequest = WFXcbAtom(c, "_NET_WM_SYNC_REQUEST");
    m_atoms.xembed = WFXcbAtom(c, "_XEMBED");
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

bool WFX11ClockGuard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType == QByteArrayLiteral("xcb_generic_event_t"))
        inspect(message, monotonicMs());
    // Never swallow the event: Qt handles it, with the time corrected.
    return false;
}

void WFX11ClockGuard::noteServerTime(uint32_t time, int64_t nowMs) {
    if (time == XCB_CURRENT_TIME || (m_known && !later(time, m_serverTime)))
        return;
    m_known = true;
    m_serverTime = time;
    m_seenAtMs = nowMs;
}

bool WFX11ClockGuard::clearIfAhead(uint32_t *time, int64_t nowMs) const {
    // Before the server has stamped anything there is nothing to judge by.
    if (!m_known || *time == XCB_CURRENT_TIME)
        return false;
    const int64_t elapsed = std::clamp<int64_t>(nowMs - m_seenAtMs, 0, INT32_MAX);
    const uint32_t serverNow = m_serverTime + uint32_t(elapsed);
    if (int32_t(*time - serverNow) <= kSlackMs)
        return false;
    *time = XCB_CURRENT_TIME;
    return true;
}

bool WFX11ClockGuard::inspectClientMessage(void *event, int64_t nowMs) const {
    auto *cm = static_cast<xcb_client_message_event_t *>(event);
    if (cm->format != 32)
        return false;
    // The drag messages' times are left alone: Qt does not take them for its
    // clock, and the program that sent them may match its replies by them.
    if (cm->type == m_atoms.wmProtocols && cm->type != XCB_ATOM_NONE &&
        (cm->data.data32[0] == m_atoms.wmTakeFocus ||
         cm->data.data32[0] == m_atoms.netWmSyncRequest))
        return clearIfAhead(&cm->data.data32[1], nowMs);
    if (cm->type == m_atoms.xembed && cm->type != XCB_ATOM_NONE)
        return clearIfAhead(&cm->data.data32[0], nowMs);
    return false;
}

bool WFX11ClockGuard::inspect(void *event, int64_t nowMs) {
    auto *e = static_cast<xcb_generic_event_t *>(event);
    // The top bit marks an event that another program sent itself.
    const bool sent = (e->response_type & 0x80) != 0;
    uint32_t *time = nullptr;
    switch (e->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        // These share one layout up to the time.
        time = &static_cast<xcb_key_press_event_t *>(event)->time;
        break;
    case XCB_PROPERTY_NOTIFY:
        time = &static_cast<xcb_property_notify_event_t *>(event)->time;
        break;
    case XCB_SELECTION_CLEAR:
        time = &static_cast<xcb_selection_clear_event_t *>(event)->time;
        break;
    case XCB_SELECTION_REQUEST:
        // The time of the requesting program's ConvertSelection.
        return clearIfAhead(&static_cast<xcb_selection_request_event_t *>(event)->time, nowMs);
    case XCB_SELECTION_NOTIFY:
        // The owner's answer, or the server's copy of our own request's time.
        return clearIfAhead(&static_cast<xcb_selection_notify_event_t *>(event)->time, nowMs);
    case XCB_CLIENT_MESSAGE:
        return inspectClientMessage(event, nowMs);
    default:
        return false;
    }
    if (sent)
        return clearIfAhead(time, nowMs);
    noteServerTime(*time, nowMs);
    return false;
}
#else
bool WFX11ClockGuard::install() {
    return false;
}
bool WFX11ClockGuard::nativeEventFilter(const QByteArray &, void *, qintptr *) {
    return false;
}
bool WFX11ClockGuard::inspect(void *, int64_t) {
    return false;
}
#endif
