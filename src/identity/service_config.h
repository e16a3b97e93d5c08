#pragma once

#include <filesystem>
#include <string>

#include "env/files.h"
#include "env/status.h"

namespace hw::identity {

// The app's configuration of the hosted authentication service, as its property list
// (GoogleService-Info.plist style) gives it.
struct ServiceConfig {
  std::string apiKey;     // API_KEY
  std::string projectId;  // PROJECT_ID
};

inline constexpr const char* kServiceConfigFileName = "GoogleService-Info.plist";

// Where the configuration is read from: $HEARTWELL_SERVICE_CONFIG when set, else the
// file above in the resources directory.
std::filesystem::path serviceConfigPath(const std::filesystem::path& resourcesDir);

// The configuration in `file`, or why there is none (a message naming the file).
env::Result<ServiceConfig> loadServiceConfig(env::Files& files, const std::filesystem::path& file);

}  // namespace hw::identity
