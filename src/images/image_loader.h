#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "decoding/decode.h"
#include "env/env.h"
#include "images/image_cache.h"
#include "moments/photo_source.h"
#include "net/http_client.h"

namespace hw {

// The side of the box photos are fitted into for the widget.
inline constexpr int kPhotoSide = 300;

// The most a photo download may take in all. It keeps a server that trickles bytes from
// holding the widget's request past the host's wait for an answer (three minutes).
inline constexpr std::chrono::milliseconds kPhotoTransferTimeout = std::chrono::minutes(2);

struct ImageLoaderOptions {
  std::chrono::milliseconds requestTimeout = platform::kHttpIdleTimeout;
  std::chrono::milliseconds transferTimeout = kPhotoTransferTimeout;
  // The box photos are decoded for (reduced while decoding to what it needs) and that
  // fetchImage fits them into; fitting into a larger box afterwards would lose detail.
  FitRequest decodeBox{kPhotoSide, kPhotoSide};
};

// Loads photos by address: from the byte cache, else by one download, then decodes them.
// Uses the console, executor and HTTP client of `env`, which must outlive all requests.
class ImageLoader final : public PhotoSource {
 public:
  using Completion = std::function<void(std::optional<DecodedImage>, std::string)>;

  explicit ImageLoader(platform::Env& env, ImageLoaderOptions options = {});

  // Returns at once. `completion` runs exactly once: on the main queue after a cache hit or a
  // download that brought bytes; after a transfer error, on the HTTP client's thread (or on the
  // background queue, when a decode was reading the body as it arrived); on the background
  // queue when the address does not parse. `cache` must outlive the request.
  void imageForUrl(const std::string& url, ImageCache& cache, Completion completion);

  // The item's photo fitted into the options' box (kPhotoSide × kPhotoSide unless set
  // otherwise), or nothing.
  void fetchImage(const ThisDayItem& item,
                  std::function<void(std::optional<Bitmap>)> done) override;

 private:
  platform::Env& env_;
  ImageLoaderOptions options_;
};

}  // namespace hw
