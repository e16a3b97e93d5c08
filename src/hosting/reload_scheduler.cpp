/*
 * Steps a widget's timeline requests forward from the front end's loop. A tick checks for a clock
 * jump, gives up a request whose deadline has passed, and starts a new one when a date, a demand
 * or a jump calls for it. The answer comes back on the main queue and sets the next reload date.
 * Request deadlines run on the monotonic clock, reload dates on the wall clock. Ticks do nothing
 * until start has been called.
 */
#include "hosting/reload_scheduler.h"

#include <algorithm>

namespace hw::hosting {

namespace {
using std::chrono::milliseconds;

// Rounds up so that the wait does not end just short of the due time: 1.2 ms left gives 2 ms. With
// a limit of 30 s, 45 s left gives 30 s.
milliseconds clampWait(std::chrono::nanoseconds remaining, milliseconds most) {
  if (remaining <= std::chrono::nanoseconds::zero()) return milliseconds::zero();
  return std::min(std::chrono::ceil<milliseconds>(remaining), most);
}
}  // namespace

ReloadScheduler::ReloadScheduler(env::Clock& clock, env::MainQueue& mainQueue,
                                 const widget::Provider& provider, TimelineContext context,
                                 ReloadHandlers handlers, ReloadSchedulerOptions options)
    : clock_(clock),
      mainQueue_(mainQueue),
      provider_(provider),
      context_(context),
      handlers_(std::move(handlers)),
      options_(std::move(options)),
      self_(std::make_shared<ReloadScheduler*>(this)) {}

ReloadScheduler::~ReloadScheduler() = default;

std::chrono::steady_clock::time_point ReloadScheduler::monotonicNow() const {
  return options_.monotonic ? options_.monotonic() : std::chrono::steady_clock::now();
}

void ReloadScheduler::start() {
  if (started_) return;
  started_ = true;
  lastLook_ = {clock_.now(), monotonicNow()};
  request();
}

void ReloadScheduler::request() {
  // Cleared before the provider is asked, so a reloadNow during the request stays set and brings
  // another request afterwards.
  reloadRequested_ = false;
  // Set before getTimeline, which may answer within the call; answer would drop a timeline that
  // came while this was still false.
  inFlight_ = true;
  const unsigned generation = ++generation_;
  requestDeadline_ = monotonicNow() + options_.requestTimeout;
  std::weak_ptr<ReloadScheduler*> weak = self_;
  env::MainQueue* queue = &mainQueue_;
  provider_.getTimeline(context_, [weak, queue, generation](Timeline timeline) {
    // The answer is handled on the main queue: at once when it came there (a photo does), else
    // by a post.
    if (queue->isCurrent()) {
      if (auto self = weak.lock()) (*self)->answer(generation, std::move(timeline));
      return;
    }
    queue->post([weak, generation, timeline = std::move(timeline)]() mutable {
      if (auto self = weak.lock()) (*self)->answer(generation, std::move(timeline));
    });
  });
}

void ReloadScheduler::answer(unsigned generation, Timeline timeline) {
  // An answer to a request that was given up comes too late to be shown.
  if (!inFlight_ || generation != generation_) return;
  inFlight_ = false;
  ++answers_;
  if (timeline.policy.kind == TimelineReloadPolicy::Kind::after) {
    nextReload_ = timeline.policy.date;
  } else {
    nextReload_ = clock_.now() + options_.retryAfter;
  }
  if (handlers_.answered) handlers_.answered(timeline);
}

bool ReloadScheduler::clockJumped() {
  if (options_.clockJumpTolerance <= milliseconds::zero()) return false;
  const env::Instant wall = clock_.now();
  const auto monotonic = monotonicNow();
  bool jumped = false;
  if (lastLook_) {
    const auto wallMoved = wall - lastLook_->first;
    const auto monotonicMoved = monotonic - lastLook_->second;
    const auto apart =
        wallMoved - std::chrono::duration_cast<env::Instant::duration>(monotonicMoved);
    // Both directions count. With a tolerance of 5 s, a wall clock that moved 60 s while the
    // monotonic one moved 30 s is 30 s apart, a jump.
    jumped = apart > options_.clockJumpTolerance || -apart > options_.clockJumpTolerance;
  }
  lastLook_ = {wall, monotonic};
  return jumped;
}

void ReloadScheduler::tick() {
  if (!started_) return;
  // Looked at on every tick, even with a request in flight, so that the next comparison starts
  // from here.
  const bool jumped = clockJumped();
  if (inFlight_) {
    if (monotonicNow() < requestDeadline_) {
      if (jumped) reloadRequested_ = true;  // once the request in flight has answered
      return;
    }
    inFlight_ = false;
    ++generation_;  // its answer, should it still come, is dropped
    nextReload_ = clock_.now() + options_.retryAfter;
    if (handlers_.timedOut) handlers_.timedOut();
  }
  const bool due = nextReload_ && clock_.now() >= *nextReload_;
  if (jumped || reloadRequested_.load() || due) request();
}

milliseconds ReloadScheduler::untilNextTick() const {
  if (!started_) return options_.lookInterval;
  if (inFlight_) return clampWait(requestDeadline_ - monotonicNow(), options_.lookInterval);
  // Tested after inFlight_: a demand made during a request must wait for it, and zero there would
  // make the loop spin.
  if (reloadRequested_) return milliseconds::zero();
  if (!nextReload_) return options_.lookInterval;
  return clampWait(*nextReload_ - clock_.now(), options_.lookInterval);
}

void ReloadScheduler::reloadNow() {
  reloadRequested_ = true;
  mainQueue_.post([] {});  // wakes whoever drains the queue
}

}  // namespace hw::hosting
