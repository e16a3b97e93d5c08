#pragma once

namespace hw::auth {

// Parts of the app's shared data model that the widget carries but never uses: whether the
// app has set its connectivity up, and its reachability watcher.
struct TodayConnectivity {
  bool didSetup = false;
};

class ReachabilityManager {};

}  // namespace hw::auth
