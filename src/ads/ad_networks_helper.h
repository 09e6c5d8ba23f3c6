#pragma once
// Deferred actions and small services of the ad code. The ad networks manager owns one helper,
// made with the manager; its tasks run on the manager's component and end with it. Delays wait in
// real time (unaffected by the time scale), except the internet wait, which checks every 5
// seconds of game time. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/task.h"
#include "remote_identity/firebase_remote_config_controller.h"

namespace engine {
class GameObject;
}
class AdNetworksManager;

class AdNetworksHelper {
 public:
  using Action = std::function<void()>;

  // Seconds of game time between reachability checks while waiting for the internet.
  static constexpr float INTERNET_CHECK_INTERVAL = 5.0f;

  explicit AdNetworksHelper(AdNetworksManager& owner) : owner_(&owner) {}

  // True unless the device reports the network as not reachable.
  bool isInternetConnectionAvailable() const;
  // Runs `a` (when not empty) once the network is reachable: before returning when it is now,
  // else at the first check, every 5 s of game time, that finds it reachable.
  void WaitInternetConnection(Action a);
  // Runs `a` (when not empty) after `delay` seconds of real time; never in the calling frame.
  void ActionDelayed(Action a, float delay);
  // ActionDelayed with 1 s while the manager initialised less than 1 s of game time ago, else
  // with 0.01 s: gives the mediation service a moment after its start.
  void ActionDelayedMaxDepends(Action a);
  // Whole seconds from 2017-01-01 00:00:00 UTC to now (UTC), truncated toward zero.
  int32_t CurrentTime() const;
  // Makes the scene object "MaxSdkCallbacks", when there is one, a child of `caller`'s object.
  void FindAndProtectMaxSdkCallbacks(AdNetworksManager& caller);

  // The remote value of `key` with its source (`defValue` when remote configuration does not
  // know it, or there is no remote configuration controller).
  template <RemoteReadable T>
  static RemoteRead<T> ReadRemote(const std::string& key, T defValue) {
    FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
    if (!remote) return {std::move(defValue), RemoteValueSource::CallerDefault};
    return remote->Read<T>(key, std::move(defValue));
  }
  template <RemoteReadable T>
  static T GetRemote(const std::string& key, T defValue) {
    return ReadRemote<T>(key, std::move(defValue)).value;
  }
  // Remote configuration has been fetched in this run.
  static bool IsRemoteUpdated();

  // The scene object named like the first active component whose fully qualified class name is
  // `typeName`; null when there is none.
  static engine::GameObject* FindGameObjectOfType(const std::string& typeName);

 private:
  static engine::Task DelayedTask(Action a, double delay);
  static engine::Task WaitInternetTask(Action a);

  AdNetworksManager* owner_;
};
