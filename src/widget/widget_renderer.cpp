/*
 * Ties the general layout and drawing steps to one widget: the family gives the size, the host the
 * margin, and resolve() the words. The string table and calendar are held by reference and must
 * outlive the renderer.
 */
#include "widget/widget_renderer.h"

#include "widget/view/renderer.h"

namespace hw::widget {

std::string WidgetRenderer::resolve(const view::TextContent& text) const {
  if (text.kind == view::TextContent::Kind::date)
    return calendar_.formatDate(text.date, env::DateStyle::long_);
  return strings_.localized(text.key);
}

view::WidgetLayout WidgetRenderer::layout(const view::View& body, WidgetFamily family,
                                          HostCapabilities host) {
  return view::layoutWidget(body, sizeOf(family), host.contentMargin(), textEngine_,
                            [this](const view::TextContent& text) { return resolve(text); });
}

Bitmap WidgetRenderer::render(const view::View& body, WidgetFamily family, double scale,
                              HostCapabilities host, view::DrawOptions options) {
  // Layout and drawing share one text engine, so texts are drawn by the engine that measured them.
  return view::render(layout(body, family, host), scale, textEngine_, options);
}

}  // namespace hw::widget
