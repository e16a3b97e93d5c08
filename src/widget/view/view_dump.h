#pragma once

#include <string>

#include "widget/view/view.h"

namespace hw::view {

// The tree as indented text, one element per line, written the way the body reads:
// `Text("HEARTWELL").font(caption2).foregroundColor(white.opacity(0.7))`. Wrappers list
// their content first and then, under a label, their background. Dates print in UTC.
std::string dump(const View& view);

}  // namespace hw::view
