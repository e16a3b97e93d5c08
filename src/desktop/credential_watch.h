#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>

namespace hw::desktop {

// Tells when the keyring's items may have changed: the Secret Service's signals that an item
// was created, changed or deleted (or a whole collection), from whoever owns
// "org.freedesktop.secrets" on the session bus. The signals do not say whose item it was, so
// a burst of them (one store writes several items) settles for `settle` and then calls
// `changed` once; the caller reads its own items again. It only listens: nothing is asked of
// the service, so nothing prompts. Lives on the thread of the main loop, where `changed` runs.
class CredentialWatch {
 public:
  CredentialWatch(GDBusConnection* sessionBus, std::function<void()> changed,
                  std::chrono::milliseconds settle = std::chrono::milliseconds(100));
  ~CredentialWatch();
  CredentialWatch(const CredentialWatch&) = delete;
  CredentialWatch& operator=(const CredentialWatch&) = delete;

 private:
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* member, GVariant*, gpointer self);
  static gboolean onSettled(gpointer self);

  GDBusConnection* bus_ = nullptr;
  std::function<void()> changed_;
  guint settleMs_;
  guint subscriptions_[2] = {0, 0};
  guint timer_ = 0;
};

}  // namespace hw::desktop
