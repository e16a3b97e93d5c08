#pragma once

#include "widget/view/color.h"
#include "widget/widget_family.h"

namespace hw::widget {

// What the host that draws the widget can do.
struct HostCapabilities {
  // Hosts that draw a container background behind the whole widget. Older hosts only know
  // plain backgrounds, and the photo state then shows its fallback picture.
  bool containerBackgrounds = true;

  // The look the host's desktop prefers: named colours come in its variant.
  view::Appearance appearance = view::Appearance::light;

  // The margins the host keeps around the content. Content margins came to hosts together
  // with container backgrounds: an older host lays the content, and so its plain
  // background, out on the whole widget.
  double contentMargin() const { return containerBackgrounds ? kContentMargin : 0; }
};

}  // namespace hw::widget
