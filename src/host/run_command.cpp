// heartwell-widget run [--out-dir DIR] [--family F] [--scale N]: the long-running host.

#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>

#include "host/request_command.h"
#include "host/run_loop.h"
#include "host/signal_watcher.h"
#include "widget/heartwell_widget.h"
#include "widget/view/string_table.h"

namespace hw::host {

namespace {
struct RunCommandOptions {
  std::string outDir = ".";
  std::string family = "all";
  double scale = 2;
  bool noContainerBackgrounds = false;
};

// Builds the drawing, connects signals to a RunLoop in this stack frame and blocks until that loop
// stops.
int runHost(CommandContext& context, const RunCommandOptions& options) {
  // The loop is told about signals by a watcher that must exist before any other thread.
  std::mutex loopMutex;  // guards `loop`, so a signal never reaches a loop that is gone
  RunLoop* loop = nullptr;
  // Remembers a SIGINT or SIGTERM that arrives while `loop` is still null. A SIGHUP in that window
  // is dropped, as the first timeline request is still to come.
  bool stopEarly = false;
  // Declared after the mutex, the pointer and the flag that its callback captures, so it is
  // destroyed before them and its thread is joined while they still exist.
  SignalWatcher signals([&](int signal) {
    std::lock_guard lock(loopMutex);
    if (signal == SIGHUP) {
      if (loop) loop->reloadNow();
      return;
    }
    stopEarly = true;
    if (loop) loop->stop();
  });
  view::GettextStringTable::adoptUserLocale();

  Drawing drawing;
  drawing.configuration = context.bundle.body().front().body();
  std::string error;
  auto plan = planDirectory(drawing.configuration, options.family, options.outDir, error);
  if (!plan) {
    std::cerr << "heartwell-widget: " << error << "\n";
    return 2;
  }
  drawing.plan = std::move(*plan);
  drawing.scale = options.scale;
  drawing.host.containerBackgrounds = !options.noContainerBackgrounds;
  RunOptions runOptions;
  // The request names one family, the first planned; each answer is then drawn for every file in
  // the plan.
  runOptions.context.family = drawing.plan.files.front().first;
  RunLoop host(context.session, runOptions, drawEachAnswer(context.session, std::move(drawing)));
  {
    // Checking the flag and publishing the pointer under one lock leaves no gap: a stop signal
    // either has set `stopEarly` already or finds `loop` and stops it.
    std::lock_guard lock(loopMutex);
    if (stopEarly) return 0;
    loop = &host;
  }
  const int status = host.run();
  // Clears the pointer before `host` is destroyed. The lock itself is released before the
  // watcher's destructor joins its thread, which may be waiting for this mutex in the callback.
  std::lock_guard lock(loopMutex);
  loop = nullptr;
  return status;
}
}  // namespace

void registerRunCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<RunCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "run",
      "Keep the widget drawn: ask for a timeline, draw it, sleep until its reload date (or a "
      "SIGHUP) and repeat; SIGINT or SIGTERM ends it");
  command->add_option("--out-dir", options->outDir,
                      "The directory that receives <family>.png (default: the current one)");
  command->add_option("--family", options->family, "small, medium, large or all (default)")
      ->check(familyValidator());
  command->add_option("--scale", options->scale, "Pixels per point (default 2)")
      ->check(scaleValidator());
  command->add_flag("--no-container-backgrounds", options->noContainerBackgrounds,
                    "Draw as a host without container backgrounds does (plain backgrounds)");
  command->callback([options, &context] { context.exitCode = runHost(context, *options); });
}

}  // namespace hw::host
