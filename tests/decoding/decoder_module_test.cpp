// The decoders' loadable module: the lookup's failures, and a picture large enough for bulk
// memory decoded through it (the decode cases themselves run through it too: this target
// links decode_test.cpp and arriving_decode_test.cpp against the module's front).

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "decoding/decode.h"
#include "decoding/decoder_module.h"
#include "env/bulk_memory.h"
#include "env/loadable_module.h"
#include "photos.h"
#include "support/temp_dir.h"

namespace hw::decoding {
namespace {

TEST(DecoderModule, ALookupThatFindsNoUsableModuleSaysWhy) {
  test::TempDir dir;
  const std::filesystem::path built(HW_DECODER_MODULE_DIR);
  std::ofstream(dir.path() / decoding::kDecoderModuleFile) << "not a module\n";
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> directories;
    const char* entry;
    const char* says;
  };
  const Case cases[] = {
      {"no directory", {}, decoding::kDecoderModuleEntry, "not found"},
      {"a relative directory is never searched",
       {std::filesystem::relative(built)},
       decoding::kDecoderModuleEntry,
       "not found"},
      {"a directory without it",
       {dir.path() / "missing"},
       decoding::kDecoderModuleEntry,
       "not found"},
      {"a file that is no module",
       {dir.path()},
       decoding::kDecoderModuleEntry,
       "photo-decoders.so: "},
      {"a module without the entry", {built}, "heartwell_no_such_entry", "has no"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(env::openModuleEntry(c.directories, decoding::kDecoderModuleFile, c.entry, error),
              nullptr)
        << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

TEST(DecoderModule, ALaterDirectoryIsTriedWhenAnEarlierOneFails) {
  test::TempDir dir;
  std::ofstream(dir.path() / decoding::kDecoderModuleFile) << "not a module\n";
  std::string error;
  void* entry =
      env::openModuleEntry({dir.path(), HW_DECODER_MODULE_DIR}, decoding::kDecoderModuleFile,
                           decoding::kDecoderModuleEntry, error);
  ASSERT_NE(entry, nullptr) << error;
  const decoding::DecoderModule* module = reinterpret_cast<decoding::DecoderModuleEntry>(entry)();
  EXPECT_EQ(module->version, decoding::kDecoderModuleVersion);
  EXPECT_EQ(module->size, sizeof(decoding::DecoderModule));
}

TEST(DecoderModule, APictureInBulkMemoryIsDecodedThroughTheModuleAndFreedByTheProgram) {
  // 640 × 480 × 4 bytes: above kBulkBytes, so the module takes the program's bulk memory and
  // the program frees it when the bitmap goes.
  static_assert(640 * 480 * 4 >= env::kBulkBytes);
  for (int round = 0; round < 3; ++round) {
    auto image = decodeImage(test::readPhoto("lossy.webp"));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->bitmap.valid());
    EXPECT_EQ(image->bitmap.width(), 640);
    EXPECT_EQ(image->bitmap.height(), 480);
  }
}

}  // namespace
}  // namespace hw::decoding
