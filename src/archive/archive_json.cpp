/*
 * Turns decoded archive values into JSON that keeps its keys in insertion order. toJson visits the
 * variant inside a value and calls itself for the items of arrays, dictionaries and objects.
 * Records go to recordToJson, which comes back to realToJson for optional floating-point fields.
 * Values JSON has no type for become objects with one key that starts with "$". printJson is the
 * separate last step that makes the text.
 */
#include "archive/archive_json.h"

#include "env/utc_date.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace hw::archive {
namespace {

// 31 years with 8 leap days are 11323 days, and 11323 * 86400 = 978307200.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// A string key is returned as it is, because dump would put quotes round it. Other keys take the
// text of their JSON, so the integer 5 becomes "5".
std::string keyText(const models::ArchiveValue& key) {
  if (const auto* text = key.get<std::string>()) return *text;
  const Json json = toJson(key);
  if (json.is_string()) return json.get<std::string>();
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json realToJson(double value) {
  if (std::isfinite(value)) return value;
  // A braced pair that starts with a string makes an object here, not an array.
  if (std::isnan(value)) return Json{{"$real", "nan"}};
  return Json{{"$real", value > 0 ? "inf" : "-inf"}};
}

// Each three bytes form one 24-bit number, cut into four 6-bit indexes into the alphabet: 4D 61 6E
// gives "TWFu".
std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four characters: 4 bytes give 6 / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Adding to i, rather than subtracting from the unsigned size, keeps inputs shorter than two
  // bytes from wrapping round.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left fills two characters, the second padded with zero bits: 4D gives "TQ==". Two
  // bytes left fill three: 4D 61 gives "TWE=".
  if (i + 1 == bytes.size()) {
    const uint32_t n = bytes[i] << 16;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string isoDate(double secondsSince2001) {
  const double unix = secondsSince2001 + kSecondsFrom1970To2001;
  // floor, not truncation, keeps the fraction non-negative before 1970: -0.25 becomes second -1
  // and 750 ms.
  double whole = std::floor(unix);
  int64_t millis = std::llround((unix - whole) * 1000.0);
  // A fraction such as 0.9996 rounds to 1000 ms, which must carry into the seconds to keep three
  // digits.
  if (millis == 1000) {
    whole += 1;
    millis = 0;
  }
  // The cast needs a value that fits; toJson passes only finite times within 1e14 seconds of 2001.
  const auto seconds = static_cast<int64_t>(whole);
  const auto [year, month, day, hour, minute, second] = env::utcDateTime(seconds);
  char text[96];
  std::snprintf(text, sizeof text,
                "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64 ":%02" PRId64,
                year, month, day, hour, minute, second);
  std::string out = text;
  if (millis != 0) {
    std::snprintf(text, sizeof text, ".%03" PRId64, millis);
    out += text;
  }
  return out + "Z";
}

Json toJson(const models::ArchiveValue& value) {
  using namespace models;
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int64_t> ||
                             std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, double>) {
          return realToJson(v);
        } else if constexpr (std::is_same_v<T, ArchiveBigInteger>) {
          return v.value;
        } else if constexpr (std::is_same_v<T, ArchiveData>) {
          return Json{{"$data", base64(v)}};
        } else if constexpr (std::is_same_v<T, ArchiveDate>) {
          // Dates beyond any calendar print their raw seconds since 2001.
          if (!std::isfinite(v.secondsSince2001) || std::fabs(v.secondsSince2001) > 1e14) {
            // Going through realToJson keeps an infinite date visible, as {"$date": {"$real":
            // "inf"}}.
            return Json{{"$date", realToJson(v.secondsSince2001)}};
          }
          return Json{{"$date", isoDate(v.secondsSince2001)}};
        } else if constexpr (std::is_same_v<T, ArchiveArray>) {
          Json array = Json::array();
          for (const auto& item : v) array.push_back(toJson(item));
          return array;
        } else if constexpr (std::is_same_v<T, ArchiveDictionary>) {
          Json object = Json::object();
          for (const auto& [key, item] : v) object[keyText(key)] = toJson(item);
          return object;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<const Record>>) {
          return v ? recordToJson(*v) : Json(nullptr);
        } else if constexpr (std::is_same_v<T, ArchiveObject>) {
          Json object = Json::object();
          // Set before the fields so that it prints first.
          object["$class"] = v.className ? Json(*v.className) : Json(nullptr);
          for (const auto& [key, item] : v.fields) object[key] = toJson(item);
          return object;
        } else {
          // A new alternative in the variant fails to compile here until it gets its own branch.
          static_assert(std::is_same_v<T, ArchiveCycle>);
          return Json{{"$cycle", v.uid}};
        }
      },
      value.value);
}

std::string printJson(const Json& json) {
  // By default dump throws on invalid UTF-8, hence the replacing handler; the false leaves
  // non-ASCII text unescaped.
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace hw::archive
