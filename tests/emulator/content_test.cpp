// Downloads, uploads and upload sessions of the emulator, and its content hash.
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <cjson/cJSON.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace wftest {
namespace {

// Shortens the two content calls used throughout. Both send the token of the fixture; up takes the
// route because uploads and upload sessions share it, while down always calls the download route.
class EmuContent : public EmulatorTest {
protected:
    HttpAnswer up(const std::string &route, const std::string &arg, const std::string &body,
                  const std::vector<std::string> &h = {}) {
        return content_call(content(), route, ca(), m_tokens.access_token, arg, body, h);
    }
    HttpAnswer down(const std::string &arg, const std::vector<std::string> &h = {}) {
        std::vector<std::string> hh = h;
        // Any header starting with Content-Type counts as the caller's own choice, including the
        // forms "Content-Type:" and "Content-Type;". Only when there is none is the default added,
        // so that the header is not given twice.
        bool ct = false;
        for (const auto &x : hh)
            ct = ct || x.rfind("Content-Type", 0) == 0;
        if (!ct)
            hh.push_back("Content-Type:"); // none, as one SDK sends it
        return content_call(content(), "/2/files/download", ca(), m_tokens.access_token, arg, "",
                            hh);
    }
};

// The sizes sit around the 4 MiB block: nothing, short input, exactly one block (4194304 bytes),
// one byte more, and exactly two blocks. The empty input gives the plain SHA-256 of no data.
TEST(EmuHash, ContentHashVectors) {
    struct Case {
        std::string bytes, hash;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a", "bf5d3affb73efd2ec6c36ad3112dd933efed63c4e1cbffcfa88e2759c144f2d8"},
        {"hello world", "bc62d4b80d9e36da29c16c5d4d9f11731f36052c72401a76c23c0fb5a9b74423"},
        {std::string(4194304, '\0'),
         "c7e946d101855255d919ef0c70718633adf77d3dfb3adeeecf5d0cb4e951be58"},
        {std::string(4194305, '\0'),
         "14a4d47f23a30177885d9820122f17d2d3a55fe63f7f5c27b95f689e0b2accd6"},
        {std::string(8388608, '\0'),
         "03ae066c707c588592d9e27aa2444ca98423e0999024f1ceaa11a153790b37de"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wfemu::content_hash(c.bytes), c.hash) << c.bytes.size();
    // The challenge is the SHA-256 of the verifier in the URL form of base64 without padding, so
    // 32 bytes become 43 characters.
    EXPECT_EQ(wfemu::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Month and day count from 1: a zero month or day is refused like any other time that does not
// match the format, and the bounds of each field are accepted.
TEST_F(EmuContent, ClientModifiedOutOfRangeIsRefused) {
    // One field is wrong in each value. Besides numbers out of range there is a hex digit in the
    // month and a space where the T belongs, which a lenient number parser could let through.
    for (const char *t : {"2024-00-10T10:00:00Z", "2024-03-00T10:00:00Z", "2024-13-01T10:00:00Z",
                          "2024-03-32T10:00:00Z", "2024-03-01T24:00:00Z", "2024-03-01T10:60:00Z",
                          "2024-03-01T10:00:61Z", "2024-0a-01T10:00:00Z", "2024-03-01 10:00:00Z"}) {
        HttpAnswer a =
            up("/2/files/upload",
               std::string("{\"path\": \"/t.txt\", \"client_modified\": \"") + t + "\"}", "x");
        EXPECT_EQ(a.status, 400) << t;
        EXPECT_NE(a.body.find("does not match format"), std::string::npos) << t << a.body;
    }
    // The lowest and highest month, day, hour, minute and second must pass and come back
    // unchanged. The time also serves as the file name, so the two uploads do not collide.
    for (const char *t : {"2024-01-01T00:00:00Z", "2024-12-31T23:59:59Z"}) {
        HttpAnswer a =
            up("/2/files/upload",
               std::string("{\"path\": \"/") + t + "\", \"client_modified\": \"" + t + "\"}", "x");
        ASSERT_EQ(a.status, 200) << t << a.body;
        EXPECT_EQ(jfield(a.body, "client_modified"), t);
    }
}

TEST_F(EmuContent, UploadThenDownloadWithResultHeader) {
    HttpAnswer a = up("/2/files/upload",
                      "{\"path\": \"/Homework/math/Matrices.txt\", \"mode\": "
                      "\"add\", \"client_modified\": \"2024-03-01T10:00:00Z\"}",
                      "hello world");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    // The upload route can return only a file, so its metadata carries no type tag.
    EXPECT_EQ(a.body.find("\".tag\""), std::string::npos);
    EXPECT_EQ(jfield(a.body, "content_hash"),
              "bc62d4b80d9e36da29c16c5d4d9f11731f36052c72401a76c23c0fb5a9b74423");
    EXPECT_EQ(jfield(a.body, "client_modified"), "2024-03-01T10:00:00Z");
    EXPECT_EQ(jfield(a.body, "size"), "11");
    std::string rev = jfield(a.body, "rev");
    EXPECT_GE(rev.size(), 9u);

    // Three ways a client may send the header: for curl, a trailing colon removes it, a semicolon
    // sends it with an empty value, and the last gives a real type. The download has to accept all
    // three.
    for (const char *ct :
         {"Content-Type:", "Content-Type;", "Content-Type: application/octet-stream"}) {
        // The path is written in different case from the upload, so the lookup must ignore case.
        HttpAnswer d = down("{\"path\": \"/homework/MATH/matrices.txt\"}", {ct});
        ASSERT_EQ(d.status, 200) << ct << d.body;
        EXPECT_EQ(d.body, "hello world");
        EXPECT_EQ(d.header("Content-Type"), "application/octet-stream");
        // The ETag is the weak form of the revision, which lets the conditional request further
        // down be built from rev alone.
        EXPECT_EQ(d.header("ETag"), "W/\"" + rev + "\"");
        // The body is the file itself, so the metadata travels in this header.
        EXPECT_EQ(jfield(d.header("Dropbox-API-Result"), "rev"), rev);
    }
    HttpAnswer d =
        down("{\"path\": \"/homework/math/matrices.txt\"}", {"If-None-Match: W/\"" + rev + "\""});
    EXPECT_EQ(d.status, 304);
    // A second upload of the same bytes is no conflict and writes nothing.
    a = up("/2/files/upload", "{\"path\": \"/Homework/math/Matrices.txt\"}", "hello world");
    EXPECT_EQ(a.status, 200);
    // An unchanged revision is the proof that the second upload stored nothing new.
    EXPECT_EQ(jfield(a.body, "rev"), rev);
}

TEST_F(EmuContent, ResultHeaderIsAsciiAndArgumentsDecodeBothWays) {
    // The argument as escaped ASCII (with a surrogate pair) and as raw UTF-8.
    HttpAnswer a = up("/2/files/upload", "{\"path\": \"/caf\\u00e9 \\ud83d\\ude00.txt\"}", "x");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(jfield(a.body, "name"), "caf\xc3\xa9 \xf0\x9f\x98\x80.txt");
    // Asks with a capital É (C3 89) for a name stored with é (C3 A9), so ignoring case has to work
    // beyond ASCII.
    HttpAnswer d = down("{\"path\": \"/CAF\xc3\x89 \xf0\x9f\x98\x80.txt\"}");
    ASSERT_EQ(d.status, 200) << d.body;
    std::string r = d.header("Dropbox-API-Result");
    // The loop variable is unsigned on purpose: with a signed char, bytes from 0x80 up would be
    // negative and pass the comparison.
    for (unsigned char ch : r)
        EXPECT_LT(ch, 0x7f);
    EXPECT_NE(r.find("caf\\u00e9 \\ud83d\\ude00.txt"), std::string::npos) << r;
    // The byte FF cannot occur in UTF-8, so the argument cannot be decoded. The answer is a plain
    // text 400, not a JSON error.
    d = down("{\"path\": \"/caf\xff\"}");
    EXPECT_EQ(d.status, 400);
    EXPECT_EQ(d.body, "Error in call to API function \"files/download\": HTTP header "
                      "\"Dropbox-API-Arg\": could not decode input as JSON");
    // The arg URL parameter works instead of the header.
    HttpCall hc;
    // The same argument, percent-encoded in the URL as raw UTF-8 and without the argument header.
    hc.url = content() +
             "/2/files/download?arg=%7B%22path%22%3A%22%2Fcaf%C3%A9%20%F0%9F%98%80.txt%22%7D";
    hc.ca_path = ca();
    hc.headers = {"Authorization: Bearer " + m_tokens.access_token, "Content-Type:"};
    EXPECT_EQ(perform(hc).body, "x");
}

TEST_F(EmuContent, UploadChecks) {
    m_emu->put_file("/a.txt", "one");
    m_emu->put_folder("/dir");
    // An empty ct leaves the content type to the helper. The 409 cases are errors of the route and
    // carry a JSON summary; the 400 cases are malformed calls, answered in plain text, so their
    // summary stays empty and is not compared.
    struct Case {
        std::string arg, body, ct;
        long status;
        std::string summary;
    } cases[] = {
        {"{\"path\": \"/a.txt\"}", "two", "", 409, "path/conflict/file/"},
        {"{\"path\": \"/dir\"}", "two", "", 409, "path/conflict/folder/"},
        {"{\"path\": \"/a.txt/b\"}", "two", "", 409, "path/conflict/file_ancestor/"},
        {"{\"path\": \"/x/\"}", "two", "", 409, "path/malformed_path/"},
        {"{\"path\": \"/Thumbs.db\"}", "two", "", 409, "path/disallowed_name/"},
        {"{\"path\": \"/h.txt\", \"content_hash\": \"00\"}", "two", "", 409,
         "content_hash_mismatch/"},
        {"{\"path\": \"/a.txt\", \"mode\": {\".tag\": \"update\", \"update\": \"0123456789\"}}",
         "two", "", 409, "path/conflict/file/"},
        {"{\"path\": \"/a.txt\", \"mode\": \"update\"}", "two", "", 400, ""},
        {"{\"path\": \"a.mp4\"}", "two", "", 400, ""},
        {"{\"path\": \"/b.txt\"}", "two", "Content-Type: application/json; charset=UTF-8", 400, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> h;
        if (!c.ct.empty())
            h.push_back(c.ct);
        HttpAnswer a = up("/2/files/upload", c.arg, c.body, h);
        EXPECT_EQ(a.status, c.status) << c.arg << " " << a.body;
        if (c.status == 409) {
            EXPECT_EQ(summary_of(a.body), c.summary) << a.body;
        }
    }
    // These two repeat 400 cases from the table to fix the full wording of the message.
    HttpAnswer a = up("/2/files/upload", "{\"path\": \"/b.txt\"}", "two",
                      {"Content-Type: application/json; charset=UTF-8"});
    EXPECT_EQ(a.body, "Error in call to API function \"files/upload\": Bad HTTP \"Content-Type\" "
                      "header: \"application/json; charset=UTF-8\".  Expecting one of "
                      "\"application/octet-stream\", \"text/plain; charset=dropbox-cors-hack\".");
    a = up("/2/files/upload", "{\"path\": \"a.mp4\"}", "x");
    EXPECT_EQ(a.body, "Error in call to API function \"files/upload\": HTTP header "
                      "\"Dropbox-API-Arg\": path: 'a.mp4' did not match pattern "
                      "'(/(.|[\\r\\n])*)|(ns:[0-9]+(/.*)?)|(id:.*)'");
    a = up("/2/files/upload", "{\"path\": \"/a.txt\"}", "two");
    EXPECT_NE(a.body.find("\"reason\": {\".tag\": \"conflict\""), std::string::npos) << a.body;
    // autorename, overwrite, update with the right rev
    a = up("/2/files/upload", "{\"path\": \"/a.txt\", \"autorename\": true}", "two");
    // The number goes before the extension, and the existing file stays as it is.
    EXPECT_EQ(jfield(a.body, "name"), "a (1).txt");
    a = up("/2/files/upload", "{\"path\": \"/A.TXT\", \"mode\": \"overwrite\"}", "three");
    // Overwriting through a path in other case keeps the name as first stored.
    EXPECT_EQ(jfield(a.body, "path_display"), "/a.txt");
    // The revision left by the overwrite is the current one, so the update that names it succeeds,
    // unlike the made-up revision in the table.
    std::string rev = jfield(a.body, "rev");
    a = up("/2/files/upload",
           "{\"path\": \"/a.txt\", \"mode\": {\".tag\": \"update\", \"update\": \"" + rev + "\"}}",
           "four");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(m_emu->read_file("/a.txt").value_or(""), "four");
    // Chunked request bodies are taken like sized ones.
    HttpCall hc;
    hc.url = content() + "/2/files/upload";
    hc.ca_path = ca();
    hc.chunked = true;
    hc.body = std::string(70000, 'c');
    // The argument header is in lower case here, as header names do not depend on case. It must
    // stay last in the list, because the next call replaces it through back().
    hc.headers = {"Authorization: Bearer " + m_tokens.access_token,
                  "Content-Type: application/octet-stream",
                  "dropbox-api-arg: {\"path\": \"/chunked.bin\"}"};
    a = perform(hc);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(m_emu->read_file("/chunked.bin").value_or("").size(), 70000u);
    // A big body announced with Expect: 100-continue is taken without waiting for curl's timeout.
    hc.chunked = false;
    hc.expect_continue = true;
    hc.body = std::string(3 << 20, 'e');
    hc.headers.back() = "Dropbox-API-Arg: {\"path\": \"/expect.bin\"}";
    auto t0 = std::chrono::steady_clock::now();
    a = perform(hc);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5000));
    EXPECT_EQ(m_emu->read_file("/expect.bin").value_or("").size(), 3u << 20);
}

TEST_F(EmuContent, InsufficientSpace) {
    wfemu::SpaceAllocation s;
    // Ten bytes of space against an upload of eleven: one byte too many is enough for the refusal.
    s.allocated = 10;
    m_emu->set_allocation(s);
    HttpAnswer a = up("/2/files/upload", "{\"path\": \"/big\"}", std::string(11, 'b'));
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(summary_of(a.body), "path/insufficient_space/");
}

TEST_F(EmuContent, RangesAnswer206Or416) {
    std::string data;
    // The letters repeat every 26 bytes, so a slice taken from a slightly wrong offset does not
    // match. At offset 100, for example, the letter is w, as 100 % 26 is 22.
    for (int i = 0; i < 1000; ++i)
        data += static_cast<char>('a' + i % 26);
    m_emu->put_file("/r.bin", data);
    // An end beyond the file is cut to the last byte, so 990-5000 gives 990-999. A negative range
    // counts from the end, so -5 starts at 995. A start equal to the size has nothing to send and
    // gives 416 with only the total. A range over the whole file still answers 206.
    struct Case {
        std::string range;
        long status;
        std::string content_range;
        size_t from, len;
    } cases[] = {
        {"bytes=100-", 206, "bytes 100-999/1000", 100, 900},
        {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
    };
    for (const auto &c : cases) {
        HttpAnswer d = down("{\"path\": \"/r.bin\"}", {"Range: " + c.range});
        EXPECT_EQ(d.status, c.status) << c.range;
        EXPECT_EQ(d.header("Content-Range"), c.content_range) << c.range;
        if (c.status == 206) {
            EXPECT_EQ(d.body, data.substr(c.from, c.len));
            // The metadata describes the whole file, whatever part was requested.
            EXPECT_EQ(jfield(d.header("Dropbox-API-Result"), "size"), "1000");
        }
    }
}

TEST_F(EmuContent, ZeroFileReportsHugeSizeAndServesItsTail) {
    // 2147483653 bytes, more than a signed 32-bit number can hold, so a size or offset kept in
    // such a type would show up here.
    const uint64_t size = (2ull << 30) + 5; // just above 2 GiB
    auto m = m_emu->put_zero_file("/huge.iso", size);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size, size);
    // Starts three bytes before the end, so a file of this size can be tested with a transfer of
    // three bytes.
    HttpAnswer d =
        down("{\"path\": \"/huge.iso\"}", {"Range: bytes=" + std::to_string(size - 3) + "-"});
    EXPECT_EQ(d.status, 206);
    EXPECT_EQ(d.body, std::string(3, '\0'));
    EXPECT_EQ(jfield(d.header("Dropbox-API-Result"), "content_hash"), m->content_hash);
    // The hash of the zeros is the real one (checked on a small zero file).
    auto small = m_emu->put_zero_file("/z", 4194305);
    // The same value as in the vectors above for 4194305 zero bytes, where the hash was computed
    // from real data.
    EXPECT_EQ(small->content_hash,
              "14a4d47f23a30177885d9820122f17d2d3a55fe63f7f5c27b95f689e0b2accd6");
}

TEST_F(EmuContent, UploadSessionWithOffsets) {
    HttpAnswer a = up("/2/files/upload_session/start", "{\"close\": false}", "0123");
    ASSERT_EQ(a.status, 200) << a.body;
    std::string sid = jfield(a.body, "session_id");
    EXPECT_EQ(sid.rfind("pid_upload_session:", 0), 0u);
    // Builds the cursor for a given offset, which must equal the number of bytes the session
    // already holds.
    auto cursor = [&](int off) {
        return "{\"session_id\": \"" + sid + "\", \"offset\": " + std::to_string(off) + "}";
    };
    // The start call stored "0123", so the next piece begins at 4 and brings the session to 8.
    a = up("/2/files/upload_session/append_v2", "{\"cursor\": " + cursor(4) + "}", "4567");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "null");
    // A repeated append (as after a lost answer) learns the right offset.
    a = up("/2/files/upload_session/append_v2", "{\"cursor\": " + cursor(4) + "}", "4567");
    EXPECT_EQ(a.status, 409);
    EXPECT_NE(a.body.find("{\".tag\": \"incorrect_offset\", \"correct_offset\": 8}"),
              std::string::npos)
        << a.body;
    a = up("/2/files/upload_session/append_v2",
           "{\"cursor\": {\"session_id\": \"" + sid + "\", \"offset\": \"8\"}}", "");
    // The offset would be right as a number; as a string it is an error of form, hence 400 and not
    // 409.
    EXPECT_EQ(a.status, 400) << a.body;
    std::string commit = "\"commit\": {\"path\": \"/s/file.bin\", \"mode\": \"add\"}";
    // The session holds 8 bytes, so 6 is refused. The finish route wraps the error in
    // lookup_failed but still names the correct offset, and the session remains usable for the
    // next call.
    a = up("/2/files/upload_session/finish", "{\"cursor\": " + cursor(6) + ", " + commit + "}", "");
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(summary_of(a.body), "lookup_failed/incorrect_offset/");
    EXPECT_NE(a.body.find("\"correct_offset\": 8"), std::string::npos);
    // The finish call may bring the last bytes itself; "89" completes the ten bytes checked below.
    a = up("/2/files/upload_session/finish", "{\"cursor\": " + cursor(8) + ", " + commit + "}",
           "89");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(m_emu->read_file("/s/file.bin").value_or(""), "0123456789");
    a = up("/2/files/upload_session/finish", "{\"cursor\": " + cursor(10) + ", " + commit + "}",
           "");
    // A successful finish uses up the session, so the same id is unknown afterwards.
    EXPECT_EQ(summary_of(a.body), "lookup_failed/not_found/");
    // Empty finish still needs the upload content type.
    HttpAnswer b = up("/2/files/upload_session/finish",
                      "{\"cursor\": " + cursor(0) + ", " + commit + "}", "", {"Content-Type:"});
    // The session no longer exists, yet the answer is 400 and not the 409 for an unknown id: the
    // content type is checked before the session is looked up.
    EXPECT_EQ(b.status, 400);
}

// The block scheme computed independently of the emulator: SHA-256 over the
// SHA-256 of each 4 MiB block.
std::string reference_hash(const std::string &bytes) {
    const size_t block = 4u << 20;
    std::string digests;
    // Empty input skips the loop, and the final hash is then taken over no digests at all. One
    // byte more than 4 MiB makes two digests, 64 bytes in total, for the final hash.
    for (size_t off = 0; off < bytes.size(); off += block) {
        unsigned char d[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char *>(bytes.data()) + off,
               std::min(block, bytes.size() - off), d);
        digests.append(reinterpret_cast<const char *>(d), sizeof d);
    }
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(digests.data()), digests.size(), d);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Writes the high half of each byte first, so 0xe3 becomes "e3".
    for (unsigned char c : d) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Session pieces that do not fall on block boundaries still give the hash of
// the whole file, in the answer and in the stored item.
TEST_F(EmuContent, UnevenSessionPiecesHashLikeTheWholeFile) {
    const size_t mib = 1u << 20;
    // The sizes are chosen so that pieces end within a block, on its edge and one byte off, and
    // some are empty. In the first plan the pieces end at 3, 8, 14 and 15 MiB: the second
    // completes two blocks at once, and the last block stays at 3 MiB. A flag missing from zero
    // counts as false.
    struct Plan {
        std::vector<size_t> pieces; // start, appends..., finish
        std::vector<bool> zero;     // pieces of zero bytes (a session of zeros keeps a count)
    } plans[] = {
        {{3 * mib, 5 * mib, 6 * mib, 1 * mib}, {}},
        {{4 * mib, 4 * mib, 0, 5}, {}},
        {{0, 16 * mib + 5, 3}, {}},
        {{1, 4 * mib - 1, 4 * mib + 1, 0}, {}},
        {{4 * mib, 4 * mib + 7, 3}, {true, true, true}},
        {{3 * mib, 2 * mib, 5 * mib, 0}, {true, true, false, true}},
        {{0, 16 * mib, 0}, {true, true, true}},
    };
    int n = 0;
    for (const Plan &plan : plans) {
        std::string all;
        std::vector<std::string> pieces;
        for (size_t len : plan.pieces) {
            std::string piece(len, '\0');
            // The current piece has not been added yet, so pieces.size() is its index.
            const bool zero = pieces.size() < plan.zero.size() && plan.zero[pieces.size()];
            // The value depends on the position in the whole file, so a piece stored in the wrong
            // place is likely to change the content. The final | 1 makes each byte odd and
            // therefore never zero, which keeps these pieces distinct from the zero ones.
            for (size_t i = 0; i < len && !zero; ++i)
                piece[i] = static_cast<char>((all.size() + i) * 2654435761u >> 13 | 1);
            all += piece;
            pieces.push_back(piece);
        }
        HttpAnswer a = up("/2/files/upload_session/start", "{\"close\": false}", pieces.front());
        ASSERT_EQ(a.status, 200) << a.body;
        const std::string sid = jfield(a.body, "session_id");
        size_t offset = pieces.front().size();
        // Captures offset by reference, so each call gives the position reached by then.
        auto cursor = [&] {
            return "{\"session_id\": \"" + sid + "\", \"offset\": " + std::to_string(offset) + "}";
        };
        // Sends only the middle pieces: the first went with start and the last goes with finish.
        for (size_t i = 1; i + 1 < pieces.size(); ++i) {
            a = up("/2/files/upload_session/append_v2", "{\"cursor\": " + cursor() + "}",
                   pieces[i]);
            ASSERT_EQ(a.status, 200) << a.body;
            offset += pieces[i].size();
        }
        const std::string path = "/uneven/" + std::to_string(++n) + ".bin";
        a = up("/2/files/upload_session/finish",
               "{\"cursor\": " + cursor() + ", \"commit\": {\"path\": \"" + path + "\"}}",
               pieces.back());
        ASSERT_EQ(a.status, 200) << a.body;
        const std::string expected = reference_hash(all);
        EXPECT_EQ(jfield(a.body, "content_hash"), expected) << path;
        auto meta = m_emu->metadata(path);
        ASSERT_TRUE(meta.has_value()) << path;
        // The stored item is checked as well as the answer, since the two could be filled from
        // different places.
        EXPECT_EQ(meta->content_hash, expected) << path;
        // Compares inside EXPECT_TRUE so that a failure does not print megabytes of content.
        EXPECT_TRUE(m_emu->read_file(path).value_or("") == all) << path;
    }
}

TEST_F(EmuContent, ClosedSessionsAndBatchFinish) {
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        HttpAnswer a = up("/2/files/upload_session/start", "{}", "ab");
        ids.push_back(jfield(a.body, "session_id"));
        // An append without data can still close the session. The offset 2 matches the "ab" sent
        // at the start.
        a = up("/2/files/upload_session/append_v2",
               "{\"cursor\": {\"session_id\": \"" + ids.back() +
                   "\", \"offset\": 2}, \"close\": true}",
               "");
        EXPECT_EQ(a.status, 200) << a.body;
    }
    HttpAnswer a = up("/2/files/upload_session/append_v2",
                      "{\"cursor\": {\"session_id\": \"" + ids[0] + "\", \"offset\": 2}}", "x");
    // The offset is right, so the refusal comes from the closed state alone.
    EXPECT_EQ(summary_of(a.body), "closed/");
    // Occupies the second target with other content, so that one entry of the batch succeeds and
    // the other fails.
    m_emu->put_file("/b1", "other");
    std::string body = "{\"entries\": [";
    for (int i = 0; i < 2; ++i)
        body += std::string(i ? ", " : "") + "{\"cursor\": {\"session_id\": \"" + ids[i] +
                "\", \"offset\": 2}, \"commit\": {\"path\": \"/b" + std::to_string(i) + "\"}}";
    body += "]}";
    // Goes to the API listener as a plain JSON call, since the bytes are already in the sessions.
    a = rpc(api(), "/2/files/upload_session/finish_batch_v2", ca(), m_tokens.access_token, body);
    // The call as a whole succeeds although one entry fails; a client has to look at the result of
    // each entry, given in the order of the request.
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body.rfind("{\"entries\": [{\".tag\": \"success\", \"name\": \"b0\"", 0), 0u)
        << a.body;
    EXPECT_NE(a.body.find("{\".tag\": \"failure\", \"failure\": {\".tag\": \"path\", \"path\": "
                          "{\".tag\": \"conflict\""),
              std::string::npos)
        << a.body;
}

TEST_F(EmuContent, DownloadErrorsAndParallelRanges) {
    m_emu->put_folder("/f");
    HttpAnswer d = down("{\"path\": \"/f\"}");
    EXPECT_EQ(d.status, 409);
    EXPECT_EQ(summary_of(d.body), "path/not_file/");
    // The result header belongs to successful downloads; an error is described in the body
    // instead.
    EXPECT_FALSE(d.has_header("Dropbox-API-Result"));
    d = down("{\"path\": \"/missing\"}");
    EXPECT_EQ(summary_of(d.body), "path/not_found/");
    std::string data(3 << 20, 'q');
    // Marks every 4096th byte with a running number, which wraps after 256 marks, or 1 MiB.
    // Neighbouring slices of 512 KiB therefore differ, and swapping them would be noticed.
    for (size_t i = 0; i < data.size(); i += 4096)
        data[i] = static_cast<char>(i / 4096);
    m_emu->put_file("/p.bin", data);
    std::vector<std::thread> ts;
    // Sized before the threads start, so that each writes to its own element without a lock and
    // the vector never moves.
    std::vector<std::string> got(6);
    for (int i = 0; i < 6; ++i)
        ts.emplace_back([&, i] {
            // The end of a range is inclusive, hence the minus one: slice 1 runs from 524288 to
            // 1048575. The size divides evenly by six, so no bytes are left over.
            size_t from = i * (data.size() / 6), to = from + data.size() / 6 - 1;
            got[i] = down("{\"path\": \"/p.bin\"}",
                          {"Range: bytes=" + std::to_string(from) + "-" + std::to_string(to)})
                         .body;
        });
    // All threads must have ended before their results are read.
    for (auto &t : ts)
        t.join();
    std::string joined;
    for (const auto &g : got)
        joined += g;
    EXPECT_TRUE(joined == data);
}

TEST_F(EmuContent, SpeaksOnlyHttp11AndAnswersForLocalhostNames) {
    m_emu->put_file("/t", "t");
    HttpCall hc;
    hc.url = api() + "/2/users/get_space_usage";
    hc.ca_path = ca();
    // Asks curl for HTTP/2; the server has to settle on 1.1 and still answer normally.
    hc.want_h2 = true;
    hc.headers = {"Authorization: Bearer " + m_tokens.access_token, "Content-Type:"};
    HttpAnswer a = perform(hc);
    EXPECT_EQ(a.status, 200) << curl_easy_strerror(a.code);
    EXPECT_EQ(a.http_version, "1.1");
    hc.url = "https://localhost:" + std::to_string(m_emu->port(wfemu::Listener::api)) +
             "/2/users/get_space_usage";
    // Maps the name to loopback inside curl, so the test does not depend on the machine's name
    // lookup.
    hc.resolve = {"localhost:" + std::to_string(m_emu->port(wfemu::Listener::api)) + ":127.0.0.1"};
    EXPECT_EQ(perform(hc).status, 200);
    hc.url = "https://other.example:" + std::to_string(m_emu->port(wfemu::Listener::api)) + "/";
    hc.resolve = {"other.example:" + std::to_string(m_emu->port(wfemu::Listener::api)) +
                  ":127.0.0.1"};
    // The certificate does not cover this name, so the connection fails before any HTTP answer and
    // the check has to look at curl's code. It also shows that the client really verifies the name
    // in the calls above.
    EXPECT_EQ(perform(hc).code, CURLE_PEER_FAILED_VERIFICATION);
}

// Starts its own emulator because the extra name has to be in the options before the certificate
// is used.
TEST(EmuTls, ExtraDnsNamesAreInTheCertificate) {
    wfemu::Options o;
    o.extra_dns_names = {"emu.test"};
    auto emu = start_emulator(o);
    ASSERT_TRUE(emu);
    std::string port = std::to_string(emu->port(wfemu::Listener::auth));
    HttpCall hc;
    hc.method = "GET";
    hc.url = "https://emu.test:" + port + "/oauth2/authorize?client_id=x";
    hc.resolve = {"emu.test:" + port + ":127.0.0.1"};
    hc.ca_path = emu->ca_path();
    HttpAnswer a = perform(hc);
    EXPECT_EQ(a.code, CURLE_OK) << curl_easy_strerror(a.code);
    // The authorize call is incomplete, so 400 is expected. It proves that the request got through
    // TLS to the route, which is what this test is about.
    EXPECT_EQ(a.status, 400);
}

} // namespace
} // namespace wftest
