// How units pick their events out of a format's events (the service's id contains the unit's
// identifier), the lifetime counters under their preference keys, and the unit collections.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/ads_rig.h"
#include "ads/ads_settings.h"
#include "test_support.h"

namespace {

using ads_test::AdsRig;
using ads_test::kBanner;
using ads_test::kInter;
using ads_test::kRewarded;
using ads_test::kWithManager;
using ads_test::Status;

// --- Substring match -------------------------------------------------------------------------------

TEST(AdUnitIdMatching, AnEventForAnIdThatContainsTheIdentifierReachesTheUnit) {
  // "abc" never answers by itself; "abcd" loads. The event for abcd reaches both units, the
  // event for abc (had it come) would not reach abcd.
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.units["abc"] = options.mediation.defaultUnit;
  // A latency of 10000 keeps "abc" from answering for itself during the run, so if its unit turns
  // loaded, another id's event did it.
  options.mediation.units["abc"].loadLatency = 10000;
  options.mediation.units["abcd"] = options.mediation.defaultUnit;
  options.mediation.units["xbcd"] = options.mediation.defaultUnit;
  // "xbcd" is as long as "abcd" and shares the tail "bcd", but neither contains the other. With
  // its own answer held back, this unit has to stay loading; any other status would mean that a
  // foreign event got through.
  options.mediation.units["xbcd"].loadLatency = 10000;
  AdsRig rig(kWithManager, options, [](AdNetworksManager& m) {
    m.settingsDefault._interstitialUnits._adUnit.identifierAndroid = "abc";
    AdNetworks::MaxAdsInterstitialAdUnit longer;
    longer._name = "longer";
    longer.identifierAndroid = "abcd";
    AdNetworks::MaxAdsInterstitialAdUnit other;
    other._name = "other";
    other.identifierAndroid = "xbcd";
    // The list stores copies of longer and other, so the units under test are reached by name
    // through the manager and not through these locals.
    m.settingsDefault._interstitialUnits._adUnitsCustom = {longer, other};
  });
  ASSERT_TRUE(rig.RunUntil([&] {
    return rig.manager->GetInterstitial("longer") &&
           rig.manager->GetInterstitial("longer")->loadStatus() == Status::loaded;
  }));
  // The wait above ends as soon as "longer" is loaded. The extra second leaves time for the same
  // event to reach the other units before their statuses are read.
  rig.world.StepSeconds(1);
  EXPECT_EQ(rig.manager->GetInterstitial("")->loadStatus(), Status::loaded) << "abcd contains abc";
  EXPECT_EQ(rig.manager->GetInterstitial("other")->loadStatus(), Status::loading) << "abcd does not contain xbcd";

  // And the other way round: an id shorter than a unit's identifier does not reach it.
  testing_support::MediationEvents::Raise(rig.service().interstitialEvents.onAdLoadFailed, std::string("bcd"),
                                          platform::AdError{});
  // Both "abcd" and "xbcd" contain "bcd", so a comparison made the wrong way round would hand this
  // failure to both units. A failure is raised because it would show: one unit would drop out of
  // loaded and the other out of loading.
  EXPECT_EQ(rig.manager->GetInterstitial("longer")->loadStatus(), Status::loaded);
  EXPECT_EQ(rig.manager->GetInterstitial("other")->loadStatus(), Status::loading);
}

TEST(AdUnitIdMatching, BannerWithoutIdentifierNeverSubscribesNorLoadsAndAnswersForTheDefault) {
  AdsRig rig(kWithManager, ads_test::UnitOptions(), [](AdNetworksManager& m) {
    AdNetworks::MaxAdsBannerUnit noId;
    noId._name = "menu";
    m.settingsDefault._bannerUnits._adUnitsCustom.push_back(noId);
  });
  // Counted before the units start, so the rise of one below is what starting them added, whatever
  // had subscribed earlier.
  const size_t before = rig.service().bannerEvents.onAdLoaded.size();
  ASSERT_TRUE(rig.RunUntilLoaded());
  EXPECT_EQ(rig.service().bannerEvents.onAdLoaded.size(), before + 1) << "only the default banner subscribed";
  AdNetworks::MaxAdsBannerUnit* menu = rig.manager->GetBanner("menu");
  // The named unit itself must come back here; if the lookup fell back to the default, the checks
  // below would look at the wrong banner. isInitialized and loadStatus() then tell the unit's own
  // state, while IsLoaded() answers for the default, so a true from it does not mean that this
  // unit has an advert.
  ASSERT_NE(menu, rig.banner());
  EXPECT_FALSE(menu->isInitialized);
  EXPECT_EQ(menu->loadStatus(), Status::none);
  EXPECT_TRUE(menu->IsLoaded()) << "the default banner is loaded";
  for (const auto& call : rig.service().bannerCalls()) EXPECT_EQ(call.adUnitId, kBanner);
}

// --- Counters ------------------------------------------------------------------------------------

TEST(AdUnitCounters, LifetimeTotalsUnderTheirPreferenceKeys) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  // With a click on each show the click totals are exact, and one show must give one click.
  options.mediation.defaultUnit.clickProbability = 1.0;
  AdsRig rig(kWithManager, options, [](AdNetworksManager& m) {
    AdNetworks::MaxAdsInterstitialAdUnit level;
    level._name = "level";
    level.identifierAndroid = "inter-level";
    m.settingsDefault._interstitialUnits._adUnitsCustom.push_back(level);
  });
  engine::PlayerPrefs& prefs = rig.world.prefs();
  // A stored 4 makes the two kinds of counter differ: one show gives 4 + 1 = 5 in the preferences
  // but 1 since app start. The key holds the unit's name between two underscores, so the unnamed
  // default has a double underscore and "level" gives c_interstitial_level_show.
  prefs.SetInt("c_interstitial__show", 4);  // from earlier runs
  ASSERT_TRUE(rig.RunUntilLoaded());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->GetInterstitial("level")->IsLoaded(); }));

  int closes = 0;
  // The closing callback tells when the first advert is gone, so that the second does not start
  // over it. The second show skips the timers, because it follows at once and an interval could
  // refuse it.
  rig.manager->ShowInterstitial([&] { ++closes; });
  ASSERT_TRUE(rig.RunUntil([&] { return closes == 1; }));
  rig.manager->ShowInterstitialNoTimers("level");
  rig.world.StepSeconds(15);
  rig.manager->ShowRewardedVideo([](bool) {}, "", false, "", {});
  rig.world.StepSeconds(15);

  EXPECT_EQ(prefs.GetInt("c_interstitial__show", -1), 5);
  EXPECT_EQ(prefs.GetInt("c_interstitial__click", -1), 1);
  EXPECT_EQ(prefs.GetInt("c_interstitial_level_show", -1), 1);
  EXPECT_EQ(prefs.GetInt("c_rewarded__show", -1), 1);
  EXPECT_EQ(prefs.GetInt("c_rewarded__rew", -1), 1);
  EXPECT_EQ(prefs.GetInt("c_rewarded__click", -1), 1);
  EXPECT_EQ(rig.inter()->counterShow(), 1) << "since app start";
  EXPECT_EQ(rig.inter()->counterShowTotal(), 5);
  EXPECT_EQ(rig.rewarded()->counterReward(), 1);
  EXPECT_EQ(rig.CountAds("interstitial : click++  1"), 1u);
  EXPECT_EQ(rig.CountAds("rewarded : rew++  1"), 1u);

  auto& inters = rig.manager->settingsDefault._interstitialUnits;
  // The collection sums its units: 1 + 1 = 2 shows since start, and 5 + 1 = 6 in total, the 5
  // including the stored 4.
  EXPECT_EQ(inters.countersShow(), 2);
  EXPECT_EQ(inters.countersShowTotal(), 6);
  EXPECT_EQ(rig.manager->settingsDefault._rewardedVideoUnits.countersReward(), 1);
}

// A show is counted when it starts, so a reset in the middle of one must leave that show at 1 and
// not 0. This holds for the stored totals (true) and for the counters since start (false); once
// the advert has closed, the same reset goes down to 0.
TEST(AdUnitCounters, TotalResetWhileShowingKeepsTheShowInProgress) {
  AdsRig rig(kWithManager);
  ASSERT_TRUE(rig.RunUntilLoaded());
  rig.manager->ShowInterstitial();
  ASSERT_EQ(rig.inter()->loadStatus(), Status::showing);
  rig.inter()->CountersReset(true);
  EXPECT_EQ(rig.world.prefs().GetInt("c_interstitial__show", -1), 1);
  // The fallback of -1 tells a stored 0 from a missing key: after the reset the click total is
  // there and holds 0.
  EXPECT_EQ(rig.world.prefs().GetInt("c_interstitial__click", -1), 0);
  rig.inter()->CountersReset(false);
  EXPECT_EQ(rig.inter()->counterShow(), 1);
  rig.world.StepSeconds(15);
  rig.inter()->CountersReset(false);
  EXPECT_EQ(rig.inter()->counterShow(), 0);
}

// --- Collections ----------------------------------------------------------------------------------

TEST(AdUnitsCollection, NamesSelectTheFirstMatchingCustomUnitOrTheDefault) {
  AdNetworks::AdUnitsInterstitials units;
  units._adUnit.identifierAndroid = "default";
  AdNetworks::MaxAdsInterstitialAdUnit a;
  a._name = "name";
  a.identifierAndroid = "first";
  // Copying gives two units with one name, so only their order in the list can decide which is
  // found.
  AdNetworks::MaxAdsInterstitialAdUnit b = a;
  b.identifierAndroid = "second";
  units._adUnitsCustom = {a, b};
  EXPECT_EQ(units.GetAdUnit("name")->identifier(), "first");
  EXPECT_EQ(units.GetAdUnit("")->identifier(), "default");
  EXPECT_EQ(units.GetAdUnit("Name")->identifier(), "default") << "names are case-sensitive";
  EXPECT_EQ(units.GetAdUnit("missing")->identifier(), "default");
}

TEST(AdUnitsCollection, NotReadyDebugReachesEveryUnitOfEveryCollection) {
  AdNetworks::AdsSettings settings;
  settings._bannerUnits._adUnitsCustom.resize(2);
  settings._rewardedVideoUnits._adUnitsCustom.resize(1);
  // The flag is set on the settings after the lists have been sized, and the setter has to carry
  // it to the default and custom units already there.
  settings.set_isNotReadyDebug(true);
  EXPECT_TRUE(settings.isNotReadyDebug());
  EXPECT_TRUE(settings._bannerUnits._adUnit.isNotReadyDebug);
  for (const auto& u : settings._bannerUnits._adUnitsCustom) EXPECT_TRUE(u.isNotReadyDebug);
  EXPECT_TRUE(settings._interstitialUnits._adUnit.isNotReadyDebug);
  EXPECT_TRUE(settings._rewardedVideoUnits._adUnitsCustom[0].isNotReadyDebug);
}

TEST(AdUnitsCollection, CopyingSettingsCopiesTheSettingsOnlyAndTheCopyStartsFresh) {
  AdsRig rig(kWithManager);
  ASSERT_TRUE(rig.RunUntilLoaded());
  // The original is loaded by now, so a copy that took over running state would show it.
  // Identifiers must come across; load status and initialisation must not.
  AdNetworks::AdsSettings copy = rig.manager->settingsDefault;
  EXPECT_EQ(copy._interstitialUnits._adUnit.identifier(), kInter);
  EXPECT_EQ(copy._interstitialUnits._adUnit.loadStatus(), Status::none);
  EXPECT_FALSE(copy._bannerUnits._adUnit.isInitialized);
  // The copy has no subscriptions: the original's events do not reach it.
  rig.manager->ShowInterstitial();
  // Fifteen seconds cover the show and its closing. Those events carry the identifier the copy
  // also has, so only the lack of a subscription keeps its status at none.
  rig.world.StepSeconds(15);
  EXPECT_EQ(copy._interstitialUnits._adUnit.loadStatus(), Status::none);
  EXPECT_EQ(copy._rewardedVideoUnits._adUnit.identifier(), kRewarded);
}

}  // namespace
