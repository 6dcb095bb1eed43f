// Image headers, decoding and shrinking (encoders: image_encode.cpp).
#include "emulator/image.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace wfemu {

namespace {

// Judges by the leading bytes alone. The length test in starts() lets a short string match nothing
// instead of being read past its end. WebP needs both tags, since RIFF also wraps other formats;
// the four bytes between them hold a length and are not compared.
ImageType sniff(const std::string &b) {
    auto starts = [&](size_t at, const char *magic, size_t n) {
        return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
    };
    if (starts(0, "\xff\xd8\xff", 3))
        return ImageType::jpeg;
    if (starts(0, "\x89PNG\r\n\x1a\n", 8))
        return ImageType::png;
    if (starts(0, "GIF87a", 6) || starts(0, "GIF89a", 6))
        return ImageType::gif;
    if (starts(0, "RIFF", 4) && starts(8, "WEBP", 4))
        return ImageType::webp;
    return ImageType::none;
}

const unsigned char *bytes_of(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
}

struct TjFree {
    void operator()(void *h) const { tjDestroy(h); }
};
using TjPtr = std::unique_ptr<void, TjFree>;

// libjpeg-turbo reports a recoverable problem (a file cut short, a bad marker) as a failure
// with the code TJERR_WARNING, after it has decoded what it could.
bool tj_ok(int rc, void *h) {
    return rc == 0 || tjGetErrorCode(h) == TJERR_WARNING;
}

bool jpeg_info(const std::string &b, ImageInfo &out) {
    TjPtr h(tjInitDecompress());
    int w = 0, ht = 0, subsamp = 0, colorspace = 0;
    // Stricter than tj_ok: a mere warning in the header already counts as failure here.
    if (!h ||
        tjDecompressHeader3(h.get(), bytes_of(b), b.size(), &w, &ht, &subsamp, &colorspace) != 0)
        return false;
    out.width = w;
    out.height = ht;
    return true;
}

// The DCT scale (1/8 .. 1) that gives the fewest pixels still covering min_w x min_h.
tjscalingfactor jpeg_scale(int w, int h, int min_w, int min_h) {
    // Full size is the fallback when no smaller factor covers the minimum or the library returns
    // no list. For 4000x3000 and a minimum of 500x300, 1/8 gives 500x375 and wins; a minimum width
    // of 600 rules 1/8 out and 1/4 (1000x750) is needed.
    tjscalingfactor best{1, 1};
    int n = 0;
    const tjscalingfactor *f = tjGetScalingFactors(&n);
    for (int i = 0; f && i < n; ++i) {
        // Factors above 1 would enlarge.
        if (f[i].num > f[i].denom)
            continue;
        int sw = TJSCALED(w, f[i]), sh = TJSCALED(h, f[i]);
        if (sw >= std::max(min_w, 1) && sh >= std::max(min_h, 1) &&
            static_cast<int64_t>(sw) * sh <
                static_cast<int64_t>(TJSCALED(w, best)) * TJSCALED(h, best))
            best = f[i];
    }
    return best;
}

bool jpeg_decode(const std::string &b, const ImageInfo &info, int min_w, int min_h, Image &out) {
    TjPtr h(tjInitDecompress());
    if (!h)
        return false;
    // With neither minimum set the picture is decoded at full size; with one set, the other counts
    // as 1.
    tjscalingfactor f = min_w > 0 || min_h > 0 ? jpeg_scale(info.width, info.height, min_w, min_h)
                                               : tjscalingfactor{1, 1};
    // tjDecompress2 infers the scale from the size it is asked for, so the size must be computed
    // with TJSCALED, which rounds up as the library does.
    out.width = TJSCALED(info.width, f);
    out.height = TJSCALED(info.height, f);
    out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    // LIMITSCANS: a small progressive file with thousands of scans would otherwise keep a
    // thread busy for minutes.
    int rc = tjDecompress2(h.get(), bytes_of(b), b.size(), out.rgba.data(), out.width, 0,
                           out.height, TJPF_RGBA, TJFLAG_LIMITSCANS);
    return tj_ok(rc, h.get());
}

bool png_info(const std::string &b, ImageInfo &out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, b.data(), b.size()))
        return false;
    // The library's width is unsigned; the clamp keeps the cast from turning negative.
    out.width = static_cast<int>(std::min<png_uint_32>(img.width, INT32_MAX));
    out.height = static_cast<int>(std::min<png_uint_32>(img.height, INT32_MAX));
    // Only the header was wanted, so finish_read never runs here and the read state has to be
    // released by hand.
    png_image_free(&img);
    return true;
}

bool png_decode(const std::string &b, Image &out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, b.data(), b.size()))
        return false;
    // Must be set before PNG_IMAGE_SIZE, which derives the byte count from it. libpng converts
    // grey and palette pictures to this layout itself.
    img.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgba.assign(PNG_IMAGE_SIZE(img), 0);
    // finish_read frees the image's resources whatever it returns.
    return png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// giflib reads through a callback; this one serves it a string.
struct GifSource {
    // Borrowed: both the string and this struct must outlive the GifFileType, which keeps the
    // struct's address in UserData.
    const std::string *bytes;
    size_t at = 0;
};

int gif_read(GifFileType *g, GifByteType *buf, int len) {
    auto *s = static_cast<GifSource *>(g->UserData);
    // Never hands out more than is left, so `at` cannot pass the end: with 10 bytes, `at` 8 and
    // len 5, it copies 2. giflib takes a short count as a read error.
    size_t n = std::min(static_cast<size_t>(std::max(len, 0)), s->bytes->size() - s->at);
    const auto *from = reinterpret_cast<const GifByteType *>(s->bytes->data()) + s->at;
    std::copy(from, from + n, buf);
    s->at += n;
    return static_cast<int>(n);
}

struct GifClose {
    void operator()(GifFileType *g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifClose>;

GifPtr gif_open(GifSource &src) {
    int err = 0;
    // A failed open yields an empty GifPtr, which both callers test.
    return GifPtr(DGifOpen(&src, gif_read, &err));
}

bool gif_info(const std::string &b, ImageInfo &out) {
    GifSource src{&b};
    GifPtr g = gif_open(src);
    if (!g || g->SWidth <= 0 || g->SHeight <= 0)
        return false;
    out.width = g->SWidth;
    out.height = g->SHeight;
    return true;
}

// Reads an extension; a graphics control block sets *transparent to its transparent index.
bool gif_extension(GifFileType *g, int *transparent) {
    int code = 0;
    GifByteType *ext = nullptr;
    if (DGifGetExtension(g, &code, &ext) != GIF_OK)
        return false;
    // ext[0] is the length of the block and its data starts at ext + 1; a graphics control block
    // needs 4 bytes.
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        // Without the transparency flag giflib reports NO_TRANSPARENT_COLOR, so a later block also
        // cancels an earlier index.
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
            *transparent = gcb.TransparentColor;
    }
    // The remaining sub-blocks must be read to the end, or the next record type would be taken
    // from the middle of this extension.
    while (ext)
        if (DGifGetExtensionNext(g, &ext) != GIF_OK)
            return false;
    return true;
}

// The first frame, placed on the logical screen (transparent where it does not reach).
bool gif_frame(GifFileType *g, int transparent, Image &out) {
    if (DGifGetImageDesc(g) != GIF_OK)
        return false;
    const GifImageDesc &d = g->Image;
    // A frame's own colour map takes precedence over the one of the whole file.
    const ColorMapObject *map = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0 || d.Width > 65535 || d.Height > 65535)
        return false;
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass) {
        for (int row = d.Interlace ? kStart[pass] : 0; row < d.Height;
             row += d.Interlace ? kStep[pass] : 1) {
            // Each row is read even if it lies off the screen, because the rows come from one
            // compressed stream and can't be skipped. A failed read gives up the whole picture,
            // unlike a JPEG cut short.
            if (DGifGetLine(g, line.data(), d.Width) != GIF_OK)
                return false;
            int y = d.Top + row;
            if (y < 0 || y >= out.height)
                continue;
            for (int x = 0; x < d.Width; ++x) {
                int cx = d.Left + x;
                // NO_TRANSPARENT_COLOR is negative and so equals no pixel index.
                if (cx < 0 || cx >= out.width || line[x] == transparent)
                    continue;
                uint8_t *p = &out.rgba[(static_cast<size_t>(y) * out.width + cx) * 4];
                if (line[x] < map->ColorCount) {
                    const GifColorType &c = map->Colors[line[x]];
                    p[0] = c.Red;
                    p[1] = c.Green;
                    p[2] = c.Blue;
                } else {
                    // An index beyond the colour map is painted as opaque black rather than read
                    // out of bounds.
                    p[0] = p[1] = p[2] = 0;
                }
                p[3] = 255;
            }
        }
    }
    return true;
}

// Record by record rather than DGifSlurp, which would decode every frame of an animation.
bool gif_decode(const std::string &b, const ImageInfo &info, Image &out) {
    GifSource src{&b};
    GifPtr g = gif_open(src);
    if (!g)
        return false;
    out.width = info.width;
    out.height = info.height;
    out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    // Kept across the loop, because the graphics control block precedes the image it applies to.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType rt = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(g.get(), &rt) != GIF_OK)
            return false;
        if (rt == IMAGE_DESC_RECORD_TYPE)
            return gif_frame(g.get(), transparent, out);
        if (rt == EXTENSION_RECORD_TYPE && !gif_extension(g.get(), &transparent))
            return false;
        // The file ended before any image, so there is nothing to show.
        if (rt == TERMINATE_RECORD_TYPE)
            return false;
    }
}

bool webp_info(const std::string &b, ImageInfo &out) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(bytes_of(b), b.size(), &f) != VP8_STATUS_OK)
        return false;
    out.width = f.width;
    out.height = f.height;
    return true;
}

bool webp_decode(const std::string &b, Image &out) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(bytes_of(b), b.size(), &f) != VP8_STATUS_OK)
        return false;
    out.width = f.width;
    out.height = f.height;
    out.rgba.assign(static_cast<size_t>(f.width) * f.height * 4, 0);
    if (!f.has_animation)
        return WebPDecodeRGBAInto(bytes_of(b), b.size(), out.rgba.data(), out.rgba.size(),
                                  f.width * 4) != nullptr;
    // An animation: its first frame, composed on the canvas by the demuxing decoder.
    WebPAnimDecoderOptions opt;
    if (!WebPAnimDecoderOptionsInit(&opt))
        return false;
    // Plain RGBA, not premultiplied: shrink_image and flatten_image apply the alpha themselves.
    opt.color_mode = MODE_RGBA;
    opt.use_threads = 0;
    WebPData data{bytes_of(b), b.size()};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder *)> dec(
        WebPAnimDecoderNew(&data, &opt), WebPAnimDecoderDelete);
    WebPAnimInfo ai;
    uint8_t *frame = nullptr;
    int timestamp = 0;
    // The canvas must match the size found above, since the copy below takes out.rgba.size() bytes
    // from a buffer of canvas size.
    if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &ai) ||
        ai.canvas_width != static_cast<uint32_t>(f.width) ||
        ai.canvas_height != static_cast<uint32_t>(f.height) ||
        !WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || !frame)
        return false;
    // The frame belongs to the decoder and must be copied before `dec` is destroyed.
    std::memcpy(out.rgba.data(), frame, out.rgba.size());
    return true;
}

// For each destination index, the source indexes it covers and the share of each: the span
// [i * scale, (i + 1) * scale) of the source, with partly covered pixels at its ends.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

// Shrinking 5 to 2 gives a scale of 2.5: the first span starts at 0 with weights 1, 1, 0.5, the
// second at 2 with 0.5, 1, 1. The weights of a span add up to the scale, apart from rounding. dst
// must be positive.
std::vector<Span> spans(int src, int dst) {
    std::vector<Span> out(static_cast<size_t>(dst));
    const double scale = static_cast<double>(src) / dst;
    for (int i = 0; i < dst; ++i) {
        // The cap at src keeps rounding from adding an index past the last source pixel.
        const double lo = i * scale, hi = std::min<double>(src, (i + 1) * scale);
        Span &s = out[i];
        s.first = static_cast<int>(lo);
        for (int k = s.first; k < hi; ++k)
            s.weights.push_back(
                static_cast<float>(std::min<double>(k + 1, hi) - std::max<double>(k, lo)));
    }
    return out;
}

} // namespace

bool Image::has_alpha() const {
    // Alpha is the fourth byte of each pixel; an empty image has none and gives false.
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255)
            return true;
    return false;
}

bool read_image_info(const std::string &bytes, ImageInfo &out) {
    out = ImageInfo{};
    const ImageType t = sniff(bytes);
    bool ok = false;
    switch (t) {
    case ImageType::jpeg:
        ok = jpeg_info(bytes, out);
        break;
    case ImageType::png:
        ok = png_info(bytes, out);
        break;
    case ImageType::gif:
        ok = gif_info(bytes, out);
        break;
    case ImageType::webp:
        ok = webp_info(bytes, out);
        break;
    case ImageType::none:
        break;
    }
    // A size of zero is refused even if the header parsed, and whatever was filled in is wiped. On
    // success both sides are positive, which the decoders rely on for their buffers.
    if (!ok || out.width <= 0 || out.height <= 0) {
        out = ImageInfo{};
        return false;
    }
    out.type = t;
    return true;
}

// Trusts info.type instead of sniffing again, so info must come from read_image_info on the same
// bytes. Only JPEG uses the minimum size; the other formats come out at full size, and even a JPEG
// may be larger than asked.
bool decode_image(const std::string &bytes, const ImageInfo &info, int min_width, int min_height,
                  Image &out) {
    out = Image{};
    bool ok = false;
    switch (info.type) {
    case ImageType::jpeg:
        ok = jpeg_decode(bytes, info, min_width, min_height, out);
        break;
    case ImageType::png:
        ok = png_decode(bytes, out);
        break;
    case ImageType::gif:
        ok = gif_decode(bytes, info, out);
        break;
    case ImageType::webp:
        ok = webp_decode(bytes, out);
        break;
    case ImageType::none:
        break;
    }
    // A decoder may fail after filling part of the picture; callers get an empty one instead.
    if (!ok)
        out = Image{};
    return ok;
}

Image shrink_image(const Image &in, int width, int height) {
    // Each side is limited on its own and never grows: 100x50 asked for as 200x25 becomes 100x25,
    // and a request of 0 becomes 1.
    width = std::clamp(width, 1, std::max(in.width, 1));
    height = std::clamp(height, 1, std::max(in.height, 1));
    if (width == in.width && height == in.height)
        return in;
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * height * 4);
    const std::vector<Span> cols = spans(in.width, width), rows = spans(in.height, height);
    const auto f = [](int v) { return static_cast<float>(v); };
    // Source pixels per destination pixel, which is also the sum of all weights that reach one
    // destination pixel; 4x4 to 2x2 gives 4.
    const float area = f(in.width) / f(width) * f(in.height) / f(height);
    std::vector<float> acc(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        // One row of sums is reused for every output row and must start from zero.
        std::fill(acc.begin(), acc.end(), 0.0f);
        const Span &r = rows[y];
        for (size_t j = 0; j < r.weights.size(); ++j) {
            const uint8_t *src = &in.rgba[static_cast<size_t>(r.first + j) * in.width * 4];
            for (int x = 0; x < width; ++x) {
                const Span &c = cols[x];
                float *a = &acc[static_cast<size_t>(x) * 4];
                for (size_t i = 0; i < c.weights.size(); ++i) {
                    const uint8_t *p = src + (c.first + i) * 4;
                    // Colours are weighted by alpha so that the unseen colour of transparent
                    // pixels does not bleed in. Averaging opaque red with fully transparent green
                    // sums red to 65025 and alpha to 255, which gives red 255, green 0 and alpha
                    // 128.
                    const float wa = c.weights[i] * r.weights[j] * f(p[3]);
                    a[0] += wa * f(p[0]);
                    a[1] += wa * f(p[1]);
                    a[2] += wa * f(p[2]);
                    a[3] += wa;
                }
            }
        }
        uint8_t *dst = &out.rgba[static_cast<size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            const float *a = &acc[static_cast<size_t>(x) * 4];
            // Dividing by the summed alpha undoes the weighting; where it is zero the colour
            // becomes black, avoiding a division by zero. Adding 0.5 rounds, and the cap keeps the
            // result within a byte.
            for (int k = 0; k < 3; ++k)
                dst[x * 4 + k] =
                    a[3] > 0 ? static_cast<uint8_t>(std::min(255.0f, a[k] / a[3] + 0.5f)) : 0;
            dst[x * 4 + 3] = static_cast<uint8_t>(std::min(255.0f, a[3] / area + 0.5f));
        }
    }
    return out;
}

Image flatten_image(const Image &in, uint32_t background) {
    Image out = in;
    // The background is read as 0xRRGGBB; its top byte is ignored.
    const int bg[3] = {static_cast<int>(background >> 16 & 255),
                       static_cast<int>(background >> 8 & 255), static_cast<int>(background & 255)};
    // Blends in integers, with 127 added to round to nearest: value 200 at alpha 128 over 255 is
    // (25600 + 32385 + 127) / 255 = 227. The largest sum still divides to 255, so the cast loses
    // nothing.
    for (size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
        const int a = out.rgba[i + 3];
        for (int k = 0; k < 3; ++k)
            out.rgba[i + k] =
                static_cast<uint8_t>((out.rgba[i + k] * a + bg[k] * (255 - a) + 127) / 255);
        out.rgba[i + 3] = 255;
    }
    return out;
}

} // namespace wfemu
