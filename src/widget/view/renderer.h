#pragma once

#include <filesystem>
#include <string>

#include "moments/bitmap.h"
#include "widget/view/layout.h"
#include "widget/view/text_engine.h"

namespace hw::view {

// Draws a laid-out widget into a new ARGB32 surface of size × scale pixels. What lies
// outside every element stays transparent.
Bitmap render(const WidgetLayout& layout, double scale, TextEngine& textEngine);

// Writes `bitmap` as a PNG file at `path` atomically: the bytes go to a temporary file in
// the same directory, which is flushed and then renamed over `path`, so a reader sees the
// old picture or the new one, never half of one. Returns an empty string on success, else
// what went wrong.
std::string writePngAtomically(const Bitmap& bitmap, const std::filesystem::path& path);

}  // namespace hw::view
