/*
 * Decides by name whether a file qualifies for a thumbnail, computes the target size and produces
 * the encoded image. make_thumbnail checks the limits from the header, takes its dimensions from
 * thumbnail_size, then decodes, shrinks, flattens and encodes. It does not look at the file name,
 * so callers have to ask thumbnail_extension separately.
 */
#include "emulator/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace wfemu {

bool thumbnail_extension(const std::string &name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    for (const char *e : {"jpg", "jpeg", "png", "tiff", "tif", "gif", "webp", "ppm", "bmp"})
        if (ext == e)
            return true;
    return false;
}

void thumbnail_size(int width, int height, const ThumbnailSpec &spec, int &out_width,
                    int &out_height) {
    out_width = width;
    out_height = height;
    if (spec.mode == ThumbnailMode::original || width <= 0 || height <= 0)
        return;
    int bw = spec.width, bh = spec.height;
    // A 600 x 800 image asked for at 128 x 64 is measured against 64 x 128. Square images have no
    // orientation, so they leave the size alone.
    if (spec.mode != ThumbnailMode::strict && (width > height) != (bw > bh) && width != height)
        std::swap(bw, bh);
    const double sx = static_cast<double>(bw) / width, sy = static_cast<double>(bh) / height;
    // For 800 x 600 into 64 x 64 the ratios are 0.08 and 0.107: the smaller gives 64 x 48, the
    // larger 85 x 64.
    const double s =
        spec.mode == ThumbnailMode::fitone_bestfit ? std::max(sx, sy) : std::min(sx, sy);
    if (s >= 1)
        return;
    // Very long images would round to zero: 10000 x 10 into 64 x 64 gives a height of 0.064,
    // raised to 1.
    out_width = std::clamp(static_cast<int>(std::lround(width * s)), 1, width);
    out_height = std::clamp(static_cast<int>(std::lround(height * s)), 1, height);
}

Thumbnail make_thumbnail(const std::string &bytes, const ThumbnailSpec &spec) {
    Thumbnail t;
    ImageInfo info;
    if (bytes.size() > kThumbnailMaxBytes || !read_image_info(bytes, info) ||
        static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) >
            kThumbnailMaxPixels)
        return t;
    // The header was readable, so a failure from here on is reported as a conversion error.
    t.status = ThumbnailStatus::conversion_error;
    int w = 0, h = 0;
    thumbnail_size(info.width, info.height, spec, w, h);
    Image img;
    if (!decode_image(bytes, info, w, h, img))
        return t;
    if (img.width != w || img.height != h)
        img = shrink_image(img, w, h);
    if ((spec.format == ImageType::jpeg || !spec.preserve_transparency) && img.has_alpha())
        img = flatten_image(img, 0xffffff);
    t.bytes = encode_image(img, spec.format, spec.quality);
    if (t.bytes.empty())
        return t;
    t.status = ThumbnailStatus::ok;
    t.source_width = info.width;
    t.source_height = info.height;
    return t;
}

} // namespace wfemu
