// The thumbnail fetcher against the emulator: a batch's outcome per item and
// its pictures kept in the cache, a batch that fails as a whole, the
// preview's picture and first bytes (the range in the request log), the end
// of a stalled request on cancel() and in the destructor, and nothing told
// of what was cancelled.
#include "tests/worker/worker_fixture.h"

#include "emulator/photos.h"
#include "worker/WFCredentials.h"
#include "worker/WFThumbnailFetcher.h"

#include <QElapsedTimer>

#include <memory>

namespace wftest {
namespace {

// Keeps what the fetcher reports in the order it arrives, so a test can wait for a list to reach a
// length and then look at the entries by index. Batches and previews are kept apart, and an empty
// list after events have run means that nothing was told.
class FetchRecorder : public QObject, public WFThumbnailFetcherDelegate {
public:
    QList<WFThumbnailBatchResult> batches;
    QList<WFPreviewResult> previews;
    void thumbnailsFetched(const WFThumbnailBatchResult &r) override { batches << r; }
    void previewFetched(const WFPreviewResult &r) override { previews << r; }
};

using Outcome = WFThumbnailQueue::Outcome;

// Puts a fetcher on the signed-in worker's credentials, with a cache in the test's temporary
// folder and a recorder for its answers. Tests hold the same cache object as the fetcher, so they
// can pass its current generation to a fetch and read back what was stored.
class FetcherTest : public WorkerTest {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        ASSERT_TRUE(m_emu);
        m_cache = std::make_shared<WFThumbnailCache>(QString::fromStdString(m_tmp.path()) +
                                                     QStringLiteral("/thumbnails"));
        m_fetched = std::make_unique<FetchRecorder>();
        // The recorder is passed twice because it is both the delegate and a QObject. The fetcher
        // gets plain pointers, so the recorder has to outlive it.
        m_fetcher =
            std::make_unique<WFThumbnailFetcher>(m_worker->credentials(), m_cache, m_fetched.get(),
                                                 m_fetched.get(), QString::fromStdString(ca()));
    }
    // The order matters: the fetcher goes first, as it points at the recorder and was built from
    // the worker's credentials. Events still queued then run while the recorder exists, and only
    // after that do the recorder and the worker's fixture go. A test that has already reset the
    // fetcher is fine, as a second reset does nothing.
    void TearDown() override {
        m_fetcher.reset();
        QCoreApplication::processEvents();
        m_fetched.reset();
        WorkerTest::TearDown();
    }
    // A request for the file at path, as the window makes one (by id).
    WFThumbnailRequest request(const std::string &path, const char *size = "w128h128") const {
        const auto meta = m_emu->metadata(path);
        // A missing file is reported here but does not end the test: the key then gets an empty id
        // and rev.
        EXPECT_TRUE(meta) << path;
        const QString id = QString::fromStdString(meta ? meta->id : std::string());
        const QString rev = QString::fromStdString(meta ? meta->rev : std::string());
        // The id is used twice, as part of the cache key and as the path to ask for. The format is
        // jpeg whatever the file's own type, so b.png is also asked for as a JPEG.
        return {{id, rev, QString::fromLatin1(size), QStringLiteral("jpeg")}, id};
    }
    size_t calls(const char *route) const { return m_emu->log_for(route).size(); }

    std::shared_ptr<WFThumbnailCache> m_cache;
    std::unique_ptr<FetchRecorder> m_fetched;
    std::unique_ptr<WFThumbnailFetcher> m_fetcher;
};

TEST_F(FetcherTest, EachItemOfABatchHasItsOutcomeAndPicturesAreKept) {
    signIn();
    m_emu->put_file("/P/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 300, 200));
    m_emu->put_file("/P/b.png", wfemu::make_photo(wfemu::ImageType::png, 40, 60));
    m_emu->put_file("/P/broken.jpg", "not a picture at all");
    m_emu->put_file("/P/notes.txt", "text");
    const QList<WFThumbnailRequest> batch = {request("/P/a.jpg"), request("/P/broken.jpg"),
                                             request("/P/notes.txt"), request("/P/b.png"),
                                             request("/P/a.jpg", "w9h9")};
    m_fetcher->fetch(7, batch, m_cache->generation());
    ASSERT_TRUE(waitFor([&] { return m_fetched->batches.size() == 1; }));
    const WFThumbnailBatchResult &r = m_fetched->batches.first();
    EXPECT_EQ(r.folder, 7u);
    ASSERT_EQ(r.items.size(), 5);
    // In the order of the batch: a real photo, a .jpg that holds text, a text file, a PNG, and a
    // photo asked for in the size w9h9.
    const Outcome expected[] = {Outcome::Fetched, Outcome::Unavailable, Outcome::Unavailable,
                                Outcome::Fetched, Outcome::Unavailable};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(r.items[i].key, batch[i].key) << i;
        EXPECT_EQ(r.items[i].outcome, expected[i]) << i;
        EXPECT_EQ(r.items[i].image.isEmpty(), expected[i] != Outcome::Fetched) << i;
    }
    // FF D8 are the two bytes every JPEG starts with.
    EXPECT_TRUE(r.items[0].image.startsWith("\xFF\xD8")); // a JPEG, as asked
    // One request for the four the service knows sizes of; the pictures
    // reach the cache right after they were told.
    ASSERT_EQ(calls("/2/files/get_thumbnail_batch"), 1u);
    const std::string arg = m_emu->log_for("/2/files/get_thumbnail_batch")[0].arg;
    EXPECT_NE(arg.find(batch[0].path.toStdString()), std::string::npos);
    EXPECT_NE(arg.find("\"w128h128\""), std::string::npos);
    // The item with the odd size gets its outcome without being part of the request.
    EXPECT_EQ(arg.find("w9h9"), std::string::npos);
    // Two of the five items were fetched, so two files are expected. The wait is needed because
    // the answer can come before the cache has been written.
    ASSERT_TRUE(waitFor([&] { return m_cache->count() == 2; }));
    EXPECT_EQ(m_cache->read(batch[0].key), r.items[0].image);
    EXPECT_EQ(m_cache->read(batch[3].key), r.items[3].image);
}

TEST_F(FetcherTest, ABatchRefusedAsAWholeLeavesEveryItemFailed) {
    signIn();
    m_emu->put_file("/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 64, 64));
    wfemu::Fault f;
    f.route = "/2/files/get_thumbnail_batch";
    f.status = 409;
    f.body = R"({"error_summary": "too_many_files/", "error": {".tag": "too_many_files"}})";
    m_emu->add_fault(f);
    m_fetcher->fetch(1, {request("/a.jpg")}, m_cache->generation());
    ASSERT_TRUE(waitFor([&] { return m_fetched->batches.size() == 1; }));
    // Failed, not Unavailable: the error was about the request and says nothing of this one
    // picture.
    EXPECT_EQ(m_fetched->batches[0].items.at(0).outcome, Outcome::Failed);
    EXPECT_EQ(m_cache->count(), 0);
}

// There is no signIn() here. The file is put straight into the emulator, so request() still finds
// its id and rev.
TEST_F(FetcherTest, SignedOutEveryItemFailsWithoutARequest) {
    m_emu->put_file("/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 64, 64));
    m_fetcher->fetch(1, {request("/a.jpg")}, m_cache->generation());
    ASSERT_TRUE(waitFor([&] { return m_fetched->batches.size() == 1; }));
    EXPECT_EQ(m_fetched->batches[0].items.at(0).outcome, Outcome::Failed);
    EXPECT_EQ(calls("/2/files/get_thumbnail_batch"), 0u);
}

// Each preview is waited for before the next is asked, so the recorded results and the emulator's
// log are both in ticket order and can be checked by index.
TEST_F(FetcherTest, APreviewIsALargePictureOrTheFirstBytesOfAText) {
    signIn();
    m_emu->put_file("/big.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 2000, 1500));
    std::string text(300 * 1024, 'x');
    m_emu->put_file("/long.txt", text);
    m_emu->put_file("/short.txt", "hello");
    const auto id = [&](const char *path) {
        return QString::fromStdString(m_emu->metadata(path)->id);
    };
    m_fetcher->preview({1, WFPreviewContent::Picture, id("/big.jpg"), 0});
    ASSERT_TRUE(waitFor([&] { return m_fetched->previews.size() == 1; }));
    // The text has 300 * 1024 = 307200 bytes and the limit is 262144, so it has to be cut.
    m_fetcher->preview({2, WFPreviewContent::Text, id("/long.txt"), 256 * 1024});
    ASSERT_TRUE(waitFor([&] { return m_fetched->previews.size() == 2; }));
    m_fetcher->preview({3, WFPreviewContent::Text, id("/short.txt"), 256 * 1024});
    ASSERT_TRUE(waitFor([&] { return m_fetched->previews.size() == 3; }));
    m_fetcher->preview({4, WFPreviewContent::Picture, id("/short.txt"), 0});
    ASSERT_TRUE(waitFor([&] { return m_fetched->previews.size() == 4; }));

    const WFPreviewResult &picture = m_fetched->previews[0];
    EXPECT_EQ(picture.ticket, 1u);
    EXPECT_TRUE(picture.ok);
    EXPECT_TRUE(picture.bytes.startsWith("\xFF\xD8"));
    const auto thumbs = m_emu->log_for("/2/files/get_thumbnail_v2");
    // One for big.jpg and one for the last preview, which asks for a picture of short.txt.
    ASSERT_EQ(thumbs.size(), 2u);
    EXPECT_NE(thumbs[0].arg.find("\"w1024h768\""), std::string::npos);

    const WFPreviewResult &cut = m_fetched->previews[1];
    EXPECT_TRUE(cut.ok);
    EXPECT_EQ(cut.bytes.size(), 256 * 1024);
    // The size of the whole file, 307200, not of the part that was fetched; the difference shows
    // that the text was cut.
    EXPECT_EQ(cut.fileSize, qint64(text.size()));
    const auto downloads = m_emu->log_for("/2/files/download");
    ASSERT_EQ(downloads.size(), 2u);
    // The end of a range is inclusive, so 262144 bytes end at offset 262143.
    EXPECT_EQ(downloads[0].header("Range"), "bytes=0-262143");

    const WFPreviewResult &whole = m_fetched->previews[2];
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.bytes, QByteArray("hello"));
    EXPECT_EQ(whole.fileSize, 5);
    // No picture of a text: nothing to show but its icon.
    EXPECT_FALSE(m_fetched->previews[3].ok);
    EXPECT_TRUE(m_fetched->previews[3].bytes.isEmpty());
}

// A batch whose request the service never answers.
class StalledFetcherTest : public FetcherTest {
protected:
    // Needs signIn() first, since a signed-out batch fails without a request and the wait would
    // never be met. It returns once the request is in the emulator's log, so what follows meets a
    // request under way. b.jpg is there for a later batch.
    void stallBatches() {
        wfemu::Fault f;
        f.route = "/2/files/get_thumbnail_batch";
        f.action = wfemu::FaultAction::stall;
        m_emu->add_fault(f);
        m_emu->put_file("/a.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 64, 64));
        m_emu->put_file("/b.jpg", wfemu::make_photo(wfemu::ImageType::jpeg, 64, 64));
        m_fetcher->fetch(1, {request("/a.jpg")}, m_cache->generation());
        ASSERT_TRUE(waitOffTheLoop([&] { return calls("/2/files/get_thumbnail_batch") == 1; }));
    }
};

TEST_F(StalledFetcherTest, CancelEndsTheRequestAndTellsNothingOfIt) {
    signIn();
    stallBatches();
    m_fetcher->cancel();
    // The thread is free again at once: the next batch is asked and
    // answered (the stall held the first only), and it is the only answer.
    m_fetcher->fetch(2, {request("/b.jpg")}, m_cache->generation());
    ASSERT_TRUE(waitFor([&] { return !m_fetched->batches.isEmpty(); }, 10000));
    // Gives a late answer for the cancelled batch the chance to arrive before the answers are
    // counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_fetched->batches.size(), 1);
    EXPECT_EQ(m_fetched->batches[0].folder, 2u);
    EXPECT_EQ(m_fetched->batches[0].items.at(0).outcome, Outcome::Fetched);
    // The stalled request and the one for b.jpg.
    EXPECT_EQ(calls("/2/files/get_thumbnail_batch"), 2u);
}

TEST_F(StalledFetcherTest, TheDestructorEndsAStalledRequest) {
    signIn();
    stallBatches();
    QElapsedTimer t;
    t.start();
    m_fetcher.reset();
    // The request would stall for a minute; the abort hook ends it.
    EXPECT_LT(t.elapsed(), 5000);
    // The recorder is still alive, so an answer queued before the fetcher went would show up here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_fetched->batches.isEmpty());
}

} // namespace
} // namespace wftest
