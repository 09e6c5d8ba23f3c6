// The game's start-up on the simulated phone, start scene and all: the manager's own start, the
// consent, the VPN test, the chain and the settings chosen by the installed sibling apps, and the
// first adverts, none of which is loaded or shown before the VPN test has passed.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "ads/adnetworks_appdependent_initializer.h"
#include "ads/ads_rig.h"
#include "consent_analytics/gdpr_consent.h"
#include "remote_identity/gaid_getter.h"
#include "remote_identity/vpn_checker_controller.h"
#include "sim/device.h"

namespace ads_test {
namespace {

class StartUpTest : public ::testing::Test {
 protected:
  static sim::DeviceOptions Options() {
    sim::DeviceOptions o;
    o.verbose = true;
    // Consent applies: the player's stored decision (no ads consent) is used.
    o.mediation.consentDialogState = platform::ConsentDialogState::Applies;
    o.installedPackages.push_back({AdnetworksAppdependentInitializer::PACKAGE_FENNORY, true});
    return o;
  }

  StartUpTest() : device(Options()), log(device.world().log()) {
    engine::PlayerPrefs& prefs = device.world().prefs();
    prefs.SetInt(GDPRConsent::KEY_FIX_OLD_VER, 1);
    prefs.SetInt(GDPRConsent::KEY_CONSENT_SAVED, 1);
    prefs.SetInt(GDPRConsent::KEY_ADS_ENABLED_LAST_TIME, 0);
    prefs.SetInt(GDPRConsent::KEY_ANALYTICS_ENABLED_LAST_TIME, 1);
    device.Boot();
    device.world().StepSeconds(20);
  }

  // The first line containing `fragment`.
  std::optional<engine::LogLine> First(const std::string& fragment) const {
    for (const engine::LogLine& l : log.lines()) {
      if (l.text.find(fragment) != std::string::npos) return l;
    }
    return std::nullopt;
  }

  sim::Device device;
  engine::LogCapture log;
};

TEST_F(StartUpTest, KeyStepsHappenInOrder) {
  const std::vector<std::string> steps = {
      "### [ADS]: Awake Adnetworks",                                   // 1 creation
      "###AdInit AdnetworksAppdependentInitializer : Conditions met",  // 1 no condition of its own
      "###VpnCheck: SET isTestPassed TO False",                        // 2 first frame
      "###GDPRConsent: submitUserConsentAds called with value:False",  // 3 service up: consent
      "###AdInit AdNetworksGDPRInitializer : OnGdprConsent False",     // 4 consent link's condition
      "###AdInit AdNetworksGDPRInitializer : Conditions met",
      "### [ADS]: banner : Ads not allowed!",   // 3 default units refused
      "###VpnCheck: SET isTestPassed TO True",  // 6 VPN test passed
      "###AdInit AdNetworksManagerVpnInitializer : Test Passed - INIT NEXT",
      "###AdInit AdNetworksManagerVpnInitializer : Initalize... 2",
      "###AdInit AdNetworksGDPRInitializer : Initialize +sett gdpr: False",
      "###AdInit AdNetworksGDPRInitializer : Initalize... 2",
      "###AdnetwInitializer: Init with AdnetworksSettingsFennory",
      "### [ADS]: Reset",
      "###AdnetwInitializer: check OK",  // 5 s later
  };
  size_t last = 0;
  std::string lastStep = "(start)";
  const std::vector<engine::LogLine> lines = log.lines();
  for (const std::string& step : steps) {
    size_t found = lines.size();
    for (size_t i = last; i < lines.size(); ++i) {
      if (lines[i].text.find(step) != std::string::npos) {
        found = i;
        break;
      }
    }
    ASSERT_LT(found, lines.size()) << "\"" << step << "\" not logged after \"" << lastStep << "\"";
    last = found + 1;
    lastStep = step;
  }
  EXPECT_EQ(log.Count("ADNETWORKS INITED WITH WRONG SETTINGS"), 0u);
}

TEST_F(StartUpTest, ManagerEndsWithTheSettingsOfTheInstalledAppsAndThePlayersConsent) {
  AdNetworksManager* manager = AdNetworksManager::instance();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->IsInitialized());
  auto fennory = device.world().resources().Load<AdnetworksSettingContainer>("AdnetworksSettingsFennory");
  ASSERT_NE(fennory, nullptr);
  EXPECT_EQ(manager->adUnitsCurrent(), &fennory->settings);
  EXPECT_EQ(manager->GetInterstitial("")->identifierAndroid, "sim-fennory-interstitial");

  // The last consent the service was given is the player's refusal, not the automatic start's yes.
  const std::vector<bool> consent = device.mediation().consentCalls();
  ASSERT_FALSE(consent.empty());
  EXPECT_FALSE(consent.back());
  EXPECT_FALSE(device.mediation().HasUserConsent());
}

TEST_F(StartUpTest, NoAdvertIsLoadedOrShownBeforeTheVpnTestPasses) {
  const std::optional<engine::LogLine> passed = First("###VpnCheck: SET isTestPassed TO True");
  ASSERT_TRUE(passed.has_value());
  const std::optional<engine::LogLine> refused = First("Ads not allowed!");
  ASSERT_TRUE(refused.has_value());
  EXPECT_LT(refused->time, passed->time) << "the units asked before the test passed";

  const auto loads = device.mediation().loads();
  ASSERT_FALSE(loads.empty());
  for (const sim::SimLoadRecord& l : loads) {
    EXPECT_GE(l.time, passed->time) << "load of " << l.adUnitId;
    EXPECT_NE(l.adUnitId.find("fennory"), std::string::npos) << l.adUnitId;
  }
  for (const sim::SimShowRecord& s : device.mediation().shows()) {
    EXPECT_GE(s.time, passed->time) << "show of " << s.adUnitId;
  }
  bool chosenBannerCreated = false;
  for (const sim::SimBannerCall& b : device.mediation().bannerCalls()) {
    if (b.operation == "create" || b.operation == "show") {
      EXPECT_GE(b.time, passed->time) << b.operation << " of " << b.adUnitId;
    }
    chosenBannerCreated = chosenBannerCreated || (b.operation == "create" && b.adUnitId == "sim-fennory-banner");
  }
  EXPECT_TRUE(chosenBannerCreated);
  for (const sim::SimImpressionRecord& i : device.mediation().impressions()) EXPECT_GE(i.time, passed->time);
}

// The identifier plugin cannot be called when the getter is created, nor at the VPN check's first
// check (2 s); from 3 s on it answers. The VPN check keeps one detection waiting for the
// identifier, and its per-frame re-check asks for the identifier again while no request is under
// way: the test passes and adverts load.
TEST(StartUpIdentifier, APluginThatFailsAtCreationAndAtTheFirstCheckIsAskedAgainAndAdvertsLoad) {
  sim::Device device;
  engine::LogCapture log(device.world().log());
  device.android().RemoveClass(GAIDGetter::PLUGIN_CLASS);
  device.Boot();
  device.world().StepSeconds(3);
  EXPECT_GE(log.Count("UserIdGetter: GetGaid failed: "), 2u) << "at creation and at the first check";
  EXPECT_FALSE(GAIDGetter::isGaidSet());

  device.gaidPlugin().Install(device.android());
  device.world().StepSeconds(30);
  EXPECT_GE(device.gaidPlugin().gaidCalls(), 1);
  EXPECT_TRUE(GAIDGetter::isGaidSet());
  ASSERT_NE(VpnCheckerController::instance(), nullptr);
  EXPECT_TRUE(VpnCheckerController::instance()->isTestPassed());
  EXPECT_FALSE(device.mediation().loads().empty()) << "adverts load once the test has passed";
}

}  // namespace
}  // namespace ads_test
