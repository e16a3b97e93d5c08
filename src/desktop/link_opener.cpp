#include "desktop/link_opener.h"

#include <memory>

namespace hw::desktop {

namespace {
OpenOutcome failed(GError* error, bool noHandler) {
  OpenOutcome outcome;
  outcome.noHandler = noHandler;
  outcome.error = error ? error->message : "no application is set up for it";
  if (error) g_error_free(error);
  return outcome;
}

using AppInfo = std::unique_ptr<GAppInfo, decltype(&g_object_unref)>;
}  // namespace

OpenOutcome openEntry(const std::optional<view::Url>& url, GAppLaunchContext* context) {
  if (url && url->scheme() != kAppScheme) {
    OpenOutcome refused;
    refused.error = "not an address of the journal app";
    return refused;
  }
  // The handler is looked up by the scheme in both cases, so that "no handler" is told apart
  // from a handler that failed to start.
  AppInfo app(g_app_info_get_default_for_uri_scheme(kAppScheme), g_object_unref);
  if (!app) return failed(nullptr, true);
  GError* error = nullptr;
  gboolean launched = FALSE;
  if (url) {
    GList uris{};
    uris.data = const_cast<char*>(url->string().c_str());
    launched = g_app_info_launch_uris(app.get(), &uris, context, &error);
  } else {
    launched = g_app_info_launch(app.get(), nullptr, context, &error);
  }
  if (!launched) return failed(error, false);
  return OpenOutcome{true, false, ""};
}

}  // namespace hw::desktop
