/*
 * Checks what the widget's entry view shows for photo, no-photo and access entries, first through
 * its state, message and address, then through a text dump of its whole view tree. Two helpers
 * build the entries, all dated at the same instant, and four more build the expected dump from
 * pieces indented to a given depth. The depth varies because an address wraps the tree in one more
 * node. A declaration test between the two ties the widget configuration's content to the same
 * view.
 */
#include <gtest/gtest.h>

#include "widget/heartwell_widget.h"
#include "widget/heartwell_widget_entry_view.h"
#include "widget/view/view_dump.h"
#include "widget_test_support.h"

namespace hw::widget {
namespace {

using test::march7;

// An entry without an error, which the view treats as a photo even when the identifier or the
// image is missing.
HeartwellEntry memory(std::optional<std::string> uid, std::optional<Bitmap> image = {}) {
  return HeartwellEntry{march7(), std::move(uid), std::move(image), std::nullopt};
}

// An entry with an error carries neither identifier nor image, so no address is expected from it.
HeartwellEntry failure(TodayAuthError error) {
  return HeartwellEntry{march7(), std::nullopt, std::nullopt, error};
}

// A message or url of nullopt means that the view must give none, not that the field goes
// unchecked.
struct RuleCase {
  const char* name;
  HeartwellEntry entry;
  EntryViewState state;
  std::optional<std::string> message;
  std::optional<std::string> url;
};

TEST(EntryViewRules, StateMessageAndAddress) {
  // The identifier goes into the address as it stands: %20 stays %20 and is not escaped again. One
  // that makes the address unparsable costs only the address; the state stays photo. The NUL case
  // passes the length 4, since a plain literal would end at "ab". Among the errors only
  // emptyResponse leads to noPhotos; the other five ask for access.
  const std::vector<RuleCase> cases = {
      {"placeholder", failure(TodayAuthError::emptyResponse), EntryViewState::noPhotos,
       "No Photo Entries", std::nullopt},
      {"memory abc", memory("abc"), EntryViewState::photo, std::nullopt,
       "vela-heartwell:/entry/abc"},
      {"memory with photo", memory("abc", test::solidBitmap(4, 4, 1, 0, 0)), EntryViewState::photo,
       std::nullopt, "vela-heartwell:/entry/abc"},
      {"empty identifier", memory(""), EntryViewState::photo, std::nullopt,
       "vela-heartwell:/entry/"},
      {"identifier kept as stored", memory("-Mx_9aZ%20q"), EntryViewState::photo, std::nullopt,
       "vela-heartwell:/entry/-Mx_9aZ%20q"},
      {"identifier with a space", memory("a b"), EntryViewState::photo, std::nullopt, std::nullopt},
      {"identifier with a stray percent", memory("50%off"), EntryViewState::photo, std::nullopt,
       std::nullopt},
      {"identifier with two fragments", memory("a#b#c"), EntryViewState::photo, std::nullopt,
       std::nullopt},
      {"identifier with a line break", memory("abc\n"), EntryViewState::photo, std::nullopt,
       std::nullopt},
      {"identifier with a NUL", memory(std::string("ab\0c", 4)), EntryViewState::photo,
       std::nullopt, std::nullopt},
      {"memory without identifier", memory(std::nullopt), EntryViewState::photo, std::nullopt,
       std::nullopt},
      {"authenticationInProgress", failure(TodayAuthError::authenticationInProgress),
       EntryViewState::access, "Tap to Access", std::nullopt},
      {"noSuitableCredentials", failure(TodayAuthError::noSuitableCredentials),
       EntryViewState::access, "Tap to Access", std::nullopt},
      {"firebaseNotInitialized", failure(TodayAuthError::firebaseNotInitialized),
       EntryViewState::access, "Tap to Access", std::nullopt},
      {"unexpectedFirebaseError", failure(TodayAuthError::unexpectedFirebaseError),
       EntryViewState::access, "Tap to Access", std::nullopt},
      {"cannotAuthenticate", failure(TodayAuthError::cannotAuthenticate), EntryViewState::access,
       "Tap to Access", std::nullopt},
      {"emptyResponse", failure(TodayAuthError::emptyResponse), EntryViewState::noPhotos,
       "No Photo Entries", std::nullopt},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HeartwellWidgetEntryView view(c.entry);
    EXPECT_EQ(view.state(), c.state);
    EXPECT_EQ(view.message(), c.message);
    const auto url = view.entryURL();
    // Turned into an optional string so that a missing address and a wrong one both fail as an
    // ordinary comparison, with both sides printed.
    EXPECT_EQ(url ? std::optional<std::string>(url->string()) : std::nullopt, c.url);
  }
}

// With a single slash after the colon the address has no host, so "entry" belongs to the path.
// Written with two slashes, "entry" would be read as the host and the path would be "/abc".
TEST(EntryViewRules, AddressIsTheEntryRoute) {
  const auto url = HeartwellWidgetEntryView(memory("abc")).entryURL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "vela-heartwell");
  EXPECT_EQ(url->path(), "/entry/abc");
}

TEST(WidgetDeclaration, OneStaticWidgetInThreeFamilies) {
  const auto widgets = HeartwellWidgetBundle{}.body();
  // Stops the test here on a wrong count, because widgets[0] is read next.
  ASSERT_EQ(widgets.size(), 1u);
  const WidgetConfiguration configuration = widgets[0].body();
  EXPECT_EQ(configuration.kind, "HeartwellWidget");
  EXPECT_EQ(configuration.displayName, "Moments");
  EXPECT_EQ(configuration.description, "Remember the times you felt most thankful.");
  EXPECT_EQ(configuration.supportedFamilies,
            (std::vector<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                       WidgetFamily::systemLarge}));
  const view::View content =
      configuration.content(failure(TodayAuthError::emptyResponse), HostCapabilities{});
  // Comparing dumps shows that the configuration hands its entry to the entry view, and that
  // default host capabilities give the same tree as leaving the host out.
  EXPECT_EQ(view::dump(content),
            view::dump(HeartwellWidgetEntryView(failure(TodayAuthError::emptyResponse)).body()));
}

// The gradient as the dump prints it. Photo and message backgrounds both end with it, so a change
// to the shading shows up in both kinds of case.
constexpr const char* kShading =
    "LinearGradient(colors: [WidgetBackground, black.opacity(0.05), black.opacity(0.35), "
    "black.opacity(0.75)], startPoint: top, endPoint: bottom)";

// The texts of a photo entry. A depth is one level of the dump, two spaces wide, so depth 2 starts
// at column 4. The upper spacer pushes the texts down and the last one, a sibling of the VStack,
// pushes them to the leading edge. The date appears as an instant with a style, since it is only
// formatted at layout.
std::string photoContent(int depth) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  return pad + "ZStack(alignment: center)\n" +                         //
         pad + "  HStack(alignment: center, spacing: default)\n" +     //
         pad + "    VStack(alignment: leading, spacing: default)\n" +  //
         pad + "      Spacer(minLength: default)\n" +                  //
         pad + "      Text(\"HEARTWELL\").font(caption2).foregroundColor(white.opacity(0.7))\n" +
         pad +
         "      Text(2021-03-07T00:00:00Z, style: date).font(headline)"
         ".foregroundColor(white)\n" +
         pad + "    Spacer(minLength: default)\n";
}

// The picture is passed as the dump names it, either a bitmap with its pixel size or a named
// asset; what follows it is the same for both. The shading comes second in the ZStack and so lies
// over the picture.
std::string photoBackground(const std::string& picture, int depth) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  return pad + "ZStack(alignment: center)\n" +                                            //
         pad + "  frame(maxWidth: infinity, maxHeight: infinity, alignment: center)\n" +  //
         pad + "    " + picture +
         ".resizable(capInsets: none, resizingMode: stretch).aspectRatio(contentMode: fill)\n" +
         pad + "  frame(maxWidth: infinity, maxHeight: infinity, alignment: center)\n" +  //
         pad + "    " + kShading + "\n";
}

// The face shown when there is an error: the figure above, the texts below. The 88 points are a
// maximum, so the figure may come out smaller where the texts need the room.
std::string messageContent(const std::string& message, int depth) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  return pad + "VStack(alignment: center, spacing: default)\n" +                          //
         pad + "  frame(maxWidth: infinity, maxHeight: infinity, alignment: center)\n" +  //
         pad + "    frame(maxWidth: 88, maxHeight: 88, alignment: center)\n" +            //
         pad +
         "      Image(\"Buddha\").resizable(capInsets: none, resizingMode: stretch)"
         ".aspectRatio(contentMode: fit)\n" +
         pad + "  HStack(alignment: center, spacing: default)\n" +     //
         pad + "    VStack(alignment: leading, spacing: default)\n" +  //
         pad + "      Text(\"HEARTWELL\").font(caption2).foregroundColor(white.opacity(0.7))\n" +
         pad + "      Text(\"" + message +
         "\").font(body.weight(bold)).foregroundColor(white).minimumScaleFactor(0.7)"
         ".lineLimit(2)\n" +  //
         pad +
         "    Spacer(minLength: default)\n";
}

// Two gradients, the base first and the shading over it. Only the shading stands inside a frame
// node, hence its deeper indent.
std::string messageBackground(int depth) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  return pad + "ZStack(alignment: center)\n" +  //
         pad +
         "  LinearGradient(colors: [WidgetBackground, WidgetBackgroundBottom], "
         "startPoint: top, endPoint: bottom)\n" +
         pad + "  frame(maxWidth: infinity, maxHeight: infinity, alignment: center)\n" +  //
         pad + "    " + kShading + "\n";
}

struct DumpCase {
  const char* name;
  HeartwellEntry entry;
  HostCapabilities host;
  std::string expected;
};

TEST(EntryViewTree, EachStateDumpsAsBuilt) {
  // The host flag picks the background node: containerBackground when true, a plain background
  // when false. An older host also gets simpler contents there, the Sunshine asset without
  // resizing for a photo entry and a flat colour for a message.
  const HostCapabilities modern{true};
  const HostCapabilities older{false};
  // With an address, widgetURL is the outermost node, the content stands at depth 2 and the
  // background at depth 3. Without one everything moves up a level, to depths 1 and 2, as in the
  // "a b" case.
  const std::vector<DumpCase> cases = {
      {"photo with image", memory("abc", test::solidBitmap(300, 200, 1, 0, 0)), modern,
       "widgetURL(\"vela-heartwell:/entry/abc\")\n"
       "  containerBackground(for: widget, alignment: center)\n" +
           photoContent(2) + "    background:\n" + photoBackground("Image(bitmap: 300x200)", 3)},
      {"photo without image shows Sunshine", memory("abc"), modern,
       "widgetURL(\"vela-heartwell:/entry/abc\")\n"
       "  containerBackground(for: widget, alignment: center)\n" +
           photoContent(2) + "    background:\n" + photoBackground("Image(\"Sunshine\")", 3)},
      {"photo whose address does not parse sets none", memory("a b"), modern,
       "containerBackground(for: widget, alignment: center)\n" + photoContent(1) +
           "  background:\n" + photoBackground("Image(\"Sunshine\")", 2)},
      {"older host never shows the photo", memory("abc", test::solidBitmap(300, 200, 1, 0, 0)),
       older,
       "widgetURL(\"vela-heartwell:/entry/abc\")\n"
       "  background(alignment: center)\n" +
           photoContent(2) + "    background:\n      Image(\"Sunshine\")\n"},
      {"no photos", failure(TodayAuthError::emptyResponse), modern,
       "containerBackground(for: widget, alignment: center)\n" +
           messageContent("No Photo Entries", 1) + "  background:\n" + messageBackground(2)},
      {"access", failure(TodayAuthError::cannotAuthenticate), modern,
       "containerBackground(for: widget, alignment: center)\n" +
           messageContent("Tap to Access", 1) + "  background:\n" + messageBackground(2)},
      {"no photos on an older host", failure(TodayAuthError::emptyResponse), older,
       "background(alignment: center)\n" + messageContent("No Photo Entries", 1) +
           "  background:\n    Color(WidgetBackground)\n"},
      {"access on an older host", failure(TodayAuthError::noSuitableCredentials), older,
       "background(alignment: center)\n" + messageContent("Tap to Access", 1) +
           "  background:\n    Color(WidgetBackground)\n"},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole dump is compared, so any node or modifier added to the view, or a change in the
    // dump's format, has to be matched in the helpers above.
    EXPECT_EQ(view::dump(HeartwellWidgetEntryView(c.entry, c.host).body()), c.expected);
  }
}

}  // namespace
}  // namespace hw::widget
