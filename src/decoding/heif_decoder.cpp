// HEIF/HEIC through libheif: the smallest thumbnail item that still covers the fitted size
// when the file has one, else the primary image, then reduced by whole boxes. libheif
// applies the file's own rotation and mirroring (irot, imir); the EXIF orientation a file
// may also carry describes the same turn and is not applied again.
//
// An 8-bit picture without alpha is taken in the codec's own YCbCr planes and turned into RGB
// one row at a time as it is reduced: a 12 MP photo never exists as a 48 MB RGBA copy. The
// conversion is libheif's own (its matrix from the picture's colour description, BT.601 when
// it has none), so the pixels are those of libheif's RGBA output.

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "decoding/colour.h"
#include "decoding/decoders.h"

namespace hw::decoding {

namespace {
struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
struct NclxDeleter {
  void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using NclxProfile = std::unique_ptr<heif_color_profile_nclx, NclxDeleter>;

// The nclx colour description of a picture or an item, when it reads without error. libheif
// may hand out a profile together with an error (values it does not know, say); that one is
// freed too, not used.
template <typename Object>
NclxProfile nclxOf(const Object* object,
                   heif_error (*get)(const Object*, heif_color_profile_nclx**)) {
  heif_color_profile_nclx* raw = nullptr;
  const bool ok = get(object, &raw).code == heif_error_Ok;
  NclxProfile profile(raw);
  if (!ok) profile.reset();
  return profile;
}

// How the picture's samples become RGB, from its colour description.
struct YcbcrCoding {
  float rCr = 0, gCb = 0, gCr = 0, bCb = 0;
  bool weightedSum = true;  // false for the matrices that are no weighted sum of R, G and B
                            // (identity, YCgCo, the chromaticity-derived and ICtCp ones)
  bool fullRange = true;
};

// The coding the decoded picture's colour description names (the item's when the picture
// carries none); BT.601 in full range when neither says anything.
YcbcrCoding codingOf(const heif_image* image, const heif_image_handle* handle) {
  NclxProfile nclx = nclxOf(image, &heif_image_get_nclx_color_profile);
  if (!nclx) nclx = nclxOf(handle, &heif_image_handle_get_nclx_color_profile);
  YcbcrCoding coding;
  float kr = 0.299f, kb = 0.114f;  // BT.601, also when the picture says nothing
  if (nclx) {
    coding.fullRange = nclx->full_range_flag != 0;
    switch (static_cast<int>(nclx->matrix_coefficients)) {
      case 1: kr = 0.2126f; kb = 0.0722f; break;   // BT.709
      case 2: case 5: case 6: break;               // unspecified, BT.470BG, BT.601
      case 4: kr = 0.30f; kb = 0.11f; break;       // FCC
      case 7: kr = 0.212f; kb = 0.087f; break;     // SMPTE 240M
      case 9: case 10: kr = 0.2627f; kb = 0.0593f; break;  // BT.2020
      default: coding.weightedSum = false; return coding;
    }
  }
  const float kg = 1.0f - kr - kb;
  coding.rCr = 2.0f * (1.0f - kr);
  coding.gCb = -2.0f * kb * (1.0f - kb) / kg;
  coding.gCr = -2.0f * kr * (1.0f - kr) / kg;
  coding.bCb = 2.0f * (1.0f - kb);
  return coding;
}

std::uint8_t toByte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The decoded picture reduced into `reducer`, from its YCbCr or grey planes, a row of RGBA at
// a time. False when its layout is not one of those (the caller then asks libheif for RGBA).
bool reducePlanes(const heif_image* image, const heif_image_handle* handle, BoxReducer& reducer,
                  int width, int height) {
  const heif_colorspace space = heif_image_get_colorspace(image);
  const bool grey = space == heif_colorspace_monochrome;
  if (!grey && space != heif_colorspace_YCbCr) return false;
  if (heif_image_get_bits_per_pixel_range(image, heif_channel_Y) != 8) return false;
  int yStride = 0, cbStride = 0, crStride = 0;
  const uint8_t* yPlane = heif_image_get_plane_readonly(image, heif_channel_Y, &yStride);
  if (!yPlane || heif_image_get_width(image, heif_channel_Y) < width ||
      heif_image_get_height(image, heif_channel_Y) < height)
    return false;
  const uint8_t* cbPlane = nullptr;
  const uint8_t* crPlane = nullptr;
  int shiftX = 0, shiftY = 0;
  const YcbcrCoding m = codingOf(image, handle);
  if (!grey) {
    switch (heif_image_get_chroma_format(image)) {
      case heif_chroma_420: shiftX = 1; shiftY = 1; break;
      case heif_chroma_422: shiftX = 1; break;
      case heif_chroma_444: break;
      default: return false;
    }
    cbPlane = heif_image_get_plane_readonly(image, heif_channel_Cb, &cbStride);
    crPlane = heif_image_get_plane_readonly(image, heif_channel_Cr, &crStride);
    const int cw = (width + shiftX) >> shiftX, ch = (height + shiftY) >> shiftY;
    if (!m.weightedSum || !cbPlane || !crPlane ||
        heif_image_get_bits_per_pixel_range(image, heif_channel_Cb) != 8 ||
        heif_image_get_bits_per_pixel_range(image, heif_channel_Cr) != 8 ||
        heif_image_get_width(image, heif_channel_Cb) < cw ||
        heif_image_get_height(image, heif_channel_Cb) < ch ||
        heif_image_get_width(image, heif_channel_Cr) < cw ||
        heif_image_get_height(image, heif_channel_Cr) < ch)
      return false;
  }
  // Limited range: luma 16..235 and chroma 16..240 stretched to the whole byte.
  const float yScale = m.fullRange ? 1.0f : 255.0f / 219.0f;
  const float yOffset = m.fullRange ? 0.0f : 16.0f;
  const float cScale = m.fullRange ? 1.0f : 255.0f / 224.0f;
  std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* yRow = yPlane + static_cast<size_t>(y) * yStride;
    std::uint8_t* out = rgba.data();
    if (grey) {
      for (int x = 0; x < width; ++x, out += 4) {
        const std::uint8_t v = toByte((yRow[x] - yOffset) * yScale);
        out[0] = out[1] = out[2] = v;
        out[3] = 255;
      }
    } else {
      const uint8_t* cbRow = cbPlane + static_cast<size_t>(y >> shiftY) * cbStride;
      const uint8_t* crRow = crPlane + static_cast<size_t>(y >> shiftY) * crStride;
      for (int x = 0; x < width; ++x, out += 4) {
        const float luma = (yRow[x] - yOffset) * yScale;
        const float cb = (cbRow[x >> shiftX] - 128.0f) * cScale;
        const float cr = (crRow[x >> shiftX] - 128.0f) * cScale;
        out[0] = toByte(luma + m.rCr * cr);
        out[1] = toByte(luma + m.gCb * cb + m.gCr * cr);
        out[2] = toByte(luma + m.bCb * cb);
        out[3] = 255;
      }
    }
    reducer.add(y, 0, 1, rgba.data(), width);
  }
  return true;
}

// The reduction factor of a decoded item of `width` × `height`: the fitted size, in pixels,
// is what the reduced picture must still cover, whichever item was decoded.
int itemFactor(int width, int height, PixelSize cover) {
  return reductionFactor(width, height,
                         {std::min(cover.width, width), std::min(cover.height, height)});
}

// Whether a thumbnail of `tw` × `th` shows the primary picture's shape: its sides in the
// primary's proportion, to within a pixel of the thumbnail.
bool sameShape(int tw, int th, int width, int height) {
  const std::int64_t cross = std::int64_t{tw} * height - std::int64_t{th} * width;
  return std::abs(cross) <= std::max(width, height);
}

// The colour space the item is tagged with: its ICC profile, or its nclx primaries and
// transfer when they are not sRGB's. Transfers for high dynamic range (PQ, HLG) are left
// as they are.
ColourTag colourOf(const heif_image_handle* item) {
  ColourTag tag;
  switch (heif_image_handle_get_color_profile_type(item)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      const size_t size = heif_image_handle_get_raw_color_profile_size(item);
      if (size == 0 || size > (16u << 20)) break;
      tag.icc.resize(size);
      if (heif_image_handle_get_raw_color_profile(item, tag.icc.data()).code != heif_error_Ok)
        tag.icc.clear();
      break;
    }
    case heif_color_profile_type_nclx: {
      const NclxProfile nclx = nclxOf(item, &heif_image_handle_get_nclx_color_profile);
      if (!nclx) break;
      const int transfer = nclx->transfer_characteristics;
      const bool srgbPrimaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                                 nclx->color_primaries == heif_color_primaries_unspecified;
      const bool gammaTransfer =
          transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_M ||
          transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G ||
          transfer == heif_transfer_characteristic_linear;
      const bool hdr = transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ ||
                       transfer == heif_transfer_characteristic_SMPTE_ST_428_1 ||
                       transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG;
      if (!hdr && (!srgbPrimaries || gammaTransfer)) {
        tag.hasPrimaries = true;
        tag.white[0] = nclx->color_primary_white_x;
        tag.white[1] = nclx->color_primary_white_y;
        tag.red[0] = nclx->color_primary_red_x;
        tag.red[1] = nclx->color_primary_red_y;
        tag.green[0] = nclx->color_primary_green_x;
        tag.green[1] = nclx->color_primary_green_y;
        tag.blue[0] = nclx->color_primary_blue_x;
        tag.blue[1] = nclx->color_primary_blue_y;
        tag.gamma = transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_M     ? 2.2
                    : transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G ? 2.8
                    : transfer == heif_transfer_characteristic_linear                    ? 1.0
                                                                                         : 0.0;
      }
      break;
    }
    default:
      break;
  }
  return tag;
}

// The item decoded and reduced to cover `cover`, or an invalid bitmap. Some encoders code
// a picture with rows or columns of padding beyond the size the item declares (a camera's
// 320 × 212 thumbnail decodes as 320 × 256, the rest dark): only the declared size is
// shown. An item that decodes smaller than it declares is refused when `exact`.
Bitmap decodeItem(heif_image_handle* item, PixelSize cover, bool exact) {
  const int declaredWidth = heif_image_handle_get_width(item);
  const int declaredHeight = heif_image_handle_get_height(item);
  // The size shown of a picture decoded at `dw` × `dh`; nothing when it is refused.
  auto shownSize = [&](int dw, int dh) -> std::optional<PixelSize> {
    if (dw <= 0 || dh <= 0) return std::nullopt;
    if (exact && (dw < declaredWidth || dh < declaredHeight)) return std::nullopt;
    if (declaredWidth > 0 && declaredHeight > 0)
      return PixelSize{std::min(dw, declaredWidth), std::min(dh, declaredHeight)};
    return PixelSize{dw, dh};
  };

  // The codec's own planes when they can be read row by row, else libheif's RGBA. A picture
  // that is reduced by two or more needs its colour at half resolution at most: it is asked
  // for in 4:2:0, the layout cameras write, so that libheif makes no full-resolution chroma.
  const bool planar = !heif_image_handle_has_alpha_channel(item) &&
                      heif_image_handle_get_luma_bits_per_pixel(item) == 8 &&
                      heif_image_handle_get_chroma_bits_per_pixel(item) == 8;
  const bool reduced = declaredWidth > 0 && declaredHeight > 0 &&
                       itemFactor(declaredWidth, declaredHeight, cover) >= 2;
  if (planar) {
    heif_image* rawImage = nullptr;
    if (heif_decode_image(item, &rawImage, heif_colorspace_YCbCr,
                          reduced ? heif_chroma_420 : heif_chroma_undefined, nullptr)
            .code != heif_error_Ok)
      return {};
    Image image(rawImage);
    const auto shown = shownSize(heif_image_get_primary_width(image.get()),
                                 heif_image_get_primary_height(image.get()));
    if (!shown) return {};
    BoxReducer reducer(shown->width, shown->height,
                       itemFactor(shown->width, shown->height, cover));
    if (!reducer.ok()) return {};
    if (reducePlanes(image.get(), item, reducer, shown->width, shown->height))
      return reducer.finish();
  }

  heif_image* rawImage = nullptr;
  if (heif_decode_image(item, &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
          .code != heif_error_Ok)
    return {};
  Image image(rawImage);
  int stride = 0;
  const uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!pixels) return {};
  const auto shown = shownSize(heif_image_get_width(image.get(), heif_channel_interleaved),
                               heif_image_get_height(image.get(), heif_channel_interleaved));
  if (!shown) return {};
  const int dw = shown->width, dh = shown->height;
  BoxReducer reducer(dw, dh, itemFactor(dw, dh, cover));
  if (!reducer.ok()) return {};
  for (int y = 0; y < dh; ++y) reducer.add(y, 0, 1, pixels + static_cast<size_t>(y) * stride, dw);
  image.reset();
  return reducer.finish();
}
}  // namespace

std::optional<DecodedImage> decodeHeif(Span bytes, FitRequest request) {
  std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
  if (!context) return std::nullopt;
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr)
          .code != heif_error_Ok)
    return std::nullopt;
  heif_image_handle* rawPrimary = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawPrimary).code != heif_error_Ok)
    return std::nullopt;
  Handle primary(rawPrimary);
  const int width = heif_image_handle_get_width(primary.get());
  const int height = heif_image_handle_get_height(primary.get());
  if (width <= 0 || height <= 0 || tooManyPixels(width, height) ||
      tooManyPixels(static_cast<std::uint64_t>(heif_image_handle_get_ispe_width(primary.get())),
                    static_cast<std::uint64_t>(heif_image_handle_get_ispe_height(primary.get()))))
    return std::nullopt;
  const PixelSize cover = coverSize(width, height, false, request);

  // The smallest thumbnail that covers the fitted size and has the primary picture's shape,
  // if any. A thumbnail of another shape would be squeezed into the picture's.
  Handle chosen;
  const int thumbnails = heif_image_handle_get_number_of_thumbnails(primary.get());
  if (thumbnails > 0) {
    std::vector<heif_item_id> ids(static_cast<size_t>(thumbnails));
    heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), thumbnails);
    for (heif_item_id id : ids) {
      heif_image_handle* raw = nullptr;
      if (heif_image_handle_get_thumbnail(primary.get(), id, &raw).code != heif_error_Ok) continue;
      Handle thumbnail(raw);
      const int tw = heif_image_handle_get_width(thumbnail.get());
      const int th = heif_image_handle_get_height(thumbnail.get());
      if (tw < cover.width || th < cover.height || tooManyPixels(tw, th) ||
          !sameShape(tw, th, width, height))
        continue;
      if (!chosen || tw < heif_image_handle_get_width(chosen.get())) chosen = std::move(thumbnail);
    }
  }

  Bitmap bitmap;
  heif_image_handle* decoded = chosen.get();
  if (chosen) bitmap = decodeItem(chosen.get(), cover, true);
  // A thumbnail that does not decode to its declared size gives way to the picture itself.
  if (!bitmap.valid()) {
    decoded = primary.get();
    bitmap = decodeItem(primary.get(), cover, false);
  }
  if (!bitmap.valid()) return std::nullopt;
  // A thumbnail without a colour tag of its own shows the picture's colours.
  ColourTag colour = colourOf(decoded);
  if (!colour.tagged() && decoded != primary.get()) colour = colourOf(primary.get());
  convertToSrgb(bitmap.surface(), colour);
  return DecodedImage{bitmap, width, height};
}

}  // namespace hw::decoding
