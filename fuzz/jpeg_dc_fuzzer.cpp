// Feeds arbitrary bytes to the DC path for progressive JPEGs, and holds what it makes of them
// to libjpeg-turbo's own 1/8 decode: whenever the DC path gives a picture, libjpeg-turbo reads
// the same bytes without an error, to the same size; and when it reads them without a warning
// too, every sample the DC path does not estimate is equal. (Warnings come from the detail
// scans, which the DC path never decodes; when the last of them ends early, libjpeg-turbo
// smooths the DC of the blocks it did not reach.)

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <span>
#include <vector>

#include "decoding/decode.h"
#include "decoding/jpeg_dc_decoder.h"

namespace {

struct Errors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool warned = false;
};

[[noreturn]] void fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1);
}
void quiet(j_common_ptr) {}
void note(j_common_ptr cinfo, int level) {
  if (level < 0) reinterpret_cast<Errors*>(cinfo->err)->warned = true;
}

struct Reference {
  jpeg_decompress_struct cinfo{};
  Errors errors{};
  std::vector<JSAMPLE> samples;
  ~Reference() { jpeg_destroy_decompress(&cinfo); }
};

// libjpeg-turbo's 1/8 samples in the file's own colour space; false on an error.
bool decodeEighth(Reference& ref, const uint8_t* data, size_t size) {
  ref.cinfo.err = jpeg_std_error(&ref.errors.base);
  ref.errors.base.error_exit = fail;
  ref.errors.base.output_message = quiet;
  ref.errors.base.emit_message = note;
  if (setjmp(ref.errors.jump)) return false;
  jpeg_create_decompress(&ref.cinfo);
  jpeg_mem_src(&ref.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&ref.cinfo, TRUE);
  ref.cinfo.scale_num = 1;
  ref.cinfo.scale_denom = 8;
  ref.cinfo.out_color_space = ref.cinfo.jpeg_color_space;
  jpeg_start_decompress(&ref.cinfo);
  const size_t rowSize = static_cast<size_t>(ref.cinfo.output_width) * ref.cinfo.output_components;
  ref.samples.resize(rowSize * ref.cinfo.output_height);
  while (ref.cinfo.output_scanline < ref.cinfo.output_height) {
    JSAMPROW row = ref.samples.data() + ref.cinfo.output_scanline * rowSize;
    jpeg_read_scanlines(&ref.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&ref.cinfo);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto image = hw::decoding::decodeJpegDc(bytes);
  const auto samples = hw::decoding::decodeJpegDcSamples(bytes);
  if (image.has_value() != samples.has_value()) __builtin_trap();
  if (!image) return 0;
  if (image->width <= 0 || image->height <= 0 ||
      static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) >
          hw::decoding::kMaxImagePixels)
    __builtin_trap();
  if (image->bitmap.width() != (image->width + 7) / 8 ||
      image->bitmap.height() != (image->height + 7) / 8 ||
      samples->width != image->bitmap.width() || samples->height != image->bitmap.height())
    __builtin_trap();

  Reference ref;
  if (!decodeEighth(ref, data, size)) __builtin_trap();  // libjpeg-turbo refuses what we show
  const int n = samples->components;
  if (static_cast<int>(ref.cinfo.output_width) != samples->width ||
      static_cast<int>(ref.cinfo.output_height) != samples->height ||
      ref.cinfo.output_components != n || ref.samples.size() != samples->samples.size())
    __builtin_trap();
  if (ref.errors.warned) return 0;
  for (size_t i = 0; i < ref.samples.size(); ++i)
    if (!samples->estimated[i % static_cast<size_t>(n)] && ref.samples[i] != samples->samples[i])
      __builtin_trap();
  return 0;
}
