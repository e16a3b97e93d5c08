/*
 * Checks that widget texts follow the user's language and that a key without a translation comes
 * back unchanged. Two tests ask the string table directly, one with a language set by the fixture
 * and one through the LANG variable. The third renders a whole entry and searches the finished
 * layout for the German text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "locale_test.h"
#include "widget/heartwell_widget_entry_view.h"
#include "widget/resource_bundle.h"
#include "widget/widget_renderer.h"
#include "widget_test_support.h"

namespace hw::widget {
namespace {

class LocaleTest : public test::LocaleTest {};

TEST_F(LocaleTest, LooksKeysUpInTheUsersLanguage) {
  struct Case {
    const char* language;
    const char* key;
    const char* expected;
  };
  // In gettext the empty msgid holds the catalogue's header, so a plain lookup of "" would return
  // that metadata instead of an empty text.
  const std::vector<Case> cases = {
      {"de", "No Photo Entries", "Keine Fotoeinträge"},
      {"de", "Tap to Access", "Zum Anmelden tippen"},
      {"de", "Moments", "Momente"},
      {"fr", "No Photo Entries", "Aucune entrée avec photo"},
      {"de", "A key nobody translated", "A key nobody translated"},
      {"xx", "No Photo Entries", "No Photo Entries"},  // no catalogue: the key
      {"de", "", ""},                                  // not the catalogue's header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.key);
    use(c.language);
    EXPECT_EQ(strings().localized(c.key), c.expected);
  }
}

TEST_F(LocaleTest, UserLocaleMissingOnTheMachineStillPicksItsLanguage) {
  // de_DE may or may not be installed here; either way the German texts are shown.
  setenv("LANG", "de_DE.UTF-8", 1);
  view::GettextStringTable::adoptUserLocale();
  EXPECT_EQ(strings().localized("Tap to Access"), "Zum Anmelden tippen");
}

TEST_F(LocaleTest, RenderedMessageIsTranslated) {
  use("de");
  test::UtcEnglishCalendar calendar;
  WidgetRenderer renderer(strings(), calendar);
  // With no memory and no photo, the emptyResponse error decides which message the body shows.
  const HeartwellEntry entry{test::march7(), std::nullopt, std::nullopt,
                             TodayAuthError::emptyResponse};
  const auto layout =
      renderer.layout(HeartwellWidgetEntryView(entry).body(), WidgetFamily::systemMedium);
  EXPECT_NE(layout.findText("Keine Fotoeinträge"), nullptr);
  // The title reads the same in the German layout.
  EXPECT_NE(layout.findText("HEARTWELL"), nullptr);
}

}  // namespace
}  // namespace hw::widget
