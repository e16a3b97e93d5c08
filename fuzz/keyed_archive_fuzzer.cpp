// Feeds arbitrary bytes to the keyed-archive reader: as records (every record class, with
// the debug description of an entry), and through the generic dump.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/archive_commands.h"
#include "models/entry_model.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace {

class NullConsole final : public hw::env::Console {
 public:
  void writeLine(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullConsole console;
  static const hw::env::SystemClock clock;
  const std::span<const uint8_t> bytes(data, size);

  hw::models::UnarchiverOptions options(clock, console);
  auto opened = hw::models::KeyedUnarchiver::open(bytes, options);
  if (opened.archive) {
    const auto root = opened.archive->decodeRoot();
    if (const auto entry = hw::models::recordValue<hw::models::EntryModel>(root)) {
      (void)entry->debugDescription();
    }
    (void)opened.archive->decodeTopLevel();
    (void)opened.archive->rootClassName();
  }

  (void)hw::archive::dumpArchive(bytes, clock, console);
  (void)hw::archive::readRecord("ProfileModel", bytes, hw::models::ClassTable::standard(), clock,
                                console);
  return 0;
}
