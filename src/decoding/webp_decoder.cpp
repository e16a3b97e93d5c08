// WebP through libwebp, scaled by its own rescaler while decoding, written straight into
// the bitmap as premultiplied pixels. The container's chunks (EXIF orientation) are read
// through libwebp's demuxer.

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "decoding/decoders.h"

namespace hw::decoding {

namespace {
struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The payload of the container's first chunk named `fourcc`, or an empty span.
Span chunkOf(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return {};
  Span payload(chunk.chunk.bytes, chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return payload;
}
}  // namespace

std::optional<DecodedImage> decodeWebp(Span bytes, FitRequest request) {
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) return std::nullopt;
  const Span exif = chunkOf(demux.get(), "EXIF");
  const int orientation = exifOrientation(exif.data(), exif.size());
  const bool swap = orientationSwapsSides(orientation);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::nullopt;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
    return std::nullopt;
  const int width = config.input.width;
  const int height = config.input.height;
  if (width <= 0 || height <= 0 || tooManyPixels(width, height)) return std::nullopt;

  const PixelSize cover = coverSize(width, height, swap, request);
  if (cover.width != width || cover.height != height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = cover.width;
    config.options.scaled_height = cover.height;
  }
  // Lossy pictures filter on a second thread while the first decodes.
  config.options.use_threads = 1;
  cairo_surface_t* surface = newSurface(cover.width, cover.height);
  if (!surface) return std::nullopt;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  config.output.colorspace = MODE_bgrA;
#else
  config.output.colorspace = MODE_Argb;
#endif
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = cairo_image_surface_get_data(surface);
  config.output.u.RGBA.stride = cairo_image_surface_get_stride(surface);
  config.output.u.RGBA.size =
      static_cast<size_t>(config.output.u.RGBA.stride) * static_cast<size_t>(cover.height);
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_surface_mark_dirty(surface);
  Bitmap upright = applyOrientation(Bitmap(surface), orientation);
  if (!upright.valid()) return std::nullopt;
  return swap ? DecodedImage{upright, height, width} : DecodedImage{upright, width, height};
}

}  // namespace hw::decoding
