#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "widget/view/url.h"

namespace hw::desktop {

// The journal app's address scheme: the only one the widget ever opens.
inline constexpr const char* kAppScheme = "vela-heartwell";

// What a click opened, or why nothing was.
struct OpenOutcome {
  bool opened = false;
  bool noHandler = false;  // nothing is set up to open the scheme's addresses
  std::string error;       // why it failed, when it did
};

// Opens what a tap on the widget opens: the view's address (already validated by the view)
// with the default handler of its scheme, or, when the view has no address, the scheme's
// handler itself with no address (the app opens at its start). Addresses of any other
// scheme are refused. The address goes to the handler as one argument; no shell sees it.
// `context` (may be null) tells the handler's launch about the display and the time.
OpenOutcome openEntry(const std::optional<view::Url>& url, GAppLaunchContext* context);

}  // namespace hw::desktop
