#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/lazy_http_client.h"
#include "app/production.h"
#include "env/clock.h"
#include "env/console.h"
#include "env/env.h"
#include "env/executor.h"
#include "env/icu_calendar.h"
#include "env/posix_files.h"
#include "env/random.h"
#include "identity/identity_toolkit_client.h"
#include "keychain/secret_service_keychain.h"
#include "net/curl_http_client.h"
#include "net/http_cache.h"
#include "plist/plist_defaults_store.h"
#include "plist/suite_store.h"

// Each facet's production part, one block per facet. Making them starts no thread and
// touches no file, bus or network: the background pool starts its workers with its first
// task, the HTTP client its session thread with its first download, and the others reach
// the operating system only when called.

namespace hw::app {

namespace {
std::atomic<env::Console*> chosenConsole{nullptr};
std::atomic<const std::filesystem::path*> chosenContainer{nullptr};
}  // namespace

void useConsole(env::Console& console) { chosenConsole.store(&console); }

void useGroupContainer(const std::filesystem::path& container) {
  // Kept for the process, like the Env that reads it.
  chosenContainer.store(new std::filesystem::path(container));
}

}  // namespace hw::app

namespace hw::env {

Env& Env::production() {
  static Env* env = [] {
    auto* e = new Env();
    e->paths = Paths::fromEnvironment();
    const char* named = std::getenv("HEARTWELL_GROUP_CONTAINER");
    if (const auto* chosen = app::chosenContainer.load(); chosen && !(named && *named))
      e->paths.groupContainer = *chosen;
    e->clock = new SystemClock();
    // console: the program's own (the desktop's debug log), else standard output
    e->console = app::chosenConsole.load();
    if (!e->console) e->console = new StdoutConsole();
    e->random = new SystemRandom();

    // executor: the main queue that main drains, and the background pool
    e->executor = new QueueExecutor(app::mainQueue(), 4);

    // calendar
    e->calendar = new IcuCalendar();

    // files
    e->files = new PosixFiles();

    // suites
    e->suites = new plist::FileSuiteStore(e->paths, *e->files);

    // defaults
    e->defaults = new plist::PlistDefaultsStore(e->paths, *e->files);

    // keychain
    e->keychain = new keychain::SecretServiceKeychain();

    // http
    e->http = new app::LazyHttpClient([e]() -> std::unique_ptr<net::HttpClient> {
      return net::makeCurlHttpClient(net::CurlHttpClientOptions{
          .cache = new net::HttpCache(e->paths.cacheHome / "http", *e->files, *e->clock)});
    });

    // auth
    e->auth = new identity::IdentityToolkitClient(
        identity::IdentityToolkitOptions::fromEnvironment(e->paths.resourcesDir), e->executor,
        e->keychain, e->files);

    return e;
  }();
  return *env;
}

}  // namespace hw::env
