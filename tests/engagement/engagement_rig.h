#pragma once
// A simulated phone with only what the engagement components need: the remote configuration
// (with the service's values given) and the rate-us and reminder components. The scene's other
// switchable entries are off.

#include <map>
#include <string>

#include "scene/startup_scene.h"
#include "sim/device.h"

namespace engagement_test {

inline sim::DeviceOptions Options(const std::map<std::string, std::string>& remote = {}) {
  sim::DeviceOptions o;
  for (const scene::StartupSceneEntry& entry : scene::StartupSceneEntries()) {
    if (entry.switchable) o.scene.components[entry.name] = false;
  }
  for (const char* on : {"FirebaseRemoteConfigController", "RateUsPopupController", "PushController"}) {
    o.scene.components[on] = true;
  }
  o.analytics.remoteValues = remote;
  return o;
}

}  // namespace engagement_test
