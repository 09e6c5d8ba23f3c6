// The start-up scene: every switchable entry can be left out on its own (or, when off by default,
// brought in) without touching the others, the entries that are not switchable always stay, and
// the settings a host passes reach the components they are for.

#include "scene/startup_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "ad_presentation/ads_on_resume_controller.h"
#include "ad_presentation/banner_overlay.h"
#include "ad_presentation/early_inters.h"
#include "ad_presentation/loading_screen_popup.h"
#include "ad_presentation/rewarded_video.h"
#include "ads/ad_networks_gdpr_initializer.h"
#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_cap.h"
#include "ads/ad_networks_manager_conts.h"
#include "ads/ad_networks_manager_vpn_initializer.h"
#include "ads/adnetworks_appdependent_initializer.h"
#include "ads/adnetworks_setting_container.h"
#include "ads/ads_events.h"
#include "ads/amazon_intergator.h"
#include "ads/fb_audience_initializer.h"
#include "consent_analytics/crashlytics_controller.h"
#include "consent_analytics/facebook_event_logger.h"
#include "consent_analytics/firebase_logger.h"
#include "consent_analytics/first_launch_logger_controller.h"
#include "consent_analytics/gdpr_consent.h"
#include "consent_analytics/network_stats_sender.h"
#include "consent_analytics/time_tracker.h"
#include "engagement/push_controller.h"
#include "engagement/rate_us_popup_controller.h"
#include "engine/camera.h"
#include "foundation/all_in_one_main_thread_dispatcher.h"
#include "foundation/log_sender_controller.h"
#include "game/input_controller.h"
#include "game/lamp_dialog_panel.h"
#include "game/one_more_chance_controller.h"
#include "game/one_more_chance_panel.h"
#include "game/pre_failed_popup.h"
#include "game/spend_life_controller.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "remote_identity/gaid_getter.h"
#include "remote_identity/vpn_checker_controller.h"
#include "screen/safe_zone_mover.h"
#include "screen/screen_scaler.h"
#include "sim/device.h"

namespace {

// Boots simulated devices and compares what ends up in their world with the table of start-up
// entries. Probes ties an entry's name to a check on the world, and Built boots a fresh device for
// one set of switches and runs the checks over it. The first test compares that result with the
// table's defaults, then flips the entries one at a time; the second fills the device options
// before the boot and reads the values back from the built components. Options have to be complete
// before the device is constructed, since that is when they are handed over.
template <class... T>
bool Has(engine::World& world) {
  // The fold joins the lookups with &&, so an entry made of several types counts as present only
  // when each of them is found. A partly built entry therefore reads the same as an absent one.
  return (... && (world.FindObjectOfType<T>(true) != nullptr));
}

// How to see each entry in a built scene. An entry of the table without a probe here fails the
// test below, so a new entry comes with its check.
const std::map<std::string, std::function<bool(engine::World&)>>& Probes() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid and later calls share the same map. The keys must match the names in the scene's table
  // exactly, as the first test looks them up by name.
  static const std::map<std::string, std::function<bool(engine::World&)>> probes = {
      {"AllInOneMainThreadDispatcher", Has<AllInOneMainThreadDispatcher>},
      {"LogSenderController", Has<LogSenderController>},
      {"FirebaseRemoteConfigController", Has<FirebaseInitializer, FirebaseRemoteConfigController>},
      {"AmazonIntergator", Has<AmazonIntergator>},
      {"FbAudienceInitializer", Has<FbAudienceInitializer>},
      {"AdNetworksManager", Has<AdNetworksManager>},
      {"AdsEvents", Has<AdsEvents>},
      {"LoadingScreenPopup", Has<LoadingScreenPopup>},
      {"GDPRConsent", Has<GDPRConsent>},
      {"GAIDGetter", Has<GAIDGetter>},
      {"VpnCheckerController", Has<VpnCheckerController>},
      {"InitializerChain",
       Has<AdnetworksAppdependentInitializer, AdNetworksGDPRInitializer, AdNetworks::AdNetworksManagerVpnInitializer>},
      {"AdNetworksManagerCap", Has<AdNetworks::AdNetworksManagerCap>},
      {"AdNetworksManagerConts", Has<AdNetworksManagerConts>},
      {"OneMoreChanceController", Has<OneMoreChanceController, OneMoreChancePanel>},
      {"PreFailedPopup", Has<PreFailedPopup>},
      {"SpendLifeController", Has<SpendLifeController>},
      {"EarlyInters", Has<EarlyInters>},
      {"AdsOnResumeController", Has<AdsOnResumeController>},
      {"RewardedOffers", Has<RewardedVideo>},
      {"RateUsPopupController", Has<RateUsPopupController>},
      {"PushController", Has<PushController>},
      {"InputController", Has<InputController>},
      {"LampDialogPanel", Has<LampDialogPanel>},
      {"MainCamera", [](engine::World& w) { return engine::Camera::main(w) != nullptr; }},
      {"SafeZoneMover", Has<SafeZoneMover>},
      {"ScreenScaler", Has<ScreenScaler>},
      {"FirebaseLogger", Has<FirebaseLogger>},
      {"FacebookEventLogger", Has<FacebookEventLogger>},
      {"NetworkStatsSender", Has<NetworkStatsSender>},
      {"FirstLaunchLoggerController", Has<FirstLaunchLoggerController>},
      {"TimeTracker", Has<TimeTracker>},
      {"Crashlytics", Has<CrashlyticsController, FirebaseCrashlytics>},
  };
  return probes;
}

// The entries found in a device booted with `components` switched.
std::map<std::string, bool> Built(const std::map<std::string, bool, std::less<>>& components) {
  sim::DeviceOptions options;
  options.scene.components = components;
  // Each call has its own device, so the world probed below comes from this one boot and not from
  // an earlier combination of switches. The result holds just names and flags, so nothing in it
  // refers to the device once it is gone.
  sim::Device device(options);
  device.Boot();
  std::map<std::string, bool> found;
  // An absent entry is stored as false rather than left out. The map thus has the same keys
  // whatever was switched, and callers can compare it whole.
  for (const auto& [name, probe] : Probes()) found[name] = probe(device.world());
  return found;
}

TEST(StartupScene, EachSwitchableEntryIsSwitchedAloneAndTheOthersAlwaysStay) {
  std::map<std::string, bool> defaults;
  for (const scene::StartupSceneEntry& entry : scene::StartupSceneEntries()) {
    // Stops the test here, because an entry without a probe would never appear in the result of
    // Built and the map comparisons below could not match.
    ASSERT_TRUE(Probes().count(entry.name)) << "no probe for the entry " << entry.name;
    defaults[entry.name] = entry.byDefault;
  }
  // The loop has shown that each entry has a probe, so equal sizes mean the two sets of names are
  // the same. With 3 entries and 4 probes, for example, this fails.
  ASSERT_EQ(defaults.size(), Probes().size()) << "a probe for an entry the scene does not have";
  // With no switches given, each entry must follow its byDefault flag. This is the baseline the
  // single flips are measured against.
  EXPECT_EQ(Built({}), defaults);

  for (const scene::StartupSceneEntry& entry : scene::StartupSceneEntries()) {
    std::map<std::string, bool> expected = defaults;
    // A fixed entry keeps its default in the expectation although the boot below still asks for
    // the opposite. If it is on by default, it is requested as false and must still be found; a
    // switchable one with the same default must be gone.
    if (entry.switchable) expected[entry.name] = !entry.byDefault;
    // Comparing the whole map also catches a switch that adds or removes some other entry. Each
    // pass boots a device of its own, so the running time grows with the table.
    EXPECT_EQ(Built({{entry.name, !entry.byDefault}}), expected) << entry.name;
  }
}

TEST(StartupScene, TheSettingsReachTheirComponents) {
  sim::DeviceOptions options;
  options.verbose = false;
  // The numbers in this test all differ (7, 3, 42, 4, 2), so two settings that end up in each
  // other's fields make a check fail.
  options.scene.interstitialDelayBetween = 7;
  options.scene.interstitialDelayFirst = 3;
  options.scene.interstitialAdBreak = true;
  options.scene.showBannerOnStart = false;
  options.makersServers.consentDataBase = "https://consent.test";
  options.makersServers.statsServerBase = "https://stats.test";
  options.makersServers.earlyInterstitialBase = "https://early.test";
  options.scene.earlyInterstitial.showByTimer = false;
  options.scene.earlyInterstitial.timeDefault = 42;
  options.scene.earlyInterstitial.interName = "early-unit";
  options.scene.statsCooldown = 4;
  options.scene.statsIgnoreOnCooldown = true;
  options.scene.statsThrottleTime = 2;
  options.scene.analyticsIgnoreConsent = false;
  options.scene.firstLaunchKeyToCheck = "old_key";
  sim::Device device(options);
  device.Boot();
  engine::World& world = device.world();

  AdNetworksManager* manager = world.FindObjectOfType<AdNetworksManager>();
  // A fatal check, as the pointer is dereferenced right after it.
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(manager->_isLog);
  const auto& inter = manager->settingsDefault._interstitialUnits._adUnit;
  EXPECT_EQ(inter.identifierAndroid, "sim-interstitial");
  EXPECT_EQ(inter.intervals.intervals.delayBetweenAds, 7);
  EXPECT_EQ(inter.intervals.intervals.delayFirst, 3);
  EXPECT_TRUE(inter._isShowAdsBreakPopup);

  // These settings are loaded by name from the world's resources instead of being found on a scene
  // object. The delay of 7 is expected here as well as in the manager's own default settings.
  const auto both = world.resources().Load<AdnetworksSettingContainer>("AdnetworksSettingsBoth");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->settings._rewardedVideoUnits._adUnit.identifierAndroid, "sim-both-rewarded");
  EXPECT_EQ(both->settings._interstitialUnits._adUnit.intervals.intervals.delayBetweenAds, 7);

  EXPECT_EQ(world.FindObjectOfType<AmazonIntergator>()->amazonAppId, "sim-amazon-app");
  const NetworkStatsSender* stats = world.FindObjectOfType<NetworkStatsSender>();
  ASSERT_NE(stats, nullptr);
  // The base is set without a trailing slash and the sender's list holds it with "/games/"
  // appended, while the VPN checker below keeps the same base unchanged.
  EXPECT_EQ(stats->serverList().at(NetworkStatsSender::ServerType::newServer), "https://stats.test/games/");
  EXPECT_EQ(stats->_cooldown, 4);
  EXPECT_TRUE(stats->_isIgnoreOnCooldown);
  EXPECT_EQ(stats->throttleTime, 2);
  EXPECT_FALSE(stats->isIgnoreConsent);
  // The single analyticsIgnoreConsent option has to reach both the stats sender and this logger.
  EXPECT_FALSE(world.FindObjectOfType<FirebaseLogger>()->isIgnoreConsent);
  EXPECT_EQ(world.FindObjectOfType<FirstLaunchLoggerController>()->_keyToCheck, "old_key");
  EXPECT_EQ(world.FindObjectOfType<GDPRConsent>(true)->settings.consentDataBase, "https://consent.test");
  EXPECT_EQ(world.FindObjectOfType<VpnCheckerController>(true)->statsServerBase, "https://stats.test");
  EXPECT_FALSE(world.FindObjectOfType<AdNetworksManagerConts>()->isShowBannerOnStart);
  EXPECT_FALSE(world.FindObjectOfType<OneMoreChanceController>()->isLog);
  const EarlyInters* early = world.FindObjectOfType<EarlyInters>(true);
  EXPECT_EQ(early->serverBase, "https://early.test");
  EXPECT_FALSE(early->isShowByTimer);
  EXPECT_EQ(early->timeDefault, 42);
  EXPECT_EQ(early->interNameToShow, "early-unit");
  EXPECT_FALSE(early->isLog);
  // Checked first because the next line looks up the component through this pointer.
  ASSERT_NE(manager->bannerOverlay(), nullptr);
  EXPECT_NE(manager->bannerOverlay()->GetComponent<BannerOverlay>(), nullptr);
  EXPECT_FALSE(world.FindObjectOfType<RateUsPopupController>()->_isLog);
  EXPECT_FALSE(world.FindObjectOfType<PushController>()->isLog);
}

}  // namespace
