/*
 * Works out where the program keeps its data, settings, cache and resources. fromEnvironment reads
 * the environment once into a plain Paths value, each location falling back from a variable to a
 * default; the file methods then only join names onto it.
 */
#include "env/paths.h"

#include <cstdlib>

#ifndef HEARTWELL_RESOURCES_DIR
#define HEARTWELL_RESOURCES_DIR "resources"
#endif

namespace hw::env {

namespace {
// An unset variable and an empty one both give an empty path, which the callers take as "use the
// fallback".
std::filesystem::path envPath(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? std::filesystem::path(value) : std::filesystem::path();
}

// The resources of an installed program: share/heartwell beside its bin/ (any prefix), when
// they are there.
std::filesystem::path installedResources() {
  // Errors lead to an empty path instead of an exception. /opt/hw/bin/app gives
  // /opt/hw/share/heartwell, accepted only if assets.json is there.
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return {};
  const auto directory = program.parent_path().parent_path() / "share" / "heartwell";
  if (!std::filesystem::exists(directory / "assets.json", ec)) return {};
  return directory;
}

// A relative value is ignored, as the XDG rules ask: XDG_CACHE_HOME=cache with HOME=/home/u gives
// /home/u/.cache.
std::filesystem::path xdgHome(const char* variable, const char* fallbackUnderHome) {
  auto path = envPath(variable);
  if (!path.empty() && path.is_absolute()) return path;
  auto home = envPath("HOME");
  if (home.empty()) home = "/tmp";
  return home / fallbackUnderHome;
}
}  // namespace

std::filesystem::path Paths::suiteFile(const std::string& suite) const {
  return groupContainer / "Library" / "Preferences" / (suite + ".plist");
}

std::filesystem::path Paths::defaultsFile(const std::string& bundleId) const {
  return configHome / (bundleId + ".plist");
}

Paths Paths::fromEnvironment() {
  Paths paths;
  // Used exactly as given; kAppGroup is appended only to the fallback.
  paths.groupContainer = envPath("HEARTWELL_GROUP_CONTAINER");
  if (paths.groupContainer.empty())
    paths.groupContainer = xdgHome("XDG_DATA_HOME", ".local/share") / kAppGroup;
  paths.configHome = xdgHome("XDG_CONFIG_HOME", ".config") / "heartwell";
  paths.cacheHome = xdgHome("XDG_CACHE_HOME", ".cache") / "heartwell";
  paths.resourcesDir = envPath("HEARTWELL_RESOURCES");
  if (paths.resourcesDir.empty()) paths.resourcesDir = installedResources();
  if (paths.resourcesDir.empty()) paths.resourcesDir = HEARTWELL_RESOURCES_DIR;
  return paths;
}

}  // namespace hw::env
