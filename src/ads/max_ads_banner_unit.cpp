#include "ads/max_ads_banner_unit.h"

#include "ads/ad_networks_helper.h"
#include "ads/ad_networks_manager.h"
#include "ads/max_amazon_dependent_caller.h"
#include "ads/placements.h"
#include "platform/platform.h"

namespace AdNetworks {

MaxAdsBannerUnit::MaxAdsBannerUnit() { adPosition = Position::Bottom; }

MaxAdsBannerUnit::MaxAdsBannerUnit(const MaxAdsBannerUnit& other) : BannerAdUnit(other) {}

MaxAdsBannerUnit& MaxAdsBannerUnit::operator=(const MaxAdsBannerUnit& other) {
  BannerAdUnit::operator=(other);
  return *this;
}

MaxAdsBannerUnit::~MaxAdsBannerUnit() = default;

platform::BannerPosition MaxAdsBannerUnit::ConvertPosition(Position pos) {
  return pos == Position::Top ? platform::BannerPosition::TopCenter : platform::BannerPosition::BottomCenter;
}

void MaxAdsBannerUnit::Initialize(bool gdprConsent, AdNetworksManager* callerManager) {
  _unitName = "banner";
  if (identifierAndroid.empty() || !callerManager) return;
  _service = &callerManager->world().platform().mediation();
  BannerAdUnit::Initialize(gdprConsent, callerManager);
  SubscribeEvents();
  isInitialized = true;
}

void MaxAdsBannerUnit::Dispose() {
  BannerAdUnit::Dispose();
  if (!identifierAndroid.empty()) {
    if (_service) _service->DestroyBanner(identifierAndroid);
  }
  _isBannerCreated = false;
  _isBannerShown = false;
  isInitialized = false;
}

void MaxAdsBannerUnit::Load() {
  if (!caller()) return;
  const LoadStatus status = loadStatus();
  if (status != LoadStatus::none && status != LoadStatus::failed) return;
  if (isCanLoad()) {
    _BannerDestroy();
    _BannerCreate();
  } else {
    RetryLoadAfter();
  }
}

void MaxAdsBannerUnit::_BannerCreate() {
  AdNetworksHelper* h = helper();
  if (!h || _isBannerCreated || !isCanLoad()) return;
  const unsigned generation = ++_createGeneration;
  h->ActionDelayedMaxDepends(Guarded([this, generation] { CreateStep(generation); }));
  set_loadStatus(LoadStatus::loading);
  _isBannerCreated = true;
}

void MaxAdsBannerUnit::CreateStep(unsigned generation) {
  // Disposed, destroyed or created again since this step was scheduled.
  if (!caller() || !_service || !_isBannerCreated || generation != _createGeneration) return;
  if (!IsAdsAllowed()) {
    WhenAllowed([this, generation] { CreateStep(generation); });
    return;
  }
  const std::string placement = Placements::Get();
  Log("Show with placements: " + placement);
  _service->SetBannerPlacement(identifierAndroid, placement);
  MaxAmazonDependentCaller::CreateBanner(identifierAndroid, position(), IsThisLife());
  _service->SetBannerWidth(identifierAndroid, 320.0);
}

void MaxAdsBannerUnit::_BannerDestroy() {
  if (_isBannerCreated) {
    if (_service) _service->DestroyBanner(identifierAndroid);
    _isBannerCreated = false;
  }
  set_loadStatus(LoadStatus::none);
}

void MaxAdsBannerUnit::_ShowAds() {
  if (IsAdsAllowed()) {
    BannerAdUnit::_ShowAds();
    Log("Show banner");
    if (_service) _service->ShowBanner(identifierAndroid);
    _isBannerShown = true;
  } else {
    Log("MaxBanner NotAllowed");
    ShowRefused();
  }
}

void MaxAdsBannerUnit::Hide() {
  BannerAdUnit::Hide();
  _isBannerShown = false;
  if (_service && !identifierAndroid.empty()) _service->HideBanner(identifierAndroid);
}

void MaxAdsBannerUnit::_AdsNotShowedHandler() { Log("not showed!"); }

void MaxAdsBannerUnit::KeepShown() {
  // A show still waiting covers the next view too.
  if (!_isBannerShown || isWaitForShowing() || loadStatus() == LoadStatus::showing) return;
  ShowOwn(true);
}

void MaxAdsBannerUnit::SubscribeEvents() {
  if (!_service || isListening()) return;
  platform::BannerAdEvents& events = _service->bannerEvents;
  Listen(events.onAdLoaded, &MaxAdsBannerUnit::OnBannerAdLoadedEvent);
  Listen(events.onAdLoadFailed, &MaxAdsBannerUnit::OnBannerAdLoadFailedEvent);
  Listen(events.onAdClicked, &MaxAdsBannerUnit::OnBannerAdClickedEvent);
  Listen(events.onAdExpanded, &MaxAdsBannerUnit::OnBannerAdExpandedEvent);
  Listen(events.onAdCollapsed, &MaxAdsBannerUnit::OnBannerAdCollapsedEvent);
}

// A loaded event sets loaded, except for a banner on screen, which the service refreshes by
// itself and which stays showing.
void MaxAdsBannerUnit::OnBannerAdLoadedEvent(const std::string& id) {
  if (!IsMyAdUnitId(id)) return;
  OnLoaded();
  // A view loaded while the banner it replaces was on screen (its show could not wait for it:
  // no connection at the failure, or the wait ran out) is shown now.
  KeepShown();
}

void MaxAdsBannerUnit::OnBannerAdLoadFailedEvent(const std::string& id, const platform::AdError& /*fail*/) {
  if (!IsMyAdUnitId(id)) return;
  OnLoadingFailed();
  // The retry makes the view again: the banner stays wanted on screen until a view has loaded.
  KeepShown();
}

void MaxAdsBannerUnit::OnBannerAdClickedEvent(const std::string& id) {
  if (IsMyAdUnitId(id)) CountClick();
}

void MaxAdsBannerUnit::OnBannerAdExpandedEvent(const std::string& /*id*/) {}

void MaxAdsBannerUnit::OnBannerAdCollapsedEvent(const std::string& /*id*/) {}

}  // namespace AdNetworks
