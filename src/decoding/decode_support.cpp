/*
 * Shared groundwork for the picture decoders: sizing, surfaces, pixel reduction and EXIF
 * orientation. Sizes and regions are worked out for the upright picture and mapped to the axes of
 * the stored one, since that is the order in which a decoder meets the pixels. Rows fed to the
 * reducer become a premultiplied ARGB32 bitmap, which can then be turned upright. The region
 * mapping and the pixel turning use the same orientation numbers and must agree.
 */
#include <libexif/exif-data.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "decoding/decoders.h"
#include "env/bulk_memory.h"

namespace hw::decoding {

bool tooManyPixels(std::uint64_t width, std::uint64_t height) {
  // An empty side is refused like an oversized picture. The product cannot wrap as long as both
  // sides fit in 32 bits.
  return width == 0 || height == 0 || width * height > kMaxImagePixels;
}

PixelSize neededSize(int storedWidth, int storedHeight, bool swapsSides, FitRequest request) {
  const int uprightWidth = swapsSides ? storedHeight : storedWidth;
  const int uprightHeight = swapsSides ? storedWidth : storedHeight;
  const PixelSize upright = scaledSize(uprightWidth, uprightHeight, request);
  // The box applies to the upright picture, so the result is swapped back to the stored axes.
  return swapsSides ? PixelSize{upright.height, upright.width} : upright;
}

PixelSize coverSize(int storedWidth, int storedHeight, bool swapsSides, FitRequest request) {
  const PixelSize needed = neededSize(storedWidth, storedHeight, swapsSides, request);
  // A request may ask for more pixels than are stored; decoding never needs to enlarge.
  return {std::min(needed.width, storedWidth), std::min(needed.height, storedHeight)};
}

// Works back from the centred box on the covering size to picture pixels. For a 4000×2000 picture,
// a 500×500 box and a covering size of 1000×500, both scales are 4 and the region is x 1000, y 0,
// 2000×2000. An empty result means the whole picture, also when the cover fits the box exactly.
PictureRegion shownRegion(int uprightWidth, int uprightHeight, FitRequest request) {
  if (request.mode != FitMode::cover || request.boxWidth <= 0 || request.boxHeight <= 0) return {};
  const PixelSize cover =
      coveringSize(uprightWidth, uprightHeight, request.boxWidth, request.boxHeight);
  if (cover.width <= 0 || (cover.width == request.boxWidth && cover.height == request.boxHeight))
    return {};
  const double sx = static_cast<double>(uprightWidth) / cover.width;
  const double sy = static_cast<double>(uprightHeight) / cover.height;
  return {(cover.width - request.boxWidth) / 2.0 * sx,
          (cover.height - request.boxHeight) / 2.0 * sy, request.boxWidth * sx,
          request.boxHeight * sy};
}

// Maps an upright rectangle to stored pixels. These are edges, not pixel indices, so there is no
// "- 1" as in applyOrientation. With orientation 6 and a stored 200×100 picture, {10, 0, 20, 50}
// becomes {0, 70, 50, 20}. An empty region stays empty, though its x and y may change.
PictureRegion storedRegion(PictureRegion r, int orientation, int storedWidth, int storedHeight) {
  const double sw = storedWidth, sh = storedHeight;
  switch (orientation) {
    case 2:
      return {sw - r.x - r.width, r.y, r.width, r.height};
    case 3:
      return {sw - r.x - r.width, sh - r.y - r.height, r.width, r.height};
    case 4:
      return {r.x, sh - r.y - r.height, r.width, r.height};
    case 5:
      return {r.y, r.x, r.height, r.width};
    case 6:
      return {r.y, sh - r.x - r.width, r.height, r.width};
    case 7:
      return {sw - r.y - r.height, sh - r.x - r.width, r.height, r.width};
    case 8:
      return {sw - r.y - r.height, r.x, r.height, r.width};
    default:
      return r;
  }
}

PictureRegion uprightRegion(PictureRegion r, int orientation, int storedWidth, int storedHeight) {
  // The inverse turn: every orientation undoes itself but 6 and 8 (a quarter turn each way),
  // which undo each other; the turned picture's sides are swapped for 5 to 8.
  const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
  // The stored sides are passed swapped because the upright picture now plays the stored one: {0,
  // 70, 50, 20} from the example above comes back as {10, 0, 20, 50}.
  return orientationSwapsSides(orientation)
             ? storedRegion(r, inverse, storedHeight, storedWidth)
             : storedRegion(r, inverse, storedWidth, storedHeight);
}

// The smaller quotient decides, so that both reduced sides still cover: 4000×3000 for 1200×1200
// gives min(3, 2) = 2, hence 2000×1500. A cover larger than the picture gives 0, raised to 1.
int reductionFactor(int width, int height, PixelSize cover) {
  if (cover.width <= 0 || cover.height <= 0) return 1;
  const int factor = std::min(width / cover.width, height / cover.height);
  // Capped so that the 32-bit sums of a box cannot overflow (4096² · 255 < 2³²).
  return std::clamp(factor, 1, 4096);
}

namespace {

// The pixels of a large surface, in bulk memory, freed with the surface.
struct BulkPixels {
  void* data;
  std::size_t bytes;
};
// Cairo tells user data apart by the key's address; its content is irrelevant.
const cairo_user_data_key_t kBulkPixelsKey{};

void freeBulkPixels(void* pixels) {
  auto* bulk = static_cast<BulkPixels*>(pixels);
  env::freeBulk(bulk->data, bulk->bytes);
  delete bulk;
}

// A picture decoded whole (a JPEG at its reduced scale: 3 MB for 48 MP) is written once, row
// by row: in bulk memory its pages fault in 2 MiB at a time.
cairo_surface_t* newBulkSurface(int width, int height, int stride, std::size_t bytes) {
  void* data = nullptr;
  try {
    data = env::allocateBulk(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Cairo does not own pixels passed in this way; the user data's destroy callback ties their
  // lifetime to the surface.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32, width, height, stride);
  // A surface in error refuses the user data too: the pixels are freed here either way.
  auto* bulk = new BulkPixels{data, bytes};
  if (cairo_surface_set_user_data(surface, &kBulkPixelsKey, bulk, freeBulkPixels) !=
      CAIRO_STATUS_SUCCESS) {
    // The surface goes first, as it still points at the pixels.
    cairo_surface_destroy(surface);
    freeBulkPixels(bulk);
    return nullptr;
  }
  return surface;
}

}  // namespace

// The caller owns the surface returned; null stands for every failure, including sizes cairo
// rejects.
cairo_surface_t* newSurface(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (stride <= 0) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  cairo_surface_t* surface = bytes >= env::kBulkBytes
                                 ? newBulkSurface(width, height, stride, bytes)
                                 : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (!surface) return nullptr;
  // Cairo reports failure through an error surface rather than null, and that has to be destroyed
  // too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  return surface;
}

namespace {
inline std::uint32_t pack(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}
// Rounds to nearest: c 200 with a 128 gives 25727 / 255 = 100. The result never exceeds a, as
// premultiplied pixels require.
inline std::uint32_t premultiply(std::uint32_t c, std::uint32_t a) { return (c * a + 127) / 255; }
}  // namespace

// Output sides round up, so a partial box at the edge gets its own pixel: width 10 by factor 4
// gives 3 columns. If no surface can be made, add does nothing and finish returns an empty bitmap.
BoxReducer::BoxReducer(int width, int height, int factor)
    : width_(width),
      height_(height),
      factor_(std::max(1, factor)),
      outWidth_((width + factor_ - 1) / factor_),
      outHeight_((height + factor_ - 1) / factor_) {
  surface_ = newSurface(outWidth_, outHeight_);
  if (!surface_) return;
  data_ = cairo_image_surface_get_data(surface_);
  stride_ = cairo_image_surface_get_stride(surface_);
  if (factor_ > 1) sums_.assign(static_cast<size_t>(outWidth_) * outHeight_ * 4, 0);
}

BoxReducer::~BoxReducer() {
  if (surface_) cairo_surface_destroy(surface_);
}

// Takes straight-alpha RGBA; x0 and step place spaced-out pixels, so rows may come in several
// passes and any order. When reducing, each source pixel must be added exactly once, because
// finish divides by the full box area. x0 must not be negative.
void BoxReducer::add(int y, int x0, int step, const std::uint8_t* rgba, int count) {
  if (!surface_ || y < 0 || y >= height_) return;
  if (factor_ == 1) {
    auto* row = reinterpret_cast<std::uint32_t*>(data_ + static_cast<size_t>(y) * stride_);
    for (int i = 0, x = x0; i < count && x < width_; ++i, x += step, rgba += 4) {
      const std::uint32_t a = rgba[3];
      row[x] = pack(a, premultiply(rgba[0], a), premultiply(rgba[1], a), premultiply(rgba[2], a));
    }
    return;
  }
  std::uint32_t* sumRow = sums_.data() + static_cast<size_t>(y / factor_) * outWidth_ * 4;
  for (int i = 0, x = x0; i < count && x < width_; ++i, x += step, rgba += 4) {
    std::uint32_t* cell = sumRow + static_cast<size_t>(x / factor_) * 4;
    const std::uint32_t a = rgba[3];
    // Colours are weighted by alpha before summing, so transparent pixels do not tint the average.
    cell[0] += premultiply(rgba[0], a);
    cell[1] += premultiply(rgba[1], a);
    cell[2] += premultiply(rgba[2], a);
    cell[3] += a;
  }
}

Bitmap BoxReducer::finish() {
  if (!surface_) return {};
  if (factor_ > 1) {
    for (int oy = 0; oy < outHeight_; ++oy) {
      // Boxes at the bottom and right edges hold fewer pixels: with width 10 and factor 4, the
      // third column averages only 2 across.
      const std::uint32_t rows = std::min(factor_, height_ - oy * factor_);
      auto* row = reinterpret_cast<std::uint32_t*>(data_ + static_cast<size_t>(oy) * stride_);
      const std::uint32_t* cell = sums_.data() + static_cast<size_t>(oy) * outWidth_ * 4;
      for (int ox = 0; ox < outWidth_; ++ox, cell += 4) {
        const std::uint32_t n = rows * std::min(factor_, width_ - ox * factor_);
        auto avg = [n](std::uint32_t sum) { return (sum + n / 2) / n; };
        row[ox] = pack(avg(cell[3]), avg(cell[0]), avg(cell[1]), avg(cell[2]));
      }
    }
    sums_.clear();
    sums_.shrink_to_fit();
  }
  cairo_surface_mark_dirty(surface_);
  cairo_surface_t* done = surface_;
  // Ownership passes to the bitmap; the null keeps the destructor from freeing it and makes later
  // add and finish calls harmless.
  surface_ = nullptr;
  return Bitmap(done);
}

// Anything missing, malformed or outside 1 to 8 counts as 1, upright. The upper size limit leaves
// room for the six prefix bytes within libexif's unsigned int length.
int exifOrientation(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 8 || size > 0xFFFFFFF0u) return 1;
  // JPEG's APP1 carries "Exif\0\0" before the TIFF data; PNG's eXIf and WebP's EXIF chunks
  // carry the TIFF data alone (some WebP writers keep the JPEG prefix), which libexif only
  // reads behind that prefix.
  std::vector<std::uint8_t> prefixed;
  if (std::memcmp(data, "Exif\0\0", 6) != 0) {
    if (std::memcmp(data, "II*\0", 4) != 0 && std::memcmp(data, "MM\0*", 4) != 0) return 1;
    prefixed.reserve(size + 6);
    prefixed.insert(prefixed.end(), {'E', 'x', 'i', 'f', 0, 0});
    prefixed.insert(prefixed.end(), data, data + size);
    data = prefixed.data();
    size = prefixed.size();
  }
  ExifData* exif = exif_data_new();
  if (!exif) return 1;
  // Only the orientation is wanted: skip maker notes and fixing up of the data.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, data, static_cast<unsigned int>(size));
  int orientation = 1;
  if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
    if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data &&
        entry->size >= 2) {
      // The value is in the byte order the TIFF header declares, not the machine's.
      const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
      if (value >= 1 && value <= 8) orientation = value;
    }
  }
  exif_data_unref(exif);
  return orientation;
}

// Returns the input itself when there is nothing to turn, and an empty bitmap if no target can be
// allocated.
Bitmap applyOrientation(const Bitmap& stored, int orientation) {
  if (orientation < 2 || orientation > 8 || !stored.valid()) return stored;
  const int sw = stored.width();
  const int sh = stored.height();
  const bool swap = orientationSwapsSides(orientation);
  const int uw = swap ? sh : sw;
  const int uh = swap ? sw : sh;
  cairo_surface_t* target = newSurface(uw, uh);
  if (!target) return {};
  cairo_surface_flush(stored.surface());
  const unsigned char* src = cairo_image_surface_get_data(stored.surface());
  const int srcStride = cairo_image_surface_get_stride(stored.surface());
  unsigned char* dst = cairo_image_surface_get_data(target);
  const int dstStride = cairo_image_surface_get_stride(target);
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(src + static_cast<size_t>(y) * srcStride)[x];
  };
  for (int uy = 0; uy < uh; ++uy) {
    auto* out = reinterpret_cast<std::uint32_t*>(dst + static_cast<size_t>(uy) * dstStride);
    // Runs over target pixels and looks up each source, so every target pixel is written once.
    // With orientation 6 and a stored height of 3, upright (0, 0) comes from stored (0, 2).
    for (int ux = 0; ux < uw; ++ux) {
      int sx = ux, sy = uy;
      switch (orientation) {
        case 2:
          sx = sw - 1 - ux;
          break;
        case 3:
          sx = sw - 1 - ux;
          sy = sh - 1 - uy;
          break;
        case 4:
          sy = sh - 1 - uy;
          break;
        case 5:
          sx = uy;
          sy = ux;
          break;
        case 6:
          sx = uy;
          sy = sh - 1 - ux;
          break;
        case 7:
          sx = sw - 1 - uy;
          sy = sh - 1 - ux;
          break;
        case 8:
          sx = sw - 1 - uy;
          sy = ux;
          break;
      }
      out[ux] = pixel(sx, sy);
    }
  }
  cairo_surface_mark_dirty(target);
  return Bitmap(target);
}

}  // namespace hw::decoding
