#include "images/image_loader.h"

#include <memory>
#include <mutex>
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

namespace {

// One download's two ends: the decode that reads the body as it arrives (when the server
// announced its length) and the transfer's answer. Whichever ends second hands the photo on.
struct Download {
  std::mutex mutex;
  bool streamed = false;     // a decode reads the body as it arrives
  bool decodeEnded = false;  // and has ended
  bool streamCut = false;    // its bytes stopped before the body's end
  std::unique_ptr<DecodedImage> image;  // what the decode gave, when the answer was not in
  std::optional<platform::HttpResult> answer;
};

}  // namespace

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
    auto download = std::make_shared<Download>();
    auto done = std::make_shared<Completion>(std::move(completion));
    // Both ends met: the photo goes to the byte cache and on to the caller.
    auto deliver = [=](platform::HttpResult answer, std::optional<DecodedImage> image,
                       bool decoded) {
      if (!answer.ok()) {
        (*done)(std::nullopt, url);
        return;
      }
      // The body is shared with the disk cache, which stores it meanwhile: no copy.
      std::shared_ptr<const ImageBytes> bytes = std::move(answer.body);
      if (!decoded) image = decodeImage(*bytes, options.decodeBox);
      bytesCache->setObject(url, std::move(bytes));
      executor->postMain([done, image = std::move(image), url]() mutable {
        (*done)(std::move(image), url);
      });
    };

    platform::HttpRequest request{url, options.requestTimeout, options.transferTimeout};
    request.onArriving = [=](std::shared_ptr<platform::ArrivingBytes> arriving) {
      {
        std::lock_guard lock(download->mutex);
        download->streamed = true;
      }
      // A large JPEG is mostly decoded by the time its last byte is in.
      executor->postBackground([=] {
        std::optional<DecodedImage> image = decodeArrivingImage(*arriving, options.decodeBox);
        const bool cut = !image && arriving->waitUntilFinished().failed;
        std::unique_lock lock(download->mutex);
        download->decodeEnded = true;
        download->streamCut = cut;
        if (!download->answer) {
          // The answer hands the photo on when it comes.
          if (image) download->image = std::make_unique<DecodedImage>(std::move(*image));
          return;
        }
        platform::HttpResult answer = std::move(*download->answer);
        lock.unlock();
        // A stream cut short of a body that came whole (more bytes than announced) is
        // decoded again from the body.
        const bool again = cut && answer.ok();
        deliver(std::move(answer), std::move(image), !again);
      });
    };
    http->get(std::move(request), [=](platform::HttpResult result) mutable {
      std::unique_lock lock(download->mutex);
      if (download->streamed && !download->decodeEnded) {
        download->answer = std::move(result);  // the decode hands the photo on when it ends
        return;
      }
      const bool decodedAsItCame = download->streamed && !download->streamCut;
      std::unique_ptr<DecodedImage> image = std::move(download->image);
      lock.unlock();
      if (!result.ok() || decodedAsItCame) {
        deliver(std::move(result),
                image ? std::optional<DecodedImage>(std::move(*image)) : std::nullopt, true);
        return;
      }
      // Decoding can take a while for a large photo; it runs on the background queue so that
      // the session thread stays free for other transfers.
      executor->postBackground([=, result = std::move(result)]() mutable {
        deliver(std::move(result), std::nullopt, false);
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
