#pragma once

#include "env/paths.h"

namespace hw::platform {

class Clock;
class Calendar;
class Console;
class Random;
class Executor;
class SuiteStore;     // read-only property-list suites (the app group's store)
class DefaultsStore;  // the running bundle's standard defaults
class Keychain;       // Secret Service items
class HttpClient;     // downloads
class AuthService;    // the hosted authentication service's client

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

  SuiteStore* suites = nullptr;

  DefaultsStore* defaults = nullptr;

  Keychain* keychain = nullptr;

  HttpClient* http = nullptr;

  AuthService* auth = nullptr;

  Paths paths;

  // The process-wide production wiring, made on first use and kept for the process. Its
  // facets start no thread and touch nothing outside the process until they are used.
  static Env& production();
};

}  // namespace hw::platform
