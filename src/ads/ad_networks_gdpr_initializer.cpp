/*
 * Holds back the initializer chain until the player's ads consent is known, then lets it go on
 * with that consent. The answer arrives through OnGdprConsent, either from the subscription made
 * in Start or from a decision already stored.
 */
#include "ads/ad_networks_gdpr_initializer.h"

#include "consent_analytics/gdpr_consent.h"

AdNetworksGDPRInitializer::AdNetworksGDPRInitializer(const AdNetworksGDPRInitializer& other)
    : AdNetworks::AdnetworksInitializerBase<AdNetworksGDPRInitializer>(other) {}

AdNetworksGDPRInitializer::~AdNetworksGDPRInitializer() = default;

void AdNetworksGDPRInitializer::AwakeSingleton() { _CheckManagerToUse(); }

void AdNetworksGDPRInitializer::Start() {
  GDPRConsent* consent = GDPRConsent::instance();
  if (!consent) return;
  engine::Ref<AdNetworksGDPRInitializer> self(this);
  // Subscribed before the stored decision is read below, so a decision made earlier and one made
  // later both reach OnGdprConsent.
  _consentDecision = consent->OnAdsConsent.Subscribe([self](bool isConsent) {
    if (self) self->OnGdprConsent(isConsent);
  });
  if (consent->IsConsentAdsSet()) OnGdprConsent(consent->IsConsentAds());
}

void AdNetworksGDPRInitializer::OnGdprConsent(bool isConsent) {
  Log(std::string("OnGdprConsent ") + BoolText(isConsent));
  // Stored before ConditionsMet, so whatever that call sets going finds the new value.
  _isConsent = isConsent;
  ConditionsMet();
}

void AdNetworksGDPRInitializer::ForceGetConsent() {
  if (_isConditionsMet) return;
  Log("###Force get gdpr");
  if (GDPRConsent* consent = GDPRConsent::instance()) consent->GetConsent();
}

void AdNetworksGDPRInitializer::Initialize(bool /*isGDPRConsent*/) {
  // Asked before _isConsent is read: if the answer is announced during this call, the next line
  // already passes it on.
  ForceGetConsent();
  AdnetworksInitializerBase::Initialize(_isConsent);
}

void AdNetworksGDPRInitializer::Initialize(AdNetworks::AdsSettings* settings, bool /*isGDPRConsent*/) {
  ForceGetConsent();
  AdnetworksInitializerBase::Initialize(settings, _isConsent);
}

void AdNetworksGDPRInitializer::OnDestroy() {
  _consentDecision.Disconnect();
  AdnetworksInitializerBase::OnDestroy();
}
