#pragma once

#include <string>

namespace hw::test {

// `prefix` followed by `n` in decimal ("e" and 7: "e7"). `"e" + std::to_string(n)` says the
// same, but GCC 12 at -O2 and above reports a false -Wrestrict overlap inside libstdc++ for
// `const char* + std::string&&` (GCC bug 105329), which breaks optimised -Werror builds;
// appending does not go through that path.
inline std::string numbered(std::string prefix, long long n) {
  return prefix.append(std::to_string(n));
}

}  // namespace hw::test
