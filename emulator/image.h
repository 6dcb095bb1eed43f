// Reading, scaling and writing the images the emulator makes thumbnails of (JPEG, PNG, GIF and
// WebP), with libjpeg-turbo, libpng, giflib and libwebp. Pure functions of their arguments and
// safe on any thread: the thumbnail routes call them without the emulator's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wfemu {

enum class ImageType { none, jpeg, png, gif, webp };

// What an image's header says, read without decoding a pixel.
struct ImageInfo {
    ImageType type = ImageType::none;
    int width = 0, height = 0;
};

// 8-bit RGBA pixels, rows top to bottom, colours not premultiplied by alpha.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool has_alpha() const; // whether any pixel is less than opaque
};

// The type (from the first bytes) and the dimensions (from the header) of an image. False when
// the bytes are none of the four types or their header cannot be read. For a GIF the dimensions
// are those of its logical screen.
bool read_image_info(const std::string &bytes, ImageInfo &out);

// Decodes the (first frame of the) image that `info` describes into out. A JPEG may be decoded
// at a reduced scale, but never below min_width x min_height (0 x 0: full size). The caller
// checks info's dimensions against its limit first: this allocates width x height pixels. False
// when the data is damaged beyond use; a JPEG that is cut short decodes with what it has, as
// viewers show it.
bool decode_image(const std::string &bytes, const ImageInfo &info, int min_width, int min_height,
                  Image &out);

// The image shrunk to width x height (each at most the source's) by averaging the source area
// that each pixel covers, weighted by alpha so that transparent pixels lend no colour.
Image shrink_image(const Image &in, int width, int height);

// in with every pixel blended over an opaque background of the colour (0xRRGGBB).
Image flatten_image(const Image &in, uint32_t background);

// Encodes in as type (jpeg, png, webp or gif); quality 1..100 for JPEG and WebP. PNG and WebP keep
// alpha when the image has any; JPEG has none (flatten first); GIF maps colours to a fixed
// palette of 216, with one transparent index when the image has alpha. "" on failure.
std::string encode_image(const Image &in, ImageType type, int quality);

} // namespace wfemu
