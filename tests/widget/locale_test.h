#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "widget/resource_bundle.h"

// gettext keeps what it looked up until this counter moves; a change of LANGUAGE inside a
// running process has to move it.
extern "C" int _nl_msg_cat_cntr;

namespace hw::test {

// Sets the locale variables for one test (`use`) and puts them back afterwards.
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
    ++_nl_msg_cat_cntr;
  }
  static void use(const char* language) {
    setenv("LANGUAGE", language, 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    ++_nl_msg_cat_cntr;
  }
  const view::StringTable& strings() {
    return widget::ResourceBundle::of<widget::ResourceBundleClass>().strings();
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace hw::test
