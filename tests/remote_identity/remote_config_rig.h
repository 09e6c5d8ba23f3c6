/*
 * Sets up the remote configuration tests: Options() scripts the platform's latencies, values and
 * fetch result, and Rig wires platform, world, log capture and the two components together in that
 * order. A test then steps the world, for instance through RunUntilUpdated(), and reads the
 * outcome from the controller, the simulated platform or RemoteLines().
 */
#pragma once
// A World on the simulated analytics platform with FirebaseInitializer and
// FirebaseRemoteConfigController in its scene, and a capture of its log.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/world.h"
#include "platform/platform.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "sim/sim_analytics_platform.h"

namespace remote_rig {

constexpr const char* kPrefix = "### [FirebaseRemote]: ";

inline sim::SimAnalyticsOptions Options(std::map<std::string, std::string> remoteValues = {},
                                        sim::FetchScript fetch = sim::FetchScript::Success()) {
  sim::SimAnalyticsOptions options;
  options.dependencyLatency = 0.1;
  options.fetchLatency = 0.5;
  options.remoteValues = std::move(remoteValues);
  options.fetchResults = {fetch};
  return options;
}

struct Rig {
  using Configure = std::function<void(FirebaseRemoteConfigController&)>;

  explicit Rig(sim::SimAnalyticsOptions options = Options(), const Configure& configure = {})
      : analytics(std::move(options)) {
    // The services are connected before the world and its components are created, so the
    // components find them from their first moment.
    platform.set_analytics(&analytics);
    engine::WorldOptions w;
    w.platform = &platform;
    world = std::make_unique<engine::World>(std::move(w));
    log = std::make_unique<engine::LogCapture>(world->log());
    analytics.Attach(*world);
    initializer = world->CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
    remote = world->CreateGameObject("FirebaseRemoteConfigController")
                 ->AddComponent<FirebaseRemoteConfigController>([&](FirebaseRemoteConfigController& c) {
                   // Set before `configure` runs, so a test can still switch the log off;
                   // RemoteLines() depends on it.
                   c._isLog = true;
                   if (configure) configure(c);
                 });
  }

  // Steps until the controller is updated; false if it is not within `maxFrames`.
  bool RunUntilUpdated(int maxFrames = 600) {
    // An update that is already in costs no frame. With the default options the latencies add up
    // to 0.1 + 0.5 = 0.6 s, far below 600 frames at 60 a second.
    for (int i = 0; i < maxFrames && !remote->isUpdated(); ++i) world->Step();
    return remote->isUpdated();
  }

  // The controller's own lines, without their prefix.
  std::vector<std::string> RemoteLines() const {
    std::vector<std::string> out;
    for (const std::string& text : log->texts()) {
      if (text.rfind(kPrefix, 0) == 0) out.push_back(text.substr(std::string(kPrefix).size()));
    }
    return out;
  }

  sim::SimAnalyticsPlatform analytics;  // outlives the World
  platform::Platform platform;
  std::unique_ptr<engine::World> world;
  std::unique_ptr<engine::LogCapture> log;
  FirebaseInitializer* initializer = nullptr;
  FirebaseRemoteConfigController* remote = nullptr;
  const std::thread::id mainThread = std::this_thread::get_id();
};

}  // namespace remote_rig
