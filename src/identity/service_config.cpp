#include "identity/service_config.h"

#include <cstdlib>

#include "env/files.h"
#include "plist/plist_reader.h"

namespace hw::platform {

std::filesystem::path serviceConfigPath(const std::filesystem::path& resourcesDir) {
  const char* configured = std::getenv("HEARTWELL_SERVICE_CONFIG");
  if (configured && *configured) return configured;
  return resourcesDir / kServiceConfigFileName;
}

Result<ServiceConfig> loadServiceConfig(Files& files, const std::filesystem::path& file) {
  const std::string where = "service configuration " + file.string();
  PlistLimits limits;
  limits.maxBytes = 1 << 20;
  const Result<FileData> read = files.readFile(file, limits.maxBytes);
  if (!read) {
    switch (read.status().code()) {
      case StatusCode::notFound:
        return Status(StatusCode::notFound, where + " not found");
      case StatusCode::invalidData:
        return Status(StatusCode::invalidData, where + " is too large or not a regular file");
      default:
        return Status(StatusCode::ioError, where + " cannot be read");
    }
  }
  auto root = parsePlist(read->bytes, limits);
  const PlistDictionary* dict = root ? root->asDictionary() : nullptr;
  if (!dict) return Status(StatusCode::invalidData, where + " is not a property-list dictionary");
  ServiceConfig config;
  for (auto [key, field] :
       {std::pair{"API_KEY", &config.apiKey}, std::pair{"PROJECT_ID", &config.projectId}}) {
    const PlistValue* value = dict->find(key);
    const std::string* text = value ? value->asString() : nullptr;
    if (!text || text->empty()) return Status(StatusCode::invalidData, where + " has no " + key);
    *field = *text;
  }
  return config;
}

}  // namespace hw::platform
