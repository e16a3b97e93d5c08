#include "widget/heartwell_widget_entry_view.h"

#include "widget/widget_resources.h"

namespace hw::widget {

using namespace view;

namespace {
constexpr const char* kTitleKey = "HEARTWELL";
constexpr const char* kNoPhotosKey = "No Photo Entries";
constexpr const char* kAccessKey = "Tap to Access";

// Darkens the lower part of the widget so the white texts stay readable.
View shadingGradient(view::Appearance appearance) {
  return LinearGradient({resources::widgetBackground(appearance), Color::black().opacity(0.05),
                         Color::black().opacity(0.35), Color::black().opacity(0.75)},
                        UnitPoint::top(), UnitPoint::bottom());
}

View title() {
  return Text(kTitleKey).font(Font::caption2()).foregroundColor(Color::white().opacity(0.7));
}

// The texts in the bottom leading corner: spacers push them down and to the left.
View bottomLeading(View secondLine) {
  return HStack(
      VerticalAlignment::center,
      {VStack(HorizontalAlignment::leading, {Spacer(), title(), std::move(secondLine)}), Spacer()});
}

// A message may be long in some languages: it shrinks a little rather than break a word
// or take more than two lines.
constexpr double kMessageMinimumScale = 0.7;
constexpr int kMessageLines = 2;
// The figure's own size in points (its picture is drawn at two pixels a point).
constexpr double kFigureSize = 88;
}  // namespace

std::string_view stateName(EntryViewState state) {
  switch (state) {
    case EntryViewState::photo:
      return "photo";
    case EntryViewState::noPhotos:
      return "noPhotos";
    case EntryViewState::access:
      return "access";
  }
  return "photo";
}

EntryViewState HeartwellWidgetEntryView::state() const {
  if (!entry_.error) return EntryViewState::photo;
  if (*entry_.error == TodayAuthError::emptyResponse) return EntryViewState::noPhotos;
  return EntryViewState::access;
}

std::optional<std::string> HeartwellWidgetEntryView::message() const {
  switch (state()) {
    case EntryViewState::photo:
      return std::nullopt;
    case EntryViewState::noPhotos:
      return kNoPhotosKey;
    case EntryViewState::access:
      return kAccessKey;
  }
  return std::nullopt;
}

std::optional<Url> HeartwellWidgetEntryView::entryURL() const {
  if (!entry_.entryUid) return std::nullopt;
  return Url::parse(std::string(kEntryUrlPrefix) + *entry_.entryUid);
}

View HeartwellWidgetEntryView::photoLayout() const {
  View content = ZStack(
      Alignment::center(),
      {bottomLeading(Text(entry_.date).font(Font::headline()).foregroundColor(Color::white()))});
  if (!host_.containerBackgrounds) {
    // Older hosts: the fallback picture at its own size; the photo is not shown.
    return content.background(Image(resources::sunshine()), Alignment::center());
  }
  View picture = entry_.image ? Image(*entry_.image) : Image(resources::sunshine());
  return content.containerBackground(
      ContainerBackgroundPlacement::widget, Alignment::center(),
      ZStack(Alignment::center(),
             {picture.resizable(ResizingMode::stretch)
                  .aspectRatio(ContentMode::fill)
                  .frame(kInfinity, kInfinity, Alignment::center()),
              shadingGradient(host_.appearance).frame(kInfinity, kInfinity, Alignment::center())}));
}

View HeartwellWidgetEntryView::messageLayout(const std::string& message) const {
  // The figure is centred in the room the texts leave above them, at its own size where
  // that room allows and smaller where it does not, so that no text ever covers it.
  View figure = Image(resources::buddha())
                    .resizable(ResizingMode::stretch)
                    .aspectRatio(ContentMode::fit)
                    .frame(kFigureSize, kFigureSize, Alignment::center())
                    .frame(kInfinity, kInfinity, Alignment::center());
  View texts = HStack(
      VerticalAlignment::center,
      {VStack(HorizontalAlignment::leading, {title(), Text(message)
                                                          .font(Font::body())
                                                          .fontWeight(FontWeight::bold)
                                                          .foregroundColor(Color::white())
                                                          .minimumScaleFactor(kMessageMinimumScale)
                                                          .lineLimit(kMessageLines)}),
       Spacer()});
  View content = VStack(HorizontalAlignment::center, {std::move(figure), std::move(texts)});
  if (!host_.containerBackgrounds) {
    return content.background(ColorView(resources::widgetBackground(host_.appearance)),
                              Alignment::center());
  }
  return content.containerBackground(
      ContainerBackgroundPlacement::widget, Alignment::center(),
      ZStack(Alignment::center(),
             {LinearGradient({resources::widgetBackground(host_.appearance),
                              resources::widgetBackgroundBottom(host_.appearance)},
                             UnitPoint::top(), UnitPoint::bottom()),
              shadingGradient(host_.appearance).frame(kInfinity, kInfinity, Alignment::center())}));
}

View HeartwellWidgetEntryView::body() const {
  const EntryViewState current = state();
  View layout = current == EntryViewState::photo ? photoLayout() : messageLayout(*message());
  if (auto url = entryURL()) return layout.widgetURL(std::move(url));
  return layout;
}

}  // namespace hw::widget
