// Thumbnails: files/get_thumbnail_v2 and files/get_thumbnail_batch, their sizes, modes, formats
// and errors, and the sample photos. Every thumbnail answered is decoded to check what it is.
#include "emulator/photos.h"
#include "emulator/thumbnail.h"
#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <chrono>
#include <cstdlib>

namespace wftest {
namespace {

using wfemu::Image;
using wfemu::ImageInfo;
using wfemu::ImageType;

// The pixels of an encoded image, checked to be of the type expected.
Image decoded(const std::string &bytes, ImageType type) {
    // Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value. After a failed decode the image may be empty, so the caller's size checks fail as
    // well.
    ImageInfo info;
    Image img;
    EXPECT_TRUE(wfemu::read_image_info(bytes, info)) << bytes.size();
    EXPECT_EQ(static_cast<int>(info.type), static_cast<int>(type));
    EXPECT_TRUE(wfemu::decode_image(bytes, info, 0, 0, img));
    return img;
}

std::array<int, 4> pixel(const Image &img, int x, int y) {
    // Four bytes per pixel, in rows from the top without padding: pixel (1, 2) of an image 10 wide
    // starts at (2 * 10 + 1) * 4 = 84. The cast makes the product a size_t, so large images do not
    // overflow an int. Nothing checks the range, so x and y must lie inside the image.
    const uint8_t *p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Whether a pixel is within `slack` of r, g, b, a (lossy formats and averaging move colours).
::testing::AssertionResult near(const std::array<int, 4> &p, std::array<int, 4> want,
                                int slack = 40) {
    // Alpha is compared like the colours, and the limit is inclusive: with a slack of 40 a channel
    // may be 40 off, but not 41.
    for (int k = 0; k < 4; ++k)
        if (std::abs(p[k] - want[k]) > slack)
            return ::testing::AssertionFailure() << "pixel " << p[0] << "," << p[1] << "," << p[2]
                                                 << "," << p[3] << " is not near " << want[0] << ","
                                                 << want[1] << "," << want[2] << "," << want[3];
    return ::testing::AssertionSuccess();
}

// The gradient of photo_pixels at the corners: red grows to the right, green downwards.
void expect_gradient_corners(const Image &img) {
    // The four corners differ from one another, so a picture that is mirrored, turned or cropped
    // on one side fails here. Blue stays at 160 and alpha at 255, so the image must also be
    // opaque.
    EXPECT_TRUE(near(pixel(img, 0, 0), {0, 0, 160, 255}));
    EXPECT_TRUE(near(pixel(img, img.width - 1, 0), {255, 0, 160, 255}));
    EXPECT_TRUE(near(pixel(img, 0, img.height - 1), {0, 255, 160, 255}));
    EXPECT_TRUE(near(pixel(img, img.width - 1, img.height - 1), {255, 255, 160, 255}));
}

std::string base64_decode(const std::string &text) {
    // Four characters make three bytes, so this is the full length before the padding is taken
    // off. EVP_DecodeBlock needs room for all of it.
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(text.data()),
                            static_cast<int>(text.size()));
    // The decoder answers -1 for text that is not base64.
    if (n < 0)
        return "";
    // EVP_DecodeBlock counts the padding as decoded zero bytes, so they have to be cut off. For
    // "TQ==" it returns 3, two '=' are found, and one byte remains. Empty text gives 0 and no
    // padding.
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// A member of a JSON text by a path of names, as JSON text ("" when missing).
std::string member(const std::string &json, std::initializer_list<const char *> path) {
    cJSON *j = cJSON_Parse(json.c_str());
    // A name that is missing makes v null, and cJSON answers null for a lookup in null, so the
    // loop needs no check of its own.
    const cJSON *v = j;
    for (const char *k : path)
        v = cJSON_GetObjectItemCaseSensitive(v, k);
    // Printed without spaces, so expected texts must be written compactly, unlike the bodies as
    // the emulator sends them. A string member keeps its quotes.
    char *text = v ? cJSON_PrintUnformatted(v) : nullptr;
    std::string out = text ? text : "";
    cJSON_free(text);
    // v points into this tree, so the tree is freed only after the member has been printed and
    // copied.
    cJSON_Delete(j);
    return out;
}

// The names serve as the "format" tags of requests and as file extensions, so a change here
// changes what the tests send.
const char *type_name(ImageType t) {
    switch (t) {
    case ImageType::jpeg:
        return "jpeg";
    case ImageType::png:
        return "png";
    case ImageType::gif:
        return "gif";
    case ImageType::webp:
        return "webp";
    case ImageType::none:
        break;
    }
    // Placed after the switch instead of in a default case, so a compiler that checks enum
    // switches can point out a type that was added and forgotten.
    return "none";
}

// Fixture for both thumbnail routes. The single route takes its argument in a header and answers
// the image as the body, with the metadata in the Dropbox-API-Result header. The batch route takes
// and answers JSON.
class EmuThumbnail : public EmulatorTest {
protected:
    // Fixed summaries, so that whole error bodies can be compared.
    wfemu::Options options() const override {
        wfemu::Options o;
        // Without dots an error_summary ends in its slash, as in "path/not_found/".
        o.summary_dots = 0;
        return o;
    }
    HttpAnswer thumb(const std::string &arg) {
        return content_call(content(), "/2/files/get_thumbnail_v2", ca(), m_tokens.access_token,
                            arg, "", {"Content-Type:"});
    }
    HttpAnswer thumb_path(const std::string &path, const std::string &rest = "") {
        // The rest goes inside the argument after the resource, so it must start with a comma, as
        // in ", \"mode\": \"original\"".
        return thumb("{\"resource\": {\".tag\": \"path\", \"path\": \"" + path + "\"}" + rest +
                     "}");
    }
    HttpAnswer batch(const std::string &json) {
        // Although it is called like an RPC route, it is sent to the content host; the api host
        // answers 404 for it.
        return rpc(content(), "/2/files/get_thumbnail_batch", ca(), m_tokens.access_token, json);
    }
    wfemu::Metadata put(const std::string &path, const std::string &bytes) {
        auto m = m_emu->put_file(path, bytes);
        EXPECT_TRUE(m.has_value()) << path;
        // A failed put has been reported above, and an empty Metadata lets the test go on without
        // reading a missing value.
        return m.value_or(wfemu::Metadata{});
    }
};

TEST(EmuThumbnailRules, SizesForEachMode) {
    using wfemu::ThumbnailMode;
    // Each row gives the image, the box, the mode and the size wanted. Take 600x1200 in 480x320.
    // Strict uses the smaller of 480/600 and 320/1200 and gives 160x320. Bestfit turns the box to
    // 320x480 and uses the smaller of 320/600 and 480/1200, 0.4, which gives 240x480.
    // Fitone_bestfit uses the larger, 320/600, which gives 320x640. Sides are rounded to the
    // nearest pixel: 42.67 becomes 43 and 6.4 becomes 6.
    struct Case {
        int w, h, bw, bh;
        ThumbnailMode mode;
        int want_w, want_h;
    } cases[] = {
        {600, 400, 64, 64, ThumbnailMode::strict, 64, 43},
        {400, 600, 64, 64, ThumbnailMode::strict, 43, 64},
        // strict never turns the size; bestfit turns it to lie like the image.
        {600, 1200, 480, 320, ThumbnailMode::strict, 160, 320},
        {600, 1200, 480, 320, ThumbnailMode::bestfit, 240, 480},
        {1200, 600, 480, 320, ThumbnailMode::bestfit, 480, 240},
        // fitone_bestfit covers the (turned) size: one side fits, the other overflows.
        {600, 1200, 480, 320, ThumbnailMode::fitone_bestfit, 320, 640},
        {1000, 100, 64, 64, ThumbnailMode::fitone_bestfit, 640, 64},
        {1000, 100, 64, 64, ThumbnailMode::strict, 64, 6},
        // Never enlarged: an image that fits keeps its size, also when it covers too little.
        {50, 30, 256, 256, ThumbnailMode::strict, 50, 30},
        {300, 100, 256, 256, ThumbnailMode::fitone_bestfit, 300, 100},
        {5000, 4000, 64, 64, ThumbnailMode::original, 5000, 4000},
        // A sliver keeps at least one pixel.
        {10000, 3, 32, 32, ThumbnailMode::strict, 32, 1},
        {2048, 1536, 2048, 1536, ThumbnailMode::strict, 2048, 1536},
    };
    for (const Case &c : cases) {
        wfemu::ThumbnailSpec s;
        s.width = c.bw;
        s.height = c.bh;
        s.mode = c.mode;
        int w = 0, h = 0;
        // The size is worked out from numbers alone, so these rules are tested without an emulator
        // or a real image. w and h are filled in by the call.
        wfemu::thumbnail_size(c.w, c.h, s, w, h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh << " mode "
                               << static_cast<int>(c.mode);
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh << " mode "
                               << static_cast<int>(c.mode);
    }
}

TEST(EmuThumbnailRules, Extensions) {
    // Case is ignored and the last extension counts. A name passing here does not mean that the
    // content can be read: a .tiff passes and is later answered with unsupported_image.
    for (const char *name : {"a.jpg", "b.JPEG", "c.png", "d.tiff", "e.tif", "f.gif", "g.WebP",
                             "h.ppm", "i.bmp", "archive.tar.png"})
        EXPECT_TRUE(wfemu::thumbnail_extension(name)) << name;
    // A bare "jpg" has no extension, and in ".png.bak" or "b.jpg.txt" the picture extension is not
    // the last one.
    for (const char *name : {"a.txt", "jpg", "b.jpg.txt", "c.heic", "d.svg", "e.", ".png.bak"})
        EXPECT_FALSE(wfemu::thumbnail_extension(name)) << name;
}

// Every input type to every output format: the answer's header names the file, the body is an
// image of the format asked for, of the size the mode gives, and shows the picture the right way
// round.
TEST_F(EmuThumbnail, EveryInputTypeToEveryFormat) {
    for (ImageType in : {ImageType::jpeg, ImageType::png, ImageType::gif, ImageType::webp}) {
        const std::string path = std::string("/Photos/Landscape.") + type_name(in);
        wfemu::Metadata m = put(path, wfemu::make_photo(in, 600, 400));
        // GIF is missing here because it is accepted as input only; asking for it as a format is
        // an unknown tag.
        for (ImageType out : {ImageType::jpeg, ImageType::png, ImageType::webp}) {
            SCOPED_TRACE(std::string(type_name(in)) + " to " + type_name(out));
            HttpAnswer a = thumb_path(path, std::string(", \"format\": \"") + type_name(out) +
                                                "\", \"size\": \"w128h128\"");
            ASSERT_EQ(a.status, 200) << a.body;
            EXPECT_EQ(a.header("Content-Type"), "application/octet-stream");
            const std::string result = a.header("Dropbox-API-Result");
            // The header must describe the stored file, not the thumbnail: its id, rev and hash
            // are those that the put returned, and the dimensions below are the original 600x400.
            EXPECT_EQ(jfield(result, "file_metadata", "path_display"), path);
            EXPECT_EQ(jfield(result, "file_metadata", "id"), m.id);
            EXPECT_EQ(jfield(result, "file_metadata", "rev"), m.rev);
            EXPECT_EQ(jfield(result, "file_metadata", "content_hash"), m.content_hash);
            // The media_info text fixes the order of the members too, with height before width,
            // since printing keeps the order in which they were sent.
            EXPECT_EQ(member(result, {"file_metadata", "media_info"}),
                      "{\".tag\":\"metadata\",\"metadata\":{\".tag\":\"photo\",\"dimensions\":{"
                      "\"height\":400,\"width\":600}}}");
            Image img = decoded(a.body, out);
            EXPECT_EQ(img.width, 128);
            // 400 * 128 / 600 is 85.33, rounded down to 85.
            EXPECT_EQ(img.height, 85);
            EXPECT_FALSE(img.has_alpha());
            expect_gradient_corners(img);
        }
    }
}

TEST_F(EmuThumbnail, ModesSizesAndDefaults) {
    put("/tall.png", wfemu::make_photo(ImageType::png, 600, 1200));
    // The sizes are those of a 600x1200 image. With no options it is fitted into 64x64, which
    // gives 32x64. The original mode ignores the size asked for, and w2048h1536 leaves the image
    // alone because it already fits.
    struct Case {
        const char *rest;
        int w, h;
    } cases[] = {
        {"", 32, 64}, // jpeg, w64h64, strict
        {", \"size\": \"w480h320\", \"mode\": \"strict\"", 160, 320},
        {", \"size\": {\".tag\": \"w480h320\"}, \"mode\": {\".tag\": \"bestfit\"}", 240, 480},
        {", \"size\": \"w480h320\", \"mode\": \"fitone_bestfit\"", 320, 640},
        {", \"size\": \"w32h32\", \"mode\": \"original\"", 600, 1200},
        {", \"size\": \"w2048h1536\", \"quality\": \"quality_90\"", 600, 1200},
    };
    for (const Case &c : cases) {
        HttpAnswer a = thumb_path("/tall.png", c.rest);
        ASSERT_EQ(a.status, 200) << c.rest << a.body;
        // None of the rows names a format, so each answer must be the default, JPEG. The second
        // row also gives its tags as bare strings and the third as objects, and both must work.
        Image img = decoded(a.body, ImageType::jpeg);
        EXPECT_EQ(img.width, c.w) << c.rest;
        EXPECT_EQ(img.height, c.h) << c.rest;
        expect_gradient_corners(img);
    }
    // exclude_media_info leaves the photo's dimensions out; an id and a rev find the file too.
    HttpAnswer a = thumb_path("/tall.png", ", \"exclude_media_info\": true");
    ASSERT_EQ(a.status, 200);
    // The empty string stands for a missing member, so the field has to be absent, not null.
    EXPECT_EQ(member(a.header("Dropbox-API-Result"), {"file_metadata", "media_info"}), "");
    auto m = m_emu->metadata("/tall.png");
    ASSERT_TRUE(m);
    // An id, a "rev:" form and the path in another case all have to lead to the same file, and the
    // answer gives its stored name.
    for (const std::string &p : {m->id, "rev:" + m->rev, std::string("/TALL.PNG")}) {
        a = thumb_path(p);
        EXPECT_EQ(a.status, 200) << p << a.body;
        EXPECT_EQ(jfield(a.header("Dropbox-API-Result"), "file_metadata", "name"), "tall.png");
    }
}

// JPEG has no transparency, and PNG and WebP keep it only when asked to: elsewhere it is
// blended over white.
TEST_F(EmuThumbnail, Transparency) {
    put("/badge.png", wfemu::make_photo(ImageType::png, 200, 200, true));
    put("/badge.gif", wfemu::make_photo(ImageType::gif, 200, 200, true));
    // The corner is what the top left pixel must look like. The first row asks JPEG to keep
    // transparency: the request succeeds, but the corner is still white.
    struct Case {
        const char *path, *format;
        bool preserve;
        std::array<int, 4> corner;
    } cases[] = {
        {"/badge.png", "jpeg", true, {255, 255, 255, 255}},
        {"/badge.png", "png", false, {255, 255, 255, 255}},
        {"/badge.png", "png", true, {0, 0, 0, 0}},
        {"/badge.png", "webp", true, {0, 0, 0, 0}},
        {"/badge.gif", "png", true, {0, 0, 0, 0}},
        {"/badge.gif", "webp", false, {255, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.format + (c.preserve ? " preserved" : ""));
        // Where transparency is not kept the field is left out instead of sent as false, so these
        // rows test the default.
        HttpAnswer a = thumb_path(
            c.path, std::string(", \"format\": \"") + c.format + "\", \"size\": \"w128h128\"" +
                        (c.preserve ? ", \"preserve_transparency\": true" : ""));
        ASSERT_EQ(a.status, 200) << a.body;
        const ImageType t = std::string(c.format) == "jpeg"  ? ImageType::jpeg
                            : std::string(c.format) == "png" ? ImageType::png
                                                             : ImageType::webp;
        Image img = decoded(a.body, t);
        ASSERT_EQ(img.width, 128);
        std::array<int, 4> corner = pixel(img, 0, 0);
        // Under full transparency the colour has no visible meaning, so only alpha is checked, and
        // it must be exactly 0. A blended corner is flat white, so the tighter slack of 8 is
        // enough even for lossy formats.
        if (c.corner[3] == 0)
            EXPECT_EQ(corner[3], 0);
        else
            EXPECT_TRUE(near(corner, c.corner, 8));
        // The middle is the opaque picture either way.
        EXPECT_EQ(pixel(img, 64, 64)[3], 255);
    }
}

// A PNG (or GIF, or JPEG) of a few hundred bytes whose header claims billions of pixels.
std::string png_claiming(uint32_t w, uint32_t h) {
    // A real 8x8 image is patched, so everything except the claimed size is a proper PNG.
    std::string png = wfemu::make_photo(ImageType::png, 8, 8);
    // PNG stores numbers with the highest byte first: 60000, or 0x0000ea60, is written as 00 00 ea
    // 60.
    auto be32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            png[at + k] = static_cast<char>(v >> (24 - 8 * k));
    };
    // The signature takes 8 bytes and the chunk's length and type 4 each, so the width starts at
    // 16 and the height at 20.
    be32(16, w);
    be32(20, h);
    // The IHDR chunk's CRC over its type and data.
    uint32_t crc = 0xffffffffu;
    // Bytes 12 to 28 are the four of the type and the thirteen of the data; the checksum follows
    // at 29. It has to be renewed because the size has changed. With the old one the file could be
    // refused as damaged, and the test would say nothing about its size.
    for (size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<uint8_t>(png[i]);
        // One step for each bit of the byte. The expression 0u - (crc & 1) is all ones when the
        // lowest bit is set and zero otherwise, so the polynomial is applied only when a one is
        // shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    be32(29, crc ^ 0xffffffffu);
    return png;
}

std::string jpeg_claiming(uint16_t w, uint16_t h) {
    std::string jpg = wfemu::make_photo(ImageType::jpeg, 8, 8);
    // ff c0 starts the frame header of a baseline JPEG. Two bytes of length and one of precision
    // follow it, so the height is at +5 and the width at +7.
    size_t sof = jpg.find("\xff\xc0");
    // Without that marker there is nothing to patch, and the caller gets an empty string.
    if (sof == std::string::npos)
        return "";
    // Height comes before width, each with the high byte first: 65000 is fd e8.
    jpg[sof + 5] = static_cast<char>(h >> 8);
    jpg[sof + 6] = static_cast<char>(h & 255);
    jpg[sof + 7] = static_cast<char>(w >> 8);
    jpg[sof + 8] = static_cast<char>(w & 255);
    return jpg;
}

TEST_F(EmuThumbnail, RouteErrors) {
    // The folder has a picture's extension, so that the answer is about its being a folder and not
    // about its name.
    m_emu->put_folder("/Album.jpg");
    put("/notes.txt", "hello");
    // These two files have an accepted extension but no content that can be read as an image,
    // which sets unsupported_image apart from unsupported_extension.
    put("/random.jpg", std::string(3000, 'x'));
    // The length is given because the signature ends in a zero byte, which a plain C string would
    // lose.
    put("/scan.tiff", std::string("II*\0", 4) + std::string(500, '\1'));
    // 60000 * 60000 is 3.6 billion pixels, or 14.4 billion bytes at four bytes each.
    put("/bomb.png", png_claiming(60000, 60000));
    put("/bomb.jpg", jpeg_claiming(65000, 65000));
    // The four ff bytes are the width and height, 65535 each. Zero bytes follow them, so the
    // length of 14 has to be given.
    put("/bomb.gif", std::string("GIF89a\xff\xff\xff\xff\0\0\0;", 14));
    // 20u << 20 is 20971520, so this file is one byte larger than 20 MiB.
    m_emu->put_zero_file("/huge.png", (20u << 20) + 1);
    std::string cut = wfemu::make_photo(ImageType::png, 300, 300);
    // The first half keeps the header, so type and size can be read, but the pixel data break off.
    // That makes it a conversion_error, where a header that cannot be accepted gives
    // unsupported_image.
    put("/cut.png", cut.substr(0, cut.size() / 2));
    // Wider than WebP can be: the thumbnail of the original size cannot be written.
    put("/wide.png", wfemu::make_photo(ImageType::png, 17000, 2));
    const std::string not_found = "{\".tag\": \"path\", \"path\": {\".tag\": \"not_found\"}}";
    struct Case {
        std::string path, rest, summary, error;
    } cases[] = {
        {"/missing.jpg", "", "path/not_found/", not_found},
        {"/Album.jpg", "", "path/not_file/",
         "{\".tag\": \"path\", \"path\": {\".tag\": \"not_file\"}}"},
        {"/a/", "", "path/malformed_path/",
         "{\".tag\": \"path\", \"path\": {\".tag\": \"malformed_path\"}}"},
        {"rev:0123456789abcdef", "", "path/not_found/", not_found},
        {"/notes.txt", "", "unsupported_extension/", "{\".tag\": \"unsupported_extension\"}"},
        {"/random.jpg", "", "unsupported_image/", "{\".tag\": \"unsupported_image\"}"},
        {"/scan.tiff", "", "unsupported_image/", "{\".tag\": \"unsupported_image\"}"},
        {"/bomb.png", "", "unsupported_image/", "{\".tag\": \"unsupported_image\"}"},
        {"/bomb.jpg", "", "unsupported_image/", "{\".tag\": \"unsupported_image\"}"},
        {"/bomb.gif", "", "unsupported_image/", "{\".tag\": \"unsupported_image\"}"},
        {"/huge.png", "", "unsupported_image/", "{\".tag\": \"unsupported_image\"}"},
        {"/cut.png", "", "conversion_error/", "{\".tag\": \"conversion_error\"}"},
        {"/wide.png", ", \"format\": \"webp\", \"mode\": \"original\"", "conversion_error/",
         "{\".tag\": \"conversion_error\"}"},
    };
    const auto started = std::chrono::steady_clock::now();
    for (const Case &c : cases) {
        HttpAnswer a = thumb_path(c.path, c.rest);
        EXPECT_EQ(a.status, 409) << c.path;
        EXPECT_EQ(a.header("Content-Type"), "application/json") << c.path;
        // The body is compared whole, so a case fails as well when the right tag comes with a
        // wrong summary.
        EXPECT_EQ(a.body, "{\"error_summary\": \"" + c.summary + "\", \"error\": " + c.error + "}")
            << c.path;
        // The result header belongs to successful answers only; errors are told in the body.
        EXPECT_FALSE(a.has_header("Dropbox-API-Result")) << c.path;
    }
    // The bombs are refused from their headers, not after decoding gigapixels.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The emulator knows no shared links.
    HttpAnswer a = thumb("{\"resource\": {\".tag\": \"link\", \"url\": "
                         "\"https://www.example.com/s/abc/a.jpg?dl=0\"}}");
    EXPECT_EQ(a.status, 409);
    // This error has not_found as its own tag, not inside "path" as for a missing file.
    EXPECT_EQ(a.body, "{\"error_summary\": \"not_found/\", \"error\": {\".tag\": \"not_found\"}}");
}

TEST_F(EmuThumbnail, BadArguments) {
    // The message names the header as the place of the fault, where the batch route says "request
    // body".
    const std::string where = "Error in call to API function \"files/get_thumbnail_v2\": HTTP "
                              "header \"Dropbox-API-Arg\": ";
    struct Case {
        std::string arg, detail;
    } cases[] = {
        {"{\"resource\": {\".tag\": \"path\", \"path\": \"/a.jpg\"}, \"size\": \"s\"}",
         "size: unknown tag 's'"},
        {"{\"resource\": {\".tag\": \"path\", \"path\": \"/a.jpg\"}, \"format\": \"gif\"}",
         "format: unknown tag 'gif'"},
        {"{\"resource\": {\".tag\": \"path\", \"path\": \"/a.jpg\"}, \"mode\": 3}",
         "mode: expected union, got integer"},
        {"{\"resource\": {\".tag\": \"path\", \"path\": \"/a.jpg\"}, \"colour\": true}",
         "unknown field 'colour'"},
        {"{\"format\": \"png\"}", "missing required field 'resource'"},
        {"{\"resource\": \"path\"}", "resource: tag 'path' requires a value"},
        {"{\"resource\": {\".tag\": \"file\", \"path\": \"/a.jpg\"}}",
         "resource: unknown tag 'file'"},
        {"{\"resource\": {\".tag\": \"path\"}}", "missing required field 'resource.path'"},
        {"{\"resource\": {\".tag\": \"path\", \"path\": \"\"}}",
         "resource.path: The root folder is unsupported."},
        {"{\"resource\": {\".tag\": \"path\", \"path\": \"a.jpg\"}}",
         "resource.path: 'a.jpg' did not match pattern "
         "'(/(.|[\\r\\n])*|id:.*)|(rev:[0-9a-f]{9,})|(ns:[0-9]+(/.*)?)'"},
    };
    // No file is put in this test, yet every answer is 400 and not the 409 of a missing file: the
    // argument is checked before anything is looked up.
    for (const Case &c : cases) {
        HttpAnswer a = thumb(c.arg);
        EXPECT_EQ(a.status, 400) << c.arg;
        EXPECT_EQ(a.body, where + c.detail) << c.arg;
    }
}

// Like downloads, the route takes GET with its argument and the token in the address.
TEST_F(EmuThumbnail, GetWithUrlParameters) {
    put("/p.webp", wfemu::make_photo(ImageType::webp, 100, 50));
    HttpCall call;
    call.method = "GET";
    call.ca_path = ca();
    // Both parameters are percent-encoded, and the token keeps its "Bearer" prefix. The argument
    // asks for /p.webp as png in w32h32, so the 100x50 image comes out as 32x16.
    call.url = content() + "/2/files/get_thumbnail_v2?authorization=Bearer%20" +
               m_tokens.access_token +
               "&arg=%7B%22resource%22%3A%7B%22.tag%22%3A%22path%22%2C%22path%22%3A%22%2Fp.webp"
               "%22%7D%2C%22format%22%3A%22png%22%2C%22size%22%3A%22w32h32%22%7D";
    HttpAnswer a = perform(call);
    ASSERT_EQ(a.status, 200) << a.body;
    Image img = decoded(a.body, ImageType::png);
    EXPECT_EQ(img.width, 32);
    EXPECT_EQ(img.height, 16);
}

TEST_F(EmuThumbnail, MetadataFaultsApply) {
    put("/f.jpg", wfemu::make_photo(ImageType::jpeg, 40, 40));
    // This fault rewrites one field of the metadata that the route answers, so a client can be
    // tested against a size that disagrees with the file.
    wfemu::Fault f = wfemu::Fault::make("/2/files/get_thumbnail_v2", wfemu::FaultAction::set_field);
    f.field = "size";
    f.value = "-1";
    m_emu->add_fault(f);
    HttpAnswer a = thumb_path("/f.jpg");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(jfield(a.header("Dropbox-API-Result"), "file_metadata", "size"), "-1");
    m_emu->add_fault(
        wfemu::Fault::make("/2/files/get_thumbnail_v2", wfemu::FaultAction::omit_result));
    // With omit_result the request still succeeds and the image is sent, but the header with the
    // metadata is missing.
    a = thumb_path("/f.jpg");
    ASSERT_EQ(a.status, 200);
    EXPECT_FALSE(a.has_header("Dropbox-API-Result"));
    // The image is 40 pixels wide and fits the default 64x64, so it keeps its size. The fault has
    // not touched the picture.
    EXPECT_EQ(decoded(a.body, ImageType::jpeg).width, 40);
}

// A two-frame WebP animation: the gradient picture, then a plain blue one.
std::string webp_animation(int w, int h) {
    WebPAnimEncoderOptions eo;
    WebPConfig cfg;
    // Both calls fail when the library in use does not match the headers compiled against. The
    // empty string then stops the test at its assertion.
    if (!WebPAnimEncoderOptionsInit(&eo) || !WebPConfigInit(&cfg))
        return "";
    WebPAnimEncoder *enc = WebPAnimEncoderNew(w, h, &eo);
    Image blue = wfemu::photo_pixels(w, h);
    // With red and green cleared this frame is a plain blue of 160. Three of the gradient's
    // corners need red or green, so a thumbnail of this frame would fail the corner check.
    for (size_t i = 0; i < blue.rgba.size(); i += 4)
        blue.rgba[i] = blue.rgba[i + 1] = 0;
    int at = 0;
    bool ok = enc != nullptr;
    for (const Image &frame : {wfemu::photo_pixels(w, h), blue}) {
        WebPPicture pic;
        ok = ok && WebPPictureInit(&pic);
        pic.width = w;
        pic.height = h;
        // The picture keeps its pixels as ARGB instead of converting them to YUV on import.
        pic.use_argb = 1;
        // The last argument is the length of a row in bytes, four for each pixel.
        ok = ok && WebPPictureImportRGBA(&pic, frame.rgba.data(), w * 4) &&
             WebPAnimEncoderAdd(enc, &pic, at, &cfg);
        WebPPictureFree(&pic);
        // Times are in milliseconds: the frames start at 0 and 100, and 200 is left as the end of
        // the second.
        at += 100;
    }
    WebPData data;
    WebPDataInit(&data);
    // A call with no picture marks the end and so gives the last frame its duration. It has to
    // come after all frames and before the animation is assembled.
    ok = ok && WebPAnimEncoderAdd(enc, nullptr, at, nullptr) && WebPAnimEncoderAssemble(enc, &data);
    // The bytes are copied, since data is released just below. Any failure on the way gives an
    // empty string.
    std::string out = ok ? std::string(reinterpret_cast<const char *>(data.bytes), data.size) : "";
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

// An animation's thumbnail is of its first frame.
TEST_F(EmuThumbnail, AnimationsShowTheirFirstFrame) {
    const std::string anim = webp_animation(120, 80);
    ASSERT_FALSE(anim.empty());
    put("/anim.webp", anim);
    HttpAnswer a = thumb_path("/anim.webp", ", \"format\": \"png\"");
    ASSERT_EQ(a.status, 200) << a.body;
    Image img = decoded(a.body, ImageType::png);
    EXPECT_EQ(img.width, 64);
    // 80 * 64 / 120 is 42.67, rounded up to 43.
    EXPECT_EQ(img.height, 43);
    expect_gradient_corners(img);
    EXPECT_EQ(member(a.header("Dropbox-API-Result"),
                     {"file_metadata", "media_info", "metadata", "dimensions"}),
              "{\"height\":80,\"width\":120}");
}

TEST_F(EmuThumbnail, BatchAnswersEachEntryInOrder) {
    // The metadata is kept because the fifth entry asks for this same file by its id.
    wfemu::Metadata m = put("/Photos/a.gif", wfemu::make_photo(ImageType::gif, 300, 200));
    put("/Photos/b.jpg", wfemu::make_photo(ImageType::jpeg, 100, 300));
    put("/notes.txt", "x");
    m_emu->put_folder("/Photos/Old.png");
    // Six entries, of which the second to fourth cannot succeed. The whole is still answered with
    // 200, and each failure is told in its own place, so the index of an answer is the index of
    // its request.
    HttpAnswer a =
        batch("{\"entries\": [{\"path\": \"/Photos/a.gif\", \"format\": \"png\", \"size\": "
              "\"w64h64\"}, {\"path\": \"/nope.jpg\"}, {\"path\": \"/notes.txt\"}, {\"path\": "
              "\"/Photos/Old.png\"}, {\"path\": \"" +
              m.id +
              "\", \"format\": {\".tag\": \"webp\"}, \"mode\": \"fitone_bestfit\"}, {\"path\": "
              "\"/Photos/b.jpg\", \"size\": \"w480h320\", \"mode\": \"bestfit\"}]}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    cJSON *j = cJSON_Parse(a.body.c_str());
    const cJSON *entries = cJSON_GetObjectItemCaseSensitive(j, "entries");
    ASSERT_EQ(cJSON_GetArraySize(entries), 6) << a.body;
    // Prints one entry without spaces, so it can be compared whole. cJSON allocates the text, so
    // it is copied and freed here.
    auto entry = [&](int i) {
        char *t = cJSON_PrintUnformatted(cJSON_GetArrayItem(entries, i));
        std::string s = t;
        cJSON_free(t);
        return s;
    };
    EXPECT_EQ(entry(1), "{\".tag\":\"failure\",\"failure\":{\".tag\":\"path\",\"path\":{\".tag\":"
                        "\"not_found\"}}}");
    EXPECT_EQ(entry(2), "{\".tag\":\"failure\",\"failure\":{\".tag\":\"unsupported_extension\"}}");
    EXPECT_EQ(entry(3), "{\".tag\":\"failure\",\"failure\":{\".tag\":\"path\",\"path\":{\".tag\":"
                        "\"not_file\"}}}");
    // Entry 0 is 300x200 in 64x64: 64x43. Entry 4 is the same image covering the default 64x64, so
    // its shorter side becomes 64 and the longer 96. Entry 5 is 100x300 and already fits the
    // turned 320x480, so it is not enlarged.
    struct Success {
        int index;
        ImageType type;
        int w, h;
        const char *path;
    } successes[] = {{0, ImageType::png, 64, 43, "/Photos/a.gif"},
                     {4, ImageType::webp, 96, 64, "/Photos/a.gif"},
                     {5, ImageType::jpeg, 100, 300, "/Photos/b.jpg"}};
    for (const Success &s : successes) {
        const std::string e = entry(s.index);
        // The trace is cut because a successful entry holds a whole image as base64.
        SCOPED_TRACE(e.substr(0, 200));
        EXPECT_EQ(jfield(e, ".tag"), "success");
        EXPECT_EQ(jfield(e, "metadata", "path_display"), s.path);
        // Unlike the single route, the batch leaves media_info out without being asked to.
        EXPECT_EQ(member(e, {"metadata", "media_info"}), "");
        EXPECT_NE(jfield(e, "metadata", "content_hash"), "");
        // The image is carried inside JSON as base64, so it has to be turned back into bytes
        // before decoding.
        Image img = decoded(base64_decode(jfield(e, "thumbnail")), s.type);
        EXPECT_EQ(img.width, s.w);
        EXPECT_EQ(img.height, s.h);
        expect_gradient_corners(img);
    }
    cJSON_Delete(j);
}

TEST_F(EmuThumbnail, BatchLimitsAndArguments) {
    put("/a.png", wfemu::make_photo(ImageType::png, 20, 20));
    // The extra text goes into the second entry only, so an error has to name entries[1]. With
    // fewer than two entries it is not used.
    auto entries = [](int n, const std::string &extra = "") {
        std::string s = "{\"entries\": [";
        for (int i = 0; i < n; ++i)
            s += std::string(i ? ", " : "") + "{\"path\": \"/a.png\"" + (i == 1 ? extra : "") + "}";
        return s + "]}";
    };
    // Twenty-five entries are accepted, also when all of them name the same file.
    HttpAnswer a = batch(entries(25));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body.find("failure"), std::string::npos);
    // One more fails the request as a whole, with no thumbnails for the first 25.
    a = batch(entries(26));
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(
        a.body,
        "{\"error_summary\": \"too_many_files/\", \"error\": {\".tag\": \"too_many_files\"}}");
    a = batch(entries(0));
    EXPECT_EQ(a.status, 200);
    // An empty list is a proper request with an empty answer.
    EXPECT_EQ(a.body, "{\"entries\": []}");
    const std::string where =
        "Error in call to API function \"files/get_thumbnail_batch\": request body: ";
    // A malformed entry makes the whole request fail with 400, while an entry whose file is
    // missing only fails by itself.
    a = batch(entries(3, ", \"size\": \"w100h100\""));
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, where + "entries[1].size: unknown tag 'w100h100'");
    // "resource" is an argument of the single route; here an entry has its path directly.
    a = batch(entries(3, ", \"resource\": {}"));
    EXPECT_EQ(a.body, where + "unknown field 'entries[1].resource'");
    a = batch("{\"entries\": [{\"path\": \"a.png\"}]}");
    EXPECT_EQ(a.status, 400);
    // Only the start of the message is looked for, since the pattern that follows it is long.
    EXPECT_NE(a.body.find("entries[0].path: 'a.png' did not match pattern"), std::string::npos)
        << a.body;
    // RPC style: a JSON body, so the upload type is refused; and it lives on the content host.
    a = rpc(content(), "/2/files/get_thumbnail_batch", ca(), m_tokens.access_token, entries(1),
            "application/octet-stream");
    EXPECT_EQ(a.status, 400);
    a = rpc(api(), "/2/files/get_thumbnail_batch", ca(), m_tokens.access_token, entries(1));
    EXPECT_EQ(a.status, 404);
}

// The sample account's photos: one of each shape in each type the emulator reads, every one of
// which makes a thumbnail.
TEST_F(EmuThumbnail, SamplePhotos) {
    ASSERT_TRUE(wfemu::put_sample_photos(*m_emu));
    std::vector<wfemu::Metadata> photos = m_emu->list("/Photos");
    // Fourteen is below the limit of 25, so one batch can ask for all of them.
    ASSERT_EQ(photos.size(), 14u);
    std::string arg = "{\"entries\": [";
    for (size_t i = 0; i < photos.size(); ++i)
        arg += std::string(i ? ", " : "") + "{\"path\": \"" + photos[i].path_display +
               "\", \"size\": \"w128h128\"}";
    HttpAnswer a = batch(arg + "]}");
    ASSERT_EQ(a.status, 200);
    // A "failure" tag for any entry would show up in the text. The message is cut because the body
    // holds fourteen images.
    EXPECT_EQ(a.body.find("failure"), std::string::npos) << a.body.substr(0, 300);
    for (ImageType t : {ImageType::jpeg, ImageType::png, ImageType::gif, ImageType::webp}) {
        // The JPEG samples are named .jpg, while type_name gives the format's tag "jpeg".
        const std::string ext = t == ImageType::jpeg ? "jpg" : type_name(t);
        auto bytes = m_emu->read_file("/Photos/Portrait." + ext);
        ASSERT_TRUE(bytes) << ext;
        // Keeps each sample below 400 KiB, or 409600 bytes.
        EXPECT_LT(bytes->size(), 400u * 1024) << ext;
        Image img = decoded(*bytes, t);
        EXPECT_EQ(img.width, 400);
        EXPECT_EQ(img.height, 600);
    }
    auto badge = m_emu->read_file("/Photos/Transparent badge.png");
    ASSERT_TRUE(badge);
    // A badge without alpha could not show how transparency is blended or kept, so the stored file
    // itself is checked.
    EXPECT_TRUE(decoded(*badge, ImageType::png).has_alpha());
}

} // namespace
} // namespace wftest
