// Which thumbnails are fetched next: only items on screen, the newest on
// screen first, in batches of at most 25, nothing cached, and nothing of an
// item that left or of a folder left behind.
#include "worker/WFThumbnailQueue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Outcome = WFThumbnailQueue::Outcome;

WFThumbnailKey keyOf(const std::string &name) {
    return {QString::fromStdString("id:" + name), QStringLiteral("0123456789a"),
            QStringLiteral("w64h64"), QStringLiteral("jpeg")};
}

WFThumbnailRequest item(const std::string &name) {
    return {keyOf(name), QString::fromStdString("/Photos/" + name + ".jpg")};
}

// Items named by prefix and number: "p3".."p7".
QList<WFThumbnailRequest> items(const std::string &prefix, int from, int to) {
    QList<WFThumbnailRequest> out;
    for (int i = from; i <= to; i++)
        out.append(item(prefix + std::to_string(i)));
    return out;
}

std::vector<std::string> namesOf(const QList<WFThumbnailRequest> &batch) {
    std::vector<std::string> out;
    for (const WFThumbnailRequest &r : batch)
        out.push_back(r.key.id.mid(3).toStdString());
    return out;
}

std::vector<std::string> names(const std::string &prefix, int from, int to) {
    return namesOf(items(prefix, from, to));
}

class ThumbnailQueue : public ::testing::Test {
protected:
    std::set<std::string> m_cached; // the names the cache holds
    WFThumbnailQueue m_queue{
        [this](const WFThumbnailKey &k) { return m_cached.count(k.id.mid(3).toStdString()) > 0; }};
};

TEST_F(ThumbnailQueue, OnScreenItemsInTheViewsOrderInBatchesOf25) {
    m_queue.setVisible(1, items("p", 1, 60));
    EXPECT_TRUE(m_queue.hasWaiting());
    const QList<WFThumbnailRequest> first = m_queue.nextBatch();
    EXPECT_EQ(namesOf(first), names("p", 1, 25));
    EXPECT_EQ(first[0].path, QStringLiteral("/Photos/p1.jpg"));
    EXPECT_EQ(namesOf(m_queue.nextBatch(100)), names("p", 26, 50)) << "never more than 25";
    EXPECT_EQ(m_queue.inFlight(), 50);
    EXPECT_EQ(namesOf(m_queue.nextBatch(4)), names("p", 51, 54));
    EXPECT_EQ(namesOf(m_queue.nextBatch()), names("p", 55, 60));
    EXPECT_FALSE(m_queue.hasWaiting());
    EXPECT_TRUE(m_queue.nextBatch().isEmpty()) << "nothing is handed out twice";
    EXPECT_TRUE(m_queue.nextBatch(0).isEmpty());
    // Still nothing when the view says the same again.
    m_queue.setVisible(1, items("p", 1, 60));
    EXPECT_TRUE(m_queue.nextBatch().isEmpty());
}

TEST_F(ThumbnailQueue, TheNewestOnScreenComeFirst) {
    m_queue.setVisible(1, items("p", 1, 10));
    EXPECT_EQ(namesOf(m_queue.nextBatch(3)), names("p", 1, 3));
    // Scrolled on: p6..p10 stay, p11..p15 are new and come first; p4 and p5
    // left before they were handed out.
    m_queue.setVisible(1, items("p", 6, 15));
    std::vector<std::string> want = names("p", 11, 15);
    for (const std::string &n : names("p", 6, 10))
        want.push_back(n);
    EXPECT_EQ(namesOf(m_queue.nextBatch()), want);
    // Scrolled back while those are fetched: p1..p5 are new again (p1..p3
    // are still being fetched and are not asked for twice).
    m_queue.setVisible(1, items("p", 1, 8));
    EXPECT_EQ(namesOf(m_queue.nextBatch()), names("p", 4, 5));
}

TEST_F(ThumbnailQueue, ItemsThatLeftAreDroppedAndTheirResultsIgnored) {
    m_queue.setVisible(1, items("p", 1, 5));
    ASSERT_EQ(namesOf(m_queue.nextBatch(2)), names("p", 1, 2));
    m_queue.setVisible(1, items("p", 20, 22));
    EXPECT_FALSE(m_queue.wanted(1, keyOf("p1")));
    EXPECT_TRUE(m_queue.wanted(1, keyOf("p20")));
    EXPECT_EQ(namesOf(m_queue.nextBatch()), names("p", 20, 22)) << "p3..p5 are dropped";
    // p1 came, but is off screen: nothing for the view to show.
    EXPECT_FALSE(m_queue.finish(1, keyOf("p1"), Outcome::Fetched));
    EXPECT_TRUE(m_queue.finish(1, keyOf("p20"), Outcome::Fetched));
    EXPECT_EQ(m_queue.inFlight(), 3);
    // Back on screen, p1 is asked for again unless it is cached now.
    m_cached.insert("p1");
    m_queue.setVisible(1, items("p", 1, 3));
    EXPECT_EQ(namesOf(m_queue.nextBatch()), names("p", 3, 3)) << "p2 is still being fetched";
}

TEST_F(ThumbnailQueue, AnotherFolderDropsEverythingOfTheOld) {
    m_queue.setVisible(7, items("a", 1, 30));
    ASSERT_EQ(m_queue.nextBatch().size(), 25);
    m_queue.setVisible(8, items("b", 1, 3));
    EXPECT_EQ(m_queue.folder(), 8u);
    EXPECT_EQ(m_queue.inFlight(), 0);
    EXPECT_EQ(namesOf(m_queue.nextBatch()), names("b", 1, 3));
    // The old folder's answers change nothing, even for an item of the same
    // key on screen in the new one.
    m_queue.setVisible(8, items("a", 1, 2));
    EXPECT_FALSE(m_queue.finish(7, keyOf("a1"), Outcome::Fetched));
    EXPECT_FALSE(m_queue.wanted(7, keyOf("a1")));
    EXPECT_TRUE(m_queue.wanted(8, keyOf("a1")));
    EXPECT_EQ(namesOf(m_queue.nextBatch()), names("a", 1, 2));
    // Going back to a folder is a folder of its own generation again.
    m_queue.setVisible(9, items("a", 1, 2));
    EXPECT_EQ(namesOf(m_queue.nextBatch()), names("a", 1, 2));
}

TEST_F(ThumbnailQueue, CachedPicturesAreNeverHandedOut) {
    m_cached = {"p2", "p4", "p5"};
    m_queue.setVisible(1, items("p", 1, 6));
    EXPECT_EQ(namesOf(m_queue.nextBatch(2)), (std::vector<std::string>{"p1", "p3"}));
    EXPECT_EQ(namesOf(m_queue.nextBatch(2)), (std::vector<std::string>{"p6"}));
    EXPECT_FALSE(m_queue.hasWaiting());
}

TEST_F(ThumbnailQueue, OutcomesDecideWhatIsAskedAgain) {
    m_queue.setVisible(1, items("p", 1, 3));
    ASSERT_EQ(m_queue.nextBatch().size(), 3);
    EXPECT_TRUE(m_queue.finish(1, keyOf("p1"), Outcome::Fetched));
    EXPECT_TRUE(m_queue.finish(1, keyOf("p2"), Outcome::Unavailable));
    EXPECT_TRUE(m_queue.finish(1, keyOf("p3"), Outcome::Failed));
    EXPECT_FALSE(m_queue.finish(1, keyOf("p3"), Outcome::Fetched)) << "one outcome per request";
    EXPECT_FALSE(m_queue.finish(1, keyOf("p9"), Outcome::Fetched)) << "never asked for";
    EXPECT_EQ(m_queue.inFlight(), 0);
    // While they stay on screen none is asked for again: a failure would
    // otherwise be tried over and over.
    m_queue.setVisible(1, items("p", 1, 3));
    EXPECT_TRUE(m_queue.nextBatch().isEmpty());
    // Off screen and back: the failed one is tried again, the one the
    // service makes no picture of is not, and the fetched one only if the
    // cache lost it.
    m_queue.setVisible(1, items("q", 1, 1));
    m_queue.setVisible(1, items("p", 1, 3));
    EXPECT_EQ(namesOf(m_queue.nextBatch()), (std::vector<std::string>{"p1", "p3"}));
    // A new visit of the folder asks for everything not cached.
    m_cached.insert("p1");
    m_queue.setVisible(2, items("p", 1, 3));
    EXPECT_EQ(namesOf(m_queue.nextBatch()), (std::vector<std::string>{"p2", "p3"}));
}

TEST_F(ThumbnailQueue, AnItemListedTwiceOrWithoutAKeyIsAskedForOnce) {
    QList<WFThumbnailRequest> list = items("p", 1, 2);
    list.append(item("p1"));
    list.append({WFThumbnailKey{QStringLiteral("id:x"), QString(), QStringLiteral("w64h64"),
                                QStringLiteral("jpeg")},
                 QStringLiteral("/x.jpg")});
    m_queue.setVisible(1, list);
    EXPECT_EQ(namesOf(m_queue.nextBatch()), names("p", 1, 2));
}

} // namespace
