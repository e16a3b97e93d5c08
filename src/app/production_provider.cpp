// The widget's provider on the production wiring, and the process's one photo loader.

#include "app/production.h"
#include "env/env.h"
#include "images/image_cache.h"
#include "images/image_loader.h"
#include "selection/this_day_data_provider.h"
#include "widget/provider.h"

namespace hw::app {

namespace {
// The provider holds its sources from the start, but the daily memory provider, and through
// it the sign-in and the keychain, is made only by the first request that loads: a
// placeholder makes none of them.
class SharedItems final : public ThisDayItemsSource {
 public:
  void loadItems(std::function<void(ItemsResult)> completion) override {
    selection::ThisDayDataProvider::shared().loadItems(std::move(completion));
  }
};

// Likewise the photo loader, made by the first photo.
class SharedPhotos final : public PhotoSource {
 public:
  void fetchImage(const PhotoRequest& request,
                  std::function<void(std::optional<Bitmap>)> done) override {
    app::photoLoader().fetchImage(request, std::move(done));
  }
};
}  // namespace

env::Env& env() { return env::Env::production(); }

widget::Provider provider() { return widget::Provider::production(); }

PhotoSource& photos() {
  // Kept for the process: requests still under way when it ends may reach it.
  static auto* photos = new SharedPhotos();
  return *photos;
}

images::ImageLoader& photoLoader() {
  // The byte cache and the loader live for the process: a request under way when it ends
  // may still reach them.
  static auto* cache = new images::ImageCache();
  static auto* loader = new images::ImageLoader(env::Env::production(), *cache);
  return *loader;
}

}  // namespace hw::app

namespace hw::widget {

Provider Provider::production() {
  static auto* items = new app::SharedItems();
  return Provider(env::Env::production(), *items, app::photos());
}

}  // namespace hw::widget
