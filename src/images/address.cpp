#include "images/address.h"

#include <uriparser/Uri.h>

namespace hw::images {

bool parsesAsDownloadAddress(const std::string& text) {
  if (text.empty()) return false;
  UriUriA uri;
  const char* errorAt = nullptr;
  if (uriParseSingleUriA(&uri, text.c_str(), &errorAt) != URI_SUCCESS) return false;
  const bool absolute = uri.scheme.first != nullptr && uri.scheme.afterLast != uri.scheme.first &&
                        uri.hostText.first != nullptr &&
                        uri.hostText.afterLast != uri.hostText.first;
  uriFreeUriMembersA(&uri);
  // A string with an embedded NUL would be cut short on the way to the transfer.
  return absolute && text.find('\0') == std::string::npos;
}

}  // namespace hw::images
