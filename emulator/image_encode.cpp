// Image encoders: JPEG, PNG and WebP for thumbnails, GIF for the sample photos.
#include "emulator/image.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <climits>
#include <cstring>
#include <memory>

namespace wfemu {

namespace {

// Turns an RGBA image into the bytes of one compressed file, held in a string. encode_image checks
// the dimensions against the pixel buffer and then picks the encoder, so the encoders index and
// stride through the pixels without checking again. JPEG and WebP output is copied out of a buffer
// that the library allocates and that its own free function releases, while PNG and GIF are
// written straight into the string. A library failure comes back as an empty string, and no state
// is kept between calls.
std::string encode_jpeg(const Image &in, int quality) {
    std::unique_ptr<void, int (*)(void *)> h(tjInitCompress(), tjDestroy);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    // The alpha bytes are ignored: JPEG has no alpha.
    if (!h || tjCompress2(h.get(), in.rgba.data(), in.width, 0, in.height, TJPF_RGBA, &buf, &size,
                          TJSAMP_420, quality, 0) != 0) {
        tjFree(buf);
        return "";
    }
    std::string out(reinterpret_cast<const char *>(buf), size);
    tjFree(buf);
    return out;
}

std::string encode_png(const Image &in) {
    const bool alpha = in.has_alpha();
    std::vector<uint8_t> rgb;
    const uint8_t *pixels = in.rgba.data();
    // Opaque images are repacked from 4 to 3 bytes a pixel, so 100 x 100 pixels go from 40000 to
    // 30000 bytes. rgb must outlive both writes below, as pixels points into it.
    if (!alpha) {
        rgb.reserve(in.rgba.size() / 4 * 3);
        for (size_t i = 0; i + 3 < in.rgba.size(); i += 4)
            for (size_t k = 0; k < 3; ++k)
                rgb.push_back(in.rgba[i + k]);
        pixels = rgb.data();
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(in.width);
    img.height = static_cast<png_uint_32>(in.height);
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call does the writing.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels, 0, nullptr))
        return "";
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels, 0, nullptr))
        return "";
    out.resize(size);
    return out;
}

std::string encode_webp(const Image &in, int quality) {
    uint8_t *buf = nullptr;
    // libwebp leaves the alpha plane out when every pixel is opaque.
    size_t size = WebPEncodeRGBA(in.rgba.data(), in.width, in.height, in.width * 4,
                                 static_cast<float>(quality), &buf);
    // A size of 0 means failure; buf is then still null, which WebPFree accepts.
    std::string out = size ? std::string(reinterpret_cast<const char *>(buf), size) : "";
    WebPFree(buf);
    return out;
}

// Output callback of giflib: UserData is the string given to EGifOpen. Returning less than len
// would count as a write error.
int gif_write(GifFileType *g, const GifByteType *buf, int len) {
    static_cast<std::string *>(g->UserData)->append(reinterpret_cast<const char *>(buf), len);
    return len;
}

// A 6 x 6 x 6 colour cube; index 216 is the transparent one.
constexpr int kGifTransparent = 216;

std::string encode_gif(const Image &in) {
    if (in.width > 65535 || in.height > 65535)
        return "";
    // Entries 216 to 255 stay black: giflib takes only colour maps whose size is a power of two,
    // so the cube is padded to 256.
    GifColorType colors[256] = {};
    for (int i = 0; i < 216; ++i)
        colors[i] = {static_cast<GifByteType>(i / 36 * 51),
                     static_cast<GifByteType>(i / 6 % 6 * 51),
                     static_cast<GifByteType>(i % 6 * 51)};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> map(GifMakeMapObject(256, colors),
                                                                    GifFreeMapObject);
    if (!map)
        return "";
    std::string out;
    int err = 0;
    GifFileType *g = EGifOpen(&out, gif_write, &err);
    if (!g)
        return "";
    const bool alpha = in.has_alpha();
    // Transparency needs GIF89a, and the version has to be set before the screen descriptor writes
    // the header.
    EGifSetGifVersion(g, true);
    bool ok = EGifPutScreenDesc(g, in.width, in.height, 8, 0, map.get()) == GIF_OK;
    // The graphics control block applies to the image that follows it, so it goes before the image
    // descriptor.
    if (ok && alpha) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, kGifTransparent};
        GifByteType ext[4];
        size_t n = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(g, 0, 0, in.width, in.height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(in.width));
    for (int y = 0; ok && y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            const uint8_t *p = &in.rgba[(static_cast<size_t>(y) * in.width + x) * 4];
            // Rounds a channel to the nearest of six levels, 0 to 5. The pixel (255, 128, 0) gives
            // 5, 3 and 0, so index 5 * 36 + 3 * 6 + 0 = 198, whose palette entry is (255, 153, 0).
            auto level = [](uint8_t v) { return (v * 5 + 127) / 255; };
            line[x] = static_cast<GifPixelType>(
                p[3] < 128 ? kGifTransparent : level(p[0]) * 36 + level(p[1]) * 6 + level(p[2]));
        }
        ok = EGifPutLine(g, line.data(), in.width) == GIF_OK;
    }
    // Closing also frees g, so it comes first in the condition and runs even after an earlier
    // failure.
    ok = EGifCloseFile(g, &err) == GIF_OK && ok;
    return ok ? out : "";
}

} // namespace

std::string encode_image(const Image &in, ImageType type, int quality) {
    // The width limit keeps the WebP stride, width * 4, within an int.
    if (in.width <= 0 || in.height <= 0 ||
        in.rgba.size() != static_cast<size_t>(in.width) * in.height * 4 || in.width > INT_MAX / 4)
        return "";
    switch (type) {
    case ImageType::jpeg:
        return encode_jpeg(in, quality);
    case ImageType::png:
        return encode_png(in);
    case ImageType::webp:
        return encode_webp(in, quality);
    case ImageType::gif:
        return encode_gif(in);
    case ImageType::none:
        break;
    }
    return "";
}

} // namespace wfemu
