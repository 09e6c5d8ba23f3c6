/*
 * Drives one interstitial through load, show and close at the mediation service. Load schedules a
 * request, _ShowAds hands the ad to the service, and the outcome comes back through events
 * subscribed in Initialize. The handlers that change the unit's state first compare the ad-unit
 * id, then call the base class transition. tstamp links a show to its close, so that the time on
 * screen can be logged.
 */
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

MaxAdsInterstitialAdUnit::MaxAdsInterstitialAdUnit(const MaxAdsInterstitialAdUnit& other) : InterstitialAdUnit(other) {}

MaxAdsInterstitialAdUnit& MaxAdsInterstitialAdUnit::operator=(const MaxAdsInterstitialAdUnit& other) {
  InterstitialAdUnit::operator=(other);
  return *this;
}

MaxAdsInterstitialAdUnit::~MaxAdsInterstitialAdUnit() = default;

void MaxAdsInterstitialAdUnit::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  _unitName = "interstitial";
  _unitType = AdUnitType::interstitial;
  if (callerManager) _service = &callerManager->world().platform().mediation();
  InterstitialAdUnit::Initialize(gdprConsent, callerManager);
  // The only place that subscribes: a unit without an identifier gets no service events.
  if (!identifierAndroid.empty()) SubscribeEvents();
}

void MaxAdsInterstitialAdUnit::Load() {
  if (!caller()) return;
  if (isCanLoad()) {
    InterstitialAdUnit::Load();
    Log("LOAD Inter max");
    if (AdNetworksHelper* h = helper()) {
      // Two waits in a row: the helper's delayed action, then WhenAllowed. The request leaves only
      // after both.
      h->ActionDelayedMaxDepends(GuardedLife([this] {
        WhenAllowed([this] { MaxAmazonDependentCaller::LoadInterstitial(identifierAndroid, IsThisLife()); });
      }));
    }
  } else {
    // A load that is not possible now is handed to the retry instead of being dropped.
    RetryLoadAfter();
  }
}

void MaxAdsInterstitialAdUnit::_ShowAds() {
  if (IsAdsAllowed() && _service) {
    // The show trigger and the pause come before the service call and only on this branch, so a
    // refused show does not trigger the pause.
    _OnAdsShowTrigger();
    if (AdNetworksManager* m = caller()) m->TriggerPauseForAds();
    // Start of the time on screen: shown at 100 and hidden at 130 gives a delay of 30 in
    // OnInterstitialHidden.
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
  // Initialize may run again while the unit is listening; a second subscription would run each
  // handler twice per event.
  if (!_service || isListening()) return;
  platform::MediationService& s = *_service;
  platform::FullscreenAdEvents& events = s.interstitialEvents;
  Listen(s.onInitialized, &MaxAdsInterstitialAdUnit::OnMaxSdkInitialized);
  Listen(events.onAdLoaded, &MaxAdsInterstitialAdUnit::OnInterstitialLoadedEvent);
  Listen(events.onAdLoadFailed, &MaxAdsInterstitialAdUnit::OnInterstitialLoadFailedEvent);
  Listen(events.onAdDisplayFailed, &MaxAdsInterstitialAdUnit::InterstitialFailedToDisplayEvent);
  Listen(events.onAdDisplayed, &MaxAdsInterstitialAdUnit::OnInterstitialDisplayed);
  Listen(events.onAdClicked, &MaxAdsInterstitialAdUnit::OnInterstitialClicked);
  Listen(events.onAdHidden, &MaxAdsInterstitialAdUnit::OnInterstitialHidden);
}

// Initialization of the service starts a load by itself, through the same isCanLoad() check as
// other loads.
void MaxAdsInterstitialAdUnit::OnMaxSdkInitialized(const platform::MediationConfiguration& /*config*/) { Load(); }

void MaxAdsInterstitialAdUnit::OnInterstitialLoadedEvent(const std::string& adUnitId) {
  if (IsMyAdUnitId(adUnitId)) OnLoaded();
}

void MaxAdsInterstitialAdUnit::OnInterstitialLoadFailedEvent(const std::string& adUnitId,
                                                             const platform::AdError& /*errorCode*/) {
  if (IsMyAdUnitId(adUnitId)) OnLoadingFailed();
}

// The show's close callback is not called: the ad never appeared.
void MaxAdsInterstitialAdUnit::InterstitialFailedToDisplayEvent(const std::string& adUnitId,
                                                                const platform::AdError& /*errorCode*/) {
  if (IsMyAdUnitId(adUnitId)) OnShowFailed();
}

// Nothing is left to do here: _ShowAds took the time and triggered the pause before calling the
// service.
void MaxAdsInterstitialAdUnit::OnInterstitialDisplayed(const std::string& /*adUnitId*/) {}

void MaxAdsInterstitialAdUnit::OnInterstitialClicked(const std::string& adUnitId) {
  if (IsMyAdUnitId(adUnitId)) CountClick();
}

void MaxAdsInterstitialAdUnit::OnInterstitialHidden(const std::string& adUnitId) {
  if (!IsMyAdUnitId(adUnitId)) return;
  const float now = static_cast<float>(GameTime());
  const float delay = now - tstamp;
  // From here until the next show, tstamp holds the time of this close.
  tstamp = now;
  Log("Hidden at " + Number(now) + ", shown for " + Number(delay));
  InterstitialAdUnit::_OnClosed();
}

}  // namespace AdNetworks
