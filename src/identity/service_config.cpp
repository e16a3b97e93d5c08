#include "identity/service_config.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "plist/plist_reader.h"

namespace hw::platform {

std::filesystem::path serviceConfigPath(const std::filesystem::path& resourcesDir) {
  const char* configured = std::getenv("HEARTWELL_SERVICE_CONFIG");
  if (configured && *configured) return configured;
  return resourcesDir / kServiceConfigFileName;
}

std::variant<ServiceConfig, std::string> loadServiceConfig(const std::filesystem::path& file) {
  const std::string where = "service configuration " + file.string();
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return where + " not found";
  PlistLimits limits;
  limits.maxBytes = 1 << 20;
  if (std::filesystem::file_size(file, error) > limits.maxBytes) return where + " is too large";
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return where + " cannot be read";
  auto root = parsePlist(bytes, limits);
  const PlistDictionary* dict = root ? root->asDictionary() : nullptr;
  if (!dict) return where + " is not a property-list dictionary";
  ServiceConfig config;
  for (auto [key, field] :
       {std::pair{"API_KEY", &config.apiKey}, std::pair{"PROJECT_ID", &config.projectId}}) {
    const PlistValue* value = dict->find(key);
    const std::string* text = value ? value->asString() : nullptr;
    if (!text || text->empty()) return where + " has no " + key;
    *field = *text;
  }
  return config;
}

}  // namespace hw::platform
