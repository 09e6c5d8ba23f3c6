/*
 * Starts the next initializer once the VPN test passes, and keeps the banner in step with later
 * results. Start subscribes twice to the same event: one handler calls ConditionsMet and
 * disconnects at the first pass it hears, the other listens until OnDestroy. _heldBackBannerId
 * joins a failed result to the next passed one: it is filled when a banner is hidden and emptied
 * before one is shown again.
 */
#include "ads/ad_networks_manager_vpn_initializer.h"

#include <utility>

#include "ads/ad_networks_manager.h"
#include "ads/max_ads_banner_unit.h"
#include "platform/mediation_service.h"
#include "platform/platform.h"
#include "remote_identity/vpn_checker_controller.h"

namespace AdNetworks {

AdNetworksManagerVpnInitializer::AdNetworksManagerVpnInitializer(const AdNetworksManagerVpnInitializer& other)
    : AdnetworksInitializerBase<AdNetworksManagerVpnInitializer>(other) {}

AdNetworksManagerVpnInitializer::~AdNetworksManagerVpnInitializer() = default;

void AdNetworksManagerVpnInitializer::AwakeSingleton() { _CheckManagerToUse(); }

void AdNetworksManagerVpnInitializer::Start() {
  VpnCheckerController* vpn = VpnCheckerController::instance();
  if (vpn) {
    engine::Ref<AdNetworksManagerVpnInitializer> self(this);
    _vpnTest = vpn->onTestPassedChanged.Subscribe([self](bool isPassed) {
      if (self) self->OnVpnTestPass(isPassed);
    });
    _bannerGuard = vpn->onTestPassedChanged.Subscribe([self](bool isPassed) {
      if (self) self->OnLaterTestResult(isPassed);
    });
  }
  // Registered before the ConditionsMet call below, so that the check is in place by the time that
  // call hands over.
  if (AdNetworksManager* manager = AdNetworksManager::instance()) {
    engine::Ref<AdNetworksManagerVpnInitializer> self(this);
    // A removed link no longer vouches for the VPN: the check then refuses, as without a test.
    manager->AddAdsAllowChecker([self]() { return self && self->IsAdsAllowedByVpnChecker(); });
  }
  // A pass that came before the subscriptions above is picked up from the checker's state.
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
  _vpnTest.Disconnect();
}

// With banner "b1" on screen, a failed result stores and hides "b1", a second failure returns
// early because an id is stored, and the next pass empties it and shows "b1" again.
void AdNetworksManagerVpnInitializer::OnLaterTestResult(bool isPassed) {
  platform::Platform& platform = world().platform();
  if (!platform.hasMediation()) return;
  if (isPassed) {
    if (_heldBackBannerId.empty()) return;
    // Emptied whatever the checks below decide: the id of a banner since replaced or no longer
    // wanted is dropped, and the next failure can hold a banner back again.
    const std::string id = std::exchange(_heldBackBannerId, std::string());
    AdNetworksManager* manager = AdNetworksManager::instance();
    MaxAdsBannerUnit* banner = manager ? manager->GetBanner("") : nullptr;
    // Still the same banner, still wanted on screen.
    if (banner && banner->identifier() == id && banner->isBannerShown()) {
      Log("Test Passed - banner shown again");
      platform.mediation().ShowBanner(id);
    }
    return;
  }
  if (!_heldBackBannerId.empty()) return;
  AdNetworksManager* manager = AdNetworksManager::instance();
  if (!manager || !manager->IsInitialized()) return;
  MaxAdsBannerUnit* banner = manager->GetBanner("");
  if (!banner || !banner->isBannerShown()) return;
  Log("Test failed - banner hidden");
  _heldBackBannerId = banner->identifier();
  platform.mediation().HideBanner(_heldBackBannerId);
}

void AdNetworksManagerVpnInitializer::OnDestroy() {
  _vpnTest.Disconnect();
  _bannerGuard.Disconnect();
  AdnetworksInitializerBase<AdNetworksManagerVpnInitializer>::OnDestroy();
}

}  // namespace AdNetworks
