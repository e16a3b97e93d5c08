// WebP through libwebp, scaled by its own rescaler while decoding, written straight into
// the bitmap as premultiplied pixels. The container is read through libwebp's demuxer: the
// EXIF orientation, the ICC profile, and for an animation its first frame, placed on the canvas.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "decoding/colour.h"
#include "decoding/decoders.h"

namespace hw::decoding {

namespace {
struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The payload of the container's first chunk named `fourcc`, or an empty span.
Span chunkOf(const WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return {};
  Span payload(chunk.chunk.bytes, chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return payload;
}

// Decodes the bitstream `payload` (a whole still file or one frame's) at `size` into the
// pixels at `out`, rows `stride` bytes apart.
bool decodeAt(Span payload, PixelSize size, std::uint8_t* out, int stride) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  if (WebPGetFeatures(payload.data(), payload.size(), &config.input) != VP8_STATUS_OK) return false;
  if (size.width != config.input.width || size.height != config.input.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = size.width;
    config.options.scaled_height = size.height;
  }
  // Lossy pictures filter on a second thread while the first decodes.
  config.options.use_threads = 1;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  config.output.colorspace = MODE_bgrA;
#else
  config.output.colorspace = MODE_Argb;
#endif
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out;
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size =
      static_cast<size_t>(stride) * static_cast<size_t>(size.height - 1) + size.width * 4u;
  const VP8StatusCode status = WebPDecode(payload.data(), payload.size(), &config);
  WebPFreeDecBuffer(&config.output);
  return status == VP8_STATUS_OK;
}
}  // namespace

std::optional<DecodedImage> decodeWebp(Span bytes, FitRequest request) {
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  int width = 0, height = 0;
  if (demux) {
    width = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    height = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  } else if (WebPBitstreamFeatures features;
             WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK &&
             !features.has_animation) {
    // A still picture whose container the demuxer does not take is still decoded, without
    // its chunks.
    width = features.width;
    height = features.height;
  }
  if (width <= 0 || height <= 0 || tooManyPixels(width, height)) return std::nullopt;
  const Span exif = demux ? chunkOf(demux.get(), "EXIF") : Span{};
  const int orientation = exifOrientation(exif.data(), exif.size());
  const bool swap = orientationSwapsSides(orientation);

  const PixelSize cover = coverSize(width, height, swap, request);
  cairo_surface_t* surface = newSurface(cover.width, cover.height);
  if (!surface) return std::nullopt;
  Bitmap stored(surface);
  std::uint8_t* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);

  bool decoded = false;
  if (demux && (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG)) {
    // An animation shows its first frame: drawn on the empty (transparent) canvas, so
    // blending it changes nothing; only its own rectangle of the canvas is decoded into.
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return std::nullopt;
    const double sx = static_cast<double>(cover.width) / width;
    const double sy = static_cast<double>(cover.height) / height;
    const auto scaled = [](int v, double s, int limit) {
      return std::clamp(static_cast<int>(std::lround(v * s)), 0, limit);
    };
    const int x0 = scaled(frame.x_offset, sx, cover.width - 1);
    const int y0 = scaled(frame.y_offset, sy, cover.height - 1);
    const int x1 = std::max(x0 + 1, scaled(frame.x_offset + frame.width, sx, cover.width));
    const int y1 = std::max(y0 + 1, scaled(frame.y_offset + frame.height, sy, cover.height));
    decoded =
        frame.width > 0 && frame.height > 0 &&
        decodeAt(Span(frame.fragment.bytes, frame.fragment.size), {x1 - x0, y1 - y0},
                 pixels + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0) * 4, stride);
    WebPDemuxReleaseIterator(&frame);
  } else {
    decoded = decodeAt(bytes, cover, pixels, stride);
  }
  if (!decoded) return std::nullopt;
  cairo_surface_mark_dirty(surface);
  const Span icc = demux ? chunkOf(demux.get(), "ICCP") : Span{};
  ColourTag colour;
  colour.icc.assign(icc.begin(), icc.end());
  convertToSrgb(surface, colour);
  Bitmap upright = applyOrientation(stored, orientation);
  if (!upright.valid()) return std::nullopt;
  return swap ? DecodedImage{upright, height, width} : DecodedImage{upright, width, height};
}

}  // namespace hw::decoding
