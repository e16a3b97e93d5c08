#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "env/status.h"

namespace hw::keychain {

// The string attributes that identify a stored secret, beside its schema name.
using SecretAttributes = std::map<std::string, std::string>;

// The user's secret store. Every operation ends within the store's own time-out (a few
// seconds), never shows a prompt, and treats a missing, locked or silent store as a
// failure: reads give nothing, writes give a failed status. A status's message names the
// failure, never the secret.
class Keychain {
 public:
  virtual ~Keychain() = default;

  // The secret of an item of `schema` whose attributes include all of `attributes`, as
  // stored (bytes, not checked for UTF-8). Nothing when there is no such item or it cannot
  // be read.
  virtual std::optional<std::string> read(std::string_view schema,
                                          const SecretAttributes& attributes) = 0;

  // Stores `secret` under `schema` and `attributes`, replacing an item that matches them.
  virtual env::Status store(std::string_view schema, const SecretAttributes& attributes,
                            std::string_view label, std::string_view secret) = 0;

  // Deletes the items of `schema` whose attributes include all of `attributes`. Having
  // none to delete is not an error.
  virtual env::Status remove(std::string_view schema, const SecretAttributes& attributes) = 0;
};

}  // namespace hw::keychain
