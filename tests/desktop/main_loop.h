#pragma once

#include <glib.h>

#include <functional>

namespace hw::test {

// Runs the thread's default main context until `done` holds, at most five seconds; says
// whether it held.
inline bool iterateUntil(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return done();
}

// Runs the thread's default main context for `microseconds`.
inline void iterateFor(gint64 microseconds) {
  const gint64 end = g_get_monotonic_time() + microseconds;
  while (g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
}

}  // namespace hw::test
