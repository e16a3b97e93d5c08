/*
 * Builds libplist trees for tests, turns them into binary or XML bytes and puts those bytes where
 * the suite reader looks for them. writeSuite joins the steps: plistBytes consumes the tree,
 * suitePath finds the target and writeFileAtomically replaces it.
 */
#include "store/plist_files.h"

#include <fstream>
#include <stdexcept>

#include "env/paths.h"

namespace hw::test {

plist_t pText(const std::string& text) { return plist_new_string(text.c_str()); }
// The cast keeps the 64 bits, so -3 goes in as 2^64 - 3; the image count test expects it back as
// -3.
plist_t pInt(int64_t value) { return plist_new_uint(static_cast<uint64_t>(value)); }
plist_t pReal(double value) { return plist_new_real(value); }
plist_t pBool(bool value) { return plist_new_bool(value ? 1 : 0); }
plist_t pData(const std::string& bytes) { return plist_new_data(bytes.data(), bytes.size()); }

plist_t pArray(std::initializer_list<plist_t> items) {
  plist_t array = plist_new_array();
  for (plist_t item : items) plist_array_append_item(array, item);
  return array;
}

plist_t pDict(std::initializer_list<std::pair<const char*, plist_t>> items) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : items) plist_dict_set_item(dict, key, value);
  return dict;
}

const char* formName(PlistForm form) { return form == PlistForm::binary ? "binary" : "xml"; }

std::string plistBytes(plist_t root, PlistForm form) {
  char* out = nullptr;
  uint32_t length = 0;
  if (form == PlistForm::binary)
    plist_to_bin(root, &out, &length);
  else
    plist_to_xml(root, &out, &length);
  // The tree is freed before the check, so it does not leak when the throw below is taken.
  plist_free(root);
  if (!out) throw std::runtime_error("libplist could not serialise the test tree");
  std::string bytes(out, length);
  if (form == PlistForm::binary)
    plist_to_bin_free(out);
  else
    plist_to_xml_free(out);
  return bytes;
}

void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  // The temporary file lies beside the target because a rename replaces a file in one step only
  // within a single file system.
  const auto temporary = file.parent_path() / (file.filename().string() + ".tmp");
  {
    // The inner scope closes the stream, and so flushes its buffer, before the rename makes the
    // file visible.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file);
}

std::filesystem::path suitePath(const std::filesystem::path& container) {
  env::Paths paths;
  paths.groupContainer = container;
  return paths.suiteFile(env::kAppGroup);
}

void writeSuite(const std::filesystem::path& container, plist_t root, PlistForm form) {
  writeFileAtomically(suitePath(container), plistBytes(root, form));
}

}  // namespace hw::test
