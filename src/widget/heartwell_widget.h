#pragma once

#include <functional>
#include <string>
#include <vector>

#include "moments/heartwell_entry.h"
#include "widget/heartwell_widget_entry_view.h"
#include "widget/view/view.h"
#include "widget/widget_family.h"

namespace hw::widget {

// How a widget presents itself to the host: a static configuration (no options the user
// edits), its texts as localisation keys, its families in the order offered, and the view
// for an entry.
struct WidgetConfiguration {
  std::string kind;
  std::string displayName;  // localisation key
  std::string description;  // localisation key
  std::vector<WidgetFamily> supportedFamilies;
  std::function<view::View(const HeartwellEntry&, HostCapabilities)> content;
};

// The "Moments" widget.
struct HeartwellWidget {
  std::string kind = "HeartwellWidget";
  WidgetConfiguration body() const;
};

// What the program hands the host: the widgets it offers, here exactly one.
struct HeartwellWidgetBundle {
  std::vector<HeartwellWidget> body() const { return {HeartwellWidget{}}; }
};

}  // namespace hw::widget
