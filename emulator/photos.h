// Photos made up in code (gradients and shapes, nothing copied from anywhere) in each format the
// emulator makes thumbnails of, for the sample account and for tests.
#pragma once

#include "emulator/image.h"

#include <string>

namespace wfemu {

class Emulator;

// The pixels of the picture make_photo encodes: red grows from left to right and green from top
// to bottom over a blue of 160, with a light disc and a dark square near the middle, well away
// from the corners. transparent: everything outside the ellipse that fills the picture is fully
// transparent, and its edge is soft.
Image photo_pixels(int width, int height, bool transparent = false);

// photo_pixels encoded as type (jpeg, png, gif or webp) at quality 90; "" when it cannot be
// encoded (a WebP wider or taller than 16383 pixels, a GIF over 65535).
std::string make_photo(ImageType type, int width, int height, bool transparent = false);

// Stores the sample photos in folder (made if missing): a landscape, a portrait and a square
// picture as each of JPEG, PNG, GIF and WebP, and a transparent PNG and WebP. Existing files of
// those names are replaced. False when one cannot be made or stored.
bool put_sample_photos(Emulator &emu, const std::string &folder = "/Photos");

} // namespace wfemu
