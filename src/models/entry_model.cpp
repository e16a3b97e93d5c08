/*
 * Reads and writes journal entries together with their nested records and item lists, and builds a
 * one-line description for debugging. The entry's time travels as decimal text, while the
 * attachments and lists go through the coder as records of their own.
 */
#include "models/entry_model.h"

#include "env/utc_date.h"

#include <cinttypes>
#include <cstdio>

#include "env/debug_text.h"
#include "models/decimal_text.h"
#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {
namespace {

// "yyyy-MM-dd HH:mm:ss +0000" of a time in whole seconds since 1970 (proleptic Gregorian).
std::string utcDateText(int64_t seconds) {
  const auto [year, month, day, hour, minute, second] = env::utcDateTime(seconds);
  char text[80];
  // Padding sets a minimum width only: year 5 prints as "0005", and a five-digit year prints in
  // full. snprintf never writes past the buffer.
  std::snprintf(text, sizeof text,
                "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64 ":%02" PRId64
                " +0000",
                year, month, day, hour, minute, second);
  return text;
}

// Trailing slashes are dropped first, so "x/a.jpg/" gives "a.jpg". Text without a slash comes back
// whole, and text of slashes alone gives an empty string.
std::string lastPathComponent(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace

EntryModel::EntryModel(std::string uid, int64_t timespan)
    : uid(std::move(uid)), timespan(timespan) {}

EntryModel EntryModel::initWithCoder(KeyedUnarchiver& coder) {
  // The 0 is a placeholder; the time is set at the end of this method.
  EntryModel entry(stringValue(coder.decodeObjectForKey("uid")).value_or(""), 0);
  entry.location = recordValue<LocationModel>(coder.decodeObjectForKey("location"));
  entry.font = recordValue<FontModel>(coder.decodeObjectForKey("font"));
  entry.weather = recordValue<WeatherModel>(coder.decodeObjectForKey("weather"));
  entry.quote = recordValue<QuoteModel>(coder.decodeObjectForKey("quote"));
  // A missing list reads as an empty one, so callers can loop over texts and photos without a
  // check.
  entry.texts = recordListValue<EntryItemTextModel>(coder.decodeObjectForKey("texts"))
                    .value_or(std::vector<EntryItemTextModel>{});
  entry.photos = recordListValue<EntryItemPhotoModel>(coder.decodeObjectForKey("photos"))
                     .value_or(std::vector<EntryItemPhotoModel>{});
  if (const auto emoji = stringValue(coder.decodeObjectForKey("emoji"))) {
    // A text that matches no mood's raw value leaves the mood absent.
    entry.emoji = fromRawValue<EmojiType>(*emoji);
  }
  const auto timespan = stringValue(coder.decodeObjectForKey("timespan"));
  const auto parsed = timespan ? parseDecimalText(*timespan) : std::nullopt;
  // The fallback covers a missing text and one that parseDecimalText refuses, such as "12.5" or a
  // number beyond 64 bits.
  entry.timespan = parsed ? *parsed : coder.currentTimeDefault();
  return entry;
}

void EntryModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  // Written as text because that is the form initWithCoder parses.
  coder.encodeObject("timespan", decimalText(timespan));
  if (emoji) {
    coder.encodeObject("emoji", rawValue(*emoji));
  } else {
    // The key is written even without a mood, holding an explicit null.
    coder.encodeNull("emoji");
  }
  coder.encodeObject("location", location);
  coder.encodeObject("font", font);
  coder.encodeObject("weather", weather);
  coder.encodeObject("quote", quote);
  coder.encodeObject("texts", texts);
  coder.encodeObject("photos", photos);
}

std::string EntryModel::debugDescription() const {
  std::string text = "EntryModel " + uid + " " + utcDateText(timespan) + " photos=[";
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (i > 0) text += ", ";
    text += env::debugQuoted(lastPathComponent(photos[i].url));
  }
  text += "]";
  return text;
}

}  // namespace hw::models
