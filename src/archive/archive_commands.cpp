/*
 * Turns keyed-archive bytes into a CommandResult: status 0 with JSON text and a newline, or status
 * 1 with a message. Both commands open an unarchiver over the bytes, decode, and only then ask
 * whether the result was truncated, so a tree cut short is reported as a failure instead of
 * printed. The dump decodes without a class table, while the record reader uses the caller's and
 * accepts only a root of the requested kind. Reading the file is a separate step that hands back
 * its bytes or the failed read's status.
 */
#include "archive/archive_commands.h"

#include "archive/archive_json.h"
#include "env/posix_files.h"
#include "models/keyed_unarchiver.h"

namespace hw::archive {
namespace {

CommandResult failure(std::string message) { return {1, {}, std::move(message)}; }

constexpr std::string_view kCutShort =
    "archive nests objects too deeply or expands beyond the size limit";

}  // namespace

CommandResult dumpArchive(std::span<const uint8_t> bytes, const env::Clock& clock,
                          env::Console& console) {
  models::UnarchiverOptions options(clock, console);
  options.classes = nullptr;  // every object as it is recorded, whatever its class
  auto opened = models::KeyedUnarchiver::open(bytes, options);
  if (!opened.archive) return failure(opened.message);
  auto& archive = *opened.archive;

  Json json;
  if (archive.hasRoot()) {
    json = toJson(archive.decodeRoot());
  } else {
    json = Json::object();
    for (const auto& [key, value] : archive.decodeTopLevel()) json[key] = toJson(value);
  }
  if (archive.truncated()) return failure(std::string(kCutShort));
  return {0, printJson(json) + "\n", {}};
}

CommandResult readRecord(std::string_view recordName, std::span<const uint8_t> bytes,
                         const models::ClassTable& classes, const env::Clock& clock,
                         env::Console& console) {
  const auto kind = models::ClassTable::kindOfPlainName(recordName);
  if (!kind) return failure("unknown record \"" + std::string(recordName) + "\"");

  models::UnarchiverOptions options(clock, console);
  options.classes = &classes;
  auto opened = models::KeyedUnarchiver::open(bytes, options);
  if (!opened.archive) return failure(opened.message);
  auto& archive = *opened.archive;
  if (!archive.hasRoot()) return failure("archive has no root object");

  const models::ArchiveValue root = archive.decodeRoot();
  if (archive.truncated()) return failure(std::string(kCutShort));
  const auto* record = root.get<std::shared_ptr<const models::Record>>();
  // Guards two different nulls: no pointer when the root holds another sort of value, and a found
  // shared pointer that is itself empty.
  if (record != nullptr && *record && (*record)->kind() == *kind) {
    return {0, printJson(recordToJson(**record)) + "\n", {}};
  }
  const auto className = archive.rootClassName();
  // The class maps to the requested kind but no record came out, so the message blames the
  // contents. A record of another kind skips this and gets the class mismatch message below.
  if (record == nullptr && className && classes.kindFor(*className) == kind) {
    return failure("root object yields no " + std::string(recordName) +
                   (kind == models::RecordKind::profile ? " (no string \"uid\")" : ""));
  }
  if (!className) return failure("root is not an object of a recorded class");
  return failure("root is of class \"" + *className + "\", not " + std::string(recordName));
}

env::Result<std::vector<uint8_t>> readArchiveFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes) {
  env::PosixFiles files;
  auto data = files.readFile(path, maxBytes);
  if (!data) return data.status();
  return std::vector<uint8_t>(data->bytes.begin(), data->bytes.end());
}

}  // namespace hw::archive
