#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "env/files.h"
#include "env/status.h"
#include "moments/bitmap.h"
#include "moments/heartwell_entry.h"
#include "widget/view/color.h"
#include "widget/widget_family.h"

namespace hw::desktop {

// What a kept frame shows and what it stands for: the widget's pixels as the renderer drew
// them (before the window's corners and backdrop), and of its entry only the date and the
// entry's identifier, so that a click on it still opens the entry. No address, no photo
// bytes beyond the pixels on screen.
struct KeptFrame {
  Bitmap pixels;
  env::Instant date;
  std::optional<std::string> entryUid;
};

// Where a frame is kept: the account it was drawn for (a key from `accountKey`), the widget's
// size and scale, and the look it was drawn in.
struct FrameSlot {
  std::string account;
  WidgetFamily family = WidgetFamily::systemMedium;
  int scale = 1;
  view::Appearance appearance = view::Appearance::light;

  friend bool operator==(const FrameSlot&, const FrameSlot&) = default;
};

// The desktop widget's last frames, one file per slot in a folder of the user's cache, each
// readable by the user alone, so that a start can show the last memory at once instead of an
// empty widget. The file's name starts with the account key; it holds no credential and
// nothing a credential can be recovered from. Every read and write goes through the files of
// the seam; a file that is damaged, of another size or of another format reads as absent.
// Not thread-safe: one owner.
class KeptFrames {
 public:
  KeptFrames(env::Files& files, std::filesystem::path folder);

  // The key of the account a credential digest stands for: a slow, salted derivation of the
  // digest, so that neither the name of a kept frame nor its contents can be used to test
  // guessed passwords quickly. Empty for an empty digest (nobody signed in). Takes tens of
  // milliseconds for a digest not seen last: call it off the main thread. Thread-safe.
  static std::string accountKey(const std::string& credentialDigest);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path fileOf(const FrameSlot& slot) const;

  // Keeps `pixels` and `entry`'s date and identifier for `slot`, replacing what was kept
  // there. Nothing is kept for an empty account.
  env::Status keep(const FrameSlot& slot, const Bitmap& pixels, const HeartwellEntry& entry);

  // The frame kept for `slot`, if there is a sound one whose pixels are `width` × `height`.
  std::optional<KeptFrame> find(const FrameSlot& slot, int width, int height);

  // Removes every kept frame except those of `account`; all of them when it is empty (a
  // sign-out). Files in the folder that are not kept frames are left alone.
  void forgetAllBut(const std::string& account);

 private:
  env::Files& files_;
  std::filesystem::path folder_;
};

}  // namespace hw::desktop
