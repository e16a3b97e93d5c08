// Writes a HEIC test picture: make-heic WIDTH HEIGHT OUT.heic [THUMBNAIL_SIDE]
// The picture has four coloured quadrants (red, green / blue, white) with some grain, so
// that it compresses like a photo; with THUMBNAIL_SIDE it also carries a thumbnail item.
// MAKE_HEIC_PRESET names the encoder's speed preset (x265's "ultrafast" ... "placebo");
// unset, the encoder's default. MAKE_HEIC_CHROMA ("420", "422", "444") sets the chroma
// subsampling; MAKE_HEIC_BT709_LIMITED=1 describes the colours as BT.709 in limited range
// (16..235) instead of the encoder's full-range BT.601.

#include <libheif/heif.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
bool check(heif_error error, const char* what) {
  if (error.code == heif_error_Ok) return true;
  std::fprintf(stderr, "make-heic: %s: %s\n", what, error.message);
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make-heic WIDTH HEIGHT OUT.heic [THUMBNAIL_SIDE]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const int thumbnail = argc > 4 ? std::atoi(argv[4]) : 0;
  if (width <= 0 || height <= 0) return 2;

  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (!check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder),
             "no HEVC encoder"))
    return 1;
  heif_encoder_set_lossy_quality(encoder, 80);
  if (const char* preset = std::getenv("MAKE_HEIC_PRESET");
      preset && *preset &&
      !check(heif_encoder_set_parameter_string(encoder, "preset", preset), "preset"))
    return 1;
  if (const char* chroma = std::getenv("MAKE_HEIC_CHROMA");
      chroma && *chroma &&
      !check(heif_encoder_set_parameter_string(encoder, "chroma", chroma), "chroma"))
    return 1;
  heif_encoding_options* options = heif_encoding_options_alloc();
  heif_color_profile_nclx* nclx = nullptr;
  if (const char* limited = std::getenv("MAKE_HEIC_BT709_LIMITED"); limited && *limited == '1') {
    nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, 1);
    heif_nclx_color_profile_set_transfer_characteristics(nclx, 1);
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 1);
    nclx->full_range_flag = 0;
    options->output_nclx_profile = nclx;
  }

  heif_image* image = nullptr;
  if (!check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                               &image),
             "create image") ||
      !check(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8), "add plane"))
    return 1;
  int stride = 0;
  uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) % 25) - 12;
      for (int k = 0; k < 3; ++k) {
        const int v = c[k] + grain;
        pixels[y * stride + x * 3 + k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  heif_image_handle* handle = nullptr;
  if (!check(heif_context_encode_image(context, image, encoder, options, &handle), "encode"))
    return 1;
  if (thumbnail > 0) {
    heif_image_handle* thumb = nullptr;
    if (!check(heif_context_encode_thumbnail(context, image, handle, encoder, options, thumbnail,
                                             &thumb),
               "encode thumbnail"))
      return 1;
    heif_image_handle_release(thumb);
  }
  if (!check(heif_context_write_to_file(context, argv[3]), "write")) return 1;
  heif_image_handle_release(handle);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_encoding_options_free(options);
  if (nclx) heif_nclx_color_profile_free(nclx);
  heif_context_free(context);
  return 0;
}
