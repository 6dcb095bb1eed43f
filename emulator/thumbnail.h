// The service's thumbnail rules: which files qualify, how large a thumbnail is for each size and
// mode, and making one from a file's bytes. Pure functions, safe on any thread.
#pragma once

#include "emulator/image.h"

#include <cstdint>
#include <string>

namespace wfemu {

// Files larger than this are not converted (the service's limit for photos).
constexpr uint64_t kThumbnailMaxBytes = 20ull << 20;
// Nor are images with more pixels than this, however small the file: a few hundred bytes of PNG
// or GIF can claim 60000 x 60000 pixels, and the header is checked before anything is decoded.
constexpr uint64_t kThumbnailMaxPixels = 50'000'000;

enum class ThumbnailMode {
    strict,         // fit inside the size
    bestfit,        // fit inside the size or its transpose
    fitone_bestfit, // cover the size or its transpose
    original        // keep the image's own size
};

// What a call asks for.
struct ThumbnailSpec {
    ImageType format = ImageType::jpeg; // jpeg, png or webp
    int width = 64, height = 64;        // the size, e.g. 64 x 64 for "w64h64"
    ThumbnailMode mode = ThumbnailMode::strict;
    int quality = 80;
    // PNG and WebP keep the image's transparency only when asked to; otherwise (and always for
    // JPEG) it is blended over white.
    bool preserve_transparency = false;
};

enum class ThumbnailStatus {
    ok,
    unsupported_image, // not an image the emulator reads, or over the limits above
    conversion_error   // an image whose pixels could not be decoded or the result encoded
};

struct Thumbnail {
    ThumbnailStatus status = ThumbnailStatus::unsupported_image;
    std::string bytes;    // the encoded thumbnail when ok
    int source_width = 0; // the image's dimensions (ok only)
    int source_height = 0;
};

// Whether the name's extension is one the service makes thumbnails of (case-insensitive):
// jpg, jpeg, png, tiff, tif, gif, webp, ppm, bmp.
bool thumbnail_extension(const std::string &name);

// The dimensions of the thumbnail of a width x height image. Images are only ever scaled down;
// one that already fits keeps its size. bestfit and fitone_bestfit turn the size to lie like the
// image (a portrait image is fitted to h x w), which gives the largest fit and the smallest cover.
void thumbnail_size(int width, int height, const ThumbnailSpec &spec, int &out_width,
                    int &out_height);

// The thumbnail of a file's bytes.
Thumbnail make_thumbnail(const std::string &bytes, const ThumbnailSpec &spec);

} // namespace wfemu
