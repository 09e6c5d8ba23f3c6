// The unit state machine on the simulated mediation service, through the real manager: loads,
// shows, closes and failures, the retries of refused and failed loads, and forced shows that
// wait for loading.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ads/ads_rig.h"
#include "ads/amazon_intergator.h"

namespace {

using AdNetworks::AdUnit;
using ads_test::AdsRig;
using ads_test::kBanner;
using ads_test::kInter;
using ads_test::kRewarded;
using ads_test::kWithManager;
using ads_test::Status;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Records every state a unit enters.
struct StatusLog {
  // The handler captures this, so a StatusLog must stay where it was built while the connection is
  // live; copying or moving it would leave the handler writing to the old object.
  explicit StatusLog(AdUnit& unit) {
    connection = unit.onStatusChanged.Subscribe([this](Status s) { seen.push_back(s); });
  }
  std::vector<Status> seen;
  // Declared last and so destroyed first, which means the vector outlives the connection that
  // feeds it.
  engine::Connection connection;
};

// Returns a reference into the manager's own default settings. It is valid only while the manager
// lives, and it is the unit in use only while those settings are the current ones.
AdUnit& DefaultUnit(AdNetworksManager& m, AdUnit::AdUnitType type) {
  switch (type) {
    case AdUnit::AdUnitType::banner: return m.settingsDefault._bannerUnits._adUnit;
    case AdUnit::AdUnitType::interstitial: return m.settingsDefault._interstitialUnits._adUnit;
    default: return m.settingsDefault._rewardedVideoUnits._adUnit;
  }
}

// --- Transitions ---------------------------------------------------------------------------------

struct TransitionCase {
  const char* name;
  AdUnit::AdUnitType type;
  // Applied to the options before the rig is built, so it already holds for the very first load.
  std::function<void(sim::DeviceOptions&)> setup;
  // Runs once the unit is loaded (or, for `actWhileLoading`, as soon as it is loading).
  std::function<void(AdsRig&)> act;
  bool actWhileLoading;
  double runSeconds;
  // The complete sequence from the creation of the rig on, including the states passed through
  // before act runs.
  std::vector<Status> expected;
};

// The loop calls setup without testing it, so rows with nothing to change need a real function and
// not an empty one.
void NoSetup(sim::DeviceOptions&) {}

// Compares whole sequences, so a missing, extra or reordered state fails the row. The no-fill row
// runs for only 2 seconds and ends before the 5-second retry could add another loading, while the
// banner row runs for 32 seconds to prove that a refresh on screen adds no state.
TEST(AdUnitTransitions, FollowTheStateMachine) {
  const TransitionCase cases[] = {
      {"interstitial loads",
       AdUnit::AdUnitType::interstitial,
       NoSetup,
       [](AdsRig&) {},
       false,
       1,
       {Status::loading, Status::loaded}},
      {"interstitial shown to the end, closed, loaded again",
       AdUnit::AdUnitType::interstitial,
       NoSetup,
       [](AdsRig& r) { r.manager->ShowInterstitial(); },
       false,
       15,
       {Status::loading, Status::loaded, Status::showing, Status::none, Status::loading, Status::loaded}},
      {"interstitial display fails, reloads",
       AdUnit::AdUnitType::interstitial,
       [](sim::DeviceOptions& o) { o.mediation.defaultUnit.viewer = sim::ViewerBehaviour::DisplayFails; },
       [](AdsRig& r) { r.manager->ShowInterstitial(); },
       false,
       8,
       {Status::loading, Status::loaded, Status::showing, Status::failed, Status::loading, Status::loaded}},
      {"interstitial no fill",
       AdUnit::AdUnitType::interstitial,
       [](sim::DeviceOptions& o) { o.mediation.defaultUnit.fillProbability = 0; },
       [](AdsRig&) {},
       true,
       2,
       {Status::loading, Status::failed}},
      {"rewarded watched, closed, loaded again",
       AdUnit::AdUnitType::rewarded_video,
       NoSetup,
       [](AdsRig& r) { r.manager->ShowRewardedVideo([](bool) {}, "", false, "", {}); },
       false,
       15,
       {Status::loading, Status::loaded, Status::showing, Status::none, Status::loading, Status::loaded}},
      {"banner shown, still showing once refreshed on screen",
       AdUnit::AdUnitType::banner,
       NoSetup,
       [](AdsRig& r) { r.manager->ShowBanner("", "", false); },
       false,
       32,
       {Status::loading, Status::loaded, Status::showing}},
      {"banner hidden while loading is ready",
       AdUnit::AdUnitType::banner,
       NoSetup,
       [](AdsRig& r) { r.manager->HideBanner(); },
       true,
       3,
       {Status::loading, Status::loaded}},
  };
  for (const TransitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions options = ads_test::UnitOptions();
    c.setup(options);
    AdsRig rig(kWithManager, options);
    AdUnit& unit = DefaultUnit(*rig.manager, c.type);
    // Subscribed before any time is stepped, because the expected sequences begin with the first
    // loading.
    StatusLog statuses(unit);
    // The no-fill row never reaches loaded, and the hide row must act before it does, so both wait
    // for loading instead.
    const Status waitFor = c.actWhileLoading ? Status::loading : Status::loaded;
    ASSERT_TRUE(rig.RunUntil([&] { return unit.loadStatus() == waitFor; }));
    c.act(rig);
    rig.world.StepSeconds(c.runSeconds);
    EXPECT_THAT(statuses.seen, ElementsAreArray(c.expected));
  }
}

TEST(AdUnitTransitions, ShowCountsOnceInMemoryAndInTheStoreAndRaisesTheUnitEvents) {
  AdsRig rig(kWithManager);
  ASSERT_TRUE(rig.RunUntilLoaded());
  std::vector<std::string> events;
  const engine::Connection showed = rig.inter()->OnShowed.Subscribe([&] { events.push_back("showed"); });
  const engine::Connection closed = rig.inter()->OnClosed.Subscribe([&] { events.push_back("closed"); });
  // This event is shared by all units and passes the type, so a show by another unit would appear
  // in the list as "type other".
  const engine::Connection typeShowed = AdUnit::OnAdsTypeShowed().Subscribe([&](AdUnit::AdUnitType t) {
    events.push_back(t == AdUnit::AdUnitType::interstitial ? "type interstitial" : "type other");
  });
  rig.manager->ShowInterstitial();
  rig.world.StepSeconds(15);
  EXPECT_THAT(events, ElementsAre("showed", "type interstitial", "closed"));
  // The unit has closed and loaded again within the 15 seconds; neither of these may raise the
  // counter, only the show.
  EXPECT_EQ(rig.inter()->counterShow(), 1);
  EXPECT_EQ(rig.world.prefs().GetInt("c_interstitial__show", -1), 1);
  EXPECT_EQ(rig.CountAds("interstitial : Show++   1"), 1u);
}

TEST(AdUnitTransitions, UnforcedShowOfAnUnloadedUnitLoadsAndReportsNotShownAtOnce) {
  AdsRig rig(kWithManager);
  bool allowed = false;
  rig.manager->AddAdsAllowChecker([&] { return allowed; });
  // The refusal of the rewarded load is the sign that the units are set up. The banner has not
  // tried to load by then, which the assertion on none confirms.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.CountAds("rewarded : Ads not allowed!") > 0; }));
  AdNetworks::MaxAdsBannerUnit& banner = rig.manager->settingsDefault._bannerUnits._adUnit;
  ASSERT_EQ(banner.loadStatus(), Status::none);
  rig.log.Clear();

  // Called on the unit itself, not through the manager. Without force it starts a load, reports
  // that nothing was shown and does not wait for the result.
  banner.Show(false);
  const std::vector<std::string> lines = rig.AdsLines();
  EXPECT_THAT(lines, testing::Contains("banner : Trying to show but not loaded and non loading - Load."));
  EXPECT_THAT(lines, testing::Contains("banner : not showed!"));
  EXPECT_EQ(rig.CountAds("Forced showing!"), 0u);
}

// --- Retries ---------------------------------------------------------------------------------------

TEST(AdUnitRetries, RefusedLoadIsRetriedAfterTwoSecondsOfRealTime) {
  AdsRig rig(kWithManager);
  bool allowed = false;
  // The check refuses from the start, so the first attempt is stopped before it reaches the
  // service, as the empty list of loads shows.
  rig.manager->AddAdsAllowChecker([&] { return allowed; });
  ASSERT_TRUE(rig.RunUntil([&] { return rig.CountAds("interstitial : Ads not allowed!") > 0; }));
  EXPECT_EQ(rig.CountAds("interstitial : Retry Load after a 2 seconds..."), 1u);
  EXPECT_THAT(rig.LoadsOf(kInter), IsEmpty());

  // Game time stands still: the retry waits in real time all the same.
  rig.world.set_timeScale(0);
  // The two steps bracket the delay: at 1.9 seconds the first refusal is still the only one, at
  // 2.1 the retry has run and been refused too.
  rig.world.StepSeconds(1.9);
  EXPECT_EQ(rig.CountAds("interstitial : Ads not allowed!"), 1u);
  rig.world.StepSeconds(0.2);
  EXPECT_EQ(rig.CountAds("interstitial : Ads not allowed!"), 2u);

  allowed = true;
  // The next retry is due about 4 seconds after the first refusal and the clock now reads 4.1, so
  // the load has just begun; 2 seconds later it is done.
  rig.world.StepSeconds(2.0);
  EXPECT_EQ(rig.inter()->loadStatus(), Status::loading);
  rig.world.StepSeconds(2.0);
  EXPECT_EQ(rig.inter()->loadStatus(), Status::loaded);
  // Only the permitted attempt reached the service; the two refused ones left no record there.
  EXPECT_EQ(rig.LoadsOf(kInter).size(), 1u);
}

TEST(AdUnitRetries, FailedLoadIsRetriedFiveSecondsAfterTheFailure) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.fillProbability = 0;
  AdsRig rig(kWithManager, options);
  rig.world.StepSeconds(20);
  const std::vector<sim::SimLoadRecord> loads = rig.LoadsOf(kInter);
  // The loop below compares neighbours, so with fewer than two loads it would pass without
  // checking anything.
  ASSERT_GE(loads.size(), 3u);
  for (size_t i = 1; i < loads.size(); ++i) {
    // The gap is measured from the time the previous load was answered, which says something about
    // a retry only if that answer was a failure.
    ASSERT_EQ(loads[i - 1].outcome, sim::SimLoadOutcome::Failed);
    // 5 s after the failure, plus the service-dependent 0.01 s before the request, plus a frame.
    const double gap = loads[i].time - loads[i - 1].answeredAt;
    EXPECT_GE(gap, 5.0);
    EXPECT_LE(gap, 5.05);
  }
  // The last load may still be unanswered when the run stops, so it need not have announced a
  // retry yet.
  EXPECT_GE(rig.CountAds("interstitial : Retry after 5s..."), loads.size() - 1);
}

TEST(AdUnitRetries, FailedLoadWhileOfflineIsRetriedOnceTheConnectionReturns) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.fillProbability = 0;
  AdsRig rig(kWithManager, options);
  // The request has to be out before the connection is cut, so that its failure is handled while
  // offline.
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.LoadsOf(kInter).empty(); }));
  rig.SetOnline(false);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.CountAds("interstitial : NO INTERNET - waiting") > 0; }));
  // Sixty seconds would fit about twelve ordinary 5-second retries, so a single load proves that
  // they are held back.
  rig.world.StepSeconds(60);
  EXPECT_EQ(rig.LoadsOf(kInter).size(), 1u) << "no retry while offline";

  rig.SetOnline(true);
  const double back = rig.now();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.LoadsOf(kInter).size() == 2; }, 10));
  // The bound leaves room for one 5-second check and a little slack, so the usual retry delay must
  // not be added on top once the connection is back.
  EXPECT_LE(rig.LoadsOf(kInter)[1].time - back, 5.1) << "the internet wait checks every 5 s";
}

// --- Forced shows ----------------------------------------------------------------------------------

struct ForcedCase {
  const char* name;
  // Set against the run time and the 90-second limit: 5 lets the load finish during the wait, 200
  // keeps it unfinished past the limit.
  double loadLatency;
  AdUnit::AdUnitType type;
  double hideAfter;  // a banner hide this long after the request; negative: none
  // Counted from the hide if there is one, otherwise from the request.
  double runSeconds;
  bool shown;
  // Must appear exactly once. It tells how the wait ended, which is not always the same as whether
  // something was shown.
  const char* logLine;
};

// A forced show during a load starts a wait that ends in a show, a timeout or a silent drop. In
// the hide row the load finishes at about 5 seconds, 3 after the hide, so the wait itself succeeds
// but the banner must stay hidden.
TEST(AdUnitForcedShow, WaitsForLoading) {
  const ForcedCase cases[] = {
      {"banner shown once loaded", 5, AdUnit::AdUnitType::banner, -1, 10, true, "banner : SHOWING after waiting"},
      {"interstitial shown once loaded", 5, AdUnit::AdUnitType::interstitial, -1, 10, true,
       "interstitial : SHOWING after waiting"},
      {"interstitial not loaded within 90 s", 200, AdUnit::AdUnitType::interstitial, -1, 95, false,
       "interstitial : Wait FAIL ("},
      {"banner hide in between drops the show", 5, AdUnit::AdUnitType::banner, 2, 10, false, "banner : Wait OK!"},
  };
  for (const ForcedCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions options = ads_test::UnitOptions();
    options.mediation.defaultUnit.loadLatency = c.loadLatency;
    AdsRig rig(kWithManager, options);
    AdUnit& unit = DefaultUnit(*rig.manager, c.type);
    // The request must meet a load in progress; on a loaded unit it would show at once and test no
    // wait.
    ASSERT_TRUE(rig.RunUntil([&] { return unit.loadStatus() == Status::loading; }));
    int closes = 0;
    if (c.type == AdUnit::AdUnitType::banner) {
      rig.manager->ShowBanner("", "", true);
    } else {
      rig.manager->ShowInterstitial(true, [&] { ++closes; });
    }
    EXPECT_EQ(rig.CountAds("Forced showing!"), 1u);
    EXPECT_TRUE(unit.isWaitForShowing());
    if (c.hideAfter >= 0) {
      rig.world.StepSeconds(c.hideAfter);
      rig.manager->HideBanner();
    }
    rig.world.StepSeconds(c.runSeconds);
    EXPECT_FALSE(unit.isWaitForShowing());
    EXPECT_EQ(rig.CountAds(c.logLine), 1u);
    // Checked apart from logLine because the hide row logs "Wait OK!" and still must not show.
    EXPECT_EQ(rig.CountAds(unit.unitName() + " : SHOWING after waiting"), c.shown ? 1u : 0u);
    if (c.type == AdUnit::AdUnitType::banner) {
      auto state = rig.service().banner(kBanner);
      ASSERT_TRUE(state.has_value());
      EXPECT_EQ(state->visible, c.shown);
    } else {
      EXPECT_EQ(rig.ShowsOf(kInter).size(), c.shown ? 1u : 0u);
      // The caller's close callback is carried through the wait: called once at the close of the
      // advert it waited for, and not at all when nothing was shown.
      rig.world.StepSeconds(15);
      EXPECT_EQ(closes, c.shown ? 1 : 0);
    }
  }
}

// A unit holds one wait at a time. The second request is dropped with a log line, so a single load
// leads to a single show.
TEST(AdUnitForcedShow, SecondForcedShowWhileWaitingIsSkipped) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.loadLatency = 5;
  AdsRig rig(kWithManager, options);
  ASSERT_TRUE(
      rig.RunUntil([&] { return rig.manager->IsInitialized() && rig.banner()->loadStatus() == Status::loading; }));
  rig.manager->ShowBanner("", "", true);
  rig.manager->ShowBanner("", "", true);
  EXPECT_EQ(rig.CountAds("banner : Show skip, cuz unit already waiting for showing!"), 1u);
  rig.world.StepSeconds(10);
  EXPECT_EQ(rig.CountAds("banner : SHOWING after waiting"), 1u);
}

// The chain initialises the manager again, with the same settings, while a forced banner show
// waits: the units are disposed and initialised again, and the manager asks for the banner anew.
// The wait from before the dispose ends without touching the new one, which shows the banner.
TEST(AdUnitForcedShow, AWaitFromBeforeADisposeLeavesTheWaitOfTheNewInitialisationAlone) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.loadLatency = 3;
  AdsRig rig(kWithManager, options);
  ASSERT_TRUE(
      rig.RunUntil([&] { return rig.manager->IsInitialized() && rig.banner()->loadStatus() == Status::loading; }));
  rig.manager->ShowBanner("", "", true);
  ASSERT_TRUE(rig.banner()->isWaitForShowing());
  // Half a second into a 3-second load, the first wait is well under way when the units are
  // disposed.
  rig.world.StepSeconds(0.5);
  // The same settings hold the same unit objects, so the old wait and the new one look at one
  // banner unit. The old one must notice that it is outdated and not clear the flag of the new
  // one.
  rig.manager->Initialize(&rig.manager->settingsDefault, true);
  EXPECT_TRUE(rig.banner()->isWaitForShowing()) << "the banner is asked for again";
  rig.world.StepSeconds(10);
  EXPECT_EQ(rig.CountAds("banner : Cancelled by NoWaiting!"), 0u);
  // Exactly one line: two would mean that the old wait had shown the banner as well.
  EXPECT_EQ(rig.CountAds("banner : SHOWING after waiting"), 1u);
  EXPECT_FALSE(rig.banner()->isWaitForShowing());
  EXPECT_EQ(rig.banner()->loadStatus(), Status::showing);
  ASSERT_TRUE(rig.service().banner(kBanner).has_value());
  EXPECT_TRUE(rig.service().banner(kBanner)->visible);
}

// Blocking makes even a loaded unit report loading, so IsLoaded turns false and Load answers that
// one is already running. A forced show then waits for something that cannot finish and has to
// give up by itself.
TEST(AdUnitForcedShow, BlockedLoadingReadsAsLoadingAndTheWaitFailsAfterNinetySeconds) {
  AdsRig rig(kWithManager);
  ASSERT_TRUE(rig.RunUntilLoaded());
  rig.manager->SetBlockLoading(true);
  AdNetworks::MaxAdsBannerUnit* banner = rig.banner();
  EXPECT_EQ(banner->loadStatus(), Status::loading);
  EXPECT_FALSE(banner->IsLoaded());
  rig.log.Clear();
  rig.inter()->Load();
  EXPECT_THAT(rig.AdsLines(), testing::Contains("interstitial : Already loading"));

  rig.manager->ShowBanner("", "", true);
  // Together with the next step this brackets the limit: still waiting at 89 seconds, finished at
  // 91.
  rig.world.StepSeconds(89);
  EXPECT_TRUE(banner->isWaitForShowing());
  rig.world.StepSeconds(2);
  EXPECT_FALSE(banner->isWaitForShowing());
  EXPECT_EQ(rig.CountAds("banner : Wait FAIL ("), 1u);
  EXPECT_FALSE(rig.service().banner(kBanner)->visible);
}

// --- A banner on screen whose view is made again ------------------------------------------------

size_t FailedLoads(AdsRig& rig, const std::string& id) {
  // Takes in every load of the id, refreshes as well as the first load of a new view, which is why
  // the test below can wait for a count of 2.
  const std::vector<sim::SimLoadRecord> loads = rig.LoadsOf(id);
  return static_cast<size_t>(std::count_if(loads.begin(), loads.end(), [](const sim::SimLoadRecord& l) {
    return l.outcome == sim::SimLoadOutcome::Failed;
  }));
}

// With "create" this gives the number of views made so far, the figure that the bids are compared
// with.
size_t BannerCalls(AdsRig& rig, const std::string& operation) {
  const std::vector<sim::SimBannerCall> calls = rig.service().bannerCalls();
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const sim::SimBannerCall& c) {
    return c.adUnitId == kBanner && c.operation == operation;
  }));
}

// A failed refresh makes the unit destroy the view on screen and create a new one, each
// creation waiting for its bid; the banner is on screen and showing again once a view has
// loaded, unless the game hid it in between.
TEST(AdUnitBannerOnScreen, AFailedRefreshLeavesTheBannerOnScreenOnceAViewHasLoadedUnlessHidden) {
  struct Case {
    const char* name;
    bool offline;  // the refresh fails for want of a connection, which returns a second later
    bool hideDuringReload;
  };
  const Case cases[] = {
      {"no fill twice, left on screen", false, false},
      {"no fill twice, hidden during the reload", false, true},
      {"offline at the refresh", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions options = ads_test::UnitOptions();
    options.mediation.defaultUnit.bannerRefreshSeconds = 5;
    AdsRig rig(kWithManager, options);
    // Only the banner gets a slot, so the bids counted at the end belong to creations of the
    // banner view.
    rig.world.CreateGameObject("AmazonIntergator")->AddComponent<AmazonIntergator>([](AmazonIntergator& a) {
      a.amazonAppId = "amazon-app";
      a.amazonBannerSlotId = "slot-banner";
    });
    ASSERT_TRUE(rig.RunUntilLoaded());
    rig.manager->ShowBanner("", "", false);
    ASSERT_TRUE(rig.service().banner(kBanner)->visible);

    if (c.offline) {
      rig.SetOnline(false);
      // Waits for the refresh to fail while offline, so the connection returns only after the unit
      // has begun to deal with the failure.
      ASSERT_TRUE(rig.RunUntil([&] { return FailedLoads(rig, kBanner) == 1; }, 10));
      rig.world.StepSeconds(1);
      rig.SetOnline(true);
      rig.world.StepSeconds(15);
    } else {
      // The refresh and the first new view find no fill; the view made after that fills.
      rig.service().options().defaultUnit.fillProbability = 0;
      // The first failure is the refresh of the view on screen, the second is the load of the view
      // that replaced it.
      ASSERT_TRUE(rig.RunUntil([&] { return FailedLoads(rig, kBanner) == 2; }, 30));
      rig.service().options().defaultUnit.fillProbability = 1;
      // Fill is back on before this load begins, and waiting for loading makes sure that the hide
      // falls in the middle of the reload.
      ASSERT_TRUE(rig.RunUntil([&] { return rig.banner()->loadStatus() == Status::loading; }, 10));
      if (c.hideDuringReload) rig.manager->HideBanner();
      ASSERT_TRUE(rig.RunUntil([&] { return rig.LoadsOf(kBanner).back().outcome == sim::SimLoadOutcome::Loaded; }, 10));
      rig.world.StepSeconds(1);
      // The original view, the one made after the failed refresh, and the one made after that one
      // found no fill.
      EXPECT_EQ(BannerCalls(rig, "create"), 3u);
    }

    const std::vector<sim::SimBidRequestRecord> bids = rig.device.headerBidding().requests();
    const auto bannerBids = std::count_if(bids.begin(), bids.end(),
                                          [](const sim::SimBidRequestRecord& r) { return r.slotId == "slot-banner"; });
    EXPECT_EQ(static_cast<size_t>(bannerBids), BannerCalls(rig, "create")) << "every creation waited for a bid";
    const auto state = rig.service().banner(kBanner);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->visible, !c.hideDuringReload);
    EXPECT_EQ(state->impressions > 0, !c.hideDuringReload);
    // A hidden banner must end as loaded, ready for a later request, and not as showing just
    // because it had been on screen before the reload.
    EXPECT_EQ(rig.banner()->loadStatus(), c.hideDuringReload ? Status::loaded : Status::showing);
    EXPECT_EQ(rig.manager->IsBannerShowing(), !c.hideDuringReload);
  }
}

TEST(AdUnitBannerOnScreen, AskedAgainAfterARefreshItIsShownAtOnceWithoutAWait) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.bannerRefreshSeconds = 5;
  AdsRig rig(kWithManager, options);
  ASSERT_TRUE(rig.RunUntilLoaded());
  rig.manager->ShowBanner("", "", true);
  // The second load is the refresh of the visible banner; the request to be tested must come after
  // it has been answered.
  ASSERT_TRUE(rig.RunUntil(
      [&] {
        return rig.LoadsOf(kBanner).size() >= 2 && rig.LoadsOf(kBanner).back().outcome == sim::SimLoadOutcome::Loaded;
      },
      15));
  ASSERT_EQ(rig.banner()->loadStatus(), Status::showing);
  // The menu asks for its banner again (forced): the banner is already up, nothing waits.
  rig.manager->ShowBanner("", "", true);
  // Longer than the 90-second limit of a forced wait, so a wait started by mistake would have
  // failed and left its line by now.
  rig.world.StepSeconds(95);
  EXPECT_EQ(rig.CountAds("Wait initAndLoad"), 0u);
  EXPECT_EQ(rig.CountAds("Wait FAIL"), 0u);
  EXPECT_TRUE(rig.service().banner(kBanner)->visible);
  EXPECT_EQ(rig.banner()->loadStatus(), Status::showing);
}

// Hiding a banner makes a banner on screen ready again and leaves every other state alone.
TEST(AdUnitBannerHide, AFailedBannerStaysFailedAndItsRetryLoadsIt) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.fillProbability = 0;
  AdsRig rig(kWithManager, options);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsInitialized() && FailedLoads(rig, kBanner) == 1; }));
  ASSERT_EQ(rig.banner()->loadStatus(), Status::failed);
  // The failed unit has no banner to make ready. Its state must survive the hide, and so must the
  // retry that is already pending.
  rig.manager->HideBanner();
  EXPECT_EQ(rig.banner()->loadStatus(), Status::failed);
  rig.service().options().defaultUnit.fillProbability = 1;
  EXPECT_TRUE(rig.RunUntil(
      [&] {
        const std::vector<sim::SimLoadRecord> loads = rig.LoadsOf(kBanner);
        // Two records are expected: the load that failed before the hide and the retry that
        // filled.
        return loads.size() == 2 && loads.back().outcome == sim::SimLoadOutcome::Loaded;
      },
      10))
      << "the retry after the failure loads the banner";
  EXPECT_EQ(rig.banner()->loadStatus(), Status::loaded);
}

TEST(AdUnitBannerHide, ACustomBannerWithoutIdentifierIsNotShowingAfterAHideAndAShow) {
  AdsRig rig(kWithManager, ads_test::UnitOptions(), [](AdNetworksManager& m) {
    AdNetworks::MaxAdsBannerUnit custom;
    custom._name = "custom";
    m.settingsDefault._bannerUnits._adUnitsCustom.push_back(custom);
  });
  ASSERT_TRUE(rig.RunUntilLoaded());
  AdNetworks::MaxAdsBannerUnit* custom = rig.manager->GetBanner("custom");
  // A banner unit without an identifier is still returned under its own name, so the checks below
  // concern the custom unit and not the default.
  ASSERT_NE(custom, rig.banner());
  rig.manager->HideBanner();
  // The unit never loaded anything, so hiding must not mark it as loaded; otherwise the next show
  // would claim a banner that is not there.
  EXPECT_EQ(custom->loadStatus(), Status::none);
  rig.manager->ShowBanner("custom", "", false);
  rig.world.StepSeconds(1);
  EXPECT_NE(custom->loadStatus(), Status::showing);
  EXPECT_FALSE(rig.manager->IsBannerShowing()) << "nothing is on screen";
}

// The checks are asked when a load starts and must be asked again after the bid has come.
// Otherwise a load permitted at the start would reach the service although adverts have since been
// forbidden.
TEST(AdUnitBidWait, ALoadWaitingForItsBidIsRefusedWhenTheAllowChecksTurnMeanwhile) {
  for (const char* id : {kBanner, kInter, kRewarded}) {
    SCOPED_TRACE(id);
    sim::DeviceOptions options = ads_test::UnitOptions();
    // Keeps each load waiting for a full second before it is sent, the gap in which the checks
    // turn.
    options.headerBidding.defaultSlot.latency = 1.0;
    bool allowed = true;
    AdsRig rig(kWithManager, options,
               [&](AdNetworksManager& m) { m.AddAdsAllowChecker([&allowed] { return allowed; }); });
    rig.world.CreateGameObject("AmazonIntergator")->AddComponent<AmazonIntergator>([](AmazonIntergator& a) {
      a.amazonAppId = "amazon-app";
      a.amazonBannerSlotId = "slot-banner";
      a.amzonInterstitialSlotId = "slot-inter";
      a.amazonRewardedVideoSlotId = "slot-rewarded";
    });
    // Looks the unit up at each call, because the wait below starts before the manager is
    // initialised and asks for the unit only afterwards.
    auto unit = [&]() -> AdUnit* {
      // The ids are C strings; making one side a std::string compares the text and not the
      // addresses.
      if (id == std::string(kBanner)) return rig.banner();
      if (id == std::string(kInter)) return rig.inter();
      return rig.rewarded();
    };
    // The unit's first load starts and waits for its bid; then the checks say no (the VPN test
    // failing again, say) before the bid comes.
    ASSERT_TRUE(
        rig.RunUntil([&] { return rig.manager->IsInitialized() && unit()->loadStatus() == Status::loading; }, 10));
    allowed = false;
    // Covers the arrival of the bid after 1 second and the refusal that follows it.
    rig.world.StepSeconds(3);
    EXPECT_TRUE(rig.LoadsOf(id).empty()) << "no load reaches the service while the checks say no";
    allowed = true;
    const double allowedAgain = rig.now();
    ASSERT_TRUE(rig.RunUntil([&] { return unit()->loadStatus() == Status::loaded; }, 10));
    // The load goes ahead once the checks let it (a rewarded load asks twice by design).
    ASSERT_FALSE(rig.LoadsOf(id).empty());
    // No load may carry a time from before the checks allowed it, whatever the number of loads.
    for (const sim::SimLoadRecord& load : rig.LoadsOf(id)) EXPECT_GE(load.time, allowedAgain);
  }
}

// --- Threads, disposal, refusal at show time -------------------------------------------------------

TEST(AdUnitThreads, EventsFromABackgroundThreadRunOnTheMainThread) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.backgroundDelivery = true;
  options.concurrentDelivery = options.settleDeliveriesEachFrame = true;  // overlapping the frames
  AdsRig rig(kWithManager, options);
  ASSERT_TRUE(rig.RunUntilLoaded());
  StatusLog statuses(*rig.inter());
  int closes = 0;
  bool closedOnMain = false;
  // Starts as the state that must not be seen, so the check below fails if the callback never
  // runs.
  Status statusAtClose = Status::showing;
  rig.manager->ShowInterstitial([&] {
    ++closes;
    closedOnMain = std::this_thread::get_id() == rig.mainThread;
    statusAtClose = rig.inter()->loadStatus();
  });
  rig.world.StepSeconds(15);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(closedOnMain);
  EXPECT_NE(statusAtClose, Status::showing);
  // The log was attached after loading, so it begins with showing. The order must hold although
  // the events come from another thread.
  EXPECT_THAT(statuses.seen, ElementsAre(Status::showing, Status::none, Status::loading, Status::loaded));
  bool sawOffMain = false;
  for (const auto& e : rig.service().events()) sawOffMain = sawOffMain || e.offMainThread;
  // Guards the test itself: if the service had delivered everything on the main thread, the checks
  // above would prove nothing.
  EXPECT_TRUE(sawOffMain) << "the service really delivered from another thread";
}

TEST(AdUnitThreads, InterstitialCloseCallbackRunsFromTheDispatcherAfterTheReset) {
  AdsRig rig(kWithManager);
  ASSERT_TRUE(rig.RunUntilLoaded());
  std::vector<std::string> order;
  const engine::Connection statusChanged =
      rig.inter()->onStatusChanged.Subscribe([&](Status s) { order.push_back(AdUnit::LoadStatusName(s)); });
  bool insideHidden = false;
  const engine::Connection adHidden = rig.service().interstitialEvents.onAdHidden.Subscribe([&](const std::string&) {
    insideHidden = true;
    order.push_back("hidden event");
    // The flag is up only while this handler runs, so the callback would see it as true only if it
    // were called from within.
    insideHidden = false;
  });
  bool calledInsideHidden = false;
  rig.manager->ShowInterstitial([&] {
    calledInsideHidden = insideHidden;
    order.push_back("onClosed");
  });
  rig.world.StepSeconds(15);
  EXPECT_FALSE(calledInsideHidden);
  // Subscribed after the unit: the unit's handler only queues the close.
  EXPECT_THAT(order, testing::IsSupersetOf({"showing", "hidden event", "none", "onClosed"}));
  // Gives the position of the first match, so a later repeat of a state does not affect the
  // comparison.
  const auto at = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  // A unit that closed directly in its own handler would put "none" ahead of "hidden event", since
  // that handler was subscribed first.
  EXPECT_LT(at("hidden event"), at("none"));
  EXPECT_LT(at("none"), at("onClosed"));
}

TEST(AdUnitDisposal, UnitsDisposedWhileLoadingLoadAgainWhenInitialisedLater) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.loadLatency = 3;
  AdsRig rig(kWithManager, options);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.manager->IsInitialized() && !rig.LoadsOf(kInter).empty(); }));
  ASSERT_EQ(rig.manager->settingsDefault._interstitialUnits._adUnit.loadStatus(), Status::loading);
  // The unit is disposed in the middle of a load. If it kept the state loading, a later Load would
  // take itself for a duplicate and the unit would never load again.
  rig.manager->Reset();
  // The answer of the load in flight comes while nobody listens.
  rig.world.StepSeconds(5);
  rig.manager->Initialize(&rig.manager->settingsDefault, true);
  ASSERT_TRUE(rig.RunUntilLoaded(10));
  rig.manager->ShowInterstitial();
  rig.world.StepSeconds(1);
  EXPECT_EQ(rig.ShowsOf(kInter).size(), 1u);
}

TEST(AdUnitDisposal, PendingRetryOfADisposedUnitDoesNothing) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.fillProbability = 0;
  AdsRig rig(kWithManager, options);
  // The retry is already scheduled when the manager resets, so the disposal has to make a pending
  // timer harmless.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.CountAds("interstitial : Retry after 5s...") > 0; }));
  const size_t loads = rig.LoadsOf(kInter).size();
  rig.manager->Reset();
  // Four times the retry delay, enough for a surviving retry to show up as a further load.
  rig.world.StepSeconds(20);
  EXPECT_EQ(rig.LoadsOf(kInter).size(), loads);
}

// A load waits for the allow-checks before it asks the service (they turned while it waited for
// the service-dependent delay); the manager resets meanwhile. The disposed unit's retry does
// nothing once the checks let adverts through again.
TEST(AdUnitDisposal, ALoadWaitingForTheAllowChecksSendsNothingOnceTheUnitIsDisposed) {
  for (const char* id : {kInter, kRewarded}) {
    SCOPED_TRACE(id);
    bool allowed = true;
    AdsRig rig(kWithManager, ads_test::UnitOptions(),
               [&](AdNetworksManager& m) { m.AddAdsAllowChecker([&allowed] { return allowed; }); });
    AdUnit* unit = nullptr;
    ASSERT_TRUE(rig.RunUntil([&] {
      if (!rig.manager->IsInitialized()) return false;
      // The cast gives both branches one type; pointers to two different derived classes have no
      // common type in a conditional expression.
      unit = id == std::string(kInter) ? static_cast<AdUnit*>(rig.inter()) : rig.rewarded();
      return unit->loadStatus() == Status::loading;
    }));
    allowed = false;
    // The unit reads as loading shortly before it asks the service. Turning the checks in that gap
    // makes it refuse there and wait for a retry.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.CountAds(unit->unitName() + " : Ads not allowed!") > 0; }, 3));
    const size_t loads = rig.LoadsOf(id).size();
    rig.manager->Reset();
    allowed = true;
    // Long enough for several of the 2-second retries, all of which would now be permitted if the
    // unit were still live.
    rig.world.StepSeconds(10);
    EXPECT_EQ(rig.LoadsOf(id).size(), loads) << "no load from a disposed unit";
  }
}

TEST(AdUnitRefusedAtShowTime, InterstitialIsReadyAgainInsteadOfStuckShowing) {
  AdsRig rig(kWithManager);
  bool allowed = true;
  rig.manager->AddAdsAllowChecker([&] { return allowed; });
  ASSERT_TRUE(rig.RunUntilLoaded());
  allowed = false;
  rig.manager->ShowInterstitial();
  EXPECT_EQ(rig.CountAds("interstitial : MaxInter NotAllowed"), 1u);
  EXPECT_FALSE(rig.manager->IsShowingInterstitial());
  // The refusal comes after the unit has prepared to show. It must go back to loaded, so that the
  // same advert can be shown below without a new load.
  EXPECT_EQ(rig.inter()->loadStatus(), Status::loaded);
  allowed = true;
  rig.manager->ShowInterstitial();
  rig.world.StepSeconds(1);
  EXPECT_EQ(rig.ShowsOf(kInter).size(), 1u);
}

TEST(AdUnitRefusedAtShowTime, RewardedWaitingForLoadAnswersFalseAndIsReadyAgain) {
  sim::DeviceOptions options = ads_test::UnitOptions();
  options.mediation.defaultUnit.loadLatency = 5;
  AdsRig rig(kWithManager, options);
  bool allowed = true;
  rig.manager->AddAdsAllowChecker([&] { return allowed; });
  // The load has reached the service (a load waiting to be sent would wait for the checks).
  ASSERT_TRUE(rig.RunUntil([&] {
    // The pointer is tested first because the unit may not be available until the manager is
    // initialised.
    return rig.rewarded() && rig.rewarded()->loadStatus() == Status::loading && !rig.LoadsOf(kRewarded).empty();
  }));
  std::vector<bool> results;
  rig.rewarded()->Show([&](bool r) { results.push_back(r); }, false);  // allowed at the request
  allowed = false;
  // Twice the load latency, so the load has finished and the waiting show has met the refusal.
  rig.world.StepSeconds(10);
  EXPECT_EQ(rig.CountAds("rewarded : MaxRewarded_ NotAllowed"), 1u);
  // Comparing the whole list also catches a second answer: the caller must hear false exactly
  // once.
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_FALSE(rig.manager->IsShowingRewardedVideo());
  EXPECT_EQ(rig.rewarded()->loadStatus(), Status::loaded);
  EXPECT_TRUE(rig.ShowsOf(kRewarded).empty());
}

}  // namespace
