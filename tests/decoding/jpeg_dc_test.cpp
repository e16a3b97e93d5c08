// The DC path for progressive JPEGs against libjpeg-turbo's own 1/8 decode of the same
// bytes, over files written here with libjpeg: every component layout, restart intervals,
// non-interleaved and multi-step DC scans, odd and tiny sizes, EXIF orientation; and the
// files it must leave to libjpeg-turbo.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decoding/decode.h"
#include "decoding/jpeg_dc_decoder.h"

namespace hw::decoding {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Writing test files -------------------------------------------------------------------

struct Layout {
  const char* name;
  J_COLOR_SPACE input;  // what the encoder is given: grey, RGB or CMYK
  J_COLOR_SPACE stored;
  std::vector<std::array<int, 2>> sampling;  // h, v per component
  // Whether libjpeg-turbo makes every 1/8 sample from DC alone. Where it does not (chroma
  // subsampled in both directions gets a 2x2 IDCT), the DC path estimates those samples.
  bool exact = true;
};

const Layout kGrey{"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, {{1, 1}}};
const Layout k444{"4:4:4", JCS_RGB, JCS_YCbCr, {{1, 1}, {1, 1}, {1, 1}}};
const Layout k422{"4:2:2", JCS_RGB, JCS_YCbCr, {{2, 1}, {1, 1}, {1, 1}}};
const Layout k420{"4:2:0", JCS_RGB, JCS_YCbCr, {{2, 2}, {1, 1}, {1, 1}}, false};
const Layout k440{"4:4:0", JCS_RGB, JCS_YCbCr, {{1, 2}, {1, 1}, {1, 1}}};
const Layout k411{"4:1:1", JCS_RGB, JCS_YCbCr, {{4, 1}, {1, 1}, {1, 1}}};
const Layout kRgb{"RGB (Adobe)", JCS_RGB, JCS_RGB, {{1, 1}, {1, 1}, {1, 1}}};
const Layout kCmyk{"CMYK (Adobe)", JCS_CMYK, JCS_CMYK, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}};
const Layout kYcck{"YCCK (Adobe)", JCS_CMYK, JCS_YCCK, {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, false};

enum class Scans {
  Simple,          // libjpeg's jpeg_simple_progression
  NonInterleaved,  // each component's DC alone, in two steps
  ThreeSteps,      // interleaved DC in three steps (Al 2, 1, 0)
  DcOnly,          // one full-precision DC scan and nothing else
};

struct FileSpec {
  const Layout* layout;
  int width, height;
  Scans scans = Scans::Simple;
  int restartRows = 0;      // restart interval in MCU rows
  int restartInterval = 0;  // or in MCUs
  int orientation = 0;      // EXIF orientation; 0 writes no EXIF
  bool progressive = true;
  bool arithmetic = false;
  int quality = 90;
};

// A photo-like picture: smooth colour fields, a few saturated objects with hard edges, fine
// texture in the brightness and a little noise. Drawn in proportion to its size, as a
// photo's content is.
std::array<int, 3> scenePixel(int x, int y, int w, int h) {
  const double pi = 3.14159265358979323846;
  const double u = (x + 0.5) / w, v = (y + 0.5) / h;
  double r = 150 + 70 * std::sin(2 * pi * (0.8 * u + 0.3 * v));
  double g = 120 + 60 * std::cos(2 * pi * (0.5 * v - 0.4 * u));
  double b = 110 + 80 * u * v;
  struct Disc {
    double cx, cy, radius;
    int r, g, b;
  };
  static const Disc kDiscs[] = {
      {0.3, 0.35, 0.16, 230, 30, 40}, {0.7, 0.6, 0.2, 30, 160, 60}, {0.55, 0.2, 0.1, 40, 60, 220}};
  const double aspect = static_cast<double>(w) / h;
  for (const Disc& d : kDiscs) {
    const double dx = (u - d.cx) * aspect, dy = v - d.cy;
    if (dx * dx + dy * dy < d.radius * d.radius) {
      r = d.r;
      g = d.g;
      b = d.b;
    }
  }
  std::uint32_t hash =
      static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  hash = (hash ^ (hash >> 13)) * 0x5bd1e995u;
  const double noise = static_cast<double>((hash >> 8) & 15) - 7.5;
  const double texture = 14 * std::sin(x / 2.3) * std::sin(y / 3.1) + noise;
  const auto clamp = [](double c) { return static_cast<int>(std::clamp(c, 0.0, 255.0)); };
  return {clamp(r + texture), clamp(g + texture), clamp(b + texture + ((hash >> 4) & 3))};
}

// An APP1 EXIF payload carrying only an orientation.
Bytes exifOrientation(int orientation) {
  Bytes exif = {'E', 'x', 'i', 'f', 0,    0,    'I', 'I', 42, 0, 8, 0,
                0,   0,   1,   0,   0x12, 0x01, 3,   0,   1,  0, 0, 0};
  exif.push_back(static_cast<std::uint8_t>(orientation));
  exif.insert(exif.end(), {0, 0, 0, 0, 0, 0, 0});
  return exif;
}

struct ErrorJump {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

void noMessage(j_common_ptr) {}

void setScans(jpeg_compress_struct& cinfo, Scans scans, std::vector<jpeg_scan_info>& script) {
  const int n = cinfo.num_components;
  const auto scan = [&](const std::vector<int>& comps, int ss, int se, int ah, int al) {
    jpeg_scan_info info{};
    info.comps_in_scan = static_cast<int>(comps.size());
    for (std::size_t i = 0; i < comps.size(); ++i) info.component_index[i] = comps[i];
    info.Ss = ss;
    info.Se = se;
    info.Ah = ah;
    info.Al = al;
    script.push_back(info);
  };
  std::vector<int> all;
  for (int c = 0; c < n; ++c) all.push_back(c);
  switch (scans) {
    case Scans::Simple:
      jpeg_simple_progression(&cinfo);
      return;
    case Scans::NonInterleaved:
      for (int c = n - 1; c >= 0; --c) scan({c}, 0, 0, 0, 1);
      for (int c = 0; c < n; ++c) scan({c}, 1, 63, 0, 0);
      for (int c = 0; c < n; ++c) scan({c}, 0, 0, 1, 0);
      break;
    case Scans::ThreeSteps:
      scan(all, 0, 0, 0, 2);
      for (int c = 0; c < n; ++c) scan({c}, 1, 5, 0, 0);
      scan(all, 0, 0, 2, 1);
      for (int c = 0; c < n; ++c) scan({c}, 6, 63, 0, 0);
      scan(all, 0, 0, 1, 0);
      break;
    case Scans::DcOnly:
      scan(all, 0, 0, 0, 0);
      break;
  }
  cinfo.scan_info = script.data();
  cinfo.num_scans = static_cast<int>(script.size());
}

Bytes encode(const FileSpec& spec) {
  jpeg_compress_struct cinfo{};
  ErrorJump errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jumpOut;
  errors.base.output_message = noMessage;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<jpeg_scan_info> script;
  std::vector<JSAMPLE> row;
  const Layout& layout = *spec.layout;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(spec.width);
  cinfo.image_height = static_cast<JDIMENSION>(spec.height);
  cinfo.in_color_space = layout.input;
  cinfo.input_components = layout.input == JCS_GRAYSCALE ? 1 : layout.input == JCS_RGB ? 3 : 4;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, layout.stored);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  for (std::size_t c = 0; c < layout.sampling.size(); ++c) {
    cinfo.comp_info[c].h_samp_factor = layout.sampling[c][0];
    cinfo.comp_info[c].v_samp_factor = layout.sampling[c][1];
  }
  cinfo.restart_in_rows = spec.restartRows;
  cinfo.restart_interval = static_cast<unsigned int>(spec.restartInterval);
  cinfo.arith_code = spec.arithmetic ? TRUE : FALSE;
  if (spec.progressive) setScans(cinfo, spec.scans, script);
  jpeg_start_compress(&cinfo, TRUE);
  if (spec.orientation) {
    const Bytes exif = exifOrientation(spec.orientation);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size()));
  }
  const int n = cinfo.input_components;
  row.resize(static_cast<std::size_t>(spec.width) * n);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < spec.width; ++x) {
      const auto rgb = scenePixel(x, y, spec.width, spec.height);
      JSAMPLE* p = row.data() + static_cast<std::size_t>(x) * n;
      if (n == 1) {
        p[0] = static_cast<JSAMPLE>((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8);
      } else if (n == 3) {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<JSAMPLE>(rgb[static_cast<std::size_t>(c)]);
      } else {  // CMYK as photo editors store it (Adobe: inverted)
        const int k = 255 - std::max({rgb[0], rgb[1], rgb[2]});
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<JSAMPLE>(255 - (255 - rgb[static_cast<std::size_t>(c)] - k));
        p[3] = static_cast<JSAMPLE>(255 - k);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// ---- libjpeg-turbo's 1/8 decode, the reference --------------------------------------------

struct Reference {
  int width = 0, height = 0, components = 0;
  std::vector<std::uint8_t> samples;  // in the file's own colour space
  std::vector<std::uint32_t> argb;    // as the photo path shows it
};

// One pass of libjpeg-turbo's 1/8 decode into `ref`: the file's own samples, or with
// `colour` the pixels as the photo path shows them. False when libjpeg gives up. Each pass
// is a function of its own so that no loop state lives across the setjmp (GCC warns that a
// longjmp may clobber it).
bool decodeEighth(const Bytes& bytes, bool colour, Reference& ref) {
  jpeg_decompress_struct cinfo{};
  ErrorJump errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jumpOut;
  errors.base.output_message = noMessage;
  std::vector<JSAMPLE> row;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = !colour ? cinfo.jpeg_color_space : cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  const bool inverted = cinfo.saw_Adobe_marker;
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width);
  const int n = cinfo.output_components;
  ref.width = w;
  ref.height = static_cast<int>(cinfo.output_height);
  row.resize(static_cast<std::size_t>(w) * n);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (!colour) {
      ref.components = n;
      ref.samples.insert(ref.samples.end(), row.begin(), row.end());
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const JSAMPLE* p = row.data() + static_cast<std::size_t>(x) * n;
      if (!cmyk) {
        ref.argb.push_back(0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0]);
        continue;
      }
      std::array<unsigned, 4> v{p[0], p[1], p[2], p[3]};
      if (!inverted)
        for (unsigned& c : v) c = 255 - c;
      ref.argb.push_back(0xFF000000u | (((v[0] * v[3] + 127) / 255) << 16) |
                         (((v[1] * v[3] + 127) / 255) << 8) | ((v[2] * v[3] + 127) / 255));
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::optional<Reference> referenceEighth(const Bytes& bytes) {
  Reference ref;
  for (const bool colour : {false, true})
    if (!decodeEighth(bytes, colour, ref)) return std::nullopt;
  return ref;
}

std::vector<std::uint32_t> pixels(const Bitmap& bitmap) {
  std::vector<std::uint32_t> out;
  cairo_surface_t* s = bitmap.surface();
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < bitmap.height(); ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    out.insert(out.end(), row, row + bitmap.width());
  }
  return out;
}

double psnr(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const double d = static_cast<double>((a[i] >> shift) & 0xFF) - ((b[i] >> shift) & 0xFF);
      sum += d * d;
    }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / (sum / (3.0 * static_cast<double>(a.size()))));
}

// The largest difference in component `c` between two interleaved sample buffers.
int maxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                  int components, int c) {
  int worst = 0;
  for (std::size_t i = static_cast<std::size_t>(c); i < a.size();
       i += static_cast<std::size_t>(components))
    worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  return worst;
}

std::string describe(const FileSpec& spec) {
  static const char* const kScanNames[] = {"simple", "non-interleaved DC", "DC in 3 steps",
                                           "DC only"};
  std::string text = std::string(spec.layout->name) + " " + std::to_string(spec.width) + "x" +
                     std::to_string(spec.height) + ", " + kScanNames[static_cast<int>(spec.scans)];
  if (spec.restartRows) text += ", restart every " + std::to_string(spec.restartRows) + " MCU rows";
  if (spec.restartInterval)
    text += ", restart every " + std::to_string(spec.restartInterval) + " MCUs";
  return text;
}

// ---- The differential --------------------------------------------------------------------

// Luma (or every component of an RGB or CMYK file) within 1 of libjpeg-turbo's; every sample
// equal where libjpeg-turbo uses nothing but the DC; and the whole colour image at least
// `minPsnr` dB from libjpeg-turbo's where chroma is estimated. That estimate is good to
// 40 dB when chroma changes little within a 16-pixel block (a large photo's 1/8); dense
// saturated edges at the 1/8 scale (small pictures) and tiny pictures take it lower.
TEST(JpegDcDecoder, MatchesLibjpegTurboAtOneEighth) {
  struct Case {
    FileSpec spec;
    double minPsnr = 40;
  };
  const std::vector<Case> cases = {
      {{&kGrey, 517, 383}},
      {{&k444, 517, 383}},
      {{&k422, 517, 383}},
      {{&k420, 517, 383}, 34},
      {{&k420, 1600, 1200}},
      {{&k440, 517, 383}},
      {{&k411, 517, 383}},
      {{&kRgb, 517, 383}},
      {{&kCmyk, 517, 383}},
      {{&kYcck, 517, 383}, 37},
      {{&kYcck, 1600, 1200}},
      // Restart intervals, in MCU rows and in MCUs that do not divide a row.
      {{&k420, 517, 383, Scans::Simple, 1}, 34},
      {{&kGrey, 517, 383, Scans::Simple, 0, 7}},
      {{&k422, 517, 383, Scans::NonInterleaved, 0, 5}},
      {{&kYcck, 517, 383, Scans::Simple, 2}, 37},
      // Other scan orders.
      {{&k420, 517, 383, Scans::NonInterleaved}, 34},
      {{&k411, 517, 383, Scans::NonInterleaved}},
      {{&kCmyk, 517, 383, Scans::ThreeSteps}},
      {{&k444, 517, 383, Scans::ThreeSteps, 0, 3}},
      // Odd and tiny sizes: partial MCUs and blocks at every edge.
      {{&k420, 1, 1}},
      {{&k420, 7, 9}, 24},
      {{&k411, 33, 5}},
      {{&k440, 17, 31}},
      {{&kGrey, 9, 1}},
      {{&kYcck, 23, 17}, 24},
      {{&k420, 1001, 67}, 35},
  };
  std::cout << std::left << std::setw(58) << "file"
            << "luma max diff  PSNR (dB)\n";
  for (const Case& c : cases) {
    const FileSpec& spec = c.spec;
    const std::string name = describe(spec);
    const Bytes bytes = encode(spec);
    ASSERT_FALSE(bytes.empty()) << name;
    const auto ref = referenceEighth(bytes);
    ASSERT_TRUE(ref) << name;
    const auto samples = decoding::decodeJpegDcSamples(bytes);
    const auto image = decoding::decodeJpegDc(bytes);
    ASSERT_TRUE(samples) << name;
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->width, spec.width) << name;
    EXPECT_EQ(image->height, spec.height) << name;
    ASSERT_EQ(samples->width, ref->width) << name;
    ASSERT_EQ(samples->height, ref->height) << name;
    ASSERT_EQ(samples->components, ref->components) << name;
    ASSERT_EQ(image->bitmap.width(), ref->width) << name;
    ASSERT_EQ(image->bitmap.height(), ref->height) << name;

    // Luma is the DC of full-resolution blocks: libjpeg-turbo's 1x1 IDCT. Without luma (RGB,
    // CMYK) every component is at full resolution and held to the same.
    const bool hasLuma = spec.layout->stored != JCS_RGB && spec.layout->stored != JCS_CMYK;
    int luma = 0;
    for (int i = 0; i < (hasLuma ? 1 : ref->components); ++i)
      luma = std::max(luma, maxDifference(samples->samples, ref->samples, ref->components, i));
    EXPECT_LE(luma, 1) << name;
    bool estimated = false;
    for (int i = 0; i < ref->components; ++i) {
      if (samples->estimated[static_cast<std::size_t>(i)]) {
        estimated = true;
        continue;
      }
      EXPECT_EQ(maxDifference(samples->samples, ref->samples, ref->components, i), 0)
          << name << " component " << i;
    }
    EXPECT_EQ(estimated, !spec.layout->exact) << name;
    const double db = psnr(pixels(image->bitmap), ref->argb);
    EXPECT_GE(db, c.minPsnr) << name;
    std::cout << std::left << std::setw(58) << name << std::setw(15) << luma << std::fixed
              << std::setprecision(1) << db << "\n";
  }
}

// The photo path takes the DC path at 1/8 (its pictures are the DC decoder's, where those
// differ from libjpeg-turbo's) and turns them upright by their EXIF orientation.
TEST(JpegDcDecoder, PhotoPathUsesItAtOneEighthAndTurnsItUpright) {
  for (const int orientation : {1, 3, 6, 8}) {
    FileSpec spec{&k420, 517, 383};
    spec.orientation = orientation;
    const Bytes bytes = encode(spec);
    const auto eighth = decoding::decodeJpegDc(bytes);
    ASSERT_TRUE(eighth);
    const auto decoded = decodeImage(bytes, FitRequest{40, 40});
    ASSERT_TRUE(decoded) << orientation;
    const bool swap = orientation >= 5;
    EXPECT_EQ(decoded->width, swap ? 383 : 517) << orientation;
    EXPECT_EQ(decoded->height, swap ? 517 : 383) << orientation;
    const int sw = eighth->bitmap.width(), sh = eighth->bitmap.height();
    ASSERT_EQ(decoded->bitmap.width(), swap ? sh : sw) << orientation;
    ASSERT_EQ(decoded->bitmap.height(), swap ? sw : sh) << orientation;
    const std::vector<std::uint32_t> stored = pixels(eighth->bitmap);
    const std::vector<std::uint32_t> upright = pixels(decoded->bitmap);
    const int uw = decoded->bitmap.width(), uh = decoded->bitmap.height();
    int wrong = 0;
    for (int uy = 0; uy < uh; ++uy) {
      for (int ux = 0; ux < uw; ++ux) {
        // Where the upright pixel is stored.
        int sx = ux, sy = uy;
        if (orientation == 3) {
          sx = sw - 1 - ux;
          sy = sh - 1 - uy;
        } else if (orientation == 6) {
          sx = uy;
          sy = sh - 1 - ux;
        } else if (orientation == 8) {
          sx = sw - 1 - uy;
          sy = ux;
        }
        if (upright[static_cast<std::size_t>(uy * uw + ux)] !=
            stored[static_cast<std::size_t>(sy * sw + sx)])
          ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "orientation " << orientation;
  }
}

// What the DC path leaves to libjpeg-turbo, and the photo path's answer for each: the same
// as before the DC path existed.
TEST(JpegDcDecoder, LeavesEverythingElseToLibjpegTurbo) {
  const Bytes progressive = encode({&k420, 300, 200});
  const Bytes withRestarts = encode({&k420, 300, 200, Scans::Simple, 1});
  const auto patched = [](Bytes bytes, auto change) {
    change(bytes);
    return bytes;
  };
  // The offset of the first `marker` after `from`.
  const auto find = [](const Bytes& bytes, std::uint8_t marker, std::size_t from = 2) {
    for (std::size_t i = from; i + 1 < bytes.size(); ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i;
    return bytes.size();
  };
  struct Case {
    const char* name;
    Bytes bytes;
    bool photoPathDecodes;
  };
  const Case cases[] = {
      {"baseline", encode({&k420, 300, 200, Scans::Simple, 0, 0, 0, false}), true},
      {"arithmetic coding", encode({&k420, 300, 200, Scans::Simple, 0, 0, 0, true, true}), true},
      // libjpeg-turbo smooths the DC of a component none of whose first AC coefficients came.
      {"DC scans only", encode({&k420, 300, 200, Scans::DcOnly}), true},
      {"cut in the detail scans",
       Bytes(progressive.begin(), progressive.begin() + progressive.size() * 3 / 4), false},
      {"cut inside the first scan",
       Bytes(progressive.begin(),
             progressive.begin() + static_cast<long>(find(progressive, 0xDA)) + 40),
       false},
      {"no end marker", Bytes(progressive.begin(), progressive.end() - 2), false},
      {"restart markers out of order",
       patched(withRestarts, [&](Bytes& b) { b[find(b, 0xD1, find(b, 0xDA)) + 1] = 0xD5; }), true},
      {"detail scan with an undefined table",
       patched(progressive,
               [&](Bytes& b) {
                 // The second scan is a detail scan: point it at AC table 3, never defined.
                 const std::size_t sos = find(b, 0xDA, find(b, 0xDA) + 2);
                 b[sos + 6] = static_cast<std::uint8_t>((b[sos + 6] & 0xF0) | 3);
               }),
       false},
      {"first scan names its components out of the frame's order",
       patched(encode({&k444, 300, 200}),
               [&](Bytes& b) {
                 const std::size_t sos = find(b, 0xDA);
                 std::swap(b[sos + 5], b[sos + 7]);  // component selectors 1 and 2
               }),
       false},
      {"second first-DC scan for a component",
       patched(progressive,
               [&](Bytes& b) {
                 // Turn the DC refinement (Ah 1, Al 0) into a first DC scan.
                 for (std::size_t sos = find(b, 0xDA); sos < b.size();
                      sos = find(b, 0xDA, sos + 2)) {
                   const std::size_t count = b[sos + 4];
                   const std::size_t params = sos + 5 + 2 * count;
                   if (b[params] == 0 && b[params + 2] == 0x10) {
                     b[params + 2] = 0x00;
                     break;
                   }
                 }
               }),
       true},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    EXPECT_FALSE(decoding::decodeJpegDc(c.bytes)) << c.name;
    const auto decoded = decodeImage(c.bytes, FitRequest{20, 20});
    EXPECT_EQ(decoded.has_value(), c.photoPathDecodes) << c.name;
    if (decoded) {
      const auto ref = referenceEighth(c.bytes);
      ASSERT_TRUE(ref) << c.name;
      EXPECT_EQ(pixels(decoded->bitmap), ref->argb) << c.name;
    }
  }
}

// Every prefix of a file is refused, read within its bounds (the sanitizer build checks the
// reads).
TEST(JpegDcDecoder, RefusesEveryTruncation) {
  const Bytes bytes = encode({&kYcck, 40, 24, Scans::Simple, 1});
  ASSERT_TRUE(decoding::decodeJpegDc(bytes));
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
    EXPECT_FALSE(decoding::decodeJpegDc(cut)) << size;
  }
}

}  // namespace
}  // namespace hw::decoding
