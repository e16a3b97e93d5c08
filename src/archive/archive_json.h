#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>

#include "models/archive_value.h"
#include "models/record.h"

namespace hw::archive {

using Json = nlohmann::ordered_json;

// A decoded archive value as JSON: scalars as themselves (integers with all their digits,
// up to 2^64 - 1), null for nil and NSNull only, arrays and sets as arrays, dictionaries as
// objects (keys that are not strings as their text), data as {"$data": base64}, dates as
// {"$date": ISO 8601 UTC}, other objects as {"$class": name, key: value, …}, a reference back
// into an object being printed as {"$cycle": UID}. Records print their fields.
Json toJson(const models::ArchiveValue& value);

// A real as JSON: a number when it is finite, else {"$real": "inf"}, {"$real": "-inf"} or
// {"$real": "nan"}, which JSON has no number for (and null would read as nil).
Json realToJson(double value);

// A record's fields by their names in the code; absent fields are null and enumerations
// print their case names.
Json recordToJson(const models::Record& record);

// "2001-01-01T00:00:00Z" for a time in seconds since 2001-01-01 00:00:00 UTC, with
// milliseconds when the time has a fraction of a second.
std::string isoDate(double secondsSince2001);

std::string base64(std::span<const uint8_t> bytes);

// JSON text for people: two-space indent, invalid UTF-8 replaced.
std::string printJson(const Json& json);

}  // namespace hw::archive
