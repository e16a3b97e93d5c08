/*
 * Lets a GLib main loop run the tasks of a main queue and the ticks of a reload scheduler, each
 * through a custom GSource. The loop calls prepare before it sleeps, check after it wakes, and
 * dispatch once either has reported the source ready. Each GSource holds a bare pointer to its
 * queue or scheduler, which must therefore outlive the wrapper object that attached it.
 */
#include "desktop/glib_sources.h"

#include <limits>
#include <memory>

namespace hw::desktop {

namespace {
// GLib allocates this whole struct but hands back a GSource pointer: `base` must stay first for
// the casts to hold.
struct QueueGSource {
  GSource base;
  env::MainQueue* queue;
};

// Waiting tasks make the source ready at once; otherwise -1 puts no limit on the sleep, and the
// wake hook ends it.
gboolean queuePrepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<QueueGSource*>(source)->queue->pending() > 0;
}

gboolean queueCheck(GSource* source) {
  return reinterpret_cast<QueueGSource*>(source)->queue->pending() > 0;
}

gboolean queueDispatch(GSource* source, GSourceFunc, gpointer) {
  env::MainQueue& queue = *reinterpret_cast<QueueGSource*>(source)->queue;
  // Only what is waiting now: tasks that post tasks must not starve drawing and input.
  for (size_t n = queue.pending(); n > 0 && queue.runOne(); --n) {
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs queueFuncs = {queuePrepare, queueCheck, queueDispatch, nullptr, nullptr, nullptr};

struct SchedulerGSource {
  GSource base;
  hosting::ReloadScheduler* scheduler;
};

gint waitOf(const hosting::ReloadScheduler& scheduler) {
  const auto wait = scheduler.untilNextTick().count();
  // GLib takes the timeout as a gint: a longer wait is cut to the largest one, and the loop asks
  // again when it wakes.
  return wait > std::numeric_limits<gint>::max() ? std::numeric_limits<gint>::max()
                                                 : static_cast<gint>(wait);
}

gboolean schedulerPrepare(GSource* source, gint* timeout) {
  *timeout = waitOf(*reinterpret_cast<SchedulerGSource*>(source)->scheduler);
  return *timeout == 0;
}

gboolean schedulerCheck(GSource* source) {
  return waitOf(*reinterpret_cast<SchedulerGSource*>(source)->scheduler) == 0;
}

gboolean schedulerDispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<SchedulerGSource*>(source)->scheduler->tick();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs schedulerFuncs = {schedulerPrepare, schedulerCheck, schedulerDispatch,
                               nullptr,          nullptr,        nullptr};
}  // namespace

MainQueueSource::MainQueueSource(env::MainQueue& queue, GMainContext* context) : queue_(queue) {
  // Either branch takes one reference to the context, which `held` gives back.
  if (!context)
    context = g_main_context_ref_thread_default();
  else
    g_main_context_ref(context);
  // The hook may still run on a posting thread after this object is gone: it holds its own
  // reference to the context.
  std::shared_ptr<GMainContext> held(context, g_main_context_unref);
  source_ = g_source_new(&queueFuncs, sizeof(QueueGSource));
  reinterpret_cast<QueueGSource*>(source_)->queue = &queue_;
  g_source_set_name(source_, "heartwell main queue");
  g_source_attach(source_, context);
  queue_.setWakeHook([held] { g_main_context_wakeup(held.get()); });
  // Tasks posted before the hook was set are seen at the loop's next iteration.
}

MainQueueSource::~MainQueueSource() {
  // Unhooked first, so that later posts no longer wake the context for this source.
  queue_.setWakeHook(nullptr);
  g_source_destroy(source_);
  g_source_unref(source_);
}

SchedulerSource::SchedulerSource(hosting::ReloadScheduler& scheduler, GMainContext* context) {
  source_ = g_source_new(&schedulerFuncs, sizeof(SchedulerGSource));
  reinterpret_cast<SchedulerGSource*>(source_)->scheduler = &scheduler;
  g_source_set_name(source_, "heartwell reload scheduler");
  if (context) {
    g_source_attach(source_, context);
  } else {
    GMainContext* own = g_main_context_ref_thread_default();
    g_source_attach(source_, own);
    g_main_context_unref(own);
  }
}

SchedulerSource::~SchedulerSource() {
  // Destroying detaches the source from its context, so no further tick starts from it; the unref
  // then drops the reference g_source_new gave.
  g_source_destroy(source_);
  g_source_unref(source_);
}

}  // namespace hw::desktop
