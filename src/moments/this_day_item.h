#pragma once

#include <string>

#include "env/time.h"

namespace hw {

// One displayable memory.
struct ThisDayItem {
  env::Instant date;     // the start of the memory's day
  std::string dayKey;    // e.g. day_7.3_2021
  std::string dayTitle;  // `date` as a medium-style date
  std::string entryUid;  // the journal entry's identifier
  std::string imageUrl;  // the address of the entry's first photo; never empty

  // `date` and `dayTitle` take no part in equality.
  friend bool operator==(const ThisDayItem& a, const ThisDayItem& b) {
    return a.dayKey == b.dayKey && a.entryUid == b.entryUid && a.imageUrl == b.imageUrl;
  }
};

}  // namespace hw
