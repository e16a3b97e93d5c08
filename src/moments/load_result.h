#pragma once

#include <utility>
#include <variant>
#include <vector>

#include "moments/this_day_item.h"
#include "moments/today_auth_error.h"

namespace hw {

// The outcome of a load: a value, or the reason it could not be had.
template <typename T>
class LoadResult {
 public:
  static LoadResult success(T value) { return LoadResult(std::move(value)); }
  static LoadResult failure(TodayAuthError error) { return LoadResult(error); }

  bool ok() const { return std::holds_alternative<T>(value_); }
  const T& value() const& { return std::get<T>(value_); }
  T&& value() && { return std::get<T>(std::move(value_)); }
  TodayAuthError error() const { return std::get<TodayAuthError>(value_); }

 private:
  explicit LoadResult(T value) : value_(std::move(value)) {}
  explicit LoadResult(TodayAuthError error) : value_(error) {}
  std::variant<T, TodayAuthError> value_;
};

// The memories chosen for today (possibly none, at most four), or why the sign-in failed.
using ItemsResult = LoadResult<std::vector<ThisDayItem>>;

}  // namespace hw
