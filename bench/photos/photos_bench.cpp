// Decoding and fitting photos into 300 × 300 (and into the large widget's 728 × 764 as a
// cover), bytes already in memory, against a bare libjpeg-turbo decode at 1/8 scale of the
// same bytes.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_photos.h"
#include "decoding/decode.h"
#include "decoding/fit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads each file once and keeps its bytes for the life of the process, so disk reads stay out of
// the timed loops. The returned reference stays valid when other photos are added, because
// std::map never moves its elements. A file that cannot be opened yields an empty vector, which is
// kept like any other result.
const Bytes& photo(const std::string& name) {
  static std::map<std::string, Bytes> loaded;
  auto found = loaded.find(name);
  if (found != loaded.end()) return found->second;
  const std::filesystem::path dir = benchPhotoDir();
  std::ifstream in(dir / name, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return loaded.emplace(name, std::move(bytes)).first->second;
}

void fitInto(benchmark::State& state, const char* name, hw::FitRequest request) {
  const Bytes& bytes = photo(name);
  if (bytes.empty()) {
    state.SkipWithError("photo missing");
    return;
  }
  for (auto _ : state) {
    // The same request goes to the decode and to the fit, so both work towards one box. Each pass
    // decodes again from the compressed bytes.
    auto image = hw::decoding::decodeImage(bytes, request);
    if (!image) {
      state.SkipWithError("does not decode");
      return;
    }
    hw::Bitmap fitted = hw::decoding::fitted(*image, request);
    benchmark::DoNotOptimize(fitted.surface());
  }
  // Counts compressed input, not pixels: 10 iterations over a 5,000,000-byte file report
  // 50,000,000 bytes. Rates of different formats therefore also reflect how tightly each file is
  // packed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void fit(benchmark::State& state, const char* name) { fitInto(state, name, {300, 300}); }

// The large family's photo at scale 2: the whole 728 × 764 widget covered.
void cover(benchmark::State& state, const char* name) {
  fitInto(state, name, {728, 764, hw::FitMode::cover});
}

// The fit alone, on a picture already decoded for the box.
void fitOnlyInto(benchmark::State& state, const char* name, hw::FitRequest request) {
  const Bytes& bytes = photo(name);
  // Decoded once before the loop, so its cost is not timed. The picture is const, and every
  // iteration fits the same one.
  const auto image = hw::decoding::decodeImage(bytes, request);
  if (!image) {
    state.SkipWithError("does not decode");
    return;
  }
  for (auto _ : state) {
    hw::Bitmap fitted = hw::decoding::fitted(*image, request);
    benchmark::DoNotOptimize(fitted.surface());
  }
}
void fitOnly(benchmark::State& state, const char* name) { fitOnlyInto(state, name, {300, 300}); }
void coverOnly(benchmark::State& state, const char* name) {
  fitOnlyInto(state, name, {728, 764, hw::FitMode::cover});
}

// The reference: libjpeg-turbo's own 1/8 decode of the same bytes, nothing else.
void bareEighth(benchmark::State& state, const char* name) {
  const Bytes& bytes = photo(name);
  // Kept outside the loop so that its storage is reused: after the first iteration the resize
  // below has nothing to allocate.
  std::vector<JSAMPLE> row;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The error handler must be in place before the decompressor is created, since creation can
    // already report errors through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The scale has to be set between reading the header, which resets it to the default, and
    // starting the decompression, which fixes the output size from it. A 4000 × 3000 picture comes
    // out as 500 × 375, so with three components a row takes 1500 bytes.
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
    // Every scanline overwrites the same row, so the whole picture is never held here. All rows
    // must be read before jpeg_finish_decompress.
    JSAMPROW rows[1] = {row.data()};
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(bareEighth, jpeg_12mp_baseline, "12mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, jpeg_12mp_baseline, "12mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fitOnly, jpeg_12mp_baseline, "12mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cover, jpeg_12mp_baseline, "12mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(coverOnly, jpeg_12mp_baseline, "12mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bareEighth, jpeg_48mp_baseline, "48mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, jpeg_48mp_baseline, "48mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, jpeg_12mp_progressive, "12mp-progressive.jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, jpeg_12mp_exif_rotated, "12mp-rotated.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, png_12mp, "12mp.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, webp_12mp, "12mp.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, heic_12mp, "12mp.heic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, heic_12mp_thumbnail, "12mp-thumbnail.heic")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
