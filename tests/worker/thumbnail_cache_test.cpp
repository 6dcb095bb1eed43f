// The thumbnail cache on disk: names from keys, modes, the bound and the
// order of eviction (also across a restart), writes cut short or killed
// halfway, clear() against a writer, and readers beside a writer.
#include "worker/WFThumbnailCache.h"

#include "tests/support/temp_dir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using wftest::TempDirTest;

WFThumbnailKey key(const char *id, const char *rev = "015f1c", const char *size = "w64h64") {
    return {QString::fromUtf8(id), QString::fromUtf8(rev), QString::fromUtf8(size),
            QStringLiteral("jpeg")};
}

QByteArray picture(qsizetype n, char fill = 'p') {
    return QByteArray(n, fill);
}

class ThumbnailCache : public TempDirTest {
protected:
    QString folder() const { return QString::fromStdString(m_tmp.file("cache/thumbnails")); }
    std::string pathOf(const WFThumbnailKey &k) const {
        return (folder() + QLatin1Char('/') + WFThumbnailCache::fileNameOf(k)).toStdString();
    }
    // The names in the cache folder, sorted.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const QString &n : QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot))
            out.insert(n.toStdString());
        return out;
    }
    std::set<std::string> namesOf(std::initializer_list<WFThumbnailKey> keys) const {
        std::set<std::string> out;
        for (const WFThumbnailKey &k : keys)
            out.insert(WFThumbnailCache::fileNameOf(k).toStdString());
        return out;
    }
    static mode_t modeOf(const std::string &path) {
        struct stat sb;
        return stat(path.c_str(), &sb) == 0 ? sb.st_mode & 07777 : 0;
    }
    // Sets a file's modification time to `seconds` after 2020-01-01.
    void setUsed(const WFThumbnailKey &k, int seconds) const {
        const struct timespec times[2] = {{1577836800 + seconds, 0}, {1577836800 + seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, pathOf(k).c_str(), times, 0), 0);
    }
};

TEST_F(ThumbnailCache, APictureIsKeptUnderAHashOfItsKey) {
    WFThumbnailCache cache(folder(), 1 << 20);
    const WFThumbnailKey a = key("id:a1");
    EXPECT_FALSE(cache.contains(a));
    EXPECT_TRUE(cache.read(a).isEmpty());
    ASSERT_TRUE(cache.write(a, "jpeg bytes", cache.generation()));
    EXPECT_TRUE(cache.contains(a));
    EXPECT_EQ(cache.read(a), QByteArray("jpeg bytes"));
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.bytes(), 10);
    const QString name = WFThumbnailCache::fileNameOf(a);
    EXPECT_EQ(name.size(), 64);
    EXPECT_TRUE(std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    })) << name.toStdString();
    EXPECT_EQ(names(), std::set<std::string>{name.toStdString()});
    // Every part of the key tells pictures apart, also when parts only move
    // text between them.
    const WFThumbnailKey others[] = {
        key("id:a2"),
        key("id:a1", "015f1d"),
        key("id:a1", "015f1c", "w128h128"),
        {a.id, a.rev, a.size, QStringLiteral("png")},
        {QStringLiteral("id:a"), QStringLiteral("1015f1c"), a.size, a.format},
    };
    for (const WFThumbnailKey &k : others) {
        EXPECT_NE(WFThumbnailCache::fileNameOf(k), name) << k.id.toStdString();
        EXPECT_FALSE(cache.contains(k)) << k.id.toStdString();
    }
    // A key without one of its parts names no picture.
    for (int part = 0; part < 4; part++) {
        WFThumbnailKey k = a;
        QString *parts[] = {&k.id, &k.rev, &k.size, &k.format};
        parts[part]->clear();
        EXPECT_FALSE(cache.write(k, "x", cache.generation())) << part;
        EXPECT_FALSE(cache.contains(k)) << part;
    }
    EXPECT_FALSE(cache.write(key("id:empty"), QByteArray(), cache.generation()));
}

TEST_F(ThumbnailCache, HostileTextStaysOutOfThePath) {
    WFThumbnailCache cache(folder(), 1 << 20);
    const QString nul(QChar(0));
    const WFThumbnailKey hostile{QStringLiteral("../../escape"),
                                 QStringLiteral("a/b") + nul + QStringLiteral("c"),
                                 QStringLiteral("../.."), QStringLiteral("/tmp/x\n")};
    ASSERT_TRUE(cache.write(hostile, "bytes", cache.generation()));
    EXPECT_EQ(cache.read(hostile), QByteArray("bytes"));
    EXPECT_EQ(names(), namesOf({hostile}));
    // Nothing else was made anywhere in the sandbox.
    const QStringList top = QDir(QString::fromStdString(m_tmp.path()))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(top, QStringList{QStringLiteral("cache")});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_tmp.path()) + QStringLiteral("/escape")));
}

TEST_F(ThumbnailCache, FoldersAndFilesAreTheOwnersAloneWhateverTheMask) {
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        ASSERT_TRUE(wftest::remove_tree(m_tmp.file("cache")));
        const mode_t old = umask(mask);
        WFThumbnailCache cache(folder(), 1 << 20);
        const bool written = cache.write(key("id:m"), "x", cache.generation());
        umask(old);
        ASSERT_TRUE(written);
        EXPECT_EQ(modeOf(m_tmp.file("cache")), 0700u) << "every folder on the way";
        EXPECT_EQ(modeOf(m_tmp.file("cache/thumbnails")), 0700u);
        EXPECT_EQ(modeOf(pathOf(key("id:m"))), 0600u);
    }
}

TEST_F(ThumbnailCache, BoundedWithTheLeastRecentlyUsedRemovedFirst) {
    WFThumbnailCache cache(folder(), 1000);
    const WFThumbnailKey a = key("id:a"), b = key("id:b"), c = key("id:c"), d = key("id:d"),
                         e = key("id:e");
    const quint64 g = cache.generation();
    ASSERT_TRUE(cache.write(a, picture(300), g));
    ASSERT_TRUE(cache.write(b, picture(300), g));
    ASSERT_TRUE(cache.write(c, picture(300), g));
    EXPECT_EQ(cache.bytes(), 900);
    // A read is a use: b is now the least recently used.
    EXPECT_FALSE(cache.read(a).isEmpty());
    ASSERT_TRUE(cache.write(d, picture(300), g));
    EXPECT_EQ(names(), namesOf({a, c, d}));
    EXPECT_FALSE(cache.contains(b));
    EXPECT_EQ(cache.bytes(), 900);
    // A write is a use too; contains() is none.
    EXPECT_TRUE(cache.contains(c));
    ASSERT_TRUE(cache.write(a, picture(500, 'q'), g)); // replaced: its old bytes no longer count
    EXPECT_EQ(names(), namesOf({a, d})) << "c was the least recently used";
    EXPECT_EQ(cache.bytes(), 800);
    EXPECT_EQ(cache.read(a), picture(500, 'q'));
    // Exactly the limit fits; beyond it a picture is refused outright.
    ASSERT_TRUE(cache.write(e, picture(1000), g));
    EXPECT_EQ(names(), namesOf({e}));
    EXPECT_FALSE(cache.write(a, picture(1001), g));
    EXPECT_EQ(names(), namesOf({e}));
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(ThumbnailCache, TheOrderOfUseSurvivesARestart) {
    const WFThumbnailKey a = key("id:a"), b = key("id:b"), c = key("id:c"), d = key("id:d");
    {
        WFThumbnailCache cache(folder(), 900);
        for (const WFThumbnailKey &k : {a, b, c})
            ASSERT_TRUE(cache.write(k, picture(300), cache.generation()));
    }
    setUsed(a, 30);
    setUsed(b, 10);
    setUsed(c, 20);
    // What a crash leaves, and a file of someone else's.
    m_tmp.write("cache/thumbnails/.part-abc123", "half a pict");
    m_tmp.write("cache/thumbnails/notes.txt", "not ours");
    {
        WFThumbnailCache cache(folder(), 900);
        EXPECT_EQ(cache.count(), 3);
        EXPECT_EQ(cache.bytes(), 900);
        EXPECT_EQ(names().count(".part-abc123"), 0u) << "a temporary file is removed";
        EXPECT_EQ(names().count("notes.txt"), 1u) << "what is not the cache's is left alone";
        // b is the oldest by its time on disk; a read makes it the newest.
        EXPECT_EQ(cache.read(b), picture(300));
    }
    {
        WFThumbnailCache cache(folder(), 900);
        ASSERT_TRUE(cache.write(d, picture(300), cache.generation()));
        EXPECT_FALSE(cache.contains(c));
        EXPECT_TRUE(cache.contains(a) && cache.contains(b) && cache.contains(d));
    }
    // A smaller limit at the start removes the oldest at once.
    setUsed(b, 40);
    setUsed(d, 50);
    WFThumbnailCache smaller(folder(), 300);
    EXPECT_EQ(smaller.count(), 1);
    EXPECT_TRUE(smaller.contains(d));
    EXPECT_EQ(names(),
              (std::set<std::string>{WFThumbnailCache::fileNameOf(d).toStdString(), "notes.txt"}));
}

// A write the system cuts short (the file-size limit stops it halfway)
// leaves nothing behind, and an older picture of the key stays as it was.
TEST_F(ThumbnailCache, AWriteCutHalfwayLeavesNothingReadable) {
    WFThumbnailCache cache(folder(), 1 << 20);
    const WFThumbnailKey a = key("id:a"), b = key("id:b");
    ASSERT_TRUE(cache.write(a, picture(1000, '1'), cache.generation()));
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool replaced = cache.write(a, picture(4096, '2'), cache.generation());
    const bool added = cache.write(b, picture(4096, '3'), cache.generation());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(added);
    EXPECT_EQ(cache.read(a), picture(1000, '1'));
    EXPECT_FALSE(cache.contains(b));
    EXPECT_TRUE(cache.read(b).isEmpty());
    EXPECT_EQ(names(), namesOf({a})) << "no temporary file is left";
    EXPECT_EQ(cache.bytes(), 1000);
}

// A process killed in the middle of a write (by the file-size limit's
// signal) leaves only a temporary file, which the next start removes.
TEST_F(ThumbnailCache, AWriterKilledHalfwayLeavesNothingReadable) {
    const WFThumbnailKey a = key("id:a");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit small = {2048, 2048};
        setrlimit(RLIMIT_FSIZE, &small);
        WFThumbnailCache cache(folder(), 1 << 20);
        (void)cache.write(a, picture(8192), cache.generation());
        _exit(0); // never reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    ASSERT_EQ(names().size(), 1u) << "the killed write's temporary file";
    EXPECT_EQ(names().count(WFThumbnailCache::fileNameOf(a).toStdString()), 0u);
    WFThumbnailCache cache(folder(), 1 << 20);
    EXPECT_FALSE(cache.contains(a));
    EXPECT_TRUE(cache.read(a).isEmpty());
    EXPECT_TRUE(names().empty());
}

TEST_F(ThumbnailCache, APictureDamagedOnDiskIsForgotten) {
    WFThumbnailCache cache(folder(), 1 << 20);
    const WFThumbnailKey a = key("id:a"), b = key("id:b");
    ASSERT_TRUE(cache.write(a, picture(500), cache.generation()));
    ASSERT_TRUE(cache.write(b, picture(500), cache.generation()));
    ASSERT_EQ(truncate(pathOf(a).c_str(), 100), 0);
    ASSERT_EQ(unlink(pathOf(b).c_str()), 0);
    EXPECT_TRUE(cache.read(a).isEmpty());
    EXPECT_TRUE(cache.read(b).isEmpty());
    EXPECT_FALSE(cache.contains(a));
    EXPECT_FALSE(cache.contains(b));
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_TRUE(names().empty());
}

TEST_F(ThumbnailCache, ClearRemovesTheFolderAndEndsTheGeneration) {
    WFThumbnailCache cache(folder(), 1 << 20);
    const quint64 before = cache.generation();
    ASSERT_TRUE(cache.write(key("id:a"), "a", before));
    ASSERT_TRUE(cache.write(key("id:b"), "b", before));
    ASSERT_TRUE(cache.clear());
    EXPECT_FALSE(QFile::exists(folder()));
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_FALSE(cache.contains(key("id:a")));
    // A picture fetched before the clear is not kept after it.
    EXPECT_FALSE(cache.write(key("id:c"), "c", before));
    EXPECT_FALSE(QFile::exists(folder()));
    ASSERT_NE(cache.generation(), before);
    ASSERT_TRUE(cache.write(key("id:c"), "c", cache.generation()));
    EXPECT_EQ(cache.read(key("id:c")), QByteArray("c"));
    // Clearing a cache that was never written is fine too.
    WFThumbnailCache empty(QString::fromStdString(m_tmp.file("other")), 100);
    EXPECT_TRUE(empty.clear());
}

// A writer thread that fetched for the old session goes on writing while
// the main thread clears: nothing of it is left once clear() returns.
TEST_F(ThumbnailCache, ClearWinsAgainstAWriterOfTheOldGeneration) {
    WFThumbnailCache cache(folder(), 1 << 20);
    const quint64 old = cache.generation();
    std::atomic<int> written{0};
    std::atomic<int> tried{0};
    std::atomic<int> late{0}; // writes begun after clear() returned that succeeded
    std::atomic<bool> cleared{false};
    std::atomic<bool> go{true};
    std::thread writer([&] {
        for (int i = 0; go.load(); i++) {
            const bool after = cleared.load();
            const std::string id = "id:" + std::to_string(i);
            if (cache.write(key(id.c_str()), picture(200), old)) {
                written.fetch_add(1);
                if (after)
                    late.fetch_add(1);
            }
            tried.fetch_add(1);
        }
    });
    while (written.load() < 20)
        std::this_thread::yield();
    ASSERT_TRUE(cache.clear());
    cleared.store(true);
    // The writer goes on trying for a while after the clear.
    const int triedAtClear = tried.load();
    while (tried.load() < triedAtClear + 50)
        std::this_thread::yield();
    go.store(false);
    writer.join();
    EXPECT_EQ(late.load(), 0) << "no write of the old generation after the clear";
    EXPECT_FALSE(QFile::exists(folder()));
    EXPECT_EQ(cache.count(), 0);
}

// The main thread reads while a worker thread writes and evicts: a read
// gives a whole picture of its key or nothing.
TEST_F(ThumbnailCache, ReadersBesideAWriter) {
    WFThumbnailCache cache(folder(), 20 * 1000);
    constexpr int kKeys = 60;
    auto idOf = [](int i) { return "id:" + std::to_string(i); };
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 0; round < 5; round++)
            for (int i = 0; i < kKeys; i++)
                (void)cache.write(key(idOf(i).c_str()), picture(1000, char('a' + i % 26)),
                                  cache.generation());
        done.store(true);
    });
    int hits = 0;
    while (!done.load()) {
        for (int i = 0; i < kKeys; i++) {
            const WFThumbnailKey k = key(idOf(i).c_str());
            if (!cache.contains(k))
                continue;
            const QByteArray got = cache.read(k);
            if (got.isEmpty())
                continue; // evicted between the two
            ++hits;
            ASSERT_EQ(got, picture(1000, char('a' + i % 26))) << i;
        }
    }
    writer.join();
    EXPECT_GT(hits, 0);
    EXPECT_LE(cache.bytes(), 20 * 1000);
    EXPECT_EQ(cache.count(), 20);
    EXPECT_EQ(static_cast<int>(names().size()), 20);
}

} // namespace
