#include "desktop/kept_frame.h"

#include <cairo.h>
#include <gcrypt.h>
#include <glib.h>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>

#include "widget/view/png_encoder.h"

namespace hw::desktop {

namespace {

constexpr std::string_view kFormat = "heartwell kept frame 1";
constexpr std::string_view kSuffix = ".frame";
// The largest widget at scale 4 as a PNG of a photo stays well below this.
constexpr uint64_t kMaxFileBytes = 32u << 20;
constexpr size_t kMaxUidLength = 256;

// PBKDF2 with HMAC-SHA-256 (RFC 8018), one block: the digest's bytes as the password. The
// first frame waits for it, so it is libgcrypt's (about 4 ms here, against 12-17 ms for the
// same derivation over GLib's HMAC); the keychain's library has it in the process already.
constexpr std::string_view kSalt = "heartwell.desktop.kept-frame.v1";
constexpr unsigned long kIterations = 20000;

std::optional<std::array<unsigned char, 32>> deriveKey(const std::string& secret) {
  static std::once_flag ready;
  std::call_once(ready, [] {
    // The keyring's library initialises libgcrypt before its first secret; a process that
    // derives a key without it (a test) does it here.
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) gcry_check_version(nullptr);
  });
  std::array<unsigned char, 32> key{};
  if (gcry_kdf_derive(secret.data(), secret.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, kSalt.data(),
                      kSalt.size(), kIterations, key.size(), key.data()) != 0)
    return std::nullopt;
  return key;
}

std::string hex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

bool isAccountKey(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A PNG in memory as an ARGB32 image, or an invalid bitmap.
Bitmap decodePng(std::string_view png) {
  struct Reader {
    std::string_view rest;
  } reader{png};
  cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->rest.size() < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->rest.data(), length);
        r->rest.remove_prefix(length);
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(decoded);
    return Bitmap();
  }
  if (cairo_image_surface_get_format(decoded) == CAIRO_FORMAT_ARGB32) return Bitmap(decoded);
  // An opaque PNG comes back without alpha: the window wants ARGB32.
  const int width = cairo_image_surface_get_width(decoded);
  const int height = cairo_image_surface_get_height(decoded);
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, decoded, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(decoded);
  cairo_surface_flush(argb);
  return Bitmap(argb);
}

}  // namespace

KeptFrames::KeptFrames(env::Files& files, std::filesystem::path folder)
    : files_(files), folder_(std::move(folder)) {}

std::string KeptFrames::accountKey(const std::string& credentialDigest) {
  if (credentialDigest.empty()) return {};
  // A long-running widget sees the same digest at every load: it is derived once.
  static std::mutex mutex;
  static std::string lastDigest;
  static std::string lastKey;
  {
    std::lock_guard lock(mutex);
    if (credentialDigest == lastDigest) return lastKey;
  }
  const auto key = deriveKey(credentialDigest);
  // No key, no kept frames: the start shows the placeholder, as for a first start.
  if (!key) return {};
  std::string text = hex(key->data(), 16);
  std::lock_guard lock(mutex);
  lastDigest = credentialDigest;
  lastKey = text;
  return text;
}

std::filesystem::path KeptFrames::fileOf(const FrameSlot& slot) const {
  std::string name = slot.account + "-" + std::string(widget::shortName(slot.family)) + "@" +
                     std::to_string(slot.scale) + "x-" +
                     (slot.appearance == view::Appearance::dark ? "dark" : "light");
  return folder_ / (name + std::string(kSuffix));
}

env::Status KeptFrames::keep(const FrameSlot& slot, const Bitmap& pixels,
                             const HeartwellEntry& entry) {
  using env::Status;
  using env::StatusCode;
  if (!isAccountKey(slot.account)) return Status(StatusCode::invalidData, "no account to keep for");
  const auto png = view::encodePng(pixels);
  if (!png) return Status(StatusCode::invalidData, "cannot encode the frame as PNG");
  nlohmann::json header = {
      {"format", kFormat},
      {"width", pixels.width()},
      {"height", pixels.height()},
      {"date", std::chrono::duration_cast<std::chrono::milliseconds>(entry.date.time_since_epoch())
                   .count()}};
  if (entry.entryUid && entry.entryUid->size() <= kMaxUidLength)
    header["entryUid"] = *entry.entryUid;
  const std::string head =
      header.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
  const std::string_view pieces[] = {head, *png};
  env::WriteOptions options;
  options.fileMode = 0600;
  options.createFolders = true;
  options.folderMode = 0700;
  // A cache: a file cut short by a crash fails its PNG check and reads as absent.
  options.syncData = false;
  return files_.writeAtomically(fileOf(slot), pieces, options);
}

std::optional<KeptFrame> KeptFrames::find(const FrameSlot& slot, int width, int height) {
  if (!isAccountKey(slot.account)) return std::nullopt;
  const auto data = files_.readFile(fileOf(slot), kMaxFileBytes);
  if (!data) return std::nullopt;
  const std::string_view bytes = data->bytes;
  const size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const auto header = nlohmann::json::parse(bytes.substr(0, end), nullptr, false);
  if (!header.is_object() || header.value("format", "") != kFormat) return std::nullopt;
  const auto date = header.find("date");
  if (date == header.end() || !date->is_number_integer()) return std::nullopt;
  if (header.value("width", 0) != width || header.value("height", 0) != height) return std::nullopt;
  KeptFrame frame;
  frame.date = env::Instant(std::chrono::milliseconds(date->get<int64_t>()));
  if (const auto uid = header.find("entryUid"); uid != header.end()) {
    if (!uid->is_string()) return std::nullopt;
    frame.entryUid = uid->get<std::string>();
  }
  frame.pixels = decodePng(bytes.substr(end + 1));
  if (!frame.pixels.valid() || frame.pixels.width() != width || frame.pixels.height() != height)
    return std::nullopt;
  return frame;
}

void KeptFrames::forgetAllBut(const std::string& account) {
  const auto entries = files_.list(folder_);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string_view name = entry.name;
    // Kept frames only: "<account key>-<slot>.frame".
    if (name.size() < 33 + kSuffix.size() || !name.ends_with(kSuffix) || name[32] != '-' ||
        !isAccountKey(name.substr(0, 32)))
      continue;
    if (!account.empty() && name.substr(0, 32) == account) continue;
    (void)files_.remove(folder_ / entry.name);
  }
}

}  // namespace hw::desktop
