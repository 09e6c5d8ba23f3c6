/*
 * Passes each call on to the three unit collections in one fixed order and adds no other logic
 * than remembering the debug flag.
 */
#include "ads/ads_settings.h"

namespace AdNetworks {

void AdsSettings::Initialize(bool GDPRConcent, AdNetworksManager* caller) {
  _bannerUnits.Initialize(GDPRConcent, caller);
  _interstitialUnits.Initialize(GDPRConcent, caller);
  _rewardedVideoUnits.Initialize(GDPRConcent, caller);
}

void AdsSettings::Dispose() {
  _bannerUnits.Dispose();
  _interstitialUnits.Dispose();
  _rewardedVideoUnits.Dispose();
}

void AdsSettings::set_isNotReadyDebug(bool value) {
  // Kept here too, so that isNotReadyDebug() answers without asking a collection.
  _isDebug = value;
  _bannerUnits.set_isNotReadyDebug(value);
  _interstitialUnits.set_isNotReadyDebug(value);
  _rewardedVideoUnits.set_isNotReadyDebug(value);
}

}  // namespace AdNetworks
