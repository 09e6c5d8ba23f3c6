/*
 * Drives one rewarded video through load, show, reward and close at the mediation service. Show
 * either passes the request to the default unit or goes on to the base class, and _ShowAds hands
 * the ad to the service. The events then settle the result: display clears _isRewarded, the reward
 * event sets it, and the hidden event calls InvokeAndClear before the close transition. A refused
 * or failed show is answered without a reward, or through the error callback when one is set for a
 * display failure.
 */
#include "ads/max_ads_rewarded_ad_unit.h"

#include "ads/ad_networks_helper.h"
#include "ads/ad_networks_manager.h"
#include "ads/max_amazon_dependent_caller.h"
#include "ads/placements.h"
#include "platform/platform.h"

namespace AdNetworks {

MaxAdsRewardedAdUnit::MaxAdsRewardedAdUnit(const MaxAdsRewardedAdUnit& other) : RewardedAdUnit(other) {}

MaxAdsRewardedAdUnit& MaxAdsRewardedAdUnit::operator=(const MaxAdsRewardedAdUnit& other) {
  RewardedAdUnit::operator=(other);
  return *this;
}

MaxAdsRewardedAdUnit::~MaxAdsRewardedAdUnit() = default;

void MaxAdsRewardedAdUnit::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  _unitName = "rewarded";
  _unitType = AdUnitType::rewarded_video;
  if (callerManager) _service = &callerManager->world().platform().mediation();
  RewardedAdUnit::Initialize(gdprConsent, callerManager);
  if (identifierAndroid.empty()) {
    Log("No identifier - skip");
  } else {
    // Subscribed only with an identifier, since the handlers match events against it.
    AddListeners();
  }
}

// Two requests per load: the first of the run goes through the header-bidding prefetch, the
// second, a moment later, straight to the service.
void MaxAdsRewardedAdUnit::Load() {
  if (!caller()) return;
  if (isCanLoad()) {
    // Sent at once; the request scheduled below first waits for the helper's delayed action and
    // then for WhenAllowed.
    MaxAmazonDependentCaller::LoadRewardedAd(identifierAndroid, IsThisLife());
    RewardedAdUnit::Load();
    if (AdNetworksHelper* h = helper()) {
      h->ActionDelayedMaxDepends(GuardedLife([this] {
        WhenAllowed([this] { MaxAmazonDependentCaller::LoadRewardedAd(identifierAndroid, IsThisLife()); });
      }));
    }
  } else {
    RetryLoadAfter();
  }
}

void MaxAdsRewardedAdUnit::Show(RewardCallback onRewardVideoWatched, bool isForced) {
  if (!IsAdsAllowed()) {
    Log("MaxRewarded NotAllowed");
    return;
  }
  // A unit without an identifier has no ad of its own, so the default unit of the same type shows
  // one in its place.
  if (identifierAndroid.empty()) {
    Log("(default_identifier) intervals is OK - show default ads");
    auto* unit = dynamic_cast<RewardedAdUnit*>(GetDefaultUnitSameType());
    // When this unit is itself the default, forwarding would call this same Show again without
    // end.
    if (!unit || unit == this) return;
    // The error callback set for this show goes along with it.
    if (_onError) unit->SetOnErrorCallback(std::exchange(_onError, nullptr));
    unit->Show(std::move(onRewardVideoWatched), isForced);
    return;
  }
  RewardedAdUnit::Show(std::move(onRewardVideoWatched), isForced);
}

void MaxAdsRewardedAdUnit::_ShowAds() {
  if (IsAdsAllowed() && _service) {
    // The trigger and the pause come before the service call, and a refused show reaches neither.
    _OnAdsShowTrigger();
    if (AdNetworksManager* m = caller()) m->TriggerPauseForAds();
    const std::string placement = Placements::Get();
    Log("Show with placements: " + placement);
    _service->ShowRewardedAd(identifierAndroid, placement);
  } else {
    Log("MaxRewarded_ NotAllowed");
    ShowRefused();
    // The caller is told that no reward came, rather than never hearing back.
    _AdsNotShowedHandler();
  }
}

void MaxAdsRewardedAdUnit::_AdsNotShowedHandler() {
  Log("Not showed! OnReward(false)");
  // Cleared before InvokeAndClear, so that a true left from an earlier show is not reported as a
  // reward for this one.
  _isRewarded = false;
  InvokeAndClear();
}

void MaxAdsRewardedAdUnit::AddListeners() {
  // Keeps a repeated Initialize from subscribing twice, which would count each click and display
  // two times.
  if (!_service || isListening()) return;
  platform::RewardedAdEvents& events = _service->rewardedEvents;
  Listen(events.onAdLoaded, &MaxAdsRewardedAdUnit::OnRewardedAdLoadedEvent);
  Listen(events.onAdLoadFailed, &MaxAdsRewardedAdUnit::OnRewardedAdLoadFailedEvent);
  Listen(events.onAdDisplayed, &MaxAdsRewardedAdUnit::OnRewardedAdDisplayedEvent);
  Listen(events.onAdDisplayFailed, &MaxAdsRewardedAdUnit::OnRewardedAdFailedToDisplayEvent);
  Listen(events.onAdHidden, &MaxAdsRewardedAdUnit::OnRewardedAdHiddenEvent);
  Listen(events.onAdClicked, &MaxAdsRewardedAdUnit::OnRewardedAdClickedEvent);
  Listen(events.onAdReceivedReward, &MaxAdsRewardedAdUnit::OnRewardedAdReceivedRewardEvent);
}

void MaxAdsRewardedAdUnit::OnRewardedAdLoadedEvent(const std::string& id) {
  if (!IsMyAdUnitId(id)) return;
  Log("OnRewardedAdLoadedEvent");
  OnLoaded();
}

void MaxAdsRewardedAdUnit::OnRewardedAdLoadFailedEvent(const std::string& id, const platform::AdError& /*code*/) {
  if (!IsMyAdUnitId(id)) return;
  Log("OnRewardedAdLoadFailedEvent");
  OnLoadingFailed();
}

void MaxAdsRewardedAdUnit::OnRewardedAdDisplayedEvent(const std::string& id) {
  if (!IsMyAdUnitId(id)) return;
  Log("OnRewardedAdDisplayedEvent");
  CountReward();
  // Each display starts unrewarded. This relies on the display event coming before the reward
  // event of the same show; in the other order the reward would be wiped here.
  _isRewarded = false;
}

void MaxAdsRewardedAdUnit::OnRewardedAdFailedToDisplayEvent(const std::string& id, const platform::AdError& code) {
  const int errorCode = code.code;
  if (!IsMyAdUnitId(id)) return;
  Log("OnRewardedAdFailedToDisplayEvent code: " + std::to_string(errorCode));
  OnShowFailed();
  // Only one of the two answers is given: the error callback when there is one, otherwise the
  // reward callback with the flag cleared.
  if (IsHasOnErrorCallback()) {
    Log("ErrorCallback - EXIST.");
    _OnError();
  } else {
    Log("NO ErrorCallback - Invoke&Clear");
    _isRewarded = false;
    InvokeAndClear();
  }
}

void MaxAdsRewardedAdUnit::OnRewardedAdHiddenEvent(const std::string& id) {
  if (!IsMyAdUnitId(id)) return;
  Log("OnRewardedAdHiddenEvent");
  // _isRewarded is left untouched here, so the answer rests on whether a reward event came since
  // the display. The callback is dealt with before the close transition.
  InvokeAndClear();
  RewardedAdUnit::_OnClosed();
}

void MaxAdsRewardedAdUnit::OnRewardedAdClickedEvent(const std::string& id) {
  if (IsMyAdUnitId(id)) CountClick();
}

void MaxAdsRewardedAdUnit::OnRewardedAdReceivedRewardEvent(const std::string& id,
                                                           const platform::AdReward& /*reward*/) {
  const bool match = IsMyAdUnitId(id);
  // Written for the ids of other units too, with the result of the comparison; only a match
  // changes the flag.
  Log("Rewarded " + id + "  " + identifierAndroid + " " + (match ? "true" : "false"));
  // Only noted here: the reward callback waits until the ad is hidden.
  if (match) _isRewarded = true;
}

}  // namespace AdNetworks
