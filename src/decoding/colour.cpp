#include "decoding/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace hw::decoding {

namespace {

std::atomic<std::uint64_t> conversions{0};

struct ProfileDeleter {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

struct CurveDeleter {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

double srgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

Curve srgbCurve() {
  const cmsFloat64Number params[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return Curve(cmsBuildParametricToneCurve(nullptr, 4, params));
}

Profile profileOf(const ColourTag& tag) {
  if (!tag.icc.empty())
    return Profile(
        cmsOpenProfileFromMem(tag.icc.data(), static_cast<cmsUInt32Number>(tag.icc.size())));
  const cmsCIExyY white{tag.white[0], tag.white[1], 1.0};
  const cmsCIExyYTRIPLE primaries{{tag.red[0], tag.red[1], 1.0},
                                  {tag.green[0], tag.green[1], 1.0},
                                  {tag.blue[0], tag.blue[1], 1.0}};
  Curve curve(tag.gamma > 0 ? cmsBuildGamma(nullptr, tag.gamma) : srgbCurve().release());
  if (!curve) return nullptr;
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  return Profile(cmsCreateRGBProfile(&white, &primaries, curves));
}

// Whether an RGB profile is sRGB in effect: sRGB's colorants (adapted to D50, as profiles
// hold them) and curves that stay within half a percent of sRGB's, as a plain 2.2 gamma
// does. Such photos are shown as they are, without a transform.
bool isSrgb(cmsHPROFILE profile) {
  if (!cmsIsMatrixShaper(profile)) return false;
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
  const cmsCIEXYZ srgb[3] = {
      {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
  for (int i = 0; i < 3; ++i) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[i]));
    if (!xyz || std::abs(xyz->X - srgb[i].X) > 0.002 || std::abs(xyz->Y - srgb[i].Y) > 0.002 ||
        std::abs(xyz->Z - srgb[i].Z) > 0.002)
      return false;
  }
  for (cmsTagSignature trc : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, trc));
    if (!curve) return false;
    for (double v : {0.02, 0.2, 0.5, 0.8}) {
      if (std::abs(cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v)) -
                   srgbToLinear(v)) > 0.005)
        return false;
    }
  }
  return true;
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr cmsUInt32Number kRgbFormat = TYPE_BGRA_8_PREMUL;
constexpr cmsUInt32Number kOpaqueFormat = TYPE_BGRA_8;
// Grey profiles read the first byte of each pixel (all three colours are the same) and
// write all three.
constexpr cmsUInt32Number kGreyFormat =
    COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1);
constexpr cmsUInt32Number kGreyOutFormat = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kRgbFormat = TYPE_ARGB_8_PREMUL;
constexpr cmsUInt32Number kOpaqueFormat = TYPE_ARGB_8;
constexpr cmsUInt32Number kGreyFormat =
    COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1) | SWAPFIRST_SH(1);
constexpr cmsUInt32Number kGreyOutFormat = TYPE_ARGB_8;
#endif

using Transform = std::shared_ptr<void>;

// Making a transform costs milliseconds, several times what converting a reduced photo
// does, and photos from one camera share their profile: the last few transforms made are
// kept, by what they convert from. Transforms are made without Little CMS's one-pixel
// cache, so that threads can share them.
class TransformCache {
 public:
  Transform find(const std::vector<std::uint8_t>& key) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.key == key; });
    if (it == entries_.end()) return nullptr;
    std::rotate(entries_.begin(), it, it + 1);
    return entries_.front().transform;
  }
  void add(std::vector<std::uint8_t> key, Transform transform) {
    std::lock_guard lock(mutex_);
    if (entries_.size() == kSize) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{std::move(key), std::move(transform)});
  }

 private:
  static constexpr size_t kSize = 4;
  struct Entry {
    std::vector<std::uint8_t> key;
    Transform transform;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

TransformCache& transformCache() {
  static TransformCache cache;
  return cache;
}

// What a transform converts from: the profile's bytes, or the primaries and curve; and
// whether it reads grey and premultiplied alpha.
std::vector<std::uint8_t> keyOf(const ColourTag& tag, bool grey, bool opaque) {
  std::vector<std::uint8_t> key{static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(opaque)};
  if (!tag.icc.empty()) {
    key.insert(key.end(), tag.icc.begin(), tag.icc.end());
    return key;
  }
  const double values[] = {tag.white[0], tag.white[1], tag.red[0],  tag.red[1], tag.green[0],
                           tag.green[1], tag.blue[0],  tag.blue[1], tag.gamma};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
  key.insert(key.end(), bytes, bytes + sizeof values);
  return key;
}

bool isOpaque(const unsigned char* data, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x)
      if ((row[x] >> 24) != 0xFF) return false;
  }
  return true;
}

}  // namespace

void convertToSrgb(cairo_surface_t* surface, const ColourTag& tag) {
  if (!surface || !tag.tagged()) return;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!data || width <= 0 || height <= 0) return;
  Profile in = profileOf(tag);
  if (!in) return;
  // A profile's signatures are whatever its bytes say, not only the enumerations' values:
  // they are compared as numbers.
  const cmsUInt32Number kind = cmsGetDeviceClass(in.get());
  if (kind != cmsSigInputClass && kind != cmsSigDisplayClass && kind != cmsSigOutputClass &&
      kind != cmsSigColorSpaceClass)
    return;
  const cmsUInt32Number space = cmsGetColorSpace(in.get());
  if (space == cmsSigRgbData ? isSrgb(in.get()) : space != cmsSigGrayData) return;

  // Opaque pixels are the same premultiplied or not; reading them as straight is faster.
  const bool grey = space == cmsSigGrayData;
  const bool opaque = grey || isOpaque(data, width, height, stride);
  std::vector<std::uint8_t> key = keyOf(tag, grey, opaque);
  Transform transform = transformCache().find(key);
  if (!transform) {
    Profile out(cmsCreate_sRGBProfile());
    if (!out) return;
    const cmsUInt32Number inFormat = grey ? kGreyFormat : opaque ? kOpaqueFormat : kRgbFormat;
    const cmsUInt32Number outFormat = grey ? kGreyOutFormat : opaque ? kOpaqueFormat : kRgbFormat;
    cmsHTRANSFORM made = cmsCreateTransform(in.get(), inFormat, out.get(), outFormat,
                                            INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (!made) return;
    transform = Transform(made, [](void* t) { cmsDeleteTransform(t); });
    transformCache().add(std::move(key), transform);
  }
  conversions.fetch_add(1, std::memory_order_relaxed);
  // In place: alpha, which the transform does not write, stays.
  cmsDoTransformLineStride(transform.get(), data, data, static_cast<cmsUInt32Number>(width),
                           static_cast<cmsUInt32Number>(height),
                           static_cast<cmsUInt32Number>(stride),
                           static_cast<cmsUInt32Number>(stride), 0, 0);
  cairo_surface_mark_dirty(surface);
}

std::uint64_t colourConversions() { return conversions.load(std::memory_order_relaxed); }

}  // namespace hw::decoding
