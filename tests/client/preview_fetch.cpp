// One large thumbnail and the first bytes of a file, into memory, against
// the emulator: what is asked, what comes back, the bounds, and the faults
// that are sent again or refused.
#include "tests/client/preview_common.h"

#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wfemu::ImageType;
using wftest::pattern;
using wftest::Picture;
using wftest::picture_of;
using wftest::PreviewTest;

// The same string selects the requests a fault applies to and the requests read back from the
// emulator's log, so it has to be the exact route the client calls.
const char *const kThumb = "/2/files/get_thumbnail_v2";
const char *const kDownload = "/2/files/download";

// Both helpers put their result into m_blob and m_resp and free the previous one first, so
// whatever a test wants from a call has to be read before the next one.
class PreviewFetch : public PreviewTest {
protected:
    // The blob is released here and not at the end of each test, because a failed ASSERT returns
    // from the test body early.
    void TearDown() override {
        dbx_blob_free(&m_blob);
        PreviewTest::TearDown();
    }
    int thumbnail(const char *path, int size = DBX_THUMB_W1024H768, int format = DBX_THUMB_JPEG,
                  int mode = DBX_THUMB_STRICT) {
        dbx_resp_free(&m_resp);
        dbx_blob_free(&m_blob);
        // The struct takes format before size, while the helper's parameters run size, format,
        // mode; all three are plain ints, so the compiler would not notice a swap.
        const dbx_thumb_arg arg{path, format, size, mode};
        return dbx_get_thumbnail(m_ctx, &arg, &m_blob, &m_resp);
    }
    int range(const char *path, size_t max_bytes) {
        dbx_resp_free(&m_resp);
        dbx_blob_free(&m_blob);
        return dbx_download_range(m_ctx, path, max_bytes, &m_blob, &m_resp);
    }
    // The data pointer is null after a failure and for an empty file, and a string must not be
    // built from null. The explicit length keeps the zero bytes inside an image.
    std::string bytes() const { return std::string(m_blob.data ? m_blob.data : "", m_blob.len); }

    dbx_blob m_blob{};
};

TEST_F(PreviewFetch, LargeThumbnailWithItsFilesMetadata) {
    const wfemu::Metadata m = put_photo("/Fotos/Caf\xc3\xa9.png", ImageType::png, 2000, 1500);
    ASSERT_EQ(thumbnail("/Fotos/Caf\xc3\xa9.png"), DBX_OK) << m_resp.message;
    // 2000x1500 has the same 4:3 shape as the box, so scaling by 0.512 fills it exactly: 1024 by
    // 768.
    EXPECT_EQ(picture_of(bytes()), (Picture{ImageType::jpeg, 1024, 768}));
    EXPECT_STREQ(m_blob.meta.id, m.id.c_str());
    EXPECT_STREQ(m_blob.meta.rev, m.rev.c_str());
    EXPECT_STREQ(m_blob.meta.name, "Caf\xc3\xa9.png");
    // This is the size of the stored PNG, not of the thumbnail, whose length is m_blob.len.
    EXPECT_EQ(m_blob.meta.size, static_cast<double>(m.size));
    EXPECT_EQ(m_resp.status, 0) << "a read answer leaves the record empty";
    const auto calls = m_emu->log_for(kThumb);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg, "{\"resource\":{\".tag\":\"path\",\"path\":\"/Fotos/Caf\\u00e9.png\"},"
                            "\"format\":\"jpeg\",\"size\":\"w1024h768\",\"mode\":\"strict\"}")
        << "the argument in ASCII, for the header";
    EXPECT_FALSE(calls[0].has_header("Range"));
    // Another format, size and mode reach the service as asked.
    ASSERT_EQ(thumbnail(m.id.c_str(), DBX_THUMB_W256H256, DBX_THUMB_WEBP, DBX_THUMB_ORIGINAL),
              DBX_OK)
        << m_resp.message;
    // In this mode the image keeps its own 2000x1500 although a 256 size was named. The file was
    // also asked for by its id instead of its path.
    EXPECT_EQ(picture_of(bytes()), (Picture{ImageType::webp, 2000, 1500}));
}

TEST_F(PreviewFetch, AThumbnailTheServiceCannotMakeSaysWhy) {
    ASSERT_TRUE(m_emu->put_file("/notes.txt", "hello"));
    ASSERT_TRUE(m_emu->put_file("/broken.jpg", std::string(3000, 'x')));
    ASSERT_TRUE(m_emu->put_folder("/Album.jpg"));
    // Half of a real PNG still starts with a readable header but runs out of pixel data, while
    // /broken.jpg has no image header at all; the two are refused for different reasons.
    const std::string cut = wfemu::make_photo(ImageType::png, 300, 300);
    ASSERT_TRUE(m_emu->put_file("/cut.png", cut.substr(0, cut.size() / 2)));
    const struct {
        const char *path;
        int status;
    } cases[] = {
        {"/notes.txt", DBX_THUMB_UNSUPPORTED_EXTENSION},
        {"/broken.jpg", DBX_THUMB_UNSUPPORTED_IMAGE},
        {"/cut.png", DBX_THUMB_CONVERSION_ERROR},
        {"/missing.jpg", DBX_THUMB_NOT_FOUND},
        {"/Album.jpg", DBX_THUMB_PATH_ERROR},
    };
    // The return code is the same for each case, so the reason has to come from m_resp, and before
    // the next call frees it.
    for (const auto &c : cases) {
        EXPECT_EQ(thumbnail(c.path), DBX_ERR_CONFLICT) << c.path;
        EXPECT_EQ(dbx_thumb_failure(&m_resp), c.status) << c.path;
        EXPECT_EQ(m_blob.data, nullptr) << c.path;
    }
    EXPECT_EQ(count_of(kThumb), std::size(cases)) << "none is sent again";
    // Only a refusal of this route has a kind.
    ASSERT_EQ(thumbnail("/notes.txt", DBX_THUMB_W64H64), DBX_ERR_CONFLICT);
    // The refusal is cleared and a success status set by hand, so the answer depends on the record
    // alone and needs no request.
    dbx_resp_free(&m_resp);
    m_resp.status = 200;
    EXPECT_EQ(dbx_thumb_failure(&m_resp), DBX_THUMB_OK);
    EXPECT_EQ(dbx_thumb_failure(nullptr), DBX_THUMB_OK);
}

TEST_F(PreviewFetch, ThumbnailFaults) {
    put_photo("/a.jpg", ImageType::jpeg, 300, 200);
    Fault cut = Fault::make(kThumb, FaultAction::drop_after_bytes);
    cut.bytes = 500;
    Fault renamed = Fault::make(kThumb, FaultAction::set_field);
    renamed.field = "name";
    // The quotes belong to the value: the name arrives as an empty JSON string, not as a missing
    // field.
    renamed.value = "\"\"";
    // A fault that is sent again shows one wait and two requests; the rate limit's wait is the
    // number it was given, the others wait 1. An answer with unusable metadata is refused at once,
    // with no wait and a single request.
    const std::vector<wftest::FaultCase> cases = {
        {"answer cut short", cut, DBX_OK, {1}, 2},
        {"answer lost", Fault::make(kThumb, FaultAction::drop_before), DBX_OK, {1}, 2},
        {"rate limit", Fault::rate_limit(kThumb, 2), DBX_OK, {2}, 2},
        {"server failure", Fault::http_status(kThumb, 503), DBX_OK, {1}, 2},
        {"no metadata", Fault::make(kThumb, FaultAction::omit_result), DBX_ERR_BAD_RESPONSE, {}, 1},
        {"metadata without a name", renamed, DBX_ERR_BAD_RESPONSE, {}, 1},
    };
    run_faults(
        cases, kThumb, [&] { return thumbnail("/a.jpg", DBX_THUMB_W128H128); },
        [&](const wftest::FaultCase &k) {
            if (k.code == DBX_OK) {
                // 300x200 is limited by its width: 128/300 of 200 is 85.3, which gives 85.
                EXPECT_EQ(picture_of(bytes()), (Picture{ImageType::jpeg, 128, 85}));
            } else {
                EXPECT_EQ(m_blob.data, nullptr);
                EXPECT_EQ(m_blob.len, 0u);
            }
        });
}

// The image may be as long as its size allows; one byte more stops the
// transfer.
TEST_F(PreviewFetch, ThumbnailIsBoundedBySizeAsked) {
    put_photo("/a.jpg", ImageType::jpeg, 300, 200);
    const size_t most = dbx_thumb_image_max(DBX_THUMB_W32H32, DBX_THUMB_BESTFIT);
    for (size_t size : {most, most + 1}) {
        m_emu->clear_faults();
        Fault pad = Fault::make(kThumb, FaultAction::pad_body);
        // This is the length of the whole padded body, not the amount added, which is why the
        // accepted blob is exactly this long.
        pad.size = size;
        m_emu->add_fault(pad);
        const int rc = thumbnail("/a.jpg", DBX_THUMB_W32H32, DBX_THUMB_JPEG, DBX_THUMB_BESTFIT);
        EXPECT_EQ(rc, size == most ? DBX_OK : DBX_ERR_BAD_RESPONSE) << size;
        EXPECT_EQ(m_blob.len, size == most ? most : 0u) << size;
    }
    // Each entry has one bad field and is otherwise valid, so no check can hide behind another.
    const dbx_thumb_arg bad[] = {
        {nullptr, DBX_THUMB_JPEG, DBX_THUMB_W64H64, DBX_THUMB_STRICT},
        {"/a.jpg", 3, DBX_THUMB_W64H64, DBX_THUMB_STRICT},
        {"/a.jpg", DBX_THUMB_JPEG, 9, DBX_THUMB_STRICT},
        {"/a.jpg", DBX_THUMB_JPEG, DBX_THUMB_W64H64, -1},
    };
    // The loop above has left requests in the log; without this the zero count below could not
    // show that bad arguments are refused before anything is sent.
    m_emu->clear_log();
    dbx_resp_free(&m_resp);
    for (const dbx_thumb_arg &a : bad)
        EXPECT_EQ(dbx_get_thumbnail(m_ctx, &a, &m_blob, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_get_thumbnail(m_ctx, &bad[0], nullptr, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(count_of(kThumb), 0u);
}

TEST_F(PreviewFetch, RangeBringsTheFirstBytesOnly) {
    const std::string text = pattern(300000);
    const auto stored = m_emu->put_file("/Docs/long.txt", text);
    ASSERT_TRUE(stored);
    ASSERT_EQ(range("/Docs/long.txt", 262144), DBX_OK) << m_resp.message;
    EXPECT_EQ(bytes(), text.substr(0, 262144));
    EXPECT_EQ(m_blob.meta.size, 300000) << "the whole file's size";
    EXPECT_STREQ(m_blob.meta.rev, stored->rev.c_str());
    EXPECT_STREQ(m_blob.meta.id, stored->id.c_str());
    auto calls = m_emu->log_for(kDownload);
    ASSERT_EQ(calls.size(), 1u);
    // Both ends of an HTTP range are inclusive, so 262144 bytes end at 262143.
    EXPECT_EQ(calls[0].header("Range"), "bytes=0-262143");
    EXPECT_EQ(calls[0].status, 206);
    // A shorter file comes whole, and so does one byte.
    ASSERT_TRUE(m_emu->put_file("/Docs/short.txt", "a few words"));
    ASSERT_EQ(range("/Docs/short.txt", 262144), DBX_OK) << m_resp.message;
    EXPECT_EQ(bytes(), "a few words");
    EXPECT_EQ(m_blob.meta.size, 11);
    ASSERT_EQ(range("/Docs/short.txt", 1), DBX_OK) << m_resp.message;
    EXPECT_EQ(bytes(), "a");
}

// No byte range can be satisfied in an empty file, so the first request gets 416 and the client
// asks again without a Range header. The metadata comes with that second answer.
TEST_F(PreviewFetch, AnEmptyFileIsAskedForWhole) {
    ASSERT_TRUE(m_emu->put_file("/empty.txt", ""));
    ASSERT_EQ(range("/empty.txt", 4096), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_blob.len, 0u);
    EXPECT_EQ(m_blob.data, nullptr);
    EXPECT_STREQ(m_blob.meta.name, "empty.txt");
    const auto calls = m_emu->log_for(kDownload);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].status, 416);
    EXPECT_FALSE(calls[1].has_header("Range"));
    // The second request is a different question, not a retry after a failure, so there is no wait
    // before it.
    EXPECT_TRUE(m_sleeps.waits().empty());
}

TEST_F(PreviewFetch, RangeFaults) {
    const std::string text = pattern(100000);
    ASSERT_TRUE(m_emu->put_file("/a.txt", text));
    Fault cut = Fault::make(kDownload, FaultAction::drop_after_bytes);
    // The cut falls inside the 4096 bytes asked for. If the retry kept the first 1000, they would
    // appear twice and the comparison with the text would fail.
    cut.bytes = 1000;
    Fault shifted = Fault::make(kDownload, FaultAction::range_shift);
    // The answer covers a part 10 bytes away from the one asked for. It could have the right
    // length with the wrong content, so it is refused and not sent again.
    shifted.shift = 10;
    const std::vector<wftest::FaultCase> cases = {
        // The whole file instead of the range: cut off where the range ends.
        {"range ignored", Fault::make(kDownload, FaultAction::range_ignore), DBX_OK, {}, 1},
        {"answer cut short", cut, DBX_OK, {1}, 2},
        {"answer lost", Fault::make(kDownload, FaultAction::drop_response), DBX_OK, {1}, 2},
        {"rate limit", Fault::rate_limit(kDownload, 4), DBX_OK, {4}, 2},
        {"server failure", Fault::http_status(kDownload, 500), DBX_OK, {1}, 2},
        {"another part", shifted, DBX_ERR_BAD_RESPONSE, {}, 1},
        {"no metadata",
         Fault::make(kDownload, FaultAction::omit_result),
         DBX_ERR_BAD_RESPONSE,
         {},
         1},
    };
    run_faults(
        cases, kDownload, [&] { return range("/a.txt", 4096); },
        [&](const wftest::FaultCase &k) {
            EXPECT_EQ(bytes(), k.code == DBX_OK ? text.substr(0, 4096) : "");
        });
    // The record is still that of the last case: a bad answer found by the client carries no
    // message from the service.
    EXPECT_STREQ(m_resp.message, "");
    // Only a refusal of the path is the route's own failure.
    m_emu->clear_faults();
    EXPECT_EQ(range("/missing.txt", 4096), DBX_ERR_CONFLICT);
    EXPECT_TRUE(dbx_is_not_found(&m_resp));
    // A folder gives the same code as a missing path, and only dbx_is_not_found() tells them
    // apart.
    ASSERT_TRUE(m_emu->put_folder("/Folder"));
    EXPECT_EQ(range("/Folder", 4096), DBX_ERR_CONFLICT);
    EXPECT_FALSE(dbx_is_not_found(&m_resp));
}

TEST_F(PreviewFetch, RangeArgumentsAreCheckedFirst) {
    ASSERT_TRUE(m_emu->put_file("/a.txt", "x"));
    // Zero and one past the maximum are the nearest values outside the accepted range; the maximum
    // itself is accepted below.
    EXPECT_EQ(range("/a.txt", 0), DBX_ERR_INTERNAL);
    EXPECT_EQ(range("/a.txt", DBX_RANGE_MAX + 1), DBX_ERR_INTERNAL);
    EXPECT_EQ(range(nullptr, 10), DBX_ERR_INTERNAL);
    EXPECT_EQ(range("", 10), DBX_ERR_INTERNAL);
    // The helper passes its own context and blob, so null ones need direct calls.
    EXPECT_EQ(dbx_download_range(m_ctx, "/a.txt", 10, nullptr, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_download_range(nullptr, "/a.txt", 10, &m_blob, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(count_of(kDownload), 0u);
    ASSERT_EQ(range("/a.txt", DBX_RANGE_MAX), DBX_OK) << m_resp.message;
    // Index 0 is the accepted call, since the refused ones sent nothing. The maximum is 16777216
    // bytes, so the last offset is one less.
    EXPECT_EQ(m_emu->log_for(kDownload)[0].header("Range"), "bytes=0-16777215");
    // Safe to release twice.
    dbx_blob_free(&m_blob);
    // The helpers and TearDown() rely on this too, as they free the blob without knowing whether
    // it holds anything.
    dbx_blob_free(&m_blob);
    dbx_blob_free(nullptr);
}

} // namespace
