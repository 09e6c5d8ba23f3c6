#pragma once
// A rewarded unit of the mediation service: loads through the header-bidding prefetch (twice
// per load), shows with the current placement, and turns the service's rewarded events for
// its ad-unit id into the unit transitions and the rewarded contract. Main thread; service
// events raised on another thread are handed over.

#include <functional>
#include <string>
#include <vector>

#include "ads/ad_unit.h"
#include "platform/mediation_service.h"

namespace AdNetworks {

class MaxAdsRewardedAdUnit : public RewardedAdUnit {
 public:
  using RewardedAdUnit::Show;

  MaxAdsRewardedAdUnit() = default;
  MaxAdsRewardedAdUnit(const MaxAdsRewardedAdUnit& other);
  MaxAdsRewardedAdUnit& operator=(const MaxAdsRewardedAdUnit& other);
  ~MaxAdsRewardedAdUnit() override;

  void Initialize(bool gdprConsent, AdNetworksManager* caller) override;
  void Load() override;
  void Show(RewardCallback onRewardVideoWatched, bool isForced) override;

 protected:
  void _ShowAds() override;
  void _AdsNotShowedHandler() override;

 private:
  void AddListeners();

  // Service events, on the main thread.

  void OnRewardedAdLoadedEvent(const std::string& id);
  void OnRewardedAdLoadFailedEvent(const std::string& id, const platform::AdError& code);
  void OnRewardedAdDisplayedEvent(const std::string& id);
  void OnRewardedAdFailedToDisplayEvent(const std::string& id, const platform::AdError& code);
  void OnRewardedAdHiddenEvent(const std::string& id);
  void OnRewardedAdClickedEvent(const std::string& id);
  void OnRewardedAdReceivedRewardEvent(const std::string& id, const platform::AdReward& reward);

  platform::MediationService* _service = nullptr;
};

}  // namespace AdNetworks
