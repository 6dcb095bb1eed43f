/*
 * Stores file revisions in m_revs under an increasing number, so map order is write order, while
 * m_byRev leads from a rev string to that number. A revision enters as current; being replaced or
 * deleted retires it, which adds its content size to m_oldBytes. forget_oldest() then drops
 * retired content from the front until that total fits m_budget, so a pointer from the lookups may
 * dangle after a later change.
 */
#include "emulator/history.h"

namespace wfemu {

void History::written(Revision r, const std::string &replaced) {
    if (!replaced.empty()) {
        auto it = m_byRev.find(replaced);
        if (it != m_byRev.end())
            retire(m_revs[it->second]);
    }
    r.current = true;
    // Indexed before the insert, because the move leaves r.rev unspecified.
    m_byRev[r.rev] = m_next;
    m_revs.emplace(m_next++, std::move(r));
    forget_oldest();
}

void History::moved(const std::string &rev, const std::string &name, const std::string &path_lower,
                    const std::string &path_display) {
    auto it = m_byRev.find(rev);
    if (it == m_byRev.end())
        return;
    Revision &r = m_revs[it->second];
    r.name = name;
    r.path_lower = path_lower;
    r.path_display = path_display;
}

void History::gone(const std::string &rev) {
    auto it = m_byRev.find(rev);
    if (it != m_byRev.end())
        retire(m_revs[it->second]);
    forget_oldest();
}

const Revision *History::find(const std::string &rev) const {
    auto it = m_byRev.find(rev);
    return it == m_byRev.end() ? nullptr : &m_revs.at(it->second);
}

std::vector<const Revision *> History::at_path(const std::string &path_lower) const {
    return newest_first(&Revision::path_lower, path_lower);
}

std::vector<const Revision *> History::of_id(const std::string &id) const {
    return newest_first(&Revision::id, id);
}

std::vector<const Revision *> History::newest_first(std::string Revision::*member,
                                                    const std::string &value) const {
    std::vector<const Revision *> out;
    for (auto it = m_revs.rbegin(); it != m_revs.rend(); ++it)
        if (it->second.*member == value)
            out.push_back(&it->second);
    return out;
}

void History::set_budget(uint64_t bytes) {
    m_budget = bytes;
    forget_oldest();
}

void History::clear() {
    m_revs.clear();
    m_byRev.clear();
    m_oldBytes = 0;
}

void History::retire(Revision &r) {
    // Retiring twice must not count the same bytes twice.
    if (!r.current)
        return;
    r.current = false;
    if (r.data)
        m_oldBytes += r.size;
}

// Files of several GiB pass through benchmarks and the demo: their old content must not pile up.
void History::forget_oldest() {
    // With a budget of 10 and retired sizes 6, 5 and 4, dropping the 6 brings 15 down to 9 and
    // ends the walk.
    for (auto it = m_revs.begin(); m_oldBytes > m_budget && it != m_revs.end();) {
        if (it->second.current || !it->second.data) {
            ++it;
            continue;
        }
        m_oldBytes -= it->second.size;
        // The key lives inside the entry, so the index goes first.
        m_byRev.erase(it->second.rev);
        it = m_revs.erase(it);
    }
}

} // namespace wfemu
