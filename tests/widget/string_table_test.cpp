#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "widget/heartwell_widget_entry_view.h"
#include "widget/resource_bundle.h"
#include "widget/widget_renderer.h"
#include "widget_test_support.h"

// gettext keeps what it looked up until this counter moves; a change of LANGUAGE inside a
// running process has to move it.
extern "C" int _nl_msg_cat_cntr;

namespace hw {
namespace {

// Sets the locale variables for one test and puts them back afterwards.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::setlocale(LC_ALL, "C");
  }
  static void use(const char* language) {
    setenv("LANGUAGE", language, 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    ++_nl_msg_cat_cntr;
  }
  const view::StringTable& strings() { return ResourceBundle::of<ResourceBundleClass>().strings(); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LocaleTest, LooksKeysUpInTheUsersLanguage) {
  struct Case {
    const char* language;
    const char* key;
    const char* expected;
  };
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
  const HeartwellEntry entry{test::march7(), std::nullopt, std::nullopt,
                             TodayAuthError::emptyResponse};
  const auto layout =
      renderer.layout(HeartwellWidgetEntryView(entry).body(), WidgetFamily::systemMedium);
  EXPECT_NE(layout.findText("Keine Fotoeinträge"), nullptr);
  EXPECT_NE(layout.findText("HEARTWELL"), nullptr);
}

}  // namespace
}  // namespace hw
