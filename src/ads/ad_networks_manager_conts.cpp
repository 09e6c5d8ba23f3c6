/*
 * Sends rewarded-video and first-banner requests to the current ad networks manager, with empty
 * identifiers and placements. The banner has two triggers, a remote-configuration update and a
 * timer set in Start; isBannerAutoShowed makes the timer yield when an update came first. Rewarded
 * requests from code and from the template's button end in one method, which checks the load state
 * before it hands the callback on.
 */
#include "ads/ad_networks_manager_conts.h"

#include "ads/ad_networks_helper.h"
#include "ads/ad_networks_manager.h"
#include "ads/ads_diagnostics.h"
#include "engagement/mobile_native_popups_controller.h"
#include "engine/log.h"
#include "foundation/coroutines.h"
#include "platform/platform.h"
#include "remote_identity/firebase_remote_config_controller.h"

// Of the members declared in this class only the setting is copied; the counter, the placement
// text, the banner flag and the subscriptions start from their defaults.
AdNetworksManagerConts::AdNetworksManagerConts(const AdNetworksManagerConts& other)
    : SingletonMono<AdNetworksManagerConts>(other), isShowBannerOnStart(other.isShowBannerOnStart) {}

AdNetworksManagerConts::~AdNetworksManagerConts() = default;

void AdNetworksManagerConts::AwakeSingleton() {
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  _rewardedButton = p.gameTemplate().onRewardedAdsButton.Subscribe(
      [this](const platform::RewardedCallback& onRew) { ShowRewardedVideo(onRew); });
}

void AdNetworksManagerConts::Start() {
  if (FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance()) {
    engine::Ref<AdNetworksManagerConts> self(this);
    _remoteUpdated = remote->onUpdated.Subscribe([self]() {
      if (self) self->UpdateFirebase();
    });
  }
  if (isShowBannerOnStart) {
    // The delayed call can come after this component is gone, so it holds a Ref and tests it
    // first.
    engine::Ref<AdNetworksManagerConts> self(this);
    Coroutines::ActionDelayed(
        [self]() {
          if (self) self->ShowBannerDelayed();
        },
        BANNER_DELAY_SECONDS);
  }
}

void AdNetworksManagerConts::ShowBannerDelayed() {
  if (isBannerAutoShowed) return;
  if (AdNetworks::IAdnetworksManager* manager = AdNetworksManager::Current()) manager->ShowBanner("", "", false);
}

void AdNetworksManagerConts::UpdateFirebase() {
  _currentContsPerRound = AdNetworksHelper::GetRemote<int>(KEY_CONTINUE_PER_ROUND, 0);
  _placementCurrentConts = std::to_string(_currentContsPerRound);
  if (!isShowBannerOnStart) return;
  // Set before the manager is looked up, so the timer does not ask again even when no manager was
  // found. An update at 4 s asks for the banner and the 10 s timer returns; with the first update
  // at 15 s, both ask.
  isBannerAutoShowed = true;
  if (AdNetworks::IAdnetworksManager* manager = AdNetworksManager::Current()) manager->ShowBanner("", "", false);
}

void AdNetworksManagerConts::ShowRewardedVideo(std::function<void(bool)> onRew) {
  AdNetworks::IAdnetworksManager* manager = AdNetworksManager::Current();
  if (manager && manager->RewardedVideoLoaded("")) {
    manager->ShowRewardedVideo(std::move(onRew), "", false, "", {});
    return;
  }
  engine::Debug::Log("### Ads Not ready");
  // The request never reaches the manager: it is noted here.
  AdNetworks::AdsDiagnostics::Asked(AdNetworks::AdRequestFormat::rewarded_video, "ShowRewardedVideo");
  AdNetworks::AdsDiagnostics::Refused(AdNetworks::AdRequestFormat::rewarded_video, "not_loaded");
  if (MobileNativePopupsController* popups = MobileNativePopupsController::instance()) {
    popups->ShowMessage("", MESSAGE_NO_INTERNET, "Ok", {}, {});
  }
}

void AdNetworksManagerConts::OnDestroy() {
  _remoteUpdated.Disconnect();
  SingletonMono<AdNetworksManagerConts>::OnDestroy();
}
