// Writes a HEIC test picture: make-heic WIDTH HEIGHT OUT.heic [THUMBNAIL_SIDE] [OPTION...]
// The picture has four coloured quadrants (red, green / blue, white) with some grain, so
// that it compresses like a photo; with THUMBNAIL_SIDE it also carries a thumbnail item.
// MAKE_HEIC_PRESET names the encoder's speed preset (x265's "ultrafast" ... "placebo");
// unset, the encoder's default. MAKE_HEIC_CHROMA ("420", "422", "444") sets the chroma
// subsampling; MAKE_HEIC_BT709_LIMITED=1 describes the colours as BT.709 in limited range
// (16..235) instead of the encoder's full-range BT.601. Options:
//   --rotated         stored turned a quarter, with the file's rotation (irot) and an EXIF
//                     orientation of 6 both saying how to turn it upright
//   --thumbnail-pad=N the thumbnail is coded with N dark rows below the picture (as some
//                     cameras' are), and declares its size with them
//   --fill=R,G,B      one flat colour instead of the quadrants
//   --icc=FILE        the ICC profile to tag the picture with

#include <libheif/heif.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
bool check(heif_error error, const char* what) {
  if (error.code == heif_error_Ok) return true;
  std::fprintf(stderr, "make-heic: %s: %s\n", what, error.message);
  return false;
}

struct Options {
  bool rotated = false;
  int thumbnailPad = 0;
  bool fill = false;
  int fillColour[3] = {0, 0, 0};
  std::vector<uint8_t> icc;
};

// An interleaved RGB picture of `width` × `height` (upright sides; stored turned when
// `rotated`), and `pad` dark rows below it.
heif_image* draw(int width, int height, const Options& options, bool rotated, int pad) {
  const int storedWidth = rotated ? height : width;
  const int storedHeight = (rotated ? width : height) + pad;
  heif_image* image = nullptr;
  if (!check(heif_image_create(storedWidth, storedHeight, heif_colorspace_RGB,
                               heif_chroma_interleaved_RGB, &image),
             "create image") ||
      !check(heif_image_add_plane(image, heif_channel_interleaved, storedWidth, storedHeight, 8),
             "add plane"))
    return nullptr;
  int stride = 0;
  uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  uint32_t seed = 12345;
  for (int sy = 0; sy < storedHeight; ++sy) {
    for (int sx = 0; sx < storedWidth; ++sx) {
      uint8_t* out = pixels + sy * stride + sx * 3;
      if (sy >= storedHeight - pad) {
        out[0] = out[1] = out[2] = 16;
        continue;
      }
      if (options.fill) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(options.fillColour[k]);
        continue;
      }
      // Turning the stored picture a quarter clockwise makes it upright.
      const int x = rotated ? storedHeight - pad - 1 - sy : sx;
      const int y = rotated ? sx : sy;
      const uint8_t* c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) % 25) - 12;
      for (int k = 0; k < 3; ++k) {
        const int v = c[k] + grain;
        out[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  if (!options.icc.empty() && !check(heif_image_set_raw_color_profile(
                                         image, "prof", options.icc.data(), options.icc.size()),
                                     "colour profile"))
    return nullptr;
  return image;
}

// A big-endian TIFF holding one IFD entry: orientation 6.
std::vector<uint8_t> exifOrientation6() {
  return {'M',  'M',  0, 42, 0, 0, 0, 8,              // header, IFD at 8
          0,    1,                                    // one entry
          0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, 6, 0, 0,  // orientation, SHORT, 1, value 6
          0,    0,    0, 0};                          // no next IFD
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make-heic WIDTH HEIGHT OUT.heic [THUMBNAIL_SIDE] [OPTION...]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  int thumbnail = 0;
  Options options;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rotated") {
      options.rotated = true;
    } else if (arg.rfind("--thumbnail-pad=", 0) == 0) {
      options.thumbnailPad = std::atoi(arg.c_str() + 16);
    } else if (arg.rfind("--fill=", 0) == 0) {
      options.fill = std::sscanf(arg.c_str() + 7, "%d,%d,%d", &options.fillColour[0],
                                 &options.fillColour[1], &options.fillColour[2]) == 3;
      if (!options.fill) return 2;
    } else if (arg.rfind("--icc=", 0) == 0) {
      std::ifstream in(arg.substr(6), std::ios::binary);
      options.icc.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (options.icc.empty()) return 2;
    } else if (i == 4) {
      thumbnail = std::atoi(argv[i]);
    } else {
      return 2;
    }
  }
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

  heif_image* image = draw(width, height, options, options.rotated, 0);
  if (!image) return 1;
  heif_encoding_options* encoding = heif_encoding_options_alloc();
  if (options.rotated) encoding->image_orientation = heif_orientation_rotate_90_cw;
  heif_color_profile_nclx* nclx = nullptr;
  if (const char* limited = std::getenv("MAKE_HEIC_BT709_LIMITED"); limited && *limited == '1') {
    nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, 1);
    heif_nclx_color_profile_set_transfer_characteristics(nclx, 1);
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 1);
    nclx->full_range_flag = 0;
    encoding->output_nclx_profile = nclx;
  }
  heif_image_handle* handle = nullptr;
  if (!check(heif_context_encode_image(context, image, encoder, encoding, &handle), "encode"))
    return 1;
  if (options.rotated) {
    const std::vector<uint8_t> exif = exifOrientation6();
    if (!check(heif_context_add_exif_metadata(context, handle, exif.data(),
                                              static_cast<int>(exif.size())),
               "exif"))
      return 1;
  }
  if (thumbnail > 0 && options.thumbnailPad > 0) {
    // Drawn at the thumbnail's size, with the dark rows below, and declared with them.
    const int tw = width >= height ? thumbnail : thumbnail * width / height;
    const int th = width >= height ? thumbnail * height / width : thumbnail;
    heif_image* small = draw(tw, th, options, false, options.thumbnailPad);
    heif_image_handle* thumb = nullptr;
    if (!small ||
        !check(heif_context_encode_image(context, small, encoder, nullptr, &thumb),
               "encode thumbnail") ||
        // libheif 1.15 writes the reference the other way round from its declaration.
        !check(heif_context_assign_thumbnail(context, thumb, handle), "assign thumbnail"))
      return 1;
    heif_image_handle_release(thumb);
    heif_image_release(small);
  } else if (thumbnail > 0) {
    heif_image_handle* thumb = nullptr;
    if (!check(heif_context_encode_thumbnail(context, image, handle, encoder, encoding, thumbnail,
                                             &thumb),
               "encode thumbnail"))
      return 1;
    heif_image_handle_release(thumb);
  }
  if (!check(heif_context_write_to_file(context, argv[3]), "write")) return 1;
  heif_encoding_options_free(encoding);
  if (nclx) heif_nclx_color_profile_free(nclx);
  heif_image_handle_release(handle);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return 0;
}
