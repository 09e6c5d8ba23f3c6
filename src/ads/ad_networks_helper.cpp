/*
 * Runs the ad code's deferred actions as coroutines on the owning manager, and answers small
 * questions about network, time and remote configuration. The coroutine bodies are static and own
 * their action, so they use nothing of the helper while they wait.
 */
#include "ads/ad_networks_helper.h"

#include <cmath>
#include <typeinfo>

#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_type_registry.h"
#include "engine/type_name.h"
#include "engine/world.h"

namespace {

engine::World* CurrentWorld() { return engine::World::Current(); }

// Without a current world the network counts as unreachable.
bool Reachable() {
  engine::World* w = CurrentWorld();
  return w && w->application().internetReachability != engine::NetworkReachability::NotReachable;
}

}  // namespace

bool AdNetworksHelper::isInternetConnectionAvailable() const { return Reachable(); }

engine::Task AdNetworksHelper::WaitInternetTask(Action a) {
  auto wait = engine::WaitForSeconds(INTERNET_CHECK_INTERVAL);
  while (!Reachable()) co_await wait;
  if (a) a();
}

void AdNetworksHelper::WaitInternetConnection(Action a) { owner_->StartCoroutine(WaitInternetTask(std::move(a))); }

engine::Task AdNetworksHelper::DelayedTask(Action a, double delay) {
  co_await engine::WaitForSecondsRealtime(delay);
  if (a) a();
}

void AdNetworksHelper::ActionDelayed(Action a, float delay) {
  owner_->StartCoroutine(DelayedTask(std::move(a), static_cast<double>(delay)));
}

void AdNetworksHelper::ActionDelayedMaxDepends(Action a) {
  // Initialised 0.4 s ago gives a wait of 1 s; initialised 3 s ago gives 0.01 s.
  ActionDelayed(std::move(a), owner_->secondsAfterInit() < 1.0f ? 1.0f : 0.01f);
}

int32_t AdNetworksHelper::CurrentTime() const {
  engine::World* w = CurrentWorld();
  if (!w) return 0;
  static constexpr double kEpoch2017 = 1483228800.0;  // 2017-01-01 00:00:00 UTC, in Unix seconds
  // Noon on 2 January 2017 gives 129600 (36 hours). The 32-bit result can hold times up to early
  // 2085.
  return static_cast<int32_t>(std::trunc(w->clock().UtcNow().ToUnixSeconds() - kEpoch2017));
}

void AdNetworksHelper::FindAndProtectMaxSdkCallbacks(AdNetworksManager& caller) {
  engine::World* w = CurrentWorld();
  if (!w) return;
  if (engine::GameObject* callbacks = w->Find("MaxSdkCallbacks")) callbacks->SetParent(caller.gameObject());
}

bool AdNetworksHelper::IsRemoteUpdated() {
  // Without a remote configuration controller the answer is false.
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  return remote && remote->isUpdated();
}

engine::GameObject* AdNetworksHelper::FindGameObjectOfType(const std::string& typeName) {
  return AdNetworks::AdNetworksTypeRegistry::FindGameObjectOfType(typeName);
}
