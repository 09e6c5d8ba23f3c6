/*
 * Counts game states per ad record and turns every n-th one into an advert request. Awake settles
 * which instance is registered, and only that one subscribes in OnEnable; each status change then
 * runs through CheckAdsEvents to ShowAdByType.
 */
#include "ads/ads_events.h"

#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_conts.h"
#include "engine/world.h"
#include "platform/platform.h"

AdsEvents::Shared* AdsEvents::shared() {
  engine::World* w = engine::World::Current();
  return w ? &w->Statics<Shared>() : nullptr;
}

AdsEvents* AdsEvents::THIS() {
  Shared* s = shared();
  return s ? s->instance.get() : nullptr;
}

void AdsEvents::Log(const std::string& msg) { engine::Debug::Log(msg); }

void AdsEvents::Awake() {
  Shared& s = world().Statics<Shared>();
  if (s.instance && s.instance.get() != this) {
    // _isRegistered stays false on a duplicate, so its OnEnable does not subscribe and no state is
    // counted twice.
    gameObject()->SetActive(false);
    world().Destroy(gameObject());
    return;
  }
  s.instance = this;
  _isRegistered = true;
  world().DontDestroyOnLoad(gameObject());
}

void AdsEvents::OnEnable() {
  // The connected test keeps a repeated enable from subscribing a second time.
  if (!_isRegistered || _statusChanged.connected()) return;
  platform::Platform& p = world().platform();
  if (!p.hasGameTemplate()) return;
  _statusChanged =
      p.gameTemplate().onGameStatusChanged.Subscribe([this](platform::GameStatus state) { CheckAdsEvents(state); });
}

void AdsEvents::OnDisable() { _statusChanged.Disconnect(); }

void AdsEvents::OnDestroy() {
  OnDisable();
  Shared& s = world().Statics<Shared>();
  // A duplicate being destroyed must not clear the registered instance.
  if (s.instance.get() == this) s.instance.reset();
}

void AdsEvents::CheckAdsEvents(platform::GameStatus state) {
  if (!world().platform().hasGameTemplate()) return;
  for (AdItem& item : world().platform().gameTemplate().adsEvents()) {
    if (item.gameEvent != state) continue;
    ++item.calls;
    if (item.callsTreshold <= 0) continue;  // a record that never fires
    // With a threshold of 3 the advert is asked for at calls 3, 6 and 9; the count is not reset.
    if (item.calls % item.callsTreshold == 0) ShowAdByType(item.adType, state);
  }
}

void AdsEvents::ShowAdByType(AdType adType, platform::GameStatus state) {
  // Looked up without making one: the template must not bring a manager to life.
  if (!world().FindObjectOfType<AdNetworksManager>(true)) {
    Log("AdNetworksManager has no instance! Can't show ads!");
    return;
  }
  if (adType == AdType::RewardedVideo) {
    // Through the game's rewarded entry point, which tells the player when no video is ready; the
    // watched result is not used.
    if (AdNetworksManagerConts* conts = AdNetworksManagerConts::instance()) conts->ShowRewardedVideo([](bool) {});
    return;
  }
  // May be a wrapper that registered itself as current, so its own rules apply to this request
  // too.
  AdNetworks::IAdnetworksManager* manager = AdNetworksManager::Current();
  if (!manager) return;
  const platform::GameStatus current = world().platform().gameTemplate().gameStatus();
  if (state == platform::GameStatus::Map) {
    if (current == platform::GameStatus::PlayMenu) {
      Log("It's ads on level start!");
      manager->ShowInterstitial([] {}, "startLevel");
      return;
    }
    // The first Map event that arrives while the status is still Loading shows nothing and sets
    // the flag; later ones fall through to the plain interstitial below.
    if (current == platform::GameStatus::Loading && !isMapLoadingFirst) {
      isMapLoadingFirst = true;
      return;
    }
  }
  Log(platform::GameStatusName(state) + "  " + platform::GameStatusName(current));
  manager->ShowInterstitial([] {}, "");
}
