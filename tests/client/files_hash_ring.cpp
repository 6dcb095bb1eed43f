// The hashing ring of large downloads on its own: bytes reach the consumer
// once and in order however the ring wraps, all of them before finish()
// returns, and the helper thread is joined on every way out.
#include "client/dbx_hash_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

std::string pattern(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

// Keeps what it is given, on whichever thread, and how.
struct Recorder {
    std::mutex mutex;
    std::string bytes;
    size_t largest = 0;
    std::atomic<size_t> count{0};
    std::atomic<bool> on_other_thread{false};
    std::thread::id feeder = std::this_thread::get_id();
    bool slow = false;

    static void consume(const char *data, size_t len, void *user) {
        auto *self = static_cast<Recorder *>(user);
        if (self->slow) {
            // A consumer slower than the feeder fills the ring, so that the
            // feeder waits for room and every stretch of it is reused.
            for (int i = 0; i < 20; i++)
                std::this_thread::yield();
        }
        if (std::this_thread::get_id() != self->feeder)
            self->on_other_thread = true;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->bytes.append(data, len);
        self->largest = std::max(self->largest, len);
        self->count += len;
    }
};

// Feeds data in pieces of varying size (1 to max_piece bytes). A slow feeder
// lets the helper find the ring partly filled, at ever other places, so
// that the stretches it takes end at the ring's end and go on at its start.
void feed_in_pieces(DbxHashRing &ring, const std::string &data, size_t max_piece, unsigned seed,
                    bool slow = false) {
    std::mt19937 rng(seed);
    for (size_t at = 0; at < data.size();) {
        const size_t n = std::min<size_t>(1 + rng() % max_piece, data.size() - at);
        ring.feed(data.data() + at, n);
        at += n;
        for (int i = 0; slow && i < 20; i++)
            std::this_thread::yield();
    }
}

TEST(HashRing, OrderIsKeptAcrossWrapAround) {
    const struct {
        const char *label;
        size_t capacity, batch, max_piece;
        bool slow_consumer, slow_feeder;
    } cases[] = {
        {"a full ring, pieces smaller than it", 64, 16, 40, true, false},
        {"a full ring, pieces larger than it", 64, 16, 300, true, false},
        {"a ring found partly filled", 64, 16, 40, false, true},
        {"batch as large as the ring", 32, 32, 50, false, false},
        {"one-byte ring", 1, 1, 7, false, false},
    };
    for (const auto &c : cases) {
        const std::string data = pattern(20000, 7);
        Recorder rec;
        rec.slow = c.slow_consumer;
        {
            DbxHashRing ring(Recorder::consume, &rec, c.capacity, c.batch);
            ASSERT_TRUE(ring.start()) << c.label;
            feed_in_pieces(ring, data, c.max_piece, 3, c.slow_feeder);
            ring.finish();
        }
        EXPECT_TRUE(rec.bytes == data) << c.label << ": bytes differ or are out of order";
        EXPECT_LE(rec.largest, c.capacity) << c.label;
        EXPECT_TRUE(rec.on_other_thread) << c.label;
    }
}

TEST(HashRing, FinishReturnsOnlyWhenEverythingIsConsumed) {
    const std::string data = pattern(3u << 20, 11);
    Recorder rec;
    rec.slow = true;
    DbxHashRing ring(Recorder::consume, &rec, 256u << 10, 64u << 10);
    ASSERT_TRUE(ring.start());
    // Less than a batch is left at the end: only the close wakes the helper
    // for it.
    ring.feed(data.data(), data.size() - 100);
    ring.feed(data.data() + data.size() - 100, 100);
    ring.finish();
    EXPECT_EQ(rec.count.load(), data.size()) << "finish() returned before the ring was drained";
    EXPECT_FALSE(ring.threaded());
    // After the end every piece is consumed in place.
    rec.on_other_thread = false;
    ring.feed("xyz", 3);
    EXPECT_EQ(rec.count.load(), data.size() + 3);
    EXPECT_FALSE(rec.on_other_thread);
}

TEST(HashRing, LeftWithoutFinishItStillDrainsAndJoins) {
    // The way out of an early failure: the owner's scope ends mid-stream.
    const std::string data = pattern(1u << 20, 5);
    Recorder rec;
    rec.slow = true;
    {
        DbxHashRing ring(Recorder::consume, &rec, 4096, 1024);
        ASSERT_TRUE(ring.start());
        EXPECT_TRUE(ring.threaded());
        feed_in_pieces(ring, data, 5000, 9);
    }
    // A helper still running here would have ended the process (a joinable
    // thread destroyed) or would still be appending.
    std::lock_guard<std::mutex> lock(rec.mutex);
    EXPECT_TRUE(rec.bytes == data);
}

TEST(HashRing, WithoutAThreadEveryFeedIsConsumedAtOnce) {
    Recorder rec;
    DbxHashRing ring(Recorder::consume, &rec);
    ring.feed("abc", 3);
    EXPECT_EQ(rec.count.load(), 3u);
    EXPECT_FALSE(rec.on_other_thread);
    ring.finish(); // nothing to join
    EXPECT_EQ(rec.bytes, "abc");
}

TEST(HashRing, HasherFedThroughTheRingMatchesOneUpdate) {
    // Larger than the ring and not a multiple of the hash's 4 MiB blocks.
    const std::string data = pattern((9u << 20) + 17, 13);
    char direct[DBX_HASH_HEX_SIZE], ringed[DBX_HASH_HEX_SIZE];
    dbx_hasher *h = dbx_hasher_new();
    ASSERT_NE(h, nullptr);
    dbx_hasher_update(h, data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(dbx_hasher_final(h, direct), 0);
    dbx_hasher_free(h);

    h = dbx_hasher_new();
    ASSERT_NE(h, nullptr);
    {
        DbxHashRing ring(dbx_hash_ring_update, h);
        ASSERT_TRUE(ring.start());
        for (size_t at = 0; at < data.size(); at += 1000003)
            ring.feed(data.data() + at, std::min<size_t>(1000003, data.size() - at));
        ring.finish();
        EXPECT_EQ(dbx_hasher_final(h, ringed), 0);
    }
    dbx_hasher_free(h);
    EXPECT_STREQ(ringed, direct);
}

} // namespace
