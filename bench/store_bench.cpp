// First access to a ten-year store (read, parse, both photo-count tables) and day lookups on
// a warm combined cache.
//
//   store [--write-store=DIR] [benchmark flags]
//
// The store is generated into a temporary group container. With --write-store the program
// only writes it into DIR; HEARTWELL_BENCH_CONTAINER=DIR then runs the benchmarks on that
// container (bench/compare_plistlib.sh times Python on the same file).

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env/paths.h"
#include "env/posix_files.h"
#include "plist/plist_reader.h"
#include "plist/suite_store.h"
#include "selection/combined_entry_cache.h"

namespace {

using namespace hw;

constexpr const char* kUid = "bench-user-0000000000000001";
constexpr int kDays = 3650;

// Days from 2015-01-01 on the proleptic Gregorian calendar.
store::CalendarDay dayAt(int index) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 2015, month = 1, day = 1;
  for (int i = 0; i < index; ++i) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  return {{year, month}, day};
}

// 3,650 days with photo counts and about 12,000 entry dictionaries, as the app writes them.
std::string tenYearStore() {
  plist_t root = plist_new_dict();
  plist_t counts = plist_new_dict();
  plist_t months = plist_new_array();
  std::string lastMonth;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  int dictionaries = 0;
  for (int i = 0; i < kDays; ++i) {
    const store::CalendarDay day = dayAt(i);
    const std::string dayKey = day.debugDescription();
    const std::string monthKey = day.monthRep.debugDescription();
    if (monthKey != lastMonth) {
      plist_array_append_item(months, plist_new_string(monthKey.c_str()));
      lastMonth = monthKey;
    }
    plist_t entries = plist_new_array();
    const int count = (i % 3 == 0) ? 4 : 3;  // 3.33 entries a day on average
    int photos = 0;
    for (int e = 0; e < count; ++e, ++dictionaries) {
      const std::string uid =
          "entry-" + std::to_string(i) + "-" + std::to_string(e) + "-" + std::to_string(next());
      plist_t entry = plist_new_dict();
      if (i % 10 == 9) {  // now and then a day only the calendar database knows
        plist_dict_set_item(entry, "uid", plist_new_string(uid.c_str()));
        plist_dict_set_item(entry, "timespan", plist_new_uint(1420070400ull + 86400ull * i));
        plist_dict_set_item(
            entry, "url",
            plist_new_string(("https://photos.example.invalid/" + uid + ".jpg").c_str()));
        ++photos;
      } else {
        plist_dict_set_item(entry, "day", plist_new_string(dayKey.c_str()));
        plist_dict_set_item(entry, "uid", plist_new_string(uid.c_str()));
        plist_dict_set_item(entry, "texts", plist_new_uint(next() % 5));
        plist_t urls = plist_new_array();
        const int n = static_cast<int>(next() % 3);
        for (int u = 0; u < n; ++u, ++photos)
          plist_array_append_item(urls, plist_new_string(("https://photos.example.invalid/" + uid +
                                                          "/" + std::to_string(u) + ".jpg")
                                                             .c_str()));
        plist_dict_set_item(entry, "urls", urls);
      }
      plist_array_append_item(entries, entry);
    }
    plist_dict_set_item(root, (std::string(kUid) + "." + dayKey).c_str(), entries);
    plist_dict_set_item(counts, dayKey.c_str(), plist_new_uint(photos));
  }
  plist_dict_set_item(root, (std::string(kUid) + ".numberOfImagesByDay").c_str(), counts);
  plist_dict_set_item(root, (std::string(kUid) + ".monthsWithExistingData").c_str(),
                      plist_copy(months));
  plist_dict_set_item(root, (std::string(kUid) + ".loadedMonths").c_str(), months);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  (void)dictionaries;
  return out;
}

env::Paths writeStore(const std::filesystem::path& container) {
  env::Paths paths;
  paths.groupContainer = container;
  const auto file = paths.suiteFile(env::kAppGroup);
  std::filesystem::create_directories(file.parent_path());
  const std::string bytes = tenYearStore();
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return paths;
}

// The container named by HEARTWELL_BENCH_CONTAINER, else a generated one.
const env::Paths& benchPaths() {
  static const env::Paths paths = [] {
    if (const char* given = std::getenv("HEARTWELL_BENCH_CONTAINER"); given && *given) {
      env::Paths p;
      p.groupContainer = given;
      return p;
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("heartwell-bench-store-" + std::to_string(::getpid()));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("heartwell-bench-store-" + std::to_string(::getpid())),
                                  ignored);
    });
    return writeStore(dir);
  }();
  return paths;
}

// A fresh process's first use: read and parse the file, build the combined cache and both
// photo-count tables.
void BM_FirstAccess(benchmark::State& state) {
  const env::Paths& paths = benchPaths();
  env::PosixFiles files;
  size_t days = 0;
  for (auto _ : state) {
    auto suites = std::make_unique<plist::FileSuiteStore>(paths, files);
    store::AppGroupData data(*suites);
    auto entries = std::make_unique<store::SharedEntriesCacheSlot>(data);
    auto slots = std::make_unique<selection::CombinedEntryCacheSlots>(data, *entries);
    auto cache = slots->cache(kUid);
    days = cache->calendar->numberOfImagesByDay().size() +
           cache->entries->numberOfImagesByDay().size();
    benchmark::DoNotOptimize(days);
    // A process keeps what it read; tearing it down is not part of the first access.
    state.PauseTiming();
    cache.reset();
    slots.reset();
    entries.reset();
    suites.reset();
    state.ResumeTiming();
  }
  state.counters["days"] = static_cast<double>(days / 2);
  state.counters["fileBytes"] =
      static_cast<double>(std::filesystem::file_size(paths.suiteFile(env::kAppGroup)));
}
BENCHMARK(BM_FirstAccess)->Unit(benchmark::kMillisecond);

// Parsing alone (libplist and the conversion into immutable values), for comparison.
void BM_ParseOnly(benchmark::State& state) {
  std::ifstream in(benchPaths().suiteFile(env::kAppGroup), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    std::optional<env::Result<plist::PlistValue>> value(plist::parsePlist(bytes));
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    value.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

// A day's references on a warm cache: the unchanged file is not parsed again.
void BM_WarmReferences(benchmark::State& state) {
  env::PosixFiles files;
  plist::FileSuiteStore suites(benchPaths(), files);
  store::AppGroupData data(suites);
  store::SharedEntriesCacheSlot entries(data);
  selection::CombinedEntryCacheSlots slots(data, entries);
  const auto cache = slots.cache(kUid);
  cache->calendar->numberOfImagesByDay();
  cache->entries->numberOfImagesByDay();
  const uint64_t parsesBefore = suites.parseCount();
  std::vector<store::CalendarDay> days;
  for (int i = 0; i < kDays; i += 37) days.push_back(dayAt(i));
  size_t i = 0;
  for (auto _ : state) {
    auto refs = cache->references(days[i++ % days.size()]);
    benchmark::DoNotOptimize(refs);
  }
  state.counters["reparses"] = static_cast<double>(suites.parseCount() - parsesBefore);
}
BENCHMARK(BM_WarmReferences)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view flag = "--write-store=";
    if (std::string_view(argv[i]).starts_with(flag)) {
      const env::Paths paths = writeStore(std::string(argv[i] + flag.size()));
      std::cout << paths.suiteFile(env::kAppGroup).string() << "\n";
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
