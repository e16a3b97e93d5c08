/*
 * Wires the process's provider to one photo loader that is never destroyed, so late requests can
 * still use it.
 */
#include "images/image_loader.h"
#include "selection/this_day_data_provider.h"
#include "widget/provider.h"

namespace hw {

Provider Provider::production() {
  static auto* photos = new ImageLoader(platform::Env::production());
  return Provider(platform::Env::production(), selection::ThisDayDataProvider::shared(), *photos);
}

}  // namespace hw
