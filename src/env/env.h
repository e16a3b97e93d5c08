#pragma once

#include "env/paths.h"

namespace hw::plist {
class SuiteStore;     // read-only property-list suites (the app group's store)
class DefaultsStore;  // the running bundle's standard defaults
}  // namespace hw::plist

namespace hw::keychain {
class Keychain;  // Secret Service items
}  // namespace hw::keychain

namespace hw::net {
class HttpClient;  // downloads
}  // namespace hw::net

namespace hw::identity {
class AuthService;  // the hosted authentication service's client
}  // namespace hw::identity

namespace hw::env {

class Clock;
class Calendar;
class Console;
class Random;
class Executor;
class Files;  // reads, listings and atomic writes of files

// The one seam between the system and the operating system. Everything that reads the
// clock, the calendar, the console, randomness, files, the keychain, the network or the
// authentication service goes through the facet held here. `production()` (in app/, the
// production wiring) wires the real parts; tests fill in their own instances and doubles. Facets not needed by a piece of
// code may be left null in a test's Env.
struct Env {
  Clock* clock = nullptr;
  Calendar* calendar = nullptr;
  Console* console = nullptr;
  Random* random = nullptr;
  Executor* executor = nullptr;
  Files* files = nullptr;

  plist::SuiteStore* suites = nullptr;

  plist::DefaultsStore* defaults = nullptr;

  keychain::Keychain* keychain = nullptr;

  net::HttpClient* http = nullptr;

  identity::AuthService* auth = nullptr;

  Paths paths;

  // The process-wide production wiring, made on first use and kept for the process. Its
  // facets start no thread and touch nothing outside the process until they are used.
  static Env& production();
};

}  // namespace hw::env
