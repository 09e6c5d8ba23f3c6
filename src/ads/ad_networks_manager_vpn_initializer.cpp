#include "ads/ad_networks_manager_vpn_initializer.h"

#include "ads/ad_networks_manager.h"
#include "remote_identity/vpn_checker_controller.h"

namespace AdNetworks {

AdNetworksManagerVpnInitializer::AdNetworksManagerVpnInitializer(const AdNetworksManagerVpnInitializer& other)
    : AdnetworksInitializerBase<AdNetworksManagerVpnInitializer>(other) {}

AdNetworksManagerVpnInitializer::~AdNetworksManagerVpnInitializer() = default;

void AdNetworksManagerVpnInitializer::AwakeSingleton() { _CheckManagerToUse(); }

void AdNetworksManagerVpnInitializer::Start() {
  VpnCheckerController* vpn = VpnCheckerController::instance();
  if (vpn && !_isSubscribed) {
    engine::Ref<AdNetworksManagerVpnInitializer> self(this);
    _vpnToken = vpn->onTestPassedChanged.Add([self](bool isPassed) {
      if (self) self->OnVpnTestPass(isPassed);
    });
    _isSubscribed = true;
    _vpn = vpn;
  }
  if (AdNetworksManager* manager = AdNetworksManager::instance()) {
    engine::Ref<AdNetworksManagerVpnInitializer> self(this);
    // A removed link no longer vouches for the VPN: the check then refuses, as without a test.
    manager->AddAdsAllowChecker([self]() { return self && self->IsAdsAllowedByVpnChecker(); });
  }
  if (vpn && vpn->isTestPassed()) ConditionsMet();
}

bool AdNetworksManagerVpnInitializer::IsAdsAllowedByVpnChecker() const {
  VpnCheckerController* vpn = VpnCheckerController::instance();
  return vpn && vpn->isTestPassed();
}

void AdNetworksManagerVpnInitializer::OnVpnTestPass(bool isPassed) {
  if (!isPassed) return;
  Log("Test Passed - INIT NEXT");
  ConditionsMet();
  Unsubscribe();
}

void AdNetworksManagerVpnInitializer::Unsubscribe() {
  if (!_isSubscribed) return;
  _isSubscribed = false;
  if (VpnCheckerController* vpn = _vpn.get()) vpn->onTestPassedChanged.Remove(_vpnToken);
  _vpnToken = {};
  _vpn.reset();
}

void AdNetworksManagerVpnInitializer::OnDestroy() {
  Unsubscribe();
  AdnetworksInitializerBase<AdNetworksManagerVpnInitializer>::OnDestroy();
}

}  // namespace AdNetworks
