#pragma once

#include <optional>
#include <string_view>

#include "moments/timeline.h"
#include "widget/view/geometry.h"

namespace hw::widget {

// The family's size in points (those of a large phone).
view::Size sizeOf(WidgetFamily family);

// "small", "medium", "large".
std::string_view shortName(WidgetFamily family);
std::optional<WidgetFamily> familyNamed(std::string_view name);

// The margins a host with container backgrounds keeps around a widget's content; the
// container background is not inset by them (see HostCapabilities::contentMargin).
inline constexpr double kContentMargin = 16;

}  // namespace hw::widget
