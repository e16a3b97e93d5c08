/*
 * Describes the widget to the host: its texts, its sizes and a callback that builds the view for
 * an entry.
 */
#include "widget/heartwell_widget.h"

namespace hw::widget {

WidgetConfiguration HeartwellWidget::body() const {
  WidgetConfiguration configuration;
  configuration.kind = kind;
  configuration.displayName = "Moments";
  configuration.description = "Remember the times you felt most thankful.";
  configuration.supportedFamilies = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                     WidgetFamily::systemLarge};
  // The callback captures nothing, so it may outlive this HeartwellWidget.
  configuration.content = [](const HeartwellEntry& entry, HostCapabilities host) {
    return HeartwellWidgetEntryView(entry, host).body();
  };
  return configuration;
}

}  // namespace hw::widget
