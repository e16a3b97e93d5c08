#include "plist/binary_plist.h"

#include <gtest/gtest.h>

#include <random>

#include "plist/plist_reader.h"
#include "store/plist_files.h"

namespace hw::platform {
namespace {

using test::PlistForm;

// A random tree of every kind both forms carry without loss.
plist_t randomTree(std::mt19937& rng, int depth) {
  const int kind = static_cast<int>(rng() % (depth > 0 ? 9 : 6));
  auto text = [&] {
    static const char* pieces[] = {"a",
                                   "day_7.3_2021",
                                   "héllo",
                                   "日本",
                                   "😀",
                                   "",
                                   "x y\tz",
                                   "&<>\"'",
                                   "long-text-over-fifteen-bytes"};
    std::string out;
    for (int i = static_cast<int>(rng() % 3); i >= 0; --i) out += pieces[rng() % 9];
    return out;
  };
  switch (kind) {
    case 0:
      return test::pText(text());
    case 1: {
      static const int64_t ints[] = {
          0, 1, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL, INT64_MAX, -1, -256, INT64_MIN};
      return test::pInt(ints[rng() % 12]);
    }
    case 2: {
      static const double reals[] = {0.0, 2.5, -0.125, 1e10, 3.0};
      return test::pReal(reals[rng() % 5]);
    }
    case 3:
      return test::pBool(rng() % 2);
    case 4:
      return test::pData(text());
    case 5:
      return plist_new_date(static_cast<int32_t>(rng() % 1000000000) - 500000000, 0);
    case 6:
    case 7: {
      plist_t array = plist_new_array();
      for (int i = static_cast<int>(rng() % 5); i > 0; --i)
        plist_array_append_item(array, randomTree(rng, depth - 1));
      return array;
    }
    default: {
      plist_t dict = plist_new_dict();
      for (int i = static_cast<int>(rng() % 20); i > 0; --i)
        plist_dict_set_item(dict, text().c_str(), randomTree(rng, depth - 1));
      return dict;
    }
  }
}

// Our binary reader and libplist (through the XML form) read the same trees alike.
TEST(BinaryPlistTest, AgreesWithLibplist) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 300; ++round) {
    plist_t tree = randomTree(rng, 5);
    plist_t copy = plist_copy(tree);
    const std::string binary = test::plistBytes(tree, PlistForm::binary);
    const std::string xml = test::plistBytes(copy, PlistForm::xml);
    const auto fromBinary = readBinaryPlist(binary, 128);
    const auto fromXml = parsePlist(xml);
    ASSERT_TRUE(fromBinary) << round;
    ASSERT_TRUE(fromXml) << round;
    ASSERT_EQ(*fromBinary, *fromXml) << round << "\n" << xml;
  }
}

// Every prefix and many single-byte changes of a valid file: an answer or nothing, never a
// crash or a read outside the input (run under ASan).
TEST(BinaryPlistTest, DamagedInputNeverCrashes) {
  std::mt19937 rng(7);
  const std::string valid = test::plistBytes(randomTree(rng, 4), PlistForm::binary);
  for (size_t n = 0; n <= valid.size(); ++n) {
    const std::string prefix = valid.substr(0, n);
    (void)readBinaryPlist(prefix, 128);
  }
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = valid;
    damaged[rng() % damaged.size()] = static_cast<char>(rng());
    (void)readBinaryPlist(damaged, 128);
  }
}

TEST(BinaryPlistTest, WideIntegers) {
  // {"k": 128-bit integer}: kept only when it fits 64 signed bits.
  auto with = [](const std::string& int128) {
    std::string bytes = "bplist00";
    const std::vector<std::string> objects{std::string("\xD1\x01\x02", 3), "\x51k",
                                           "\x14" + int128};
    std::vector<size_t> offsets;
    for (const auto& o : objects) {
      offsets.push_back(bytes.size());
      bytes += o;
    }
    const size_t table = bytes.size();
    for (size_t o : offsets) bytes += static_cast<char>(o);
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 3;
    trailer[31] = static_cast<char>(table);
    return readBinaryPlist(bytes + trailer, 128);
  };
  const std::string zeros(8, '\0'), ones(8, '\xFF');
  EXPECT_EQ(
      with(zeros + std::string(7, '\0') + "\x05")->asDictionary()->find("k")->asExactInteger(), 5);
  EXPECT_EQ(with(ones + ones)->asDictionary()->find("k")->asExactInteger(), -1);
  EXPECT_EQ(with(zeros + ones)->asDictionary()->find("k")->kind(), PlistValue::Kind::none);
}

}  // namespace
}  // namespace hw::platform
