/*
 * Command-line front end with two subcommands, dump and read. Each callback runs inside app.parse,
 * loads its file through withFile, hands the bytes to a command and leaves the exit code in a
 * local of main. The code is 0 on success, 1 when a command, a file or a mapping fails, and 2 when
 * the command line itself is wrong.
 */
#include <CLI/CLI.hpp>

#include <iostream>

#include "archive/archive_commands.h"

// heartwell-archive: looks into the keyed archives of the journal app.

namespace {

// Diagnostics of the records go to standard error, so that standard output holds only
// the JSON.
class StderrConsole final : public hw::env::Console {
 public:
  void writeLine(std::string_view line) override { std::cerr << line << '\n'; }
};

// The one place where results are printed, so failures found here and in the commands look alike.
int finish(const hw::archive::CommandResult& result) {
  std::cout << result.output;
  if (!result.error.empty()) std::cerr << "heartwell-archive: " << result.error << '\n';
  return result.exitCode;
}

// The span given to `run` points into a local buffer, so it must not be kept after `run` returns.
int withFile(const std::string& path, const std::function<int(std::span<const uint8_t>)>& run) {
  const auto bytes = hw::archive::readArchiveFile(path);
  if (!bytes) return finish({1, {}, bytes.status().message()});
  return run(*bytes);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"heartwell-archive: prints keyed archives as JSON"};
  // Exactly one subcommand must be given; none is a parse error.
  app.require_subcommand(1);
  app.set_version_flag("--version", "heartwell-archive " HEARTWELL_VERSION);
  int exitCode = 0;
  // What the records read while they decode: the time now, and a console for diagnostics.
  const hw::env::SystemClock clock;
  StderrConsole console;

  std::string dumpPath;
  auto* dump = app.add_subcommand("dump", "Print the root object of any keyed archive as JSON");
  dump->add_option("FILE", dumpPath, "The archive")->required();
  dump->callback([&] {
    exitCode = withFile(dumpPath, [&](auto bytes) {
      return finish(hw::archive::dumpArchive(bytes, clock, console));
    });
  });

  std::string readPath;
  std::string recordName;
  std::vector<std::string> mappings;
  auto* read = app.add_subcommand("read", "Decode the root object as a journal record");
  read->add_option("--record", recordName, "Record class, such as ProfileModel")->required();
  read->add_option("--class", mappings,
                   "Also read objects recorded as NAME as RECORD (NAME=RECORD), repeatable");
  read->add_option("FILE", readPath, "The archive")->required();
  read->callback([&] {
    hw::models::ClassTable classes;
    for (const auto& mapping : mappings) {
      // Splits at the first '=', so "A=B=C" gives the name "A" and the record name "B=C", which is
      // then looked up as a whole.
      const auto equals = mapping.find('=');
      const auto kind = equals == std::string::npos
                            ? std::nullopt
                            : hw::models::ClassTable::kindOfPlainName(mapping.substr(equals + 1));
      // Empty both when there is no '=' and when the record name is unknown. The first bad mapping
      // ends the command before the file is opened.
      if (!kind) {
        exitCode = finish({1, {}, "bad --class \"" + mapping + "\" (expected NAME=RECORD)"});
        return;
      }
      classes.mapForReading(mapping.substr(0, equals), *kind);
    }
    exitCode = withFile(readPath, [&](auto bytes) {
      return finish(hw::archive::readRecord(recordName, bytes, classes, clock, console));
    });
  });

  try {
    // The callbacks hold references to the locals above, so those must be declared before this
    // call and outlive it.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive as exceptions, for which exit prints the text and returns
    // 0. The library's various error codes all become 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  return exitCode;
}
