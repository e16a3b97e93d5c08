/*
 * Locates the authentication service's property list and turns it into a filled ServiceConfig, or
 * a status whose message names the file. Reading, parsing and the field checks run in that order,
 * and the first failure ends the load.
 */
#include "identity/service_config.h"

#include <cstdlib>

#include "env/files.h"
#include "plist/plist_reader.h"

namespace hw::identity {

std::filesystem::path serviceConfigPath(const std::filesystem::path& resourcesDir) {
  const char* configured = std::getenv("HEARTWELL_SERVICE_CONFIG");
  // A variable set to the empty string counts as unset and falls back to the resources directory.
  if (configured && *configured) return configured;
  return resourcesDir / kServiceConfigFileName;
}

env::Result<ServiceConfig> loadServiceConfig(env::Files& files, const std::filesystem::path& file) {
  const std::string where = "service configuration " + file.string();
  plist::PlistLimits limits;
  // 1 << 20 is 1,048,576 bytes (1 MiB); the file read and the parser share this bound.
  limits.maxBytes = 1 << 20;
  const env::Result<env::FileData> read = files.readFile(file, limits.maxBytes);
  if (!read) {
    switch (read.status().code()) {
      case env::StatusCode::notFound:
        return env::Status(env::StatusCode::notFound, where + " not found");
      case env::StatusCode::invalidData:
        return env::Status(env::StatusCode::invalidData,
                           where + " is too large or not a regular file");
      default:
        return env::Status(env::StatusCode::ioError, where + " cannot be read");
    }
  }
  auto root = plist::parsePlist(read->bytes, limits);
  const plist::PlistDictionary* dict = root ? root->asDictionary() : nullptr;
  if (!dict)
    return env::Status(env::StatusCode::invalidData, where + " is not a property-list dictionary");
  ServiceConfig config;
  // Each key must hold a non-empty string; a missing, empty or differently typed value fails the
  // whole load, so callers never get a half-filled configuration.
  for (auto [key, field] :
       {std::pair{"API_KEY", &config.apiKey}, std::pair{"PROJECT_ID", &config.projectId}}) {
    const plist::PlistValue* value = dict->find(key);
    const std::string* text = value ? value->asString() : nullptr;
    if (!text || text->empty())
      return env::Status(env::StatusCode::invalidData, where + " has no " + key);
    *field = *text;
  }
  return config;
}

}  // namespace hw::identity
