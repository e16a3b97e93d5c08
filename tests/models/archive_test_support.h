#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"
#include "support/test_env.h"

namespace hw::test {

inline models::UnarchiverOptions optionsFor(TestEnv& env) {
  return models::UnarchiverOptions(env.clock, env.console);
}

// Opens an archive that must be readable.
inline std::unique_ptr<models::KeyedUnarchiver> openArchive(const std::vector<uint8_t>& bytes,
                                                            TestEnv& env) {
  auto opened = models::KeyedUnarchiver::open(bytes, optionsFor(env));
  return std::move(opened.archive);
}

// The root of an archive decoded as a record of class T, or nothing.
template <class T>
std::optional<T> readRoot(const std::vector<uint8_t>& bytes, TestEnv& env) {
  auto archive = openArchive(bytes, env);
  if (!archive) return std::nullopt;
  return models::recordValue<T>(archive->decodeRoot());
}

template <class T>
std::optional<T> roundTrip(const T& record, TestEnv& env) {
  return readRoot<T>(models::KeyedArchiver::archivedData(record), env);
}

}  // namespace hw::test
