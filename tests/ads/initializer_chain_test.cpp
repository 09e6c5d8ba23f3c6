// The links of the initializer chain: a request is passed on once, when both it and the link's
// condition hold; the consent link passes the player's decision in place of the one it was given.

#include <gtest/gtest.h>

#include "ads/ad_networks_type_registry.h"
#include "ads/chain_rig.h"
#include "remote_identity/gaid_getter.h"
#include "remote_identity/vpn_checker_controller.h"

namespace ads_test {
namespace {

using AdNetworks::AdNetworksManagerVpnInitializer;

class InitializerChainTest : public ::testing::Test {
 protected:
  InitializerChainTest() : rig(StoredConsentOptions()) {
    rig.StoreConsent(false);
    rig.AddManager();
    rig.AddConsent();
    recorder = rig.AddRecorder();
  }

  ChainRig rig;
  RecordingInitializer* recorder = nullptr;
};

TEST_F(InitializerChainTest, ConsentKnownBeforeTheLinkStartsMeetsItsConditionOnItsFirstFrame) {
  ASSERT_TRUE(rig.RunUntil([&] { return rig.ConsentKnown(); }, 5));
  auto* link = rig.AddLink<AdNetworksGDPRInitializer>("Gdpr", recorder->gameObject());
  EXPECT_FALSE(link->isConditionsMet());
  rig.world.Step();
  EXPECT_TRUE(link->isConditionsMet());
  EXPECT_TRUE(rig.log.Contains("###AdInit Gdpr : OnGdprConsent False"));

  // The player's decision (no) replaces the value the request carried.
  link->Initialize(true);
  ASSERT_EQ(recorder->calls.size(), 1u);
  EXPECT_FALSE(recorder->calls[0].withSettings);
  EXPECT_FALSE(recorder->calls[0].consent);
  EXPECT_FALSE(rig.log.Contains("###Force get gdpr"));
}

TEST_F(InitializerChainTest, RequestReachingTheConsentLinkFirstWaitsAndIsPassedOnWhenConsentArrives) {
  auto* link = rig.AddLink<AdNetworksGDPRInitializer>("Gdpr", recorder->gameObject());
  rig.world.Step();
  ASSERT_FALSE(rig.ConsentKnown());

  AdNetworks::AdsSettings settings;
  link->Initialize(&settings, true);
  EXPECT_TRUE(rig.log.Contains("###AdInit Gdpr : ###Force get gdpr"));
  EXPECT_TRUE(rig.log.Contains("###AdInit Gdpr : cond: False initedAlre: False"));
  EXPECT_TRUE(recorder->calls.empty());

  ASSERT_TRUE(rig.RunUntil([&] { return !recorder->calls.empty(); }, 5));
  ASSERT_EQ(recorder->calls.size(), 1u);
  EXPECT_TRUE(recorder->calls[0].withSettings);
  EXPECT_EQ(recorder->calls[0].settings, &settings);
  EXPECT_FALSE(recorder->calls[0].consent);
  // Announced again by the forced re-delivery as well: still passed on once.
  rig.world.StepSeconds(2);
  EXPECT_EQ(recorder->calls.size(), 1u);
}

TEST_F(InitializerChainTest, SecondRequestAfterOneWasPassedOnIsLoggedAndDropped) {
  auto* link = rig.AddLink<AdNetworksGDPRInitializer>("Gdpr", recorder->gameObject());
  ASSERT_TRUE(rig.RunUntil([&] { return link->isConditionsMet(); }, 5));
  link->Initialize(nullptr, true);
  link->Initialize(nullptr, true);
  link->Initialize(true);
  EXPECT_EQ(recorder->calls.size(), 1u);
  EXPECT_EQ(rig.log.Count("###AdInit Gdpr : cond: True initedAlre: True"), 1u);
  EXPECT_EQ(rig.log.Count("Initalize... "), 1u);
}

TEST_F(InitializerChainTest, VpnLinkPassesOnOnlyAfterTheTestPassesAndRefusesAdsUntilThen) {
  rig.world.CreateGameObject("GAIDGetter")->AddComponent<GAIDGetter>();
  auto* vpn = rig.world.CreateGameObject("VpnCheckerController")->AddComponent<VpnCheckerController>();
  auto* link = rig.AddLink<AdNetworksManagerVpnInitializer>("Vpn", recorder->gameObject(),
                                                            [](AdNetworksManagerVpnInitializer& l) {
                                                              l.isAutoInitOnConditions = true;
                                                            });
  rig.world.Step();
  EXPECT_FALSE(vpn->isTestPassed());
  EXPECT_FALSE(rig.manager->IsAdsAllowed());
  EXPECT_TRUE(recorder->calls.empty());

  // No tunnel: the first check after the identifier is released passes.
  ASSERT_TRUE(rig.RunUntil([&] { return vpn->isTestPassed(); }, 10));
  EXPECT_TRUE(rig.manager->IsAdsAllowed());
  ASSERT_EQ(recorder->calls.size(), 1u);
  EXPECT_TRUE(recorder->calls[0].consent);
  EXPECT_TRUE(rig.log.Contains("###AdInit Vpn : Test Passed - INIT NEXT"));
  EXPECT_TRUE(link->isInitializedAlready());
}

}  // namespace
}  // namespace ads_test

namespace ads_test {
namespace {

TEST_F(InitializerChainTest, NextLinkIsFoundByTypeNameAndAWrongOneFallsBackToTheManager) {
  // Found by class name when the scene leaves it empty.
  auto* app = rig.AddLink<AdnetworksAppdependentInitializer>("App");
  auto* gdpr = rig.AddLink<AdNetworksGDPRInitializer>("Gdpr");
  EXPECT_EQ(gdpr->managerToUse.get(), app->gameObject());
  EXPECT_EQ(app->managerToUse.get(), rig.manager->gameObject());
  EXPECT_EQ(gdpr->ad(), static_cast<AdNetworks::IAdnetworksInitializer*>(app));
  EXPECT_TRUE(AdNetworks::AdNetworksTypeRegistry::IsRegistered("AdNetworks::AdNetworksManagerVpnInitializer"));
  EXPECT_EQ(AdNetworks::AdNetworksTypeRegistry::FindGameObjectOfType("NoSuchType"), nullptr);

  // An object without the interface: the error line, and the manager stands in.
  engine::GameObject* plain = rig.world.CreateGameObject("Plain");
  auto* vpn = rig.AddLink<AdNetworks::AdNetworksManagerVpnInitializer>("Vpn", plain);
  EXPECT_EQ(vpn->ad(), static_cast<AdNetworks::IAdnetworksInitializer*>(rig.manager));
  EXPECT_TRUE(rig.log.Contains("### YOU ASSIGNED WRONG IAdnetworksInitializer to Plain !!!"));
}

}  // namespace
}  // namespace ads_test
