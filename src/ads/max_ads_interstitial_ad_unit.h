#pragma once
// An interstitial unit of the mediation service: loads through the header-bidding prefetch,
// shows with the current placement, and turns the service's interstitial events for its
// ad-unit id into the unit transitions. The close runs from the World's main-thread queue. Main
// thread; service events raised on another thread are handed over.

#include <functional>
#include <string>
#include <vector>

#include "ads/ad_unit.h"
#include "platform/mediation_service.h"

namespace AdNetworks {

class MaxAdsInterstitialAdUnit : public InterstitialAdUnit {
 public:
  MaxAdsInterstitialAdUnit() = default;
  MaxAdsInterstitialAdUnit(const MaxAdsInterstitialAdUnit& other);
  MaxAdsInterstitialAdUnit& operator=(const MaxAdsInterstitialAdUnit& other);
  ~MaxAdsInterstitialAdUnit() override;

  // Game time at which the last interstitial was shown or hidden.
  float tstamp = 0;

  void Initialize(bool gdprConsent, AdNetworksManager* caller) override;
  void Load() override;

 protected:
  void _ShowAds() override;
  void _AdsNotShowedHandler() override;

 private:
  void SubscribeEvents();

  // Service events, on the main thread.

  void OnMaxSdkInitialized(const platform::MediationConfiguration& config);
  void OnInterstitialLoadedEvent(const std::string& adUnitId);
  void OnInterstitialLoadFailedEvent(const std::string& adUnitId, const platform::AdError& errorCode);
  void InterstitialFailedToDisplayEvent(const std::string& adUnitId, const platform::AdError& errorCode);
  void OnInterstitialDisplayed(const std::string& adUnitId);
  void OnInterstitialClicked(const std::string& adUnitId);
  void OnInterstitialHidden(const std::string& adUnitId);

  platform::MediationService* _service = nullptr;
};

}  // namespace AdNetworks
