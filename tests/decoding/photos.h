#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "moments/bitmap.h"

namespace hw::test {

// A test photo by file name, from the folder the build draws them into (make_photos.py).
std::filesystem::path testPhoto(const std::string& name);
std::vector<std::uint8_t> readPhoto(const std::string& name);

// One pixel as 0xAARRGGBB (premultiplied, as Cairo keeps it).
std::uint32_t pixelAt(const Bitmap& bitmap, int x, int y);

// Whether the pixel's colour is within `tolerance` of (r, g, b) in every channel.
bool near(std::uint32_t pixel, int r, int g, int b, int tolerance = 40);

}  // namespace hw::test
