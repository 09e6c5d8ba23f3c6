#pragma once
// The two roles through which the ad code is reached: a manager of adverts (banners,
// interstitials and rewarded videos by unit name) and a link of the initializer chain that
// starts it. `AdNetworksManager` plays both; wrapper managers and chain links play one each.
// Operations are listed in the order of their slots. Main thread only.

#include <functional>
#include <string>

namespace engine {
class GameObject;
}

namespace AdNetworks {

class AdsSettings;
class MaxAdsBannerUnit;
class MaxAdsInterstitialAdUnit;
class MaxAdsRewardedAdUnit;

class IAdnetworksInitializer {
 public:
  virtual ~IAdnetworksInitializer() = default;

  // Starts the ads with the receiver's default settings.
  virtual void Initialize(bool GDPRConsent) = 0;
  // Starts the ads with `settings` (null: the receiver's default settings). The settings are
  // not copied: they must outlive their use (the default settings of a manager, or those of a
  // settings asset).
  virtual void Initialize(AdsSettings* settings, bool GDPRConsent) = 0;
};

class IAdnetworksManager {
 public:
  virtual ~IAdnetworksManager() = default;

  // The scene object that carries the manager.
  virtual engine::GameObject* gameObject() const = 0;
  virtual void HideBanner() = 0;
  virtual void ShowBanner(const std::string& name, const std::string& placement, bool isForced) = 0;
  virtual void ShowInterstitial(const std::string& name) = 0;
  virtual void ShowInterstitial(std::function<void()> onAdClosed, const std::string& identifier) = 0;
  // `onRewardVideoWatched` gets true exactly when the reward was earned; `onShowingError`, when
  // given, replaces it if the ad fails to display. `placement` is accepted and not used.
  virtual void ShowRewardedVideo(std::function<void(bool)> onRewardVideoWatched, const std::string& identifier,
                                 bool isForced, const std::string& placement, std::function<void()> onShowingError) = 0;
  virtual bool IsInterstitialLoaded(const std::string& name) = 0;
  virtual bool IsRewardedVideoReady(const std::string& name) = 0;
  virtual bool RewardedVideoLoaded(const std::string& name) = 0;
  // The unit of that name (the default unit for the empty or an unknown name); null while the
  // manager has no units.
  virtual MaxAdsBannerUnit* GetBanner(const std::string& name) = 0;
  virtual MaxAdsInterstitialAdUnit* GetInterstitial(const std::string& name) = 0;
  virtual MaxAdsRewardedAdUnit* GetRewardedVideo(const std::string& name) = 0;

 protected:
  IAdnetworksManager() = default;
  IAdnetworksManager(const IAdnetworksManager&) = default;
  IAdnetworksManager& operator=(const IAdnetworksManager&) = default;
};

}  // namespace AdNetworks
