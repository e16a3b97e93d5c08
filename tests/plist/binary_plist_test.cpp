#include "plist/binary_plist.h"

#include <gtest/gtest.h>

#include <random>

#include "plist/plist_reader.h"
#include "store/plist_files.h"

namespace hw::plist {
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
    const auto fromBinary = readBinaryPlist(binary);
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
    (void)readBinaryPlist(prefix);
  }
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = valid;
    damaged[rng() % damaged.size()] = static_cast<char>(rng());
    (void)readBinaryPlist(damaged);
  }
}

// A binary property list of `objects` (object 0 the root) with one-byte offsets and
// references, as a hand-made file that libplist's writer would never make.
std::string withObjects(const std::vector<std::string>& objects) {
  std::string bytes = "bplist00";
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
  trailer[15] = static_cast<char>(objects.size());
  trailer[31] = static_cast<char>(table);
  return bytes + trailer;
}

TEST(BinaryPlistTest, WideIntegers) {
  // {"k": 128-bit integer}: an integer when it fits 64 signed bits, a big integer when it
  // fits 64 unsigned bits, nothing otherwise.
  auto with = [](const std::string& int128) {
    return readBinaryPlist(
        withObjects({std::string("\xD1\x01\x02", 3), "\x51k", std::string("\x14").append(int128)}));
  };
  const std::string zeros(8, '\0'), ones(8, '\xFF');
  const std::string top = std::string("\x80", 1) + std::string(7, '\0');
  EXPECT_EQ(
      with(zeros + std::string(7, '\0') + "\x05")->asDictionary()->find("k")->asExactInteger(), 5);
  EXPECT_EQ(with(ones + ones)->asDictionary()->find("k")->asExactInteger(), -1);
  const PlistValue biggest = *with(zeros + ones)->asDictionary()->find("k");
  EXPECT_EQ(biggest.kind(), PlistValue::Kind::bigInteger);
  EXPECT_EQ(biggest.asBigInteger(), UINT64_MAX);
  EXPECT_EQ(biggest.asInteger(), std::nullopt);  // never a count, index or time
  EXPECT_EQ(biggest.asExactInteger(), std::nullopt);
  EXPECT_EQ(with(zeros + top)->asDictionary()->find("k")->asBigInteger(), uint64_t{1} << 63);
  EXPECT_EQ(with(ones + zeros)->asDictionary()->find("k")->kind(), PlistValue::Kind::none);
  EXPECT_EQ(with(std::string(7, '\0') + "\x01" + zeros)->asDictionary()->find("k")->kind(),
            PlistValue::Kind::none);
  // Written back as sixteen bytes, read back the same.
  const PlistValue root = PlistValue::dictionary(PlistDictionary({{"k", biggest}}));
  EXPECT_EQ(*readBinaryPlist(writeBinaryPlist(root)), root);
  EXPECT_EQ(PlistValue::unsignedInteger(7), PlistValue::integer(7));
}

// A list with one object referenced many times: reading it builds a value per reference
// and copies a key per dictionary pair, within the limits or not at all.
TEST(BinaryPlistTest, ValuesAndCopiedTextStayWithinTheLimits) {
  // [true × 14]: 15 values with the root.
  // (Built by appending: GCC 12 reports a false -Wrestrict overlap for `const char* +
  // string&&` in optimised builds.)
  const std::string array = withObjects({std::string("\xAE").append(14, '\x01'), "\x09"});
  // {key × 14: true}, the same 100-byte key each time: 1,500 bytes of keys copied.
  const std::string dict = withObjects({std::string("\xDE").append(14, '\x01').append(14, '\x02'),
                                        std::string("\x5F\x10\x64").append(100, 'k'), "\x09"});
  PlistLimits limits;
  EXPECT_TRUE(readBinaryPlist(array, limits));
  EXPECT_TRUE(readBinaryPlist(dict, limits));
  limits.maxValues = 14;
  EXPECT_FALSE(readBinaryPlist(array, limits));
  limits = {};
  limits.maxTextBytes = 1000;
  const auto refused = readBinaryPlist(dict, limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.status().code(), env::StatusCode::invalidData);
  EXPECT_EQ(refused.status().message(), "property list expands beyond the size limit");
}

// A random value of every kind, including what libplist's value calls cannot make: texts
// with a NUL character, dates long before or after 2001 and with fractions, UIDs, nulls.
PlistValue randomValue(std::mt19937& rng, int depth) {
  auto text = [&] {
    static const std::string pieces[] = {
        "a", "héllo", "😀", "", std::string("x\0y", 3), "long-text-over-fifteen-bytes", "日本"};
    std::string out;
    for (int i = static_cast<int>(rng() % 3); i >= 0; --i) out += pieces[rng() % 7];
    return out;
  };
  switch (rng() % (depth > 0 ? 11 : 9)) {
    case 0:
      return PlistValue::string(text());
    case 1: {
      static const int64_t ints[] = {
          0, 1, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL, INT64_MAX, INT64_MIN, -1, -256};
      const auto pick = rng() % 14;
      if (pick >= 12)
        return PlistValue::unsignedInteger(pick == 12 ? uint64_t{1} << 63 : UINT64_MAX);
      return PlistValue::integer(ints[pick]);
    }
    case 2: {
      static const double reals[] = {0.0, 2.5, -0.125, 1e300, 3.0, -0.0};
      return PlistValue::real(reals[rng() % 6]);
    }
    case 3:
      return PlistValue::boolean(rng() % 2);
    case 4:
      return PlistValue::data(text());
    case 5: {
      static const double dates[] = {0.0, -0.5, 3124137600.25, -13197600000.0, 1e12};
      return PlistValue::dateSince2001(dates[rng() % 5]);
    }
    case 6: {
      static const uint64_t uids[] = {0, 255, 256, 70000, 5000000000ULL};
      return PlistValue::uid(uids[rng() % 5]);
    }
    case 7:
      return PlistValue();
    case 8:
      return PlistValue::string(std::string(rng() % 70000, 'z'));  // a long length
    case 9: {
      PlistArray items;
      for (int i = static_cast<int>(rng() % 20); i > 0; --i)
        items.push_back(randomValue(rng, depth - 1));
      return PlistValue::array(std::move(items));
    }
    default: {
      std::vector<PlistDictionary::Item> items;
      for (int i = static_cast<int>(rng() % 20); i > 0; --i)
        items.emplace_back(text(), randomValue(rng, depth - 1));
      return PlistValue::dictionary(PlistDictionary(std::move(items)));
    }
  }
}

// What the writer writes, the reader reads back as an equal value.
TEST(BinaryPlistWriterTest, ReadsBackWhatItWrites) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const PlistValue value = randomValue(rng, 4);
    const auto back = readBinaryPlist(writeBinaryPlist(value));
    ASSERT_TRUE(back) << round << ": " << back.status().message();
    ASSERT_EQ(*back, value) << round;
  }
}

// libplist reads the writer's output as our reader does (through its XML, which
// writeXmlPlist makes from our binary form), for the kinds both carry without loss.
TEST(BinaryPlistWriterTest, LibplistReadsItAlike) {
  std::mt19937 rng(2027);
  for (int round = 0; round < 300; ++round) {
    const auto value = readBinaryPlist(test::plistBytes(randomTree(rng, 5), PlistForm::binary));
    ASSERT_TRUE(value) << round;
    const auto xml = writeXmlPlist(*value);
    ASSERT_TRUE(xml) << round << ": " << xml.status().message();
    const auto back = parsePlist(*xml);
    ASSERT_TRUE(back) << round;
    ASSERT_EQ(*back, *value) << round << "\n" << *xml;
  }
}

TEST(BinaryPlistWriterTest, AContainerHeldTwiceIsWrittenOnce) {
  const PlistValue big = PlistValue::array(PlistArray(1000, PlistValue::integer(7)));
  const PlistValue twice = PlistValue::array({big, big});
  const std::string bytes = writeBinaryPlist(twice);
  EXPECT_LT(bytes.size(), writeBinaryPlist(big).size() + 16);
  const auto back = readBinaryPlist(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->asArray()->at(0).asArray(), back->asArray()->at(1).asArray());
}

TEST(BinaryPlistWriterTest, XmlCannotCarryNulOrNull) {
  EXPECT_FALSE(writeXmlPlist(PlistValue::string(std::string("a\0b", 3))));
  EXPECT_FALSE(writeXmlPlist(PlistValue::dictionary(
      PlistDictionary({{std::string("k\0", 2), PlistValue::boolean(true)}}))));
  EXPECT_FALSE(writeXmlPlist(PlistValue::array({PlistValue()})));
  EXPECT_TRUE(writeXmlPlist(PlistValue::array({PlistValue::boolean(true)})));
}

}  // namespace
}  // namespace hw::plist
