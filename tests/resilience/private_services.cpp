/*
 * Runs a private D-Bus session bus, a keyring daemon and an authentication emulator as child
 * processes, so that tests can stop, freeze and restart them. The bus comes first: the keyring
 * holds a reference to it and connects to its address on construction, so the bus has to outlive
 * the keyring. The keyring's own connection serves both to see when its daemon is ready and to
 * lock or unlock the login collection. The emulator needs neither of them. Storing credentials and
 * seeding users go through functions of a shared shell script. A service that does not come up
 * throws with the end of its log.
 */
#include "resilience/private_services.h"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/http_server.h"
#include "support/process.h"

namespace hw::test {

namespace {

using namespace std::chrono_literals;

// Absolute paths, so PATH has no say in which program is started, and the check for missing tools
// looks at the same daemon files that are run later.
const char* const kDbusDaemon = "/usr/bin/dbus-daemon";
const char* const kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";
const char* const kSecretTool = "/usr/bin/secret-tool";
const char* const kSecrets = "org.freedesktop.secrets";
const char* const kLogin = "/org/freedesktop/secrets/collection/login";

std::filesystem::path servicesScript() {
  return std::filesystem::path(HEARTWELL_SOURCE_DIR) / "scripts/lib/services.sh";
}
std::filesystem::path firebaseTool() {
  return std::filesystem::path(HEARTWELL_SOURCE_DIR) / "tools/node_modules/.bin/firebase";
}

// False both for a file that is absent and for one that this user may not execute.
bool executable(const std::filesystem::path& path) { return access(path.c_str(), X_OK) == 0; }

// Keeps an exception message readable: of a 5000-byte log, bytes 2000 to 4999 remain. A file that
// cannot be opened gives an empty text, not an error.
std::string tail(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
}

// Polls about every 100 ms. The last check after the deadline means that `ready` runs at least
// once, even with a zero limit, and that success during the final sleep still counts. A slow
// `ready` is not interrupted, so the wait can exceed `limit`.
template <typename Ready>
bool waitFor(Ready ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return ready();
}

std::string randomPassword() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::string text;
  // The array has 63 bytes with its closing NUL; subtracting 1 leaves indexes 0 to 61, so a NUL
  // can't get into the password.
  for (int i = 0; i < 24; ++i) text += kAlphabet[device() % (sizeof kAlphabet - 1)];
  return text;
}

}  // namespace

// Reports only the first missing tool; a second one shows up once the first is installed.
std::string missingKeyringTools() {
  for (const char* tool : {kDbusDaemon, kKeyringDaemon, kSecretTool})
    if (!executable(tool)) return tool;
  return {};
}

std::string missingEmulatorTools() {
  if (!executable(firebaseTool())) return firebaseTool().string();
  if (!executable("/usr/bin/curl")) return "/usr/bin/curl";
  return {};
}

// ---- PrivateBus

PrivateBus::PrivateBus(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto config = dir / "bus.conf";
  const auto socket = dir / "bus";
  // The socket path has to fit a Unix socket address, which on Linux has 108 bytes, so `dir` can't
  // be arbitrarily deep.
  address_ = "unix:path=" + socket.string();
  // A session bus that lets every local client talk to every other, and has no service
  // directories: nothing is started on demand.
  std::ofstream(config)
      << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)"
      << address_ << R"(</listen>
  <keep_umask/>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  // The daemon prints its address once it takes connections; the socket file appears a
  // moment before that, when a client would still be refused.
  ChildProcess::Options options;
  // The configuration is complete on disk by now, because the temporary stream above closed at the
  // end of its statement. With --nofork the daemon stays the direct child, which running() relies
  // on.
  options.argv = {kDbusDaemon, "--nofork", "--nopidfile", "--print-address=1",
                  "--config-file=" + config.string()};
  options.log = dir / "bus.log";
  options.pipeOutput = true;
  daemon_ = std::make_unique<ChildProcess>(std::move(options));
  const auto& printed = daemon_->readOutputUntil(
      [](const std::string& text) { return text.find('\n') != std::string::npos; }, 10s);
  // The newline is missing after a timeout or an early exit; the second test catches a daemon that
  // printed its address and then ended.
  if (printed.find('\n') == std::string::npos || !daemon_->running())
    throw std::runtime_error("the private bus did not start: " + tail(dir / "bus.log"));
}

// ---- PrivateKeyring

// A connection to the private bus for the calls a test makes to the keyring itself.
class PrivateKeyring::Bus {
 public:
  explicit Bus(const std::string& address) {
    GError* error = nullptr;
    // The message bus flag makes GDBus send the initial Hello, without which a bus accepts no
    // other calls.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      // The text is copied before the error that owns it is freed. As the constructor throws, the
      // destructor doesn't run and never sees the null connection.
      std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      throw std::runtime_error("cannot connect to the private bus: " + message);
    }
  }
  ~Bus() { g_object_unref(connection_); }

  // The reply of one call, or null; `parameters` is consumed.
  GVariant* call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters, const char* replyType) {
    // Errors are not collected: a refusal, a reply of another type and a timeout after 2000 ms all
    // come back as null. A frozen daemon therefore costs a caller two seconds per call.
    return g_dbus_connection_call_sync(connection_, destination, path, interface, method,
                                       parameters, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  }

  // The bus itself answers this, not the keyring, so it works while the keyring is frozen or gone.
  bool owned(const char* name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name), "(b)");
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
  }

  // Three outcomes: true, false, or empty when no valid reply came. Callers compare with true or
  // false explicitly, so that empty matches neither.
  std::optional<bool> locked() {
    GVariant* reply =
        call(kSecrets, kLogin, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    // The property arrives boxed in a variant; unpacking it hands over a new reference, which is
    // released separately from the reply.
    g_variant_get(reply, "(v)", &value);
    const bool isLocked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return isLocked;
  }

  // True means only that the service replied, not that the collection is now locked;
  // PrivateKeyring::lock() checks that afterwards.
  bool lock() {
    const gchar* objects[] = {kLogin, nullptr};
    GVariant* reply = call(kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           "Lock", g_variant_new("(^ao)", objects), "(aoo)");
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  // gnome-keyring's own way to unlock a collection with its password, without a prompt.
  // The password travels in a plain session of this connection.
  bool unlock(const std::string& password) {
    GVariant* opened =
        call(kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
             g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (!opened) return false;
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // `&o` lends a pointer into `opened` instead of a copy, so `opened` must not be released
    // before `session` has been used.
    g_variant_get(opened, "(v&o)", &output, &session);
    // A Secret Service secret: session, algorithm parameters (empty for a plain session), the
    // password bytes and their content type. The new variant is floating and is taken over by the
    // call's parameters, so it needs no unref here.
    GVariant* secret =
        g_variant_new("(o@ay@ays)", session,
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, sizeof(guchar)),
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(),
                                                password.size(), sizeof(guchar)),
                      "text/plain");
    GVariant* reply =
        call(kSecrets, "/org/freedesktop/secrets",
             "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
             "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLogin, secret), "()");
    g_variant_unref(output);
    g_variant_unref(opened);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

// The password is drawn once per object, so each later start() offers the same one to the data
// kept under `dir`. The connection can be made at once because the bus constructor returns only
// when the daemon takes connections.
PrivateKeyring::PrivateKeyring(const std::filesystem::path& dir, const PrivateBus& bus)
    : dir_(dir), bus_(bus), password_(randomPassword()) {
  for (const char* sub : {"home", "config", "data", "cache", "run"})
    std::filesystem::create_directories(dir_ / sub);
  // A runtime directory has to be accessible to its owner alone.
  std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  client_ = std::make_unique<Bus>(bus_.address());
}

// Defined here, where Bus is a complete type, as unique_ptr needs one to delete it. Members go in
// reverse order: the daemon first, then the connection.
PrivateKeyring::~PrivateKeyring() = default;

// Used for the daemon as well as for its clients, so both sides agree on the bus and the
// directories.
EnvironmentChanges PrivateKeyring::clientEnvironment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
          {"HOME", (dir_ / "home").string()},
          {"XDG_CONFIG_HOME", (dir_ / "config").string()},
          {"XDG_DATA_HOME", (dir_ / "data").string()},
          {"XDG_CACHE_HOME", (dir_ / "cache").string()},
          {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"GNOME_KEYRING_CONTROL", std::nullopt}};
}

void PrivateKeyring::start() {
  daemon_.reset();
  ChildProcess::Options options;
  options.argv = {kKeyringDaemon, "--foreground", "--unlock", "--components=secrets"};
  options.environment = clientEnvironment();
  options.log = dir_ / "keyring.log";
  options.input = password_;  // what --unlock reads
  // While the daemon doesn't answer, locked() is empty, which is not equal to false, so the
  // polling below goes on.
  daemon_ = std::make_unique<ChildProcess>(std::move(options));
  // It may take the name before it has unlocked the collection.
  if (!waitFor([&] { return client_->owned(kSecrets) && client_->locked() == false; }, 20s))
    throw std::runtime_error("the private keyring did not start: " + tail(dir_ / "keyring.log"));
}

// Does nothing if no daemon was started. Waiting for the name to be released keeps a following
// start() from taking the old owner for the new one. A frozen daemon can't act on SIGTERM until it
// is continued.
void PrivateKeyring::stop() {
  if (!daemon_) return;
  daemon_->stop(SIGTERM, 5s);
  daemon_.reset();
  if (!waitFor([&] { return !client_->owned(kSecrets); }, 5s))
    throw std::runtime_error("the private keyring kept its name after it ended");
}

// The connection to the bus stays open, so owned() remains true while locked() runs into its
// timeout and returns empty.
void PrivateKeyring::freeze() {
  if (daemon_) daemon_->signal(SIGSTOP);
}

void PrivateKeyring::thaw() {
  if (daemon_) daemon_->signal(SIGCONT);
}

// The reply alone is not enough, so the property is read back; an empty answer counts as failure.
// unlock() works the same way.
bool PrivateKeyring::lock() { return client_->lock() && client_->locked() == true; }

bool PrivateKeyring::unlock() { return client_->unlock(password_) && client_->locked() == false; }

std::optional<bool> PrivateKeyring::locked() { return client_->locked(); }

void PrivateKeyring::storeCredentials(const std::string& email, const std::string& password) {
  auto environment = clientEnvironment();
  environment["SERVICES"] = servicesScript().string();
  environment["E"] = email;
  environment["P"] = password;  // through the environment, not a command line
  // The shell expands the values inside double quotes, so spaces or quote characters in them are
  // not parsed again. If sourcing the script fails, && skips the function and the exit code is not
  // zero.
  const auto stored = runProcess(
      {"/bin/bash", "-c", "source \"$SERVICES\" && hw_keychain_store_credentials \"$E\" \"$P\""},
      environment);
  if (stored.exitCode != 0)
    throw std::runtime_error("cannot store the credentials: " + stored.output);
}

// ---- PrivateEmulator

PrivateEmulator::PrivateEmulator(const std::filesystem::path& dir, std::string project)
    : dir_(dir), project_(std::move(project)) {
  std::filesystem::create_directories(dir_ / "home");
  const int authPort = freeLoopbackPort();
  const int hubPort = freeLoopbackPort();
  const int loggingPort = freeLoopbackPort();
  host_ = "127.0.0.1:" + std::to_string(authPort);
  // Loopback only, no UI: without that and CI=true the tool reaches out to the internet.
  std::ofstream(dir_ / "firebase.json")
      << "{\"emulators\": {\"auth\": {\"host\": \"127.0.0.1\", \"port\": " << authPort
      << "}, \"hub\": {\"host\": \"127.0.0.1\", \"port\": " << hubPort
      << "}, \"logging\": {\"host\": \"127.0.0.1\", \"port\": " << loggingPort
      << "}, \"ui\": {\"enabled\": false}, \"singleProjectMode\": true}}\n";
}

PrivateEmulator::~PrivateEmulator() { stop(); }

void PrivateEmulator::start() {
  process_.reset();
  // Its hub locator file goes to the temporary directory: a fresh one for each start.
  std::filesystem::remove_all(dir_ / "tmp");
  std::filesystem::create_directories(dir_ / "tmp");
  ChildProcess::Options options;
  options.argv = {firebaseTool().string(),
                  "emulators:start",
                  "--only",
                  "auth",
                  "--project",
                  project_,
                  "--config",
                  (dir_ / "firebase.json").string()};
  options.environment = {
      {"HOME", (dir_ / "home").string()},  {"XDG_CONFIG_HOME", (dir_ / "home/.config").string()},
      {"TMPDIR", (dir_ / "tmp").string()}, {"CI", "true"},
      {"NO_UPDATE_NOTIFIER", "1"},         {"FIREBASE_CLI_EXPERIMENTS", ""}};
  options.workingDirectory = dir_;
  options.log = dir_ / "emulator.log";
  process_ = std::make_unique<ChildProcess>(std::move(options));
  // A process that has ended is never ready, whatever answers on the port. With -f curl also fails
  // on HTTP errors. The wait below ends early if the process dies, and the second ready() then
  // tells that apart from success.
  const auto ready = [&] {
    if (!process_->running()) return false;
    const auto answer =
        runProcess({"/usr/bin/curl", "-sf", "--max-time", "2", "http://" + host_ + "/"});
    return answer.exitCode == 0 && answer.output.find("\"ready\"") != std::string::npos;
  };
  // Usually a few seconds; much longer on a loaded machine.
  if (!waitFor([&] { return ready() || !process_->running(); }, 180s) || !ready())
    throw std::runtime_error("the private emulator did not start: " + tail(dir_ / "emulator.log"));
}

void PrivateEmulator::stop() {
  if (!process_) return;
  // SIGINT is what Ctrl+C sends. Clearing the pointer afterwards lets the destructor call stop()
  // again without effect.
  process_->stop(SIGINT, 15s);
  process_.reset();
}

void seedEmulatorUser(const std::string& host, const std::string& project, const std::string& uid,
                      const std::string& email, const std::string& password) {
  // The values travel as environment variables, as in storeCredentials(), which keeps the password
  // off the command line.
  const auto seeded =
      runProcess({"/bin/bash", "-c",
                  "source \"$SERVICES\" && hw_emulator_seed_user \"$SEED_UID\" \"$SEED_EMAIL\" "
                  "\"$SEED_PASSWORD\""},
                 {{"SERVICES", servicesScript().string()},
                  {"FIREBASE_AUTH_EMULATOR_HOST", host},
                  {"HW_EMULATOR_PROJECT", project},
                  {"SEED_UID", uid},
                  {"SEED_EMAIL", email},
                  {"SEED_PASSWORD", password}});
  if (seeded.exitCode != 0) throw std::runtime_error("cannot seed the user: " + seeded.output);
}

}  // namespace hw::test
