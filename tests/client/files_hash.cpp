// The content hash against the published vectors and against itself under
// every way of cutting the stream.
#include "client/dbx_hash.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Cuts are absolute offsets into data, not lengths: {3, 10} over 12 bytes gives pieces of 3, 7 and
// 2. They must not decrease or pass data.size(), because cut - at is unsigned and would wrap. A
// repeated offset yields a zero-length update. The checks are EXPECT because gtest's ASSERT macros
// need a function returning void.
std::string hash_pieces(const std::string &data, const std::vector<size_t> &cuts) {
    dbx_hasher *h = dbx_hasher_new();
    EXPECT_NE(h, nullptr);
    size_t at = 0;
    for (size_t cut : cuts) {
        dbx_hasher_update(h, data.data() + at, static_cast<uint32_t>(cut - at));
        at = cut;
    }
    // Runs even when the last cut is already at the end, so a hash with no cuts is one single
    // update and {data.size()} adds an empty one.
    dbx_hasher_update(h, data.data() + at, static_cast<uint32_t>(data.size() - at));
    char out[DBX_HASH_HEX_SIZE];
    EXPECT_EQ(dbx_hasher_final(h, out), 0);
    dbx_hasher_free(h);
    // Takes exactly 64 characters without relying on the terminator. A missing NUL lengthens the
    // string instead, so the comparison in the calling test fails visibly.
    return std::string(out, 64) + (out[64] == '\0' ? "" : "<no NUL>");
}

std::string hash_of(const std::string &data) {
    return hash_pieces(data, {});
}

// Turns each pair of digits into one byte, so "c3" becomes 0xc3. A trailing odd digit is dropped
// without notice, which is why a caller with long literals checks the resulting size.
std::string unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Goes straight to OpenSSL and not through dbx_hasher, which lets the tests build the expected
// content hash from its parts independently of the code they check.
std::string plain_sha256_hex(const std::string &data) {
    unsigned char d[32];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; i++) {
        // High half first: a byte 0xa7 gives index 10, 'a', then index 7, '7'.
        out.push_back(hex[d[i] >> 4]);
        out.push_back(hex[d[i] & 15]);
    }
    return out;
}

// The block length of the content hash. Each stretch of this many bytes, and the shorter rest, is
// digested on its own; the hash is the SHA-256 of those digests joined in order.
constexpr size_t MiB4 = 4194304;

struct Vector {
    const char *label;
    // A std::string, not a C string, because the block vectors consist of NUL bytes and need an
    // explicit length.
    std::string data;
    const char *expected;
};

// The sizes sit on both sides of a block end: exactly one block, one byte more, and exactly two
// blocks.
TEST(ContentHash, PublishedVectors) {
    const std::vector<Vector> vectors = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358"},
        {"a", "a", "bf5d3affb73efd2ec6c36ad3112dd933efed63c4e1cbffcfa88e2759c144f2d8"},
        {"hello world", "hello world",
         "bc62d4b80d9e36da29c16c5d4d9f11731f36052c72401a76c23c0fb5a9b74423"},
        {"one full block of zeros", std::string(MiB4, '\0'),
         "c7e946d101855255d919ef0c70718633adf77d3dfb3adeeecf5d0cb4e951be58"},
        {"one block and one byte", std::string(MiB4 + 1, '\0'),
         "14a4d47f23a30177885d9820122f17d2d3a55fe63f7f5c27b95f689e0b2accd6"},
        {"two full blocks", std::string(2 * MiB4, '\0'),
         "03ae066c707c588592d9e27aa2444ca98423e0999024f1ceaa11a153790b37de"},
    };
    for (const Vector &v : vectors)
        EXPECT_EQ(hash_of(v.data), v.expected) << v.label;
}

// The reference image is not available offline; the last step of its hash is:
// SHA-256 over its three block digests gives the published content hash.
TEST(ContentHash, ReferenceImageFinalStep) {
    const std::string digests =
        unhex("2a846fa617c3361fc117e1c5c1e1838c336b6a5cef982c1a2d9bdf68f2f1992a"
              "c68469027410ea393eba6551b9fa1e26db775f00eae70a0c3c129a0011a39cf9"
              "7376192de020925ce6c5ef5a8a0405e931b0a9a8c75517aacd9ca24a8a56818b");
    // Three digests of 32 bytes make 96. This catches a lost digit in the literals before it shows
    // up as a puzzling hash mismatch.
    ASSERT_EQ(digests.size(), 96u);
    EXPECT_EQ(plain_sha256_hex(digests),
              "485291fa0ee50c016982abbfa943957bcd231aae0492ccbaa22c58e3997b35e0");
}

// A stream ending exactly on a block end must not gain a digest for an empty second block. The
// final step then covers 32 bytes for one block and 64 once "z" opens another. The digests go in
// as raw bytes, hence the unhex around the hex form.
TEST(ContentHash, OneBlockIsHashOfItsDigestOnly) {
    std::string data(MiB4, '\x5a');
    EXPECT_EQ(hash_of(data), plain_sha256_hex(unhex(plain_sha256_hex(data))));
    std::string more = data + "z";
    EXPECT_EQ(hash_of(more),
              plain_sha256_hex(unhex(plain_sha256_hex(data)) + unhex(plain_sha256_hex("z"))));
}

TEST(ContentHash, CuttingTheStreamChangesNothing) {
    // Two full blocks and a partial third, so the cuts below can fall before, on and after two
    // block ends.
    std::string data(2 * MiB4 + 12345, '\0');
    // Varied content makes lost, repeated or swapped bytes change the hash, which a constant fill
    // could hide.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string whole = hash_of(data);
    struct Cut {
        const char *label;
        std::vector<size_t> cuts;
    };
    // In the first case the middle piece is 10 bytes long: 7 finish block one and 3 start block
    // two, so one update has to be split. The empty pieces fall at the start, inside a block, on a
    // block end and at the end of the stream.
    const std::vector<Cut> cuts = {
        {"straddling the first boundary", {MiB4 - 7, MiB4 + 3}},
        {"exactly at the boundaries", {MiB4, 2 * MiB4}},
        {"empty pieces everywhere", {0, 0, 10, 10, MiB4, MiB4, 2 * MiB4 + 12345}},
        {"odd pieces", {1, 3, 65537, MiB4 - 1, MiB4 + 1, 2 * MiB4 - 1}},
    };
    for (const Cut &c : cuts)
        EXPECT_EQ(hash_pieces(data, c.cuts), whole) << c.label;
}

TEST(ContentHash, OneByteAtATimeAcrossTheBoundary) {
    std::string data(MiB4 + 100, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 31);
    dbx_hasher *h = dbx_hasher_new();
    ASSERT_NE(h, nullptr);
    // The loop variable is a copy that the next round replaces, so the hasher has to be done with
    // the byte when update returns.
    for (char c : data)
        dbx_hasher_update(h, &c, 1);
    char out[DBX_HASH_HEX_SIZE];
    EXPECT_EQ(dbx_hasher_final(h, out), 0);
    dbx_hasher_free(h);
    EXPECT_EQ(std::string(out), hash_of(data));
}

TEST(ContentHash, OutputIsLowerHexAndTerminated) {
    for (const std::string &data : {std::string(), std::string("x"), std::string(1000, 'q')}) {
        dbx_hasher *h = dbx_hasher_new();
        ASSERT_NE(h, nullptr);
        dbx_hasher_update(h, data.data(), static_cast<uint32_t>(data.size()));
        // One byte more than the hasher may write. It is filled with 'Z', neither a hex digit nor
        // NUL, so both an unwritten position and a write past the terminator show.
        char out[DBX_HASH_HEX_SIZE + 1];
        memset(out, 'Z', sizeof(out));
        EXPECT_EQ(dbx_hasher_final(h, out), 0);
        dbx_hasher_free(h);
        EXPECT_EQ(out[64], '\0');
        EXPECT_EQ(out[65], 'Z');
        for (int i = 0; i < 64; i++)
            EXPECT_TRUE((out[i] >= '0' && out[i] <= '9') || (out[i] >= 'a' && out[i] <= 'f'));
    }
    // Freeing null has to be harmless, so that cleanup paths need no check.
    dbx_hasher_free(nullptr);
}

// A digest state that refuses work (here: one reset to no digest) stands for
// a failing digest call. The result must then be no hash at all, never one
// that could compare equal to the service's.
TEST(ContentHash, FailedDigestGivesNoHash) {
    struct Case {
        const char *label;
        bool block; // the block state, else the state over the block digests
        size_t bytes;
    };
    // 1000 bytes leave a block open until the end, while MiB4 bytes complete one during the
    // update. With no bytes there is no block to digest, and the failure can come only from the
    // sum state.
    const Case cases[] = {
        {"block state, partial block", true, 1000},
        {"block state, whole block", true, MiB4},
        {"sum state", false, 1000},
        {"sum state, empty stream", false, 0},
    };
    for (const Case &c : cases) {
        dbx_hasher *h = dbx_hasher_new();
        ASSERT_NE(h, nullptr);
        // Reaches into the hasher's own fields, and has to happen after creation, which readies
        // the states, and before the first update.
        ASSERT_EQ(EVP_MD_CTX_reset(c.block ? h->block_ctx : h->sum_ctx), 1);
        const std::string data(c.bytes, 'a');
        dbx_hasher_update(h, data.data(), static_cast<uint32_t>(data.size()));
        char out[DBX_HASH_HEX_SIZE];
        memset(out, 'Z', sizeof(out));
        EXPECT_EQ(dbx_hasher_final(h, out), -1) << c.label;
        // An empty string cannot equal a 64-digit hash, even if a caller ignores the return value.
        EXPECT_EQ(out[0], '\0') << c.label;
        dbx_hasher_free(h);
    }
}

} // namespace
