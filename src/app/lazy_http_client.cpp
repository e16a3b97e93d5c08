/*
 * Creates the real client in the first get, and publishes its pointer so that flush, on another
 * thread, sees a finished client or none.
 */
#include "app/lazy_http_client.h"

namespace hw::app {

void LazyHttpClient::get(net::HttpRequest request, net::HttpCompletion done) {
  std::call_once(once_, [this] {
    client_ = make_();
    made_.store(client_.get(), std::memory_order_release);
  });
  client_->get(std::move(request), std::move(done));
}

bool LazyHttpClient::flush(std::chrono::milliseconds limit) {
  net::HttpClient* client = made_.load(std::memory_order_acquire);
  return client ? client->flush(limit) : true;
}

}  // namespace hw::app
