#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include <plist/plist.h>

namespace hw::test {

// Builds libplist trees for tests and writes them as real suite files. Every builder returns
// a new node that the enclosing builder (or writePlist) takes over.
plist_t pText(const std::string& text);
plist_t pInt(int64_t value);
plist_t pReal(double value);
plist_t pBool(bool value);
plist_t pData(const std::string& bytes);
plist_t pArray(std::initializer_list<plist_t> items);
plist_t pDict(std::initializer_list<std::pair<const char*, plist_t>> items);

enum class PlistForm { binary, xml };
const char* formName(PlistForm form);

// Serialises the tree (and frees it).
std::string plistBytes(plist_t root, PlistForm form);
// Writes bytes to a file, creating its folders; replaces the file through a rename, as the
// app does, so readers see either the old or the new file.
void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes);
// Writes the tree (and frees it) as the app group's suite inside the container.
void writeSuite(const std::filesystem::path& container, plist_t root, PlistForm form);
std::filesystem::path suitePath(const std::filesystem::path& container);

}  // namespace hw::test
