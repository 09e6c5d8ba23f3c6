#pragma once
// The initializer chain on the simulated phone (without the start scene): the ad networks
// manager of AdsRig, the consent component, the chain's links on request, and a recording link
// that a link under test can be pointed at, so that what it passes on is seen as it stands.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ads/ad_networks_gdpr_initializer.h"
#include "ads/ad_networks_manager_vpn_initializer.h"
#include "ads/adnetworks_appdependent_initializer.h"
#include "ads/ads_rig.h"
#include "consent_analytics/gdpr_consent.h"

namespace ads_test {

// A next link that records every request it receives.
class RecordingInitializer final : public engine::Component, public AdNetworks::IAdnetworksInitializer {
 public:
  struct Call {
    bool withSettings = false;
    AdNetworks::AdsSettings* settings = nullptr;
    bool consent = false;
  };
  void Initialize(bool GDPRConsent) override { calls.push_back({false, nullptr, GDPRConsent}); }
  void Initialize(AdNetworks::AdsSettings* settings, bool GDPRConsent) override {
    calls.push_back({true, settings, GDPRConsent});
  }
  std::vector<Call> calls;
};

// Consent applies: the decision stored by StoreConsent is used.
inline sim::DeviceOptions StoredConsentOptions() {
  sim::DeviceOptions o = FastOptions();
  o.mediation.consentDialogState = platform::ConsentDialogState::Applies;
  return o;
}

class ChainRig : public AdsRig {
 public:
  explicit ChainRig(sim::DeviceOptions options = FastOptions()) : AdsRig(std::move(options)) {}

  void StoreConsent(bool ads) {
    world.prefs().SetInt(GDPRConsent::KEY_FIX_OLD_VER, 1);
    world.prefs().SetInt(GDPRConsent::KEY_CONSENT_SAVED, 1);
    world.prefs().SetInt(GDPRConsent::KEY_ADS_ENABLED_LAST_TIME, ads ? 1 : 0);
    world.prefs().SetInt(GDPRConsent::KEY_ANALYTICS_ENABLED_LAST_TIME, 1);
  }

  // The consent component: on its first frame it starts the mediation service, whose answer
  // brings the consent.
  GDPRConsent* AddConsent() { return world.CreateGameObject("GDPRConsent")->AddComponent<GDPRConsent>(); }

  RecordingInitializer* AddRecorder() {
    return world.CreateGameObject("Recorder")->AddComponent<RecordingInitializer>();
  }

  // A link of type L, pointed at `next` (none: found by type name).
  template <class L>
  L* AddLink(const std::string& name, engine::GameObject* next = nullptr,
             const std::function<void(L&)>& configure = {}) {
    return world.CreateGameObject(name)->AddComponent<L>([&](L& l) {
      if (next) l.managerToUse = next;
      if (configure) configure(l);
    });
  }

  bool ConsentKnown() {
    GDPRConsent* c = GDPRConsent::instance();
    return c && c->IsConsentAdsSet();
  }
};

}  // namespace ads_test
