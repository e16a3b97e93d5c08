#include "app/lazy_http_client.h"

namespace hw::app {

void LazyHttpClient::get(platform::HttpRequest request, platform::HttpCompletion done) {
  std::call_once(once_, [this] { client_ = make_(); });
  client_->get(std::move(request), std::move(done));
}

}  // namespace hw::app
