#pragma once
// First link of the initializer chain: its condition is the VPN test passing. On its first frame
// it registers an allow-check with the ad networks manager (no advert is loaded or shown while
// the test has not passed) and listens for the test result.
//
// The test runs again on every focus gain. A banner on screen when a later test fails would go
// on being refreshed by the mediation service behind the VPN message, so the service is told to
// hide it at once (which stops its refreshes) and to show it again when the test passes; the
// unit stays showing meanwhile, since the game still wants its banner.

#include <string>

#include "ads/adnetworks_initializer_base.h"
#include "engine/event.h"
#include "engine/object.h"

class VpnCheckerController;

namespace AdNetworks {

class AdNetworksManagerVpnInitializer final : public AdnetworksInitializerBase<AdNetworksManagerVpnInitializer> {
 public:
  static constexpr const char* NEXT_LINK = "AdNetworksGDPRInitializer";

  AdNetworksManagerVpnInitializer() = default;
  AdNetworksManagerVpnInitializer(const AdNetworksManagerVpnInitializer& other);
  ~AdNetworksManagerVpnInitializer() override;

  // The VPN test has passed (false while there is no VPN checker).
  bool IsAdsAllowedByVpnChecker() const;
  void OnVpnTestPass(bool isPassed);

  void Start() override;
  void OnDestroy() override;

 protected:
  void AwakeSingleton() override;
  std::string _typeTargetManager() const override { return NEXT_LINK; }

 private:
  void OnLaterTestResult(bool isPassed);

  // Until the test has passed once.
  engine::Connection _vpnTest;
  // The banner guard's own subscription, for the whole run.
  engine::Connection _bannerGuard;
  std::string _heldBackBannerId;  // the banner hidden at the service, empty when none
};

}  // namespace AdNetworks
