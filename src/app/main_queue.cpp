#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/production.h"

namespace hw::app {

namespace {
std::atomic<platform::MainQueue*> handedIn{nullptr};
}  // namespace

void useMainQueue(platform::MainQueue& queue) { handedIn.store(&queue); }

platform::MainQueue& mainQueue() {
  platform::MainQueue* queue = handedIn.load();
  if (!queue) {
    std::fputs("heartwell: the production wiring was used before main handed it a main queue\n",
               stderr);
    std::abort();
  }
  return *queue;
}

}  // namespace hw::app
