// JPEG through libjpeg-turbo, scaled in the DCT to the smallest size that still covers the
// fitted size, and written row by row straight into the bitmap.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <jerror.h>
#include <jpeglib.h>

#include <vector>

#include "decoding/colour.h"
#include "decoding/decoders.h"
#include "decoding/jpeg_dc_decoder.h"

namespace hw::decoding {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void failJpeg(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void quietJpeg(j_common_ptr) {}

// Warnings are ignored except the one for data that ends early: a cut-off photo is not an
// image (the decoder would otherwise pad it with grey).
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) failJpeg(cinfo);
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr J_COLOR_SPACE kSurfaceColorSpace = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kSurfaceColorSpace = JCS_EXT_ARGB;
#endif

// Where the bytes come from: all in memory, or still arriving (then libjpeg's reads wait for
// the next part; a transfer that fails ends the decode).
struct JpegInput {
  Span bytes;                                         // when all are in memory
  const env::ArrivingBytes* arriving = nullptr;       // else
};

struct ArrivingSource {
  jpeg_source_mgr pub{};
  const env::ArrivingBytes* arriving = nullptr;
  std::size_t handed = 0;  // bytes given to libjpeg so far
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void initArriving(j_decompress_ptr) {}
void termArriving(j_decompress_ptr) {}

boolean fillArriving(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<ArrivingSource*>(cinfo->src);
  const env::ArrivingBytes::Arrived arrived = source->arriving->waitBeyond(source->handed);
  if (arrived.failed) ERREXIT(cinfo, JERR_INPUT_EOF);
  if (arrived.bytes.size() <= source->handed) {
    // All bytes are in and libjpeg wants more: the file is cut short. As with bytes in
    // memory, the warning fails the decode (onJpegMessage).
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->pub.next_input_byte = kEndOfImage;
    source->pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  source->pub.next_input_byte = arrived.bytes.data() + source->handed;
  source->pub.bytes_in_buffer = arrived.bytes.size() - source->handed;
  source->handed = arrived.bytes.size();
  return TRUE;
}

void skipArriving(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& pub = *cinfo->src;
  while (static_cast<unsigned long>(count) > pub.bytes_in_buffer) {
    count -= static_cast<long>(pub.bytes_in_buffer);
    pub.bytes_in_buffer = 0;
    fillArriving(cinfo);
  }
  pub.next_input_byte += count;
  pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

// The state that must survive a longjmp lives outside the function that calls setjmp.
struct JpegJob {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  cairo_surface_t* surface = nullptr;
  PictureRegion shown;  // in stored picture pixels; empty: all of it
  Bitmap eighth;        // the picture when it came from the DC scans alone
  std::vector<JSAMPLE> cmykRow;
  ColourTag colour;
  ArrivingSource arrivingSource;
  ~JpegJob() {
    jpeg_destroy_decompress(&cinfo);
    if (surface) cairo_surface_destroy(surface);
  }
};

// The smallest M of the DCT scalings M/8 (1/8 to 16/8) at which the picture's exact scaled
// sides reach `needed`; the largest allowed when none does. The exact size matters: for a
// picture a few pixels across, a rounded-up size would count pixels that are only the
// block's padding. Enlarging scales stay within the pixel limit.
unsigned int dctScale(JDIMENSION width, JDIMENSION height, PixelSize needed) {
  for (unsigned int m = 1; m <= 16; ++m) {
    if (m > 8 &&
        tooManyPixels((std::uint64_t{width} * m + 7) / 8, (std::uint64_t{height} * m + 7) / 8))
      return m - 1;
    if (std::uint64_t{width} * m >= std::uint64_t(needed.width) * 8 &&
        std::uint64_t{height} * m >= std::uint64_t(needed.height) * 8)
      return m;
  }
  return 16;
}

// At 1/8 every block is one pixel, its average: a progressive file has them all in its DC
// scans, so only those are read when they read cleanly (everything else stays with
// libjpeg-turbo, which would otherwise decode and hold every coefficient of the picture).
bool decodeFromDcScans(JpegJob& job, const JpegInput& input) {
  const jpeg_decompress_struct& cinfo = job.cinfo;
  if (!cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8) return false;
  Span bytes = input.bytes;
  if (input.arriving) {
    // The DC scans are read from the whole file.
    const env::ArrivingBytes::Arrived all = input.arriving->waitUntilFinished();
    if (!all.complete) return false;
    bytes = all.bytes;
  }
  std::optional<JpegDcImage> eighth = decodeJpegDc(bytes);
  if (!eighth || eighth->width != static_cast<int>(cinfo.image_width) ||
      eighth->height != static_cast<int>(cinfo.image_height))
    return false;
  job.eighth = eighth->bitmap;
  return true;
}

// The steps of one decode. Each may end in libjpeg's error exit, which jumps back to the
// setjmp in decodeInto: they hold no object that needs destroying.

// Where libjpeg reads from: the bytes in memory, or a body that is still arriving.
void useSource(JpegJob& job, const JpegInput& input) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (!input.arriving) {
    jpeg_mem_src(&cinfo, input.bytes.data(), static_cast<unsigned long>(input.bytes.size()));
    return;
  }
  ArrivingSource& source = job.arrivingSource;
  source.arriving = input.arriving;
  source.pub.init_source = initArriving;
  source.pub.fill_input_buffer = fillArriving;
  source.pub.skip_input_data = skipArriving;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = termArriving;
  cinfo.src = &source.pub;
}

// The header: the picture's size (refused above the pixel limit), its ICC profile and its
// EXIF orientation.
bool readHeader(JpegJob& job, int& orientation) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);  // ICC profile, maybe over several
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (tooManyPixels(cinfo.image_width, cinfo.image_height)) return false;
  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize) && icc)
    job.colour.icc.assign(icc, icc + iccSize);
  std::free(icc);

  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      orientation = exifOrientation(m->data, m->data_length);
      break;
    }
  }
  return true;
}

// The output rows to make into pixels, [first, end).
struct OutputRows {
  JDIMENSION first = 0;
  JDIMENSION end = 0;
};

// For a cover, only the blocks under the part the box shows are made into pixels: the
// columns by cropping the scanlines (widened to whole blocks), the rows by skipping the
// ones above. Records the part shown in the job. Nothing when the skip fails.
std::optional<OutputRows> cropToShown(JpegJob& job, FitRequest request, int orientation) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  const int storedWidth = static_cast<int>(cinfo.image_width);
  const int storedHeight = static_cast<int>(cinfo.image_height);
  const bool swap = orientationSwapsSides(orientation);
  const PictureRegion shown =
      shownRegion(swap ? storedHeight : storedWidth, swap ? storedWidth : storedHeight, request);
  if (shown.whole()) return OutputRows{0, cinfo.output_height};

  const PictureRegion stored = storedRegion(shown, orientation, storedWidth, storedHeight);
  const double sx = static_cast<double>(cinfo.output_width) / storedWidth;
  const double sy = static_cast<double>(cinfo.output_height) / storedHeight;
  const auto at = [](double v, JDIMENSION limit) {
    return static_cast<JDIMENSION>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  JDIMENSION x0 = at(std::floor(stored.x * sx), cinfo.output_width - 1);
  JDIMENSION width = std::max<JDIMENSION>(
      1, at(std::ceil((stored.x + stored.width) * sx), cinfo.output_width) - x0);
  OutputRows rows;
  rows.first = at(std::floor(stored.y * sy), cinfo.output_height - 1);
  rows.end =
      std::max(rows.first + 1, at(std::ceil((stored.y + stored.height) * sy), cinfo.output_height));
  if (width < cinfo.output_width) jpeg_crop_scanline(&cinfo, &x0, &width);
  job.shown = {x0 / sx, rows.first / sy, cinfo.output_width / sx, (rows.end - rows.first) / sy};
  if (rows.first > 0 && jpeg_skip_scanlines(&cinfo, rows.first) != rows.first) return std::nullopt;
  return rows;
}

// The rows into the job's surface (CMYK turned into RGB on the way), then the rest of the
// file, so that a file cut short anywhere gives nothing.
bool readRows(JpegJob& job, OutputRows rows, bool cmyk) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  job.surface =
      newSurface(static_cast<int>(cinfo.output_width), static_cast<int>(rows.end - rows.first));
  if (!job.surface) return false;
  unsigned char* data = cairo_image_surface_get_data(job.surface);
  const int stride = cairo_image_surface_get_stride(job.surface);
  if (cmyk) job.cmykRow.resize(static_cast<size_t>(cinfo.output_width) * 4);
  const bool inverted = cinfo.saw_Adobe_marker;

  while (cinfo.output_scanline < rows.end) {
    unsigned char* out = data + static_cast<size_t>(cinfo.output_scanline - rows.first) * stride;
    JSAMPROW row = cmyk ? job.cmykRow.data() : out;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    if (cmyk) {
      auto* pixels = reinterpret_cast<std::uint32_t*>(out);
      const JSAMPLE* p = job.cmykRow.data();
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x, p += 4)
        pixels[x] = cmykPixel(p[0], p[1], p[2], p[3], inverted);
    }
  }
  const JDIMENSION below = cinfo.output_height - cinfo.output_scanline;
  if (below > 0 && jpeg_skip_scanlines(&cinfo, below) != below) return false;
  jpeg_finish_decompress(&cinfo);
  cairo_surface_mark_dirty(job.surface);
  return true;
}

bool decodeInto(JpegJob& job, const JpegInput& input, FitRequest request, int& orientation) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  cinfo.err = jpeg_std_error(&job.errors.base);
  job.errors.base.error_exit = failJpeg;
  job.errors.base.output_message = quietJpeg;
  job.errors.base.emit_message = onJpegMessage;
  if (setjmp(job.errors.jump)) return false;

  jpeg_create_decompress(&cinfo);
  useSource(job, input);
  if (!readHeader(job, orientation)) return false;

  // The smallest DCT scaling that still covers what the box needs.
  const PixelSize needed =
      neededSize(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
                 orientationSwapsSides(orientation), request);
  const unsigned int numerator = dctScale(cinfo.image_width, cinfo.image_height, needed);
  if (numerator == 1 && decodeFromDcScans(job, input)) return true;
  cinfo.scale_num = numerator;
  cinfo.scale_denom = 8;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : kSurfaceColorSpace;
  jpeg_start_decompress(&cinfo);

  const std::optional<OutputRows> rows = cropToShown(job, request, orientation);
  return rows && readRows(job, *rows, cmyk);
}

std::optional<DecodedImage> decodeJpegFrom(const JpegInput& input, FitRequest request) {
  JpegJob job;
  int orientation = 1;
  if (!decodeInto(job, input, request, orientation)) return std::nullopt;
  const int width = static_cast<int>(job.cinfo.image_width);
  const int height = static_cast<int>(job.cinfo.image_height);
  Bitmap stored = job.surface ? Bitmap(job.surface) : job.eighth;
  job.surface = nullptr;
  convertToSrgb(stored.surface(), job.colour);
  Bitmap upright = applyOrientation(stored, orientation);
  if (!upright.valid()) return std::nullopt;
  const bool swap = orientationSwapsSides(orientation);
  const PictureRegion region =
      job.shown.whole() ? PictureRegion{} : uprightRegion(job.shown, orientation, width, height);
  return DecodedImage{upright, swap ? height : width, swap ? width : height, region};
}

}  // namespace

std::optional<DecodedImage> decodeJpeg(Span bytes, FitRequest request) {
  return decodeJpegFrom(JpegInput{bytes}, request);
}

std::optional<DecodedImage> decodeArrivingJpeg(const env::ArrivingBytes& bytes,
                                               FitRequest request) {
  return decodeJpegFrom(JpegInput{{}, &bytes}, request);
}

}  // namespace hw::decoding
