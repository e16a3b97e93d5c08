#pragma once

#include <glib.h>

#include "env/executor.h"
#include "hosting/reload_scheduler.h"

namespace hw::desktop {

// Drains a main queue from a GLib main loop: the source wakes the loop's context whenever a
// task is posted (from any thread), and runs the tasks that are waiting on the context's
// thread. An idle loop sleeps; nothing polls. Attach it on the thread that runs the loop.
class MainQueueSource {
 public:
  explicit MainQueueSource(env::MainQueue& queue, GMainContext* context = nullptr);
  ~MainQueueSource();
  MainQueueSource(const MainQueueSource&) = delete;
  MainQueueSource& operator=(const MainQueueSource&) = delete;

 private:
  env::MainQueue& queue_;
  GSource* source_ = nullptr;
};

// Ticks a reload scheduler from a GLib main loop: before each wait the loop asks the
// scheduler how long it may sleep, so reload dates, time-outs and reload requests are met
// without a timer of their own.
class SchedulerSource {
 public:
  explicit SchedulerSource(hosting::ReloadScheduler& scheduler, GMainContext* context = nullptr);
  ~SchedulerSource();
  SchedulerSource(const SchedulerSource&) = delete;
  SchedulerSource& operator=(const SchedulerSource&) = delete;

 private:
  GSource* source_ = nullptr;
};

}  // namespace hw::desktop
