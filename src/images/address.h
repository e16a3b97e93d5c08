#pragma once

#include <string>

namespace hw::images {

// Whether `text` is an absolute URI (RFC 3986) with a scheme and a host, the kind of address
// a download can be started for. Relative references and malformed text are not.
bool parsesAsDownloadAddress(const std::string& text);

}  // namespace hw::images
