#include "desktop/display_photos.h"

#include "env/continuation.h"
#include "images/image_loader.h"

namespace hw::desktop {

FitRequest photoRequest(PixelSize box) { return FitRequest{box.width, box.height, FitMode::cover}; }

void DisplayPhotoSource::setTargetBox(PixelSize box) {
  std::lock_guard lock(mutex_);
  box_ = box;
}

PixelSize DisplayPhotoSource::targetBox() const {
  std::lock_guard lock(mutex_);
  return box_;
}

void DisplayPhotoSource::remember(const std::string& entryUid, const std::string& url) {
  std::lock_guard lock(mutex_);
  std::erase_if(addresses_, [&](const auto& known) { return known.first == entryUid; });
  addresses_.emplace_front(entryUid, url);
  if (addresses_.size() > kRemembered) addresses_.pop_back();
}

std::optional<std::string> DisplayPhotoSource::addressOf(const std::string& entryUid) const {
  std::lock_guard lock(mutex_);
  for (const auto& [uid, url] : addresses_)
    if (uid == entryUid) return url;
  return std::nullopt;
}

void DisplayPhotoSource::load(const std::string& url, PixelSize box,
                              std::function<void(std::optional<Bitmap>)> done) {
  platform::CheckedContinuation<std::optional<Bitmap>> continuation("fetchImage()", env_.console,
                                                                    std::move(done));
  ImageLoaderOptions options;
  options.decodeBox = photoRequest(box);
  ImageLoader(env_, options)
      .imageForUrl(url, cache_,
                   [continuation, request = options.decodeBox](std::optional<DecodedImage> image,
                                                               const std::string&) {
                     std::optional<Bitmap> photo;
                     if (image) {
                       Bitmap bitmap = fitted(*image, request);
                       if (bitmap.valid()) photo = std::move(bitmap);
                     }
                     continuation.resume(std::move(photo));
                   });
}

void DisplayPhotoSource::fetchImage(const ThisDayItem& item,
                                    std::function<void(std::optional<Bitmap>)> done) {
  remember(item.entryUid, item.imageUrl);
  load(item.imageUrl, targetBox(), std::move(done));
}

void DisplayPhotoSource::refit(const std::string& entryUid, PixelSize box,
                               std::function<void(std::optional<Bitmap>)> done) {
  const auto url = addressOf(entryUid);
  if (!url) {
    done(std::nullopt);
    return;
  }
  load(*url, box, std::move(done));
}

}  // namespace hw::desktop
