// The entry of the HTTP module.

#include "net/http_module.h"

namespace {
// The values follow the member order of HttpModule; size is taken in the module's own build.
const hw::net::HttpModule kModule{
    hw::net::kHttpModuleVersion, sizeof(hw::net::HttpModule),
    [](const hw::net::CurlHttpClientOptions& options) -> hw::net::HttpClient* {
      return new hw::net::CurlHttpClient(options);
    },
    hw::net::postJson, hw::env::useProgramBulkMemory};
}  // namespace

// C linkage keeps the name unmangled, as kHttpModuleEntry spells it.
extern "C" __attribute__((visibility("default"))) const hw::net::HttpModule*
heartwell_http_client() {
  return &kModule;
}
