#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "decoding/decoded_image.h"
#include "env/env.h"
#include "images/image_cache.h"
#include "moments/fit_request.h"
#include "moments/photo_source.h"
#include "net/http_client.h"

namespace hw::images {

// The most a photo download may take in all. It keeps a server that trickles bytes from
// holding the widget's request past the host's wait for an answer (three minutes).
inline constexpr std::chrono::milliseconds kPhotoTransferTimeout = std::chrono::minutes(2);

struct ImageLoaderOptions {
  std::chrono::milliseconds requestTimeout = net::kHttpIdleTimeout;
  std::chrono::milliseconds transferTimeout = kPhotoTransferTimeout;
};

// Loads photos by address: from the byte cache, else by one download, then decodes them for
// the fit the request asks (reduced while decoding to what the box needs). The one loader of
// a process holds the byte cache; both live as long as every request they were given.
//
// Threads: the cache lookup and the decode of cached bytes run on the background queue; a
// download's answer arrives on the HTTP client's thread; a body of announced length is
// decoded as it arrives on a waiting thread of its own (it holds no pool worker while bytes
// are on their way); other bodies are decoded on the background queue. Each completion then
// runs where the header of its operation says.
class ImageLoader final : public PhotoSource {
 public:
  using Completion = std::function<void(std::optional<decoding::DecodedImage>, std::string)>;

  // Uses the console, executor and HTTP client of `env`.
  ImageLoader(env::Env& env, ImageCache& cache, ImageLoaderOptions options = {});

  // The picture at `url`, reduced for `fit` (the final fit is the caller's). Returns at once.
  // `completion` runs exactly once: on the main queue after a cache hit or an answer (a
  // picture, or none when the answer was not a photo); on the HTTP client's thread after a
  // transfer error; on the background queue when the address does not parse.
  void imageForUrl(const std::string& url, FitRequest fit, Completion completion);

  // The photo fitted as `request` asks, or nothing. The fit is made where the photo was
  // decoded, so `done` gets the final bitmap on the threads imageForUrl names.
  void fetchImage(const PhotoRequest& request,
                  std::function<void(std::optional<Bitmap>)> done) override;

  ImageCache& cache() { return cache_; }

 private:
  // Where the outcome of a load is handed on: on the main queue, or on the thread that has it.
  enum class Handover { mainQueue, here };
  using Shaped = std::function<void(std::optional<decoding::DecodedImage>, Handover)>;

  void load(std::string url, FitRequest fit, Shaped shaped);
  void download(std::string url, FitRequest fit, Shaped shaped);

  env::Env& env_;
  ImageCache& cache_;
  ImageLoaderOptions options_;
};

}  // namespace hw::images
