#include "images/image_loader.h"

#include <memory>
#include <mutex>
#include <utility>

#include "decoding/decode.h"
#include "decoding/fit.h"
#include "env/console.h"
#include "env/debug_text.h"
#include "env/executor.h"
#include "images/address.h"

namespace hw::images {

ImageLoader::ImageLoader(env::Env& env, ImageCache& cache, ImageLoaderOptions options)
    : env_(env), cache_(cache), options_(options) {}

namespace {

bool successful(const net::HttpResult& answer) {
  return answer.ok() && answer.status >= 200 && answer.status < 300 && answer.body;
}

// One download's two ends: the answer, and (for a body of announced length) the decode that
// reads the body as it arrives. Each end reports once; the second to report finishes the
// download on its own thread, except that a failed transfer finishes it at once on the HTTP
// client's thread (the decode, which then gives nothing, is not waited for).
class Download {
 public:
  // What the ends gave.
  struct Ends {
    net::HttpResult answer;
    bool streamed = false;              // a decode read the body as it arrived
    bool streamCut = false;             // and its bytes stopped short of the body's end
    std::optional<decoding::DecodedImage> image;  // what it gave
  };
  using Finish = std::function<void(Ends)>;

  explicit Download(Finish finish) : finish_(std::move(finish)) {}

  // The body will be decoded as it arrives: a second end to wait for. Called before `answered`.
  void streaming() {
    std::lock_guard lock(mutex_);
    ends_.streamed = true;
    ++pending_;
  }
  void decoded(std::optional<decoding::DecodedImage> image, bool cut) {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    ends_.image = std::move(image);
    ends_.streamCut = cut;
    endOne(lock);
  }
  void answered(net::HttpResult answer) {
    std::unique_lock lock(mutex_);
    const bool failed = !answer.ok();
    ends_.answer = std::move(answer);
    if (failed) pending_ = 1;
    endOne(lock);
  }

 private:
  void endOne(std::unique_lock<std::mutex>& lock) {
    if (--pending_ > 0) return;
    finished_ = true;
    Ends ends = std::move(ends_);
    lock.unlock();
    finish_(std::move(ends));
  }

  std::mutex mutex_;
  int pending_ = 1;  // the answer
  bool finished_ = false;
  Ends ends_;
  Finish finish_;
};

}  // namespace

void ImageLoader::imageForUrl(const std::string& url, FitRequest fit, Completion completion) {
  env::Executor* executor = env_.executor;
  load(url, fit,
       [executor, url, completion = std::move(completion)](
           std::optional<decoding::DecodedImage> image, Handover handover) mutable {
         if (handover == Handover::here) {
           completion(std::move(image), url);
           return;
         }
         executor->postMain([completion = std::move(completion), image = std::move(image), url] {
           completion(std::move(image), url);
         });
       });
}

void ImageLoader::fetchImage(const PhotoRequest& request,
                             std::function<void(std::optional<Bitmap>)> done) {
  env::Executor* executor = env_.executor;
  load(request.url, request.fit,
       [executor, fit = request.fit, done = std::move(done)](
           std::optional<decoding::DecodedImage> image, Handover handover) mutable {
         std::optional<Bitmap> photo;
         if (image) {
           Bitmap bitmap = decoding::fitted(*image, fit);
           if (bitmap.valid()) photo = std::move(bitmap);
         }
         if (handover == Handover::here) {
           done(std::move(photo));
           return;
         }
         executor->postMain([done = std::move(done), photo = std::move(photo)]() mutable {
           done(std::move(photo));
         });
       });
}

void ImageLoader::load(std::string url, FitRequest fit, Shaped shaped) {
  if (env_.console) env_.console->writeLine(env::debugQuoted("imageForUrl: " + url));
  // The lookup and a decode of cached bytes stay off the caller's thread.
  env_.executor->postBackground(
      [this, url = std::move(url), fit, shaped = std::move(shaped)]() mutable {
        if (auto bytes = cache_.object(url)) {
          if (auto image = decoding::decodeImage(*bytes, fit)) {
            shaped(std::move(image), Handover::mainQueue);
            return;
          }
          // Bytes that no longer decode count as a miss.
        }
        if (!parsesAsDownloadAddress(url) || !env_.http) {
          shaped(std::nullopt, Handover::here);
          return;
        }
        download(std::move(url), fit, std::move(shaped));
      });
}

void ImageLoader::download(std::string url, FitRequest fit, Shaped shaped) {
  env::Executor* executor = env_.executor;
  net::HttpClient* http = env_.http;
  ImageCache* cache = &cache_;
  // Both ends are in: a failed transfer ends here; an answer that is not a photo gives none
  // and is not kept (the disk cache keeps no error answer, and forgets a successful one whose
  // body does not decode, so that the next request asks the server again); a photo goes to
  // the byte cache (sharing the body with the disk cache, which stores it meanwhile) and on
  // to the caller.
  auto finish = [executor, http, cache, url, fit,
                 shaped = std::move(shaped)](Download::Ends ends) mutable {
    if (!ends.answer.ok()) {
      shaped(std::nullopt, Handover::here);
      return;
    }
    if (!successful(ends.answer)) {
      shaped(std::nullopt, Handover::mainQueue);
      return;
    }
    auto settle = [http, cache, url, shaped = std::move(shaped)](
                      net::SharedBytes body, std::optional<decoding::DecodedImage> image) {
      if (image) {
        cache->setObject(url, std::move(body));
      } else {
        http->forget(url);
      }
      shaped(std::move(image), Handover::mainQueue);
    };
    if (ends.streamed && !ends.streamCut) {
      settle(std::move(ends.answer.body), std::move(ends.image));
      return;
    }
    // Nothing was decoded as it came (a body of unknown length, an answer from the disk
    // cache, or a stream cut short of a body that came whole): decode the body on the
    // background queue, so that the HTTP client's thread stays free for other transfers.
    executor->postBackground(
        [settle = std::move(settle), body = std::move(ends.answer.body), fit]() mutable {
          auto image = decoding::decodeImage(*body, fit);
          settle(std::move(body), std::move(image));
        });
  };
  auto state = std::make_shared<Download>(std::move(finish));

  net::HttpRequest request{url, options_.requestTimeout, options_.transferTimeout};
  request.onArriving = [state, executor, fit](std::shared_ptr<env::ArrivingBytes> arriving) {
    state->streaming();
    // A large JPEG is mostly decoded by the time its last byte is in.
    executor->postWaiting([state, arriving, fit] {
      std::optional<decoding::DecodedImage> image = decoding::decodeArrivingImage(*arriving, fit);
      const bool cut = !image && arriving->waitUntilFinished().failed;
      state->decoded(std::move(image), cut);
    });
  };
  env_.http->get(std::move(request),
                 [state](net::HttpResult answer) { state->answered(std::move(answer)); });
}

}  // namespace hw::images
