/*
 * Draws test pictures pixel by pixel, encodes them and stores a fixed set in an emulator account.
 * The pixels depend only on the size and the transparency flag, so the same call draws the same
 * picture each time. Storing goes through Emulator::put_file, and a failure anywhere shows up in
 * the one bool returned at the end.
 */
#include "emulator/photos.h"

#include "emulator/emulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace wfemu {

Image photo_pixels(int width, int height, bool transparent) {
    Image img;
    // Sizes below 1 are raised to 1, so there is at least one pixel.
    img.width = std::max(width, 1);
    img.height = std::max(height, 1);
    // The cast comes first so that the product is computed as size_t and not as int.
    img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
    const double cx = (img.width - 1) / 2.0, cy = (img.height - 1) / 2.0;
    const double disc = std::min(img.width, img.height) / 5.0;
    const double square = std::min(img.width, img.height) / 10.0;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            uint8_t *p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
            // Runs from 0 in the first column to 255 in the last. The max avoids a division by
            // zero when the picture is one pixel wide.
            p[0] = static_cast<uint8_t>(255 * x / std::max(img.width - 1, 1));
            p[1] = static_cast<uint8_t>(255 * y / std::max(img.height - 1, 1));
            p[2] = 160;
            p[3] = 255;
            // The disc sits half a radius left of the centre and the square a full radius right,
            // so they meet without overlapping. At 600 by 400, disc is 80 and square 40: the disc
            // covers x from 180 to 339, the square from 340 to 419.
            const double dx = x - (cx - disc / 2), dy = y - cy;
            if (dx * dx + dy * dy <= disc * disc)
                p[0] = p[1] = p[2] = 240;
            if (std::abs(x - (cx + disc)) <= square && std::abs(y - cy) <= square)
                p[0] = p[1] = p[2] = 30;
            if (transparent) {
                // r is 0 at the centre and 1 on the ellipse. Alpha is full up to r = 0.95 and
                // falls to 0 at r = 1; at 0.975 it is 127.
                const double ex = (x - cx) / (img.width / 2.0), ey = (y - cy) / (img.height / 2.0);
                const double r = std::sqrt(ex * ex + ey * ey);
                p[3] = static_cast<uint8_t>(std::clamp((1.0 - r) * 20.0, 0.0, 1.0) * 255);
            }
        }
    }
    return img;
}

std::string make_photo(ImageType type, int width, int height, bool transparent) {
    return encode_image(photo_pixels(width, height, transparent), type, 90);
}

bool put_sample_photos(Emulator &emu, const std::string &folder) {
    struct Shape {
        const char *name;
        int width, height;
    };
    static const Shape kShapes[] = {
        {"Landscape", 600, 400}, {"Portrait", 400, 600}, {"Square", 300, 300}};
    static const std::pair<ImageType, const char *> kTypes[] = {{ImageType::jpeg, "jpg"},
                                                                {ImageType::png, "png"},
                                                                {ImageType::gif, "gif"},
                                                                {ImageType::webp, "webp"}};
    int minute = 0;
    auto put = [&](const std::string &name, const std::string &bytes) {
        char when[32];
        std::snprintf(when, sizeof when, "2024-05-01T09:%02d:00Z", minute++ % 60);
        // minute has already advanced, so a picture that fails does not shift the times of those
        // after it.
        return !bytes.empty() && emu.put_file(folder + "/" + name, bytes, when).has_value();
    };
    bool ok = true;
    for (const auto &[type, ext] : kTypes)
        for (const Shape &s : kShapes)
            ok = put(std::string(s.name) + "." + ext, make_photo(type, s.width, s.height)) && ok;
    ok = put("Transparent badge.png", make_photo(ImageType::png, 256, 256, true)) && ok;
    ok = put("Transparent badge.webp", make_photo(ImageType::webp, 256, 256, true)) && ok;
    return ok;
}

} // namespace wfemu
