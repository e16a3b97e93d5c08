// Feeds arbitrary identifiers to the address a tap on the widget opens. An address, when there
// is one, keeps the identifier exactly as stored.

#include <cstddef>
#include <cstdint>
#include <string>

#include "widget/heartwell_widget_entry_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string uid(reinterpret_cast<const char*>(data), size);
  hw::HeartwellEntry entry;
  entry.entryUid = uid;
  const hw::widget::HeartwellWidgetEntryView view(std::move(entry));
  if (const auto url = view.entryURL()) {
    if (url->string() != std::string(hw::widget::kEntryUrlPrefix) + uid) __builtin_trap();
    (void)url->scheme();
    (void)url->path();
  }
  return 0;
}
