/*
 * Runs the ads manager against a simulated device and checks what the player, the mediation
 * service and the log would see. A test builds an AdsRig of its own, adds the manager with any
 * settings it must have before waking, starts the service, makes a request and steps simulated
 * time until the outcome can be read. The order matters: settings go in before the manager wakes,
 * service options before the loads they should affect, and results are read only after enough time
 * has passed. The interstitial decisions and the stored preference are checked row by row from
 * tables, the rest in single tests.
 */
#include "ads/ad_networks_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ads_rig.h"

namespace {

using ads_test::AdsRig;
using ads_test::kBanner;
using ads_test::kInter;
using ads_test::kRewarded;
using LoadStatus = AdNetworks::AdUnit::LoadStatus;

// Written straight into the preferences, this key switches adverts off without calling DisableAds.
// It is also read back to see what DisableAds stored.
constexpr const char* kAdsEnabledKey = "ALLINONE_ADS_ENABLED";

// --- The interstitial decision order -----------------------------------------------------------

struct InterstitialCase {
  // Becomes the last part of the generated test name, so GoogleTest needs it to be unique in the
  // table and made of letters, digits or underscores.
  const char* name;
  // Before the manager wakes.
  std::function<void(AdNetworksManager&)> configure;
  // When false, the test only lets two seconds pass, so the request meets a manager that is not
  // initialised.
  bool startService = true;
  // After the units have loaded, right before the request; `allowed` is the registered
  // allow-check's answer.
  std::function<void(AdsRig&, bool& allowed)> arrange;
  const char* identifier = "";
  // The line that tells why the request ended as it did.
  const char* expectedLog;
  // Gives two expected counts at once: shows at the service and runs of the close callback, each 1
  // when true and 0 when false.
  bool shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failing case is printed as raw bytes.
void PrintTo(const InterstitialCase& c, std::ostream* os) { *os << c.name; }

class InterstitialDecisionOrder : public ::testing::TestWithParam<InterstitialCase> {};

// A refused request must leave its log line, reach the service zero times and drop the close
// callback. The two rows that end in a show go through the same checks with a count of one.
TEST_P(InterstitialDecisionOrder, EachStepRefusesWithItsLineAndNeverCallsTheCloseCallback) {
  const InterstitialCase& c = GetParam();
  AdsRig rig;
  bool allowed = true;
  rig.AddManager([&](AdNetworksManager& m) {
    // Captured by reference, so a row can let the units load with true and turn the answer just
    // before the request.
    m.AddAdsAllowChecker([&allowed] { return allowed; });
    // A row may leave this empty, and calling an empty std::function throws, hence the test here
    // and before arrange.
    if (c.configure) c.configure(m);
  });
  if (c.startService) {
    ASSERT_TRUE(rig.StartAndLoad());
  } else {
    rig.world.StepSeconds(2);
  }
  if (c.arrange) c.arrange(rig, allowed);
  // Drops the lines of start-up and of arrange, so the expected line can come only from the
  // request below.
  rig.log.Clear();

  int closed = 0;
  rig.manager->ShowInterstitial([&] { ++closed; }, c.identifier);
  rig.world.StepSeconds(10);  // well past the ad's end, had it been shown

  EXPECT_TRUE(rig.log.Contains(c.expectedLog)) << c.expectedLog;
  EXPECT_EQ(rig.ShowsAtService(kInter), c.shown ? 1 : 0);
  EXPECT_EQ(closed, c.shown ? 1 : 0);
}

// Each row changes one condition of the last one, EverythingAllows, so its log line names the step
// that decided. Values follow the field order of InterstitialCase, and {} leaves a function empty.
const InterstitialCase kInterstitialCases[] = {
    {"AdsDisabledByThePlayer",
     {},
     true,
     [](AdsRig& r, bool&) { r.world.prefs().SetInt(kAdsEnabledKey, 0); },
     "",
     "### [ADS]: NoAds",
     false},
    {"NotInitialised", {}, false, {}, "", "### [ADS]: Not initialized!", false},
    {"RewardedShowing",
     {},
     true,
     [](AdsRig& r, bool&) {
       // No time is stepped between this show and the interstitial request, so the video is still
       // on screen when the request is judged.
       r.manager->ShowRewardedVideo([](bool) {}, "", false, "", {});
       ASSERT_TRUE(r.manager->IsShowingRewardedVideo());
     },
     "",
     "### [ADS]: Not showing interstitial! (Rewarded is showing now!)",
     false},
    {"RefusedByTheIntervals",
     [](AdNetworksManager& m) {
       // No advert has been shown in this rig yet, so the row also proves that the delay holds
       // back the very first request.
       m.settingsDefault._interstitialUnits._adUnit.intervals.intervals.delayBetweenAds = 100;
     },
     true,
     {},
     "",
     "Showing NOT ALLOWED BY INTERVALS",
     false},
    {"UnitWithoutIdentifierFallsBackToTheDefault",
     [](AdNetworksManager& m) {
       // The unit gets a name but no identifier, so a request for "level" finds nothing it can
       // show. The show is then counted under kInter, the default unit's id.
       AdNetworks::MaxAdsInterstitialAdUnit custom;
       custom._name = "level";
       m.settingsDefault._interstitialUnits._adUnitsCustom.push_back(custom);
     },
     true,
     {},
     "level",
     "(default_identifier) intervals is OK - show default ads",
     true},
    {"NotAllowedAtTheMomentOfShowing",
     {},
     true,
     [](AdsRig&, bool& allowed) { allowed = false; },
     "",
     "MaxInter NotAllowed",
     false},
    {"EverythingAllows", {}, true, {}, "", "interstitial : Status OK - Showing", true},
};

// The generator names each test after its row, for example one ending in /NotInitialised, so a
// single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Manager, InterstitialDecisionOrder, ::testing::ValuesIn(kInterstitialCases),
                         [](const ::testing::TestParamInfo<InterstitialCase>& p) { return p.param.name; });

// --- Banners before initialisation -------------------------------------------------------------

TEST(AdNetworksManagerBanner, AskedForBeforeInitialisationShowsOnceTheUnitsExist) {
  AdsRig rig;
  rig.AddManager();
  // Nothing has started the service yet, so the manager has to remember this request. The test
  // does not ask again after the start.
  rig.manager->ShowBanner("", "", true);
  EXPECT_TRUE(rig.log.Contains("### [ADS]: Waiting for init"));
  rig.world.StepSeconds(1);
  // The pending banner request must not start the service by itself; that is left to
  // InitializeMaxSdk below.
  EXPECT_FALSE(rig.manager->IsInitialized());

  rig.manager->InitializeMaxSdk();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsBannerShowing(); }, 10));
  EXPECT_TRUE(rig.log.Contains("### [ADS]: Show Banner after waitInit "));
  const auto banner = rig.device.mediation().banner(kBanner);
  // The service returns an optional that is empty for an unknown banner, so this must hold before
  // the value is dereferenced.
  ASSERT_TRUE(banner.has_value());
  EXPECT_TRUE(banner->visible);
}

// Counts the service's records for the default banner that match both the refresh flag and the
// outcome. With refresh true it leaves out the loads that were not refreshes.
size_t BannerLoads(AdsRig& rig, bool refresh, sim::SimLoadOutcome outcome) {
  size_t n = 0;
  for (const auto& l : rig.device.mediation().loads()) {
    n += l.adUnitId == kBanner && l.refresh == refresh && l.outcome == outcome ? 1 : 0;
  }
  return n;
}

// The swap can catch the banner in different states: just asked for, on screen, refreshed, or
// waiting to be made again. In each, the manager must carry the request over and show the new
// settings' banner without a second ShowBanner.
TEST(AdNetworksManagerBanner, ABannerAskedForSurvivesASwapOfTheSettings) {
  struct Case {
    const char* name;
    // Service options set before the banner is asked for.
    std::function<void(sim::SimAdUnitOptions&)> service;
    // Runs after the request and before the swap.
    std::function<void(AdsRig&)> before;
  };
  const Case cases[] = {
      {"on screen, the new units still loading", [](sim::SimAdUnitOptions& o) { o.loadLatency = 5; }, [](AdsRig&) {}},
      {"on screen, the new units loaded at once", [](sim::SimAdUnitOptions&) {},
       [](AdsRig& rig) { ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsBannerShowing(); }, 10)); }},
      {"on screen after the service refreshed it", [](sim::SimAdUnitOptions& o) { o.bannerRefreshSeconds = 2; },
       [](AdsRig& rig) {
         ASSERT_TRUE(rig.RunUntil([&] { return BannerLoads(rig, true, sim::SimLoadOutcome::Loaded) > 0; }, 10));
         // The record appears at the service first; one more frame lets the manager's side take in
         // the answer before the swap.
         rig.world.Step();
       }},
      {"to be made again after a refresh without fill", [](sim::SimAdUnitOptions& o) { o.bannerRefreshSeconds = 2; },
       [](AdsRig& rig) {
         // Fill is switched off only until one refresh has failed, then restored. Left at zero,
         // the banner of the new settings could not load either.
         rig.device.mediation().options().defaultUnit.fillProbability = 0;
         ASSERT_TRUE(rig.RunUntil([&] { return BannerLoads(rig, true, sim::SimLoadOutcome::Failed) > 0; }, 10));
         rig.world.Step();
         rig.device.mediation().options().defaultUnit.fillProbability = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdsRig rig;
    rig.AddManager();
    ASSERT_TRUE(rig.StartAndLoad());
    // Changed after the first units have loaded, so a latency of 5 slows the loads of the new
    // units and not those of the first ones.
    c.service(rig.device.mediation().options().defaultUnit);
    rig.manager->ShowBanner("", "", true);
    c.before(rig);

    AdNetworks::AdsSettings chosen = ads_test::SecondSettings();
    rig.manager->Initialize(&chosen, true);
    // Twenty seconds leave ample room for the slowest row, whose new units need 5 seconds to load.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsBannerShowing(); }, 20));
    const auto banner = rig.device.mediation().banner("banner-2");
    ASSERT_TRUE(banner.has_value());
    EXPECT_TRUE(banner->visible);
  }
}

TEST(AdNetworksManagerBanner, HideBannerHidesEveryUnitAndTheOverlayUnlessItStaysOn) {
  AdsRig rig;
  rig.AddManager([](AdNetworksManager& m) {
    m.isShowBannerOverlayAlways = false;
    AdNetworks::MaxAdsBannerUnit custom;
    custom._name = "top";
    // An identifier of its own gives this unit a separate banner at the service, so two are
    // visible at once and one HideBanner has to reach both.
    custom.identifierAndroid = "banner-top";
    m.settingsDefault._bannerUnits._adUnitsCustom.push_back(custom);
  });
  EXPECT_EQ(rig.manager->bannerOverlay(), nullptr) << "made only on first need when it does not stay on";
  ASSERT_TRUE(rig.StartAndLoad());
  rig.manager->ShowBanner("", "", false);
  rig.manager->ShowBanner("top", "", false);
  ASSERT_TRUE(rig.device.mediation().banner(kBanner)->visible);
  ASSERT_TRUE(rig.device.mediation().banner("banner-top")->visible);
  ASSERT_NE(rig.manager->bannerOverlay(), nullptr);
  EXPECT_TRUE(rig.manager->bannerOverlay()->activeSelf());
  // As a child of the manager's object, the overlay shares its lifetime and its active state in
  // the hierarchy.
  EXPECT_EQ(rig.manager->bannerOverlay()->parent(), rig.manager->gameObject());

  rig.manager->HideBanner();
  EXPECT_FALSE(rig.device.mediation().banner(kBanner)->visible);
  EXPECT_FALSE(rig.device.mediation().banner("banner-top")->visible);
  EXPECT_FALSE(rig.manager->IsBannerShowing());
  EXPECT_FALSE(rig.manager->bannerOverlay()->activeSelf());
}

// The manager is added without turning isShowBannerOverlayAlways off, so the overlay exists before
// the service starts and HideBanner must not switch it off.
TEST(AdNetworksManagerBanner, AnOverlayThatStaysOnIsMadeAtCreationAndSurvivesHiding) {
  AdsRig rig;
  rig.AddManager();
  ASSERT_NE(rig.manager->bannerOverlay(), nullptr);
  EXPECT_EQ(rig.manager->bannerOverlay()->name(), AdNetworksManager::BANNER_OVERLAY_OBJECT);
  EXPECT_TRUE(rig.manager->bannerOverlay()->activeInHierarchy());
  ASSERT_TRUE(rig.StartAndLoad());
  rig.manager->HideBanner();
  EXPECT_TRUE(rig.manager->bannerOverlay()->activeInHierarchy());
}

// --- The ads-enabled preference ----------------------------------------------------------------

struct PreferenceCase {
  const char* name;
  // Puts a value under the key before the service starts; left empty, the key stays absent.
  std::function<void(engine::PlayerPrefs&)> store;
  bool enabled;
};

void PrintTo(const PreferenceCase& c, std::ostream* os) { *os << c.name; }

class AdsEnabledPreference : public ::testing::TestWithParam<PreferenceCase> {};

// A disabled preference must stop banners from showing and interstitials from even loading, while
// a rewarded video, which the player asks for, still plays and pays out.
TEST_P(AdsEnabledPreference, GatesBannersAndInterstitialsButNotRewardedVideos) {
  const PreferenceCase& c = GetParam();
  AdsRig rig;
  rig.AddManager();
  if (c.store) c.store(rig.world.prefs());
  rig.manager->InitializeMaxSdk();
  // Only the rewarded video is waited for, since in the disabled rows the interstitial never loads
  // and a wait for it would run out.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsInitialized() && rig.manager->RewardedVideoLoaded(""); }, 10));
  rig.world.StepSeconds(3);  // banner and interstitial loads are deferred after the start
  EXPECT_EQ(rig.manager->AdsEnabled(), c.enabled);
  EXPECT_EQ(rig.manager->IsInterstitialLoaded(""), c.enabled) << "interstitials do not even load";

  rig.manager->ShowBanner("", "", false);
  rig.manager->ShowInterstitial();
  // The interstitial has to be gone before the rewarded video is asked for, because only one
  // full-screen advert is meant to run here at a time. The second pause lets the video end before
  // watched is read.
  rig.world.StepSeconds(6);  // the interstitial, if shown, has closed
  bool watched = false;
  rig.manager->ShowRewardedVideo([&](bool w) { watched = w; }, "", false, "", {});
  rig.world.StepSeconds(6);

  EXPECT_EQ(rig.device.mediation().banner(kBanner)->visible, c.enabled);
  EXPECT_EQ(rig.log.Contains("#ADS: Calling banner but ads are not enabled"), !c.enabled);
  EXPECT_EQ(rig.ShowsAtService(kInter), c.enabled ? 1 : 0);
  EXPECT_EQ(rig.ShowsAtService(kRewarded), 1);
  EXPECT_TRUE(watched);
}

// Only 1 or no readable number enables adverts. A stored 2 disables them, so the value is compared
// with 1 and not merely tested for non-zero, while the text "0" counts as absent and leaves them
// on.
const PreferenceCase kPreferenceCases[] = {
    {"Absent", {}, true},
    {"One", [](engine::PlayerPrefs& p) { p.SetInt(kAdsEnabledKey, 1); }, true},
    {"Zero", [](engine::PlayerPrefs& p) { p.SetInt(kAdsEnabledKey, 0); }, false},
    {"OtherNumber", [](engine::PlayerPrefs& p) { p.SetInt(kAdsEnabledKey, 2); }, false},
    // Not an integer: read as absent.
    {"Text", [](engine::PlayerPrefs& p) { p.SetString(kAdsEnabledKey, "0"); }, true},
};

INSTANTIATE_TEST_SUITE_P(Manager, AdsEnabledPreference, ::testing::ValuesIn(kPreferenceCases),
                         [](const ::testing::TestParamInfo<PreferenceCase>& p) { return p.param.name; });

TEST(AdNetworksManager, DisableAdsStoresZeroAndHidesTheBanner) {
  AdsRig rig;
  rig.AddManager();
  ASSERT_TRUE(rig.StartAndLoad());
  rig.manager->ShowBanner("", "", false);
  ASSERT_TRUE(rig.manager->IsBannerShowing());
  rig.manager->DisableAds();
  // The fallback of -1 tells a stored zero from a key that was never written.
  EXPECT_EQ(rig.world.prefs().GetInt(kAdsEnabledKey, -1), 0);
  EXPECT_FALSE(rig.manager->IsBannerShowing());
  EXPECT_FALSE(rig.device.mediation().banner(kBanner)->visible);
}

// --- Rewarded videos ---------------------------------------------------------------------------

TEST(AdNetworksManagerRewarded, NotLoadedOrNotInitialisedShowsTheNotReadyPopupAndCallsNothing) {
  AdsRig rig;
  rig.AddManager();
  int calls = 0;
  // Both callbacks raise the same counter, so the final zero proves that neither the reward nor
  // the error callback ran in either request.
  rig.manager->ShowRewardedVideo([&](bool) { ++calls; }, "", true, "", [&] { ++calls; });
  rig.world.StepSeconds(1);
  ASSERT_EQ(rig.device.nativeDialogs().records().size(), 1u);
  const sim::DialogRecord& popup = rig.device.nativeDialogs().last();
  EXPECT_EQ(popup.title, "");
  EXPECT_EQ(popup.message, "Ads are not ready. Please wait and try again.");
  EXPECT_THAT(popup.buttons, ::testing::ElementsAre("Ok"));

  // Initialised, the unit still loading.
  rig.device.mediation().options().defaultUnit.loadLatency = 30;
  // With a latency of 30 set just before the start, the unit is still loading through the 5
  // seconds allowed for initialisation and the 3 after the request.
  rig.manager->InitializeMaxSdk();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsInitialized(); }, 5));
  ASSERT_EQ(rig.manager->GetRewardedVideo("")->loadStatus(), LoadStatus::loading);
  EXPECT_FALSE(rig.manager->IsRewardedVideoReady(""));
  rig.manager->ShowRewardedVideo([&](bool) { ++calls; }, "", true, "", [&] { ++calls; });
  rig.world.StepSeconds(3);
  EXPECT_EQ(rig.device.nativeDialogs().records().size(), 2u);
  EXPECT_EQ(rig.ShowsAtService(kRewarded), 0);
  EXPECT_EQ(calls, 0);
}

// Before the start even the fallback has nothing loaded, so the answer is false; afterwards "x"
// reports the state of the default unit instead of failing as unknown.
TEST(AdNetworksManagerRewarded, ReadinessOfAnUnknownNameIsThatOfTheDefaultUnit) {
  AdsRig rig;
  rig.AddManager();
  EXPECT_FALSE(rig.manager->RewardedVideoLoaded("x"));
  ASSERT_TRUE(rig.StartAndLoad());
  EXPECT_TRUE(rig.manager->RewardedVideoLoaded("x"));
  EXPECT_TRUE(rig.manager->IsRewardedVideoReady("x"));
  EXPECT_TRUE(rig.manager->IsInterstitialLoaded("x"));
}

TEST(AdNetworksManagerRewarded, TheErrorCallbackReplacesTheRewardCallbackWhenDisplayFails) {
  sim::DeviceOptions o = ads_test::FastOptions();
  // Makes the service accept the show and then fail to display it, so the failure arrives after
  // the request and not as a refusal.
  o.mediation.defaultUnit.viewer = sim::ViewerBehaviour::DisplayFails;
  AdsRig rig(o);
  rig.AddManager();
  ASSERT_TRUE(rig.StartAndLoad());
  int rewards = 0;
  int errors = 0;
  rig.manager->ShowRewardedVideo([&](bool) { ++rewards; }, "", false, "", [&] { ++errors; });
  rig.world.StepSeconds(2);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(rewards, 0);
}

// --- Start-up, consent and re-initialisation ---------------------------------------------------

TEST(AdNetworksManager, AutomaticStartRetriesUntilTheServiceIsUpThenHandsOverTheConsent) {
  AdsRig rig;
  rig.AddManager();
  EXPECT_TRUE(rig.log.Contains("### [ADS]: Awake Adnetworks"));
  // Checked before any time is stepped: the manager makes its first attempt while it is being
  // added.
  EXPECT_TRUE(rig.log.Contains("### [ADS]: Max not inited, retry..."));
  rig.world.StepSeconds(1);
  EXPECT_FALSE(rig.manager->IsInitialized());
  EXPECT_EQ(rig.device.mediation().initializeCalls(), 0) << "the service is started by InitializeMaxSdk only";

  rig.manager->InitializeMaxSdk();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsInitialized(); }, 5));
  EXPECT_TRUE(rig.log.Contains("### [ADS]: MAX Sdk INITED"));
  // The consent reaches the service a frame later than the initialised state, so the calls are
  // read only after this step.
  rig.world.Step();
  EXPECT_THAT(rig.device.mediation().consentCalls(), ::testing::ElementsAre(true));
  EXPECT_EQ(rig.device.mediation().initializeCalls(), 1);
}

TEST(AdNetworksManager, ASecondInitialisationDisposesTheOldUnitsAndUsesTheNewSettings) {
  AdsRig rig;
  rig.AddManager();
  ASSERT_TRUE(rig.StartAndLoad());
  AdNetworks::AdsSettings chosen = ads_test::SecondSettings();

  rig.manager->Initialize(&chosen, false);
  // The manager keeps a pointer to the settings it is given and does not copy them, so they must
  // stay alive for as long as it uses them.
  EXPECT_EQ(rig.manager->adUnitsCurrent(), &chosen);
  EXPECT_EQ(rig.manager->SettingsDefault()._interstitialUnits._adUnit.caller(), nullptr) << "disposed";
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsInterstitialLoaded(""); }, 5));
  EXPECT_EQ(rig.manager->GetInterstitial("")->identifier(), "inter-2");
  rig.world.Step();
  // The first value comes from the automatic start, the second is the argument of the Initialize
  // call above.
  EXPECT_THAT(rig.device.mediation().consentCalls(), ::testing::ElementsAre(true, false));
}

TEST(AdNetworksManager, TheLastRegisteredAllowCheckDecides) {
  AdsRig rig;
  // Without the automatic start no load asks the checks in the background, which keeps the count
  // of firstCalls exact.
  rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
  EXPECT_TRUE(rig.manager->IsAdsAllowed());
  int firstCalls = 0;
  rig.manager->AddAdsAllowChecker([&] {
    ++firstCalls;
    return false;
  });
  EXPECT_FALSE(rig.manager->IsAdsAllowed());
  rig.manager->AddAdsAllowChecker([] { return true; });
  EXPECT_TRUE(rig.manager->IsAdsAllowed());
  // One run for each IsAdsAllowed after the registration: alone, giving false, then together with
  // the second check, whose true wins. The answers are not combined, so an earlier false does not
  // veto.
  EXPECT_EQ(firstCalls, 2) << "every check runs";
}

// A wrapper manager registered as the current one.
class WrapperManager final : public ads_test::InertManager {};

TEST(AdNetworksManager, CurrentIsTheFirstRegisteredWrapperWhileItLivesElseTheSingleton) {
  AdsRig rig;
  rig.AddManager([](AdNetworksManager& m) { m.autoInitialize = false; });
  EXPECT_EQ(AdNetworksManager::Current(), rig.manager);
  auto* first = rig.world.CreateGameObject("CapsManager")->AddComponent<WrapperManager>();
  auto* second = rig.world.CreateGameObject("OtherManager")->AddComponent<WrapperManager>();
  AdNetworksManager::SetCurrent(first);
  // The first wrapper is still alive, so this call must change nothing but the log.
  AdNetworksManager::SetCurrent(second);
  EXPECT_EQ(AdNetworksManager::Current(), first);
  EXPECT_TRUE(
      rig.log.Contains("###AdNetworks: CurrentManager alreday set to : CapsManager   Can't set to OtherManager"));
  EXPECT_TRUE(rig.log.Contains("Set CurrentManager: CapsManager"));
  rig.world.Destroy(first->gameObject());
  // The step lets the destruction take effect; after it Current no longer finds the wrapper and
  // falls back to the singleton.
  rig.world.Step();
  EXPECT_EQ(AdNetworksManager::Current(), rig.manager);
}

TEST(AdNetworksManager, PauseForAdsIsRaisedBeforeAFullScreenShow) {
  AdsRig rig;
  rig.AddManager();
  ASSERT_TRUE(rig.StartAndLoad());
  int pauses = 0;
  // Starts at a value no count can have, so a handler that never ran cannot pass for a zero.
  int statusAtPause = -1;
  const engine::Connection pauseForAds = rig.manager->onPauseForAds.Subscribe([&] {
    ++pauses;
    statusAtPause = rig.ShowsAtService(kInter);
  });
  rig.manager->ShowInterstitial();
  // No time is stepped after the request, so the event has to be raised inside ShowInterstitial
  // itself.
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(statusAtPause, 0) << "raised before the service is asked to show";
  EXPECT_TRUE(rig.log.Contains("### [ADS]: Triggered paause for ads OK"));
}

}  // namespace
