#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/birthday_model.h"
#include "models/enumerations.h"
#include "models/record.h"
#include "models/reminder_model.h"
#include "models/user_photo_model.h"

namespace hw::models {

class KeyedUnarchiver;

// The user's profile: names and e-mail, display preferences, the nested reminder,
// birthday and avatar, the sign-in method, journal counters and the state of an import
// made by an earlier version of the app.
class ProfileModel final : public RecordBase<ProfileModel, RecordKind::profile> {
 public:
  ProfileModel(
      std::string uid, int64_t createAt,
      HeartwellImportStatus heartwellImportStatus = HeartwellImportStatus::newUser,
      ImportTypeLegacy importByEarlyVersion = ImportTypeLegacy::importCompleteByEarlyVersion);

  // No profile when "uid" is missing, null or not a string. `enumerationStyle` and
  // `weatherTempType` always hold a value after reading.
  static std::optional<ProfileModel> initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool operator==(const ProfileModel&) const = default;

  std::string uid;
  int64_t createAt = 0;  // stored as decimal text under "createAt"
  std::optional<std::string> firstname;
  std::optional<std::string> lastname;
  std::optional<std::string> email;
  std::optional<EnumerationType> enumerationStyle;
  std::optional<WeatherTempType> weatherTempType;
  std::optional<ReminderModel> reminder;
  std::optional<BirthdayModel> birthday;
  std::optional<UserPhotoModel> avatar;
  std::optional<LoginType> loginType;
  std::optional<int64_t> entries;
  std::optional<int64_t> moments;
  std::optional<int64_t> mediaEntries;
  std::optional<std::string> emailName;
  std::optional<std::string> facebookName;
  std::optional<std::string> twitterName;
  std::optional<int64_t> lastExportAt;
  std::optional<int64_t> firstEntryCreateTime;
  std::optional<std::string> heartwellObjectValidatedAt;
  std::optional<std::string> heartwellObjectId;
  HeartwellImportStatus heartwellImportStatus;
  ImportTypeLegacy importByEarlyVersion;  // stored as decimal text under "typeImport"
  std::optional<bool> reimportWasDisplayedByEarlyVersion;  // stored under "reImportIsShow"
};

}  // namespace hw::models
