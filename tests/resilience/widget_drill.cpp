/*
 * Supplies the files, environment and processes that the service drills run against. The
 * constructor writes a service configuration and a store whose photo links point at its own
 * loopback server, so the server has to be running before the store is written. Both ways of
 * launching the widget binary take their environment from one function, and both have their output
 * reduced to answer lines by one parser.
 */
#include "resilience/widget_drill.h"

#include <cairo.h>
#include <plist/plist.h>

#include <fstream>

#include "store/plist_files.h"
#include "support/process.h"

namespace hw::test {

std::vector<nlohmann::json> answerLines(const std::string& output) {
  std::vector<nlohmann::json> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // Output can be read while the host is still writing, so a last line without its newline is
    // left for a later call; parsing half an object would throw.
    if (end == std::string::npos) break;  // a line still being written
    const std::string line = output.substr(start, end - start);
    // Only lines that begin with this exact text count, so log lines in the same output are passed
    // over.
    if (line.rfind("{\"kind\"", 0) == 0) lines.push_back(nlohmann::json::parse(line));
    start = end + 1;
  }
  return lines;
}

WidgetDrill::WidgetDrill(std::vector<User> users, const std::string& project)
    : server_([](const SeenRequest& request) {
        Reply reply;
        if (request.target == "/photos/red.png") {
          reply.headers = {{"Content-Type", "image/png"}};
          reply.body = solidPng(600, 400, 0.9, 0.1, 0.1);
        } else {
          reply.status = 404;
        }
        return reply;
      }) {
  std::ofstream(dir() / "service.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>API_KEY</key><string>drill-api-key</string><key>PROJECT_ID</key><string>"
      << project << "</string></dict></plist>\n";
  plist_t root = plist_new_dict();
  for (const User& user : users) {
    plist_dict_set_item(root, (user.uid + ".numberOfImagesByDay").c_str(),
                        pDict({{"day_7.3_2021", pInt(1)}}));
    plist_dict_set_item(
        root, (user.uid + ".day_7.3_2021").c_str(),
        pArray({pDict({{"day", pText("day_7.3_2021")},
                       {"uid", pText(user.entryUid)},
                       {"texts", pInt(1)},
                       {"urls", pArray({pText(server_.url("/photos/red.png"))})}})}));
  }
  writeSuite(dir() / "container", root, PlistForm::binary);
}

EnvironmentChanges WidgetDrill::environment(const EnvironmentChanges& services) const {
  // The drill's own settings are applied last and replace entries of the same name in the
  // services' changes.
  EnvironmentChanges changes = services;
  changes["HEARTWELL_GROUP_CONTAINER"] = (dir() / "container").string();
  changes["HEARTWELL_SERVICE_CONFIG"] = (dir() / "service.plist").string();
  changes["LANG"] = "C.UTF-8";
  changes["LANGUAGE"] = std::nullopt;
  changes["TZ"] = "UTC";
  return changes;
}

WidgetDrill::Answer WidgetDrill::timeline(const EnvironmentChanges& services) {
  // The counter rises before use, so runs write timeline-1.png, timeline-2.png and so on, and none
  // overwrites an earlier picture.
  const auto out = dir() / ("timeline-" + std::to_string(++timelines_) + ".png");
  const auto result = runProcess({HEARTWELL_WIDGET_BIN, "timeline", "--family", "small", "--scale",
                                  "1", "--out", out.string()},
                                 environment(services));
  return Answer{result.exitCode, answerLines(result.output), result.output, result.elapsed};
}

std::unique_ptr<ChildProcess> WidgetDrill::startHost(const EnvironmentChanges& services,
                                                     const std::string& name) {
  const auto out = dir() / name;
  ChildProcess::Options options;
  options.argv = {HEARTWELL_WIDGET_BIN, "run",       "--family", "small", "--scale", "1",
                  "--out-dir",          out.string()};
  options.environment = environment(services);
  options.log = dir() / (name + ".log");
  options.pipeOutput = true;
  return std::make_unique<ChildProcess>(std::move(options));
}

nlohmann::json waitForAnswer(ChildProcess& host, size_t count, std::chrono::milliseconds limit) {
  // The whole text is parsed again at each check, so count is a position since the host started,
  // not since the last call. It starts at 1: with 0 the index below would wrap around.
  const auto lines = answerLines(host.readOutputUntil(
      [count](const std::string& text) { return answerLines(text).size() >= count; }, limit));
  return lines.size() >= count ? lines[count - 1] : nlohmann::json();
}

}  // namespace hw::test
