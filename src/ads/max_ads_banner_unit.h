#pragma once
// A banner unit of the mediation service: creates its banner view through the header-bidding
// prefetch, shows and hides it, and turns the service's banner events for its ad-unit id into
// the unit transitions. Main thread; service events raised on another thread are handed over.

#include <functional>
#include <string>
#include <vector>

#include "ads/ad_unit.h"
#include "platform/mediation_service.h"

namespace AdNetworks {

class MaxAdsBannerUnit : public BannerAdUnit {
 public:
  MaxAdsBannerUnit();
  MaxAdsBannerUnit(const MaxAdsBannerUnit& other);
  MaxAdsBannerUnit& operator=(const MaxAdsBannerUnit& other);
  ~MaxAdsBannerUnit() override;

  // Set after a successful initialisation with an identifier.
  bool isInitialized = false;

  platform::BannerPosition position() const { return ConvertPosition(adPosition); }
  static platform::BannerPosition ConvertPosition(Position pos);

  void Initialize(bool gdprConsent, AdNetworksManager* caller) override;
  void Dispose() override;
  void Load() override;
  void Hide() override;
  // The banner is shown at the service and has not been hidden since (whatever the state of its
  // loads).
  bool isBannerShown() const { return _isBannerShown; }

 protected:
  void _ShowAds() override;
  void _AdsNotShowedHandler() override;

 private:
  void SubscribeEvents();
  void _BannerCreate();
  void _BannerDestroy();
  void CreateStep(unsigned generation);
  // A banner shown at the service goes with its view when a failed load makes the view again:
  // a forced show brings the next view that loads on screen, and marks the banner as wanted
  // meanwhile. Nothing once the banner is hidden, or while it is showing or a show is waiting.
  void KeepShown();

  // Service events, on the main thread.
  void OnBannerAdLoadedEvent(const std::string& id);
  void OnBannerAdLoadFailedEvent(const std::string& id, const platform::AdError& fail);
  void OnBannerAdClickedEvent(const std::string& id);
  void OnBannerAdExpandedEvent(const std::string& id);
  void OnBannerAdCollapsedEvent(const std::string& id);

  bool _isBannerCreated = false;
  bool _isBannerShown = false;     // shown at the service and not hidden since
  unsigned _createGeneration = 0;  // names the latest creation; an older pending step is dropped
  platform::MediationService* _service = nullptr;
};

}  // namespace AdNetworks
