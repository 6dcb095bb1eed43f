// The waits of the client's sleep seam held on their own threads until the
// test lets them go, so that a test sees what happens while a wait lasts.
#pragma once

#include "client/dbx_testing.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wftest {

// Holds every wait that `sleeps` records from now on, once the waits add up
// to `after` seconds, until release() or the end of its life (or 30 s, so
// that a failing test still ends).
class HeldWaits {
public:
    explicit HeldWaits(DbxSleepRecorder &sleeps, double after = 0) {
        sleeps.on_sleep = [this, after](double seconds) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_total += seconds;
            if (m_total >= after)
                m_open.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        };
    }
    ~HeldWaits() { release(); }
    HeldWaits(const HeldWaits &) = delete;
    HeldWaits &operator=(const HeldWaits &) = delete;

    // The seconds of all the waits so far.
    double total() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_total;
    }

    void release() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_released = true;
        }
        m_open.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_open;
    double m_total = 0;
    bool m_released = false;
};

} // namespace wftest
