#pragma once

#include <gtest/gtest.h>

#include "env/posix_files.h"
#include "plist/suite_store.h"
#include "store/app_group_data.h"
#include "store/plist_files.h"
#include "support/temp_dir.h"

namespace hw::test {

// A temporary group container whose suite file the test writes, in the form of the test's
// parameter, and the production suite store reading it.
class StoreFixture : public ::testing::TestWithParam<PlistForm> {
 protected:
  StoreFixture() : suites(pathsFor(dir.path()), files), data(suites) {}

  void write(plist_t root) { writeSuite(dir.path(), root, GetParam()); }

  static env::Paths pathsFor(const std::filesystem::path& container) {
    env::Paths paths;
    paths.groupContainer = container;
    return paths;
  }

  TempDir dir;
  env::PosixFiles files;
  plist::FileSuiteStore suites;
  store::AppGroupData data;
};

inline std::string formParamName(const ::testing::TestParamInfo<PlistForm>& info) {
  return formName(info.param);
}

}  // namespace hw::test
