// Test support of the service client: fills the seam slots (dbx_seams.h) so
// that tests record the waits and notices instead of sleeping and printing,
// point the client at their own emulator, and replace the free-space query
// and the download's file steps. Built as its own library, which tests and
// benchmarks link and the program never does.
//
// Not thread-safe as setters: install before the requests that use a seam
// (and before the threads that make them start waiting), remove after them.
// The installed functions themselves may be called from any thread.
#pragma once

#include "client/dbx_seams.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Points the client at other origins (each test at its own emulator). Each
// argument is copied; NULL returns that origin to its configured value
// (environment override or build-time default). Unlike the environment
// overrides these are taken as given, even when not https, so that tests can
// check that the engine refuses other schemes.
void dbx_test_set_origins(const char *api, const char *content, const char *auth);
// The same for the notify origin (long polls).
void dbx_test_set_notify_origin(const char *notify);

// Installs fn in place of the download's free-space query; NULL restores the
// real file-system query.
void dbx_test_set_free_space(dbx_free_space_fn fn);

// Installs ops (copied; a NULL member is the real call) in place of the
// download's file steps, so that tests can record their order, make one of
// them fail, or make hard links unavailable as on FAT drives and some network
// mounts. NULL restores the real calls.
void dbx_test_set_file_ops(const dbx_file_ops *ops);

// Installs fn (with user) in place of the real sleep for the whole process;
// NULL restores real sleeping.
void dbx_set_sleep_fn(dbx_sleep_fn fn, void *user);

// Installs fn (with user) in place of writing notices to standard error;
// NULL restores it.
void dbx_set_notice_fn(dbx_notice_fn fn, void *user);

// Installs itself as the rate-limit gate's clock for its lifetime: the time
// stands still unless the test moves it (advance), for example from a sleep
// recorder's on_sleep, so that the gate's waits are recorded, not slept.
class DbxTestClock {
public:
    explicit DbxTestClock(double start = 1000.0) : m_now(start) {
        g_dbx_seams.clock.store(&m_hook);
    }
    ~DbxTestClock() { g_dbx_seams.clock.store(nullptr); }
    DbxTestClock(const DbxTestClock &) = delete;
    DbxTestClock &operator=(const DbxTestClock &) = delete;

    double now() const { return m_now.load(); }
    void advance(double seconds) {
        double was = m_now.load();
        while (!m_now.compare_exchange_weak(was, was + seconds)) {
        }
    }

private:
    static double read(void *user) { return static_cast<DbxTestClock *>(user)->now(); }
    const dbx_clock_hook m_hook{&DbxTestClock::read, this};
    std::atomic<double> m_now;
};

// Installs itself as the sleep hook for its lifetime and records every wait
// instead of sleeping. on_sleep, when set before the waits start, runs on the
// waiting thread with each wait (for example to raise a cancel flag in the
// middle of a back-off).
class DbxSleepRecorder {
public:
    DbxSleepRecorder() { g_dbx_seams.sleep.store(&m_hook); }
    ~DbxSleepRecorder() { g_dbx_seams.sleep.store(nullptr); }
    DbxSleepRecorder(const DbxSleepRecorder &) = delete;
    DbxSleepRecorder &operator=(const DbxSleepRecorder &) = delete;

    std::vector<double> waits() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }
    std::function<void(double)> on_sleep;

private:
    static void hook(double seconds, void *user) {
        auto *self = static_cast<DbxSleepRecorder *>(user);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_waits.push_back(seconds);
        }
        if (self->on_sleep)
            self->on_sleep(seconds);
    }
    const dbx_sleep_hook m_hook{&DbxSleepRecorder::hook, this};
    mutable std::mutex m_mutex;
    std::vector<double> m_waits;
};

// Installs itself as the notice hook for its lifetime and keeps every notice
// line instead of writing it to standard error.
class DbxNoticeRecorder {
public:
    DbxNoticeRecorder() { g_dbx_seams.notice.store(&m_hook); }
    ~DbxNoticeRecorder() { g_dbx_seams.notice.store(nullptr); }
    DbxNoticeRecorder(const DbxNoticeRecorder &) = delete;
    DbxNoticeRecorder &operator=(const DbxNoticeRecorder &) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    static void hook(const char *line, void *user) {
        auto *self = static_cast<DbxNoticeRecorder *>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.emplace_back(line);
    }
    const dbx_notice_hook m_hook{&DbxNoticeRecorder::hook, this};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
