#include "images/image_loader.h"

#include <memory>
#include <utility>

#include "decoding/fit.h"
#include "env/console.h"
#include "env/continuation.h"
#include "env/debug_text.h"
#include "env/executor.h"
#include "images/address.h"

namespace hw {

ImageLoader::ImageLoader(platform::Env& env, ImageLoaderOptions options)
    : env_(env), options_(options) {}

void ImageLoader::imageForUrl(const std::string& url, ImageCache& cache, Completion completion) {
  if (env_.console) env_.console->writeLine(platform::debugQuoted("imageForUrl: " + url));
  platform::Executor* executor = env_.executor;
  platform::HttpClient* http = env_.http;
  const ImageLoaderOptions options = options_;
  ImageCache* bytesCache = &cache;

  executor->postBackground([=]() mutable {
    if (auto bytes = bytesCache->object(url)) {
      if (auto image = decodeImage(*bytes, options.decodeBox)) {
        executor->postMain([completion = std::move(completion), image = std::move(image), url] {
          completion(std::move(image), url);
        });
        return;
      }
    }
    if (!parsesAsDownloadAddress(url) || !http) {
      completion(std::nullopt, url);
      return;
    }
    platform::HttpRequest request{url, options.requestTimeout, options.transferTimeout};
    http->get(std::move(request), [=](platform::HttpResult result) mutable {
      if (!result.ok()) {
        completion(std::nullopt, url);
        return;
      }
      // Decoding can take a while for a large photo; it runs on the background queue so that
      // the session thread stays free for other transfers.
      // The body is shared with the disk cache, which stores it meanwhile: no copy.
      std::shared_ptr<const ImageBytes> bytes = std::move(result.body);
      executor->postBackground([=]() mutable {
        std::optional<DecodedImage> image = decodeImage(*bytes, options.decodeBox);
        bytesCache->setObject(url, std::move(bytes));
        executor->postMain([completion = std::move(completion), image = std::move(image), url] {
          completion(std::move(image), url);
        });
      });
    });
  });
}

void ImageLoader::fetchImage(const ThisDayItem& item,
                             std::function<void(std::optional<Bitmap>)> done) {
  platform::CheckedContinuation<std::optional<Bitmap>> continuation("fetchImage()", env_.console,
                                                                    std::move(done));
  imageForUrl(item.imageUrl, imageCache(),
              [continuation, box = options_.decodeBox](std::optional<DecodedImage> image,
                                                       const std::string&) {
                std::optional<Bitmap> scaled;
                if (image) {
                  Bitmap photo = fitted(*image, box);
                  if (photo.valid()) scaled = std::move(photo);
                }
                continuation.resume(std::move(scaled));
              });
}

}  // namespace hw
