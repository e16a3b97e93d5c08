// The HEIF decoder turns the codec's YCbCr planes into RGB itself, a row at a time; these
// cases hold it to libheif's own RGBA conversion of the same files.

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "decoding/decode.h"
#include "photos.h"

namespace hw::decoding {
namespace {

struct LibheifRgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// The primary image as libheif converts it to RGBA.
LibheifRgba libheifDecode(const std::vector<std::uint8_t>& bytes) {
  LibheifRgba out;
  std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                      &heif_context_free);
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr)
          .code != heif_error_Ok)
    return out;
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
    return out;
  heif_image* image = nullptr;
  const heif_error decoded =
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  heif_image_handle_release(handle);
  if (decoded.code != heif_error_Ok) return out;
  int stride = 0;
  const uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  out.width = heif_image_get_width(image, heif_channel_interleaved);
  out.height = heif_image_get_height(image, heif_channel_interleaved);
  for (int y = 0; y < out.height; ++y)
    out.rgba.insert(out.rgba.end(), pixels + static_cast<size_t>(y) * stride,
                    pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(out.width) * 4);
  heif_image_release(image);
  return out;
}

TEST(HeifPlanes, EveryChromaLayoutAndRangeGivesLibheifsPixels) {
  // 4:2:0 full-range BT.601 (the encoder's default) at an even and at an odd size, 4:2:2,
  // 4:4:4, and BT.709 in limited range.
  for (const char* file :
       {"plain.heic", "thumbnail.heic", "chroma422.heic", "chroma444.heic", "bt709-limited.heic"}) {
    const auto bytes = test::readPhoto(file);
    const LibheifRgba reference = libheifDecode(bytes);
    ASSERT_GT(reference.width, 0) << file;
    const auto ours = decodeImage(bytes, FitRequest{});  // full size: no reduction
    ASSERT_TRUE(ours) << file;
    ASSERT_EQ(ours->bitmap.width(), reference.width) << file;
    ASSERT_EQ(ours->bitmap.height(), reference.height) << file;
    int worst = 0;
    for (int y = 0; y < reference.height; ++y) {
      for (int x = 0; x < reference.width; ++x) {
        const std::uint32_t p = test::pixelAt(ours->bitmap, x, y);
        const std::uint8_t* q =
            reference.rgba.data() + (static_cast<size_t>(y) * reference.width + x) * 4;
        const int got[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF)};
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - q[k]));
      }
    }
    // Rounding of the same float arithmetic: at most one step on any channel.
    EXPECT_LE(worst, 1) << file;
  }
}

// The reference reduced by whole f × f boxes, as the decoders reduce.
std::vector<int> boxReduced(const LibheifRgba& ref, int f, int outWidth, int outHeight) {
  std::vector<int> out;
  for (int oy = 0; oy < outHeight; ++oy) {
    for (int ox = 0; ox < outWidth; ++ox) {
      int sum[3] = {0, 0, 0}, n = 0;
      for (int y = oy * f; y < std::min(ref.height, (oy + 1) * f); ++y)
        for (int x = ox * f; x < std::min(ref.width, (ox + 1) * f); ++x, ++n)
          for (int k = 0; k < 3; ++k)
            sum[k] += ref.rgba[(static_cast<size_t>(y) * ref.width + x) * 4 + k];
      for (int k = 0; k < 3; ++k) out.push_back((sum[k] + n / 2) / n);
    }
  }
  return out;
}

TEST(HeifPlanes, ReducedPicturesFromHalfResolutionColourMatchLibheifsReduced) {
  // Reduced by 2 (plain, 4:2:0), by 4 (the primary of thumbnail.heic: the box is larger than
  // its thumbnail), and a 4:4:4 file whose colour libheif halves for the reduction.
  struct Case {
    const char* file;
    FitRequest box;
  };
  for (const Case& c : {Case{"plain.heic", {300, 300}}, Case{"thumbnail.heic", {400, 300}},
                        Case{"chroma444.heic", {80, 60}}}) {
    const auto bytes = test::readPhoto(c.file);
    const LibheifRgba reference = libheifDecode(bytes);
    ASSERT_GT(reference.width, 0) << c.file;
    const auto ours = decodeImage(bytes, c.box);
    ASSERT_TRUE(ours) << c.file;
    const int w = ours->bitmap.width(), h = ours->bitmap.height();
    const int f = (reference.width + w - 1) / w;
    ASSERT_GE(f, 2) << c.file;
    const std::vector<int> expected = boxReduced(reference, f, w, h);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = test::pixelAt(ours->bitmap, x, y);
        const int got[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF)};
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(got[k] - expected[(static_cast<size_t>(y) * w + x) * 3 + k]);
          worst = std::max(worst, d);
          total += d;
        }
      }
    }
    EXPECT_LE(worst, 3) << c.file;
    EXPECT_LT(total / (3.0 * w * h), 0.5) << c.file;
  }
}

}  // namespace
}  // namespace hw::decoding
