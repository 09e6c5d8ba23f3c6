#pragma once
// A remote value for the engagement components: `key` read from the remote configuration with
// `def` as the read default, or `def` on a host without the analytics platform (where nothing
// could be fetched). Main thread.

#include <string>

#include "engine/world.h"
#include "platform/platform.h"
#include "remote_identity/firebase_remote_config_controller.h"

template <RemoteReadable T>
T EngagementRemote(const std::string& key, T def) {
  engine::World* world = engine::World::Current();
  if (!world || !world->platform().hasAnalytics()) return def;
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  return remote ? remote->GetValue<T>(key, std::move(def)) : def;
}
