// PNG through libpng, one row at a time, each row folded into the reduced picture as it
// arrives: a large PNG is never held whole. Interlaced files are read pass by pass, each
// pass's pixels going to their places in the reduced picture.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "decoding/colour.h"
#include "decoding/decoders.h"

namespace hw::decoding {

namespace {

// How far the chunk headers have been checked. libpng allocates a chunk's declared length
// before reading it, so a few bytes declaring a gigabyte would otherwise cost a gigabyte.
struct ChunkCheck {
  size_t next = 8;  // the first header not checked yet (after the signature)
  bool reachedEnd = false;  // IEND is checked
};

// Checks the headers from `check.next` on that lie whole in `bytes`: each chunk must declare
// no more bytes than `size` (the file's size) leaves after its header. False at the first
// that does not.
bool checkChunks(Span bytes, size_t size, ChunkCheck& check) {
  while (!check.reachedEnd && bytes.size() >= check.next + 8) {
    const std::uint8_t* p = bytes.data() + check.next;
    const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                 (std::uint32_t{p[2]} << 8) | p[3];
    if (size - check.next < 12 || length > size - check.next - 12) return false;
    check.reachedEnd = std::memcmp(p + 4, "IEND", 4) == 0;
    check.next += 12 + static_cast<size_t>(length);
  }
  return true;
}

// Whether every chunk's declared length fits in the bytes there are, up to IEND.
bool chunksFit(Span bytes) {
  ChunkCheck check;
  return checkChunks(bytes, bytes.size(), check) && check.reachedEnd;
}

// Where libpng's reads come from: bytes all in memory (checked whole by chunksFit first), or
// bytes still arriving, whose chunks are checked against the announced size as their headers
// come, before libpng reads them.
struct Reader {
  Span bytes;
  size_t offset = 0;
  const env::ArrivingBytes* arriving = nullptr;
  ChunkCheck chunks{};  // of the arriving bytes, against the announced size
};

// Waits until the first `end` bytes are there; false when they never will be or a chunk does
// not fit in the announced size.
bool arrive(Reader& reader, size_t end) {
  while (reader.bytes.size() < end) {
    const env::ArrivingBytes::Arrived arrived = reader.arriving->waitBeyond(reader.bytes.size());
    if (arrived.failed) return false;
    if (arrived.bytes.size() <= reader.bytes.size()) return false;  // complete, and short
    reader.bytes = arrived.bytes;
  }
  // Every whole chunk header among the bytes there are is checked, so libpng never reads a
  // length this has not.
  return checkChunks(reader.bytes, reader.arriving->announced(), reader.chunks);
}

void readBytes(png_structp png, png_bytep out, size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->arriving) {
    if (length > SIZE_MAX - reader->offset || !arrive(*reader, reader->offset + length))
      png_error(png, "data ends early or declares more than there is");
  } else if (length > reader->bytes.size() - reader->offset) {
    png_error(png, "data ends early");
  }
  std::memcpy(out, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
}

// Ancillary chunks this decoder has no use for: libpng skips them without keeping them.
constexpr png_byte kUnusedChunks[] =
    "bKGD\0hIST\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sTER\0"
    "tEXt\0tIME\0zTXt";

[[noreturn]] void failPng(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietPng(png_structp, png_const_charp) {}

// The state that must survive a longjmp lives outside the function that calls setjmp.
struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Reader reader;
  std::vector<png_byte> row;
  std::unique_ptr<BoxReducer> reducer;
  int orientation = 1;
  ColourTag colour;
  ~PngJob() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The EXIF orientation of an eXIf chunk libpng has read into `info`, or 0 when it has none.
int pngOrientation(png_structp png, png_infop info) {
  png_uint_32 size = 0;
  png_bytep exif = nullptr;
  if (!png_get_eXIf_1(png, info, &size, &exif) || !exif) return 0;
  return exifOrientation(exif, size);
}

// The colour space the file's chunks tag: an ICC profile (iCCP), or primaries (cHRM) and a
// gamma (gAMA) when it has no profile. An sRGB chunk, or none of them, is sRGB.
void readColourTag(png_structp png, png_infop info, ColourTag& tag) {
  if (png_get_valid(png, info, PNG_INFO_sRGB)) return;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0) {
    tag.icc.assign(profile, profile + length);
    return;
  }
  double gamma = 0;
  const bool hasGamma = png_get_gAMA(png, info, &gamma) && gamma > 0;
  double c[8] = {};
  const bool hasPrimaries =
      png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]);
  if (!hasGamma && !hasPrimaries) return;
  tag.hasPrimaries = true;
  if (hasPrimaries) {
    double* xy[4] = {tag.white, tag.red, tag.green, tag.blue};
    for (int i = 0; i < 4; ++i) {
      xy[i][0] = c[2 * i];
      xy[i][1] = c[2 * i + 1];
    }
  }
  if (hasGamma) tag.gamma = 1.0 / gamma;
}

bool decodeInto(PngJob& job, FitRequest request, png_uint_32& width, png_uint_32& height) {
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, quietPng);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return false;
  if (setjmp(png_jmpbuf(job.png))) return false;

  png_set_read_fn(job.png, &job.reader, readBytes);
  png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks,
                              static_cast<int>(sizeof kUnusedChunks / 5));
  // The pixel limit is checked below; libpng's own width and height limits are lifted so
  // that long panoramas within it still read.
  png_set_user_limits(job.png, 0x7fffffff, 0x7fffffff);
  png_read_info(job.png, job.info);

  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(job.png, job.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr,
               nullptr);
  if (tooManyPixels(width, height)) return false;
  // eXIf may also come after the pixels; then the reduction cannot allow for a quarter turn.
  job.orientation = pngOrientation(job.png, job.info);
  readColourTag(job.png, job.info, job.colour);

  // Everything becomes 8-bit RGBA with straight alpha.
  png_set_expand(job.png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
  if (bitDepth == 16) png_set_scale_16(job.png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(job.png);
  png_set_add_alpha(job.png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(job.png, job.info);
  if (png_get_rowbytes(job.png, job.info) != static_cast<size_t>(width) * 4) return false;

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const int factor =
      reductionFactor(w, h, coverSize(w, h, orientationSwapsSides(job.orientation), request));
  job.reducer = std::make_unique<BoxReducer>(w, h, factor);
  if (!job.reducer->ok()) return false;
  job.row.resize(static_cast<size_t>(width) * 4);

  // Without libpng's interlace handling, an interlaced file yields each pass as a small
  // picture of its own; empty passes are skipped, as libpng skips them.
  const int passes = interlace == PNG_INTERLACE_ADAM7 ? PNG_INTERLACE_ADAM7_PASSES : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const png_uint_32 rows = passes == 1 ? height : PNG_PASS_ROWS(height, pass);
    const png_uint_32 cols = passes == 1 ? width : PNG_PASS_COLS(width, pass);
    if (rows == 0 || cols == 0) continue;
    const int x0 = passes == 1 ? 0 : static_cast<int>(PNG_PASS_START_COL(pass));
    const int y0 = passes == 1 ? 0 : static_cast<int>(PNG_PASS_START_ROW(pass));
    const int xStep = passes == 1 ? 1 : 1 << PNG_PASS_COL_SHIFT(pass);
    const int yStep = passes == 1 ? 1 : 1 << PNG_PASS_ROW_SHIFT(pass);
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(job.png, job.row.data(), nullptr);
      job.reducer->add(y0 + static_cast<int>(r) * yStep, x0, xStep, job.row.data(),
                       static_cast<int>(cols));
    }
  }
  png_read_end(job.png, job.info);
  if (job.orientation == 0) job.orientation = pngOrientation(job.png, job.info);
  return true;
}

std::optional<DecodedImage> decodePngFrom(Reader reader, FitRequest request) {
  PngJob job;
  job.reader = reader;
  png_uint_32 width = 0, height = 0;
  if (!decodeInto(job, request, width, height)) return std::nullopt;
  const int orientation = std::max(job.orientation, 1);
  Bitmap reduced = job.reducer->finish();
  convertToSrgb(reduced.surface(), job.colour);
  Bitmap bitmap = applyOrientation(reduced, orientation);
  if (!bitmap.valid()) return std::nullopt;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  return orientationSwapsSides(orientation) ? DecodedImage{bitmap, h, w}
                                            : DecodedImage{bitmap, w, h};
}

}  // namespace

std::optional<DecodedImage> decodePng(Span bytes, FitRequest request) {
  if (!chunksFit(bytes)) return std::nullopt;
  return decodePngFrom(Reader{bytes}, request);
}

std::optional<DecodedImage> decodeArrivingPng(const env::ArrivingBytes& bytes, FitRequest request) {
  Reader reader;
  reader.arriving = &bytes;
  return decodePngFrom(reader, request);
}

}  // namespace hw::decoding
