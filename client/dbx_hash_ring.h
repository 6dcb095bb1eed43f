// The hashing ring of large downloads: received bytes go through a ring
// buffer to a helper thread that feeds them to the content hasher, so that
// hashing overlaps with receiving instead of stalling the transfer thread.
// Internal to client/.
#pragma once

#include "client/dbx_hash.h"

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Bytes reach the consumer exactly once and in the order they were fed,
// however the ring wraps around. finish() returns once all of them have been
// consumed and the helper thread has ended; the destructor calls it, so the
// thread is joined on every way out of the owner's scope. Without a thread
// (never started, could not be started, or finished) every feed is consumed
// in place, on the feeding thread. One thread feeds; the consumer runs on the
// helper thread, one call at a time.
class DbxHashRing {
public:
    // Takes len bytes, in stream order.
    typedef void (*consume_fn)(const char *data, size_t len, void *user);

    static constexpr size_t kCapacity = 4u << 20;
    // The helper wakes for this much at a time (or for the end), not for
    // every small piece.
    static constexpr size_t kBatch = 256u << 10;

    DbxHashRing(consume_fn consume, void *user, size_t capacity = kCapacity, size_t batch = kBatch);
    ~DbxHashRing();
    DbxHashRing(const DbxHashRing &) = delete;
    DbxHashRing &operator=(const DbxHashRing &) = delete;

    // Starts the helper thread. Returns false when the ring or the thread
    // cannot be made; feeding then consumes in place.
    bool start();
    // Hands n bytes over; waits while the ring is full.
    void feed(const char *data, size_t n);
    // Waits until every byte fed has been consumed, then joins the helper.
    void finish();
    // Whether a helper thread is running.
    bool threaded() const { return m_worker.joinable(); }

private:
    void run();

    consume_fn m_consume;
    void *m_user;
    size_t m_capacity;
    size_t m_batch;
    std::vector<char> m_ring;
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_data, m_room;
    uint64_t m_fed = 0, m_consumed = 0; // byte counts, guarded by m_mutex
    bool m_closing = false;             // guarded by m_mutex
};

// A consume_fn for a dbx_hasher (user): feeds the bytes to dbx_hasher_update.
void dbx_hash_ring_update(const char *data, size_t len, void *user);
