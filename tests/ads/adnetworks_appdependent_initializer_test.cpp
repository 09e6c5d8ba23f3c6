// The app-dependent link: the settings asset chosen by the maker's sibling apps installed, the
// manager's default settings when that asset is missing, and the later check of what the manager
// actually runs.

#include <gtest/gtest.h>

#include "ads/chain_rig.h"

namespace ads_test {
namespace {

// One combination of installed siblings and the asset it must lead to. removeChosen only has an
// effect together with a null expectedAsset: the "None" asset is then not registered, and the link
// has nothing to load for a device without siblings.
struct AppCase {
  const char* label;
  bool dravenly;
  bool fennory;
  const char* expectedAsset;  // null: the manager's default settings
  bool removeChosen = false;
};

class AppdependentInitializerTest : public ::testing::TestWithParam<AppCase> {};

TEST_P(AppdependentInitializerTest, ChoosesTheSettingsByTheInstalledSiblingApps) {
  const AppCase& c = GetParam();
  ChainRig rig;
  if (c.dravenly) rig.device.android().InstallPackage(AdnetworksAppdependentInitializer::PACKAGE_DRAVENLY);
  if (c.fennory) rig.device.android().InstallPackage(AdnetworksAppdependentInitializer::PACKAGE_FENNORY);
  // A sibling without a launcher activity does not count as installed.
  rig.device.android().InstallPackage("com.other.sibling", false);
  // The manager must not start by itself, or it could be running before the link has chosen its
  // settings.
  rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
  const char* names[] = {"None", "Dravenly", "Fennory", "Both"};
  for (const char* n : names) {
    // Only "None" is left out. The other three assets stay registered, so the last case also shows
    // that a missing choice falls back to the manager's defaults and not to some other asset.
    if (c.removeChosen && c.expectedAsset == nullptr && std::string(n) == "None") continue;
    auto asset = std::make_shared<AdnetworksSettingContainer>();
    asset->settings._bannerUnits._adUnit.identifierAndroid = std::string("banner-") + n;
    rig.world.resources().Add(n, asset);
  }
  auto* link =
      rig.AddLink<AdnetworksAppdependentInitializer>("App", nullptr, [&](AdnetworksAppdependentInitializer& a) {
        a.LoadAssets(rig.world.resources(), "None", "Dravenly", "Fennory", "Both");
      });
  // Holds in all five cases, so a missing asset does not stop the link from being used.
  EXPECT_TRUE(link->isConditionsMet());

  // The link makes its choice first and the SDK is started after it, so that the manager comes up
  // with the chosen settings.
  link->Initialize(nullptr, false);
  rig.manager->InitializeMaxSdk();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsInitialized(); }, 5));

  if (c.expectedAsset) {
    auto asset = rig.world.resources().Load<AdnetworksSettingContainer>(c.expectedAsset);
    // Addresses are compared, not contents: the manager works on the settings inside the shared
    // asset and not on a copy, so a later change to the asset would be seen by the manager.
    EXPECT_EQ(rig.manager->adUnitsCurrent(), &asset->settings);
    EXPECT_TRUE(rig.log.Contains(std::string("###AdnetwInitializer: Init with ") + c.expectedAsset));
  } else {
    EXPECT_EQ(rig.manager->adUnitsCurrent(), &rig.manager->settingsDefault);
    EXPECT_TRUE(rig.log.Contains("###AdnetwInitializer: Init with default settings"));
  }
  // The link checks its choice some time after initialisation, so the log is read only after a
  // further five seconds.
  rig.world.StepSeconds(5);
  EXPECT_TRUE(rig.log.Contains("###AdnetwInitializer: check OK"));
  EXPECT_FALSE(rig.log.Contains("ADNETWORKS INITED WITH WRONG SETTINGS"));
}

INSTANTIATE_TEST_SUITE_P(Cases, AppdependentInitializerTest,
                         ::testing::Values(AppCase{"Neither", false, false, "None"},
                                           AppCase{"OnlyDravenly", true, false, "Dravenly"},
                                           AppCase{"OnlyFennory", false, true, "Fennory"},
                                           AppCase{"Both", true, true, "Both"},
                                           AppCase{"NeitherAndNoAsset", false, false, nullptr, true}),
                         [](const ::testing::TestParamInfo<AppCase>& i) { return std::string(i.param.label); });

TEST(AppdependentInitializerCheckTest, SettingsReplacedBeforeTheCheckGiveTheErrorLine) {
  ChainRig rig;
  rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
  auto asset = std::make_shared<AdnetworksSettingContainer>();
  rig.world.resources().Add("None", asset);
  auto* link =
      rig.AddLink<AdnetworksAppdependentInitializer>("App", nullptr, [&](AdnetworksAppdependentInitializer& a) {
        a.LoadAssets(rig.world.resources(), "None", "", "", "");
      });
  link->Initialize(true);
  rig.manager->InitializeMaxSdk();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsInitialized(); }, 5));
  // Someone else initialises the manager with other settings.
  rig.manager->Initialize(nullptr, true);
  // The settings were replaced before the delayed check ran. The check compares what the manager
  // runs at that moment with what the link chose, so an initialisation that first went well still
  // ends in the error line.
  rig.world.StepSeconds(5);
  EXPECT_TRUE(rig.log.Contains("###AdnetwInitializer: ADNETWORKS INITED WITH WRONG SETTINGS"));
  EXPECT_FALSE(rig.log.Contains("check OK"));
}

TEST(AppdependentInitializerCheckTest, CheckWaitsWhileTheManagerIsNotInitialised) {
  sim::DeviceOptions o = FastOptions();
  // Startup takes 7 seconds, which puts the moments below on either side of it: 5.5 seconds is
  // before the manager is ready, 5.5 + 5 = 10.5 is after.
  o.mediation.startupLatency = 7;
  ChainRig rig(o);
  rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
  auto* link = rig.AddLink<AdnetworksAppdependentInitializer>("App");
  // No assets were given to this link, so the manager's default settings are the right ones for
  // the check.
  EXPECT_TRUE(link->IsNoSettings());
  link->Initialize(true);
  rig.manager->InitializeMaxSdk();
  rig.world.StepSeconds(5.5);
  ASSERT_FALSE(rig.manager->IsInitialized());
  EXPECT_FALSE(rig.log.Contains("check OK"));
  rig.world.StepSeconds(5);
  EXPECT_TRUE(rig.manager->IsInitialized());
  // Exactly one line: the check puts off its verdict until the manager is ready and then gives it
  // once.
  EXPECT_EQ(rig.log.Count("###AdnetwInitializer: check OK"), 1u);
}

}  // namespace
}  // namespace ads_test
