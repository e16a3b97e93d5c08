#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/process.h"

namespace hw::test {

// The tools a private service needs are installed: an empty text, or what is missing.
std::string missingKeyringTools();
std::string missingEmulatorTools();

// A D-Bus session bus of its own, without service activation: a service that is stopped
// stays stopped until the test starts it again.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& dir);
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

// GNOME Keyring's secrets component on a private bus, with a login collection that a
// password of its own unlocks. Its data lives under `dir`, so a restart finds the items
// stored before.
class PrivateKeyring {
 public:
  PrivateKeyring(const std::filesystem::path& dir, const PrivateBus& bus);
  ~PrivateKeyring();

  // Starts the daemon with the login collection unlocked and waits until it serves.
  void start();
  // Ends the daemon (SIGTERM).
  void stop();
  // Freezes the daemon (SIGSTOP): it keeps its bus name but answers nothing, and thaws it.
  void freeze();
  void thaw();

  // Locks or unlocks the login collection over the Secret Service interfaces, without a
  // prompt; false when the daemon refused.
  bool lock();
  bool unlock();
  std::optional<bool> locked();  // nothing when the daemon does not answer

  // The environment a client of this keyring needs.
  EnvironmentChanges clientEnvironment() const;
  // Stores the app's shared e-mail credentials, as the app would.
  void storeCredentials(const std::string& email, const std::string& password);

 private:
  class Bus;
  std::filesystem::path dir_;
  const PrivateBus& bus_;
  std::string password_;
  std::unique_ptr<Bus> client_;
  std::unique_ptr<ChildProcess> daemon_;
};

// The authentication emulator on loopback ports of its own that stay the same across a
// stop and a start, so that clients configured with its address find it again.
class PrivateEmulator {
 public:
  PrivateEmulator(const std::filesystem::path& dir, std::string project);
  ~PrivateEmulator();

  void start();  // waits until it is ready
  void stop();

  const std::string& host() const { return host_; }  // 127.0.0.1:port
  const std::string& project() const { return project_; }

 private:
  std::filesystem::path dir_;
  std::string project_;
  std::string host_;
  std::unique_ptr<ChildProcess> process_;
};

// Adds (or replaces) an e-mail user in the emulator at `host`.
void seedEmulatorUser(const std::string& host, const std::string& project, const std::string& uid,
                      const std::string& email, const std::string& password);

}  // namespace hw::test
