#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <string>

#include "decoding/colour.h"
#include "decoding/decode.h"
#include "photos.h"

namespace hw::decoding {
namespace {

using test::pixelAt;
using test::readPhoto;

// The one colour of the colour-tagged test photos, as stored (make_photos.py).
constexpr std::array<int, 3> kStored = {100, 180, 60};

// `kStored` converted to sRGB from the profile `in`, by Little CMS itself.
std::array<int, 3> inSrgb(cmsHPROFILE in) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(in, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  const std::uint8_t from[3] = {kStored[0], kStored[1], kStored[2]};
  std::uint8_t to[3] = {};
  cmsDoTransform(transform, from, to, 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(in);
  return {to[0], to[1], to[2]};
}

std::array<int, 3> displayP3InSrgb() {
  const auto icc = readPhoto("display-p3.icc");
  return inSrgb(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// P3's primaries and white with a plain 2.2 gamma, as PNG's cHRM and gAMA chunks give them.
std::array<int, 3> p3Gamma22InSrgb() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1 / 0.45455);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return inSrgb(profile);
}

TEST(ColourProfiles, TaggedPhotosAreShownInSrgbAndOthersAsStored) {
  const std::array<int, 3> p3 = displayP3InSrgb();
  // The conversion is worth testing only if it moves the colour well away from the stored one.
  ASSERT_GT(std::abs(p3[0] - kStored[0]) + std::abs(p3[2] - kStored[2]), 40);
  struct Case {
    const char* file;
    std::array<int, 3> expected;
    bool transform;  // whether it is converted (a transform is made or reused for it)
    int tolerance = 2;
  };
  const Case cases[] = {
      // Display P3 profiles: JPEG's split over two APP2 markers, PNG's iCCP, WebP's ICCP,
      // HEIF's colr.
      {"p3-icc.jpg", p3, true},
      {"p3-icc.png", p3, true},
      {"p3-icc.webp", p3, true},
      {"p3-icc.heic", p3, true, 8},
      // PNG without a profile: P3 primaries in cHRM, gamma in gAMA.
      {"p3-chrm.png", p3Gamma22InSrgb(), true},
      // Untagged and sRGB-tagged photos are shown as stored, without a transform.
      {"untagged.jpg", kStored, false},
      {"untagged.png", kStored, false},
      {"srgb-icc.jpg", kStored, false},
      {"srgb-icc.png", kStored, false},
      {"srgb-icc.webp", kStored, false},
      {"srgb-icc.heic", kStored, false, 8},
      // A profile whose tags all point past its end is no profile: shown as stored.
      {"broken-icc.jpg", kStored, false},
      {"broken-icc.png", kStored, false},
      {"broken-icc.webp", kStored, false},
      {"broken-icc.heic", kStored, false, 8},
      {"odd-space-icc.jpg", kStored, false},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = decoding::colourConversions();
    const auto image = decodeImage(readPhoto(c.file), FitRequest{32, 32});
    ASSERT_TRUE(image) << c.file;
    EXPECT_EQ(decoding::colourConversions() - before, c.transform ? 1u : 0u) << c.file;
    const std::uint32_t pixel =
        pixelAt(image->bitmap, image->bitmap.width() / 2, image->bitmap.height() / 2);
    const int got[3] = {static_cast<int>((pixel >> 16) & 0xFF),
                        static_cast<int>((pixel >> 8) & 0xFF), static_cast<int>(pixel & 0xFF)};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], c.expected[k], c.tolerance)
          << c.file << " channel " << k << " (expected " << c.expected[0] << ", " << c.expected[1]
          << ", " << c.expected[2] << ")";
  }
}

}  // namespace
}  // namespace hw::decoding
