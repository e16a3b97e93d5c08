#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <sstream>

#include "env/icu_calendar.h"
#include "locale_test.h"
#include "widget/heartwell_widget_entry_view.h"
#include "widget/resource_bundle.h"
#include "widget/widget_renderer.h"
#include "widget_test_support.h"

namespace hw::widget {
namespace {

using namespace view;

constexpr double kEps = 1e-6;

struct Language {
  const char* catalogue;  // LANGUAGE; "en" has no catalogue and shows the keys
  const char* locale;     // the dates' locale
  const char* noPhotos;   // what "No Photo Entries" reads as, to show the catalogue is there
};

// Every language the widget ships, and English.
const std::vector<Language>& languages() {
  static const std::vector<Language> all = {
      {"en", "en_US", "No Photo Entries"},         {"de", "de_DE", "Keine Fotoeinträge"},
      {"fr", "fr_FR", "Aucune entrée avec photo"}, {"es", "es_ES", "Sin entradas con fotos"},
      {"it", "it_IT", "Nessuna voce con foto"},    {"pt_BR", "pt_BR", "Nenhuma entrada com foto"},
      {"nl", "nl_NL", "Geen notities met foto"},   {"pl", "pl_PL", "Brak wpisów ze zdjęciami"},
      {"ru", "ru_RU", "Нет записей с фото"},       {"ja", "ja_JP", "写真付きの記録はありません"},
      {"zh_CN", "zh_CN", "没有带照片的记录"},
  };
  return all;
}

bool intersects(const Rect& a, const Rect& b) {
  return a.x < b.maxX() - kEps && b.x < a.maxX() - kEps && a.y < b.maxY() - kEps &&
         b.y < a.maxY() - kEps;
}

std::string describe(const Rect& r) {
  std::ostringstream out;
  out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
  return out.str();
}

class ShippedLanguages : public test::LocaleTest {};

// In every language, family and face of the widget: each text stays inside the content,
// clear of the figure and of the other texts (the date of a photo included), and no line
// break falls inside a word. Breaks between the characters of Chinese or Japanese are
// line break opportunities of those scripts, not broken words. The layout is in points
// and the same at every scale.
TEST_F(ShippedLanguages, TextsKeepClearOfTheFigureAndBreakOnlyBetweenWords) {
  const std::vector<std::pair<const char*, std::optional<TodayAuthError>>> faces = {
      {"noPhotos", TodayAuthError::emptyResponse},
      {"access", TodayAuthError::cannotAuthenticate},
      {"photo", std::nullopt},
  };
  TextEngine engine;
  for (const Language& language : languages()) {
    use(language.catalogue);
    ASSERT_EQ(strings().localized("No Photo Entries"), language.noPhotos) << language.catalogue;
    env::IcuCalendar calendar("UTC", language.locale);
    WidgetRenderer renderer(strings(), calendar);
    for (WidgetFamily family :
         {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
      for (const auto& [face, error] : faces) {
        SCOPED_TRACE(std::string(language.catalogue) + " " + std::string(shortName(family)) + " " +
                     face);
        const HeartwellEntry entry{test::march7(), "abc", test::solidBitmap(300, 200, 1, 0, 0),
                                   error};
        const WidgetLayout layout = renderer.layout(HeartwellWidgetEntryView(entry).body(), family);
        const Size size = sizeOf(family);
        const Rect content{kContentMargin, kContentMargin, size.width - 2 * kContentMargin,
                           size.height - 2 * kContentMargin};
        std::vector<const LayoutItem*> texts;
        for (const LayoutItem& item : layout.items)
          if (item.node->kind == ViewKind::text) texts.push_back(&item);
        ASSERT_EQ(texts.size(), 2u);

        const LayoutItem* figure = error ? layout.findImage() : nullptr;
        if (figure) {
          EXPECT_TRUE(content.contains(figure->frame)) << describe(figure->frame);
          // It yields room, but stays a figure.
          EXPECT_GE(figure->frame.width, 60);
        }
        for (size_t i = 0; i < texts.size(); ++i) {
          const LayoutItem& text = *texts[i];
          SCOPED_TRACE(text.text + " at " + describe(text.frame));
          EXPECT_TRUE(content.contains(text.frame));
          if (figure) {
            EXPECT_FALSE(intersects(text.frame, figure->frame)) << describe(figure->frame);
          }
          for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(intersects(text.frame, texts[j]->frame)) << texts[j]->text;
          // Set as the renderer sets it: at its frame's width.
          const TextMetrics metrics = engine.metrics(text.text, text.font, text.frame.width + 0.01);
          EXPECT_FALSE(metrics.wordBroken) << metrics.lines << " lines";
          EXPECT_LE(metrics.size.height, text.frame.height + kEps);
        }
      }
    }
  }
}

// Every catalogue translates every key of the template, and keeps the app's own name.
TEST_F(ShippedLanguages, EveryCatalogueTranslatesEveryKey) {
  const std::vector<const char*> keys = {
      "No Photo Entries",
      "Tap to Access",
      "Remember the times you felt most thankful.",
      "_Open",
      "_Refresh Now",
      "_Size",
      "_Small",
      "_Medium",
      "_Large",
      "Start at _Login",
      "_Quit",
      "Move to _Monitor",
      "Lock _Position",
      "Pr_eferences…",
      "Moments Preferences",
      "_Opacity",
      "_Window type",
      "Automatic",
      "Normal window",
      "_Close",
      "photo memory",
      "The widget's settings file is broken",
      "The widget uses its defaults and does not change the file until it is repaired or removed.",
      "Start at login could not be changed",
      "No app is set up to open heartwell memories",
      "Install the heartwell journal app, or choose an app for vela-heartwell links.",
      "The memory could not be opened"};
  for (const Language& language : languages()) {
    if (std::string(language.catalogue) == "en") continue;
    use(language.catalogue);
    SCOPED_TRACE(language.catalogue);
    EXPECT_EQ(strings().localized("HEARTWELL"), "HEARTWELL");
    EXPECT_FALSE(strings().localized("Moments").empty());
    for (const char* key : keys) {
      const std::string text = strings().localized(key);
      EXPECT_NE(text, key);
      // A menu item keeps its key letter.
      if (std::string(key).find('_') != std::string::npos) {
        EXPECT_NE(text.find('_'), std::string::npos) << text;
      }
    }
  }
}

}  // namespace
}  // namespace hw::widget
