// Keeps other programs' timestamps from becoming the program's X11 clock.
//
// Qt's X11 layer stamps every request that needs a time (taking a selection,
// the drag messages, focus) with one clock: the latest time found in the
// events it handles, and it never moves that clock back. Some events carry a
// time that another program chose: a selection request or notice, a window
// manager's focus or sync message, an embedding message, and any event that
// another program sent itself. A program that puts its wall clock in seconds
// there (a file manager asking for a drop's data does) moves the clock far
// ahead of the X server's, and from then on the server ignores every selection
// the program takes: no later drag out of the window can be read by anyone.
//
// The guard sees each event before Qt does. It follows the server's clock
// from the times the server stamps itself, and replaces a foreign time that
// lies ahead of it with CurrentTime, the value X keeps for "no particular
// time", which Qt never adopts as its clock and which every request accepts.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <cstdint>

class WFX11ClockGuard : public QAbstractNativeEventFilter {
public:
    // The client messages whose times Qt adopts, by their atoms.
    struct Atoms {
        uint32_t wmProtocols = 0;
        uint32_t wmTakeFocus = 0;
        uint32_t netWmSyncRequest = 0;
        uint32_t xembed = 0;
    };

    WFX11ClockGuard() = default;
    explicit WFX11ClockGuard(const Atoms &atoms) : m_atoms(atoms) {}

    // Starts looking at the application's X events, before any window is
    // created. Answers false (and does nothing) off the xcb platform. The
    // guard stops when it is destroyed, which must happen before the
    // application object goes.
    bool install();

    // Looks at one xcb event seen at `nowMs` on a monotonic clock in
    // milliseconds: takes note of the server's clock from a time the server
    // stamped, or clears a foreign time that lies ahead of that clock.
    // Answers whether the event was changed.
    bool inspect(void *event, int64_t nowMs);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void noteServerTime(uint32_t time, int64_t nowMs);
    bool clearIfAhead(uint32_t *time, int64_t nowMs) const;
    bool inspectClientMessage(void *event, int64_t nowMs) const;

    Atoms m_atoms;
    bool m_known = false;      // whether the server has stamped any event yet
    uint32_t m_serverTime = 0; // the latest time the server stamped
    int64_t m_seenAtMs = 0;    // when that stamp was seen
};
