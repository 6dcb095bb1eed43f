// Postpones idle sleep while transfers make progress: the desktop session's
// inhibitor over D-Bus (GNOME SessionManager with the "suspend" flag, else the
// freedesktop PowerManagement inhibitor), which keeps the machine awake but
// lets the display sleep. Held from the first pulse until `hold` has passed
// without one. Without a session bus, or with neither service on it, it does
// nothing; the bus is asked once and never again after it was found missing.
//
// Used on the worker thread only (QtDBus blocks on its own I/O thread, so the
// calls are safe off the GUI thread).
#pragma once

#include <QString>

#include <chrono>
#include <optional>

class WFIdleInhibitor {
public:
    using Clock = std::chrono::steady_clock;
    explicit WFIdleInhibitor(std::chrono::milliseconds hold);
    ~WFIdleInhibitor(); // releases a held inhibitor
    WFIdleInhibitor(const WFIdleInhibitor &) = delete;
    WFIdleInhibitor &operator=(const WFIdleInhibitor &) = delete;

    // There is activity: take the inhibitor if none is held, and restart the
    // hold time.
    void pulse();
    // Releases the inhibitor once the hold time has passed since the last
    // pulse. Cheap when nothing is held.
    void releaseIfIdle();
    void release();
    // When releaseIfIdle should next be called; nothing when none is held.
    std::optional<Clock::time_point> deadline() const;
    bool held() const { return m_kind != Kind::None; }
    // Pulses made in this process so far (tests).
    static int pulsesForTesting();

private:
    enum class Kind { None, Gnome, PowerManagement };
    std::chrono::milliseconds m_hold;
    Clock::time_point m_last{};
    Kind m_kind = Kind::None;
    uint m_cookie = 0;
    bool m_noBus = false;
};
