#pragma once
// Base of wrapper managers (a show-cap manager, say): every manager operation is virtual and by
// default forwards unchanged to the wrapped manager (`ad()`). With isMainAdsController set, the
// wrapper registers itself as AdNetworksManager::Current() when it is created, so that game code
// reaches the adverts through it.
//
// A subclass that overrides AwakeSingleton calls this base's first. Log lines: "###AdExp" +
// message, while isLog is set.

#include <functional>
#include <string>

#include "ads/ad_network_selector_extension_base.h"
#include "ads/ad_networks_manager.h"
#include "engine/log.h"

namespace AdNetworks {

template <class T>
class AdnetworksManagerExpansionBase : public AdNetworkSelectorExtensionBase<T>, public IAdnetworksManager {
 public:
  // Settings.
  bool isMainAdsController = false;
  bool isLog = true;

  engine::GameObject* gameObject() const override { return engine::Component::gameObject(); }
  void HideBanner() override { this->ad()->HideBanner(); }
  void ShowBanner(const std::string& name, const std::string& placement, bool isForced) override {
    this->ad()->ShowBanner(name, placement, isForced);
  }
  void ShowInterstitial(const std::string& name) override { this->ad()->ShowInterstitial(name); }
  void ShowInterstitial(std::function<void()> onAdClosed, const std::string& identifier) override {
    this->ad()->ShowInterstitial(std::move(onAdClosed), identifier);
  }
  void ShowRewardedVideo(std::function<void(bool)> onRewardVideoWatched, const std::string& identifier, bool isForced,
                         const std::string& placement, std::function<void()> onShowingError) override {
    this->ad()->ShowRewardedVideo(std::move(onRewardVideoWatched), identifier, isForced, placement,
                                  std::move(onShowingError));
  }
  bool IsInterstitialLoaded(const std::string& name) override { return this->ad()->IsInterstitialLoaded(name); }
  bool IsRewardedVideoReady(const std::string& name) override { return this->ad()->IsRewardedVideoReady(name); }
  bool RewardedVideoLoaded(const std::string& name) override { return this->ad()->RewardedVideoLoaded(name); }
  MaxAdsBannerUnit* GetBanner(const std::string& name) override { return this->ad()->GetBanner(name); }
  MaxAdsInterstitialAdUnit* GetInterstitial(const std::string& name) override {
    return this->ad()->GetInterstitial(name);
  }
  MaxAdsRewardedAdUnit* GetRewardedVideo(const std::string& name) override {
    return this->ad()->GetRewardedVideo(name);
  }

 protected:
  AdnetworksManagerExpansionBase() = default;
  AdnetworksManagerExpansionBase(const AdnetworksManagerExpansionBase& other)
      : AdNetworkSelectorExtensionBase<T>(other),
        IAdnetworksManager(other),
        isMainAdsController(other.isMainAdsController),
        isLog(other.isLog) {}

  // Wrappers sit in front of the ad networks manager unless a subclass says otherwise.
  std::string _typeTargetManager() const override { return "AdNetworksManager"; }

  void AwakeSingleton() override {
    if (isMainAdsController) AdNetworksManager::SetCurrent(this);
    AdNetworkSelectorExtensionBase<T>::_CheckManagerToUse();
  }

  void Log(const std::string& msg) const {
    if (isLog) engine::Debug::Log("###AdExp" + msg);
  }
};

}  // namespace AdNetworks
