#pragma once

#include <string>
#include <string_view>

#include "env/status.h"
#include "plist/plist_limits.h"
#include "plist/plist_value.h"

namespace hw::plist {

// Parses a binary ("bplist00") or XML property list: the one reader of property lists for
// suites, defaults, service configuration and keyed archives. The binary form is read by
// readBinaryPlist. The XML form is checked first (nesting, size, UTF-8 text without a NUL
// character, as XML must be), parsed by libplist, and handed to the same binary reader in the
// binary form libplist writes of it, so that both forms give the same values under the
// same limits. An invalidData status says why bytes are not read.
env::Result<PlistValue> parsePlist(std::string_view bytes, const PlistLimits& limits = {});

// A value as an XML property list, written by libplist. Fails for values XML cannot carry
// (Kind::none) and for texts with a NUL character.
env::Result<std::string> writeXmlPlist(const PlistValue& root);

}  // namespace hw::plist
