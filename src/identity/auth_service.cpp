/*
 * Builds sign-in credentials and derives the comparable key of each kind of sign-in.
 */
#include "identity/auth_service.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace hw::identity {

AuthCredential facebookCredential(std::string accessToken) {
  return AuthCredential{kFacebookProviderId, std::move(accessToken)};
}

std::string signInKey(const std::string& email) {
  std::string lower = email;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "password:" + lower;
}

std::string signInKey(const AuthCredential& credential) {
  gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(credential.accessToken.data()),
      credential.accessToken.size());
  std::string key = credential.providerId + ":sha256:" + digest;
  // GLib allocated the digest text; the key already holds its own copy.
  g_free(digest);
  return key;
}

}  // namespace hw::identity
