#include "keychain/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <thread>

namespace hw::keychain {

namespace {

// Cancels `cancellable` when `timeout` passes before the object goes.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
      : watcher_([this, cancellable, timeout] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, timeout, [this] { return done_; })) {
            expired_ = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watcher_;  // last: starts once the fields above exist
};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
  void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using Cancellable = std::unique_ptr<GCancellable, GObjectUnref>;
using Service = std::unique_ptr<SecretService, GObjectUnref>;
using Schema = std::unique_ptr<SecretSchema, SchemaUnref>;
using Table = std::unique_ptr<GHashTable, HashUnref>;
using ItemList = std::unique_ptr<GList, ListFree>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// A schema of string attributes named after `attributes`, matched by name.
Schema makeSchema(std::string_view name, const SecretAttributes& attributes) {
  Table types(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [key, value] : attributes)
    g_hash_table_insert(types.get(), const_cast<char*>(key.c_str()),
                        GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
  const std::string schemaName(name);
  return Schema(secret_schema_newv(schemaName.c_str(), SECRET_SCHEMA_NONE, types.get()));
}

// Borrows the texts of `attributes`; valid while they are.
Table makeAttributes(const SecretAttributes& attributes) {
  Table table(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [key, value] : attributes)
    g_hash_table_insert(table.get(), const_cast<char*>(key.c_str()),
                        const_cast<char*>(value.c_str()));
  return table;
}

// One call to the Secret Service: the service, a cancellable bound to the time-out, and
// the error of whatever step failed.
class Call {
 public:
  explicit Call(std::chrono::milliseconds timeout)
      : timeout_(timeout),
        cancellable_(g_cancellable_new()),
        deadline_(cancellable_.get(), timeout) {}

  GCancellable* cancellable() { return cancellable_.get(); }
  GError** error() { return &error_; }

  // Runs `step` on the session's Secret Service; `step` says whether it worked. A step that
  // fails before the deadline runs once more on a fresh connection: a daemon restarted since
  // the last call does not know the session of the old connection, so the first call after
  // the restart fails although the daemon serves. The second try shares the deadline.
  template <typename Step>
  bool run(Step step) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0) {
        if (deadline_.expired()) break;
        reconnect();
      }
      if (SecretService* connected = service(); connected && step(connected)) return true;
    }
    return false;
  }

  // The session's Secret Service, or null when it cannot be reached.
  SecretService* service() {
    if (!service_) {
      service_.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable(), error()));
      // The session bus connection is shared with the rest of the process; losing the bus
      // must end our calls with an error, not end the process.
      if (service_)
        g_dbus_connection_set_exit_on_close(
            g_dbus_proxy_get_connection(G_DBUS_PROXY(service_.get())), FALSE);
    }
    return service_.get();
  }

  // What went wrong, for an error value; also forgets the shared service object after a
  // failure so that the next call connects afresh (the bus or the daemon may have gone).
  std::string failure() {
    if (service_) {
      service_.reset();
      secret_service_disconnect();
    }
    if (deadline_.expired())
      return "the Secret Service did not answer within " + std::to_string(timeout_.count()) + " ms";
    if (error_ && error_->message) return std::string("Secret Service: ") + error_->message;
    return "the Secret Service failed without saying why";
  }

  ~Call() {
    if (error_) g_error_free(error_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  // Forgets the shared service object and the error of the failed try.
  void reconnect() {
    service_.reset();
    secret_service_disconnect();
    g_clear_error(&error_);
  }

  std::chrono::milliseconds timeout_;
  Cancellable cancellable_;
  Deadline deadline_;
  Service service_;
  GError* error_ = nullptr;
};

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout)
    : timeout_(timeout) {}

std::optional<std::string> SecretServiceKeychain::read(std::string_view schemaName,
                                                       const SecretAttributes& attributes) {
  std::lock_guard lock(mutex_);
  Call call(timeout_);
  auto schema = makeSchema(schemaName, attributes);
  auto query = makeAttributes(attributes);
  // No SECRET_SEARCH_UNLOCK: unlocking may need a prompt. Locked items come back without
  // a secret and are passed over.
  ItemList items;
  const bool searched = call.run([&](SecretService* service) {
    items.reset(secret_service_search_sync(
        service, schema.get(), query.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        call.cancellable(), call.error()));
    return *call.error() == nullptr;
  });
  if (!searched) {
    call.failure();
    return std::nullopt;
  }
  // With several matches, the most recently changed readable one.
  std::optional<std::string> best;
  guint64 bestModified = 0;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    Value value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    const guint64 modified = secret_item_get_modified(item);
    if (!best || modified > bestModified) {
      best = std::string(bytes, length);
      bestModified = modified;
    }
  }
  return best;
}

env::Status SecretServiceKeychain::store(std::string_view schemaName,
                                         const SecretAttributes& attributes, std::string_view label,
                                         std::string_view secret) {
  std::lock_guard lock(mutex_);
  Call call(timeout_);
  auto schema = makeSchema(schemaName, attributes);
  auto query = makeAttributes(attributes);
  Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const std::string labelText(label);
  // Storing replaces a matching item, so a second try cannot make a duplicate.
  const bool stored = call.run([&](SecretService* service) {
    return secret_service_store_sync(service, schema.get(), query.get(), SECRET_COLLECTION_DEFAULT,
                                     labelText.c_str(), value.get(), call.cancellable(),
                                     call.error()) != FALSE;
  });
  if (!stored) return env::Status(env::StatusCode::unavailable, call.failure());
  return {};
}

env::Status SecretServiceKeychain::remove(std::string_view schemaName,
                                          const SecretAttributes& attributes) {
  std::lock_guard lock(mutex_);
  Call call(timeout_);
  auto schema = makeSchema(schemaName, attributes);
  auto query = makeAttributes(attributes);
  // False without an error means there was nothing to delete.
  const bool cleared = call.run([&](SecretService* service) {
    return secret_service_clear_sync(service, schema.get(), query.get(), call.cancellable(),
                                     call.error()) ||
           *call.error() == nullptr;
  });
  if (!cleared) return env::Status(env::StatusCode::unavailable, call.failure());
  return {};
}

env::Status SecretServiceKeychain::unlockDefaultCollection(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  Call call(timeout);
  bool locked = false;  // still locked after the service's answer
  const bool unlocked = call.run([&](SecretService* service) {
    std::unique_ptr<SecretCollection, GObjectUnref> collection(
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                         call.cancellable(), call.error()));
    if (*call.error() != nullptr) return false;
    if (!collection || !secret_collection_get_locked(collection.get())) return true;
    GList objects{};
    objects.data = collection.get();
    GList* done = nullptr;
    const gint count =
        secret_service_unlock_sync(service, &objects, call.cancellable(), &done, call.error());
    g_list_free_full(done, g_object_unref);
    // A prompt the user dismissed is an answer, not a failure to try again.
    locked = count == 0;
    return *call.error() == nullptr;
  });
  if (!unlocked) return env::Status(env::StatusCode::unavailable, call.failure());
  if (locked) return env::Status(env::StatusCode::permissionDenied, "the keyring stays locked");
  return {};
}

}  // namespace hw::keychain
