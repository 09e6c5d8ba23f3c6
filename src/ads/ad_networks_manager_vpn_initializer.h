#pragma once
// First link of the initializer chain: its condition is the VPN test passing. On its first frame
// it registers an allow-check with the ad networks manager (no advert is loaded or shown while
// the test has not passed) and listens for the test result.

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
  void Unsubscribe();

  bool _isSubscribed = false;
  engine::EventToken _vpnToken;
  // The checker subscribed to, so that removal does not make one.
  engine::Ref<VpnCheckerController> _vpn;
};

}  // namespace AdNetworks
