/*
 * Hands each load to an items source that matches the credentials stored at that moment, and
 * builds the digest that makes such credentials comparable. A load is one background job: it takes
 * the fingerprint, swaps the source under the mutex if the fingerprint differs from the last one,
 * then runs the callback and the load with the mutex released. The job holds a bare `this`, so the
 * guard has to outlive the loads posted through it.
 */
#include "desktop/account_guard.h"

#include <glib.h>

#include <cstdint>

namespace hw::desktop {

AccountGuard::AccountGuard(env::Executor& executor, Fingerprint fingerprint, MakeSource makeSource,
                           std::function<void()> accountChanged)
    : executor_(executor),
      fingerprint_(std::move(fingerprint)),
      makeSource_(std::move(makeSource)),
      accountChanged_(std::move(accountChanged)) {}

void AccountGuard::loadItems(std::function<void(ItemsResult)> completion) {
  executor_.postBackground([this, completion = std::move(completion)]() mutable {
    const std::string now = fingerprint_();
    std::shared_ptr<ThisDayItemsSource> source;
    bool changed = false;
    {
      std::lock_guard lock(mutex_);
      // `last_` is empty before the first load, so that load never counts as a change:
      // fingerprints A, A, B leave `changes_` at 0, 0, 1.
      changed = last_ && *last_ != now;
      if (changed && source_) retired_.push_back(source_);
      if (!source_ || changed) source_ = std::shared_ptr<ThisDayItemsSource>(makeSource_());
      if (changed) ++changes_;
      last_ = now;
      // The local reference keeps this job on its own source after the unlock, even if another job
      // replaces `source_` meanwhile.
      source = source_;
    }
    // Called without the mutex, so the callback may use `changes()` without a deadlock, and before
    // the load, so the new source starts after the callback is done.
    if (changed && accountChanged_) accountChanged_();
    source->loadItems(std::move(completion));
  });
}

int AccountGuard::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

std::string credentialDigest(std::initializer_list<std::optional<std::string>> parts) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  for (const auto& part : parts) {
    // Each part as its presence and its length, then its bytes: absent and empty parts
    // differ, and no two sequences of parts run together.
    guchar header[9] = {static_cast<guchar>(part ? 1 : 0)};
    const std::uint64_t length = part ? part->size() : 0;
    // Lowest byte first, whatever the machine's byte order: a length of 258 gives 2, 1 and six
    // zeros.
    for (int i = 0; i < 8; ++i) header[1 + i] = static_cast<guchar>(length >> (8 * i));
    g_checksum_update(checksum, header, sizeof header);
    if (part)
      g_checksum_update(checksum, reinterpret_cast<const guchar*>(part->data()),
                        static_cast<gssize>(part->size()));
  }
  // The returned text belongs to the checksum, so it is copied before the free.
  std::string digest = g_checksum_get_string(checksum);
  g_checksum_free(checksum);
  return digest;
}

}  // namespace hw::desktop
