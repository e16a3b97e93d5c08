// heartwell-widget inspect --uid UID [--day DAYKEY]: what the app group's store holds for a
// user, read exactly as the widget reads it, as one JSON object on standard output. A store
// that the readers refuse reads as an empty one, as it does for the widget; inspect also
// says why on standard error and ends with exit status 1.

#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "env/console.h"
#include "env/env.h"
#include "host/commands.h"
#include "plist/suite_store.h"
#include "selection/combined_entry_cache.h"
#include "store/app_group_data.h"
#include "store/calendar_keys.h"

namespace hw::host {

namespace {

using Json = nlohmann::ordered_json;

struct InspectOptions {
  std::string uid;
  std::string day;
};

// The days of both photo-count tables, newest first.
std::vector<store::CalendarDay> daysWithImages(const selection::CombinedEntryCache& cache) {
  std::vector<store::CalendarDay> days;
  for (const auto& [day, count] : cache.calendar->numberOfImagesByDay()) days.push_back(day);
  for (const auto& [day, count] : cache.entries->numberOfImagesByDay())
    if (!cache.calendar->numberOfImagesByDay().count(day)) days.push_back(day);
  std::sort(days.begin(), days.end(), [](const store::CalendarDay& a, const store::CalendarDay& b) {
    return std::tie(b.monthRep.year, b.monthRep.month, b.day) <
           std::tie(a.monthRep.year, a.monthRep.month, a.day);
  });
  return days;
}

Json referencesJson(const std::optional<std::vector<store::EntryCachedReference>>& references) {
  if (!references) return nullptr;
  Json list = Json::array();
  for (const store::EntryCachedReference& reference : *references) {
    list.push_back({{"day", reference.day.debugDescription()},
                    {"uid", reference.uid},
                    {"textEntriesCount", reference.textEntriesCount},
                    {"imageUrls", reference.imageUrls}});
  }
  return list;
}

// Why the app group's store was refused, or ok when it was read (or is not there).
env::Status storeRefusal(const env::Env& env) {
  if (!env.suites) return {};
  return env.suites->readSuite(store::kAppGroupSuite).status();
}

// A reason as one line of at most `limit` bytes, whatever it holds.
std::string oneLine(std::string_view text, size_t limit = 160) {
  std::string line;
  for (char c : text.substr(0, limit)) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  if (text.size() > limit) line += "...";
  return line;
}

// Prints the answer; false when the store was refused (and read as empty).
bool runInspect(HostSession& session, const InspectOptions& options) {
  const env::Status refused = storeRefusal(session.env());
  const auto cache = selection::CombinedEntryCache::cache(options.uid);
  Json out;
  out["uid"] = options.uid;
  Json days = Json::array();
  for (const store::CalendarDay& day : daysWithImages(*cache))
    days.push_back(day.debugDescription());
  out["daysWithImages"] = std::move(days);
  if (!options.day.empty())
    out["references"] = referencesJson(cache->references(*store::parseDayKey(options.day)));
  // Texts from the store may hold anything; invalid UTF-8 is replaced rather than refused.
  session.env().console->writeLine(out.dump(2, ' ', false, Json::error_handler_t::replace));
  if (refused.ok()) return true;
  std::cerr << "heartwell-widget: the app group's store was refused and reads as empty: "
            << oneLine(refused.message()) << "\n";
  return false;
}

}  // namespace

void registerInspectCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<InspectOptions>();
  CLI::App* command = app.add_subcommand(
      "inspect",
      "Print what the app group's store holds for a user (the days with photos and, "
      "with --day, that day's entries) as JSON");
  command->footer(
      "Exit status:\n"
      "  0  the store was read (a store that is not there is an empty one)\n"
      "  1  the store was refused (a file that cannot be read or is over the size limit, no\n"
      "     property list the reader takes, a root that is no dictionary); the answer is\n"
      "     that of an empty store, as the widget reads it, and one line on standard error\n"
      "     says why\n"
      "  2  a usage error\n");
  command->add_option("--uid", options->uid, "The user's identifier, the prefix of their keys")
      ->required()
      ->check(CLI::Validator(
          [](std::string& uid) { return uid.empty() ? std::string("the user id is empty") : ""; },
          "UID"));
  command
      ->add_option("--day", options->day,
                   "A day key such as day_7.3_2021: also print that day's entry references")
      ->check(CLI::Validator(
          [](std::string& key) {
            return store::parseDayKey(key)
                       ? std::string()
                       : "not a day key such as day_7.3_2021 (day_<day>.<month>_"
                         "<year>, no leading zeros): \"" +
                             key + "\"";
          },
          "DAYKEY"));
  command->callback(
      [options, &context] { context.exitCode = runInspect(context.session, *options) ? 0 : 1; });
}

}  // namespace hw::host
