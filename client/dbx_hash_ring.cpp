// The hashing ring: a single-producer, single-consumer ring buffer with one
// helper thread.
#include "client/dbx_hash_ring.h"

#include <string.h>

#include <algorithm>

// The hasher takes a 32-bit length, so a longer run goes in as several pieces. For example, 5 GiB
// becomes 4294967295 bytes and then 1073741825.
void dbx_hash_ring_update(const char *data, size_t len, void *user) {
    auto *h = static_cast<dbx_hasher *>(user);
    for (size_t off = 0; off < len;) {
        const size_t piece = len - off > UINT32_MAX ? UINT32_MAX : len - off;
        dbx_hasher_update(h, data + off, static_cast<uint32_t>(piece));
        off += piece;
    }
}

DbxHashRing::DbxHashRing(consume_fn consume, void *user, size_t capacity, size_t batch)
    : m_consume(consume), m_user(user), m_capacity(capacity > 0 ? capacity : 1),
      m_batch(std::clamp<size_t>(batch, 1, m_capacity)) {}

DbxHashRing::~DbxHashRing() {
    finish();
}

bool DbxHashRing::start() {
    if (m_worker.joinable())
        return true;
    try {
        // The ring must have its full size before the helper exists. If either step throws,
        // m_worker stays unjoinable and feed() consumes in place.
        m_ring.resize(m_capacity);
        m_worker = std::thread([this] { run(); });
    } catch (...) {
        m_ring.clear();
        return false;
    }
    return true;
}

void DbxHashRing::feed(const char *p, size_t n) {
    if (!m_worker.joinable()) {
        m_consume(p, n, m_user);
        return;
    }
    while (n > 0) {
        std::unique_lock<std::mutex> lk(m_mutex);
        m_room.wait(lk, [this] { return m_fed - m_consumed < m_capacity; });
        const size_t at = static_cast<size_t>(m_fed % m_capacity);
        size_t take = m_capacity - static_cast<size_t>(m_fed - m_consumed);
        // Take the least of free room, bytes left and the stretch before the wrap. With capacity
        // 8, m_fed 13 and m_consumed 10, index 5 has room for 5 but only 3 fit before the end; the
        // rest continues at index 0.
        take = std::min({take, n, m_capacity - at});
        lk.unlock();
        // The helper reads only below m_fed, so this stretch is ours until
        // m_fed moves.
        memcpy(m_ring.data() + at, p, take);
        lk.lock();
        m_fed += take;
        // A smaller remainder wakes nobody; it waits for more bytes or for finish().
        const bool enough = m_fed - m_consumed >= m_batch;
        lk.unlock();
        if (enough)
            m_data.notify_one();
        p += take;
        n -= take;
    }
}

void DbxHashRing::finish() {
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_closing = true;
    }
    m_data.notify_one();
    m_worker.join();
    // Later feeds are consumed in place; the ring is not needed any more.
    m_ring.clear();
    m_ring.shrink_to_fit();
}

void DbxHashRing::run() {
    std::unique_lock<std::mutex> lk(m_mutex);
    for (;;) {
        m_data.wait(lk, [this] { return m_fed - m_consumed >= m_batch || m_closing; });
        if (m_fed == m_consumed)
            return; // closing, and everything is consumed
        const size_t at = static_cast<size_t>(m_consumed % m_capacity);
        const size_t take = std::min(static_cast<size_t>(m_fed - m_consumed), m_capacity - at);
        lk.unlock();
        m_consume(m_ring.data() + at, take, m_user);
        lk.lock();
        // Moved only after the consumer returns, since feed() may overwrite these bytes as soon as
        // they count as consumed.
        m_consumed += take;
        m_room.notify_one();
    }
}
