// The interval rules of interstitials: the first delay of the run, the delay between adverts
// (counted from the close of the last interstitial or rewarded video), remote delays once
// remote configuration has been fetched, and the show that skips the timers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/ads_intervals.h"
#include "ads/ads_rig.h"
#include "ads/intervals_setting.h"
#include "ads/intervals_settings.h"
#include "engine/world.h"
#include "remote_identity/remote_config_rig.h"

namespace {

using AdNetworks::AdsIntervals;
using AdNetworks::IntervalsSetting;
using AdNetworks::IntervalsSettings;
using ads_test::AdsRig;
using ads_test::kInter;
using ads_test::kWithManager;

// --- The rule on the app clock ------------------------------------------------------------------

enum class Op { Check, Shown, Closed };

// One event on a case's timeline. Steps must be listed in ascending time, because the loop
// advances the clock by the difference to the current time; equal times are fine and advance it by
// nothing.
struct Step {
  double at;  // seconds since app start
  Op op;
  bool allowed = false;  // for Check
};

// A timeline for one pair of delays, in seconds. A negative first delay means there is none, so
// the normal delay applies from app start; zero allows the first show at once.
struct RuleCase {
  const char* name;
  float delayBetweenAds;
  float delayFirst;
  std::vector<Step> steps;
};

// Every expected answer sits just on one side of a limit. With a 60 s delay and a close at 2, the
// limit is 62, so 61 is refused and 63 allowed. With a close at 41 it is 101, so 70 is refused and
// 102 allowed. The last case closes at 25 with a 20 s delay: 26 is refused, 46 allowed.
TEST(IntervalRules, AllowShowsByTheClock) {
  const RuleCase cases[] = {
      {"no first delay: the normal delay counts from app start",
       30,
       -1,
       {{29, Op::Check, false}, {31, Op::Check, true}}},
      {"first delay 0, then 60 s after the close",
       60,
       0,
       {{1, Op::Check, true}, {1, Op::Shown}, {2, Op::Closed}, {61, Op::Check, false}, {63, Op::Check, true}}},
      {"first delay 10, then the normal delay applies",
       60,
       10,
       {{9, Op::Check, false},
        {11, Op::Check, true},
        {11, Op::Shown},
        {41, Op::Closed},
        {70, Op::Check, false},
        {102, Op::Check, true}}},
      {"a close before any check still counts",
       20,
       -1,
       {{25, Op::Closed}, {26, Op::Check, false}, {46, Op::Check, true}}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case gives it a clock at zero and no memory of earlier shows, so the cases
    // cannot influence each other.
    engine::World world;
    IntervalsSettings rules;
    rules.intervals.delayBetweenAds = c.delayBetweenAds;
    rules.intervals.delayFirst = c.delayFirst;
    for (const Step& step : c.steps) {
      world.StepSeconds(step.at - world.time());
      switch (step.op) {
        case Op::Check: EXPECT_EQ(rules.isAdsAllowed(), step.allowed) << "at " << step.at; break;
        // Marks the run as having shown an interstitial, which retires the first delay: later
        // checks use the normal one.
        case Op::Shown: rules.SetAdsShowed(); break;
        // Restarts the wait from this moment. The call is static and takes no rule object, so a
        // close counts for whichever rule is checked next.
        case Op::Closed: AdsIntervals::OnAdsWatch(); break;
      }
    }
  }
}

TEST(IntervalRules, ClockIsPerAppRun) {
  engine::World first;
  IntervalsSettings rules;
  rules.SetAdsShowed();
  EXPECT_TRUE(IntervalsSettings::isShowedOnce());
  {
    // The shown mark and the clock are looked up through the current world, so the mark set under
    // the first world is not seen here and the seconds count from this world's own start.
    engine::World second;  // current on this thread while it lives
    EXPECT_FALSE(IntervalsSettings::isShowedOnce());
    second.StepSeconds(5);
    EXPECT_NEAR(AdsIntervals::secondsAfterInit(), 5.0, 0.05);
  }
}

// --- Remote delays ---------------------------------------------------------------------------------

struct RemoteCase {
  const char* name;
  bool isRemote;
  std::string customKey;
  float beforeFetch;
  float afterFetch;
  // Where the delay after the fetch came from; before it, always the local delay.
  RemoteValueSource afterSource;
};

// Each case reads the same rule twice, before and after the fetch, and checks the delay together
// with where it came from. An empty custom key makes the rule use the standard key, here 30.
TEST(IntervalRules, RemoteDelaysApplyOnlyAfterTheFetchAndTellTheirSource) {
  using enum RemoteValueSource;
  const RemoteCase cases[] = {
      {"remote off: the remote value is ignored", false, "", 60, 60, CallerDefault},
      {"remote on: local until the fetch, then remote", true, "", 60, 30, Remote},
      {"custom key", true, "inter_delay_b", 60, 12, Remote},
      {"custom key the service does not have: local", true, "missing_key", 60, 60, CallerDefault},
      {"custom key with a registered default only", true, "inter_delay_registered", 60, 20, RegisteredDefault},
      {"a remote value that is not a number: local", true, "inter_delay_text", 60, 60, CallerDefault},
      {"a remote value that is not finite: local", true, "inter_delay_nan", 60, 60, CallerDefault},
      {"a remote value with a decimal comma", true, "inter_delay_comma", 60, 2.5f, Remote},
  };
  for (const RemoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The text value ends in the letter O, not a zero, so it does not parse as a number. The comma
    // value must be read as 2.5.
    remote_rig::Rig remote(remote_rig::Options({{"inter_delay", "30"},
                                                {"inter_delay_b", "12"},
                                                {"inter_delay_nan", "NaN"},
                                                {"inter_delay_text", "3O"},
                                                {"inter_delay_comma", "2,5"}}));
    // Registered on the device only and absent from the service's values above, so a read that
    // finds it reports a registered default, not a remote value.
    remote.remote->AddDefault("inter_delay_registered", "20");
    IntervalsSetting rule;
    rule.delayBetweenAds = 60;
    rule.isRemote = c.isRemote;
    rule.remoteKeyCustom = c.customKey;
    // Already an interstitial in this run: the normal delay applies.
    IntervalsSettings::set_isShowedOnce(true);
    // Holds for the registered default too: although 20 is already registered, the rule stays at
    // its local 60 until the fetch is done.
    EXPECT_EQ(rule.DelayCurrent(), c.beforeFetch);
    EXPECT_EQ(rule.ReadDelayBetweenAds().source, CallerDefault);
    ASSERT_TRUE(remote.RunUntilUpdated());
    EXPECT_EQ(rule.DelayCurrent(), c.afterFetch);
    const RemoteRead<float> read = rule.ReadDelayBetweenAds();
    EXPECT_EQ(read.value, c.afterFetch);
    EXPECT_EQ(read.source, c.afterSource);
  }
}

// Nothing has been shown in this run, so the first delay is the one in play: 5 locally, then -1
// from the service, which hands over to the remote normal delay of 45.
TEST(IntervalRules, RemoteFirstDelayAndItsNegativeValueFallingThrough) {
  remote_rig::Rig remote(remote_rig::Options({{"first_inter_delay", "-1"}, {"inter_delay", "45"}}));
  IntervalsSetting rule;
  rule.delayBetweenAds = 60;
  rule.isRemote = true;
  rule.delayFirst = 5;
  rule.isRemoteFirst = true;
  EXPECT_EQ(rule.DelayCurrent(), 5.0f) << "local first delay before the fetch";
  ASSERT_TRUE(remote.RunUntilUpdated());
  EXPECT_EQ(rule.DelayCurrent(), 45.0f) << "a negative remote first delay gives the normal delay";
  // The read still returns the raw -1; the step to the normal delay happens in DelayCurrent.
  EXPECT_EQ(rule.ReadDelayFirst().value, -1.0f);
  EXPECT_EQ(rule.ReadDelayFirst().source, RemoteValueSource::Remote);
}

// --- Through the units -----------------------------------------------------------------------------

AdsRig::Configure Delays(float between, float first) {
  // Captures the two numbers by value, since the returned function runs after this call has ended,
  // when the rig adds its manager.
  return [between, first](AdNetworksManager& m) {
    m.settingsDefault._interstitialUnits._adUnit.intervals.intervals.delayBetweenAds = between;
    m.settingsDefault._interstitialUnits._adUnit.intervals.intervals.delayFirst = first;
  };
}

TEST(IntervalRulesOnUnits, RewardedCloseResetsTheInterstitialWait) {
  AdsRig rig(kWithManager, ads_test::UnitOptions(), Delays(30, -1));
  ASSERT_TRUE(rig.RunUntilLoaded());
  // Passes the 30 s counted from app start, so the refusal below can come only from the rewarded
  // video's close.
  rig.world.StepSeconds(40);
  bool closed = false;
  rig.manager->ShowRewardedVideo([&](bool) { closed = true; }, "", false, "", {});
  ASSERT_TRUE(rig.RunUntil([&] { return closed; }));
  rig.world.StepSeconds(1);

  rig.manager->ShowInterstitial();
  EXPECT_EQ(rig.CountAds("interstitial : Showing NOT ALLOWED BY INTERVALS"), 1u);
  // Brings the time since the close to about 30.5 s, just over the delay, so this second attempt
  // goes through.
  rig.world.StepSeconds(29.5);
  rig.manager->ShowInterstitial();
  rig.world.StepSeconds(0.5);
  EXPECT_EQ(rig.ShowsOf(kInter).size(), 1u);
}

TEST(IntervalRulesOnUnits, InterstitialCloseStartsTheNextWaitAndARefusalCallsNothing) {
  AdsRig rig(kWithManager, ads_test::UnitOptions(), Delays(30, 0));
  ASSERT_TRUE(rig.RunUntilLoaded());
  int closes = 0;
  rig.manager->ShowInterstitial([&] { ++closes; });
  ASSERT_TRUE(rig.RunUntil([&] { return closes == 1; }));
  EXPECT_TRUE(IntervalsSettings::isShowedOnce());
  rig.world.StepSeconds(2);
  rig.manager->ShowInterstitial([&] { ++closes; });
  // Longer than the 10 s an advert is watched, so a show started by mistake would have closed and
  // raised the count by now.
  rig.world.StepSeconds(20);
  EXPECT_EQ(rig.ShowsOf(kInter).size(), 1u);
  EXPECT_EQ(closes, 1) << "a show refused by the intervals calls no callback";
  // About 32 s since the close in total, past the 30 s delay.
  rig.world.StepSeconds(10);
  rig.manager->ShowInterstitial([&] { ++closes; });
  ASSERT_TRUE(rig.RunUntil([&] { return closes == 2; }));
  EXPECT_EQ(rig.ShowsOf(kInter).size(), 2u);
}

// Both delays are 600 s, so any show in this short run must have bypassed the rule.
TEST(IntervalRulesOnUnits, SkippingTheTimersShowsAndDoesNotMarkTheRun) {
  AdsRig rig(kWithManager, ads_test::UnitOptions(), Delays(600, 600));
  ASSERT_TRUE(rig.RunUntilLoaded());
  rig.manager->ShowInterstitial();
  EXPECT_EQ(rig.CountAds("Showing NOT ALLOWED BY INTERVALS"), 1u);
  EXPECT_TRUE(rig.ShowsOf(kInter).empty());

  rig.manager->ShowInterstitialNoTimers("");
  ASSERT_EQ(rig.ShowsOf(kInter).size(), 1u);
  EXPECT_EQ(rig.CountAds("SET ADS SHOWED"), 0u);
  // Lets the 10 s advert finish, so the mark is checked after the close as well as after the
  // start.
  rig.world.StepSeconds(15);
  EXPECT_FALSE(IntervalsSettings::isShowedOnce());
  EXPECT_EQ(rig.CountAds("SET ADS SHOWED"), 0u);
}

TEST(IntervalRulesOnUnits, UnitWithoutIdentifierChecksItsOwnRuleThenShowsTheDefaultUnit) {
  AdsRig rig(kWithManager, ads_test::UnitOptions(), [](AdNetworksManager& m) {
    AdNetworks::MaxAdsInterstitialAdUnit level;
    level._name = "startLevel";
    // The default unit keeps its own intervals; only this named unit gets the long delay.
    level.intervals.intervals.delayBetweenAds = 1000;
    m.settingsDefault._interstitialUnits._adUnitsCustom.push_back(level);
  });
  ASSERT_TRUE(rig.RunUntilLoaded());
  rig.manager->ShowInterstitial("startLevel");
  EXPECT_EQ(rig.CountAds("interstitial startLevel: Showing NOT ALLOWED BY INTERVALS"), 1u);
  EXPECT_TRUE(rig.ShowsOf(kInter).empty());
  // No time has passed since the refusal, so the different outcome comes from the default unit's
  // own rule.
  rig.manager->ShowInterstitial("");
  EXPECT_EQ(rig.ShowsOf(kInter).size(), 1u);
}

// --- First launch date ---------------------------------------------------------------------------

TEST(AdsIntervalsFirstLaunch, StoredOnFirstUseAndReadBackDefensively) {
  {
    engine::World world;  // starts 2026-01-01 09:00:00 UTC
    world.StepSeconds(10);
    EXPECT_NEAR(AdsIntervals::secondsAfterFirstLaunch(), 10.0, 0.05);
    // The stored date is the app's start, not the moment of the first call 10 s later, which is
    // why the count above is already 10.
    EXPECT_EQ(world.prefs().GetString(AdsIntervals::FIRST_LAUNCH_DATE_KEY), "2026-01-01 09:00:00");
  }
  {
    engine::World world;
    world.prefs().SetString(AdsIntervals::FIRST_LAUNCH_DATE_KEY, "2025-12-31 09:00:00");
    // Exactly one day earlier: 24 x 3600 = 86400 s.
    EXPECT_NEAR(AdsIntervals::secondsAfterFirstLaunch(), 86400.0, 0.05);
  }
  // Among these are a date that does not exist and a valid date with trailing text: the whole
  // string must be a real date to be accepted.
  for (const char* bad : {"", "yesterday", "2025-02-30 10:00:00", "2025-12-31 09:00:00 extra"}) {
    SCOPED_TRACE(bad);
    engine::World world;
    world.prefs().SetString(AdsIntervals::FIRST_LAUNCH_DATE_KEY, bad);
    // An unreadable date gives no error and no huge number; the count is zero in a world that has
    // not stepped yet.
    EXPECT_NEAR(AdsIntervals::secondsAfterFirstLaunch(), 0.0, 0.05);
    EXPECT_EQ(world.prefs().GetString(AdsIntervals::FIRST_LAUNCH_DATE_KEY), bad) << "the stored value is kept";
  }
}

}  // namespace
