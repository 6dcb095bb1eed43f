// PKCE pairs and the authorization page's address. No network.
#include "client/dbx_auth.h"
#include "client/dbx_internal.h"
#include "client/dbx_testing.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <set>
#include <string.h>
#include <string>

namespace {

// Checks the PKCE helpers and the builder of the authorization address, with no server involved.
// The two local helpers give the tests a second opinion: one accepts a string only if each
// character is in the base64url alphabet, the other recomputes a challenge directly through
// OpenSSL. The tests pin the encoding to a known vector, then check random pairs, wiping and the
// address text. The last test overrides the origins for its own run and undoes that at its end.
bool is_b64url(const char *text) {
    for (const char *p = text; *p; p++) {
        char c = *p;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The S256 challenge computed independently: base64url of the digest,
// padding dropped.
std::string s256(const std::string &verifier) {
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &n, EVP_sha256(), nullptr);
    // Base64 turns 32 bytes into 44 characters, and EVP_EncodeBlock adds a terminator, so 45 of
    // the 48 bytes are written.
    unsigned char b64[48];
    int len = EVP_EncodeBlock(b64, digest, 32);
    std::string out(reinterpret_cast<char *>(b64), (size_t)len);
    // 32 bytes are ten groups of three plus two, which gives one '=' at the end. Dropping it
    // leaves the 43 characters the tests below expect.
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char &c : out)
        c = c == '+' ? '-' : (c == '/' ? '_' : c);
    return out;
}

TEST(AuthPkce, Rfc7636AppendixB) {
    // The verifier of the appendix is base64url of these 32 octets.
    const unsigned char octets[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                      125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                      191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    dbx_pkce pkce;
    // With no zero byte left in the record, the string comparisons hold only if the helpers write
    // their own terminators.
    memset(&pkce, 'x', sizeof pkce);
    dbx_pkce_b64url(octets, pkce.verifier);
    EXPECT_STREQ(pkce.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    dbx_pkce_challenge(&pkce);
    EXPECT_STREQ(pkce.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(AuthPkce, FreshPairsAreWellFormedAndDiffer) {
    std::set<std::string> verifiers;
    for (int i = 0; i < 64; i++) {
        dbx_pkce pkce;
        ASSERT_EQ(dbx_pkce_new(&pkce), 0);
        ASSERT_EQ(strlen(pkce.verifier), 43u);
        ASSERT_EQ(strlen(pkce.challenge), 43u);
        EXPECT_TRUE(is_b64url(pkce.verifier)) << pkce.verifier;
        EXPECT_TRUE(is_b64url(pkce.challenge)) << pkce.challenge;
        EXPECT_EQ(pkce.challenge, s256(pkce.verifier));
        verifiers.insert(pkce.verifier);
        dbx_pkce_clear(&pkce);
    }
    // A repeated verifier would be merged by the set and leave fewer than 64 entries.
    EXPECT_EQ(verifiers.size(), 64u);
    EXPECT_EQ(dbx_pkce_new(nullptr), -1);
}

TEST(AuthPkce, ClearZeroesAllEightyEightBytes) {
    dbx_pkce pkce;
    ASSERT_EQ(dbx_pkce_new(&pkce), 0);
    // Two strings of 43 characters, each with its terminator: 2 x 44 = 88.
    ASSERT_EQ(sizeof pkce, 88u);
    dbx_pkce_clear(&pkce);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&pkce);
    for (size_t i = 0; i < sizeof pkce; i++)
        ASSERT_EQ(bytes[i], 0) << i;
    dbx_pkce_clear(nullptr);
    dbx_pkce_challenge(nullptr);
}

TEST(AuthPkce, AuthorizeUrlIsCutAndReportsTheFullLength) {
    dbx_test_set_origins(nullptr, nullptr, "https://auth.example.test");
    dbx_pkce pkce;
    ASSERT_EQ(dbx_pkce_new(&pkce), 0);
    const std::string full = std::string("https://auth.example.test/oauth2/authorize?client_id=") +
                             "abcdefghij12345&response_type=code&code_challenge=" + pkce.challenge +
                             "&code_challenge_method=S256&token_access_type=offline";
    char buf[512];
    EXPECT_EQ(dbx_authorize_url("abcdefghij12345", &pkce, buf, sizeof buf), (int)full.size());
    EXPECT_EQ(std::string(buf), full);
    char small[40];
    memset(small, 'x', sizeof small);
    // The 40-byte buffer receives 39 characters and a terminator, while the return value is still
    // the full length, so a caller can detect the cut by comparing it with the buffer size.
    EXPECT_EQ(dbx_authorize_url("abcdefghij12345", &pkce, small, sizeof small), (int)full.size());
    EXPECT_EQ(std::string(small), full.substr(0, sizeof small - 1));
    // A null buffer of size 0 is a pure length query, not an error.
    EXPECT_EQ(dbx_authorize_url("abcdefghij12345", &pkce, nullptr, 0), (int)full.size());
    EXPECT_EQ(dbx_authorize_url(nullptr, &pkce, buf, sizeof buf), -1);
    EXPECT_EQ(dbx_authorize_url("k", nullptr, buf, sizeof buf), -1);
    dbx_pkce_clear(&pkce);
    dbx_test_set_origins(nullptr, nullptr, nullptr);
}

} // namespace
