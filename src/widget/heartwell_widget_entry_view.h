#pragma once

#include <optional>
#include <string>

#include "moments/heartwell_entry.h"
#include "widget/host_capabilities.h"
#include "widget/view/url.h"
#include "widget/view/view.h"

namespace hw::widget {

// Which of its three faces the widget shows for an entry.
enum class EntryViewState { photo, noPhotos, access };

std::string_view stateName(EntryViewState state);  // "photo", "noPhotos", "access"

// The address scheme of the journal app.
inline constexpr const char* kEntryUrlPrefix = "vela-heartwell:/entry/";

// Draws one entry: the photo with the title and the memory's date, or a message.
class HeartwellWidgetEntryView {
 public:
  explicit HeartwellWidgetEntryView(HeartwellEntry entry, HostCapabilities host = {})
      : entry_(std::move(entry)), host_(host) {}

  const HeartwellEntry& entry() const { return entry_; }

  // No error: photo; emptyResponse: no photos; any other error: access.
  EntryViewState state() const;
  // The localisation key of the message the state shows, if it shows one.
  std::optional<std::string> message() const;
  // The address a tap opens: the entry's address built from its identifier exactly as
  // stored, when there is an identifier and the result parses as an address.
  std::optional<view::Url> entryURL() const;

  view::View body() const;

 private:
  view::View photoLayout() const;
  view::View messageLayout(const std::string& message) const;

  HeartwellEntry entry_;
  HostCapabilities host_;
};

}  // namespace hw::widget
