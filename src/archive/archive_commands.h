#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "env/clock.h"
#include "env/console.h"
#include "env/status.h"
#include "models/class_table.h"

namespace hw::archive {

// What a command prints: its output on success (exit 0), or one line of error (exit 1).
struct CommandResult {
  int exitCode = 0;
  std::string output;
  std::string error;
};

// The root object of any keyed archive as JSON; an archive whose "$top" has no "root"
// prints an object of all its top-level keys. No record is decoded, so `clock` and
// `console` are only handed to the codec, which requires them.
CommandResult dumpArchive(std::span<const uint8_t> bytes, const env::Clock& clock,
                          env::Console& console);

// The root decoded as the record named `recordName` (a plain class name such as
// "ProfileModel"), its fields as JSON. Records missing a time take `clock`'s; their
// diagnostics go to `console`.
CommandResult readRecord(std::string_view recordName, std::span<const uint8_t> bytes,
                         const models::ClassTable& classes, const env::Clock& clock,
                         env::Console& console);

// The bytes of a file of at most `maxBytes`, or why not (one line).
env::Result<std::vector<uint8_t>> readArchiveFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes = 64u << 20);

}  // namespace hw::archive
