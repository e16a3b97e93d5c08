#include "decoding/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hw::decoding {

namespace {

cairo_surface_t* newArgb(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// For each output index along one axis: the first source index it reads and the weights of
// the source pixels from there on, in 1/256ths that sum to exactly 256.
struct AxisWeights {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int> offset;  // into weights
  std::vector<std::uint16_t> weights;
};

constexpr int kWeightBits = 8;
constexpr int kWeightOne = 1 << kWeightBits;

AxisWeights areaWeights(double start, double length, int outCount, int sourceCount) {
  AxisWeights axis;
  axis.first.resize(static_cast<size_t>(outCount));
  axis.count.resize(static_cast<size_t>(outCount));
  axis.offset.resize(static_cast<size_t>(outCount));
  const double step = length / outCount;
  std::vector<double> covered;
  for (int o = 0; o < outCount; ++o) {
    const double from = start + o * step;
    const double to = from + step;
    const int i0 = std::clamp(static_cast<int>(std::floor(from)), 0, sourceCount - 1);
    const int i1 = std::clamp(static_cast<int>(std::ceil(to)) - 1, i0, sourceCount - 1);
    covered.clear();
    double total = 0;
    for (int i = i0; i <= i1; ++i) {
      const double part =
          std::max(0.0, std::min(to, i + 1.0) - std::max(from, static_cast<double>(i)));
      covered.push_back(part);
      total += part;
    }
    if (total <= 0) {  // rounding at the very edge: the nearest pixel whole
      covered.assign(covered.size(), 0.0);
      covered.front() = total = 1;
    }
    // Rounded along the running sum, so that the whole weights add up to exactly one.
    axis.first[static_cast<size_t>(o)] = i0;
    axis.count[static_cast<size_t>(o)] = i1 - i0 + 1;
    axis.offset[static_cast<size_t>(o)] = static_cast<int>(axis.weights.size());
    double running = 0;
    long given = 0;
    for (double part : covered) {
      running += part;
      const long upTo = std::lround(running / total * kWeightOne);
      axis.weights.push_back(static_cast<std::uint16_t>(upTo - given));
      given = upTo;
    }
  }
  return axis;
}

// Exact area averaging in whole numbers: down the rows into 16-bit sums (255 · 256 fits),
// then across into 32-bit ones. Weights summing to one at each step keep premultiplied
// colour at or below its alpha without any clamping.
Bitmap areaAverage(const Bitmap& source, SourceRect from, int outWidth, int outHeight) {
  const AxisWeights cols = areaWeights(from.x, from.width, outWidth, source.width());
  const AxisWeights rows = areaWeights(from.y, from.height, outHeight, source.height());
  const int col0 = cols.first.front();
  const int span = cols.first.back() + cols.count.back() - col0;

  cairo_surface_t* target = newArgb(outWidth, outHeight);
  if (!target) return {};
  cairo_surface_flush(source.surface());
  const unsigned char* src = cairo_image_surface_get_data(source.surface());
  const int srcStride = cairo_image_surface_get_stride(source.surface());
  unsigned char* dst = cairo_image_surface_get_data(target);
  const int dstStride = cairo_image_surface_get_stride(target);

  std::vector<std::uint16_t> column(static_cast<size_t>(span) * 4);
  for (int oy = 0; oy < outHeight; ++oy) {
    const size_t o = static_cast<size_t>(oy);
    // Byte by byte in memory order: the channels need no unpacking, and the loop becomes
    // vector code.
    std::fill(column.begin(), column.end(), std::uint16_t{0});
    const std::uint16_t* wy = rows.weights.data() + rows.offset[o];
    for (int k = 0; k < rows.count[o]; ++k) {
      const unsigned char* line =
          src + static_cast<size_t>(rows.first[o] + k) * srcStride + static_cast<size_t>(col0) * 4;
      const std::uint16_t w = wy[k];
      std::uint16_t* acc = column.data();
      const size_t n = column.size();
      for (size_t i = 0; i < n; ++i) acc[i] = static_cast<std::uint16_t>(acc[i] + w * line[i]);
    }
    unsigned char* out = dst + o * dstStride;
    for (int ox = 0; ox < outWidth; ++ox, out += 4) {
      const size_t x = static_cast<size_t>(ox);
      const std::uint16_t* wx = cols.weights.data() + cols.offset[x];
      const std::uint16_t* acc = column.data() + static_cast<size_t>(cols.first[x] - col0) * 4;
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < cols.count[x]; ++k, acc += 4) {
        for (int c = 0; c < 4; ++c) sum[c] += std::uint32_t{wx[k]} * acc[c];
      }
      constexpr std::uint32_t half = 1u << (2 * kWeightBits - 1);
      for (int c = 0; c < 4; ++c)
        out[c] = static_cast<unsigned char>((sum[c] + half) >> (2 * kWeightBits));
    }
  }
  cairo_surface_mark_dirty(target);
  return Bitmap(target);
}

Bitmap filtered(const Bitmap& source, SourceRect from, int outWidth, int outHeight) {
  cairo_surface_t* target = newArgb(outWidth, outHeight);
  if (!target) return {};
  cairo_t* cr = cairo_create(target);
  cairo_scale(cr, outWidth / from.width, outHeight / from.height);
  cairo_translate(cr, -from.x, -from.y);
  cairo_set_source_surface(cr, source.surface(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);  // no dark fringe at the edges
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  return Bitmap(target);
}

}  // namespace

Bitmap resample(const Bitmap& source, SourceRect from, int outWidth, int outHeight) {
  if (!source.valid() || outWidth <= 0 || outHeight <= 0 || !(from.width > 0) || !(from.height > 0))
    return {};
  if (from.width >= outWidth && from.height >= outHeight)
    return areaAverage(source, from, outWidth, outHeight);
  return filtered(source, from, outWidth, outHeight);
}

}  // namespace hw::decoding
