#pragma once

#include <cairo.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env/executor.h"
#include "moments/photo_source.h"
#include "moments/this_day_items_source.h"

namespace hw::test {

// A small opaque picture, standing for a fitted photo.
inline Bitmap smallBitmap(int width = 4, int height = 3) {
  return Bitmap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

// How a double answers a request.
enum class Answer {
  atOnce,       // on the calling thread, before the call returns
  onMainQueue,  // later, from the main queue
  onPool,       // later, from a background thread
  twice,        // at once, and then once more
  never,        // drops the request without answering
};

// Today's items, answered as the test says.
class FakeItemsSource final : public ThisDayItemsSource {
 public:
  FakeItemsSource(env::Executor& executor, ItemsResult result, Answer answer = Answer::atOnce)
      : executor_(executor), result_(std::move(result)), answer_(answer) {}

  void loadItems(std::function<void(ItemsResult)> completion) override {
    {
      std::lock_guard lock(mutex_);
      ++calls_;
    }
    deliver(executor_, answer_, result_, std::move(completion));
  }

  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  template <typename T>
  static void deliver(env::Executor& executor, Answer answer, T value,
                      std::function<void(T)> completion) {
    switch (answer) {
      case Answer::atOnce:
        completion(std::move(value));
        break;
      case Answer::onMainQueue:
        executor.postMain([completion, value] { completion(value); });
        break;
      case Answer::onPool:
        executor.postBackground([completion, value] { completion(value); });
        break;
      case Answer::twice:
        completion(value);
        completion(std::move(value));
        break;
      case Answer::never:
        break;
    }
  }

 private:
  env::Executor& executor_;
  ItemsResult result_;
  Answer answer_;
  mutable std::mutex mutex_;
  int calls_ = 0;
};

// Photos by address; an address it does not know has no photo. `beforeAnswer` runs just
// before each answer (tests move the clock there).
class FakePhotoSource final : public PhotoSource {
 public:
  FakePhotoSource(env::Executor& executor, Answer answer = Answer::onPool)
      : executor_(executor), answer_(answer) {}

  void add(const std::string& url, Bitmap bitmap) {
    std::lock_guard lock(mutex_);
    photos_.emplace_back(url, std::move(bitmap));
  }

  std::function<void()> beforeAnswer;

  void fetchImage(const PhotoRequest& request,
                  std::function<void(std::optional<Bitmap>)> done) override {
    std::optional<Bitmap> photo;
    {
      std::lock_guard lock(mutex_);
      fetched_.push_back(request.url);
      fits_.push_back(request.fit);
      for (const auto& [url, bitmap] : photos_)
        if (url == request.url) photo = bitmap;
    }
    if (beforeAnswer) beforeAnswer();
    FakeItemsSource::deliver(executor_, answer_, std::move(photo), std::move(done));
  }

  std::vector<std::string> fetched() const {
    std::lock_guard lock(mutex_);
    return fetched_;
  }
  std::vector<FitRequest> fits() const {
    std::lock_guard lock(mutex_);
    return fits_;
  }

 private:
  env::Executor& executor_;
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Bitmap>> photos_;
  std::vector<std::string> fetched_;
  std::vector<FitRequest> fits_;
};

}  // namespace hw::test
