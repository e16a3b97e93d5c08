#pragma once

#include <functional>

#include "moments/load_result.h"

namespace hw {

// Where the timeline gets today's memories from.
//
// `completion` is called exactly once per call: at once on the calling thread when today's
// items are already held (or the sign-in answers at once), otherwise later on the thread that
// delivered the sign-in outcome. Success carries the items in display order, an empty list
// being a normal answer; the only failure is `cannotAuthenticate`.
class ThisDayItemsSource {
 public:
  virtual ~ThisDayItemsSource() = default;
  virtual void loadItems(std::function<void(ItemsResult)> completion) = 0;
};

}  // namespace hw
