#pragma once

#include "env/calendar.h"
#include "moments/bitmap.h"
#include "widget/host_capabilities.h"
#include "widget/view/layout.h"
#include "widget/view/renderer.h"
#include "widget/view/string_table.h"
#include "widget/view/text_engine.h"
#include "widget/view/view.h"
#include "widget/widget_family.h"

namespace hw::widget {

// Lays out and draws widget views in the user's language and calendar. Not thread-safe:
// one renderer per thread.
class WidgetRenderer {
 public:
  WidgetRenderer(const view::StringTable& strings, const env::Calendar& calendar)
      : strings_(strings), calendar_(calendar) {}

  // Where everything of `body` goes in a widget of `family`, as `host` lays it out.
  view::WidgetLayout layout(const view::View& body, WidgetFamily family,
                            HostCapabilities host = {});

  // `body` drawn for `family` at `scale` pixels per point, as `host` draws it; redacted
  // (texts as bars) when `options` says so.
  Bitmap render(const view::View& body, WidgetFamily family, double scale,
                HostCapabilities host = {}, view::DrawOptions options = {});

  // What a text element shows: its key's translation, or its date in the long date style.
  std::string resolve(const view::TextContent& text) const;

 private:
  const view::StringTable& strings_;
  const env::Calendar& calendar_;
  view::TextEngine textEngine_;
};

}  // namespace hw::widget
