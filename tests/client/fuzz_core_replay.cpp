// Replays the answer-parser fuzz target over seeds and deterministic
// mutations of them, so that every build runs it under the sanitizers.
#include <gtest/gtest.h>

#include <stdint.h>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int run(const std::string &s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

const std::vector<std::string> &seeds() {
    static const std::vector<std::string> s = {
        "",
        "Content-Range: bytes 100-199/200\r\n",
        "Content-Range: bytes 18446744073709551616000000000000000000-1/2\r\n",
        "Dropbox-API-Result: {\"name\": \"a\"}\r\nContent-Range: bytes d-\r\n",
        "Dropbox-API-Result:\t \r\n",
        "{\"error_summary\": \"path/not_found/..\", \"error\": {\".tag\": \"path\"}}",
        // A long seed is one literal in two pieces, in parentheses so that the
        // join reads as meant rather than as a missing comma.
        ("{\"error_summary\": \"x\", \"error\": {\".tag\": \"path\", \"reason\": {\".tag\": "
         "\"conflict\", \"conflict\": {\".tag\": \"file\"}}}}"),
        ("{\"error_summary\": \"too_many_requests/...\", \"error\": {\"reason\": {\".tag\": "
         "\"SECRETTOKEN\"}}}"),
        "{\"error_summary\": \"SECRETTOKEN\"}",
        "{\"error_summary\": 12}",
        "{\"path\":\"/caf\xc3\xa9/\xf0\x9f\x98\x80\"}",
        "\xc0\xa2\xc0\x8d\xe0\x80\x8a\xed\xa0\x80\xf4\x90\x80\x80",
        std::string(300, 'x') + "SECRETTOKEN",
        std::string("a\0b", 3),
    };
    return s;
}

TEST(FuzzCoreAnswers, Seeds) {
    for (const std::string &s : seeds())
        EXPECT_EQ(run(s), 0);
}

TEST(FuzzCoreAnswers, Mutations) {
    std::mt19937 rng(20261220);
    for (int i = 0; i < 20000; i++) {
        std::string s = seeds()[rng() % seeds().size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++) {
            size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 3) {
            case 0:
                s.insert(s.begin() + static_cast<long>(pos), static_cast<char>(rng()));
                break;
            case 1:
                if (pos < s.size())
                    s[pos] = static_cast<char>(rng());
                break;
            default:
                if (pos < s.size())
                    s.erase(pos, 1 + rng() % 8);
                break;
            }
        }
        ASSERT_EQ(run(s), 0);
    }
}

} // namespace
