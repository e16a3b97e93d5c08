/*
 * Reads and writes a weather record, whose temperatures and icon may each be absent.
 */
#include "models/weather_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

WeatherModel::WeatherModel(std::string uid) : uid(std::move(uid)) {}

WeatherModel WeatherModel::initWithCoder(KeyedUnarchiver& coder) {
  WeatherModel weather(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  // Whole numbers are accepted too: an integer 280 reads as 280.0.
  weather.kelvin = numberValue(coder.decodeObjectForKey("kelvin"));
  weather.fahrenheit = numberValue(coder.decodeObjectForKey("fahrenheit"));
  weather.celsius = numberValue(coder.decodeObjectForKey("celsius"));
  if (const auto icon = stringValue(coder.decodeObjectForKey("icon"))) {
    weather.icon = fromRawValue<WeatherIcons>(*icon);
    // Folds "none" into the empty state, so callers have one form of "no icon" to check after
    // reading.
    if (weather.icon == WeatherIcons::none) weather.icon.reset();
  }
  return weather;
}

void WeatherModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeRealNumber("kelvin", kelvin);
  coder.encodeRealNumber("fahrenheit", fahrenheit);
  coder.encodeRealNumber("celsius", celsius);
  if (icon) {
    coder.encodeObject("icon", rawValue(*icon));
  } else {
    // An absent icon is stored as an explicit null, which stringValue reads back as no text,
    // leaving the icon empty.
    coder.encodeNull("icon");
  }
}

}  // namespace hw::models
