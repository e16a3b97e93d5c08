/*
 * Keeps one process-wide pointer to the caller's queue without owning it; a later useMainQueue
 * replaces it, and mainQueue aborts while none is set.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/production.h"

namespace hw::app {

namespace {
std::atomic<env::MainQueue*> handedIn{nullptr};
}  // namespace

void useMainQueue(env::MainQueue& queue) { handedIn.store(&queue); }

env::MainQueue& mainQueue() {
  env::MainQueue* queue = handedIn.load();
  if (!queue) {
    std::fputs("heartwell: the production wiring was used before main handed it a main queue\n",
               stderr);
    std::abort();
  }
  return *queue;
}

}  // namespace hw::app
