#pragma once

#include <optional>
#include <string>

#include "models/enumerations.h"
#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// The weather at a journal entry's place and time. The three temperatures are stored
// independently; none is derived from another.
class WeatherModel final : public RecordBase<WeatherModel, RecordKind::weather> {
 public:
  explicit WeatherModel(std::string uid);

  // The icon reads as absent for "none" as for any text that is no other icon.
  static WeatherModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const WeatherModel&) const = default;

  std::string uid;
  std::optional<double> kelvin;
  std::optional<double> fahrenheit;
  std::optional<double> celsius;
  std::optional<WeatherIcons> icon;
};

}  // namespace hw::models
