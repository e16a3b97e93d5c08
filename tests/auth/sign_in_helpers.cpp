/*
 * Writes a property list with the given API key and project id into the caller's temporary
 * directory.
 */
#include "auth/sign_in_helpers.h"

#include <fstream>

namespace hw::test {

std::filesystem::path writeServiceConfig(const TempDir& dir, const std::string& apiKey,
                                         const std::string& projectId) {
  const auto path = dir.path() / "GoogleService-Info.plist";
  // The temporary stream closes when this statement ends, so the file is flushed before its path
  // goes out.
  std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>API_KEY</key><string>)"
                      << apiKey << R"(</string>
<key>PROJECT_ID</key><string>)"
                      << projectId << R"(</string>
</dict></plist>
)";
  return path;
}

}  // namespace hw::test
