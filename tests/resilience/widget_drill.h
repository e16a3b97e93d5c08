#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace hw::test {

// The answer lines ({"kind": ...}) of heartwell-widget's output.
std::vector<nlohmann::json> answerLines(const std::string& output);

// What the widget programs of a drill share: a loopback photo server, a group container
// whose store lists one day with one photo for each user, a service configuration, and the
// environment that points the programs at them and at the services of the drill.
class WidgetDrill {
 public:
  struct User {
    std::string uid, email, password, entryUid;
  };

  // One store entry per user, each with the server's photo.
  WidgetDrill(std::vector<User> users, const std::string& project);

  // The programs' environment: the drill's files plus `services` (bus, homes, emulator).
  EnvironmentChanges environment(const EnvironmentChanges& services) const;

  // One process-per-request answer: `heartwell-widget timeline` run to its end.
  struct Answer {
    int exitCode = -1;
    std::vector<nlohmann::json> lines;  // its answer lines: exactly one when all is well
    std::string output;
    std::chrono::milliseconds elapsed{0};
  };
  Answer timeline(const EnvironmentChanges& services);

  // The long-running host, drawing the small family into a directory of its own.
  std::unique_ptr<ChildProcess> startHost(const EnvironmentChanges& services,
                                          const std::string& name);

  const std::filesystem::path& dir() const { return dir_.path(); }
  size_t photoRequests() const { return server_.requestCount(); }

 private:
  TempDir dir_;
  LoopbackHttpServer server_;
  int timelines_ = 0;
};

// Waits for the `count`th answer line of a long-running host; null json when it did not
// come within `limit`.
nlohmann::json waitForAnswer(ChildProcess& host, size_t count, std::chrono::milliseconds limit);

}  // namespace hw::test
