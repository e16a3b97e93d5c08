#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env/executor.h"
#include "moments/this_day_items_source.h"

namespace hw::desktop {

// Keeps a long-running widget from outliving an account. Before each load it compares a
// fingerprint of the credentials stored now with the one of the last load; when they
// differ (another account, a sign-out in the app) it calls `accountChanged` (which signs the
// kept user out) and loads from a fresh items source, so the day held for the previous
// account is not shown again. The fingerprint is a digest: no credential is kept.
//
// The fingerprint is read on the background pool (keychain reads block); the completion
// comes from the fresh or kept source, on whatever thread it answers.
class AccountGuard final : public ThisDayItemsSource {
 public:
  using Fingerprint = std::function<std::string()>;
  using MakeSource = std::function<std::unique_ptr<ThisDayItemsSource>()>;

  AccountGuard(env::Executor& executor, Fingerprint fingerprint, MakeSource makeSource,
               std::function<void()> accountChanged);

  void loadItems(std::function<void(ItemsResult)> completion) override;

  // How many times the account changed since the first load.
  int changes() const;

 private:
  env::Executor& executor_;
  Fingerprint fingerprint_;
  MakeSource makeSource_;
  std::function<void()> accountChanged_;

  mutable std::mutex mutex_;
  std::optional<std::string> last_;
  std::shared_ptr<ThisDayItemsSource> source_;
  // Sources of earlier accounts: a load still under way there may yet call back into them.
  std::vector<std::shared_ptr<ThisDayItemsSource>> retired_;
  int changes_ = 0;
};

// SHA-256 of the parts (absent ones told apart from empty ones), in hex.
std::string credentialDigest(std::initializer_list<std::optional<std::string>> parts);

}  // namespace hw::desktop
