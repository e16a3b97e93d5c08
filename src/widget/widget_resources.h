#pragma once

#include "widget/view/color.h"
#include "widget/view/view.h"

namespace hw::widget::resources {

// The widget's four resources from its own bundle. Each is looked up on first use and kept
// for the process. A missing colour draws as clear and a missing picture draws nothing;
// both keep their names, so the view tree still says what it asked for. Colours come in
// the host's appearance (the dark variant where the bundle has one).
const view::Color& widgetBackground(view::Appearance appearance = view::Appearance::light);
const view::Color& widgetBackgroundBottom(view::Appearance appearance = view::Appearance::light);
const view::ImageContent& sunshine();
const view::ImageContent& buddha();

}  // namespace hw::widget::resources
