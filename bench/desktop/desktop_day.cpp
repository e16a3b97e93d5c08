// A day of the desktop widget in one process, in a few seconds: a clock the bench moves on
// by 30 minutes at a time makes the widget reload 48 times, each reload drawing a memory
// whose photo comes from a loopback server (downloaded once, then from the byte cache, and
// fitted to cover the window's pixels every time). Needs a display (the bench script runs
// it under Xvfb).
//
// usage: desktop_day PHOTO_URL... [--reloads N] [--family F]
// Prints one JSON object: the resident set after the first memory, after the warm-up
// (a quarter of the reloads) and at the end, the peak, the growth after the warm-up, and
// at the end the process's own (anonymous) pages apart from those of its files.

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/desktop_widget.h"
#include "desktop/window_system.h"
#include "env/clock.h"
#include "env/console.h"
#include "env/icu_calendar.h"
#include "env/posix_files.h"
#include "env/random.h"
#include "images/image_cache.h"
#include "images/image_loader.h"
#include "net/curl_http_client.h"
#include "widget/resource_bundle.h"
#include "widget/widget_family.h"

namespace {

using namespace std::chrono_literals;

class SteppingClock final : public hw::env::Clock {
 public:
  hw::env::Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::minutes by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

 private:
  mutable std::mutex mutex_;
  hw::env::Instant now_ = std::chrono::system_clock::now();
};

class QuietConsole final : public hw::env::Console {
 public:
  void writeLine(std::string_view) override {}
};

// Today's items: one per photo, in order; the provider picks one at random.
class PhotoItems final : public hw::ThisDayItemsSource {
 public:
  explicit PhotoItems(std::vector<std::string> urls) : urls_(std::move(urls)) {}
  void loadItems(std::function<void(hw::ItemsResult)> completion) override {
    std::vector<hw::ThisDayItem> items;
    for (size_t i = 0; i < urls_.size(); ++i) {
      hw::ThisDayItem item;
      item.date = std::chrono::system_clock::now() - std::chrono::hours(24 * 365 * (i + 1));
      item.dayKey = "day_7.3_2021";
      item.dayTitle = "Mar 7, 2021";
      item.entryUid = "entry-" + std::to_string(i);
      item.imageUrl = urls_[i];
      items.push_back(std::move(item));
    }
    completion(hw::ItemsResult::success(std::move(items)));
  }

 private:
  std::vector<std::string> urls_;
};

long statusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, length, field) == 0) return std::stol(line.substr(length + 1));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> urls;
  int reloads = 48;
  hw::WidgetFamily family = hw::WidgetFamily::systemMedium;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--reloads" && i + 1 < argc) {
      reloads = std::stoi(argv[++i]);
    } else if (argument == "--family" && i + 1 < argc) {
      family = hw::widget::familyNamed(argv[++i]).value_or(family);
    } else {
      urls.push_back(argument);
    }
  }
  if (urls.empty() || reloads < 4) {
    std::cerr << "usage: desktop_day PHOTO_URL... [--reloads N>=4] [--family F]\n";
    return 2;
  }

  hw::desktop::drawWithoutOpenGl();  // as heartwell-desktop does
  GtkApplication* application =
      gtk_application_new("com.lanternfold.vela.HeartwellDesktopBench", G_APPLICATION_NON_UNIQUE);
  if (!g_application_register(G_APPLICATION(application), nullptr, nullptr) ||
      !gdk_display_get_default()) {
    std::cerr << "desktop_day: no display\n";
    return 1;
  }

  SteppingClock clock;
  QuietConsole console;
  hw::env::IcuCalendar calendar;
  hw::env::SystemRandom random;
  hw::env::QueueExecutor executor(4);
  const auto http = hw::net::makeCurlHttpClient({});
  hw::env::PosixFiles files;  // the widget reads its settings file through it
  hw::env::Env env;
  env.clock = &clock;
  env.calendar = &calendar;
  env.console = &console;
  env.random = &random;
  env.executor = &executor;
  env.http = http.get();
  env.files = &files;
  PhotoItems items(urls);
  hw::images::ImageCache photoBytes;
  hw::images::ImageLoader photos(env, photoBytes);

  const auto work = std::filesystem::temp_directory_path() /
                    ("heartwell-desktop-day-" + std::to_string(::getpid()));
  hw::desktop::DesktopWidgetOptions options;
  options.family = family;
  options.settingsFile = work / "desktop.ini";
  options.autostartDirectory = work / "autostart";
  options.program = "heartwell-desktop";
  options.schedule.lookInterval = 5ms;
  auto widget = std::make_unique<hw::desktop::DesktopWidget>(
      application, env, executor.mainQueue(), items, photos,
      hw::widget::ResourceBundle::of<hw::widget::ResourceBundleClass>().strings(), options);
  widget->start();

  // Runs the loop until `answers` reloads have been answered and drawn.
  auto runUntil = [&](int answers) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (widget->scheduler().answers() < answers) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(nullptr, TRUE);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return true;
  };

  if (!runUntil(1)) {
    std::cerr << "desktop_day: no first answer\n";
    return 1;
  }
  const long first = statusKib("VmRSS:");
  long warm = first;
  const int warmUp = reloads / 4;
  for (int reload = 1; reload <= reloads; ++reload) {
    clock.advance(30min);
    if (!runUntil(reload + 1)) {
      std::cerr << "desktop_day: reload " << reload << " did not answer\n";
      return 1;
    }
    if (reload == warmUp) warm = statusKib("VmRSS:");
  }
  const long end = statusKib("VmRSS:");
  const long peak = statusKib("VmHWM:");
  // What the resident set is made of at the end: the process's own memory, and the pages
  // of its files (shared libraries, fonts), which other processes may share.
  const long anonymous = statusKib("RssAnon:");
  const long filePages = statusKib("RssFile:") + statusKib("RssShmem:");
  const bool photo = widget->entry().image.has_value();
  std::printf(
      "{\"reloads\": %d, \"family\": \"%s\", \"photoShown\": %s, \"rssFirstKib\": %ld, "
      "\"rssWarmKib\": %ld, \"rssEndKib\": %ld, \"peakKib\": %ld, \"growthKib\": %ld, "
      "\"rssAnonEndKib\": %ld, \"rssFilesEndKib\": %ld}\n",
      reloads, std::string(hw::widget::shortName(family)).c_str(), photo ? "true" : "false", first,
      warm, end, peak, end - warm, anonymous, filePages);
  widget.reset();
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  g_object_unref(application);
  return photo ? 0 : 1;
}
