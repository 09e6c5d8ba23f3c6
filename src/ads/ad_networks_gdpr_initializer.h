#pragma once
// Second link of the initializer chain: its condition is the player's ads consent being known.
// It passes requests on with that consent in place of the value they carried; a request that
// arrives before the consent asks the consent component to announce it again.

#include <string>

#include "ads/adnetworks_initializer_base.h"
#include "engine/event.h"
#include "engine/object.h"

class GDPRConsent;

class AdNetworksGDPRInitializer final : public AdNetworks::AdnetworksInitializerBase<AdNetworksGDPRInitializer> {
 public:
  static constexpr const char* NEXT_LINK = "AdnetworksAppdependentInitializer";

  AdNetworksGDPRInitializer() = default;
  AdNetworksGDPRInitializer(const AdNetworksGDPRInitializer& other);
  ~AdNetworksGDPRInitializer() override;

  void OnGdprConsent(bool isConsent);
  void Initialize(bool isGDPRConsent) override;
  void Initialize(AdNetworks::AdsSettings* settings, bool isGDPRConsent) override;

  bool isConsent() const { return _isConsent; }

  void Start() override;
  void OnDestroy() override;

 protected:
  void AwakeSingleton() override;
  std::string _typeTargetManager() const override { return NEXT_LINK; }

 private:
  void ForceGetConsent();

  bool _isConsent = false;
  engine::Connection _consentDecision;
};
