/*
 * Turns bursts of keyring signals into single calls of `changed`. Two subscriptions, one per
 * interface, lead to `onSignal`, which drops unrelated members and starts a timer if none is
 * running; `onSettled` then makes the call. `timer_` is the only state: nonzero means that a call
 * is already due. Without a bus no subscription is made and `changed` never runs.
 */
#include "desktop/credential_watch.h"

#include <cstring>

namespace hw::desktop {

namespace {
constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kInterfaces[] = {"org.freedesktop.Secret.Collection",
                                       "org.freedesktop.Secret.Service"};
constexpr const char* kMembers[] = {"ItemCreated",       "ItemChanged",       "ItemDeleted",
                                    "CollectionCreated", "CollectionChanged", "CollectionDeleted"};
}  // namespace

CredentialWatch::CredentialWatch(GDBusConnection* sessionBus, std::function<void()> changed,
                                 std::chrono::milliseconds settle)
    : bus_(sessionBus ? G_DBUS_CONNECTION(g_object_ref(sessionBus)) : nullptr),
      changed_(std::move(changed)),
      settleMs_(static_cast<guint>(settle.count())) {
  if (!bus_) return;
  // Path and member are left open in the match, so `onSignal` filters the members itself.
  for (size_t i = 0; i < 2; ++i)
    subscriptions_[i] = g_dbus_connection_signal_subscribe(
        bus_, kSecrets, kInterfaces[i], nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        onSignal, this, nullptr);
}

CredentialWatch::~CredentialWatch() {
  // The timer holds a bare pointer to the watch and would otherwise fire after it is gone.
  if (timer_) g_source_remove(timer_);
  if (!bus_) return;
  for (guint subscription : subscriptions_)
    if (subscription) g_dbus_connection_signal_unsubscribe(bus_, subscription);
  g_object_unref(bus_);
}

void CredentialWatch::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* member, GVariant*, gpointer self) {
  auto* watch = static_cast<CredentialWatch*>(self);
  bool known = false;
  for (const char* name : kMembers) known = known || std::strcmp(member, name) == 0;
  // Later signals do not restart the timer, so a steady stream cannot put the call off: with 100
  // ms, signals at 0, 30 and 90 give one call at about 100.
  if (!known || watch->timer_) return;
  watch->timer_ = g_timeout_add(watch->settleMs_, onSettled, watch);
}

gboolean CredentialWatch::onSettled(gpointer self) {
  auto* watch = static_cast<CredentialWatch*>(self);
  // Cleared before the callback, so a signal handled from then on starts a new round. Returning
  // G_SOURCE_REMOVE ends this source, and its old id must not be removed again by the destructor.
  watch->timer_ = 0;
  if (watch->changed_) watch->changed_();
  return G_SOURCE_REMOVE;
}

}  // namespace hw::desktop
