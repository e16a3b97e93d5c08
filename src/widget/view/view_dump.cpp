/*
 * Renders a view tree as text by walking it depth first: write() puts out a line per node from
 * describe(), which picks the fields that matter for the node's kind, then goes into the children
 * at a deeper indent. The small helpers turn alignments, numbers, points and dates into fixed
 * wording that does not depend on the user's time zone. The whole dump gathers in one string
 * passed down by reference.
 */
#include "widget/view/view_dump.h"

#include <ctime>
#include <sstream>

#include "env/debug_text.h"

namespace hw::view {

namespace {

// Center goes unnamed unless it holds on both axes: top with leading gives "topLeading", top with
// center gives "top", and center with center gives "center".
std::string alignmentName(Alignment alignment) {
  std::string vertical;
  switch (alignment.vertical) {
    case VerticalAlignment::top:
      vertical = "top";
      break;
    case VerticalAlignment::center:
      break;
    case VerticalAlignment::bottom:
      vertical = "bottom";
      break;
  }
  std::string horizontal;
  switch (alignment.horizontal) {
    case HorizontalAlignment::leading:
      horizontal = "leading";
      break;
    case HorizontalAlignment::center:
      break;
    case HorizontalAlignment::trailing:
      horizontal = "trailing";
      break;
  }
  if (vertical.empty() && horizontal.empty()) return "center";
  if (vertical.empty()) return horizontal;
  if (horizontal.empty()) return vertical;
  // Joins in camel case, "leading" becoming "Leading". The arithmetic needs a lower-case first
  // letter, which both horizontal names have.
  horizontal[0] = static_cast<char>(horizontal[0] - 'a' + 'A');
  return vertical + horizontal;
}

// The stream's default of six significant digits applies, so 8.0 prints as "8" and 0.1234567 as
// "0.123457".
std::string number(double value) {
  if (value == kInfinity) return "infinity";
  std::ostringstream out;
  out << value;
  return out.str();
}

// Absent spacings and lengths print as "default" because the default spacing then applies; absent
// frame limits print as "nil" in describe().
std::string optionalNumber(const std::optional<double>& value) {
  return value ? number(*value) : "default";
}

// Points other than these three print as coordinates, such as "(0, 1)" for x 0 and y 1.
std::string unitPointName(UnitPoint point) {
  if (point == UnitPoint::top()) return "top";
  if (point == UnitPoint::bottom()) return "bottom";
  if (point == UnitPoint::center()) return "center";
  // Appended piece by piece: GCC 12 at -O3 misreads `"(" + std::string` as an overlapping copy.
  std::string text = "(";
  text += number(point.x);
  text += ", ";
  text += number(point.y);
  text += ")";
  return text;
}

// Whole seconds only. With a four-digit year the text takes 20 characters and its terminator,
// which fits the buffer.
std::string utcText(env::Instant instant) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

std::string describe(const Node& node) {
  std::string line;
  switch (node.kind) {
    case ViewKind::zStack:
      return "ZStack(alignment: " + alignmentName(node.alignment) + ")";
    case ViewKind::hStack:
      // A stack aligns only across its direction, so the other axis is passed as center and drops
      // out: the result is "top", "center" or "bottom", never "bottomLeading".
      return "HStack(alignment: " +
             alignmentName({HorizontalAlignment::center, node.alignment.vertical}) +
             ", spacing: " + optionalNumber(node.spacing) + ")";
    case ViewKind::vStack:
      return "VStack(alignment: " +
             alignmentName({node.alignment.horizontal, VerticalAlignment::center}) +
             ", spacing: " + optionalNumber(node.spacing) + ")";
    case ViewKind::spacer:
      return "Spacer(minLength: " + optionalNumber(node.minLength) + ")";
    case ViewKind::text:
      if (node.text.kind == TextContent::Kind::key) {
        line = "Text(" + env::debugQuoted(node.text.key) + ")";
      } else {
        line = "Text(" + utcText(node.text.date) + ", style: date)";
      }
      if (node.font) line += ".font(" + node.font->description() + ")";
      if (node.foregroundColor)
        line += ".foregroundColor(" + node.foregroundColor->description() + ")";
      if (node.minimumScaleFactor)
        line += ".minimumScaleFactor(" + number(*node.minimumScaleFactor) + ")";
      if (node.lineLimit) line += ".lineLimit(" + std::to_string(*node.lineLimit) + ")";
      return line;
    case ViewKind::image:
      // The asset name wins over the bitmap, so a named picture with an empty bitmap still shows
      // what was asked for.
      if (!node.image.assetName.empty()) {
        line = "Image(" + env::debugQuoted(node.image.assetName) + ")";
      } else {
        line = "Image(bitmap: " + std::to_string(node.image.bitmap.width()) + "x" +
               std::to_string(node.image.bitmap.height()) + ")";
      }
      if (node.resizing) {
        line += std::string(".resizable(capInsets: none, resizingMode: ") +
                (*node.resizing == ResizingMode::stretch ? "stretch" : "tile") + ")";
      }
      if (node.contentMode) {
        line += std::string(".aspectRatio(contentMode: ") +
                (*node.contentMode == ContentMode::fill ? "fill" : "fit") + ")";
      }
      return line;
    case ViewKind::linearGradient: {
      line = "LinearGradient(colors: [";
      for (size_t i = 0; i < node.gradientColors.size(); ++i) {
        if (i) line += ", ";
        line += node.gradientColors[i].description();
      }
      return line + "], startPoint: " + unitPointName(node.startPoint) +
             ", endPoint: " + unitPointName(node.endPoint) + ")";
    }
    case ViewKind::color:
      return "Color(" + node.color.description() + ")";
    case ViewKind::frame:
      return "frame(maxWidth: " + (node.maxWidth ? number(*node.maxWidth) : "nil") +
             ", maxHeight: " + (node.maxHeight ? number(*node.maxHeight) : "nil") +
             ", alignment: " + alignmentName(node.alignment) + ")";
    case ViewKind::background:
      return "background(alignment: " + alignmentName(node.alignment) + ")";
    case ViewKind::containerBackground:
      return "containerBackground(for: widget, alignment: " + alignmentName(node.alignment) + ")";
    case ViewKind::widgetURL:
      return "widgetURL(" + (node.url ? env::debugQuoted(node.url->string()) : "nil") + ")";
  }
  // Reached only if `kind` holds a value outside the enumerators, since each case above returns.
  return "?";
}

// For these kinds write() reads the children as content and then background. A new wrapper kind
// must be added here, or its background would be listed as a plain child without the label.
bool isWrapper(ViewKind kind) {
  return kind == ViewKind::frame || kind == ViewKind::background ||
         kind == ViewKind::containerBackground || kind == ViewKind::widgetURL;
}

void write(const Node& node, int depth, std::string& out) {
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  out += indent + describe(node) + "\n";
  if (isWrapper(node.kind)) {
    if (!node.children.empty()) write(node.children[0].node(), depth + 1, out);
    if (node.children.size() > 1) {
      // For a wrapper at depth 0, the content and this label are both indented by two spaces, and
      // the background under the label by four.
      out += indent + "  background:\n";
      write(node.children[1].node(), depth + 2, out);
    }
    return;
  }
  for (const View& child : node.children) write(child.node(), depth + 1, out);
}

}  // namespace

std::string dump(const View& view) {
  std::string out;
  write(view.node(), 0, out);
  return out;
}

}  // namespace hw::view
