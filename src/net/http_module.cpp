// The entry of the HTTP module.

#include "net/http_module.h"

namespace {
const hw::platform::HttpModule kModule{
    hw::platform::kHttpModuleVersion, sizeof(hw::platform::HttpModule),
    [](const hw::platform::CurlHttpClientOptions& options) -> hw::platform::HttpClient* {
      return new hw::platform::CurlHttpClient(options);
    },
    hw::platform::postJson, hw::platform::useProgramBulkMemory};
}  // namespace

extern "C" __attribute__((visibility("default"))) const hw::platform::HttpModule*
heartwell_http_client() {
  return &kModule;
}
