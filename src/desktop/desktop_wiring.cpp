#include "desktop/desktop_wiring.h"

#include <cstdlib>
#include <future>
#include <mutex>
#include <utility>

#include "app/production.h"
#include "auth/keychain_manager.h"
#include "auth/today_auth.h"
#include "desktop/autostart.h"
#include "env/env.h"
#include "env/executor.h"
#include "env/loadable_module.h"
#include "env/posix_files.h"
#include "identity/auth_service.h"
#include "identity/service_config.h"
#include "keychain/secret_service_keychain.h"
#include "net/http_client.h"
#include "plist/suite_store.h"
#include "selection/combined_entry_cache.h"
#include "selection/this_day_data_provider.h"
#include "widget/resource_bundle.h"

namespace hw::desktop {

namespace {
// The journal folder the store reads now: chosen on the GTK thread, read by loads on the
// background pool.
class JournalFolder {
 public:
  std::filesystem::path get() const {
    std::lock_guard lock(mutex_);
    return folder_;
  }
  void set(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
  }

 private:
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
};

JournalFolder& journalFolder() {
  static JournalFolder folder;
  return folder;
}

// A digest of the credentials stored now and of the journal folder read: it changes with the
// account or the folder, and holds neither. Empty when no credentials are stored.
std::string storedCredentials() {
  const auth::KeychainManager& keychain = auth::KeychainManager::shared();
  const auto email = keychain.emailCredentials();
  const auto facebookKey = keychain.facebookKey();
  const auto facebookToken = keychain.facebookToken();
  if (!email && !facebookKey && !facebookToken) return {};
  return credentialDigest({email ? std::optional(email->email) : std::nullopt,
                           email ? std::optional(email->password) : std::nullopt, facebookKey,
                           facebookToken, journalFolder().get().string()});
}
// The first digest of the credentials, read on the pool while GTK starts: the first frame
// waits for it (it shows the frame kept for these credentials), and GTK's start takes longer
// than the keyring's answer and the account key's derivation.
class EarlyCredentials {
 public:
  // Once, on the main thread, before anything reads the credentials.
  void start(env::Executor& executor) {
    auto promise = std::make_shared<std::promise<std::string>>();
    early_ = promise->get_future().share();
    executor.postBackground([promise] {
      std::string digest = storedCredentials();
      KeptFrames::accountKey(digest);  // derived now; kept for the widget's first look
      promise->set_value(std::move(digest));
    });
  }

  // The digest read early, to the first caller; the credentials stored now to later ones.
  // Blocking; any thread.
  std::string take() {
    std::shared_future<std::string> early;
    {
      std::lock_guard lock(mutex_);
      if (early_.valid()) early = std::exchange(early_, {});
    }
    return early.valid() ? early.get() : storedCredentials();
  }

 private:
  std::mutex mutex_;
  std::shared_future<std::string> early_;
};

EarlyCredentials& earlyCredentials() {
  static EarlyCredentials credentials;
  return credentials;
}
}  // namespace

DesktopProgram::~DesktopProgram() {
  widget_.reset();
  items_.reset();
  if (net::HttpClient* http = app::env().http) http->flush(net::HttpClient::kFlushLimitAtExit);
}

void DesktopProgram::prepare() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The widget's main queue is drained by the GLib main loop. It lives for the process: work
    // on other threads may post to it until the process ends.
    static auto* mainQueue = new env::MainQueue();
    app::useMainQueue(*mainQueue);
    {
      // The journal folder chosen in the menu, before the Env that reads the store is made.
      env::PosixFiles files;
      SettingsFile settings(files, env::Paths::fromEnvironment().configHome / "desktop.ini");
      if (const auto folder = settings.load().groupContainer) app::useGroupContainer(*folder);
    }
    env::Env& env = app::env();
    journalFolder().set(env.paths.groupContainer);
    earlyCredentials().start(*env.executor);
  });
}

std::unique_ptr<DesktopProgram> DesktopProgram::make(GtkApplication* application,
                                                     const BackendChoice& backend,
                                                     std::optional<WidgetFamily> family) {
  prepare();
  env::Env& env = app::env();
  auto program = std::unique_ptr<DesktopProgram>(new DesktopProgram());
  // Each load's digest also goes to the widget, which is made after the guard: set before
  // the first load starts, read only by loads.
  auto seen = std::make_shared<std::function<void(const std::string&)>>();
  program->items_ = std::make_unique<AccountGuard>(
      *env.executor,
      [seen] {
        std::string digest = earlyCredentials().take();
        if (*seen) (*seen)(digest);
        return digest;
      },
      [&env] {
        // Each source reads the store afresh (another account or another journal folder):
        // the readers it memoises are its own.
        auto slots = std::make_shared<selection::CombinedEntryCacheSlots>(env);
        return std::make_unique<selection::ThisDayDataProvider>(
            env, auth::TodayAuth::shared(), [slots](const std::string& uid) {
              return selection::CombinedEntryCache::cache(uid, *slots);
            });
      },
      [&env] { env.auth->signOut(); });

  DesktopWidgetOptions options;
  options.layerShell = backend.layerShell;
  options.family = family;
  options.settingsFile = env.paths.configHome / "desktop.ini";
  options.autostartDirectory = std::filesystem::path(g_get_user_config_dir()) / "autostart";
  const char* searchPath = std::getenv("PATH");
  std::filesystem::path self = env::runningProgram();
  if (self.empty()) self = "heartwell-desktop";
  options.program = autostartCommand(*env.files, self, searchPath ? searchPath : "");
  if (const char* frames = std::getenv("HEARTWELL_DESKTOP_FRAMES"); frames && *frames)
    options.frameDirectory = frames;
  if (const char* report = std::getenv("HEARTWELL_DESKTOP_TIMING"); report && *report == '1')
    options.reportFrames = true;
  options.credentials = [] { return earlyCredentials().take(); };
  options.keptFrames = env.paths.cacheHome / "frames";
  // Signing in from the widget writes the items the app writes, through the app's own
  // keychain wrapper; the keyring may be unlocked for the Sign In window (it may prompt).
  AccountKeeper account;
  account.executor = env.executor;
  account.auth = env.auth;
  account.keychain = &auth::KeychainManager::shared().keychain();
  if (auto* secretService = dynamic_cast<keychain::SecretServiceKeychain*>(env.keychain))
    account.unlockKeyring = [secretService] { return secretService->unlockDefaultCollection(); };
  options.account = account;
  options.serviceConfigFile = identity::serviceConfigPath(env.paths.resourcesDir);
  options.journalFolder = env.paths.groupContainer;
  options.journalFolderChosen = [&env](const std::filesystem::path& folder) {
    // The environment's folder wins over the chosen one.
    if (const char* named = std::getenv("HEARTWELL_GROUP_CONTAINER"); named && *named) return false;
    auto* suites = dynamic_cast<plist::FileSuiteStore*>(env.suites);
    if (!suites) return false;
    suites->setGroupContainer(folder);
    journalFolder().set(folder);
    return true;
  };
  // A suspend or a clock set by hand shows as the wall clock leaving the monotonic one.
  options.schedule.clockJumpTolerance = std::chrono::seconds(60);
  program->widget_ = std::make_unique<DesktopWidget>(
      application, env, app::mainQueue(), *program->items_, app::photos(),
      widget::ResourceBundle::of<widget::ResourceBundleClass>().strings(), std::move(options));
  *seen = program->widget_->loadObserver();
  return program;
}

}  // namespace hw::desktop
