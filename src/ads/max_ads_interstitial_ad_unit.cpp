#include "ads/max_ads_interstitial_ad_unit.h"

#include "ads/ad_networks_helper.h"
#include "ads/ad_networks_manager.h"
#include "ads/max_amazon_dependent_caller.h"
#include "ads/placements.h"
#include "platform/platform.h"

namespace AdNetworks {

namespace {
std::string Number(float value) { return AdNetworks::AdUnit::FloatText(value); }
}  // namespace

MaxAdsInterstitialAdUnit::MaxAdsInterstitialAdUnit(const MaxAdsInterstitialAdUnit& other)
    : InterstitialAdUnit(other) {}

MaxAdsInterstitialAdUnit& MaxAdsInterstitialAdUnit::operator=(const MaxAdsInterstitialAdUnit& other) {
  InterstitialAdUnit::operator=(other);
  return *this;
}

MaxAdsInterstitialAdUnit::~MaxAdsInterstitialAdUnit() { UnsubscribeEvents(); }

void MaxAdsInterstitialAdUnit::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  _unitName = "interstitial";
  _unitType = AdUnitType::interstitial;
  if (callerManager) _service = &callerManager->world().platform().mediation();
  InterstitialAdUnit::Initialize(gdprConsent, callerManager);
  if (!identifierAndroid.empty()) SubscribeEvents();
}

void MaxAdsInterstitialAdUnit::Dispose() {
  UnsubscribeEvents();
  InterstitialAdUnit::Dispose();
}

void MaxAdsInterstitialAdUnit::Load() {
  if (!caller()) return;
  if (isCanLoad()) {
    InterstitialAdUnit::Load();
    Log("LOAD Inter max");
    if (AdNetworksHelper* h = helper()) {
      h->ActionDelayedMaxDepends(Guarded([this] {
        if (caller()) WhenAllowed([this] { MaxAmazonDependentCaller::LoadInterstitial(identifierAndroid); });
      }));
    }
  } else {
    RetryLoadAfter();
  }
}

void MaxAdsInterstitialAdUnit::_ShowAds() {
  if (IsAdsAllowed() && _service) {
    _OnAdsShowTrigger();
    if (AdNetworksManager* m = caller()) m->TriggerPauseForAds();
    tstamp = static_cast<float>(GameTime());
    const std::string placement = Placements::Get();
    Log("Show with placements: " + placement);
    _service->ShowInterstitial(identifierAndroid, placement);
  } else {
    Log("MaxInter NotAllowed");
    ShowRefused();
  }
}

void MaxAdsInterstitialAdUnit::_AdsNotShowedHandler() { Log("not showed!"); }

void MaxAdsInterstitialAdUnit::SubscribeEvents() {
  if (!_service || !_unsubscribe.empty()) return;
  platform::MediationService& s = *_service;
  platform::FullscreenAdEvents& events = s.interstitialEvents;
  auto keep = [this](auto& event, auto token) { _unsubscribe.push_back([&event, token] { event.Remove(token); }); };
  keep(s.onInitialized,
       s.onInitialized.Add([this](const platform::MediationConfiguration& config) { OnMaxSdkInitialized(config); }));
  keep(events.onAdLoaded, events.onAdLoaded.Add([this](const std::string& id) { OnInterstitialLoadedEvent(id); }));
  keep(events.onAdLoadFailed, events.onAdLoadFailed.Add([this](const std::string& id, const platform::AdError& e) {
    OnInterstitialLoadFailedEvent(id, e);
  }));
  keep(events.onAdDisplayFailed,
       events.onAdDisplayFailed.Add(
           [this](const std::string& id, const platform::AdError& e) { InterstitialFailedToDisplayEvent(id, e); }));
  keep(events.onAdDisplayed, events.onAdDisplayed.Add([this](const std::string& id) { OnInterstitialDisplayed(id); }));
  keep(events.onAdClicked, events.onAdClicked.Add([this](const std::string& id) { OnInterstitialClicked(id); }));
  keep(events.onAdHidden, events.onAdHidden.Add([this](const std::string& id) { OnInterstitialHidden(id); }));
}

void MaxAdsInterstitialAdUnit::UnsubscribeEvents() {
  for (auto& remove : _unsubscribe) remove();
  _unsubscribe.clear();
}

void MaxAdsInterstitialAdUnit::OnMaxSdkInitialized(const platform::MediationConfiguration& /*config*/) {
  RunOnMainThread([this] { Load(); });
}

void MaxAdsInterstitialAdUnit::OnInterstitialLoadedEvent(const std::string& adUnitId) {
  RunOnMainThread([this, adUnitId] {
    if (IsMyAdUnitId(adUnitId)) OnLoaded();
  });
}

void MaxAdsInterstitialAdUnit::OnInterstitialLoadFailedEvent(const std::string& adUnitId,
                                                             const platform::AdError& /*errorCode*/) {
  RunOnMainThread([this, adUnitId] {
    if (IsMyAdUnitId(adUnitId)) OnLoadingFailed();
  });
}

// The show's close callback is not called: the ad never appeared.
void MaxAdsInterstitialAdUnit::InterstitialFailedToDisplayEvent(const std::string& adUnitId,
                                                                const platform::AdError& /*errorCode*/) {
  RunOnMainThread([this, adUnitId] {
    if (IsMyAdUnitId(adUnitId)) OnShowFailed();
  });
}

void MaxAdsInterstitialAdUnit::OnInterstitialDisplayed(const std::string& /*adUnitId*/) {}

void MaxAdsInterstitialAdUnit::OnInterstitialClicked(const std::string& adUnitId) {
  RunOnMainThread([this, adUnitId] {
    if (IsMyAdUnitId(adUnitId)) CountClick();
  });
}

void MaxAdsInterstitialAdUnit::OnInterstitialHidden(const std::string& adUnitId) {
  RunOnMainThread([this, adUnitId] {
    if (!IsMyAdUnitId(adUnitId)) return;
    const float now = static_cast<float>(GameTime());
    const float delay = now - tstamp;
    tstamp = now;
    Log("Hidden at " + Number(now) + ", shown for " + Number(delay));
    InterstitialAdUnit::_OnClosed();
  });
}

}  // namespace AdNetworks
