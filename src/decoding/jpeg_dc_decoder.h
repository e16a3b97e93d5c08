#pragma once

// Progressive JPEGs at one eighth of their size, from their DC scans alone.
//
// A progressive JPEG sends the average of every 8 × 8 block (its DC coefficient) in scans of
// its own, before any detail. At one eighth of the size a block is one pixel, and its
// average is all there is to it: so these functions entropy-decode only the DC scans (first
// scans and successive-approximation refinements, interleaved or not), step over every
// other scan by looking for its end marker, and hold nothing but the 1/8 planes.
//
// The output is libjpeg-turbo's own 1/8 output (scale 1/8, default options) for every
// component it makes from the DC alone: grey, luma, full-resolution chroma, RGB and CMYK, and
// chroma subsampled in one direction only or 4:1:1. Where libjpeg-turbo draws a subsampled
// block as 2 × 2 (or more) samples with a reduced IDCT that also reads the block's first AC
// coefficients (4:2:0 chroma), those coefficients are estimated from the neighbouring blocks'
// DCs, as libjpeg-turbo's block smoothing estimates coefficients it has not received, and the
// reduced IDCT evaluated with them: close, not equal. (On a damaged file whose last scan ends
// early, libjpeg-turbo also smooths the DC of the blocks it did not reach; the DC path, which
// never decodes that scan, does not.)
//
// Handled: Huffman-coded 8-bit progressive files with 1 (grey), 3 (YCbCr or RGB) or 4 (CMYK
// or YCCK, as the Adobe marker says) components, any sampling factors libjpeg-turbo can
// upsample, restart intervals. Anything else (baseline or arithmetic-coded files, other
// precisions, a component that never gets any of its first AC coefficients, whose DC
// libjpeg-turbo then smooths, a scan order or marker libjpeg-turbo would only warn about) and
// any file that does not read cleanly to its end marker gives nothing, so that the caller
// decodes it the long way.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "moments/bitmap.h"

namespace hw::decoding {

struct JpegDcImage {
  int width = 0;   // the picture's stored size in pixels
  int height = 0;
  Bitmap bitmap;   // ceil(width / 8) × ceil(height / 8), opaque, as stored (not turned upright)
};

std::optional<JpegDcImage> decodeJpegDc(std::span<const std::uint8_t> bytes);

// The same picture before colour conversion: for each 1/8 pixel, one sample per component
// in the file's component order (as libjpeg-turbo gives them with the output colour space
// set to the file's own).
struct JpegDcSamples {
  int width = 0;   // the 1/8 size
  int height = 0;
  int components = 0;
  std::vector<std::uint8_t> samples;
  // Per component: whether its samples are estimated (libjpeg-turbo would use more than the
  // DC for them) rather than libjpeg-turbo's own.
  std::array<bool, 4> estimated{};
};

std::optional<JpegDcSamples> decodeJpegDcSamples(std::span<const std::uint8_t> bytes);

}  // namespace hw::decoding
