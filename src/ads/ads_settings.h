#pragma once
// The configuration of the mediation layer: the banner, interstitial and rewarded unit
// collections. The manager initialises them once the mediation service is ready and disposes
// them when it resets or swaps settings. Main thread only.

#include "ads/ad_units.h"

class AdNetworksManager;

namespace AdNetworks {

class AdsSettings {
 public:
  // --- Settings ---
  AdUnitsBanners _bannerUnits;
  AdUnitsInterstitials _interstitialUnits;
  AdUnitsRewardeds _rewardedVideoUnits;

  AdUnitsBanners& bannerUnits() { return _bannerUnits; }
  AdUnitsInterstitials& interstitialUnits() { return _interstitialUnits; }
  AdUnitsRewardeds& rewardedVideoUnits() { return _rewardedVideoUnits; }
  const AdUnitsBanners& bannerUnits() const { return _bannerUnits; }
  const AdUnitsInterstitials& interstitialUnits() const { return _interstitialUnits; }
  const AdUnitsRewardeds& rewardedVideoUnits() const { return _rewardedVideoUnits; }

  // Banners, then interstitials, then rewarded units.
  void Initialize(bool GDPRConcent, AdNetworksManager* caller);
  void Dispose();

  bool isNotReadyDebug() const { return _isDebug; }
  // Stored and set on the three collections and all their units.
  void set_isNotReadyDebug(bool value);

 private:
  bool _isDebug = false;
};

}  // namespace AdNetworks
