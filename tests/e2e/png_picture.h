// A PNG file read whole as RGB, for the tools that compare screenshots with the player's
// own snapshots.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyx::test {

struct Picture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
    uint32_t At(int x, int y) const {
        const uint8_t* p = &Rgb[(static_cast<size_t>(y) * Width + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

inline bool ReadPicture(const char* path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    picture.Width = static_cast<int>(image.width);
    picture.Height = static_cast<int>(image.height);
    picture.Rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr) != 0;
}

}  // namespace vyx::test
