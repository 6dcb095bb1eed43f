// The hand-off server's pure pieces: the request parser over byte strings and
// the address chooser over hand-made interface records. Nothing here opens a
// socket.
#include "codeserver/code_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace {

// Slash and 32 lower-case hex digits that parse() hands the parser as the secret path. The target
// has to match it byte for byte: the same digits in upper case, a trailing slash or an added query
// each give CODE_SERVER_NOT_FOUND.
const char k_path[] = "/0123456789abcdef0123456789abcdef";

// Builds a well-formed POST whose Content-Length is taken from body.size(), so "code=abc" declares
// 8 and a zero byte inside the body is counted too. Tests that need a wrong or odd length put the
// header together themselves.
std::string post(const std::string &body) {
    return "POST " + std::string(k_path) +
           " HTTP/1.1\r\nHost: 127.0.0.1:48123\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct Parsed {
    code_server_verdict verdict;
    std::string code;
};

// Runs the parser on exactly request.size() bytes and returns the verdict with the code as a
// string, so that a table row can compare both.
Parsed parse(const std::string &request) {
    char code[CODE_SERVER_MAX_CODE + 1];
    // Filled with a visible letter first: a parser that left the buffer untouched on a refusal
    // would yield a run of z, not the empty string the tests expect.
    memset(code, 'z', sizeof code);
    Parsed p;
    p.verdict = code_server_parse(request.data(), request.size(), k_path, code);
    // Ends the text inside the array even if the parser wrote no terminator, since the next line
    // reads up to the first zero byte.
    code[CODE_SERVER_MAX_CODE] = '\0';
    p.code = code;
    return p;
}

// The rows also fix the order of the checks. "GET" alone is INCOMPLETE because no blank line has
// come, while "GET\r\n\r\n" has one and is dropped for lack of a second field. The GETTINGS row
// ends in NOT_FOUND although its cut method is neither GET nor POST, so the target is judged
// before the method.
TEST(CodeServerParse, RequestLineAndTarget) {
    struct Case {
        std::string request;
        code_server_verdict verdict;
    } cases[] = {
        {"GET " + std::string(k_path) + " HTTP/1.1\r\nHost: x\r\n\r\n", CODE_SERVER_FORM},
        {"GET / HTTP/1.1\r\n\r\n", CODE_SERVER_NOT_FOUND},
        {"GET " + std::string(k_path) + "?x=1 HTTP/1.1\r\n\r\n", CODE_SERVER_NOT_FOUND},
        {"GET " + std::string(k_path) + "/ HTTP/1.1\r\n\r\n", CODE_SERVER_NOT_FOUND},
        {"GET /0123456789ABCDEF0123456789ABCDEF HTTP/1.1\r\n\r\n", CODE_SERVER_NOT_FOUND},
        {"PUT " + std::string(k_path) + " HTTP/1.1\r\n\r\n", CODE_SERVER_NOT_ALLOWED},
        {"get " + std::string(k_path) + " HTTP/1.1\r\n\r\n", CODE_SERVER_NOT_ALLOWED},
        {"HEAD " + std::string(k_path) + " HTTP/1.1\r\n\r\n", CODE_SERVER_NOT_ALLOWED},
        // A method longer than 7 characters is cut, and its rest becomes the target.
        {"GETTINGS " + std::string(k_path) + " HTTP/1.1\r\n\r\n", CODE_SERVER_NOT_FOUND},
        // Fewer than two fields: closed without an answer.
        {"\r\n\r\n", CODE_SERVER_DROP},
        {"GET\r\n\r\n", CODE_SERVER_DROP},
        {"GET\r\nHost: x\r\n\r\n", CODE_SERVER_NOT_FOUND}, // the next line's first field
        {"GET \r\n\r\n", CODE_SERVER_DROP},
        {"GET", CODE_SERVER_INCOMPLETE},
        {"GET " + std::string(k_path) + " HTTP/1.1\r\nHost: x\r\n", CODE_SERVER_INCOMPLETE},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.request);
        EXPECT_EQ(p.verdict, c.verdict) << c.request;
        // A verdict other than CODE_SERVER_CODE has to leave an empty string behind, never part of
        // the request.
        EXPECT_EQ(p.code, "") << c.request;
    }
}

TEST(CodeServerParse, HeaderBlockLimit) {
    std::string request = "GET " + std::string(k_path) + " HTTP/1.1\r\nX: ";
    // One byte short of the buffer and still without a blank line: the end could yet arrive, so
    // the verdict is INCOMPLETE. The byte added below fills the buffer, and waiting any longer
    // could not help.
    request.resize(CODE_SERVER_BUF - 1, 'a');
    EXPECT_EQ(parse(request).verdict, CODE_SERVER_INCOMPLETE);
    request += 'a';
    EXPECT_EQ(parse(request).verdict, CODE_SERVER_DROP);
    // A zero byte ends the received text, so no header end is ever seen.
    std::string with_zero = "GET " + std::string(k_path) + std::string(1, '\0') + "\r\n\r\n";
    // INCOMPLETE and not DROP, because the request is far shorter than the buffer; only a full
    // buffer without a header end is dropped.
    EXPECT_EQ(parse(with_zero).verdict, CODE_SERVER_INCOMPLETE);
}

// Three kinds of failure are kept apart: a malformed or contradictory length is BAD_REQUEST, a
// missing, zero or unfittable one is DROP, and a valid one whose body is still short is
// INCOMPLETE. With length 7, "code=abcdef" is read as "code=ab" and gives "ab"; with length 9, the
// 8 bytes of "code=abc" are one too few.
TEST(CodeServerParse, ContentLength) {
    const std::string head = "POST " + std::string(k_path) + " HTTP/1.1\r\n";
    struct Case {
        std::string headers;
        std::string body;
        code_server_verdict verdict;
        std::string code;
    } cases[] = {
        {"", "code=abc", CODE_SERVER_DROP, ""}, // no Content-Length at all
        {"Content-Length: 0\r\n", "code=abc", CODE_SERVER_DROP, ""},
        {"content-LENGTH:8\r\n", "code=abc", CODE_SERVER_CODE, "abc"},
        {"Content-Length: \t 8\r\n", "code=abc", CODE_SERVER_CODE, "abc"},
        {"Content-Length: 8 \t\r\n", "code=abc", CODE_SERVER_CODE, "abc"},
        {"Content-Length: 008\r\n", "code=abc", CODE_SERVER_CODE, "abc"},
        // Not a plain decimal number: refused, whatever a lenient reader would make of it.
        {"Content-Length: -8\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: +8\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: x8\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 8x\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 0x8\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 8 8\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 8,8\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 8\r\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length:\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: \r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        // Repeats of one value are one length; two values are refused.
        {"Content-Length: 8\r\nContent-Length: 8\r\n", "code=abc", CODE_SERVER_CODE, "abc"},
        {"Content-Length: 8\r\ncontent-length: 08\r\n", "code=abc", CODE_SERVER_CODE, "abc"},
        {"Content-Length: 3\r\nContent-Length: 8\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 8\r\nContent-Length: 0\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 8\r\nHost: x\r\nContent-Length: 80\r\n", "code=abc",
         CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 8\r\nContent-Length: 8x\r\n", "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        // Saturated alike, yet different numbers.
        {"Content-Length: 99999999999999999999\r\nContent-Length: 99999999999999999998\r\n",
         "code=abc", CODE_SERVER_BAD_REQUEST, ""},
        {"Content-Length: 99999999999999999999\r\nContent-Length: 099999999999999999999\r\n",
         "code=abc", CODE_SERVER_DROP, ""},
        // Cut at the declared length; later bytes are not part of the body.
        {"Content-Length: 7\r\n", "code=abcdef", CODE_SERVER_CODE, "ab"},
        {"Content-Length: 9\r\n", "code=abc", CODE_SERVER_INCOMPLETE, ""},
        {"X-Content-Length: 8\r\n", "code=abc", CODE_SERVER_DROP, ""},
        {"Content-Length: 99999999999999999999\r\n", "code=abc", CODE_SERVER_DROP, ""},
    };
    for (const Case &c : cases) {
        // Each headers string brings its own line ends, so the "\r\n" added here is the blank
        // line. With empty headers it follows directly on the end of the request line.
        Parsed p = parse(head + c.headers + "\r\n" + c.body);
        EXPECT_EQ(p.verdict, c.verdict) << c.headers;
        EXPECT_EQ(p.code, c.code) << c.headers;
    }
}

// The mere presence of Transfer-Encoding beside a length is enough for a refusal: order, letter
// case, the value "identity" and even an empty value make no difference. The name must match
// whole, so the X- variant is ignored.
TEST(CodeServerParse, ContentLengthWithTransferEncodingIsRefused) {
    const std::string head = "POST " + std::string(k_path) + " HTTP/1.1\r\n";
    struct Case {
        std::string headers;
        code_server_verdict verdict;
    } cases[] = {
        {"Content-Length: 8\r\nTransfer-Encoding: chunked\r\n", CODE_SERVER_BAD_REQUEST},
        {"Transfer-Encoding: chunked\r\nContent-Length: 8\r\n", CODE_SERVER_BAD_REQUEST},
        {"transfer-ENCODING:identity\r\nContent-Length: 8\r\n", CODE_SERVER_BAD_REQUEST},
        {"Content-Length: 8\r\nTransfer-Encoding:\r\n", CODE_SERVER_BAD_REQUEST},
        // Without a length there is still no body this server reads.
        {"Transfer-Encoding: chunked\r\n", CODE_SERVER_DROP},
        {"X-Transfer-Encoding: chunked\r\nContent-Length: 8\r\n", CODE_SERVER_CODE},
    };
    for (const Case &c : cases) {
        // The body is always the 8 bytes that the rows with a Content-Length declare, so no
        // verdict here comes from a wrong body size.
        Parsed p = parse(head + c.headers + "\r\ncode=abc");
        EXPECT_EQ(p.verdict, c.verdict) << c.headers;
        EXPECT_EQ(p.code, c.verdict == CODE_SERVER_CODE ? "abc" : "") << c.headers;
    }
}

// Judged in another order, the first three rows would give FORM, NOT_FOUND and NOT_ALLOWED, so
// each of them shows that the framing check comes first.
TEST(CodeServerParse, FramingIsJudgedBeforeTargetAndMethod) {
    const std::string bad = "Content-Length: 8x\r\n";
    const std::string both = "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n";
    struct Case {
        std::string request;
        code_server_verdict verdict;
    } cases[] = {
        {"GET " + std::string(k_path) + " HTTP/1.1\r\n" + bad + "\r\n", CODE_SERVER_BAD_REQUEST},
        {"GET / HTTP/1.1\r\n" + both + "\r\n", CODE_SERVER_BAD_REQUEST},
        {"PUT " + std::string(k_path) + " HTTP/1.1\r\n" + bad + "\r\n", CODE_SERVER_BAD_REQUEST},
        // A plain length on a GET changes nothing: the form, without waiting for a body.
        {"GET " + std::string(k_path) + " HTTP/1.1\r\nContent-Length: 5\r\n\r\n", CODE_SERVER_FORM},
        // The header block must be complete first.
        {"GET " + std::string(k_path) + " HTTP/1.1\r\n" + bad, CODE_SERVER_INCOMPLETE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.request).verdict, c.verdict) << c.request;
}

// The result is the offset just past the blank line, which is where the body starts; 0 means that
// no header end was found.
TEST(CodeServerParse, HeaderEnd) {
    // 16 bytes of request line, 9 of Host and 2 for the blank line make 27, the expected result
    // both with and without a body behind it.
    const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(code_server_header_end(get.data(), get.size()), get.size());
    EXPECT_EQ(code_server_header_end((get + "code=abc").data(), get.size() + 8), get.size());
    // Holding back the final line feed leaves the blank line unfinished.
    EXPECT_EQ(code_server_header_end(get.data(), get.size() - 1), 0u);
    std::string with_zero = "GET /" + std::string(1, '\0') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(code_server_header_end(with_zero.data(), with_zero.size()), 0u);
    // Only the first 8,192 bytes count.
    std::string late(CODE_SERVER_BUF - 2, 'a');
    // The four bytes start at offset 8,190, so only the first "\r\n" lies within the limit and the
    // second falls just outside it.
    late += "\r\n\r\n";
    EXPECT_EQ(code_server_header_end(late.data(), late.size()), 0u);
    // A null pointer gives 0 even with a length that is not zero.
    EXPECT_EQ(code_server_header_end(nullptr, 10), 0u);
}

TEST(CodeServerParse, BodyMustFitWithTheHeaders) {
    const std::string head = "POST " + std::string(k_path) + " HTTP/1.1\r\nContent-Length: ";
    // Header block plus body exactly 8192 bytes: accepted once it has arrived.
    std::string value = "1234";
    // Measures the header block with a four-digit placeholder length. That works only while the
    // real length has four digits as well: the block takes 73 bytes, which leaves 8,119 for the
    // body.
    std::string probe = head + value + "\r\n\r\n";
    size_t body_len = CODE_SERVER_BUF - probe.size();
    // The 9 characters "code=abc&" come first, and the ampersand ends the value, so the filler of
    // x after it does not become part of the code.
    std::string body = "code=abc&" + std::string(body_len - 9, 'x');
    std::string request = head + std::to_string(body_len) + "\r\n\r\n" + body;
    // Guards the arithmetic above: if the path or headers change so that the length gets another
    // number of digits, the test stops here and not with a puzzling verdict.
    ASSERT_EQ(request.size(), (size_t)CODE_SERVER_BUF);
    Parsed p = parse(request);
    EXPECT_EQ(p.verdict, CODE_SERVER_CODE);
    EXPECT_EQ(p.code, "abc");
    // The same request without its last byte would still fit, so the parser has to wait for it.
    EXPECT_EQ(parse(request.substr(0, request.size() - 1)).verdict, CODE_SERVER_INCOMPLETE);
    // One byte more than fits: closed without waiting for it.
    std::string over = head + std::to_string(body_len + 1) + "\r\n\r\ncode=abc";
    EXPECT_EQ(parse(over).verdict, CODE_SERVER_DROP);
}

// Whitespace is dropped after decoding and before the length is checked, so a code of maximum
// length followed by "%20+ \r\n" still passes. A plus sign stands for a space and vanishes,
// whereas %2B is a real plus and is refused. Likewise %26 does not end the field as a bare
// ampersand does. The field has to come first in the body, and its name is case-sensitive.
TEST(CodeServerParse, CodeDecoding) {
    const std::string max(CODE_SERVER_MAX_CODE, 'A');
    struct Case {
        std::string body;
        code_server_verdict verdict;
        std::string code;
    } cases[] = {
        {"code=abc%2D123", CODE_SERVER_CODE, "abc-123"},
        {"code=abc%2d123", CODE_SERVER_CODE, "abc-123"},
        {"code=ab+cd", CODE_SERVER_CODE, "abcd"},
        {"code=abc&x=1", CODE_SERVER_CODE, "abc"},
        {"code=AZaz09-._~", CODE_SERVER_CODE, "AZaz09-._~"},
        {"code=%20ab%0D%0Acd%09\r\n", CODE_SERVER_CODE, "abcd"},
        {"code= ab\tc\r\nd ", CODE_SERVER_CODE, "abcd"},
        {"code=" + max, CODE_SERVER_CODE, max},
        {"code=" + max + "%20+ \r\n", CODE_SERVER_CODE, max},
        {"code=" + max + "A", CODE_SERVER_INVALID, ""},
        {"x=1&code=abc", CODE_SERVER_INVALID, ""},
        {"Code=abc", CODE_SERVER_INVALID, ""},
        {"cod", CODE_SERVER_INVALID, ""},
        {"code=", CODE_SERVER_INVALID, ""},
        {"code=&x", CODE_SERVER_INVALID, ""},
        {"code=++%20", CODE_SERVER_INVALID, ""},
        {"code=%zz", CODE_SERVER_INVALID, ""},
        {"code=ab%4", CODE_SERVER_INVALID, ""},
        {"code=ab%", CODE_SERVER_INVALID, ""},
        {"code=ab%4&", CODE_SERVER_INVALID, ""},
        {"code=ab%00cd", CODE_SERVER_INVALID, ""},
        {"code=ab%2Bcd", CODE_SERVER_INVALID, ""},
        {"code=ab%26cd", CODE_SERVER_INVALID, ""},
        {"code=caf\xc3\xa9", CODE_SERVER_INVALID, ""},
        {"code=caf%C3%A9", CODE_SERVER_INVALID, ""},
        {"code=a/b", CODE_SERVER_INVALID, ""},
        {"code=a<b", CODE_SERVER_INVALID, ""},
        {std::string("code=a\0b", 8), CODE_SERVER_INVALID, ""},
    };
    for (const Case &c : cases) {
        // The declared length counts the raw body before decoding. The last row gives its size of
        // 8 explicitly; built from the plain literal it would end at "code=a" and be a valid code.
        Parsed p = parse(post(c.body));
        EXPECT_EQ(p.verdict, c.verdict) << c.body;
        EXPECT_EQ(p.code, c.code) << c.body;
    }
}

// Interface records as getifaddrs gives them, built by hand.
struct FakeInterfaces {
    // The three vectors run in parallel: index i in each belongs to the same record. They may grow
    // and move while records are added, so pointers between them are set only in link().
    std::vector<sockaddr_storage> addrs;
    std::vector<ifaddrs> list;
    std::vector<std::string> names;

    // Appends one record to all three vectors, even with no_addr, so that the indexes stay in
    // step.
    void add(const char *text, unsigned flags, bool ipv6 = false, bool no_addr = false) {
        sockaddr_storage ss{};
        if (ipv6) {
            auto *s6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            s6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, text, &s6->sin6_addr);
        } else {
            auto *s4 = reinterpret_cast<sockaddr_in *>(&ss);
            s4->sin_family = AF_INET;
            inet_pton(AF_INET, text, &s4->sin_addr);
        }
        addrs.push_back(ss);
        ifaddrs ifa{};
        ifa.ifa_flags = flags;
        // The value 1 is only a mark for "has an address" and must not be followed. A pointer to
        // the element just added could dangle after the next push_back.
        ifa.ifa_addr = no_addr ? nullptr : reinterpret_cast<sockaddr *>(1); // fixed in link()
        list.push_back(ifa);
        names.emplace_back(text);
    }
    // Turns the vectors into the linked list the chooser walks. Call it after the last add(),
    // since a further add() may move the elements; calling it again is fine, as it sets the same
    // pointers anew. The list stays owned by this object and is valid no longer than it.
    const ifaddrs *link() {
        for (size_t i = 0; i < list.size(); i++) {
            // A record added with no_addr keeps its null pointer, as getifaddrs can report for an
            // interface without an address.
            if (list[i].ifa_addr)
                list[i].ifa_addr = reinterpret_cast<sockaddr *>(&addrs[i]);
            list[i].ifa_name = names[i].data();
            list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
        }
        return list.empty() ? nullptr : list.data();
    }
};

// The flags of an ordinary working interface; tests add a disqualifying flag to it or leave IFF_UP
// out.
const unsigned kUp = IFF_UP | IFF_RUNNING;

// Links the records and returns the chosen address, or "-1", which no address can look like. A
// size below 64 plays a smaller caller's buffer; it must not exceed the 64 bytes of buf.
std::string pick(FakeInterfaces &f, size_t size = 64) {
    char buf[64];
    memset(buf, 0, sizeof buf);
    int rc = code_server_pick_address(f.link(), buf, size);
    return rc == 0 ? std::string(buf) : std::string("-1");
}

TEST(CodeServerAddress, PrivateRangesOnly) {
    struct Case {
        const char *address;
        bool taken;
    } cases[] = {
        {"10.0.0.1", true},       {"10.255.255.254", true}, {"172.16.0.1", true},
        {"172.31.255.254", true}, {"192.168.1.20", true},   {"172.15.255.254", false},
        {"172.32.0.1", false},    {"192.169.0.1", false},   {"11.0.0.1", false},
        {"8.8.8.8", false},       {"169.254.10.10", false}, {"100.64.0.1", false},
        {"127.0.0.1", false},     {"0.0.0.0", false},
    };
    for (const Case &c : cases) {
        // A fresh list for each row, so that the answer rests on this one address.
        FakeInterfaces f;
        f.add(c.address, kUp);
        EXPECT_EQ(pick(f), c.taken ? std::string(c.address) : std::string("-1")) << c.address;
    }
}

// Most of these IPv4 addresses are private and would be taken if the flag or the null pointer were
// overlooked. As all records share one list, a single one wrongly accepted changes the result.
TEST(CodeServerAddress, FlagsAndFamiliesThatNeverQualify) {
    FakeInterfaces f;
    f.add("192.168.5.5", kUp | IFF_LOOPBACK);
    f.add("10.8.0.2", kUp | IFF_POINTOPOINT);
    f.add("10.1.1.1", IFF_RUNNING); // down
    f.add("fd00::1", kUp, true);
    f.add("fe80::1", kUp, true);
    f.add("10.2.2.2", kUp, false, true); // no address
    f.add("203.0.113.9", kUp);
    EXPECT_EQ(pick(f), "-1");
}

TEST(CodeServerAddress, FirstUsableInListOrder) {
    FakeInterfaces f;
    f.add("127.0.0.1", kUp | IFF_LOOPBACK);
    f.add("203.0.113.9", kUp);
    f.add("fd00::1", kUp, true);
    f.add("192.168.0.7", kUp);
    f.add("10.0.0.3", kUp);
    EXPECT_EQ(pick(f), "192.168.0.7");
}

TEST(CodeServerAddress, TextThatDoesNotFitMovesOnToTheNext) {
    FakeInterfaces f;
    f.add("192.168.100.200", kUp); // 15 characters
    f.add("10.0.0.3", kUp);        // 8 characters
    // With its terminator the first address needs 16 bytes and the second 9, so only the second
    // fits into 12.
    EXPECT_EQ(pick(f, 12), "10.0.0.3");
    FakeInterfaces g;
    g.add("192.168.100.200", kUp);
    // 15 bytes would hold the characters but not the terminator, so the address counts as not
    // fitting and is not cut short.
    EXPECT_EQ(pick(g, 15), "-1");
    EXPECT_EQ(pick(g, 16), "192.168.100.200");
    // An empty list is a plain failure, even with no buffer to write to.
    EXPECT_EQ(code_server_pick_address(nullptr, nullptr, 0), -1);
}

} // namespace
