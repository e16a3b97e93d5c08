#pragma once

#include <filesystem>
#include <string>

namespace hw::env {

inline constexpr const char* kAppGroup = "group.brightpaper.app";
inline constexpr const char* kWidgetBundleId = "com.lanternfold.vela.HeartwellWidget";
inline constexpr const char* kAppBundleId = "com.lanternfold.vela";

// Where things live on disk, following the XDG conventions.
struct Paths {
  std::filesystem::path groupContainer;  // the app group's shared container
  std::filesystem::path configHome;      // $XDG_CONFIG_HOME/heartwell: standard defaults
  std::filesystem::path cacheHome;       // $XDG_CACHE_HOME/heartwell: the HTTP cache
  std::filesystem::path resourcesDir;    // colours, pictures, translations, service config
  std::string bundleIdentifier = kWidgetBundleId;  // the running bundle

  // The suite file of the app group: Library/Preferences/<group>.plist in the container.
  std::filesystem::path suiteFile(const std::string& suite) const;
  // The standard defaults of a bundle.
  std::filesystem::path defaultsFile(const std::string& bundleId) const;

  // From the environment: HEARTWELL_GROUP_CONTAINER, XDG_DATA_HOME, XDG_CONFIG_HOME,
  // XDG_CACHE_HOME, HOME and HEARTWELL_RESOURCES (else share/heartwell beside the running
  // program's bin/ when it is installed there, else the built-in resources directory).
  static Paths fromEnvironment();
};

}  // namespace hw::env
