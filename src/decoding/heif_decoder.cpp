// HEIF/HEIC through libheif: the smallest thumbnail item that still covers the fitted size
// when the file has one, else the primary image, then reduced by whole boxes. libheif
// applies the file's own rotation and mirroring (irot, imir); the EXIF orientation a file
// may also carry describes the same turn and is not applied again.

#include <libheif/heif.h>

#include <algorithm>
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
      heif_color_profile_nclx* nclx = nullptr;
      if (heif_image_handle_get_nclx_color_profile(item, &nclx).code != heif_error_Ok || !nclx)
        break;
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
      heif_nclx_color_profile_free(nclx);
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
  heif_image* rawImage = nullptr;
  if (heif_decode_image(item, &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
          .code != heif_error_Ok)
    return {};
  std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
  int stride = 0;
  const uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  int dw = heif_image_get_width(image.get(), heif_channel_interleaved);
  int dh = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!pixels || dw <= 0 || dh <= 0) return {};
  const int declaredWidth = heif_image_handle_get_width(item);
  const int declaredHeight = heif_image_handle_get_height(item);
  if (exact && (dw < declaredWidth || dh < declaredHeight)) return {};
  if (declaredWidth > 0 && declaredHeight > 0) {
    dw = std::min(dw, declaredWidth);
    dh = std::min(dh, declaredHeight);
  }

  // The fitted size, in pixels, is what the reduced picture must still cover, whichever
  // item was decoded.
  const PixelSize itemCover{std::min(cover.width, dw), std::min(cover.height, dh)};
  BoxReducer reducer(dw, dh, reductionFactor(dw, dh, itemCover));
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
