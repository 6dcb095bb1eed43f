// The batch of thumbnails against the emulator: entries in order, each an
// image or its own failure; a wrong answer delivers nothing; retries, the
// bound on the answer, and the checks before anything is sent.
#include "tests/client/preview_common.h"

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wfemu::ImageType;
using wftest::Picture;
using wftest::picture_of;
using wftest::PreviewTest;

// Used to arm faults and to count requests in the log, so it must equal the path the client sends.
const char *const kBatch = "/2/files/get_thumbnail_batch";

// What the callback got for one entry.
struct Got {
    size_t index;
    int status;
    std::string tags;
    std::string image;
    dbx_meta meta;
};

struct Collected {
    std::vector<Got> got;
    bool keep = false; // take the images out of the records, as a caller may
    // Copies all it needs before anything is freed, so what a test compares later does not depend
    // on the records outliving the callback. The image is built from pointer and length, since its
    // bytes may contain zeros.
    static void fn(void *user, size_t index, dbx_thumb *t) {
        auto *self = static_cast<Collected *>(user);
        Got g{index, t->status, t->tags, std::string(t->image.data, t->image.len), t->image.meta};
        if (self->keep && t->image.data) {
            free(t->image.data); // the caller's to free once taken
            // The null tells the batch call that the image has been taken. Left in place, the
            // pointer would invite a second free of the same memory.
            t->image.data = nullptr;
        }
        self->got.push_back(g);
    }
};

// Takes the size before the format, while the record holds the format before the size. Both are
// plain ints, so a swap would compile unnoticed. The path is not copied and has to stay alive
// until the batch is sent.
dbx_thumb_arg thumb(const char *path, int size = DBX_THUMB_W64H64, int format = DBX_THUMB_JPEG,
                    int mode = DBX_THUMB_STRICT) {
    return dbx_thumb_arg{path, format, size, mode};
}

std::string base64(const std::string &bytes) {
    // Four characters for each three bytes begun, and one more for the terminator that
    // EVP_EncodeBlock writes. One byte needs 4 * ((1 + 2) / 3) + 1 = 5.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    // The returned length leaves the terminator out, so this cuts it off. A zero byte left at the
    // end would get into the JSON answers built from the string.
    out.resize(static_cast<size_t>(n));
    return out;
}

class PreviewBatch : public PreviewTest {
protected:
    // Frees what the last call left in the response record before handing it over again, so a test
    // can run many batches on one record. The collector is not emptied: results add up unless the
    // test clears it.
    int batch(const std::vector<dbx_thumb_arg> &args, Collected *out) {
        dbx_resp_free(&m_resp);
        return dbx_get_thumbnail_batch(m_ctx, args.data(), args.size(), Collected::fn, out,
                                       &m_resp);
    }
};

TEST_F(PreviewBatch, EntriesInOrderEachAnImageOrItsFailure) {
    const wfemu::Metadata land = put_photo("/Photos/Landscape.jpg", ImageType::jpeg, 600, 400);
    const wfemu::Metadata tall = put_photo("/Photos/Tall.png", ImageType::png, 300, 600);
    ASSERT_TRUE(m_emu->put_file("/Photos/notes.txt", "hello"));
    ASSERT_TRUE(m_emu->put_file("/Photos/broken.jpg", std::string(3000, 'x')));
    ASSERT_TRUE(m_emu->put_folder("/Photos/Album.jpg"));
    // One entry for each outcome, with failures between the successes, so that a shifted index
    // would show. The third names its file by id instead of path, and the service takes either.
    const std::vector<dbx_thumb_arg> args = {
        thumb("/Photos/Landscape.jpg", DBX_THUMB_W128H128),
        thumb("/Photos/notes.txt"),
        thumb(tall.id.c_str(), DBX_THUMB_W480H320, DBX_THUMB_PNG, DBX_THUMB_BESTFIT),
        thumb("/Photos/missing.jpg"),
        thumb("/Photos/broken.jpg"),
        thumb("/Photos/Album.jpg"),
        thumb("/Photos/Tall.png", DBX_THUMB_W64H64, DBX_THUMB_WEBP, DBX_THUMB_FITONE_BESTFIT),
    };
    Collected c;
    ASSERT_EQ(batch(args, &c), DBX_OK) << m_resp.message;
    EXPECT_EQ(m_resp.status, 0) << "a read answer leaves the record empty";
    struct Want {
        int status;
        const char *tags;
        Picture picture;
    };
    // Strict fits 600x400 into 128x128 by the long side: 400 * 128 / 600 is 85. Bestfit may turn
    // its box, so 300x600 fits 320x480 at a factor of 0.8, giving 240x480. Fitone_bestfit matches
    // one side, so the width becomes 64 and the height 128.
    const Want want[] = {
        {DBX_THUMB_OK, "", {ImageType::jpeg, 128, 85}},
        {DBX_THUMB_UNSUPPORTED_EXTENSION, "unsupported_extension", {}},
        {DBX_THUMB_OK, "", {ImageType::png, 240, 480}},
        {DBX_THUMB_NOT_FOUND, "path/not_found", {}},
        {DBX_THUMB_UNSUPPORTED_IMAGE, "unsupported_image", {}},
        {DBX_THUMB_PATH_ERROR, "path/not_file", {}},
        {DBX_THUMB_OK, "", {ImageType::webp, 64, 128}},
    };
    // Fatal on purpose: the loop below indexes want by the number of results, and a surplus one
    // would read past its end.
    ASSERT_EQ(c.got.size(), std::size(want));
    for (size_t i = 0; i < c.got.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.got[i].index, i);
        EXPECT_EQ(c.got[i].status, want[i].status);
        EXPECT_EQ(c.got[i].tags, want[i].tags);
        if (want[i].status == DBX_THUMB_OK) {
            EXPECT_EQ(picture_of(c.got[i].image), want[i].picture);
        } else {
            // A failed entry has neither image nor metadata, so a caller must look at the status
            // before using either.
            EXPECT_TRUE(c.got[i].image.empty());
            EXPECT_STREQ(c.got[i].meta.name, "");
        }
    }
    // The file's metadata with each image: the id a cache keys by, the revision.
    EXPECT_STREQ(c.got[0].meta.id, land.id.c_str());
    EXPECT_STREQ(c.got[0].meta.rev, land.rev.c_str());
    EXPECT_STREQ(c.got[0].meta.name, "Landscape.jpg");
    // This entry was asked for by id, and the answer still gives the path for display.
    EXPECT_STREQ(c.got[2].meta.path_display, "/Photos/Tall.png");
    // One request, on the content host, with the argument as JSON in the body.
    const auto calls = m_emu->log_for(kBatch);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].listener, wfemu::Listener::content);
    EXPECT_EQ(calls[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(calls[0].has_header("Dropbox-API-Arg"));
    // Compared as a whole string, so the order of entries and keys is fixed and the defaults are
    // written out. The id is put in at run time because the emulator assigns it.
    EXPECT_EQ(calls[0].arg,
              "{\"entries\":[{\"path\":\"/Photos/Landscape.jpg\",\"format\":\"jpeg\",\"size\":"
              "\"w128h128\",\"mode\":\"strict\"},{\"path\":\"/Photos/notes.txt\",\"format\":"
              "\"jpeg\",\"size\":\"w64h64\",\"mode\":\"strict\"},{\"path\":\"" +
                  tall.id +
                  "\",\"format\":\"png\",\"size\":\"w480h320\",\"mode\":\"bestfit\"},{\"path\":"
                  "\"/Photos/missing.jpg\",\"format\":\"jpeg\",\"size\":\"w64h64\",\"mode\":"
                  "\"strict\"},{\"path\":\"/Photos/broken.jpg\",\"format\":\"jpeg\",\"size\":"
                  "\"w64h64\",\"mode\":\"strict\"},{\"path\":\"/Photos/Album.jpg\",\"format\":"
                  "\"jpeg\",\"size\":\"w64h64\",\"mode\":\"strict\"},{\"path\":\"/Photos/"
                  "Tall.png\",\"format\":\"webp\",\"size\":\"w64h64\",\"mode\":\"fitone_"
                  "bestfit\"}]}");
}

TEST_F(PreviewBatch, TheCallbackMayKeepTheImages) {
    put_photo("/a.jpg", ImageType::jpeg, 100, 100);
    put_photo("/b.jpg", ImageType::jpeg, 50, 100);
    Collected c;
    c.keep = true;
    // Both images are freed inside the callback while the batch is still being delivered. The
    // second must arrive intact after the first has gone.
    ASSERT_EQ(batch({thumb("/a.jpg"), thumb("/b.jpg")}, &c), DBX_OK) << m_resp.message;
    ASSERT_EQ(c.got.size(), 2u);
    // Strict into 64x64 halts at the height: 50x100 scaled by 0.64 is 32x64.
    EXPECT_EQ(picture_of(c.got[1].image), (Picture{ImageType::jpeg, 32, 64}));
}

TEST_F(PreviewBatch, ArgumentsAreCheckedBeforeAnythingIsSent) {
    // The same path throughout, which is allowed: repeats are neither refused nor merged, as the
    // 25 results at the end show.
    const std::vector<dbx_thumb_arg> full(DBX_THUMB_BATCH_MAX, thumb("/a.jpg"));
    std::vector<dbx_thumb_arg> over = full;
    over.push_back(thumb("/a.jpg"));
    struct Case {
        const char *label;
        std::vector<dbx_thumb_arg> args;
    };
    const Case cases[] = {
        {"no entries", {}},
        {"one more than the service takes", over},
        {"no path", {thumb(nullptr)}},
        {"an empty path", {thumb("/a.jpg"), thumb("")}},
        {"format beyond webp", {thumb("/a.jpg", DBX_THUMB_W64H64, 3)}},
        {"size below the smallest", {thumb("/a.jpg", -1)}},
        {"size beyond the largest", {thumb("/a.jpg", DBX_THUMB_W2048H1536 + 1)}},
        {"mode beyond original", {thumb("/a.jpg", DBX_THUMB_W64H64, 0, 4)}},
    };
    // One collector for all the refused calls, so a single check at the end covers every one of
    // them.
    Collected c;
    for (const Case &k : cases)
        EXPECT_EQ(batch(k.args, &c), DBX_ERR_INTERNAL) << k.label;
    // The four calls below go round the helper, which always passes a context, a callback and a
    // record. Each leaves out one of these or the entries and keeps the rest valid, so that one
    // gap alone is the cause.
    const dbx_thumb_arg one = thumb("/a.jpg");
    EXPECT_EQ(dbx_get_thumbnail_batch(m_ctx, &one, 1, nullptr, nullptr, &m_resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_get_thumbnail_batch(m_ctx, nullptr, 1, Collected::fn, &c, &m_resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_get_thumbnail_batch(nullptr, &one, 1, Collected::fn, &c, &m_resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_get_thumbnail_batch(m_ctx, &one, 1, Collected::fn, &c, nullptr),
              DBX_ERR_INTERNAL);
    EXPECT_TRUE(c.got.empty());
    EXPECT_EQ(count_of(kBatch), 0u);
    // Twenty-five is the most, and is sent.
    put_photo("/a.jpg", ImageType::jpeg, 40, 40);
    ASSERT_EQ(batch(full, &c), DBX_OK) << m_resp.message;
    EXPECT_EQ(c.got.size(), 25u);
}

// Lost answers, rate limits, server failures and an expired token are sent
// again by the rules of every RPC call, each wait recorded, not slept.
TEST_F(PreviewBatch, SentAgainAfterTransientFailures) {
    put_photo("/a.jpg", ImageType::jpeg, 80, 60);
    Fault lost = Fault::make(kBatch, FaultAction::drop_before);
    Fault dropped = Fault::make(kBatch, FaultAction::drop_response);
    Fault cut = Fault::make(kBatch, FaultAction::drop_after_bytes);
    // Cuts the connection after 100 bytes, in the middle of the answer. Entries must not be
    // delivered from the part that arrived, or the resend would deliver them twice.
    cut.bytes = 100;
    Fault failing = Fault::http_status(kBatch, 500);
    // Stays in force for as many requests as come, so it is the client that has to stop: four
    // requests with waits of 1, 2 and 4 seconds between them.
    failing.count = -1;
    const std::vector<wftest::FaultCase> cases = {
        {"answer lost before", lost, DBX_OK, {1}, 2},
        {"answer lost after", dropped, DBX_OK, {1}, 2},
        {"answer cut short", cut, DBX_OK, {1}, 2},
        {"rate limit", Fault::rate_limit(kBatch, 3), DBX_OK, {3}, 2},
        {"server failure", Fault::http_status(kBatch, 500), DBX_OK, {1}, 2},
        {"server failing on", failing, DBX_ERR_SERVER, {1, 2, 4}, 4},
    };
    Collected c;
    run_faults(
        cases, kBatch,
        [&] {
            // Emptied before each run, so the count checked afterwards is that of one call:
            // exactly one result after a resend, and none when the call failed.
            c.got.clear();
            return batch({thumb("/a.jpg")}, &c);
        },
        [&](const wftest::FaultCase &k) { EXPECT_EQ(c.got.size(), k.code == DBX_OK ? 1u : 0u); });
    // An expired token is refreshed once and the batch sent again at once.
    m_emu->clear_faults();
    m_emu->clear_log();
    m_emu->expire_access_tokens();
    c.got.clear();
    ASSERT_EQ(batch({thumb("/a.jpg")}, &c), DBX_OK) << m_resp.message;
    // The refused request and the one sent after the refresh, with a single token request in
    // between.
    EXPECT_EQ(count_of(kBatch), 2u);
    EXPECT_EQ(count_of("/oauth2/token"), 1u);
    EXPECT_EQ(c.got.size(), 1u);
}

TEST_F(PreviewBatch, TheAbortHookEndsTheWait) {
    put_photo("/a.jpg", ImageType::jpeg, 80, 60);
    dbx_abort *abort = dbx_abort_new();
    ASSERT_NE(abort, nullptr);
    dbx_set_abort(m_ctx, abort);
    // A wait of 30 seconds gives the hook something to interrupt. The sleep is replaced by the
    // callback below, so no time really passes.
    m_emu->add_fault(Fault::rate_limit(kBatch, 30));
    // Raises the abort from inside the wait, when the first request has been answered and the
    // second is not yet due. The count of one request below shows that the client looks at it
    // before sending again.
    m_sleeps.on_sleep = [&](double) { dbx_abort_raise(abort); };
    Collected c;
    EXPECT_EQ(batch({thumb("/a.jpg")}, &c), DBX_ERR_CANCELLED);
    EXPECT_EQ(count_of(kBatch), 1u);
    EXPECT_TRUE(c.got.empty());
    // The hook refers to this test's own local variable, so it is taken out before that goes out
    // of scope.
    m_sleeps.on_sleep = nullptr;
    fresh_context(); // releases the context before the hook it points at
    dbx_abort_free(abort);
}

// An answer that is not what was asked for delivers nothing, and is not
// sent again.
TEST_F(PreviewBatch, AWrongAnswerDeliversNothing) {
    put_photo("/a.jpg", ImageType::jpeg, 80, 60);
    // A real image in valid base64, so that an answer built from it fails for the one thing its
    // case changes.
    const std::string image = base64(wfemu::make_photo(ImageType::jpeg, 8, 8));
    const std::string good = wftest::success_entry("a.jpg", image);
    const std::string failure = "{\".tag\": \"failure\", \"failure\": {\".tag\": "
                                "\"unsupported_image\"}}";
    auto answer = [](const std::string &body) { return wfcore::respond(kBatch, 200, body); };
    // Unlike answer, this lets the emulator build its real reply and then puts raw JSON in place
    // of one named field. A string value therefore needs its own quotes.
    auto field = [](const char *name, const char *json) {
        Fault f = Fault::make(kBatch, FaultAction::set_field);
        f.field = name;
        f.value = json;
        return f;
    };
    struct Case {
        const char *label;
        Fault fault;
        // The text expected in the record: empty where the shape of the answer is wrong, and a
        // specific message where a field of the metadata is.
        const char *message;
    };
    // Two entries are always asked for, and most answers put a good one before the bad. Nothing
    // may be delivered even so, which means the whole answer has to be checked before the first
    // callback.
    const Case cases[] = {
        {"not JSON", answer("{\"entries\": ["), ""},
        {"no entries", answer("{}"), ""},
        {"one entry too few", answer(wftest::batch_answer(good)), ""},
        {"one entry too many", answer(wftest::batch_answer(good + ", " + failure + ", " + failure)),
         ""},
        {"an entry of another kind",
         answer(wftest::batch_answer(good + ", {\".tag\": \"pending\"}")), ""},
        {"an entry without a kind", answer(wftest::batch_answer(good + ", {}")), ""},
        {"a character outside base64",
         answer(wftest::batch_answer(good + ", " + wftest::success_entry("b.jpg", "ab!d"))), ""},
        {"base64 cut short",
         answer(wftest::batch_answer(
             good + ", " + wftest::success_entry("b.jpg", image.substr(0, image.size() - 1)))),
         ""},
        {"padding inside",
         answer(wftest::batch_answer(good + ", " + wftest::success_entry("b.jpg", "ab==abcd"))),
         ""},
        {"an empty thumbnail",
         answer(wftest::batch_answer(good + ", " + wftest::success_entry("b.jpg", ""))), ""},
        {"a success without its thumbnail",
         answer(wftest::batch_answer(
             good + ", {\".tag\": \"success\", \"metadata\": {\"name\": \"b.jpg\"}}")),
         ""},
        {"a success without metadata",
         answer(wftest::batch_answer(good + ", {\".tag\": \"success\", \"thumbnail\": \"" + image +
                                     "\"}")),
         ""},
        {"a wrong size", field("size", "-1"), "項目の大きさが不正です"},
        {"an empty name", field("name", "\"\""), "項目の名前が空です"},
        {"a name cut by U+0000", field("name", "\"a\\u0000b.jpg\""), "保存できないファイル名です"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        m_emu->clear_faults();
        m_emu->clear_log();
        m_emu->add_fault(k.fault);
        // A new collector for each case, so a delivery in one cannot be mistaken for one in the
        // next.
        Collected c;
        EXPECT_EQ(batch({thumb("/a.jpg"), thumb("/a.jpg")}, &c), DBX_ERR_BAD_RESPONSE);
        EXPECT_STREQ(m_resp.message, k.message);
        EXPECT_TRUE(c.got.empty());
        // The answer arrived whole and would not improve by asking again, so it is not treated
        // like a lost one.
        EXPECT_EQ(count_of(kBatch), 1u);
    }
    // A refusal of the whole batch is the route's own failure.
    m_emu->clear_faults();
    m_emu->add_fault(
        wfcore::respond(kBatch, 409,
                        "{\"error_summary\": \"too_many_files/\", \"error\": {\".tag\": "
                        "\"too_many_files\"}}"));
    Collected c;
    // The 409 is about the request and not about an entry, so it comes back as the call's own
    // code, with the tag for the caller to read and no callback.
    EXPECT_EQ(batch({thumb("/a.jpg")}, &c), DBX_ERR_CONFLICT);
    EXPECT_TRUE(dbx_resp_error_is(&m_resp, "too_many_files"));
    EXPECT_TRUE(c.got.empty());
}

// An entry's image may be as long as its size allows and no longer; a whole
// answer longer than its entries allow is refused while it arrives.
TEST_F(PreviewBatch, AnswersAreBoundedByWhatWasAskedFor) {
    const size_t most = dbx_thumb_image_max(DBX_THUMB_W32H32, DBX_THUMB_STRICT);
    // Four bytes for each pixel and 64 KiB on top: 4096 + 65536 = 69632 for this size.
    EXPECT_EQ(most, 32u * 32u * 4u + 65536u);
    // The limit itself and one byte past it, 69632 and 69633, so that an error of one in either
    // direction shows.
    for (size_t len : {most, most + 1}) {
        m_emu->clear_faults();
        m_emu->add_fault(wfcore::respond(
            kBatch, 200,
            wftest::batch_answer(wftest::success_entry("a.jpg", base64(std::string(len, 'x'))))));
        Collected c;
        const int rc = batch({thumb("/a.jpg", DBX_THUMB_W32H32)}, &c);
        if (len == most) {
            ASSERT_EQ(rc, DBX_OK) << m_resp.message;
            ASSERT_EQ(c.got.size(), 1u);
            // The bytes are just a run of x and no picture, and they still arrive unchanged: the
            // client checks the length and the encoding but does not decode the image.
            EXPECT_EQ(c.got[0].image, std::string(len, 'x'));
        } else {
            EXPECT_EQ(rc, DBX_ERR_BAD_RESPONSE);
            EXPECT_TRUE(c.got.empty());
        }
    }
    // A cover of the size, or the original size, may be as long as the largest.
    EXPECT_EQ(dbx_thumb_image_max(DBX_THUMB_W32H32, DBX_THUMB_FITONE_BESTFIT),
              dbx_thumb_image_max(DBX_THUMB_W2048H1536, DBX_THUMB_STRICT));
    EXPECT_EQ(dbx_thumb_image_max(DBX_THUMB_W64H64, DBX_THUMB_ORIGINAL),
              dbx_thumb_image_max(DBX_THUMB_W2048H1536, DBX_THUMB_BESTFIT));
    // The whole answer: the sum of its entries, at most the ceiling.
    put_photo("/a.jpg", ImageType::jpeg, 80, 60);
    const std::vector<dbx_thumb_arg> two = {thumb("/a.jpg"), thumb("/a.jpg", DBX_THUMB_W256H256)};
    const size_t bound = dbx_thumb_batch_answer_max(two.data(), two.size());
    // Each image limit is rounded up to whole base64 groups, with 8192 added for the rest of its
    // entry, and 4096 for the frame. That makes 4096 + 117420 + 445100 = 566616. Dividing before
    // multiplying is what does the rounding.
    EXPECT_EQ(bound, 4096u + ((64u * 64u * 4u + 65536u + 2u) / 3u * 4u + 8192u) +
                         ((256u * 256u * 4u + 65536u + 2u) / 3u * 4u + 8192u));
    // By the same sum, 25 of the largest would come to over 420 million bytes, so here the ceiling
    // decides and not the entries.
    const std::vector<dbx_thumb_arg> largest(25, thumb("/a.jpg", DBX_THUMB_W2048H1536));
    EXPECT_EQ(dbx_thumb_batch_answer_max(largest.data(), largest.size()),
              static_cast<size_t>(DBX_THUMB_BATCH_ANSWER_MAX));
    for (size_t size : {bound, bound + 1}) {
        m_emu->clear_faults();
        Fault pad = Fault::make(kBatch, FaultAction::pad_body);
        // Fills the emulator's own valid answer up to exactly this size, so the length is the only
        // thing that differs between the two rounds.
        pad.size = size;
        m_emu->add_fault(pad);
        Collected c;
        const int rc = batch(two, &c);
        // An answer exactly at the bound is read and both images delivered. One byte more and the
        // call fails with nothing delivered.
        EXPECT_EQ(rc, size == bound ? DBX_OK : DBX_ERR_BAD_RESPONSE) << size;
        EXPECT_EQ(c.got.size(), size == bound ? 2u : 0u) << size;
    }
}

} // namespace
