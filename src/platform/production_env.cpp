/*
 * Builds the process-wide Env from the production implementations, once, at the first call to
 * Env::production(). The order matters: the stores and the HTTP cache use the paths, the cache
 * uses the clock, and the auth client takes the executor and the keychain, so those are set
 * before.
 */
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/curl_http_client.h"
#include "platform/env.h"
#include "platform/executor.h"
#include "platform/http_cache.h"
#include "platform/icu_calendar.h"
#include "platform/identity_toolkit_client.h"
#include "platform/plist_defaults_store.h"
#include "platform/random.h"
#include "platform/secret_service_keychain.h"
#include "platform/suite_store.h"

// Each facet's production part. Kept one block per facet so that they can be added
// independently.

namespace hw::platform {

Env& Env::production() {
  // Initialisation of a function-local static is thread-safe. The objects are never deleted, so
  // code still running at exit can use them.
  static Env* env = [] {
    auto* e = new Env();
    e->paths = Paths::fromEnvironment();
    e->clock = new SystemClock();
    e->console = new StdoutConsole();
    e->random = new SystemRandom();
    e->executor = new QueueExecutor(4);

    // calendar
    e->calendar = new IcuCalendar();

    // suites
    e->suites = new FileSuiteStore(e->paths);

    // defaults
    e->defaults = new PlistDefaultsStore(e->paths);

    // keychain
    e->keychain = new SecretServiceKeychain();

    // http
    e->http = new CurlHttpClient({.cache = new HttpCache(e->paths.cacheHome / "http", e->clock)});

    // auth
    e->auth = new IdentityToolkitClient(
        IdentityToolkitOptions::fromEnvironment(e->paths.resourcesDir), e->executor, e->keychain);

    return e;
  }();
  return *env;
}

}  // namespace hw::platform
