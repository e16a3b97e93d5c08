/*
 * Builds the JSON object for one provider answer, taking the date, error and image size from the
 * entry and the tap address and state from a view made over it.
 */
#include "hosting/entry_json.h"

#include "widget/heartwell_widget_entry_view.h"

namespace hw::hosting {

nlohmann::ordered_json answerJson(const RequestAnswer& answer, const env::Calendar& calendar) {
  const HeartwellEntry& entry = answer.entry;
  const widget::HeartwellWidgetEntryView view(entry);
  nlohmann::ordered_json json;
  json["kind"] = kindName(answer.kind);
  json["date"] = calendar.iso8601(entry.date);
  json["entryUid"] = entry.entryUid ? nlohmann::ordered_json(*entry.entryUid) : nullptr;
  const auto url = view.entryURL();
  json["url"] = url ? nlohmann::ordered_json(url->string()) : nullptr;
  json["error"] = entry.error ? nlohmann::ordered_json(caseName(*entry.error)) : nullptr;
  json["state"] = widget::stateName(view.state());
  // A bitmap that is present but invalid counts as no image.
  if (entry.image && entry.image->valid()) {
    json["image"] = {{"width", entry.image->width()}, {"height", entry.image->height()}};
  } else {
    json["image"] = nullptr;
  }
  // Other kinds have no reloadAfter key at all; a timeline without a date has it as null.
  if (answer.kind == RequestKind::timeline) {
    json["reloadAfter"] = answer.reloadAfter
                              ? nlohmann::ordered_json(calendar.iso8601(*answer.reloadAfter))
                              : nullptr;
  }
  return json;
}

}  // namespace hw::hosting
