#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>

namespace hw::test {

// The PNG form of a Cairo surface, as a photo server's body.
std::string pngBytes(cairo_surface_t* surface);

// A PNG of one colour.
std::string solidPng(int width, int height, double r, double g, double b);

// Random letters and digits, for names that no other test uses.
std::string randomText(size_t length);

}  // namespace hw::test
