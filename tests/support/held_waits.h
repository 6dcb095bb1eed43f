// The waits of the client's sleep seam held on their own threads until the
// test lets them go, so that a test sees what happens while a wait lasts.
#pragma once

#include "client/dbx_testing.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wftest {

// Holds every wait that `sleeps` records from now on until release() or the
// end of its life (or 30 s, so that a failing test still ends).
class HeldWaits {
public:
    explicit HeldWaits(DbxSleepRecorder &sleeps) {
        sleeps.on_sleep = [this](double) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_open.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        };
    }
    ~HeldWaits() { release(); }
    HeldWaits(const HeldWaits &) = delete;
    HeldWaits &operator=(const HeldWaits &) = delete;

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
    bool m_released = false;
};

} // namespace wftest
