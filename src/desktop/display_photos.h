#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "decoding/fit.h"
#include "env/env.h"
#include "images/image_cache.h"
#include "moments/photo_source.h"

namespace hw::desktop {

// What the window asks of the decoders for a photo shown over `box` pixels: the box itself,
// covered. The decoders pick the smallest reduction that still covers it and decode only
// the part the box shows; the bitmap is then exactly `box`, cropped about the centre, so
// the renderer draws it one pixel per pixel (sharp at any scale).
FitRequest photoRequest(PixelSize box);

// The desktop window's photos: each one fitted to cover the pixels the window shows it at
// (the family's size times the window's scale), decoded by the same reducing decoders as
// the PNG host's 300 × 300 photos. It remembers the addresses of the last few entries, so
// that a new size or scale fits the shown photo again from the byte cache, without a new
// download. Callable from any thread.
class DisplayPhotoSource final : public PhotoSource {
 public:
  DisplayPhotoSource(platform::Env& env, ImageCache& cache) : env_(env), cache_(cache) {}

  // The box the next photos must cover, in pixels.
  void setTargetBox(PixelSize box);
  PixelSize targetBox() const;

  void fetchImage(const ThisDayItem& item,
                  std::function<void(std::optional<Bitmap>)> done) override;

  // The photo of an entry fetched before, fitted anew to `box`. Nothing when the entry's
  // address is not known (or its photo no longer decodes). `done` is called exactly once.
  void refit(const std::string& entryUid, PixelSize box,
             std::function<void(std::optional<Bitmap>)> done);

 private:
  void load(const std::string& url, PixelSize box, std::function<void(std::optional<Bitmap>)> done);
  void remember(const std::string& entryUid, const std::string& url);
  std::optional<std::string> addressOf(const std::string& entryUid) const;

  static constexpr size_t kRemembered = 8;

  platform::Env& env_;
  ImageCache& cache_;
  mutable std::mutex mutex_;
  PixelSize box_{300, 300};
  std::deque<std::pair<std::string, std::string>> addresses_;  // entry uid, address; newest first
};

}  // namespace hw::desktop
