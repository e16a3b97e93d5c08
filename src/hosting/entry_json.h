#pragma once

#include <nlohmann/json.hpp>

#include "env/calendar.h"
#include "hosting/host_request.h"

namespace hw::hosting {

// The line the host prints for one answer: kind, date (ISO 8601 with the zone), entryUid,
// url (the address a tap opens), error (the case name), state ("photo", "noPhotos",
// "access"), image (the entry's bitmap size) and, for a timeline, reloadAfter. Absent values
// are null.
nlohmann::ordered_json answerJson(const RequestAnswer& answer, const env::Calendar& calendar);

}  // namespace hw::hosting
