// Result texts, encoders, context setters, header lists and the header and
// body callbacks driven directly (no network).
#include "client/dbx_internal.h"
#include "client/dbx_testing.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

// Calls the client core's helpers one at a time and compares the results with fixed tables or with
// fields of the context, response and transfer structs. Small cases run in loops over local Case
// arrays, and strings returned by the encoders are held in Text, which releases them with free.
// Tests that need a context make their own with dbx_new and release it with dbx_free, while
// transfer and response records are zeroed by hand before a callback or setter fills them. The
// origin overrides and the WF_ environment variables outlive a single call, so the tests that set
// them put them back before they end.
struct Freer {
    void operator()(char *p) const { free(p); }
};
using Text = std::unique_ptr<char, Freer>;

std::string or_none(const char *s) {
    return s ? std::string(s) : std::string("<none>");
}

TEST(CoreResult, TextsOfEdgesAndOutsideValues) {
    EXPECT_STREQ(dbx_strerror(DBX_OK), "成功");
    EXPECT_STREQ(dbx_strerror(DBX_ERR_INTERNAL), "内部エラー（メモリ不足など）");
    EXPECT_STREQ(dbx_strerror(DBX_ERR_AUTH), "認証が無効または期限切れです。再接続が必要です");
    EXPECT_STREQ(dbx_strerror(DBX_ERR_MISSING_SCOPE),
                 "この操作の権限がまだありません。再接続すると新しい権限が付与されます");
    // The valid codes run from 0 to 18, so 19 and -1 are the nearest values outside on either
    // side; both must give the fallback text and not read past a table.
    EXPECT_STREQ(dbx_strerror(19), "不明なエラー");
    EXPECT_STREQ(dbx_strerror(-1), "不明なエラー");
    // Every code in the closed set has its own text.
    for (int a = 0; a <= 18; a++)
        for (int b = a + 1; b <= 18; b++)
            EXPECT_STRNE(dbx_strerror(a), dbx_strerror(b)) << a << " " << b;
}

// Encoding works byte by byte with upper-case hex digits. The two UTF-8 bytes of U+00E9 therefore
// become %C3%A9, a space becomes %20 and not a plus sign, and the unreserved characters pass
// through unchanged.
TEST(CoreEncode, UrlEncode) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"+&=/%", "%2B%26%3D%2F%25"},
        {"\xc3\xa9\n", "%C3%A9%0A"},
    };
    for (const Case &c : cases) {
        // The encoder returns heap memory that the caller owns; Text frees it at the end of each
        // round, even when an assertion leaves the test early.
        Text got(dbx_urlencode(c.in));
        ASSERT_TRUE(got) << c.in;
        EXPECT_STREQ(got.get(), c.out);
    }
    EXPECT_EQ(dbx_urlencode(nullptr), nullptr);
}

TEST(CoreEncode, JsonAscii) {
    struct Case {
        const char *in;
        const char *out; // nullptr: the call must give none
    } cases[] = {
        {"{\"path\":\"/a b\"}", "{\"path\":\"/a b\"}"},
        {"", ""},
        {"\xc3\xa9", "\\u00e9"},                // U+00E9
        {"\xe2\x82\xac", "\\u20ac"},            // U+20AC
        {"\xef\xbf\xbf", "\\uffff"},            // U+FFFF, last of the first plane
        {"\xf0\x9f\x98\x80", "\\ud83d\\ude00"}, // U+1F600
        {"\xf4\x8f\xbf\xbf", "\\udbff\\udfff"}, // U+10FFFF, last code point
        {"\x7f", "\\u007f"},                    // DEL is not header-safe
        {"\x80", nullptr},                      // lone continuation byte
        {"\xc3", nullptr},                      // truncated two-byte sequence
        {"\xe2\x82", nullptr},                  // truncated three-byte sequence
        {"\xc3(", nullptr},                     // bad continuation byte
        {"\xf8\x88\x80\x80\x80", nullptr},      // five-byte lead
        {"\xc0\xa2", nullptr},                  // overlong '"'
        {"\xc0\x8d", nullptr},                  // overlong CR
        {"\xe0\x80\x8a", nullptr},              // overlong LF (three bytes)
        {"\xf0\x80\x80\xdc", nullptr},          // overlong (bad last byte anyway)
        {"\xf0\x80\x81\x9c", nullptr},          // overlong backslash (four bytes)
        {"\xe0\x9f\xbf", nullptr},              // overlong U+07FF
        {"\xed\xa0\xbd", nullptr},              // surrogate U+D83D
        {"\xed\xbf\xbf", nullptr},              // surrogate U+DFFF
        {"\xf4\x90\x80\x80", nullptr},          // U+110000
        {"\xf7\xbf\xbf\xbf", nullptr},          // beyond U+10FFFF
    };
    for (const Case &c : cases) {
        Text got(dbx_json_ascii(c.in));
        // Comparing through or_none lets one check serve both kinds of row: a refused input must
        // give null, while the empty input must give an empty string.
        EXPECT_EQ(or_none(got.get()), or_none(c.out)) << "input bytes: " << c.in;
    }
    EXPECT_EQ(dbx_json_ascii(nullptr), nullptr);
}

TEST(CoreEncode, JsonAsciiMixedDocument) {
    Text got(dbx_json_ascii("{\"path\":\"/caf\xc3\xa9/\xf0\x9f\x98\x80.txt\"}"));
    ASSERT_TRUE(got);
    EXPECT_STREQ(got.get(), "{\"path\":\"/caf\\u00e9/\\ud83d\\ude00.txt\"}");
    // The cast matters: where char is signed, a byte of 0x80 or more would be negative and would
    // pass the comparison. The bound also shuts out DEL, which is 0x7F itself.
    for (const char *p = got.get(); *p; p++)
        EXPECT_LT(static_cast<unsigned char>(*p), 0x7F);
}

// Only the certificate path is required. A null access token is accepted and leaves the context
// without credentials, to be filled in later by the setters.
TEST(CoreContext, NewNeedsCertificatePath) {
    EXPECT_EQ(dbx_new(nullptr, nullptr), nullptr);
    EXPECT_EQ(dbx_new("tok", nullptr), nullptr);
    dbx_ctx *ctx = dbx_new(nullptr, "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(ctx->handle, nullptr);
    EXPECT_EQ(ctx->access_token, nullptr);
    EXPECT_EQ(ctx->refresh_token, nullptr);
    EXPECT_EQ(ctx->app_key, nullptr);
    EXPECT_EQ(ctx->expires_at, 0);
    EXPECT_STREQ(ctx->ca_path, "/ca.pem");
    dbx_free(ctx);
    // Freeing null must do nothing, so teardown code can call this without a check.
    dbx_free(nullptr);
}

// A lifetime of zero or less means the expiry is unknown and is stored as 0; a positive one is
// stored as an absolute time in seconds.
TEST(CoreContext, AccessTokenExpiry) {
    dbx_ctx *ctx = dbx_new("first", "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(ctx->access_token, "first");
    struct Case {
        int64_t seconds;
        bool expiry;
    } cases[] = {{0, false}, {-5, false}, {3600, true}};
    for (const Case &c : cases) {
        int64_t before = time(nullptr);
        ASSERT_EQ(dbx_set_access_token(ctx, "next", c.seconds), 0);
        EXPECT_STREQ(ctx->access_token, "next");
        if (c.expiry) {
            // The clock may tick during the call, so the result is held between two readings. With
            // before at 1000 and a lifetime of 3600, expires_at must be at least 4600 and at most
            // the later reading plus 3600.
            EXPECT_GE(ctx->expires_at, before + c.seconds);
            EXPECT_LE(ctx->expires_at, static_cast<int64_t>(time(nullptr)) + c.seconds);
        } else {
            EXPECT_EQ(ctx->expires_at, 0) << c.seconds;
        }
    }
    // A null token is refused and the token already stored stays in place.
    EXPECT_EQ(dbx_set_access_token(ctx, nullptr, 10), -1);
    EXPECT_STREQ(ctx->access_token, "next");
    dbx_free(ctx);
}

// The key and the refresh token are a pair. If either argument is null the call returns -1 and
// changes neither, so a new key can't end up beside an old token.
TEST(CoreContext, SetRefreshReplacesBothOrNothing) {
    dbx_ctx *ctx = dbx_new(nullptr, "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(dbx_set_refresh(ctx, "key1", "rt1"), 0);
    ASSERT_EQ(dbx_set_refresh(ctx, "key2", "rt2"), 0);
    EXPECT_STREQ(ctx->app_key, "key2");
    EXPECT_STREQ(ctx->refresh_token, "rt2");
    EXPECT_EQ(dbx_set_refresh(ctx, nullptr, "rt3"), -1);
    EXPECT_EQ(dbx_set_refresh(ctx, "key3", nullptr), -1);
    EXPECT_STREQ(ctx->app_key, "key2");
    EXPECT_STREQ(ctx->refresh_token, "rt2");
    dbx_free(ctx);
}

TEST(CoreContext, RespFreeKeepsStatusAndMessageAndRepeats) {
    dbx_resp resp;
    memset(&resp, 0, sizeof resp);
    // The body and api_result must be heap copies, because dbx_resp_free releases them; string
    // literals here would break it.
    resp.body = strdup("{\"x\":1}");
    resp.body_len = 7;
    resp.api_result = strdup("{}");
    resp.status = 409;
    resp.retry_after = 3;
    snprintf(resp.message, sizeof resp.message, "%s", "path/not_found/");
    dbx_resp_free(&resp);
    EXPECT_EQ(resp.body, nullptr);
    EXPECT_EQ(resp.body_len, 0u);
    EXPECT_EQ(resp.api_result, nullptr);
    // Status, retry_after and message are not owned pointers and survive the release, so a caller
    // can still report an error after freeing the record.
    EXPECT_EQ(resp.status, 409);
    EXPECT_EQ(resp.retry_after, 3);
    EXPECT_STREQ(resp.message, "path/not_found/");
    // The first call set the pointers to null, which is what makes a second call on the same
    // record harmless.
    dbx_resp_free(&resp);
    dbx_resp_free(nullptr);
    dbx_secure_free(nullptr);
}

// Copies the text of each node in list order and leaves the list to the caller, who still has to
// free it. A null list gives an empty vector.
std::vector<std::string> lines_of(struct curl_slist *list) {
    std::vector<std::string> out;
    for (; list; list = list->next)
        out.emplace_back(list->data);
    return out;
}

// The order is authorization, content type, API argument, then Expect, with null arguments left
// out. The bare "Expect:" line tells libcurl not to send its own Expect header. Without an access
// token no list is built at all, even if a content type is given.
TEST(CoreHeaders, BuildOrderAndNoTokenGivesNone) {
    dbx_ctx *ctx = dbx_new(nullptr, "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(dbx_build_headers(ctx, "Content-Type: application/json", nullptr), nullptr);
    ASSERT_EQ(dbx_set_access_token(ctx, "sl.abc", 0), 0);

    struct curl_slist *plain = dbx_build_headers(ctx, nullptr, nullptr);
    EXPECT_EQ(lines_of(plain),
              (std::vector<std::string>{"Authorization: Bearer sl.abc", "Expect:"}));
    dbx_free_headers(plain);

    struct curl_slist *full =
        dbx_build_headers(ctx, "Content-Type: application/octet-stream", "{\"path\":\"/a\"}");
    EXPECT_EQ(lines_of(full),
              (std::vector<std::string>{"Authorization: Bearer sl.abc",
                                        "Content-Type: application/octet-stream",
                                        "Dropbox-API-Arg: {\"path\":\"/a\"}", "Expect:"}));
    dbx_free_headers(full);
    dbx_free_headers(nullptr);
    dbx_free(ctx);
}

// Feeds one header line to the callback the way libcurl does (no zero byte).
void feed_header(dbx_xfer *x, const std::string &line) {
    // The vector holds exactly the bytes of the line with no terminator, so the callback has to go
    // by the length it is given.
    std::vector<char> bytes(line.begin(), line.end());
    // The callback must report every byte as taken, since libcurl ends a transfer when the count
    // differs. A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_EQ(dbx_header_cb(bytes.data(), 1, bytes.size(), x), bytes.size());
}

// range_ok is set only if the first byte position in the header equals range_start; the header
// name and the unit match in either case. A start of 99 against 100, or a missing start, leaves it
// at 0. The large row goes past 32 bits and is still exact in a double.
TEST(CoreCallbacks, ContentRange) {
    struct Case {
        double start;
        const char *line;
        int ok;
    } cases[] = {
        {100, "Content-Range: bytes 100-199/200\r\n", 1},
        {100, "content-range: BYTES 100-199/200\r\n", 1},
        {100, "Content-Range: bytes 99-199/200\r\n", 0},
        {100, "Content-Range: bytes -199/200\r\n", 0},
        {0, "Content-Range: bytes 0-9/10\r\n", 1},
        {5, "Content-Range: bytes 5", 1}, // 22 bytes: too short to be read
        {123456789012, "Content-Range: bytes 123456789012-123456789013/123456789014\r\n", 1},
    };
    for (const Case &c : cases) {
        dbx_xfer x;
        memset(&x, 0, sizeof x);
        x.range_start = c.start;
        feed_header(&x, c.line);
        // Lines under 23 bytes expect 0 whatever the table says, so the 22-byte row with ok set to
        // 1 is checked against 0.
        int expect = strlen(c.line) < 23 ? 0 : c.ok;
        EXPECT_EQ(x.range_ok, expect) << c.line;
    }
}

// Blanks and line ends around the value are trimmed while spaces inside it stay, and a later
// header replaces the earlier value.
TEST(CoreCallbacks, ApiResultTrimmedAndReplaced) {
    dbx_xfer x;
    memset(&x, 0, sizeof x);
    feed_header(&x, "Dropbox-API-Result: \t{\"name\": \"a\"} \r\n");
    ASSERT_NE(x.api_result, nullptr);
    EXPECT_STREQ(x.api_result, "{\"name\": \"a\"}");
    feed_header(&x, "dropbox-api-result:{\"name\": \"b\"}\n");
    EXPECT_STREQ(x.api_result, "{\"name\": \"b\"}");
    feed_header(&x, "Dropbox-API-Result:\r\n"); // 21 bytes, read as empty
    EXPECT_STREQ(x.api_result, "");
    // The name here lacks its last letter, so the line is ignored and the empty value from the
    // previous header remains.
    feed_header(&x, "Dropbox-API-Resul: x\r\n");
    EXPECT_STREQ(x.api_result, "");
    // The callback leaves the value on the heap in the transfer record, and the test has to free
    // it as nothing else here will.
    free(x.api_result);
}

TEST(CoreCallbacks, BodyBoundaryAt16MiB) {
    // Without a handle the status reads as 0, so chunks are collected.
    const size_t limit = 16u * 1024u * 1024u;
    std::vector<char> chunk(limit - 1, 'a');
    dbx_xfer x;
    memset(&x, 0, sizeof x);
    // The largest body kept is 16777215 bytes, one less than 16 MiB, which leaves room for the
    // zero byte checked below.
    EXPECT_EQ(dbx_write_cb(chunk.data(), 1, chunk.size(), &x), chunk.size());
    EXPECT_EQ(x.body_len, limit - 1);
    EXPECT_EQ(x.body[x.body_len], '\0');
    EXPECT_EQ(x.body_overflow, 0);
    char one = 'b';
    // Taking 0 of 1 byte is how a write callback makes libcurl stop. The overflow flag tells this
    // refusal apart from other failures, and the bytes already collected stay as they were.
    EXPECT_EQ(dbx_write_cb(&one, 1, 1, &x), 0u);
    EXPECT_EQ(x.body_overflow, 1);
    EXPECT_EQ(x.body_len, limit - 1);
    free(x.body);
}

// The first 5000 bytes fit the starting capacity of 8192. The second chunk brings the total to
// 10000, so the buffer doubles to 16384 and must keep what it already held.
TEST(CoreCallbacks, BodyGrowsFrom8KiB) {
    dbx_xfer x;
    memset(&x, 0, sizeof x);
    std::string part(5000, 'x');
    EXPECT_EQ(dbx_write_cb(part.data(), 1, part.size(), &x), part.size());
    EXPECT_EQ(x.body_cap, 8192u);
    EXPECT_EQ(dbx_write_cb(part.data(), 1, part.size(), &x), part.size());
    EXPECT_EQ(x.body_cap, 16384u);
    EXPECT_EQ(std::string(x.body, x.body_len), part + part);
    free(x.body);
}

// The search for secrets has to cover the whole text before it is shortened. If it came after the
// cut, only part of the token would remain, a search for the full token would miss it, and those
// characters would be shown.
TEST(CoreMessage, TokenCheckedBeforeCut) {
    dbx_ctx *ctx = dbx_new(nullptr, "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    std::string token(60, 'T');
    ASSERT_EQ(dbx_set_refresh(ctx, "key", token.c_str()), 0);
    dbx_resp resp;
    memset(&resp, 0, sizeof resp);
    // The token starts at byte 180: a 200-byte cut would keep its first 20
    // characters.
    std::string body = std::string(180, 'x') + token + "tail";
    dbx_resp_set_service_message(ctx, &resp, body.data(), body.size(), 200);
    EXPECT_STREQ(resp.message, "(秘密情報を含むため省略)");
    // Behind a zero byte the text is not shown, but it is still searched.
    std::string hidden = std::string("short") + '\0' + token;
    dbx_resp_set_service_message(ctx, &resp, hidden.data(), hidden.size(), 200);
    EXPECT_STREQ(resp.message, "(秘密情報を含むため省略)");
    std::string clean(300, 'y');
    dbx_resp_set_service_message(ctx, &resp, clean.data(), clean.size(), 200);
    EXPECT_EQ(std::string(resp.message), std::string(200, 'y'));
    dbx_resp_set_service_message(ctx, &resp, clean.data(), clean.size(), 255);
    // A limit of 255 must fit in full, so the message field needs at least 256 bytes with its
    // terminator.
    EXPECT_EQ(strlen(resp.message), 255u);
    dbx_free(ctx);
}

TEST(CoreSeams, SleepRecorderAndNotices) {
    {
        // While the recorder lives, dbx_sleep reports the seconds to it and does not wait. The
        // block ends its life before the calls at the bottom, which need to run without a hook.
        DbxSleepRecorder rec;
        std::vector<double> seen;
        rec.on_sleep = [&](double s) { seen.push_back(s * 10); };
        dbx_sleep(2);
        dbx_sleep(0.5);
        EXPECT_EQ(rec.waits(), (std::vector<double>{2, 0.5}));
        EXPECT_EQ(seen, (std::vector<double>{20, 5}));
    }
    {
        DbxNoticeRecorder notices;
        dbx_notice("one\n");
        EXPECT_EQ(notices.lines(), (std::vector<std::string>{"one\n"}));
    }
    // Without a hook a zero or negative wait returns at once.
    dbx_sleep(0);
    dbx_sleep(-3);
}

TEST(CoreSettings, OriginsDefaultAndTestOverride) {
    // Kept as a copy so that the default can be compared by value after the override has been set
    // and removed.
    std::string api = dbx_api_origin();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(api.rfind("https://", 0), 0u);
    EXPECT_EQ(std::string(dbx_content_origin()).rfind("https://", 0), 0u);
    EXPECT_EQ(std::string(dbx_auth_origin()).rfind("https://", 0), 0u);
    EXPECT_NE(dbx_default_app_key()[0], '\0');
    dbx_test_set_origins("https://127.0.0.1:1", "https://127.0.0.1:2", nullptr);
    EXPECT_STREQ(dbx_api_origin(), "https://127.0.0.1:1");
    EXPECT_STREQ(dbx_content_origin(), "https://127.0.0.1:2");
    // Nulls bring the defaults back. Without this, tests that run later in the same process would
    // see the loopback addresses.
    dbx_test_set_origins(nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(dbx_api_origin()), api);
}

// Sets (or, for nullptr, unsets) an environment variable. The pure tests
// start no thread, so nothing reads the environment meanwhile.
void set_env(const char *name, const char *value) {
    if (value)
        setenv(name, value, 1); // NOLINT(concurrency-mt-unsafe)
    else
        unsetenv(name); // NOLINT(concurrency-mt-unsafe)
}

// Settings count as given only when non-empty and https. With none given nothing is missing; once
// one is given, the others are listed by name and counted, as mixing real and test hosts would be
// wrong.
TEST(CoreSettings, OriginsAreGivenAllOrNone) {
    const char *names[] = {"WF_API_ORIGIN", "WF_CONTENT_ORIGIN", "WF_AUTH_ORIGIN",
                           "WF_NOTIFY_ORIGIN"};
    // The values of the four variables, nullptr for unset; what is missing.
    struct Case {
        const char *values[4];
        const char *missing;
    };
    const Case cases[] = {
        {{nullptr, nullptr, nullptr, nullptr}, ""},
        {{"https://127.0.0.1:1", "https://127.0.0.1:2", "https://127.0.0.1:3",
          "https://127.0.0.1:4"},
         ""},
        {{"https://127.0.0.1:1", nullptr, nullptr, nullptr},
         "WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN, WF_NOTIFY_ORIGIN"},
        {{"https://127.0.0.1:1", "https://127.0.0.1:2", "https://127.0.0.1:3", nullptr},
         "WF_NOTIFY_ORIGIN"},
        // Empty and non-https values are ignored: they are not given.
        {{"https://127.0.0.1:1", "", "http://127.0.0.1:3", "https://127.0.0.1:4"},
         "WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN"},
        {{nullptr, "http://127.0.0.1:2", "", nullptr}, ""},
    };
    for (const Case &c : cases) {
        int want = 0;
        // All four variables are written in every round, nulls included, so no value carries over
        // from the case before.
        for (int i = 0; i < 4; ++i)
            set_env(names[i], c.values[i]);
        // The expected count comes from the list itself: one per comma, plus one if it isn't
        // empty. Two commas make three names.
        for (const char *p = c.missing; *p; ++p)
            want += *p == ',' ? 1 : 0;
        want += c.missing[0] ? 1 : 0;
        // Starts as "x" so that an empty result proves the call wrote the terminator.
        char out[128] = "x";
        EXPECT_EQ(dbx_origin_settings_missing(out, sizeof out), want) << c.missing;
        EXPECT_STREQ(out, c.missing);
    }
    // Cut to fit, and a call with no room at all only counts.
    set_env(names[0], "https://127.0.0.1:1");
    char small[8];
    EXPECT_EQ(dbx_origin_settings_missing(small, sizeof small), 3);
    EXPECT_STREQ(small, "WF_CONT");
    EXPECT_EQ(dbx_origin_settings_missing(nullptr, 0), 3);
    // Clears the variables so that later tests in this process don't pick them up.
    for (const char *name : names)
        set_env(name, nullptr);
}

// An address that doesn't fit is refused with -1, never shortened, since a cut one could name a
// different endpoint. Here 9 bytes of origin and 601 of path make 610, more than the 512
// available.
TEST(CoreSettings, FormatUrlRefusesCutAddress) {
    char url[512];
    EXPECT_EQ(dbx_format_url(url, sizeof url, "https://h", "/2/files/list_folder"), 0);
    EXPECT_STREQ(url, "https://h/2/files/list_folder");
    std::string long_path = "/" + std::string(600, 'a');
    EXPECT_EQ(dbx_format_url(url, sizeof url, "https://h", long_path.c_str()), -1);
}

TEST(CoreCalls, MissingArgumentsGiveInternalBeforeSending) {
    dbx_ctx *ctx = dbx_new("tok", "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    dbx_resp resp;
    // The filler makes the pointers garbage, so a call that freed old contents before clearing the
    // record would fail here.
    memset(&resp, 0xAB, sizeof resp); // never initialised: the call clears it
    EXPECT_EQ(dbx_rpc(nullptr, "/2/x", nullptr, 0, &resp), DBX_ERR_INTERNAL);
    EXPECT_EQ(resp.body, nullptr);
    EXPECT_EQ(resp.status, 0);
    EXPECT_STREQ(resp.message, "");
    EXPECT_EQ(dbx_rpc(ctx, nullptr, nullptr, 0, &resp), DBX_ERR_INTERNAL);
    // Valid callbacks for the rows where something else is missing, so that each failure comes
    // from the one null under test.
    auto source = [](char *, size_t, void *) -> size_t { return 0; };
    auto sink = [](const char *, size_t n, void *) -> size_t { return n; };
    EXPECT_EQ(dbx_content_upload(ctx, "/2/files/upload", nullptr, source, nullptr, 0, nullptr,
                                 nullptr, &resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_content_upload(ctx, "/2/files/upload", "{}", nullptr, nullptr, 0, nullptr,
                                 nullptr, &resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_content_download(ctx, "/2/files/download", "{}", 0, nullptr, nullptr, nullptr,
                                   nullptr, &resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_content_download(ctx, "/2/files/download", nullptr, 0, sink, nullptr, nullptr,
                                   nullptr, &resp),
              DBX_ERR_INTERNAL);
    EXPECT_EQ(dbx_token_request(ctx, nullptr, &resp), DBX_ERR_INTERNAL);
    dbx_free(ctx);
}

// With neither an access token nor a refresh token there is nothing to sign in with. The status
// stays 0 because no answer was received, even with retry switched on.
TEST(CoreCalls, NoRefreshTokenGivesAuthWithoutRequest) {
    dbx_ctx *ctx = dbx_new(nullptr, "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    dbx_resp resp;
    EXPECT_EQ(dbx_refresh(ctx, &resp), DBX_ERR_AUTH);
    EXPECT_EQ(dbx_rpc(ctx, "/2/files/list_folder", nullptr, 1, &resp), DBX_ERR_AUTH);
    EXPECT_EQ(resp.status, 0);
    // A key without a refresh token is not enough either.
    ctx->app_key = strdup("key");
    EXPECT_EQ(dbx_ensure_token(ctx, &resp), DBX_ERR_AUTH);
    dbx_free(ctx);
}

TEST(CoreCalls, EnsureTokenKeepsGoodToken) {
    dbx_ctx *ctx = dbx_new("tok", "/ca.pem");
    ASSERT_NE(ctx, nullptr);
    dbx_resp resp;
    // No refresh token: the token is used until the service rejects it.
    ctx->expires_at = 1;
    EXPECT_EQ(dbx_ensure_token(ctx, &resp), DBX_OK);
    ASSERT_EQ(dbx_set_refresh(ctx, "key", "rt"), 0);
    // From here a refresh is possible, so the expiry counts: 0 means unknown and keeps the token,
    // and 600 seconds left is still enough to keep it.
    ctx->expires_at = 0;
    EXPECT_EQ(dbx_ensure_token(ctx, &resp), DBX_OK);
    ctx->expires_at = static_cast<int64_t>(time(nullptr)) + 600;
    EXPECT_EQ(dbx_ensure_token(ctx, &resp), DBX_OK);
    dbx_free(ctx);
}

} // namespace
