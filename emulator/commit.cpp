// Write contention: the account's namespace lock, which every commit holds for the commit time.
#include "emulator/internal.h"

#include <chrono>

namespace wfemu {

void Emulator::set_commit(const CommitSettings &settings) {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    m_impl->commit_settings = settings;
}

CommitSettings Emulator::commit() const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return m_impl->commit_settings;
}

int Emulator::commits_pending() const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return m_impl->commit_pending;
}

bool Emulator::Impl::commit_take(Ctx &c, size_t entries) {
    const int64_t ms = commit_settings.commit_ms;
    if (ms <= 0 || !c.lk)
        return true;
    commit_release(c);
    using Clock = std::chrono::steady_clock;
    const int64_t wait_ms = commit_settings.wait_ms < 0 ? 2 * ms : commit_settings.wait_ms;
    ++commit_pending;
    // Waiting and holding both release mu, so that reads, appends and other commits (which then
    // wait in turn) are served meanwhile.
    if (!commit_cv.wait_until(*c.lk, Clock::now() + std::chrono::milliseconds(wait_ms),
                              [this] { return !commit_busy || stopping; }) ||
        stopping) {
        --commit_pending;
        return false;
    }
    commit_busy = true;
    c.commit_held = true;
    // A batch finish holds the lock once for all its entries, a little longer for each.
    const auto hold =
        std::chrono::microseconds(ms * 1000 + static_cast<int64_t>(entries) * ms * 10);
    commit_cv.wait_until(*c.lk, Clock::now() + hold, [this] { return stopping; });
    return true;
}

void Emulator::Impl::commit_release(Ctx &c) {
    if (!c.commit_held)
        return;
    c.commit_held = false;
    commit_busy = false;
    --commit_pending;
    commit_cv.notify_all();
}

void Emulator::Impl::commit_refused(Ctx &c) {
    route_error(c, 429, "too_many_write_operations",
                "{\"reason\": {\".tag\": \"too_many_write_operations\"}}");
    c.resp.set_header("Retry-After", "1");
}

} // namespace wfemu
