#include "ad_presentation/ads_on_resume_controller.h"

#include <utility>

#include "ads/ad_networks_manager.h"
#include "remote_identity/firebase_remote_config_controller.h"

bool AdsOnResumeController::IsAdsOnResumeAllowed() {
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  return !remote || remote->GetValue<bool>(KEY, true);
}

void AdsOnResumeController::Start() {
  if (FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance()) {
    remote->AddDefault(KEY, isAdsEnabled ? "True" : "False");
  }
}

void AdsOnResumeController::OnApplicationPause(bool paused) {
  if (paused) {
    // A full-screen advert of the game's own pauses the app while it is up; its end is no return
    // from the background.
    const AdNetworksManager* manager = AdNetworksManager::instance();
    _pausedByAdvert = manager && (manager->IsShowingInterstitial() || manager->IsShowingRewardedVideo());
    return;
  }
  if (std::exchange(_pausedByAdvert, false) || _waiting || !IsAdsOnResumeAllowed()) return;
  StartCoroutine(WaitAndShow());
}

engine::Task AdsOnResumeController::WaitAndShow() {
  // Cleared however the wait ends: done, or stopped with its host.
  struct Pending {
    bool& flag;
    ~Pending() { flag = false; }
  } pending{_waiting};
  _waiting = true;
  co_await engine::NextFrame();
  co_await engine::NextFrame();
  onInterstitialAsked.Invoke(_interName);
  if (AdNetworks::IAdnetworksManager* manager = AdNetworksManager::Current()) manager->ShowInterstitial(_interName);
}
