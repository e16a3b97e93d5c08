#pragma once

// Internal to the image decoders: photos tagged with a colour space other than sRGB are
// converted to sRGB, on the reduced picture, through Little CMS.

#include <cairo.h>

#include <cstdint>
#include <span>
#include <vector>

namespace hw::decoding {

// The colour space a file says its pixels are in: an ICC profile, or (PNG's cHRM and gAMA,
// HEIF's nclx) primaries and a transfer curve. Untagged is sRGB.
struct ColourTag {
  std::vector<std::uint8_t> icc;
  bool hasPrimaries = false;
  double white[2] = {0.3127, 0.3290};  // CIE xy
  double red[2] = {0.64, 0.33};
  double green[2] = {0.30, 0.60};
  double blue[2] = {0.15, 0.06};
  // The exponent that turns stored values into linear light; 0 means sRGB's curve.
  double gamma = 0;

  bool tagged() const { return !icc.empty() || hasPrimaries; }
};

// Converts the pixels of `surface` (ARGB32, premultiplied) from the tagged colour space to
// sRGB, in place. Untagged photos, photos tagged as sRGB and tags that cannot be read (a
// broken profile, one for other pixels than RGB or grey) leave it as it is, and no
// transform is made for them. The last few transforms made are kept for the next photos.
void convertToSrgb(cairo_surface_t* surface, const ColourTag& tag);

// How many photos this process has converted to sRGB.
std::uint64_t colourConversions();

}  // namespace hw::decoding
