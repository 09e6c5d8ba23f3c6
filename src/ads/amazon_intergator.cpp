/*
 * Brings up header bidding from Start. On a platform without the service it logs and returns;
 * otherwise the app id goes in first, then the mediation network, then the optional test switches.
 */
#include "ads/amazon_intergator.h"

#include "platform/header_bidding.h"
#include "platform/platform.h"

void AmazonIntergator::Log(const std::string& msg) { engine::Debug::Log("###AmazonInit: " + msg); }

void AmazonIntergator::Start() { Initialize(); }

void AmazonIntergator::Initialize() {
  platform::Platform& p = world().platform();
  if (!p.hasHeaderBidding()) {
    Log("No header-bidding service - not initialized");
    return;
  }
  platform::HeaderBidding& service = p.headerBidding();
  Log("Initializing...");
  service.Initialize(amazonAppId);
  service.SetMediationNetwork(platform::BidMediationNetwork::Max);
  Log("Initialized!");
  if (!isTestingEnable) return;
  Log("Enable test mode and logging");
  service.EnableTesting(true);
  service.EnableLogging(true);
  // Read back from the service, so the line shows the mode it reports rather than the setting.
  Log(std::string("Is test mode: ") + (service.IsTestMode() ? "True" : "False"));
}

void AmazonIntergator::SetConsent(bool /*isConsent*/) {}

void AmazonIntergator::SetConsent() {}
