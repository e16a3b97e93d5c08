/*
 * Converts a profile to and from a keyed archive. Reading pulls each key through the typed readers
 * of record_decoding, so a value of the wrong kind counts as absent; only a bad "uid" rejects the
 * whole profile. The remaining fields end up empty, take a default or are inferred from other
 * fields. Writing uses the same key names, and both sides must change together or stored values
 * are lost on the next read.
 */
#include "models/profile_model.h"

#include "models/decimal_text.h"
#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {
namespace {

// Turns an optional enumeration into the optional integer the archiver takes, so an unset choice
// stays unset instead of becoming some raw value.
template <class E>
std::optional<int64_t> rawNumber(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return rawValue(*value);
}

}  // namespace

ProfileModel::ProfileModel(std::string uid, int64_t createAt,
                           HeartwellImportStatus heartwellImportStatus,
                           ImportTypeLegacy importByEarlyVersion)
    : uid(std::move(uid)),
      createAt(createAt),
      heartwellImportStatus(heartwellImportStatus),
      importByEarlyVersion(importByEarlyVersion) {}

std::optional<ProfileModel> ProfileModel::initWithCoder(KeyedUnarchiver& coder) {
  auto uid = stringValue(coder.decodeObjectForKey("uid"));
  if (!uid) return std::nullopt;
  // The 0 is a placeholder: the creation time, like the constructor's default import states, is
  // replaced further down on every path.
  ProfileModel profile(std::move(*uid), 0);

  profile.firstname = stringValue(coder.decodeObjectForKey("firstname"));
  profile.lastname = stringValue(coder.decodeObjectForKey("lastname"));
  profile.email = stringValue(coder.decodeObjectForKey("email"));

  // A nested record of another class, or none, leaves the field empty without rejecting the
  // profile.
  profile.reminder = recordValue<ReminderModel>(coder.decodeObjectForKey("reminder"));
  profile.birthday = recordValue<BirthdayModel>(coder.decodeObjectForKey("birthday"));
  profile.avatar = recordValue<UserPhotoModel>(coder.decodeObjectForKey("avatar"));

  profile.entries = integerValue(coder.decodeObjectForKey("entries"));
  profile.moments = integerValue(coder.decodeObjectForKey("moments"));
  profile.mediaEntries = integerValue(coder.decodeObjectForKey("mediaEntries"));

  // A missing, non-integer or unknown style falls back to number, so readers of a decoded profile
  // can rely on a value.
  const auto style = integerValue(coder.decodeObjectForKey("enumerationStyle"));
  profile.enumerationStyle = (style ? fromRawValue<EnumerationType>(*style) : std::nullopt)
                                 .value_or(EnumerationType::number);
  // Only the integer 1 selects Fahrenheit; 0, 7, the text "1" and a missing key all give Celsius.
  profile.weatherTempType = integerValue(coder.decodeObjectForKey("weatherTempType")) == 1
                                ? WeatherTempType::fahrenheit
                                : WeatherTempType::celsius;
  // Unlike the two preferences above, an unknown sign-in number has no default and leaves the
  // field empty.
  const auto login = integerValue(coder.decodeObjectForKey("loginType"));
  profile.loginType = login ? fromRawValue<LoginType>(*login) : std::nullopt;

  profile.facebookName = stringValue(coder.decodeObjectForKey("facebookName"));
  profile.twitterName = stringValue(coder.decodeObjectForKey("twitterName"));
  profile.emailName = stringValue(coder.decodeObjectForKey("emailName"));

  profile.lastExportAt = integerValue(coder.decodeObjectForKey("lastExportAt"));

  // The time is accepted in two forms: an integer number is taken as it is, while text such as
  // "1500" goes through parseDecimalText. When neither yields a number, the unarchiver's default
  // time is used, so the field never keeps the placeholder.
  const ArchiveValue createAt = coder.decodeObjectForKey("createAt");
  auto created = integerValue(createAt);
  if (!created) {
    const auto text = stringValue(createAt);
    created = text ? parseDecimalText(*text) : std::nullopt;
  }
  profile.createAt = created ? *created : coder.currentTimeDefault();

  profile.heartwellObjectValidatedAt =
      stringValue(coder.decodeObjectForKey("heartwellObjectValidatedAt"));
  profile.heartwellObjectId = stringValue(coder.decodeObjectForKey("heartwellObjectId"));

  profile.firstEntryCreateTime = integerValue(coder.decodeObjectForKey("firstEntryCreateTime"));

  // The state is expected as text. A missing key, an integer number 1 and text that doesn't parse
  // all leave importNumber empty and are treated like "2", as needing a fix; "1" marks an early
  // import, and any other number, such as "0" or "5", counts as complete.
  const auto typeImport = stringValue(coder.decodeObjectForKey("typeImport"));
  const auto importNumber = typeImport ? parseDecimalText(*typeImport) : std::nullopt;
  if (!importNumber || *importNumber == 2) {
    profile.importByEarlyVersion = ImportTypeLegacy::needsFixingImportedEntriesByEarlyVersion;
  } else if (*importNumber == 1) {
    profile.importByEarlyVersion = ImportTypeLegacy::importByEarlyVersionTrue;
  } else {
    profile.importByEarlyVersion = ImportTypeLegacy::importCompleteByEarlyVersion;
  }

  profile.reimportWasDisplayedByEarlyVersion =
      booleanValue(coder.decodeObjectForKey("reImportIsShow"));

  // Text that names no known status becomes unknown, which is kept apart from a missing status,
  // handled below.
  if (const auto status = stringValue(coder.decodeObjectForKey("heartwellImportStatus"))) {
    profile.heartwellImportStatus =
        fromRawValue<HeartwellImportStatus>(*status).value_or(HeartwellImportStatus::unknown);
  } else {
    // Without a stored status the answer depends on whether an object id was read, so
    // heartwellObjectId must be decoded before this point. The test is for presence: an empty id
    // string still counts as one.
    profile.heartwellImportStatus = profile.heartwellObjectId
                                        ? HeartwellImportStatus::showFixEntriesASAP
                                        : HeartwellImportStatus::nilHeartwellUser;
  }
  return profile;
}

// Writes the current format, in which createAt and typeImport are decimal text; the import state
// has to stay text because initWithCoder ignores a plain number there. The import status is always
// written, so reading it back does not need the inference from the object id.
void ProfileModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeObject("firstname", firstname);
  coder.encodeObject("lastname", lastname);
  coder.encodeObject("email", email);
  coder.encodeObject("reminder", reminder);
  coder.encodeObject("birthday", birthday);
  coder.encodeIntegerNumber("enumerationStyle", rawNumber(enumerationStyle));
  coder.encodeIntegerNumber("weatherTempType", rawNumber(weatherTempType));
  coder.encodeIntegerNumber("loginType", rawNumber(loginType));
  coder.encodeObject("avatar", avatar);
  coder.encodeIntegerNumber("entries", entries);
  coder.encodeIntegerNumber("moments", moments);
  coder.encodeIntegerNumber("mediaEntries", mediaEntries);
  coder.encodeObject("facebookName", facebookName);
  coder.encodeObject("twitterName", twitterName);
  coder.encodeObject("emailName", emailName);
  coder.encodeIntegerNumber("lastExportAt", lastExportAt);
  coder.encodeObject("createAt", decimalText(createAt));
  coder.encodeObject("heartwellObjectValidatedAt", heartwellObjectValidatedAt);
  coder.encodeObject("heartwellObjectId", heartwellObjectId);
  coder.encodeIntegerNumber("firstEntryCreateTime", firstEntryCreateTime);
  coder.encodeObject("typeImport", decimalText(rawValue(importByEarlyVersion)));
  coder.encodeBooleanNumber("reImportIsShow", reimportWasDisplayedByEarlyVersion);
  coder.encodeObject("heartwellImportStatus", rawValue(heartwellImportStatus));
}

}  // namespace hw::models
